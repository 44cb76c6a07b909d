/*
 * Keeps, per parameter, a latest value and a report count in two atomic vectors of the same
 * length. Every call checks the index with Holds first, so an index out of range does nothing or
 * reads as 0.
 */
#include "framework/core/ReportOutbox.h"

#include <algorithm>

ReportOutbox::ReportOutbox(int paramCount)
    : values(static_cast<std::size_t>(std::max(paramCount, 0))),
      counts(static_cast<std::size_t>(std::max(paramCount, 0)))
{
}

void ReportOutbox::Post(int paramIdx, double normalizedValue) noexcept
{
    if (!Holds(paramIdx))
    {
        return;
    }
    const auto slot = static_cast<std::size_t>(paramIdx);
    values[slot].store(normalizedValue, std::memory_order_relaxed);
    // The count is unsigned, so after 4294967295 reports it wraps to 0.
    counts[slot].fetch_add(1, std::memory_order_release);
}

uint32_t ReportOutbox::Count(int paramIdx) const noexcept
{
    return Holds(paramIdx) ? counts[static_cast<std::size_t>(paramIdx)].load(std::memory_order_acquire) : 0;
}

double ReportOutbox::LastValue(int paramIdx) const noexcept
{
    return Holds(paramIdx) ? values[static_cast<std::size_t>(paramIdx)].load(std::memory_order_relaxed) : 0.0;
}
