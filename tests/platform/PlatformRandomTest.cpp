/*
 * Checks that AdditiveFeedbackRandom reproduces the GNU C library's random_r and rand sequences.
 * It also checks that cutting its output into Fill calls of any size gives the same stream as
 * single Next calls. HissRandom is then tested under two platform profiles: on MacOS it draws from
 * its own seeded generator without touching rand(), and on Windows it continues the calling
 * thread's runtime generator whatever seed the instance was given. The library comparisons run
 * only where __GLIBC__ is defined and are skipped elsewhere.
 */
#include "platform/Platform.h"
#include "platform/PlatformRandom.h"
#include "tests/support/HissReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

// Seeds include zero and both ends of the signed and unsigned 32-bit ranges, so seeding is
// exercised at its extremes.
constexpr uint32_t kSeeds[] = {0u, 1u, 2u, 42u, 2024u, 123456789u, 2147483647u, 2147483648u, 4294967295u};

// The C library's own generator of this type, with a state of the test's: glibc's random_r
// family, which runs the additive feedback generator for a 128-byte state.
#if defined(__GLIBC__)
std::vector<int32_t> LibraryDraws(uint32_t seed, int count)
{
    char stateBytes[128] = {};
    random_data data{};
    // initstate_r returns 0 on success; a failure is reported as a test failure, but the draws
    // still run.
    EXPECT_EQ(initstate_r(seed, stateBytes, sizeof stateBytes, &data), 0);
    std::vector<int32_t> draws(static_cast<std::size_t>(count));
    for (int32_t& d : draws)
    {
        random_r(&data, &d);
    }
    return draws;
}
#endif

TEST(AdditiveFeedbackRandom, DrawsWhatTheCLibrarysGeneratorDrawsForEverySeed)
{
#if defined(__GLIBC__)
    for (uint32_t seed : kSeeds)
    {
        SCOPED_TRACE(seed);
        const std::vector<int32_t> expected = LibraryDraws(seed, 2000);
        AdditiveFeedbackRandom generator(seed);
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ(generator.Next(), expected[static_cast<std::size_t>(i)]) << "draw " << i;
        }
    }
#else
    GTEST_SKIP() << "the reference generator is the GNU C library's";
#endif
}

TEST(AdditiveFeedbackRandom, SeededAsSrandItContinuesAsRand)
{
#if defined(__GLIBC__)
    for (uint32_t seed : {1u, 77u, 987654321u})
    {
        SCOPED_TRACE(seed);
        std::srand(seed);
        AdditiveFeedbackRandom generator(seed);
        for (int i = 0; i < 500; ++i)
        {
            ASSERT_EQ(generator.Next(), std::rand()) << "draw " << i;
        }
    }
#else
    GTEST_SKIP() << "rand() is the additive feedback generator in the GNU C library";
#endif
}

TEST(AdditiveFeedbackRandom, AnySplitIntoFillsGivesOneSequence)
{
    AdditiveFeedbackRandom one(31337);
    std::vector<int32_t> expected(2000);
    for (int32_t& v : expected)
    {
        v = one.Next();
    }
    AdditiveFeedbackRandom split(31337);
    std::vector<int32_t> drawn(2000);
    int done = 0;
    // The ten sizes sum to 2000, as the assertion after the loop checks, so the split stream must
    // match the whole expected vector.
    for (int n : {1, 2, 30, 31, 32, 255, 256, 257, 600, 536})
    {
        split.Fill(drawn.data() + done, n);
        done += n;
    }
    ASSERT_EQ(done, 2000);
    EXPECT_EQ(drawn, expected);
    for (int32_t v : drawn)
    {
        ASSERT_GE(v, 0);
    }
}

TEST(HissRandom, MacProfileDrawsFromItsOwnGeneratorAndLeavesRandAlone)
{
    const ScopedPlatformProfile profile(Platform::MacOS);
    // Seeding twice makes the value rand() gives next known in advance, so the final check can
    // show the hiss draws left it in place.
    std::srand(9);
    const int nextRand = std::rand();
    std::srand(9);

    HissRandom hiss(555);
    AdditiveFeedbackRandom reference(555);
    std::vector<float> values(1000);
    // Two fills of 400 and 600 values must continue one sequence, matching the reference draw by
    // draw.
    hiss.Fill(values.data(), 400);
    hiss.Fill(values.data() + 400, 600);
    for (float v : values)
    {
        ASSERT_EQ(v, MacHiss(reference.Next()));
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
    // The process's generator, and with it its lock, was never touched.
    EXPECT_EQ(std::rand(), nextRand);
}

TEST(HissRandom, WindowsProfileContinuesTheThreadsRuntimeGenerator)
{
    const ScopedPlatformProfile profile(Platform::Windows);
    std::vector<float> values(700);
    int32_t afterwards = 0;
    // A fresh thread starts the runtime's generator from seed 1; the instance's seed plays no part.
    std::thread worker([&] {
        HissRandom first(1);
        HissRandom second(999);
        first.Fill(values.data(), 300);
        second.Fill(values.data() + 300, 400);
        afterwards = PlatformRand();
    });
    worker.join();
    // WindowsLcg follows the runtime generator from its starting seed; the 700 hiss values and
    // then the thread's next PlatformRand must come from it in that order.
    WindowsLcg lcg;
    for (float v : values)
    {
        ASSERT_EQ(v, WindowsHiss(lcg.Next()));
    }
    EXPECT_EQ(afterwards, lcg.Next());
}

} // namespace
