/* The stream interface shared by blob and file, and the registration of stream classes. */
#ifndef SQSTD_STREAM_H
#define SQSTD_STREAM_H

#include <squirrel.h>

/* What a script-visible stream does; each class stores one of these as its instance pointer. */
struct SQStream
{
    virtual ~SQStream() = default;
    /* Both return the number of bytes moved, which is short only at the end of data or on failure. */
    virtual SQInteger Read(void* buffer, SQInteger size) = 0;
    virtual SQInteger Write(const void* buffer, SQInteger size) = 0;
    /* Flush and Seek return 0 on success. */
    virtual SQInteger Flush() = 0;
    virtual SQInteger Seek(SQInteger offset, SQInteger origin) = 0;
    virtual SQInteger Tell() = 0;
    virtual SQInteger Len() = 0;
    virtual bool IsValid() = 0;
    virtual bool EOS() = 0;
};

/* Tag of the common base class, so stream methods accept any derived instance. */
extern const SQUserPointer SQSTD_STREAM_TYPE_TAG;

/* Release hook of every stream instance. */
SQInteger sqstd_releasestream(SQUserPointer p, SQInteger size);

/* Declares class `name` deriving from the shared stream class in the table on top of the stack, keeps it
 * in the registry under `regname` for the C API, and adds `globals` to the same table. */
SQRESULT sqstd_declarestream(HSQUIRRELVM v, const SQChar* name, SQUserPointer typetag, const SQChar* regname,
                             const SQRegFunction* methods, const SQRegFunction* globals);

/* Pushes a new instance of the class kept in the registry under `regname`, constructed with the `nargs`
 * values on top of the stack (which it pops). */
SQRESULT sqstd_constructregistered(HSQUIRRELVM v, const SQChar* regname, SQInteger nargs);

#endif
