#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <atomic>

/** The count behind an object's addRef and release. A new object starts with one reference, its
    creator's. Any thread; lock-free, allocates nothing. */
class Vst3RefCount
{
public:
    /** addRef: the references now held. Relaxed, since whoever adds one already holds one. */
    Steinberg::uint32 Add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }

    /** The count half of release: the references left. Acquire-release, so every use of the
        object by any holder comes before whatever the one who drops the last does with it. */
    Steinberg::uint32 Drop() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    /** release: drops one reference and, when it was the last, calls `destroy`, which deletes the
        object. The references left. */
    template <class Destroy>
    Steinberg::uint32 Release(Destroy&& destroy)
    {
        const Steinberg::uint32 left = Drop();
        if (left == 0)
        {
            destroy();
        }
        return left;
    }

    /** Gives an object whose count reached zero one reference again, for its destruction: a call
        made meanwhile that adds and drops a reference then does not destroy it a second time. */
    void Revive() { count.store(1, std::memory_order_relaxed); }

private:
    std::atomic<Steinberg::uint32> count{1};
};
