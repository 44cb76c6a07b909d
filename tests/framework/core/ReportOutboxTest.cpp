/*
 * Tests ReportOutbox, a fixed table with one report count and one last value per parameter index.
 * Posts to indices outside the table are dropped. A second test posts from one thread and reads
 * from another, and checks that a count seen by the reader never comes with a value older than
 * that count.
 */
#include "framework/core/ReportOutbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{

TEST(ReportOutbox, KeepsTheLastValueAndCountsEveryReport)
{
    // A table of three entries, so only indices 0 to 2 hold reports.
    ReportOutbox outbox(3);
    struct Post
    {
        int paramIdx;
        double value;
    };
    // Indices outside the table change nothing.
    const Post posts[] = {{0, 0.25}, {2, 1.0}, {0, 0.75}, {-1, 0.5}, {3, 0.5}, {0, 0.0}};
    for (const Post& p : posts)
    {
        outbox.Post(p.paramIdx, p.value);
    }
    struct Expected
    {
        int paramIdx;
        uint32_t count;
        double lastValue;
    };
    // Index 0 got 0.25, 0.75 and then 0.0, so its count is 3 and its last value is 0.0. Index 1
    // was never posted to, so it reads 0 and 0.0.
    const Expected expected[] = {{0, 3, 0.0}, {1, 0, 0.0}, {2, 1, 1.0}, {-1, 0, 0.0}, {3, 0, 0.0}};
    for (const Expected& e : expected)
    {
        EXPECT_EQ(outbox.Count(e.paramIdx), e.count) << e.paramIdx;
        EXPECT_EQ(outbox.LastValue(e.paramIdx), e.lastValue) << e.paramIdx;
    }
}

// The k-th report carries the value k, so a reader that has seen count c must find a value of at
// least c.
TEST(ReportOutbox, ACountSeenOnAnotherThreadComesWithItsValue)
{
    constexpr uint32_t kReports = 200000;
    ReportOutbox outbox(1);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (uint32_t k = 1; k <= kReports; ++k)
        {
            outbox.Post(0, static_cast<double>(k));
        }
        done.store(true, std::memory_order_release);
    });
    int staleValues = 0;
    // The acquire load pairs with the poster's release store, so after the loop ends the final
    // count and value are visible.
    while (!done.load(std::memory_order_acquire))
    {
        const uint32_t count = outbox.Count(0);
        // Count is read before LastValue, so a value that lags behind the count it follows is
        // counted as stale.
        staleValues += outbox.LastValue(0) < static_cast<double>(count);
    }
    poster.join();
    EXPECT_EQ(staleValues, 0);
    EXPECT_EQ(outbox.Count(0), kReports);
    EXPECT_EQ(outbox.LastValue(0), static_cast<double>(kReports));
}

} // namespace
