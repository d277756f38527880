/* Input/output library: the file class, the standard streams and script loading. */
#ifndef SQSTD_IO_H
#define SQSTD_IO_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* These values differ from the usual C ones, where SEEK_SET is 0 and SEEK_END is 2. Passing
   SQ_SEEK_SET straight to fseek would seek from the end. */
#define SQ_SEEK_CUR 0
#define SQ_SEEK_END 1
#define SQ_SEEK_SET 2

    /* Being a plain void pointer, it lets the compiler accept any object pointer as a file without
       complaint. */
    typedef void* SQFILE;

    SQUIRREL_API SQFILE sqstd_fopen(const SQChar* filename, const SQChar* mode);
    SQUIRREL_API SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
    SQUIRREL_API SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count,
                                        SQFILE file);
    SQUIRREL_API SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin);
    SQUIRREL_API SQInteger sqstd_ftell(SQFILE file);
    SQUIRREL_API SQInteger sqstd_fflush(SQFILE file);
    SQUIRREL_API SQInteger sqstd_fclose(SQFILE file);
    SQUIRREL_API SQInteger sqstd_feof(SQFILE file);

    /* With `own` true, the script's file object closes the file when it is released; otherwise the
       host must close it. */
    SQUIRREL_API SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own);
    SQUIRREL_API SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file);

    /* Loading only compiles and pushes the closure, while sqstd_dofile also calls it, with the
       table on top of the stack as `this`. */
    SQUIRREL_API SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
    SQUIRREL_API SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval,
                                       SQBool printerror);
    SQUIRREL_API SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);

    SQUIRREL_API SQRESULT sqstd_register_iolib(HSQUIRRELVM v);

#ifdef __cplusplus
} /*extern "C"*/
#endif

#endif /*SQSTD_IO_H*/
