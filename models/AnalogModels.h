#pragma once

#include "filters/Biquad.h"
#include "models/AudioProcessor.h"
#include "models/FirstOrderFilter.h"
#include "models/TubeStage.h"
#include "platform/PlatformRandom.h"

#include <cstdint>

/** The circuit models of one plug-in instance: "Op. Amp." (0), "Transistor" (1) and "Tube" (2),
    with harmonics, crosstalk, hiss, age-dependent filters and headroom scaling. Owned by the
    plug-in's signal path; every call arrives under the instance mutex. The settings arrive through
    the setters, which allocate nothing; SetOversampling() allocates; ProcessStage() never does,
    and takes no lock: the hiss comes from the instance's own generator. The filters and tube
    stages are open to read, since their memories are the models' state. */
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

    /** The circuit model from the next block on; a value outside 0 to 2 runs no model curve (the
        filters, crosstalk, hiss and headroom scaling still act). */
    void SetModelType(int32_t type) { modelType = type; }

    /** Hiss on or off from the next block on. */
    void SetHiss(bool on) { hissOn = on; }

    /** Age (0 to 1 over 0 to 30 years) and headroom (dB): recomputes the corners of the input and
        output high-passes and the output low-pass at the processing rate, and the headroom gain.
        The filters' memories stay. The audio path calls it once per block. */
    void SetAgeAndHeadroom(double newAge, double newHeadroomDb);

    /** Replaces the component tolerance drawn at construction (-0.09 to 0.10); designs nothing
        until the next PrepareForRate() or SetAgeAndHeadroom(). */
    void SetTolerance(double newTolerance) { tolerance = newTolerance; }

    int32_t GetModelType() const { return modelType; }
    bool IsHissOn() const { return hissOn; }
    double GetAge() const { return age; }
    double GetHeadroomDb() const { return headroomDb; }
    /** headroomDb reduced by half of it at full age, as a linear gain. */
    double GetHeadroomGain() const { return headroomGain; }
    double GetTolerance() const { return tolerance; }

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

    void UpdateAgeFilters();
    void UpdateHeadroomGain();

    template <int32_t Model, bool Ramped, bool Hiss>
    void RunChain(double* frames, int32_t frameCount) noexcept;
    template <int32_t Model>
    void RunModel(double* frames, int32_t frameCount) noexcept;

    int32_t modelType = kOpAmp;
    bool hissOn = true;
    double age = 0.0;
    double headroomGain = 0.0;
    double headroomDb = 18.0;
    double tolerance = 0.0;
};

/** headroomDb * (1 - age / 2) as a linear gain. */
double HeadroomGainFor(double headroomDb, double age);
