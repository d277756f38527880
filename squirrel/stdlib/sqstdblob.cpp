/* Blob library: the blob class and the byte-order helpers. */
#include <sqstdblob.h>
#include <sqstdio.h>

#include "sqstdstream.h"
#include "sqstdutil.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// Only the address matters: it is the type tag that tells blob instances from those of other
// classes. The value is not used.
int blobTag;
SQUserPointer const BLOB_TAG = &blobTag;
// Registration and sqstd_createblob both use this key, so they find the same class.
const SQChar* const BLOB_REGISTRY_NAME = "std_blob";

// The bytes of a blob and a position in them. `data_.size()` is the room and `size_` the length in
// use, with 0 <= pos_ <= size_ <= data_.size() kept by every method. Sizes passed in must not be
// negative, which the script functions check beforehand.
class SQBlob : public SQStream
{
public:
    explicit SQBlob(SQInteger size) : data_(static_cast<size_t>(size)), size_(size) {}

    SQInteger Read(void* buffer, SQInteger size) override
    {
        // Reads are cut at the length, not the room: at position 8 of 10 bytes, a request for 4
        // copies 2. At the end it returns 0.
        SQInteger n = std::min(size, Len() - pos_);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }

    SQInteger Write(const void* buffer, SQInteger size) override
    {
        if (size <= 0)
            return 0;
        // Summed in 64 bits, since position plus size may not fit an SQInteger. A write that would
        // end past INT32_MAX is refused whole; there are no partial writes.
        const std::int64_t end = static_cast<std::int64_t>(pos_) + size;
        if (end > INT32_MAX)
            return 0;
        if (end > Len())
        {
            // Reserve leaves the length alone when growing, so it is set afterwards. With length
            // 10, room 16 and position 8, writing 4 bytes gives length 12 without touching the
            // room. If Reserve fails, the blob is unchanged.
            if (end > static_cast<std::int64_t>(data_.size()) && !Reserve(static_cast<SQInteger>(end)))
                return 0;
            size_ = static_cast<SQInteger>(end);
        }
        std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(size));
        pos_ += size;
        return size;
    }

    SQInteger Flush() override { return 0; }

    // Any origin other than SET or CUR counts from the end. The target may equal the length, where
    // the next write appends, but not pass it: in 10 bytes, -3 from the end gives 7 and +1 fails
    // with -1, leaving the position as it was.
    SQInteger Seek(SQInteger offset, SQInteger origin) override
    {
        std::int64_t base = origin == SQ_SEEK_SET ? 0 : origin == SQ_SEEK_CUR ? pos_ : Len();
        std::int64_t target = base + offset;
        if (target < 0 || target > Len())
            return -1;
        pos_ = static_cast<SQInteger>(target);
        return 0;
    }

    SQInteger Tell() override { return pos_; }
    SQInteger Len() override { return size_; }
    bool IsValid() override { return true; }
    bool EOS() override { return pos_ >= Len(); }

    /* Sets the length; new bytes are zero and the position stays inside the data. */
    bool Resize(SQInteger size)
    {
        if (!Reserve(size))
            return false;
        size_ = size;
        return true;
    }

    /* Sets the room for data: the length only shrinks with it, writes fill the room first. */
    bool Reserve(SQInteger size)
    {
        // Turns a failed allocation into a result the callers can report as a script error. A
        // failed resize leaves the vector as it was, so length and position still hold.
        try
        {
            data_.resize(static_cast<size_t>(size));
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        // Matters when shrinking: with length 10 and position 8, Reserve(4) brings both to 4. When
        // growing, neither changes.
        size_ = std::min(size_, size);
        pos_ = std::min(pos_, size);
        return true;
    }

    /* Never null, so that the C interface can tell an empty blob from a failure. */
    unsigned char* Data() { return data_.empty() ? &empty_ : data_.data(); }

private:
    std::vector<unsigned char> data_;
    SQInteger size_;
    unsigned char empty_ = 0;
    SQInteger pos_ = 0;
};

SQBlob* getBlob(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, BLOB_TAG)) || p == nullptr)
        return nullptr;
    // The instance holds an SQStream pointer, so the void pointer must go back to that type before
    // the downcast. Code that stores a blob has to cast it to SQStream first, as the constructor
    // and blobCloned do.
    return static_cast<SQBlob*>(static_cast<SQStream*>(p));
}

SQRESULT invalidBlob(HSQUIRRELVM v)
{
    return sq_throwerror(v, "invalid blob");
}

// The shift left is done in int and the cast drops the excess: 0x1234 gives 0x123412, then 0x3412.
std::uint16_t swapBytes16(std::uint16_t x)
{
    return static_cast<std::uint16_t>((x >> 8) | (x << 8));
}

// 0x11223344 becomes 0x11 | 0x2200 | 0x330000 | 0x44000000, which is 0x44332211.
std::uint32_t swapBytes32(std::uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

SQInteger blobConstructor(HSQUIRRELVM v)
{
    SQInteger size = 0;
    if (sq_gettop(v) > 1)
        sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "cannot create blob with negative size");
    if (!sq_canafford(v, static_cast<SQUnsignedInteger>(size)))
        return sq_throwerror(v, "out of memory");
    // Created empty and sized afterwards: the nothrow form covers only the object itself, while
    // Resize reports a failed buffer allocation as false.
    SQBlob* blob = new (std::nothrow) SQBlob(0);
    if (blob == nullptr || !blob->Resize(size))
    {
        delete blob;
        return sq_throwerror(v, "out of memory");
    }
    sq_setinstanceup(v, 1, static_cast<SQStream*>(blob));
    sq_setreleasehook(v, 1, sqstd_releasestream);
    return 0;
}

/* A clone must own its bytes: sharing the original's buffer would free it twice. */
SQInteger blobCloned(HSQUIRRELVM v)
{
    // Cleared before anything can fail, so that an error below does not leave the clone pointing
    // at the original's blob.
    sq_setinstanceup(v, 1, nullptr);
    SQBlob* original = getBlob(v, 2);
    if (original == nullptr)
        return invalidBlob(v);
    // Sized by the original's length; spare room is not carried over.
    SQBlob* copy = sq_canafford(v, static_cast<SQUnsignedInteger>(original->Len())) ? new (std::nothrow)
                                                                                          SQBlob(0)
                                                                                    : nullptr;
    if (copy == nullptr || !copy->Resize(original->Len()))
    {
        delete copy;
        return sq_throwerror(v, "out of memory");
    }
    if (original->Len() > 0)
        std::memcpy(copy->Data(), original->Data(), static_cast<size_t>(original->Len()));
    // Comes after Resize, because Seek refuses a position beyond the length.
    copy->Seek(original->Tell(), SQ_SEEK_SET);
    sq_setinstanceup(v, 1, static_cast<SQStream*>(copy));
    sq_setreleasehook(v, 1, sqstd_releasestream);
    return 0;
}

// Changes the room, not the length, unless it shrinks: on a 10-byte blob, 20 keeps the length at
// 10 and 4 cuts it to 4. The budget is asked only when the new size exceeds the length.
SQInteger blobResize(HSQUIRRELVM v)
{
    SQBlob* self = getBlob(v, 1);
    if (self == nullptr)
        return invalidBlob(v);
    SQInteger size;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "negative size");
    if ((size > self->Len() && !sq_canafford(v, static_cast<SQUnsignedInteger>(size))) ||
        !self->Reserve(size))
        return sq_throwerror(v, "out of memory");
    return 0;
}

// Swaps whole words in place and does not move the position. Bytes left over at the end stay as
// they are: 7 bytes hold one 4-byte word, and the last 3 are untouched.
template <typename Word, Word (*Swap)(Word)> SQInteger blobSwap(HSQUIRRELVM v)
{
    SQBlob* self = getBlob(v, 1);
    if (self == nullptr)
        return invalidBlob(v);
    const size_t words = static_cast<size_t>(self->Len()) / sizeof(Word);
    unsigned char* bytes = self->Data();
    for (size_t i = 0; i < words; ++i)
    {
        Word w;
        // Copied through a local because the byte buffer is not an array of Word; this avoids
        // aliasing and alignment trouble.
        std::memcpy(&w, bytes + i * sizeof(Word), sizeof(Word));
        w = Swap(w);
        std::memcpy(bytes + i * sizeof(Word), &w, sizeof(Word));
    }
    return 0;
}

/* Byte access: the index must name an existing byte. */
SQRESULT byteIndex(HSQUIRRELVM v, SQBlob* self, SQInteger& index)
{
    SQObjectType t = sq_gettype(v, 2);
    if (t != OT_INTEGER && t != OT_FLOAT)
    {
        const SQChar* name;
        if (t == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &name)))
        {
            // The fixed text takes 27 characters and the terminator one, so 32 beyond the name is
            // enough.
            SQChar* message = sq_getscratchpad(v, static_cast<SQInteger>(std::strlen(name) + 32));
            std::snprintf(message, std::strlen(name) + 32, "the index '%s' does not exist", name);
            return sq_throwerror(v, message);
        }
        return sq_throwerror(v, "wrong index type");
    }
    // A float index is converted to an integer, so 1.9 names byte 1.
    sq_getinteger(v, 2, &index);
    if (index < 0 || index >= self->Len())
        return sq_throwerror(v, "index out of range");
    return SQ_OK;
}

SQInteger blobGet(HSQUIRRELVM v)
{
    SQBlob* self = getBlob(v, 1);
    if (self == nullptr)
        return invalidBlob(v);
    SQInteger index;
    if (SQ_FAILED(byteIndex(v, self, index)))
        return SQ_ERROR;
    sq_pushinteger(v, self->Data()[index]);
    return 1;
}

SQInteger blobSet(HSQUIRRELVM v)
{
    SQBlob* self = getBlob(v, 1);
    if (self == nullptr)
        return invalidBlob(v);
    SQInteger index;
    if (SQ_FAILED(byteIndex(v, self, index)))
        return SQ_ERROR;
    SQInteger value;
    sq_getinteger(v, 3, &value);
    // Only the low byte is stored: 300 becomes 44 and -1 becomes 255. The result pushed next is
    // the argument itself, not the stored byte.
    self->Data()[index] = static_cast<unsigned char>(value & 0xFF);
    sq_push(v, 3);
    return 1;
}

// Gives the index after the previous one, starting at 0 for null. For 2 bytes the sequence is 0,
// 1, then no value, which ends the iteration.
SQInteger blobNexti(HSQUIRRELVM v)
{
    SQBlob* self = getBlob(v, 1);
    if (self == nullptr)
        return invalidBlob(v);
    SQInteger next = 0;
    if (sq_gettype(v, 2) != OT_NULL)
    {
        SQInteger previous;
        if (SQ_FAILED(sq_getinteger(v, 2, &previous)))
            return sq_throwerror(v, "internal error (_nexti) wrong argument type");
        next = previous + 1;
    }
    if (next >= self->Len())
        return 0;
    sq_pushinteger(v, next);
    return 1;
}

SQInteger blobTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

// Reinterprets the bits instead of converting the number: as a 32-bit IEEE float, 1.0 gives
// 0x3F800000, or 1065353216. globalCasti2f is the inverse and depends on the same equal widths.
SQInteger globalCastf2i(HSQUIRRELVM v)
{
    SQFloat f;
    sq_getfloat(v, 2, &f);
    SQInteger i;
    static_assert(sizeof(i) == sizeof(f), "casts reinterpret bits of equal width");
    std::memcpy(&i, &f, sizeof(i));
    sq_pushinteger(v, i);
    return 1;
}

SQInteger globalCasti2f(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    SQFloat f;
    std::memcpy(&f, &i, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
}

/* The result is the 16-bit value with its two bytes exchanged; higher bits of the argument are ignored. */
SQInteger globalSwap2(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    sq_pushinteger(v, static_cast<SQInteger>(swapBytes16(static_cast<std::uint16_t>(i))));
    return 1;
}

SQInteger globalSwap4(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    sq_pushinteger(v, static_cast<SQInteger>(swapBytes32(static_cast<std::uint32_t>(i))));
    return 1;
}

SQInteger globalSwapfloat(HSQUIRRELVM v)
{
    SQFloat f;
    sq_getfloat(v, 2, &f);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    // Swapped as an integer, because the reordered bytes need not form a meaningful float.
    bits = swapBytes32(bits);
    std::memcpy(&f, &bits, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
}

// The count includes `this`, and -1 means at least one. In the masks x is an instance, n a number
// and a dot anything; these checks are why the functions can read numeric arguments without
// testing the result.
const SQRegFunction blobMethods[] = {
    {"constructor", blobConstructor, -1, "xn"},
    {"resize", blobResize, 2, "xn"},
    {"swap2", blobSwap<std::uint16_t, swapBytes16>, 1, "x"},
    {"swap4", blobSwap<std::uint32_t, swapBytes32>, 1, "x"},
    {"_set", blobSet, 3, "x.n"},
    {"_get", blobGet, 2, "x."},
    {"_typeof", blobTypeof, 1, "x"},
    {"_nexti", blobNexti, 2, "x."},
    {"_cloned", blobCloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction blobGlobals[] = {
    {"casti2f", globalCasti2f, 2, ".n"},     {"castf2i", globalCastf2i, 2, ".n"},
    {"swap2", globalSwap2, 2, ".n"},         {"swap4", globalSwap4, 2, ".n"},
    {"swapfloat", globalSwapfloat, 2, ".n"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

// The pointer is borrowed: it lasts until the blob's buffer is reallocated or the blob is
// released. On failure `ptr` is not written.
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr)
{
    SQBlob* blob = getBlob(v, idx);
    if (blob == nullptr)
        return SQ_ERROR;
    *ptr = blob->Data();
    return SQ_OK;
}

// Gives -1 for something that is not a blob, since 0 is the length of an empty one.
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
    SQBlob* blob = getBlob(v, idx);
    return blob == nullptr ? -1 : blob->Len();
}

// Goes through the registered class, so sqstd_register_bloblib must have run first. On success the
// new instance is at the top of the stack and owns the returned memory, so the host must keep it
// referenced while using the pointer.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
    sq_pushinteger(v, size);
    if (SQ_FAILED(sqstd_constructregistered(v, BLOB_REGISTRY_NAME, 1)))
        return nullptr;
    SQUserPointer data = nullptr;
    sqstd_getblob(v, -1, &data);
    return data;
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
    return sqstd_declarestream(v, "blob", BLOB_TAG, BLOB_REGISTRY_NAME, blobMethods, blobGlobals);
}
