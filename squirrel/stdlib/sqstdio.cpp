/* Input/output library: the file class, the standard streams and loading of scripts and bytecode. */
#include <sqstdio.h>

#include "sqstdstream.h"
#include "../src/sqcrt.h"
#include "sqstdutil.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace
{

// Serves through its address alone. The address is unique in the process, so sqstd_getfile can
// pass it to sq_getinstanceup and tell a file instance from an instance of an unrelated class.
int fileTag;
SQUserPointer const FILE_TAG = &fileTag;
// Links two calls: sqstd_register_iolib declares the class under this name and sqstd_createfile
// constructs instances by it, so the library has to be registered before a FILE can be wrapped.
const SQChar* const FILE_REGISTRY_NAME = "std_file";

// Adapts a C FILE to the SQStream interface. Whether the handle is closed with the object is fixed
// at construction. Copying is disabled because two owners would close the same FILE twice.
class SQFile : public SQStream
{
public:
    SQFile(std::FILE* handle, bool owns) : handle_(handle), owns_(owns) {}
    ~SQFile() override
    {
        if (owns_ && handle_ != nullptr)
            std::fclose(handle_);
    }
    SQFile(const SQFile&) = delete;
    SQFile& operator=(const SQFile&) = delete;

    SQInteger Read(void* buffer, SQInteger size) override
    {
        // With an item size of 1 the returned count is in bytes, so a read cut short by the end of
        // the file reports what it really delivered.
        return static_cast<SQInteger>(std::fread(buffer, 1, static_cast<size_t>(size), handle_));
    }
    SQInteger Write(const void* buffer, SQInteger size) override
    {
        return static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), handle_));
    }
    SQInteger Flush() override { return std::fflush(handle_) == 0 ? 0 : -1; }
    SQInteger Seek(SQInteger offset, SQInteger origin) override
    {
        // Goes through sqstd_fseek because the origin arrives as an SQ_SEEK_ constant, which has
        // to be translated to the C one.
        return sqstd_fseek(handle_, offset, origin);
    }
    SQInteger Tell() override { return sqstd_ftell(handle_); }
    SQInteger Len() override
    {
        // The size is found by seeking to the end and asking for the position, so the old position
        // is saved first and restored afterwards. A stream that cannot seek gives -1.
        long previous = std::ftell(handle_);
        if (previous < 0 || std::fseek(handle_, 0, SEEK_END) != 0)
            return -1;
        long size = std::ftell(handle_);
        std::fseek(handle_, previous, SEEK_SET);
        return static_cast<SQInteger>(size);
    }
    bool IsValid() override { return handle_ != nullptr; }
    /* At the end once the position reaches the size; streams without a position (pipes) need a read. */
    bool EOS() override
    {
        // The C flag is set only after a read has run into the end. The position check below also
        // catches a file that was read exactly to its last byte, or an empty one.
        if (std::feof(handle_))
            return true;
        long position = std::ftell(handle_);
        if (position < 0)
            return false;
        SQInteger size = Len();
        return size >= 0 && position >= size;
    }

    std::FILE* Handle() const { return handle_; }

private:
    std::FILE* handle_;
    bool owns_;
};

// Accepts two forms: a path with a mode string, which opens a file the instance owns, or a raw
// FILE pointer with a bool saying whether the instance takes ownership. sqstd_createfile uses the
// second.
SQInteger fileConstructor(HSQUIRRELVM v)
{
    std::FILE* handle = nullptr;
    bool owns = true;
    if (sq_gettype(v, 2) == OT_STRING)
    {
        const SQChar* path;
        const SQChar* mode;
        sq_getstring(v, 2, &path);
        // The type mask checks each argument on its own, so a path followed by a bool gets this
        // far and has to be refused here.
        if (SQ_FAILED(sq_getstring(v, 3, &mode)))
            return sq_throwerror(v, "invalid argument");
        handle = sq_fopen(path, mode);
        if (handle == nullptr)
            return sq_throwerror(v, "cannot open file");
    }
    else
    {
        SQUserPointer p;
        SQBool own = SQFalse;
        if (SQ_FAILED(sq_getuserpointer(v, 2, &p)) || SQ_FAILED(sq_getbool(v, 3, &own)))
            return sq_throwerror(v, "invalid argument");
        handle = static_cast<std::FILE*>(p);
        owns = own != SQFalse;
    }
    // The non-throwing form turns a failed allocation into a script error. An owned handle has no
    // object to close it at that point, so it is closed by hand.
    SQFile* file = new (std::nothrow) SQFile(handle, owns);
    if (file == nullptr)
    {
        if (owns)
            std::fclose(handle);
        return sq_throwerror(v, "out of memory");
    }
    // The instance stores an untyped pointer, so it must be exactly an SQStream pointer:
    // sqstd_getfile casts back through SQStream before going down to SQFile.
    sq_setinstanceup(v, 1, static_cast<SQStream*>(file));
    sq_setreleasehook(v, 1, sqstd_releasestream);
    return 0;
}

/* Two instances must never own one FILE: the clone is left without a stream. */
SQInteger fileCloned(HSQUIRRELVM v)
{
    sq_setinstanceup(v, 1, nullptr);
    return sq_throwerror(v, "cannot clone a file");
}

SQInteger fileTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

// The counts include the instance itself. In the constructor's mask, x is the instance, s|p a
// string or user pointer, and s|b a string or bool.
const SQRegFunction fileMethods[] = {
    {"constructor", fileConstructor, 3, "x s|p s|b"},
    {"_typeof", fileTypeof, 1, "x"},
    {"_cloned", fileCloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

SQInteger ioDofile(HSQUIRRELVM v)
{
    const SQChar* path;
    SQBool raise = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) > 2)
        sq_getbool(v, 3, &raise);
    // Pushes the caller's `this` because sqstd_dofile expects the script's environment on top of
    // the stack when it is called.
    sq_push(v, 1);
    if (SQ_FAILED(sqstd_dofile(v, path, SQTrue, raise)))
        return SQ_ERROR;
    return 1;
}

SQInteger ioLoadfile(HSQUIRRELVM v)
{
    const SQChar* path;
    SQBool raise = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) > 2)
        sq_getbool(v, 3, &raise);
    if (SQ_FAILED(sqstd_loadfile(v, path, raise)))
        return SQ_ERROR;
    return 1;
}

// Exactly three arguments are required, so the closure is the top stack element, which is where
// sq_writeclosure looks for it.
SQInteger ioWriteclosuretofile(HSQUIRRELVM v)
{
    const SQChar* path;
    sq_getstring(v, 2, &path);
    if (SQ_FAILED(sqstd_writeclosuretofile(v, path)))
        return SQ_ERROR;
    return 0;
}

const SQRegFunction ioGlobals[] = {
    {"dofile", ioDofile, -2, ".sb"},
    {"loadfile", ioLoadfile, -2, ".sb"},
    {"writeclosuretofile", ioWriteclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

// Cursor over a file already in memory. It only refers to the bytes, so the vector must outlive
// it; pos never passes data.size().
struct BufferReader
{
    const std::vector<unsigned char>& data;
    size_t pos;
};

SQInteger readFromBuffer(SQUserPointer user, SQUserPointer dest, SQInteger size)
{
    BufferReader* reader = static_cast<BufferReader*>(user);
    // Clamps the request to what is left. With 10 bytes and pos at 8, a request for 4 copies 2 and
    // returns 2; the next one returns 0.
    size_t n = std::min(static_cast<size_t>(size), reader->data.size() - reader->pos);
    std::copy(reader->data.begin() + static_cast<std::ptrdiff_t>(reader->pos),
              reader->data.begin() + static_cast<std::ptrdiff_t>(reader->pos + n),
              static_cast<unsigned char*>(dest));
    reader->pos += n;
    return static_cast<SQInteger>(n);
}

SQInteger writeToFile(SQUserPointer file, SQUserPointer data, SQInteger size)
{
    return sqstd_fwrite(data, 1, size, file);
}

// Covers codes up to 0xFFFF in one to three bytes. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/* Source text in UCS-2 becomes UTF-8, the encoding string literals of 8-bit scripts carry. */
std::string decodeUcs2(const std::vector<unsigned char>& data, bool bigEndian)
{
    std::string out;
    // Starts at 2 to skip the byte order mark. Testing i + 1 drops an odd byte at the end instead
    // of reading past the data.
    for (size_t i = 2; i + 1 < data.size(); i += 2)
    {
        // For the bytes FF FE 41 00 in little endian order, hi is data[3] = 0 and lo is data[2] =
        // 0x41, giving "A".
        unsigned hi = data[bigEndian ? i : i + 1];
        unsigned lo = data[bigEndian ? i + 1 : i];
        appendUtf8(out, (hi << 8) | lo);
    }
    return out;
}

bool readWholeFile(const SQChar* path, std::vector<unsigned char>& data)
{
    std::FILE* f = sq_fopen(path, "rb");
    if (f == nullptr)
        return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    // A read count of 0 means either end of file or an error. Only ferror tells them apart, and it
    // must be asked before the handle is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

SQFILE sqstd_fopen(const SQChar* filename, const SQChar* mode)
{
    return sq_fopen(filename, mode);
}

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    return static_cast<SQInteger>(std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count),
                                             static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    return static_cast<SQInteger>(std::fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count),
                                              static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin)
{
    int whence;
    switch (origin)
    {
    case SQ_SEEK_SET:
        whence = SEEK_SET;
        break;
    case SQ_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case SQ_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        // An unknown origin is refused without moving the file position.
        return -1;
    }
    return std::fseek(static_cast<std::FILE*>(file), offset, whence) == 0 ? 0 : -1;
}

SQInteger sqstd_ftell(SQFILE file)
{
    return static_cast<SQInteger>(std::ftell(static_cast<std::FILE*>(file)));
}

SQInteger sqstd_fflush(SQFILE file)
{
    return std::fflush(static_cast<std::FILE*>(file));
}

SQInteger sqstd_fclose(SQFILE file)
{
    return std::fclose(static_cast<std::FILE*>(file));
}

SQInteger sqstd_feof(SQFILE file)
{
    return std::feof(static_cast<std::FILE*>(file));
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own)
{
    // The push order has to match the constructor's parameters: the pointer first, then the
    // ownership flag.
    sq_pushuserpointer(v, file);
    sq_pushbool(v, own);
    return sqstd_constructregistered(v, FILE_REGISTRY_NAME, 2);
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, FILE_TAG)) || p == nullptr)
        return sq_throwerror(v, "not a file");
    *file = static_cast<SQFile*>(static_cast<SQStream*>(p))->Handle();
    return SQ_OK;
}

// Picks the loader by the first bytes: FA FA goes to the closure reader, a UCS-2 byte order mark
// to conversion, and anything else is compiled as 8-bit text. On success the closure is left on
// the stack.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror)
{
    std::vector<unsigned char> data;
    if (!readWholeFile(filename, data))
        return sq_throwerror(v, "cannot open the file");
    if (data.size() >= 2 && data[0] == 0xFA && data[1] == 0xFA)
    {
        BufferReader reader{data, 0};
        return sq_readclosure(v, readFromBuffer, &reader);
    }
    if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    {
        std::string source = decodeUcs2(data, data[0] == 0xFE);
        return sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), filename,
                                printerror);
    }
    // A UTF-8 byte order mark is not script text, so its three bytes are skipped and also taken
    // off the length.
    size_t skip = data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    const SQChar* text = reinterpret_cast<const SQChar*>(data.data()) + skip;
    return sq_compilebuffer(v, text, static_cast<SQInteger>(data.size() - skip), filename, printerror);
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror)
{
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
        return SQ_ERROR;
    /* The caller left the script's `this` just below the loaded closure. */
    sq_push(v, -2);
    if (SQ_FAILED(sq_call(v, 1, retval, SQTrue)))
    {
        // A failed call leaves the closure on the stack. Popping it brings the caller back to the
        // `this` it pushed.
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    // The closure is still there after the call: under the result if one was requested, otherwise
    // on top.
    sq_remove(v, retval ? -2 : -1);
    return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename)
{
    std::FILE* f = sq_fopen(filename, "wb+");
    if (f == nullptr)
        return sq_throwerror(v, "cannot open the file");
    SQRESULT result = sq_writeclosure(v, writeToFile, f);
    // fclose writes out buffered data, so a full disk may show only here. If the closure writer
    // had already failed, its own error is kept.
    if (std::fclose(f) != 0 && SQ_SUCCEEDED(result))
        return sq_throwerror(v, "io error");
    return result;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sqstd_declarestream(v, "file", FILE_TAG, FILE_REGISTRY_NAME, fileMethods, ioGlobals)))
        return SQ_ERROR;
    const struct
    {
        const SQChar* name;
        std::FILE* handle;
    } standardStreams[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
    for (const auto& s : standardStreams)
    {
        sq_pushstring(v, s.name, -1);
        // Passing SQFalse keeps the wrapper from closing a stream that the whole process uses when
        // the script object is released.
        if (SQ_FAILED(sqstd_createfile(v, s.handle, SQFalse)))
        {
            // Drops the pushed name, and whatever else is above the starting height, so that the
            // caller finds its stack unchanged.
            sq_settop(v, top);
            return SQ_ERROR;
        }
        // The table lies below the key and the value, hence -3. The call pops both, so the next
        // round starts at the same height.
        sq_newslot(v, -3, SQFalse);
    }
    return SQ_OK;
}
