#pragma once

#include "filters/Biquad.h"
#include "filters/CpuFeatures.h"
#include "filters/StereoPair.h"

#include <cstddef>
#include <type_traits>

namespace Dsp_old
{

/** Whether two-channel filters take the two-channel paths (the processor reports SSE3 where the
    build detects it), which is what `Ramped` of StereoBiquadStep must follow. */
inline bool TwoChannelPathsAdmitted()
{
    return cpuFeatures.sse3 != 0;
}

/** One stereo biquad stage kept in registers, so a caller can fuse it into a per-frame loop of
    its own: Load() at the start of a block of `frameCount` frames, Step() once per frame, Store()
    after the block's last frame. The outputs, memories and `current` set are bit for bit those of
    ProcessInterleaved over the same block: with `Ramped` the two-channel ramped path, otherwise
    the generic Direct Form II path. Choose `Ramped` as TwoChannelPathsAdmitted(). Caller's thread;
    no allocation, no lock. */
template <bool Ramped>
class StereoBiquadStep
{
public:
    /** Takes the stage and memories of a one-stage, two-channel filter (a set-up of Biquad joined
        with BiquadFilter<2>). A block must have at least one frame. */
    template <class Filter>
    void Load(Filter& filter, std::size_t frameCount)
    {
        static_assert(std::is_base_of_v<Biquad, Filter> && std::is_base_of_v<BiquadFilter<2>, Filter>,
                      "one stage and two channels");
        CascadeFilter& processing = filter;
        // A stage count of 0 leaves the samples as they are, on every path.
        active = processing.StagesInUse() > 0;
        stage = processing.GetStages();
        records = processing.GetState();
        r0 = StereoPair::Of(records[0].v[0], records[1].v[0]);
        r1 = StereoPair::Of(records[0].v[1], records[1].v[1]);
        r2 = StereoPair::Of(records[0].v[2], records[1].v[2]);
        const BiquadStage::Coefficients& k = Ramped ? stage->current : stage->target;
        c1 = StereoPair::Both(k.c1);
        c2 = StereoPair::Both(k.c2);
        b0 = StereoPair::Both(k.b0);
        b1 = StereoPair::Both(k.b1);
        b2 = StereoPair::Both(k.b2);
        if constexpr (Ramped)
        {
            const BiquadStage::Coefficients& t = stage->target;
            const double inv = 1.0 / static_cast<double>(frameCount);
            targetC1 = t.c1;
            stepC1 = StereoPair::Both((t.c1 - k.c1) * inv);
            stepC2 = StereoPair::Both((t.c2 - k.c2) * inv);
            stepB0 = StereoPair::Both((t.b0 - k.b0) * inv);
            stepB1 = StereoPair::Both((t.b1 - k.b1) * inv);
            stepB2 = StereoPair::Both((t.b2 - k.b2) * inv);
        }
    }

    StereoPair Step(StereoPair x)
    {
        if (!active)
        {
            return x;
        }
        if constexpr (Ramped)
        {
            // Only c1 decides whether the set still moves; a NaN on either side counts as moving.
            if (!(c1.Left() == targetC1))
            {
                c1 = c1 + stepC1;
                c2 = c2 + stepC2;
                b0 = b0 + stepB0;
                b1 = b1 + stepB1;
                b2 = b2 + stepB2;
            }
            const StereoPair w = ((x + StereoPair::Both(kRampInputOffset)) + (c2 * r1 + c1 * r0))
                               + StereoPair::Both(kStateOffset);
            const StereoPair y = (b2 * r1 + b1 * r0) + b0 * w;
            Advance(w);
            return y;
        }
        else
        {
            StereoPair t = c1 * r0 + x;
            t = c2 * r1 + t;
            const StereoPair w = t + StereoPair::Both(kStateOffset);
            const StereoPair y = (b0 * w + b1 * r0) + b2 * r1;
            Advance(w);
            return y;
        }
    }

    void Store() const
    {
        if (!active)
        {
            return;
        }
        records[0].v[0] = r0.Left();
        records[1].v[0] = r0.Right();
        records[0].v[1] = r1.Left();
        records[1].v[1] = r1.Right();
        records[0].v[2] = r2.Left();
        records[1].v[2] = r2.Right();
        if constexpr (Ramped)
        {
            stage->current = BiquadStage::Coefficients{c1.Left(), c2.Left(), b0.Left(), b1.Left(), b2.Left()};
        }
    }

private:
    void Advance(StereoPair w)
    {
        r2 = r1;
        r1 = r0;
        r0 = w;
    }

    bool active = false;
    BiquadStage* stage = nullptr;
    BiquadState* records = nullptr;
    StereoPair r0, r1, r2;
    StereoPair c1, c2, b0, b1, b2;
    double targetC1 = 0.0;
    StereoPair stepC1, stepC2, stepB0, stepB1, stepB2;
};

} // namespace Dsp_old
