#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** What the plug-in has told its host about its parameters, waiting for the format layer to
    forward it: per parameter, the last normalised value reported and how many reports were made.
    A reader notes the count it forwarded and forwards again when the count moves, so reports made
    between two forwards reach the host as the newest value alone.

    Any thread posts and reads, without a lock; only the constructor allocates. The count is
    raised with release ordering after the value is stored, and loaded with acquire ordering, so a
    reader that loads a count and then the value sees that report's value or a newer one. */
class ReportOutbox
{
public:
    /** Room for parameters 0 to `paramCount` - 1, each at value 0 with no reports. */
    explicit ReportOutbox(int paramCount);

    /** Reports `normalizedValue` for `paramIdx`; an index outside the table is ignored. */
    void Post(int paramIdx, double normalizedValue) noexcept;

    /** How many reports `paramIdx` has had; 0 outside the table. */
    uint32_t Count(int paramIdx) const noexcept;

    /** The value last reported for `paramIdx`; 0 outside the table. */
    double LastValue(int paramIdx) const noexcept;

private:
    bool Holds(int paramIdx) const noexcept { return paramIdx >= 0 && paramIdx < static_cast<int>(values.size()); }

    std::vector<std::atomic<double>> values;
    std::vector<std::atomic<uint32_t>> counts;
};
