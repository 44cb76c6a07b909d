/*
 * Replaces every global operator new and delete of the test program with malloc and free wrappers
 * that, when switched on through the shared atomics, count allocations and bytes or throw
 * std::bad_alloc. All new forms lead into the plain scalar operator new, so each allocation is
 * counted and failed in one place, and every delete form releases with free().
 */
#include "tests/support/AllocationHooks.h"

#include <cstdlib>
#include <new>

namespace AllocationHooks
{

std::atomic<bool> counting{false};
std::atomic<bool> failing{false};
std::atomic<long> count{0};
std::atomic<long long> bytes{0};

} // namespace AllocationHooks

// Every form is out of line, so the compiler never pairs the malloc() and free() behind them.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    // The count is taken before the failure check, so an allocation made to fail still counts.
    if (AllocationHooks::counting.load(std::memory_order_relaxed))
    {
        AllocationHooks::count.fetch_add(1, std::memory_order_relaxed);
        AllocationHooks::bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    }
    if (AllocationHooks::failing.load(std::memory_order_relaxed))
    {
        throw std::bad_alloc();
    }
    // A zero-byte request asks malloc for one byte, so it still yields a distinct non-null
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        return p;
    }
    throw std::bad_alloc();
}

// Array requests pass through the scalar form and are counted once there.
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

// The nothrow forms go the same way, so that every allocation meets the matching release.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return ::operator new(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new(size, std::nothrow);
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
