#include "filters/Cascade.h"
#include "filters/CpuFeatures.h"

namespace Dsp_old
{

namespace
{

// One Direct Form I stage of the generic path, with the record (x1, x2, y1, y2); no offset.
double DirectFormOneTick(double x, const BiquadStage::Coefficients& k, BiquadState& record)
{
    // The output is formed from the previous two inputs and outputs before the record's (x1, x2,
    // y1, y2) is shifted; c1 and c2 enter with a plus sign because the feedback signs are already
    // folded into them.
    double* m = record.v;
    const double y = (((k.b0 * x + k.b1 * m[0]) + k.b2 * m[1]) + k.c1 * m[2]) + k.c2 * m[3];
    m[1] = m[0];
    m[0] = x;
    m[3] = m[2];
    m[2] = y;
    return y;
}

// The generic paths: frame by frame, channel by channel, every stage with the channel's own
// record (channel x stageCount + stage); `tick` is the form's stage step.
template <typename Sample, typename Tick>
void ProcessGeneric(std::size_t frameCount, Sample* samples, int32_t skip, int32_t channelCount,
                    const BiquadStage* stages, int32_t stageCount, BiquadState* state, Tick tick)
{
    // With no stage in use the samples stay untouched and no record is read.
    if (stageCount == 0)
    {
        return;
    }
    // Frames lie channelCount + skip samples apart, and the skipped samples after each frame are
    // neither read nor written: 2 channels with skip 1 touch samples 0, 1, 3, 4, 6, 7.
    const std::ptrdiff_t frameStride = channelCount + skip;
    for (std::size_t f = 0; f < frameCount; ++f)
    {
        for (int32_t c = 0; c < channelCount; ++c)
        {
            double x = static_cast<double>(samples[c]);
            // Records are channel-major: channel c's stage s uses state[c * stageCount + s], so
            // `state` must hold channelCount * stageCount records.
            BiquadState* records = state + c * stageCount;
            for (int32_t s = 0; s < stageCount; ++s)
            {
                x = tick(x, stages[s].target, records[s]);
            }
            samples[c] = static_cast<Sample>(x);
        }
        samples += frameStride;
    }
}

template <typename Sample>
void ProcessGenericDF2(std::size_t frameCount, Sample* samples, int32_t skip, int32_t channelCount,
                       const BiquadStage* stages, int32_t stageCount, BiquadState* state)
{
    ProcessGeneric(frameCount, samples, skip, channelCount, stages, stageCount, state, BiquadTick);
}

template <typename Sample>
void ProcessGenericDF1(std::size_t frameCount, Sample* samples, int32_t skip, int32_t channelCount,
                       const BiquadStage* stages, int32_t stageCount, BiquadState* state)
{
    ProcessGeneric(frameCount, samples, skip, channelCount, stages, stageCount, state, DirectFormOneTick);
}

template <typename Sample>
void StereoRamp(std::size_t frameCount, Sample* samples, BiquadStage& stage, BiquadState* records,
                int32_t skip)
{
    // An empty block returns before 1/frameCount would divide by zero; `current` and the records
    // stay as they were.
    if (frameCount == 0)
    {
        return;
    }
    const double inv = 1.0 / static_cast<double>(frameCount);
    const BiquadStage::Coefficients target = stage.target;
    BiquadStage::Coefficients k = stage.current;
    // Each step is a frameCount-th of the remaining distance, and it is taken before each frame:
    // current c1 0 and target 1 over 4 frames gives step 0.25, and the frames run with 0.25, 0.5,
    // 0.75 and 1.0.
    const double stepC1 = (target.c1 - k.c1) * inv;
    const double stepC2 = (target.c2 - k.c2) * inv;
    const double stepB0 = (target.b0 - k.b0) * inv;
    const double stepB1 = (target.b1 - k.b1) * inv;
    const double stepB2 = (target.b2 - k.b2) * inv;

    double l0 = records[0].v[0], l1 = records[0].v[1], l2 = records[0].v[2];
    double r0 = records[1].v[0], r1 = records[1].v[1], r2 = records[1].v[2];
    const std::ptrdiff_t frameStride = 2 + skip;
    for (std::size_t f = 0; f < frameCount; ++f)
    {
        // Only c1 decides whether the set still moves; a NaN on either side counts as moving.
        if (!(k.c1 == target.c1))
        {
            k.c1 = k.c1 + stepC1;
            k.c2 = k.c2 + stepC2;
            k.b0 = k.b0 + stepB0;
            k.b1 = k.b1 + stepB1;
            k.b2 = k.b2 + stepB2;
        }
        const double xl = static_cast<double>(samples[0]);
        const double xr = static_cast<double>(samples[1]);
        // Both offsets vanish in rounding against values near 1, where 1e-18 is far below half an
        // ulp; they only matter as the signal decays towards zero.
        const double wl = ((xl + kRampInputOffset) + (k.c2 * l1 + k.c1 * l0)) + kStateOffset;
        const double wr = ((xr + kRampInputOffset) + (k.c2 * r1 + k.c1 * r0)) + kStateOffset;
        const double yl = (k.b2 * l1 + k.b1 * l0) + k.b0 * wl;
        const double yr = (k.b2 * r1 + k.b1 * r0) + k.b0 * wr;
        // l2 and r2 carry the third record slot along, so v[2] keeps the same layout as BiquadTick
        // gives it.
        l2 = l1;
        l1 = l0;
        l0 = wl;
        r2 = r1;
        r1 = r0;
        r0 = wr;
        samples[0] = static_cast<Sample>(yl);
        samples[1] = static_cast<Sample>(yr);
        samples += frameStride;
    }
    // Storing the reached set lets the next block continue the glide from where this one ended; a
    // target changed in between is approached from that point.
    stage.current = k;
    records[0].v[0] = l0;
    records[0].v[1] = l1;
    records[0].v[2] = l2;
    records[1].v[0] = r0;
    records[1].v[1] = r1;
    records[1].v[2] = r2;
}

template <typename Sample>
void StereoDF1(std::size_t frameCount, Sample* samples, const BiquadStage& stage,
               BiquadState* records, int32_t skip)
{
    // No ramp here: the whole block uses `target`, and `current` is neither read nor written. An
    // empty block only writes the records back with their own values.
    const BiquadStage::Coefficients k = stage.target;
    double* ml = records[0].v;
    double* mr = records[1].v;
    double lx1 = ml[0], lx2 = ml[1], ly1 = ml[2], ly2 = ml[3];
    double rx1 = mr[0], rx2 = mr[1], ry1 = mr[2], ry2 = mr[3];
    const std::ptrdiff_t frameStride = 2 + skip;
    for (std::size_t f = 0; f < frameCount; ++f)
    {
        const double xl = static_cast<double>(samples[0]);
        const double xr = static_cast<double>(samples[1]);
        // The offset is added to the output itself, so it also enters the y1 and y2 history that
        // later frames feed back.
        const double yl = (((k.c1 * ly1 + k.b1 * lx1) + k.b0 * xl) + (k.c2 * ly2 + k.b2 * lx2)) + kStateOffset;
        const double yr = (((k.c1 * ry1 + k.b1 * rx1) + k.b0 * xr) + (k.c2 * ry2 + k.b2 * rx2)) + kStateOffset;
        lx2 = lx1;
        lx1 = xl;
        ly2 = ly1;
        ly1 = yl;
        rx2 = rx1;
        rx1 = xr;
        ry2 = ry1;
        ry1 = yr;
        samples[0] = static_cast<Sample>(yl);
        samples[1] = static_cast<Sample>(yr);
        samples += frameStride;
    }
    ml[0] = lx1;
    ml[1] = lx2;
    ml[2] = ly1;
    ml[3] = ly2;
    mr[0] = rx1;
    mr[1] = rx2;
    mr[2] = ry1;
    mr[3] = ry2;
}

} // namespace

double BiquadTick(double x, const BiquadStage::Coefficients& k, BiquadState& record) noexcept
{
    double* r = record.v;
    // r[0] is w1 and r[1] is w2. Example: c1 0.5, c2 0, b0 1, b1 and b2 0, r[0] 2 and x 1 give w 2
    // (the offset is lost in rounding) and y 2, after which r holds (2, 2, old r[1]). Unlike the
    // ramped path, the input gets no kRampInputOffset.
    double t = k.c1 * r[0] + x;
    t = k.c2 * r[1] + t;
    const double w = t + kStateOffset;
    const double y = (k.b0 * w + k.b1 * r[0]) + k.b2 * r[1];
    r[2] = r[1];
    r[1] = r[0];
    r[0] = w;
    return y;
}

void ProcessStereoRamp(std::size_t frameCount, double* samples, BiquadStage& stage,
                       BiquadState* records, int32_t skip) noexcept
{
    StereoRamp(frameCount, samples, stage, records, skip);
}

void ProcessStereoRampFloat(std::size_t frameCount, float* samples, BiquadStage& stage,
                            BiquadState* records, int32_t skip) noexcept
{
    StereoRamp(frameCount, samples, stage, records, skip);
}

void ProcessStereoDF1(std::size_t frameCount, double* samples, const BiquadStage& stage,
                      BiquadState* records, int32_t skip) noexcept
{
    StereoDF1(frameCount, samples, stage, records, skip);
}

void ProcessStereoDF1Float(std::size_t frameCount, float* samples, const BiquadStage& stage,
                           BiquadState* records, int32_t skip) noexcept
{
    StereoDF1(frameCount, samples, stage, records, skip);
}

namespace
{

// Two channels run stage by stage through a two-channel stage function where the processor
// reports SSE3; every other filter runs frame by frame through the generic path.
template <typename Sample, typename StereoStage, typename Generic>
void Dispatch(CascadeFilter& filter, std::size_t frameCount, Sample* samples, int32_t skip,
              StereoStage stereoStage, Generic generic)
{
    const int32_t stageCount = filter.StagesInUse();
    BiquadStage* stages = filter.GetStages();
    BiquadState* state = filter.GetState();
    // cpuFeatures stays all zero unless DetectCpuFeatures has run, so without detection every
    // filter takes the generic path.
    if (filter.GetChannelCount() == 2 && cpuFeatures.sse3 != 0)
    {
        // Stage s reads the block that stage s - 1 has just rewritten in place, and keeps its left
        // and right records at state[2s] and state[2s + 1].
        for (int32_t s = 0; s < stageCount; ++s)
        {
            stereoStage(frameCount, samples, stages[s], state + 2 * s, skip);
        }
        return;
    }
    generic(frameCount, samples, skip, filter.GetChannelCount(), stages, stageCount, state);
}

} // namespace

void CascadeFilter::ProcessInterleaved(std::size_t frameCount, double* samples, int32_t skip) noexcept
{
    Dispatch(*this, frameCount, samples, skip, ProcessStereoRamp, ProcessGenericDF2<double>);
}

void CascadeFilter::ProcessInterleavedFloat(std::size_t frameCount, float* samples, int32_t skip) noexcept
{
    Dispatch(*this, frameCount, samples, skip, ProcessStereoRampFloat, ProcessGenericDF2<float>);
}

void CascadeFilter::ProcessInterleavedDF1(std::size_t frameCount, double* samples, int32_t skip) noexcept
{
    Dispatch(*this, frameCount, samples, skip, ProcessStereoDF1, ProcessGenericDF1<double>);
}

void CascadeFilter::ProcessInterleavedFloatDF1(std::size_t frameCount, float* samples, int32_t skip) noexcept
{
    Dispatch(*this, frameCount, samples, skip, ProcessStereoDF1Float, ProcessGenericDF1<float>);
}

} // namespace Dsp_old
