#pragma once

#include "filters/ChebyII.h"
#include "platform/BlockLimits.h"

#include <cstdint>
#include <vector>

/** Abstract block processor of the analog signal path: host rate, oversampling factor, dry/wet
    mix and the block driver. Every call arrives under the plug-in instance's mutex.
    SetOversampling() allocates; ProcessOversampled() never does. */
class AudioProcessor
{
public:
    AudioProcessor();
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    /** Sets the factor (0 or less becomes 1), designs both anti-alias low-passes and prepares the
        derived class for the processing rate. A factor whose processing rate does not fit 32 bits,
        or whose scratch blocks cannot be allocated, is refused: nothing changes. Reset path only. */
    virtual void SetOversampling(int32_t factor);

    /** Dry/wet mix used from the next block on, unclamped: 1 wet only, 0 dry only. */
    virtual void SetMix(double newMix);

    /** Redesigns both low-passes for the current rate and factor, without preparing the models. */
    virtual void RedesignFilters();

    /** Stores the host rate in Hz; a rate of 0 or less is ignored. Prepares nothing. */
    virtual void SetSampleRate(int32_t rate);

    /** Processes an interleaved stereo block in place at the processing rate. Audio thread. */
    virtual void ProcessStage(double* frames, int32_t frameCount) = 0;

    /** Recomputes everything that depends on the processing rate. */
    virtual void PrepareForRate() = 0;

    /** Runs one interleaved stereo block of 0 to kMaxPieceFrames host frames through ProcessStage,
        oversampled when the factor is 2 or more, and blends wet and dry by `mix`. The call is one
        block to every filter: where coefficient changes ramp (the Windows profile), the ramp spans
        the call, so a caller with more frames cuts them into calls of its own. A frameCount outside
        that range is refused: false, and nothing is read, written or moved. Audio thread; no
        allocation. */
    bool ProcessOversampled(double* frames, int32_t frameCount) noexcept;

    int32_t GetHostRate() const { return hostRate; }
    int32_t GetOversampling() const { return oversampling; }
    double GetMix() const { return mix; }

    /** The rate the derived class processes at: factor times host rate. */
    int32_t ProcessingRate() const { return oversampling * hostRate; }

protected:
    ~AudioProcessor() = default;

    /** Makes room for ProcessStage blocks of `frames` frames; false when that cannot be
        allocated. Derived classes with scratch of their own extend it and call the base. */
    virtual bool ReserveScratch(int64_t frames);

    int32_t hostRate = 44100;
    int32_t oversampling = 1;
    double mix = 1.0;
    Dsp_old::ChebyIILowPass<6, 2> upsamplingLowPass;
    Dsp_old::ChebyIILowPass<6, 2> downsamplingLowPass;

private:
    void DesignLowPasses();
    void ProcessAtHostRate(double* frames, int32_t frameCount) noexcept;
    void ProcessUpsampled(double* frames, int32_t frameCount) noexcept;

    std::vector<double> upBlock;
    std::vector<double> dryBlock;
};

/** Grows `block` to hold `frames` stereo frames; false when the memory cannot be had. */
bool GrowStereoScratch(std::vector<double>& block, int64_t frames);
