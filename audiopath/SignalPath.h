#pragma once

#include "audiopath/AutoGain.h"
#include "audiopath/Smoothing.h"
#include "models/AnalogModels.h"
#include "models/FirstOrderFilter.h"
#include "platform/BlockLimits.h"

#include <cstdint>

/** What the parameters ask of the audio path, as one value. The plug-in's change hook writes it,
    one field per parameter, and hands it over whole. */
struct SignalSettings
{
    double gainTarget = 0.0;     // linear gain the Gain smoother moves toward
    double ageTarget = 0.0;      // "Age" normalised, 0 to 1 over 0 to 30 years
    double headroomTarget = 0.0; // "Headroom" normalised, 0 to 1 over 0 to 18 dB
    int32_t modelType = AnalogModels::kOpAmp;
    bool hissOn = true;
    bool saturationOn = true;    // the models run only while it is on
    bool autoGainOn = false;
    double autoGainLevelDb = 0.0; // "Auto Gain Level"
};

/** What one block hands back for the plug-in to pass on: to the editor, and to the Gain
    parameter while auto gain runs. */
struct BlockReport
{
    double meterNeedles[2] = {0.0, 0.0}; // level meters, left and right, 0 to 1
    double clipValues[2] = {0.0, 0.0};   // clip indicators, left and right, 1 and above at full scale
    bool autoGainRan = false;
    double autoGainDb = 0.0; // the gain auto gain reached, in dB, not yet limited to Gain's range
};

/** One instance's audio path: the gain, age and headroom smoothing, the input check and
    interleave, the auto-gain measurement, the level meters and clip followers, the circuit models
    and the DC-blocking high-pass. It knows no framework, editor or group: the plug-in hands it its
    settings and the host's rate and passes on what each block reports.

    Every call arrives under the instance mutex, so no call overlaps another. Prepare() may
    allocate (reset path only); ApplySettings() and RestartAutoGain() allocate nothing; Process()
    never allocates, locks or throws. */
class SignalPath
{
public:
    /** Builds the models, which draw once from the runtime's rand(): construct under the
        process-wide creation lock, as the plug-in does, when other threads may call rand(). */
    SignalPath() = default;
    SignalPath(const SignalPath&) = delete;
    SignalPath& operator=(const SignalPath&) = delete;

    /** Prepares for the host's sample rate: the models' rate (factor 1) and every rate-dependent
        coefficient; restarts auto gain in full. A rate that is not a positive finite number
        prepares nothing, yet still restarts auto gain. Clears any non-finite state a fault left.
        Reset path; may allocate. */
    void Prepare(double sampleRateHz);

    /** Takes the settings: the smoothers' targets at once, the model and hiss from the next
        block, and the level auto gain aims at. */
    void ApplySettings(const SignalSettings& newSettings);

    /** Restarts the search for the loudest level: gain target 1, highest level -100 dB, the
        followers at 0. */
    void RestartAutoGain();

    /** One block of 1 to kMaxPieceFrames frames: smoothing, the models' per-block coefficients,
        the checked input interleaved with the block's gain (channel 0 on both sides unless
        `stereoInput`), the auto-gain measurement while auto gain is on, the meters and clip
        followers, the models while saturation is on, and the DC high-pass into `outputs`. Any
        other frame count processes nothing and reports nothing. Audio thread. */
    BlockReport Process(const double* const* inputs, double* const* outputs, int32_t frameCount,
                        bool stereoInput) noexcept;

    /** The level meter law: the needle position 0 to 1 for a followed level m. */
    static double NeedlePosition(double m);

    const SignalSettings& Settings() const { return settings; }
    /** The gain of the last block. */
    double AppliedGain() const { return appliedGain; }
    const ParamSmoother& GainSmoother() const { return gainSmoother; }
    const ParamSmoother& AgeSmoother() const { return ageSmoother; }
    const ParamSmoother& HeadroomSmoother() const { return headroomSmoother; }
    const AutoGainState& AutoGain() const { return autoGain; }
    const AnalogModels& Models() const { return models; }
    /** The models, for a caller that changes what the plug-in never does (the oversampling factor,
        the mix) or plants state. */
    AnalogModels& Models() { return models; }
    const FirstOrderFilter& OutputDcFilter() const { return outputDcFilter; }
    /** Left stage 1, left stage 2, right stage 1, right stage 2. */
    const EnvelopeFollower& MeterFollower(int index) const { return meterFollowers[index]; }
    const EnvelopeFollower& ClipFollower(int channel) const { return clipFollowers[channel]; }

private:
    void ClearNonFiniteState();
    void UpdateBlockCoefficients(int32_t frameCount) noexcept;
    void ReadInputs(const double* const* inputs, int32_t frameCount, bool stereoInput) noexcept;
    void RunAutoGain(int32_t frameCount, BlockReport& report) noexcept;
    void UpdateMetersAndClipFollowers(int32_t frameCount, BlockReport& report) noexcept;
    void WriteOutputs(double* const* outputs, int32_t frameCount) noexcept;

    SignalSettings settings;
    // The rate the framework last stored: 44100 Hz, its own default, until the first Prepare().
    double sampleRateHz = 44100.0;
    double appliedGain = 0.0;
    int32_t lastBlockLength = 0;
    AnalogModels models;
    ParamSmoother gainSmoother;
    ParamSmoother ageSmoother;
    ParamSmoother headroomSmoother;
    AutoGainState autoGain;
    FirstOrderFilter outputDcFilter;
    EnvelopeFollower meterFollowers[4];
    EnvelopeFollower clipFollowers[2];

    // Working buffers, sized once here so no block allocates.
    double interleaved[2 * kMaxPieceFrames] = {};
    double inputCopy[2][kMaxPieceFrames] = {};
};
