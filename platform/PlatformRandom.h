#pragma once

#include <cstdint>

/** The C runtime's rand() as the deliverable links it: under the macOS profile the process-wide
    generator of the standard library (0 to 2^31 - 1 here); under the Windows profile the Windows
    runtime's 15-bit generator, one state per thread from the default seed (0 to 32767). The
    process-wide generator takes a lock per call: not for the audio thread. */
int32_t PlatformRand();

/** The additive feedback generator behind the C library's rand() of the macOS profile here
    (glibc's), with a state of its own: r[i] = r[i - 3] + r[i - 31] modulo 2^32, each draw
    r[i] >> 1 (0 to 2^31 - 1). Seeding fills r[0 .. 30] from the seed with the multiplicative
    generator 16807 r mod (2^31 - 1) and drops the first 310 sums, as srand() does, so a generator
    seeded with s draws what rand() draws after srand(s). Any thread; no lock, no allocation. */
class AdditiveFeedbackRandom
{
public:
    static constexpr int kLongLag = 31;
    static constexpr int kShortLag = 3;

    explicit AdditiveFeedbackRandom(uint32_t seed = 1) { Seed(seed); }

    /** Starts the sequence srand(seed) starts; 0 counts as 1, as it does there. */
    void Seed(uint32_t seed);

    int32_t Next()
    {
        int32_t value = 0;
        Fill(&value, 1);
        return value;
    }

    /** The next `count` draws, in order. */
    void Fill(int32_t* values, int count);

private:
    // The last 31 sums, oldest first.
    uint32_t history[kLongLag] = {};
};

/** The generator one plug-in instance draws its hiss from. Under the macOS profile it is an
    additive feedback generator of the instance's own, seeded once by the owner (from the process
    rand() at construction), so instances neither share nor lock a sequence; under the Windows
    profile it is the Windows runtime's generator of the calling thread, as that runtime keeps one
    per thread. Audio thread: no lock, no allocation. */
class HissRandom
{
public:
    explicit HissRandom(uint32_t seed = 1) : own(seed) {}

    /** `count` uniform values from -1 to 1, each formed in single precision from one draw, as the
        active profile forms its hiss. */
    void Fill(float* values, int count) noexcept;

private:
    AdditiveFeedbackRandom own;
};
