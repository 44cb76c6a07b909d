#pragma once

#include <atomic>

/** A test program that links tests/support/AllocationHooks.cpp replaces the global allocation
    functions with these hooks: while `counting` is on, every allocation of the process is counted
    (and its bytes summed), so a path can be shown not to allocate; while `failing` is on, every
    allocation throws std::bad_alloc (the nothrow forms return null), as when a host process has no
    memory left. Both start off. */
namespace AllocationHooks
{

extern std::atomic<bool> counting;
extern std::atomic<bool> failing;
extern std::atomic<long> count;
extern std::atomic<long long> bytes;

} // namespace AllocationHooks
