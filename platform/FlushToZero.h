#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

/** Flushes subnormal results and operands to zero for its lifetime and restores the caller's
    floating-point mode afterwards. Long silence otherwise drives the recursive filters' decays
    into subnormal numbers, which cost many times a normal operation; values above that range
    come out the same. */
class ScopedFlushToZero
{
public:
#if defined(__SSE2__) || defined(_M_X64)
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
    static constexpr unsigned int kFlushBits = 0x8040u;

    ScopedFlushToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushBits); }
    ~ScopedFlushToZero() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#else
    ScopedFlushToZero() = default;
#endif

public:
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;
};
