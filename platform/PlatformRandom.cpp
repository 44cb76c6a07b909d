#include "platform/PlatformRandom.h"

#include "platform/Platform.h"

#include <cstdlib>

namespace
{

// The Windows runtime's linear congruential generator: one state per thread, seed 1.
int32_t WindowsRand()
{
    thread_local uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

} // namespace

int32_t PlatformRand()
{
    if (ActivePlatform() == Platform::Windows)
    {
        return WindowsRand();
    }
    return std::rand();
}

float HissValue(int32_t r)
{
    if (ActivePlatform() == Platform::Windows)
    {
        const float q = static_cast<float>(r) / 16383.5f;
        return static_cast<float>(static_cast<double>(q) - 1.0);
    }
    // 2^-30 spreads the 31-bit range over 0 to 2.
    return static_cast<float>(r) * 9.31322574615478515625e-10f + -1.0f;
}
