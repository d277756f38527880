// Turns source characters into tokens.
#ifndef SQLEXER_H
#define SQLEXER_H

#include "sqstate.h"

#include <string>

// Numbering starts above the byte range, so named tokens cannot clash with single characters,
// which Lex returns as their own codes.
enum SQToken
{
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_DELEGATE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_PARENT,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK_VARGC,
    TK_VARGV,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST
};

// Carries no data; the message is in the buffer given to the SQLexer constructor.
struct SQCompileError
{
};

class SQLexer
{
public:
    SQLexer(SQLEXREADFUNC rg, SQUserPointer up, std::string* errbuf);
    void Start();
    SQInteger Lex();
    static const char* TokenName(SQInteger tok);

    // The token before _curtoken, or a newline code if a line break came between them.
    SQInteger _prevtoken = -1;
    SQInteger _curtoken = -1;
    SQInteger _currentline = 1;
    SQInteger _currentcolumn = 0;
    // Line where the previous token ended, while _currentline may already be further on.
    SQInteger _lasttokenline = 1;
    // Text of the last identifier, keyword or string, overwritten by the next one.
    std::string _svalue;
    // Set for integers and for single-quoted characters.
    SQInteger _nvalue = 0;
    SQFloat _fvalue = 0;

    [[noreturn]] void Error(const char* msg);

private:
    void Next();
    SQInteger ReadString(SQInteger delim, bool verbatim);
    SQInteger ReadNumber();
    SQInteger ReadId();
    void LexBlockComment();

    SQLEXREADFUNC _readf;
    SQUserPointer _up;
    // The one character of lookahead; 0 means end of input.
    SQInteger _currdata = 0;
    // Not owned, and must outlive the lexer.
    std::string* _errbuf;
};

#endif
