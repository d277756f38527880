// libFuzzer target: any byte sequence given to the compiler must end in a closure or a compile error,
// and a VM must close cleanly afterwards.
#include "squirrel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM v = sq_open(256);
    SQInteger top = sq_gettop(v);
    if (SQ_SUCCEEDED(
            sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), (SQInteger)size, "fuzz", SQFalse)))
    {
        if (sq_gettype(v, -1) != OT_CLOSURE)
            __builtin_trap();
    }
    else if (sq_gettop(v) != top)
        __builtin_trap();
    sq_close(v);
    return 0;
}
