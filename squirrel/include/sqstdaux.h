/* Error reporting for hosts: default error handlers and the call stack dump. */
#ifndef SQSTD_AUXLIB_H
#define SQSTD_AUXLIB_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C"
{
#endif

    SQUIRREL_API void sqstd_seterrorhandlers(HSQUIRRELVM v);
    SQUIRREL_API void sqstd_printcallstack(HSQUIRRELVM v);

#ifdef __cplusplus
} /*extern "C"*/
#endif

#endif /*SQSTD_AUXLIB_H*/
