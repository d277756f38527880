// The test program's own global operator new and delete: malloc and free, with a count of the bytes.
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Replacing the global operator new and delete routes the program's plain heap requests through
// malloc and free, while one atomic counter adds up the bytes requested. Deletes leave the total
// alone, so it tells how much was requested, not how much is in use.
std::atomic<std::size_t> allocated{0};

void* allocate(std::size_t size)
{
    allocated.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here, so a request for 0 bytes
    // takes 1 and still counts as 0.
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept
{
    allocated.fetch_add(size, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
} // namespace

namespace testsupport
{
std::size_t bytesAllocated()
{
    return allocated.load(std::memory_order_relaxed);
}
} // namespace testsupport

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return allocate(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return allocate(size, tag);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
// The size is ignored, as free needs only the pointer.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
