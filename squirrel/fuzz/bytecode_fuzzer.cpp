// libFuzzer target: any byte sequence given to the stream reader is refused or gives a closure; a
// closure runs (stopped by the interrupt hook if it loops), writes itself out and reads back in, and
// the VM closes cleanly afterwards.
#include "squirrel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

SQInteger Read(SQUserPointer up, SQUserPointer dest, SQInteger n)
{
    Input* in = static_cast<Input*>(up);
    if (n < 0 || (size_t)n > in->size - in->pos)
        return -1;
    memcpy(dest, in->data + in->pos, (size_t)n);
    in->pos += (size_t)n;
    return n;
}

SQInteger Write(SQUserPointer up, SQUserPointer src, SQInteger n)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(up);
    out->insert(out->end(), static_cast<uint8_t*>(src), static_cast<uint8_t*>(src) + n);
    return n;
}

int checks = 0;
SQBool StopSoon(HSQUIRRELVM, SQUserPointer)
{
    return ++checks > 20 ? SQTrue : SQFalse;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM v = sq_open(256);
    SQInteger top = sq_gettop(v);
    Input in{data, size, 0};
    if (SQ_SUCCEEDED(sq_readclosure(v, Read, &in)))
    {
        if (sq_gettype(v, -1) != OT_CLOSURE)
            __builtin_trap();
        // What was read writes out again, and that reads back in.
        std::vector<uint8_t> again;
        if (SQ_SUCCEEDED(sq_writeclosure(v, Write, &again)))
        {
            Input back{again.data(), again.size(), 0};
            if (SQ_FAILED(sq_readclosure(v, Read, &back)))
                __builtin_trap();
            sq_pop(v, 1);
        }
        checks = 0;
        sq_setinterrupthook(v, StopSoon, nullptr, 20);
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
        sq_setinterrupthook(v, nullptr, nullptr, 0);
    }
    else if (sq_gettop(v) != top)
        __builtin_trap();
    sq_close(v);
    return 0;
}
