#include "platform/PlatformRandom.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Draws made at once, on the stack, by the block fills.
constexpr int kChunk = 256;

// The Windows runtime's linear congruential generator: one state per thread, seed 1.
thread_local uint32_t windowsState = 1;

int32_t WindowsStep(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

float MacHissValue(int32_t r)
{
    // 2^-30 spreads the 31-bit range over 0 to 2.
    return static_cast<float>(r) * 9.31322574615478515625e-10f + -1.0f;
}

float WindowsHissValue(int32_t r)
{
    const float q = static_cast<float>(r) / 16383.5f;
    return static_cast<float>(static_cast<double>(q) - 1.0);
}

} // namespace

int32_t PlatformRand()
{
    if (ActivePlatform() == Platform::Windows)
    {
        return WindowsStep(windowsState);
    }
    return std::rand();
}

void AdditiveFeedbackRandom::Seed(uint32_t seed)
{
    // r[0 .. 30] from the multiplicative generator, then r[31 .. 33] repeat r[0 .. 2], so the
    // first sum is r[34] = r[31] + r[3].
    int32_t r[kLongLag + kShortLag];
    r[0] = static_cast<int32_t>(seed == 0 ? 1u : seed);
    for (int i = 1; i < kLongLag; ++i)
    {
        int64_t next = (16807 * static_cast<int64_t>(r[i - 1])) % 2147483647;
        if (next < 0)
        {
            next += 2147483647;
        }
        r[i] = static_cast<int32_t>(next);
    }
    for (int i = kLongLag; i < kLongLag + kShortLag; ++i)
    {
        r[i] = r[i - kLongLag];
    }
    for (int i = 0; i < kLongLag; ++i)
    {
        history[i] = static_cast<uint32_t>(r[i + kShortLag]);
    }
    // The first ten rounds of the table still show the seed's linear structure.
    int32_t discarded[10 * kLongLag];
    Fill(discarded, 10 * kLongLag);
}

void AdditiveFeedbackRandom::Fill(int32_t* values, int count)
{
    // The history and the new sums in one window, so both lags are plain offsets.
    uint32_t window[kLongLag + kChunk];
    while (count > 0)
    {
        const int n = std::min(count, kChunk);
        std::copy(history, history + kLongLag, window);
        for (int k = 0; k < n; ++k)
        {
            const uint32_t sum = window[k] + window[k + kLongLag - kShortLag];
            window[k + kLongLag] = sum;
            values[k] = static_cast<int32_t>(sum >> 1);
        }
        std::copy(window + n, window + n + kLongLag, history);
        values += n;
        count -= n;
    }
}

void HissRandom::Fill(float* values, int count) noexcept
{
    int32_t draws[kChunk];
    const bool windows = ActivePlatform() == Platform::Windows;
    // The thread's state is read and written once per fill, not once per draw.
    uint32_t threadState = windows ? windowsState : 0;
    while (count > 0)
    {
        const int n = std::min(count, kChunk);
        if (windows)
        {
            for (int k = 0; k < n; ++k)
            {
                draws[k] = WindowsStep(threadState);
            }
            for (int k = 0; k < n; ++k)
            {
                values[k] = WindowsHissValue(draws[k]);
            }
        }
        else
        {
            own.Fill(draws, n);
            for (int k = 0; k < n; ++k)
            {
                values[k] = MacHissValue(draws[k]);
            }
        }
        values += n;
        count -= n;
    }
    if (windows)
    {
        windowsState = threadState;
    }
}
