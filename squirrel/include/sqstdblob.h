/* Blob library: the blob class, a growable byte buffer with the stream interface. */
#ifndef SQSTD_BLOB_H
#define SQSTD_BLOB_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C"
{
#endif

    SQUIRREL_API SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
    SQUIRREL_API SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
    SQUIRREL_API SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);

    SQUIRREL_API SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);

#ifdef __cplusplus
} /*extern "C"*/
#endif

#endif /*SQSTD_BLOB_H*/
