/* System library. */
#ifndef SQSTD_SYSTEM_H
#define SQSTD_SYSTEM_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C"
{
#endif

    SQUIRREL_API SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);

#ifdef __cplusplus
} /*extern "C"*/
#endif

#endif /*SQSTD_SYSTEM_H*/
