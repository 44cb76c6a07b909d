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
    bool modelsRan = false;  // the circuit models took the block (saturation on)
};

/** The models' settings and the memories of their first-order filters, as plain values. */
struct ModelsState
{
    int32_t modelType = 0;
    bool hissOn = false;
    int32_t hostRate = 0;
    int32_t oversampling = 0;
    double age = 0.0;          // 0 to 1
    double headroomDb = 0.0;
    double headroomGain = 0.0; // linear
    double tolerance = 0.0;
    FirstOrderFilter inputHighPass;
    FirstOrderFilter outputHighPass;
    FirstOrderFilter outputLowPass;
    FirstOrderFilter tubeFilters[4]; // grid low-pass and plate high-pass, of the left tube then the right
};

/** A copy of what an audio path holds, as plain values, named as its members: its one read-only
    view, for tests and diagnostics. */
struct SignalPathState
{
    SignalSettings settings;
    double appliedGain = 0.0; // the gain of the last block
    ParamSmoother gainSmoother;
    ParamSmoother ageSmoother;
    ParamSmoother headroomSmoother;
    AutoGainState autoGain;
    FirstOrderFilter outputDcFilter;
    EnvelopeFollower meterFollowers[4];
    EnvelopeFollower clipFollowers[2];
    ModelsState models;
};

/** One instance's audio path: the gain smoothing, age and headroom taken at the next block, the
    input check and interleave, auto gain, the level meters and clip followers, the circuit models
    and the DC-blocking high-pass. It knows no framework, editor or group (its layer may include
    none): the plug-in hands it its settings and the host's rate and passes on what each block
    reports.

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
        `stereoInput`), auto gain while it is on, the meters and clip followers, the models while
        saturation is on, and the DC high-pass into `outputs`. Any other frame count processes
        nothing and reports nothing. The models take every block this passes them; were they to
        refuse one, it would go on dry (as with saturation off) and the report would say so.
        Audio thread. */
    BlockReport Process(const double* const* inputs, double* const* outputs, int32_t frameCount,
                        bool stereoInput) noexcept;

    /** A copy of the path's state. Allocates nothing. */
    SignalPathState State() const noexcept;

    /** The level meter law: the needle position 0 to 1 for a followed level m. */
    static double NeedlePosition(double m);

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
    // Age and headroom are not smoothed: their coefficients stay 0, so every step lands on the
    // target and a change takes full effect at the next block. A coefficient here would change the
    // sound.
    ParamSmoother ageSmoother;
    ParamSmoother headroomSmoother;
    AutoGainState autoGain;
    FirstOrderFilter outputDcFilter;
    EnvelopeFollower meterFollowers[4]; // left stage 1, left stage 2, right stage 1, right stage 2
    EnvelopeFollower clipFollowers[2];  // left, right

    // Working buffers, sized once here so no block allocates.
    double interleaved[2 * kMaxPieceFrames] = {};
    double inputCopy[2][kMaxPieceFrames] = {};
};
