#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace Dsp_old
{

class Layout;

/** One second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 - c1 z^-1 - c2 z^-2).
    `target` is what set-ups and designs write; `current` is the set the two-channel ramped
    paths glide from towards `target`. Both start at zero. */
struct BiquadStage
{
    struct Coefficients
    {
        double c1 = 0.0;
        double c2 = 0.0;
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
    };

    Coefficients target;
    Coefficients current;
};

/** Sample memory of one stage for one channel. Direct Form II keeps (w, w1, w2) in v[0..2];
    Direct Form I keeps (x1, x2, y1, y2). */
struct BiquadState
{
    double v[4] = {0.0, 0.0, 0.0, 0.0};
};

/** A run of biquad stages held in storage that belongs to the concrete filter object
    (CascadeSpace<N>). Shared as a virtual base by the set-up and the processing sides, so both
    see the same stages. Objects point into themselves and so cannot be copied or moved. */
class Cascade
{
public:
    Cascade() = default;
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    int32_t GetStageCount() const { return stageCount; }
    void SetStageCount(int32_t count) { stageCount = count; }
    int32_t GetStageCapacity() const { return stageCapacity; }
    BiquadStage* GetStages() { return stages; }
    const BiquadStage* GetStages() const { return stages; }

    /** Stage 0's target := the five values, already divided by a0 with the feedback signs folded in. */
    void StoreCoefficients(double c1, double c2, double b0, double b1, double b2);

    /** Every stage in use becomes pass-through; sample memory and `current` sets stay. */
    void ResetStages();

    /** Multiplies stage 0's feed-forward coefficients by `factor`. */
    void ApplyScale(double factor);

    /** Builds the stages from a digital layout's poles and zeros, then scales stage 0 so that the
        gain at `normalW` is `normalGain`. Stage 0 collects real points; pairs fill the stages from
        the last one down. A layout needing more stages than the storage holds writes nothing. */
    void SetLayout(const Layout& digital);

    /** Transfer function of the cascade at z = e^(jw), w in radians per sample. */
    std::complex<double> Response(double w) const;

    /** The stage count limited to the storage, so no caller's count reaches past it. */
    int32_t StagesInUse() const
    {
        return stageCount < 0 ? 0 : (stageCount > stageCapacity ? stageCapacity : stageCount);
    }

protected:
    void AttachStorage(BiquadStage* storage, int32_t capacity)
    {
        stages = storage;
        stageCapacity = capacity;
    }

private:
    int32_t stageCount = 0;
    int32_t stageCapacity = 0;
    BiquadStage* stages = nullptr;
};

/** Function object giving -|Response(w)|, for minimisers that search the magnitude's peak. */
struct NegatedMagnitude
{
    const Cascade* cascade;

    double operator()(double w) const;
};

/** Inline storage for the stages of a filter of order up to N. */
template <int N>
class CascadeSpace : public virtual Cascade
{
public:
    static constexpr int32_t kStageCapacity = (N + 1) / 2;

    CascadeSpace() { AttachStorage(storage, kStageCapacity); }

private:
    BiquadStage storage[kStageCapacity];
};

/** The processing side: runs interleaved blocks through the cascade's stages in place.
    Every processor runs on its caller's thread, allocates nothing and takes no lock. */
class CascadeFilter : public virtual Cascade
{
public:
    CascadeFilter() = default;

    int32_t GetChannelCount() const { return channelCount; }
    BiquadState* GetState() { return state; }

    /** Zeroes the sample memory of the stages in use. */
    void ClearState();

    /** Direct Form II in place over `frameCount` frames of `channelCount` samples, each followed
        by `skip` samples that are left untouched. Two channels with the SSE3 flag set take the
        ramped path; everything else the generic path. */
    void ProcessInterleaved(std::size_t frameCount, double* samples, int32_t skip) noexcept;
    void ProcessInterleavedFloat(std::size_t frameCount, float* samples, int32_t skip) noexcept;

    /** Direct Form I in place; two channels with the SSE3 flag set take the unramped
        two-channel path. */
    void ProcessInterleavedDF1(std::size_t frameCount, double* samples, int32_t skip) noexcept;
    void ProcessInterleavedFloatDF1(std::size_t frameCount, float* samples, int32_t skip) noexcept;

protected:
    void AttachState(BiquadState* storage, int32_t channels)
    {
        state = storage;
        channelCount = channels;
    }

private:
    int32_t channelCount = 0;
    BiquadState* state = nullptr;
};

/** Added to every Direct Form II intermediate value (and every output of the two-channel Direct
    Form I paths): keeps the recursions out of the subnormal range on silent input. */
constexpr double kStateOffset = 1e-25;
/** Added to every input of the ramped paths, on top of kStateOffset, for the same reason. */
constexpr double kRampInputOffset = 1e-18;

/** One stage of the generic Direct Form II path: returns the stage's output for input x. */
double BiquadTick(double x, const BiquadStage::Coefficients& k, BiquadState& record) noexcept;

/** One stage over a two-channel block, ramping `current` towards `target` across the block.
    Frames lie 2 + skip samples apart. */
void ProcessStereoRamp(std::size_t frameCount, double* samples, BiquadStage& stage,
                       BiquadState* records, int32_t skip) noexcept;
void ProcessStereoRampFloat(std::size_t frameCount, float* samples, BiquadStage& stage,
                            BiquadState* records, int32_t skip) noexcept;

/** One stage over a two-channel block in Direct Form I with the `target` set. */
void ProcessStereoDF1(std::size_t frameCount, double* samples, const BiquadStage& stage,
                      BiquadState* records, int32_t skip) noexcept;
void ProcessStereoDF1Float(std::size_t frameCount, float* samples, const BiquadStage& stage,
                           BiquadState* records, int32_t skip) noexcept;

} // namespace Dsp_old
