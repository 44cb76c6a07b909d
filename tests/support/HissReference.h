#pragma once

#include <cstdint>

// Written out from the runtimes' definitions, apart from the code under test, as the tests' oracle
// of the hiss: the generators' draws and how each profile turns a draw into a value from -1 to 1.

// The Windows runtime's rand(): state = state * 214013 + 2531011 from seed 1, 15 bits out.
struct WindowsLcg
{
    uint32_t state = 1;

    int32_t Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFFu);
    }
};

inline float MacHiss(int32_t r)
{
    return static_cast<float>(r) * 0x1p-30f + -1.0f;
}

inline float WindowsHiss(int32_t r)
{
    const float q = static_cast<float>(r) / 16383.5f;
    return static_cast<float>(static_cast<double>(q) - 1.0);
}
