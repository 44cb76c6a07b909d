#pragma once

#include "filters/Biquad.h"
#include "models/AudioProcessor.h"
#include "models/FirstOrderFilter.h"
#include "models/TubeStage.h"
#include "platform/PlatformRandom.h"

#include <cstdint>

/** The circuit models of one plug-in instance: "Op. Amp." (0), "Transistor" (1) and "Tube" (2),
    with harmonics, crosstalk, hiss, age-dependent filters and headroom scaling. Owned by the
    plug-in object; every call arrives under the instance mutex. The shell writes the public
    settings directly. SetOversampling() allocates; ProcessStage() never does, and takes no lock:
    the hiss comes from the instance's own generator. */
class AnalogModels : public AudioProcessor
{
public:
    enum ModelType : int32_t
    {
        kOpAmp = 0,
        kTransistor = 1,
        kTube = 2,
    };

    /** Draws once from the runtime's rand(): the component tolerance and the seed of the hiss
        generator. Designs nothing. Construct under the process-wide creation lock, as the
        plug-in does, when other threads may call rand(). */
    AnalogModels();

    /** The whole chain in one pass over the block, frame by frame. Audio thread. */
    void ProcessStage(double* frames, int32_t frameCount) noexcept override;

    /** Designs the filters for the processing rate (corners held below the Nyquist frequency),
        clears and settles the tube stages, and clears any filter memory that is not finite. */
    void PrepareForRate() override;

    /** Corners of the input and output high-passes and the output low-pass for the current age
        and tolerance at the processing rate; memories stay. */
    void UpdateAgeFilters();

    /** headroomGain for the current headroomDb and age. */
    void UpdateHeadroomGain();

    int32_t modelType = kOpAmp;
    bool hissOn = true;
    double age = 0.0;
    double headroomGain = 0.0;
    double headroomDb = 18.0;
    double tolerance = 0.0;
    TubeStage tubeLeft;
    TubeStage tubeRight;
    Dsp_old::BiquadPeak<2> harmonicsPeak;
    Dsp_old::BiquadAllPass<2> harmonicsAllPass;
    Dsp_old::BiquadHighShelf<2> crosstalkShelf;
    FirstOrderFilter inputHighPass;
    FirstOrderFilter outputHighPass;
    FirstOrderFilter outputLowPass;
    /** Where the hiss comes from; seeded at construction. */
    HissRandom hissRandom;

private:
    explicit AnalogModels(int32_t draw);

    template <int32_t Model, bool Ramped, bool Hiss>
    void RunChain(double* frames, int32_t frameCount) noexcept;
    template <int32_t Model>
    void RunModel(double* frames, int32_t frameCount) noexcept;
};

/** headroomDb * (1 - age / 2) as a linear gain. */
double HeadroomGainFor(double headroomDb, double age);
