#pragma once

#include <atomic>

/** Values the audio path hands to the editor without calling into it: a fixed set of slots, each an
    atomic the audio thread stores and the editor's timer loads, and a redraw request. Relaxed
    ordering is enough: every slot stands alone, and the editor shows whatever value is newest.
    Nothing allocates or locks. */
class EditorFeed
{
public:
    static constexpr int kSlotCount = 8;

    /** Audio thread. Slots outside 0..kSlotCount-1 are ignored. */
    void Set(int slot, double value) noexcept
    {
        if (slot >= 0 && slot < kSlotCount)
        {
            values[slot].store(value, std::memory_order_relaxed);
        }
    }

    /** Editor thread; 0 outside the slots. */
    double Get(int slot) const noexcept
    {
        return slot >= 0 && slot < kSlotCount ? values[slot].load(std::memory_order_relaxed) : 0.0;
    }

    /** Audio thread: every control should be redrawn at the next timer tick. */
    void RequestRedraw() noexcept { redrawRequested.store(true, std::memory_order_relaxed); }

    /** Editor thread: whether a redraw was requested since the last call. */
    bool TakeRedrawRequest() noexcept { return redrawRequested.exchange(false, std::memory_order_relaxed); }

private:
    std::atomic<double> values[kSlotCount] = {};
    std::atomic<bool> redrawRequested{false};
};
