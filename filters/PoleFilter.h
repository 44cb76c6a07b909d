#pragma once

#include "filters/Cascade.h"
#include "filters/Layout.h"

namespace Dsp_old
{

/** Holder of an analog layout, the first step of a pole filter's design. */
class Prototype : public virtual Layout
{
public:
    /** True when both point lists can take a design of order `n`; a design writes nothing
        otherwise. */
    bool HasRoomForOrder(int32_t n) const { return HasRoomFor(poles, n) && HasRoomFor(zeros, n); }
};

/** An analog prototype of type Proto with its own room for N poles and N zeros. */
template <class Proto, int N>
class PrototypeSpace : public Proto, public LayoutSpace<N>
{
};

/** A cascade filter designed from poles and zeros: prototype, transform, stage layout.
    Designing may run on any thread that also owns the processing; nothing allocates. */
class PoleFilter : public CascadeFilter, public virtual Layout
{
public:
    virtual void Design(const DesignSpec& spec) = 0;

protected:
    ~PoleFilter() = default;
};

/** Digital points a transform makes of each analog point: one, unless the transform declares
    `kPointsPerAnalogPoint` (the band transforms make two). */
template <class Transform>
constexpr int DigitalPointsPerAnalogPoint()
{
    if constexpr (requires { Transform::kPointsPerAnalogPoint; })
    {
        return Transform::kPointsPerAnalogPoint;
    }
    else
    {
        return 1;
    }
}

/** Order of the digital filter a transform makes of a prototype of order `Order`. */
template <class Transform, int Order>
inline constexpr int kDigitalOrder = Order * DigitalPointsPerAnalogPoint<Transform>();

/** A complete pole filter for prototype orders up to MaxOrder and `Channels` channels: the
    digital layout, the stages, the analog prototype, the transform and the sample memory. The
    digital layout and the stages are sized for what the transform makes of the prototype. */
template <class Proto, class Transform, int MaxOrder, int Channels>
class PoleFilterSpace : public PoleFilter,
                        public LayoutSpace<kDigitalOrder<Transform, MaxOrder>>,
                        public CascadeSpace<kDigitalOrder<Transform, MaxOrder>>
{
public:
    PoleFilterSpace() { this->AttachState(states, Channels); }

    /** Designs prototype, transform and stages for `spec`. An order outside 0..MaxOrder writes
        nothing and leaves the filter as it was. */
    void Design(const DesignSpec& spec) override
    {
        if (spec.order < 0 || spec.order > MaxOrder)
        {
            return;
        }
        DesignAnalog(analogPrototype, spec);
        TransformLayout(transform, spec, *this, analogPrototype);
        this->SetLayout(*this);
    }

private:
    PrototypeSpace<Proto, MaxOrder> analogPrototype;
    Transform transform;
    BiquadState states[Channels * CascadeSpace<kDigitalOrder<Transform, MaxOrder>>::kStageCapacity];
};

} // namespace Dsp_old
