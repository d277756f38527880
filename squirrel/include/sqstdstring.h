/* String library: format, strip, split and the regexp class with its engine. */
#ifndef SQSTD_STRING_H
#define SQSTD_STRING_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef unsigned int SQRexBool;
    typedef struct SQRex SQRex;

    /* Points into the searched text and is not terminated there, so read `len` characters and keep
       the text alive meanwhile. */
    typedef struct
    {
        const SQChar* begin;
        SQInteger len;
    } SQRexMatch;

    /* Returns null for a bad pattern and sets `error` to the message. A compiled expression must
       be released with sqstd_rex_free. */
    SQUIRREL_API SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error);
    SQUIRREL_API void sqstd_rex_free(SQRex* exp);
    /* Succeeds only when the whole text matches; sqstd_rex_search looks for a match anywhere in
       it. */
    SQUIRREL_API SQBool sqstd_rex_match(SQRex* exp, const SQChar* text);
    SQUIRREL_API SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin,
                                         const SQChar** out_end);
    SQUIRREL_API SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                                              const SQChar** out_begin, const SQChar** out_end);
    SQUIRREL_API SQInteger sqstd_rex_getsubexpcount(SQRex* exp);
    SQUIRREL_API SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp);

    /* The output lies in the VM's scratch memory, so copy it before another call reuses that; the
       host does not free it. */
    SQUIRREL_API SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen,
                                       SQChar** output);

    SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

#ifdef __cplusplus
} /*extern "C"*/
#endif

#endif /*SQSTD_STRING_H*/
