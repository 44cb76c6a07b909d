#include "models/AudioProcessor.h"

#include "platform/FlushToZero.h"

#include <algorithm>
#include <limits>
#include <new>

namespace
{

// wet := wet * mix + dry * (1 - mix), in this grouping; the dry term is added even at mix 1.
void MixDry(double* wet, const double* dry, int32_t samples, double mix)
{
    const double d = 1.0 - mix;
    for (int32_t i = 0; i < samples; ++i)
    {
        wet[i] = wet[i] * mix + dry[i] * d;
    }
}

} // namespace

bool GrowStereoScratch(std::vector<double>& block, int64_t frames)
{
    const int64_t samples = 2 * frames;
    if (samples <= static_cast<int64_t>(block.size()))
    {
        return true;
    }
    if (samples > static_cast<int64_t>(block.max_size()))
    {
        return false;
    }
    try
    {
        block.resize(static_cast<std::size_t>(samples));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

AudioProcessor::AudioProcessor()
{
    // The driver's own dry copy for factor 1 is needed before the first SetOversampling; a block
    // that cannot be allocated here is reported by the constructor like any other allocation.
    dryBlock.resize(2 * kMaxPieceFrames);
}

void AudioProcessor::SetOversampling(int32_t factor)
{
    const int32_t newFactor = factor > 0 ? factor : 1;
    const int64_t rate = static_cast<int64_t>(newFactor) * hostRate;
    if (rate <= 0 || rate > std::numeric_limits<int32_t>::max())
    {
        return;
    }
    if (!ReserveScratch(static_cast<int64_t>(newFactor) * kMaxPieceFrames))
    {
        return;
    }
    oversampling = newFactor;
    DesignLowPasses();
    PrepareForRate();
}

void AudioProcessor::SetMix(double newMix)
{
    mix = newMix;
}

void AudioProcessor::RedesignFilters()
{
    upsamplingLowPass.ResetStages();
    downsamplingLowPass.ResetStages();
    DesignLowPasses();
}

void AudioProcessor::SetSampleRate(int32_t rate)
{
    if (rate > 0)
    {
        hostRate = rate;
    }
}

bool AudioProcessor::ReserveScratch(int64_t frames)
{
    return GrowStereoScratch(upBlock, frames) && GrowStereoScratch(dryBlock, frames);
}

void AudioProcessor::DesignLowPasses()
{
    // The host's half rate, expressed at the processing rate.
    const double cutoff = (static_cast<double>(hostRate) * 0.5) / static_cast<double>(hostRate * oversampling);
    upsamplingLowPass.SetupLowPass(cutoff, 9.0);
    downsamplingLowPass.SetupLowPass(cutoff, 9.0);
}

bool AudioProcessor::ProcessOversampled(double* frames, int32_t frameCount) noexcept
{
    // The scratch blocks hold kMaxPieceFrames. Cutting a longer call here would not be invisible:
    // a coefficient ramp spans one block, so the pieces of a call would glide differently than
    // the call itself does.
    if (frameCount < 0 || frameCount > kMaxPieceFrames)
    {
        return false;
    }
    const ScopedFlushToZero flushToZero;
    if (oversampling >= 2)
    {
        ProcessUpsampled(frames, frameCount);
    }
    else
    {
        ProcessAtHostRate(frames, frameCount);
    }
    return true;
}

void AudioProcessor::ProcessAtHostRate(double* frames, int32_t frameCount) noexcept
{
    double* dry = dryBlock.data();
    const int32_t samples = 2 * frameCount;
    std::copy(frames, frames + samples, dry);
    ProcessStage(frames, frameCount);
    if (frameCount == 0)
    {
        return;
    }
    MixDry(frames, dry, samples, mix);
}

void AudioProcessor::ProcessUpsampled(double* frames, int32_t frameCount) noexcept
{
    const int32_t factor = oversampling;
    const int32_t upFrames = factor * frameCount;
    double* up = upBlock.data();
    double* dry = dryBlock.data();
    for (int32_t j = 0; j < frameCount; ++j)
    {
        for (int32_t k = 0; k < factor; ++k)
        {
            up[2 * (j * factor + k)] = frames[2 * j];
            up[2 * (j * factor + k) + 1] = frames[2 * j + 1];
        }
    }
    upsamplingLowPass.ProcessInterleaved(static_cast<std::size_t>(upFrames), up, 0);
    const int32_t samples = 2 * upFrames;
    std::copy(up, up + samples, dry);
    ProcessStage(up, upFrames);
    if (upFrames == 0)
    {
        downsamplingLowPass.ProcessInterleaved(0, up, 0);
        return;
    }
    MixDry(up, dry, samples, mix);
    downsamplingLowPass.ProcessInterleaved(static_cast<std::size_t>(upFrames), up, 0);
    for (int32_t j = 0; j < frameCount; ++j)
    {
        frames[2 * j] = up[2 * j * factor];
        frames[2 * j + 1] = up[2 * j * factor + 1];
    }
}
