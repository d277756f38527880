/* Stream methods common to blob and file. */
#include "sqstdstream.h"

#include "sqstdutil.h"

#include <sqstdblob.h>
#include <sqstdio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Script calls reach a native stream through the user pointer of the instance in stack slot 1. The
// methods fetch it with getStream, which turns away an instance without a usable stream, then move
// bytes or report state through the virtual SQStream interface. sqstd_declarestream keeps one
// shared base class in the registry, made on first use, and derives each named class from it;
// sqstd_constructregistered later finds such a class by its registry name. A class must therefore
// be declared before C++ code can construct it. The address of streamTag marks the base class, so
// its value does not matter.
int streamTag;
const SQChar* const STREAM_REGISTRY_NAME = "std_stream";

// Returns null for an instance of another class, for one whose pointer was never set, and for a
// stream that reports itself invalid. Callers must test the result before they use it.
SQStream* getStream(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, SQSTD_STREAM_TYPE_TAG)) || p == nullptr)
        return nullptr;
    SQStream* stream = static_cast<SQStream*>(p);
    return stream->IsValid() ? stream : nullptr;
}

SQRESULT invalidStream(HSQUIRRELVM v)
{
    return sq_throwerror(v, "invalid stream");
}

SQInteger streamReadblob(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    SQInteger size;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "invalid size");
    /* Read in chunks: a large request on a short stream must not allocate the whole request. */
    const SQInteger chunk = 65536;
    // Each pass grows the buffer by at most one chunk, then trims it to what arrived. A request
    // for 100000 bytes reads 65536 and then 34464; a request for 1000000 on a 10-byte stream
    // allocates one chunk, keeps 10 bytes and stops.
    std::vector<unsigned char> data;
    while (static_cast<SQInteger>(data.size()) < size)
    {
        const SQInteger at = static_cast<SQInteger>(data.size());
        const SQInteger want = std::min(chunk, size - at);
        data.resize(static_cast<size_t>(at + want));
        const SQInteger got = self->Read(data.data() + at, want);
        // A negative count from Read is taken as 0, so the bytes of earlier chunks survive and the
        // size never drops below `at`.
        data.resize(static_cast<size_t>(at + std::max<SQInteger>(got, 0)));
        if (got < want)
            break;
    }
    // A short read still succeeds with what there was; the error is for a result with no bytes,
    // which includes a request for 0.
    if (data.empty())
        return sq_throwerror(v, "no data left to read");
    // The new blob is left on the stack as the return value, and the pointer gives its storage to
    // fill.
    SQUserPointer blob = sqstd_createblob(v, static_cast<SQInteger>(data.size()));
    if (blob == nullptr)
        return SQ_ERROR;
    if (!data.empty())
        std::memcpy(blob, data.data(), data.size());
    return 1;
}

// Copies the bytes as they lie in memory, so the value has the byte order of the host. A partial
// read counts as failure, and the bytes it took are not put back.
template <typename T> bool readValue(SQStream* s, T& value)
{
    return s->Read(&value, static_cast<SQInteger>(sizeof(T))) == static_cast<SQInteger>(sizeof(T));
}

template <typename T> bool writeValue(SQStream* s, T value)
{
    return s->Write(&value, static_cast<SQInteger>(sizeof(T))) == static_cast<SQInteger>(sizeof(T));
}

// T sets both the number of bytes read and the sign extension: the byte 0xFF gives -1 as int8_t
// and 255 as uint8_t.
template <typename T> SQInteger pushReadInteger(HSQUIRRELVM v, SQStream* s)
{
    T value;
    if (!readValue(s, value))
        return sq_throwerror(v, "io error");
    sq_pushinteger(v, static_cast<SQInteger>(value));
    return 1;
}

template <typename T> SQInteger pushReadFloat(HSQUIRRELVM v, SQStream* s)
{
    T value;
    if (!readValue(s, value))
        return sq_throwerror(v, "io error");
    sq_pushfloat(v, static_cast<SQFloat>(value));
    return 1;
}

// The format is a character code passed as an integer, such as 'i' for four bytes. 'l' takes the
// size of SQInteger, so data written with it can be read back only by a build with the same
// integer size.
SQInteger streamReadn(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    SQInteger format;
    sq_getinteger(v, 2, &format);
    switch (format)
    {
    case 'l':
        return pushReadInteger<SQInteger>(v, self);
    case 'i':
        return pushReadInteger<std::int32_t>(v, self);
    case 's':
        return pushReadInteger<std::int16_t>(v, self);
    case 'w':
        return pushReadInteger<std::uint16_t>(v, self);
    case 'c':
        return pushReadInteger<std::int8_t>(v, self);
    case 'b':
        return pushReadInteger<std::uint8_t>(v, self);
    case 'f':
        return pushReadFloat<float>(v, self);
    case 'd':
        return pushReadFloat<double>(v, self);
    default:
        return sq_throwerror(v, "invalid format");
    }
}

// The value is argument 2 and the format argument 3. Formats narrower than SQInteger keep the low
// bits: 300 written as 'b' becomes 44, since 300 - 256 = 44.
SQInteger streamWriten(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    SQInteger format;
    SQInteger i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 3, &format);
    // The value is fetched both as integer and as float before the format is known. The type mask
    // admits either kind of number, and the API converts between them, so the switch can use
    // whichever the format needs.
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    bool ok;
    switch (format)
    {
    case 'l':
        ok = writeValue(self, i);
        break;
    case 'i':
        ok = writeValue(self, static_cast<std::int32_t>(i));
        break;
    case 's':
        ok = writeValue(self, static_cast<std::int16_t>(i));
        break;
    case 'w':
        ok = writeValue(self, static_cast<std::uint16_t>(i));
        break;
    case 'c':
        ok = writeValue(self, static_cast<std::int8_t>(i));
        break;
    case 'b':
        ok = writeValue(self, static_cast<std::uint8_t>(i));
        break;
    case 'f':
        ok = writeValue(self, static_cast<float>(f));
        break;
    case 'd':
        ok = writeValue(self, static_cast<double>(f));
        break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    if (!ok)
        return sq_throwerror(v, "io error");
    return 0;
}

SQInteger streamWriteblob(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    SQUserPointer data;
    // The mask "xx" lets any instance through as argument 2, so this call is what establishes that
    // it is a blob. The size is asked for only after it succeeds.
    if (SQ_FAILED(sqstd_getblob(v, 2, &data)))
        return sq_throwerror(v, "invalid parameter");
    SQInteger size = sqstd_getblobsize(v, 2);
    if (self->Write(data, size) != size)
        return sq_throwerror(v, "io error");
    return 0;
}

SQInteger streamSeek(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    SQInteger offset;
    // Without a third argument the offset counts from the beginning.
    SQInteger origin = 'b';
    sq_getinteger(v, 2, &offset);
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &origin);
    SQInteger whence;
    switch (origin)
    {
    case 'b':
        whence = SQ_SEEK_SET;
        break;
    case 'c':
        whence = SQ_SEEK_CUR;
        break;
    case 'e':
        whence = SQ_SEEK_END;
        break;
    default:
        return sq_throwerror(v, "invalid origin");
    }
    // Scripts get the result of Seek itself, which is 0 on success; a failed seek raises no script
    // error.
    sq_pushinteger(v, self->Seek(offset, whence));
    return 1;
}

SQInteger streamTell(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    sq_pushinteger(v, self->Tell());
    return 1;
}

SQInteger streamLen(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    sq_pushinteger(v, self->Len());
    return 1;
}

/* eos and flush answer with a value or null, so that scripts can test them for truth. */
SQInteger streamEos(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    // Returning 0 tells the VM that nothing was pushed, which the script sees as null.
    if (!self->EOS())
        return 0;
    sq_pushinteger(v, 1);
    return 1;
}

SQInteger streamFlush(HSQUIRRELVM v)
{
    SQStream* self = getStream(v);
    if (self == nullptr)
        return invalidStream(v);
    if (self->Flush() != 0)
        return 0;
    sq_pushinteger(v, 1);
    return 1;
}

// The counts include `this`; a negative count is a minimum, so seek takes one or two arguments. In
// the masks x is an instance and n an integer or float. The methods rely on these checks when they
// ignore the result of sq_getinteger.
const SQRegFunction streamMethods[] = {
    {"readblob", streamReadblob, 2, "xn"},
    {"readn", streamReadn, 2, "xn"},
    {"writeblob", streamWriteblob, 2, "xx"},
    {"writen", streamWriten, 3, "xnn"},
    {"seek", streamSeek, -2, "xnn"},
    {"tell", streamTell, 1, "x"},
    {"len", streamLen, 1, "x"},
    {"eos", streamEos, 1, "x"},
    {"flush", streamFlush, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

/* Pushes the value kept in the registry under `key`; false (with nothing pushed) if there is none. */
bool pushRegistered(HSQUIRRELVM v, const SQChar* key)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_rawget(v, -2)))
    {
        // The failed lookup has already popped the key, so just the registry table is left to
        // remove.
        sq_pop(v, 1);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

} // namespace

const SQUserPointer SQSTD_STREAM_TYPE_TAG = &streamTag;

// The user pointer must have been stored as an SQStream pointer, because it is cast straight back
// from void. The virtual destructor then runs the derived class's cleanup.
SQInteger sqstd_releasestream(SQUserPointer p, SQInteger)
{
    delete static_cast<SQStream*>(p);
    return 1;
}

SQRESULT sqstd_declarestream(HSQUIRRELVM v, const SQChar* name, SQUserPointer typetag, const SQChar* regname,
                             const SQRegFunction* methods, const SQRegFunction* globals)
{
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    // An absolute index, which still names the table after more values are pushed above it.
    const SQInteger target = sq_gettop(v);
    if (!pushRegistered(v, STREAM_REGISTRY_NAME))
    {
        sq_pushregistrytable(v);
        sq_pushstring(v, STREAM_REGISTRY_NAME, -1);
        sq_newclass(v, SQFalse);
        // sq_getinstanceup looks for a tag along the chain of base classes, so this one tag lets
        // the shared methods accept instances of the derived classes.
        sq_settypetag(v, -1, SQSTD_STREAM_TYPE_TAG);
        sqstd_registerfunctions(v, streamMethods);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        pushRegistered(v, STREAM_REGISTRY_NAME);
    }
    /* Scripts see the base class as the global `stream`. */
    sq_pushstring(v, "stream", -1);
    sq_push(v, -2);
    sq_newslot(v, target, SQFalse);
    // Takes the base class from the top of the stack and leaves the derived class in its place,
    // with the stream methods inherited.
    sq_newclass(v, SQTrue);
    sq_settypetag(v, -1, typetag);
    sqstd_registerfunctions(v, methods);
    sq_pushregistrytable(v);
    sq_pushstring(v, regname, -1);
    // The stack is now class, registry, name, so -3 is the class. The copy goes into the registry
    // and the original stays for the slot in the target table.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    sq_pushstring(v, name, -1);
    sq_push(v, -2);
    sq_newslot(v, target, SQFalse);
    // Drops the class, so that the table is on top again when the globals are registered into it.
    sq_settop(v, target);
    sqstd_registerfunctions(v, globals);
    return SQ_OK;
}

SQRESULT sqstd_constructregistered(HSQUIRRELVM v, const SQChar* regname, SQInteger nargs)
{
    // With 5 values on the stack and nargs 2, the arguments are slots 4 and 5. The class then
    // lands in slot 6, and the calls below work on copies of the arguments above it.
    const SQInteger firstArg = sq_gettop(v) - nargs + 1;
    if (!pushRegistered(v, regname))
    {
        sq_pop(v, nargs);
        return sq_throwerror(v, "the library that defines this class is not registered");
    }
    /* Call layout: class, this, args. */
    sq_pushroottable(v);
    for (SQInteger i = 0; i < nargs; ++i)
        sq_push(v, firstArg + i);
    if (SQ_FAILED(sq_call(v, nargs + 1, SQTrue, SQFalse)))
    {
        // Clears the arguments along with whatever the failed call left, so the caller finds them
        // popped on failure too.
        sq_settop(v, firstArg - 1);
        return SQ_ERROR;
    }
    /* Stack: args, class, instance. */
    sq_remove(v, -2);
    // Each removal shifts the rest down, so the same index is removed nargs times and the instance
    // ends up where the first argument was.
    for (SQInteger i = 0; i < nargs; ++i)
        sq_remove(v, firstArg);
    return SQ_OK;
}
