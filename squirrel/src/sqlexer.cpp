/*
 * Turns a stream of characters from a read callback into tokens, one for each call to Lex. Start
 * must run first, because the scanner works with one character of lookahead in _currdata and each
 * branch expects it to be loaded. Lex picks a branch by that character and hands longer tokens to
 * ReadString, ReadNumber or ReadId, which leave their result in _svalue, _nvalue or _fvalue and
 * return the token code. Those fields are reused, so a caller must take a value before lexing on.
 * Errors leave through an exception, with the text in the caller's buffer.
 */
#include "sqlexer.h"

#include <cctype>
#include <cstdlib>

namespace
{
struct Keyword
{
    const char* name;
    SQInteger tok;
};

// Scanned in both directions: ReadId goes from text to token and TokenName from token to text. A
// new keyword needs an entry here as well as its enumerator, or it lexes as an identifier.
const Keyword kKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"local", TK_LOCAL},
    {"for", TK_FOR},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"typeof", TK_TYPEOF},
    {"delegate", TK_DELEGATE},
    {"delete", TK_DELETE},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"clone", TK_CLONE},
    {"yield", TK_YIELD},
    {"resume", TK_RESUME},
    {"switch", TK_SWITCH},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"parent", TK_PARENT},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"vargc", TK_VARGC},
    {"vargv", TK_VARGV},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
};

// The read callback reports the end of input with 0, so a NUL character in the source ends it too.
const SQInteger kEOB = 0;
} // namespace

// Reads nothing yet. _currdata is still 0 at this point, so a call to Lex before Start would
// report the end of input at once.
SQLexer::SQLexer(SQLEXREADFUNC rg, SQUserPointer up, std::string* errbuf)
    : _readf(rg), _up(up), _errbuf(errbuf)
{
}

void SQLexer::Start()
{
    Next();
}

// Control never comes back from here, which is why callers can place it in a switch case without a
// break. The message is stored before the throw because the exception itself carries no data.
void SQLexer::Error(const char* msg)
{
    *_errbuf = msg;
    throw SQCompileError();
}

// Replaces the lookahead character. The old one is lost, so callers must store it first if they
// still need it.
void SQLexer::Next()
{
    SQInteger t = _readf(_up);
    if (t > MAX_CHAR)
        Error("Invalid character");
    if (t != 0)
    {
        _currdata = t;
        _currentcolumn++;
        return;
    }
    // The column stays put at the end of input, since no character was consumed.
    _currdata = kEOB;
}

// Knows keywords alone. Operators, literals and single characters give nullptr, so the caller has
// to handle that result.
const char* SQLexer::TokenName(SQInteger tok)
{
    for (const Keyword& k : kKeywords)
        if (k.tok == tok)
            return k.name;
    return nullptr;
}

// Entered with the opening slash and star already consumed. It leaves the lookahead on the
// character after the closing slash, ready for the main loop of Lex.
void SQLexer::LexBlockComment()
{
    bool done = false;
    while (!done)
    {
        switch (_currdata)
        {
        case '*':
            Next();
            if (_currdata == '/')
            {
                done = true;
                Next();
            }
            continue;
        case '\n':
            // Lines are counted here, but _curtoken is untouched, so a newline inside a block
            // comment does not show up in _prevtoken as one in plain code does.
            _currentline++;
            Next();
            continue;
        case kEOB:
            Error("missing \"*/\" in comment");
        default:
            Next();
        }
    }
}

// The argument is evaluated twice, so it must have no side effects. Passing a reader call directly
// would scan the input a second time.
#define RETURN_TOKEN(t)                                                                                      \
    {                                                                                                        \
        _prevtoken = _curtoken;                                                                              \
        _curtoken = t;                                                                                       \
        return t;                                                                                            \
    }

// Skips blanks and comments by looping, and returns 0 at the end of input. Operators are matched
// longest first, and each branch leaves the lookahead just past its token.
SQInteger SQLexer::Lex()
{
    // Taken before any newline is skipped, so it holds the line on which the previous token ended,
    // not that of the token about to be read.
    _lasttokenline = _currentline;
    while (_currdata != kEOB)
    {
        switch (_currdata)
        {
        case '\t':
        case '\r':
        case ' ':
            Next();
            continue;
        case '\n':
            _currentline++;
            // A newline is recorded but not returned. For "a", newline, "b", the call that returns
            // b leaves _prevtoken as the newline, which lets a parser tell that a line break came
            // between them.
            _prevtoken = _curtoken;
            _curtoken = '\n';
            Next();
            // Set after Next, which has already loaded the first character of the new line and
            // counted it on the old one.
            _currentcolumn = 1;
            continue;
        case '/':
            Next();
            switch (_currdata)
            {
            case '*':
                Next();
                LexBlockComment();
                continue;
            case '/':
                // Stops in front of the newline, so that the newline case above still counts the
                // line and records the break.
                while (_currdata != '\n' && _currdata != kEOB)
                    Next();
                continue;
            case '=':
                Next();
                RETURN_TOKEN(TK_DIVEQ);
            case '>':
                Next();
                RETURN_TOKEN(TK_ATTR_CLOSE);
            default:
                RETURN_TOKEN('/');
            }
        case '=':
            Next();
            if (_currdata != '=')
                RETURN_TOKEN('=');
            Next();
            RETURN_TOKEN(TK_EQ);
        case '<':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_LE);
            }
            // Matched without regard to spacing intent: "a<-1" gives a, TK_NEWSLOT and 1, whereas
            // "a< -1" gives a comparison with a negated 1.
            if (_currdata == '-')
            {
                Next();
                RETURN_TOKEN(TK_NEWSLOT);
            }
            if (_currdata == '<')
            {
                Next();
                RETURN_TOKEN(TK_SHIFTL);
            }
            if (_currdata == '/')
            {
                Next();
                RETURN_TOKEN(TK_ATTR_OPEN);
            }
            RETURN_TOKEN('<');
        case '>':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_GE);
            }
            // Tries three characters before two: ">>>" ends as TK_USHIFTR, while ">>" followed by
            // anything else ends as TK_SHIFTR with that character still unread.
            if (_currdata == '>')
            {
                Next();
                if (_currdata == '>')
                {
                    Next();
                    RETURN_TOKEN(TK_USHIFTR);
                }
                RETURN_TOKEN(TK_SHIFTR);
            }
            RETURN_TOKEN('>');
        case '!':
            Next();
            if (_currdata != '=')
                RETURN_TOKEN('!');
            Next();
            RETURN_TOKEN(TK_NE);
        case '@':
        {
            Next();
            if (_currdata != '"')
                Error("error parsing the string");
            // Kept in a local because RETURN_TOKEN uses its argument more than once.
            SQInteger ret = ReadString('"', true);
            RETURN_TOKEN(ret);
        }
        case '"':
        case '\'':
        {
            // The opening quote doubles as the expected closing one, so either kind of quote can
            // appear unescaped inside the other.
            SQInteger ret = ReadString(_currdata, false);
            RETURN_TOKEN(ret);
        }
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        case '~':
        {
            // Saved before Next overwrites it. Single-character tokens use their own character
            // code.
            SQInteger ret = _currdata;
            Next();
            RETURN_TOKEN(ret);
        }
        case '.':
            Next();
            // One dot or three are valid, two are an error. A number cannot start with a dot: ".5"
            // gives a dot token and then the integer 5.
            if (_currdata != '.')
                RETURN_TOKEN('.');
            Next();
            if (_currdata != '.')
                Error("invalid token '..'");
            Next();
            RETURN_TOKEN(TK_VARPARAMS);
        case '&':
            Next();
            if (_currdata != '&')
                RETURN_TOKEN('&');
            Next();
            RETURN_TOKEN(TK_AND);
        case '|':
            Next();
            if (_currdata != '|')
                RETURN_TOKEN('|');
            Next();
            RETURN_TOKEN(TK_OR);
        case ':':
            Next();
            if (_currdata != ':')
                RETURN_TOKEN(':');
            Next();
            RETURN_TOKEN(TK_DOUBLE_COLON);
        case '*':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_MULEQ);
            }
            RETURN_TOKEN('*');
        case '%':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_MODEQ);
            }
            RETURN_TOKEN('%');
        case '-':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_MINUSEQ);
            }
            if (_currdata == '-')
            {
                Next();
                RETURN_TOKEN(TK_MINUSMINUS);
            }
            RETURN_TOKEN('-');
        case '+':
            Next();
            if (_currdata == '=')
            {
                Next();
                RETURN_TOKEN(TK_PLUSEQ);
            }
            if (_currdata == '+')
            {
                Next();
                RETURN_TOKEN(TK_PLUSPLUS);
            }
            RETURN_TOKEN('+');
        default:
        {
            // Digits are tested before letters, so an identifier may contain digits but not begin
            // with one.
            if (isdigit((int)_currdata))
            {
                SQInteger ret = ReadNumber();
                RETURN_TOKEN(ret);
            }
            if (isalpha((int)_currdata) || _currdata == '_')
            {
                SQInteger t = ReadId();
                RETURN_TOKEN(t);
            }
            if (iscntrl((int)_currdata))
                Error("unexpected character(control)");
            // Any other character becomes a token of its own code, leaving it to the caller to
            // accept or reject it.
            SQInteger c = _currdata;
            Next();
            RETURN_TOKEN(c);
        }
        }
    }
    // Further calls keep returning 0, since _currdata stays at the end marker.
    _prevtoken = _curtoken;
    _curtoken = 0;
    return 0;
}

// Lex has already checked the first character, so it is taken untested.
SQInteger SQLexer::ReadId()
{
    _svalue.clear();
    do
    {
        _svalue.push_back((char)_currdata);
        Next();
    } while (isalnum((int)_currdata) || _currdata == '_');
    // Compared after the whole word is read, so "format" is not mistaken for "for". The match is
    // case-sensitive, and _svalue keeps the text for keywords too.
    for (const Keyword& k : kKeywords)
        if (_svalue == k.name)
            return k.tok;
    return TK_IDENTIFIER;
}

// Entered on the opening delimiter. Verbatim mode keeps backslashes and newlines as they are and
// writes a quote as two quotes; normal mode decodes escapes and rejects a raw newline.
SQInteger SQLexer::ReadString(SQInteger ndelim, bool verbatim)
{
    _svalue.clear();
    Next();
    // The outer loop goes round again just for a doubled quote in verbatim mode, where the text
    // continues after what looked like its end.
    for (;;)
    {
        while (_currdata != ndelim)
        {
            switch (_currdata)
            {
            case kEOB:
                Error("unfinished string");
            case '\n':
                if (!verbatim)
                    Error("newline in a constant");
                _svalue.push_back((char)_currdata);
                Next();
                // Counted by hand, because the newline case in Lex does not see characters
                // consumed here.
                _currentline++;
                break;
            case '\\':
                if (verbatim)
                {
                    _svalue.push_back('\\');
                    Next();
                }
                else
                {
                    Next();
                    switch (_currdata)
                    {
                    case 'x':
                    {
                        Next();
                        if (!isxdigit((int)_currdata))
                            Error("hexadecimal number expected");
                        // Room for four digits and the terminator that strtoul needs.
                        char temp[5];
                        int n = 0;
                        // Takes up to four hex digits, as many as follow, so a hex digit meant as
                        // plain text right after a short escape is absorbed: "\x41B" reads 41B,
                        // not 41 and then B.
                        while (isxdigit((int)_currdata) && n < 4)
                        {
                            temp[n++] = (char)_currdata;
                            Next();
                        }
                        temp[n] = 0;
                        _svalue.push_back((char)strtoul(temp, nullptr, 16));
                        break;
                    }
                    case 't':
                        _svalue.push_back('\t');
                        Next();
                        break;
                    case 'a':
                        _svalue.push_back('\a');
                        Next();
                        break;
                    case 'b':
                        _svalue.push_back('\b');
                        Next();
                        break;
                    case 'n':
                        _svalue.push_back('\n');
                        Next();
                        break;
                    case 'r':
                        _svalue.push_back('\r');
                        Next();
                        break;
                    case 'v':
                        _svalue.push_back('\v');
                        Next();
                        break;
                    case 'f':
                        _svalue.push_back('\f');
                        Next();
                        break;
                    case '0':
                        // Puts a real zero byte into _svalue, so its length must come from size()
                        // and not from a scan for a terminator.
                        _svalue.push_back('\0');
                        Next();
                        break;
                    case '\\':
                        _svalue.push_back('\\');
                        Next();
                        break;
                    case '"':
                        _svalue.push_back('"');
                        Next();
                        break;
                    case '\'':
                        _svalue.push_back('\'');
                        Next();
                        break;
                    default:
                        Error("unrecognised escaper char");
                    }
                }
                break;
            default:
                _svalue.push_back((char)_currdata);
                Next();
            }
        }
        Next();
        // For @"a""b" the first inner quote ends the inner loop, the second is found here and
        // stored, and reading resumes at b, giving a"b.
        if (verbatim && _currdata == '"')
        {
            _svalue.push_back('"');
            Next();
        }
        else
            break;
    }
    // Single quotes denote one character and yield an integer. The size is checked after escapes
    // are decoded, so '\n' counts as one.
    if (ndelim == '\'')
    {
        if (_svalue.empty())
            Error("empty constant");
        if (_svalue.size() > 1)
            Error("constant too long");
        // Goes through signed char, so codes above 127 come out negative whatever the platform's
        // plain char is: '\xFF' gives -1.
        _nvalue = (signed char)_svalue[0];
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

// Collects the digits in a buffer while working out the notation, then converts once at the end.
// The sign is not part of the number; Lex returns it as a separate token.
SQInteger SQLexer::ReadNumber()
{
    enum
    {
        TINT,
        TFLOAT,
        THEX,
        TSCIENTIFIC,
        TOCTAL
    };
    SQInteger type = TINT;
    SQInteger firstchar = _currdata;
    std::string buf;
    Next();
    // A leading zero selects octal or hex only if a digit or an x follows. A lone "0" and "0.5"
    // take the general branch below.
    if (firstchar == '0' && (toupper((int)_currdata) == 'X' || isdigit((int)_currdata)))
    {
        if (isdigit((int)_currdata) && _currdata <= '7')
        {
            type = TOCTAL;
            // The leading zero is left out of the buffer: "017" stores "17", which converts in
            // base 8 to 15. "018" stops at the 8 and is rejected.
            while (isdigit((int)_currdata) && _currdata <= '7')
            {
                buf.push_back((char)_currdata);
                Next();
            }
            if (isdigit((int)_currdata))
                Error("invalid octal number");
        }
        else if (isdigit((int)_currdata))
        {
            // "08" and friends are plain decimals.
            buf.push_back('0');
            while (isdigit((int)_currdata))
            {
                buf.push_back((char)_currdata);
                Next();
            }
        }
        else
        {
            // Steps over the x, so the buffer holds digits alone.
            Next();
            type = THEX;
            while (isxdigit((int)_currdata))
            {
                buf.push_back((char)_currdata);
                Next();
            }
            // Two hex digits fill one byte, so with an 8-byte SQInteger the limit is 16 digits.
            // Leading zeros count towards it.
            if (buf.size() > sizeof(SQInteger) * 2)
                Error("too many digits for an Hex number");
        }
    }
    else
    {
        buf.push_back((char)firstchar);
        while (_currdata == '.' || isdigit((int)_currdata) || toupper((int)_currdata) == 'E')
        {
            if (_currdata == '.')
                type = TFLOAT;
            // Handles the marker and an optional sign, then requires a digit. That digit is stored
            // by the shared push below: "1.5e-3" adds e and - here and 3 there.
            if (toupper((int)_currdata) == 'E')
            {
                type = TSCIENTIFIC;
                buf.push_back((char)_currdata);
                Next();
                if (_currdata == '+' || _currdata == '-')
                {
                    buf.push_back((char)_currdata);
                    Next();
                }
                if (!isdigit((int)_currdata))
                    Error("exponent expected");
            }
            buf.push_back((char)_currdata);
            Next();
        }
    }
    switch (type)
    {
    case TSCIENTIFIC:
    case TFLOAT:
        _fvalue = (SQFloat)strtod(buf.c_str(), nullptr);
        return TK_FLOAT;
    case TINT:
        _nvalue = (SQInteger)(SQUnsignedInteger)strtoull(buf.c_str(), nullptr, 10);
        return TK_INTEGER;
    case THEX:
        // Converted as unsigned, so a literal that sets the top bit keeps its pattern: with a
        // 64-bit SQInteger, sixteen F digits give -1.
        _nvalue = (SQInteger)(SQUnsignedInteger)strtoull(buf.c_str(), nullptr, 16);
        return TK_INTEGER;
    default:
        _nvalue = (SQInteger)(SQUnsignedInteger)strtoull(buf.c_str(), nullptr, 8);
        return TK_INTEGER;
    }
}
