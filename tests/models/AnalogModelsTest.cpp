#include "filters/Biquad.h"
#include "models/AnalogModels.h"
#include "models/TubeStage.h"
#include "platform/PlatformRandom.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/HissReference.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Counts heap allocations while a test asks for it, so the audio path can be shown not to allocate.
namespace
{
std::atomic<bool>& countAllocations = AllocationHooks::counting;
std::atomic<long>& allocationCount = AllocationHooks::count;
} // namespace

namespace
{


constexpr double kPi = 3.14159265358979323846;
constexpr double kCrosstalkLevel = 3.162277660169027e-05; // -90 dB
constexpr double kHissLevel = 5.011872336273938e-06;      // -106 dB

struct Setup
{
    int32_t model = AnalogModels::kOpAmp;
    int32_t rate = 48000;
    double tolerance = 0.0;
    bool hiss = false;
    double headroomDb = 18.0;
    double age = 0.0;
    int32_t factor = 1;
};

// As the plug-in's reset prepares the models; the tolerance is fixed before the rate set-up uses it.
void Prepare(AnalogModels& models, const Setup& setup)
{
    models.SetModelType(setup.model);
    models.SetHiss(setup.hiss);
    models.SetTolerance(setup.tolerance);
    models.SetAgeAndHeadroom(setup.age, setup.headroomDb);
    models.SetSampleRate(setup.rate);
    models.SetOversampling(setup.factor);
}

using Block = std::vector<double>;

// Interleaved stereo block: left and right given per frame index.
template <typename Left, typename Right>
Block MakeBlock(int frames, Left left, Right right)
{
    Block block(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        block[2 * i] = left(i);
        block[2 * i + 1] = right(i);
    }
    return block;
}

auto Sine(double amplitude, double hz, double rate, double phase = 0.0)
{
    return [=](int i) { return amplitude * std::sin(2.0 * kPi * std::fmod(hz * i, rate) / rate + phase); };
}

auto Zero()
{
    return [](int) { return 0.0; };
}

// The whole block, fed as a caller with more frames than the driver takes feeds it: in
// consecutive calls of at most kMaxPieceFrames.
Block Process(AnalogModels& models, Block block)
{
    const auto frames = static_cast<int32_t>(block.size() / 2);
    for (int32_t done = 0; done < frames; done += kMaxPieceFrames)
    {
        EXPECT_TRUE(models.ProcessOversampled(block.data() + 2 * done, std::min(kMaxPieceFrames, frames - done)));
    }
    return block;
}

// Amplitude of the component at `hz` in frames [start, start + count) of one channel, by a
// direct DFT bin; the tests choose windows holding whole periods of every measured frequency.
double Amplitude(const Block& block, int channel, int start, int count, double hz, double rate)
{
    double re = 0.0;
    double im = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const double x = block[2 * (start + n) + channel];
        const double phase = 2.0 * kPi * std::fmod(hz * n, rate) / rate;
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / count;
}

double MaxAbs(const Block& block, int firstSample = 0, int lastSample = -1)
{
    const int end = lastSample < 0 ? static_cast<int>(block.size()) : lastSample;
    double m = 0.0;
    for (int i = firstSample; i < end; ++i)
    {
        m = std::max(m, std::fabs(block[i]));
    }
    return m;
}

// The first-order corner rule written out independently: f and rate rounded to float and
// divided in float, then e = exp(-2 pi f / rate) through pow.
double Pole(double hz, double rate)
{
    const float quotient = static_cast<float>(hz) / static_cast<float>(rate);
    return std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
}

struct OnePole
{
    double a0;
    double a1;
    double b1;
    double x1[2] = {0.0, 0.0};
    double y1[2] = {0.0, 0.0};

    static OnePole HighPass(double hz, double rate)
    {
        const double e = Pole(hz, rate);
        return {(1.0 + e) * 0.5, (1.0 + e) * -0.5, e};
    }

    static OnePole LowPass(double hz, double rate)
    {
        const double e = Pole(hz, rate);
        return {1.0 - e, 0.0, e};
    }

    double Tick(int c, double x)
    {
        const double y = a0 * x + a1 * x1[c] + b1 * y1[c];
        x1[c] = x;
        y1[c] = y;
        return y;
    }

    std::complex<double> Response(double hz, double rate) const
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
        return (a0 + a1 * z1) / (1.0 - b1 * z1);
    }

    double Magnitude(double hz, double rate) const { return std::abs(Response(hz, rate)); }
};

// Transfer function of a biquad stage from its coefficients, independent of the library's own.
std::complex<double> StageResponse(const Dsp_old::BiquadStage::Coefficients& k, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 - k.c1 * z1 - k.c2 * z2);
}

double HeadroomGain(double headroomDb, double age)
{
    return std::pow(10.0, headroomDb * (1.0 - age / 2.0) / 20.0);
}

// Every filter memory of the models, the biquads' ramp state included.
std::vector<double> Memories(AnalogModels& m)
{
    std::vector<double> v;
    for (const FirstOrderFilter* f : {&m.inputHighPass, &m.outputHighPass, &m.outputLowPass,
                                      &m.tubeLeft.gridLowPass, &m.tubeLeft.plateHighPass,
                                      &m.tubeRight.gridLowPass, &m.tubeRight.plateHighPass})
    {
        v.insert(v.end(), {f->previousInput[0], f->previousInput[1], f->previousOutput[0], f->previousOutput[1]});
    }
    for (Dsp_old::CascadeFilter* f : std::initializer_list<Dsp_old::CascadeFilter*>{
             &m.harmonicsPeak, &m.harmonicsAllPass, &m.crosstalkShelf})
    {
        for (int c = 0; c < 2; ++c)
        {
            v.insert(v.end(), f->GetState()[c].v, f->GetState()[c].v + 4);
        }
        const Dsp_old::BiquadStage::Coefficients& k = f->GetStages()[0].current;
        v.insert(v.end(), {k.c1, k.c2, k.b0, k.b1, k.b2});
    }
    return v;
}

const char* ModelName(int32_t model)
{
    switch (model)
    {
    case AnalogModels::kOpAmp:
        return "Op. Amp.";
    case AnalogModels::kTransistor:
        return "Transistor";
    case AnalogModels::kTube:
        return "Tube";
    default:
        return "other";
    }
}

constexpr int32_t kModels[] = {AnalogModels::kOpAmp, AnalogModels::kTransistor, AnalogModels::kTube};

TEST(AnalogModels, SilenceStaysSilentWithoutHiss)
{
    const ScopedPlatform scope(Platform::MacOS);
    for (int32_t model : {AnalogModels::kOpAmp, AnalogModels::kTransistor})
    {
        SCOPED_TRACE(ModelName(model));
        AnalogModels models;
        Prepare(models, {model, 44100});
        const Block out = Process(models, Block(2 * 8192, 0.0));
        // Only the biquads' anti-denormal offsets remain. The transistor's bias offset cancels
        // 2 tanh(0.5) - 1 exactly with a correctly rounded tanh; the 32-bit Windows runtime's
        // tanh(0.5) is one ulp high, which leaves 1.1e-16 per sample, 1.1e-15 after the gains.
#if defined(_WIN32) && !defined(_WIN64)
        EXPECT_LT(MaxAbs(out), model == AnalogModels::kTransistor ? 2e-15 : 1e-20);
#else
        EXPECT_LT(MaxAbs(out), 1e-20);
#endif
    }
}

// A freshly prepared "Tube" model on silence gives only the hiss, from the first sample on and
// at every rate: the stages settle where they are about to run.
TEST(AnalogModels, SilentTubeRenderPeaksAtTheHissLevel)
{
    const ScopedPlatform scope(Platform::MacOS);
    for (int32_t rate : {44100, 48000, 96000, 192000})
    {
        SCOPED_TRACE(rate);
        AnalogModels models;
        Prepare(models, {.model = AnalogModels::kTube, .rate = rate, .hiss = true});
        const Block out = Process(models, Block(2 * static_cast<std::size_t>(rate / 2), 0.0));
        // Uniform hiss of -106 dB raised by the 18 dB headroom gain, with room for the filters.
        const double hissPeak = kHissLevel * HeadroomGain(18.0, 0.0);
        EXPECT_LT(MaxAbs(out), 2.0 * hissPeak);
        EXPECT_GT(MaxAbs(out), 0.5 * hissPeak);
    }
}

TEST(AnalogModels, SmallSinePassesWithTheModelsSmallSignalGain)
{
    const ScopedPlatform scope(Platform::MacOS);
    const double hz = 1000.0;
    // Slope of the tube curve at the operating point (plate volts per grid volt, from the
    // characteristic's rows around grid -1.2 V), referred to the 350 V supply and the output gain.
    const double tubeGain = (198.8545 - 198.52261) * 200.0 / 350.0 * 6.018662628995521;
    const double sech = 1.0 / std::cosh(0.5);
    const double transistorGain = 1.25458 * sech * sech;
    for (int32_t rate : {44100, 48000})
    {
        for (int32_t model : kModels)
        {
            SCOPED_TRACE(::testing::Message() << ModelName(model) << " at " << rate);
            const int frames = 12288;
            const int window = rate / 10; // 100 periods of 1 kHz
            const Block input = MakeBlock(frames, Sine(1e-3, hz, rate), Zero());
            AnalogModels withSine;
            AnalogModels silent;
            Prepare(withSine, {model, rate});
            Prepare(silent, {model, rate});
            Block out = Process(withSine, input);
            const Block rest = Process(silent, Block(input.size(), 0.0));
            // Subtracting the silent run removes the tube's start-up transient.
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                out[i] -= rest[i];
            }

            const double filters = OnePole::HighPass(10.0, rate).Magnitude(hz, rate)
                                 * OnePole::HighPass(10.0, rate).Magnitude(hz, rate)
                                 * OnePole::LowPass(20000.0, rate).Magnitude(hz, rate);
            double expected = filters;
            double tolerance = 1e-6;
            if (model == AnalogModels::kTransistor)
            {
                expected *= transistorGain;
            }
            else if (model == AnalogModels::kTube)
            {
                expected *= tubeGain * OnePole::LowPass(18264.86328125, rate).Magnitude(hz, rate)
                          * OnePole::HighPass(10.0, rate).Magnitude(hz, rate);
                tolerance = 2e-4; // the curve's rows are known to five decimals
            }
            const double measured = Amplitude(out, 0, frames - window, window, hz, rate) / 1e-3;
            EXPECT_NEAR(measured, expected, tolerance * expected);
        }
    }
}

// Steady state of a sine whose period is a whole number of samples: every signal of the chain
// then repeats with that period, so a linear filter scales each bin of a one-period DFT by its
// response and a curve acts sample by sample.
class PeriodicReference
{
public:
    PeriodicReference(int period, double rate) : period(period), rate(rate) {}

    template <typename Response>
    std::vector<double> Filter(const std::vector<double>& x, Response response) const
    {
        std::vector<double> y(period, 0.0);
        for (int k = 0; k < period; ++k)
        {
            const std::complex<double> bin = Bin(x, k) * response(k * rate / period);
            for (int n = 0; n < period; ++n)
            {
                y[n] += (bin * std::polar(1.0, 2.0 * kPi * k * n / period)).real() / period;
            }
        }
        return y;
    }

    double Harmonic(const std::vector<double>& x, int k) const { return 2.0 * std::abs(Bin(x, k)) / period; }

private:
    std::complex<double> Bin(const std::vector<double>& x, int k) const
    {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < period; ++n)
        {
            sum += x[n] * std::polar(1.0, -2.0 * kPi * k * n / period);
        }
        return sum;
    }

    int period;
    double rate;
};

template <typename Curve>
std::vector<double> Apply(std::vector<double> x, Curve curve)
{
    for (double& v : x)
    {
        v = curve(v);
    }
    return x;
}

TEST(AnalogModels, DrivenSineHarmonicsMatchASteadyStateReference)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int32_t rate = 48000;
    const double hz = 1000.0;
    const int period = 48;
    const int frames = 16384;
    const int window = 4800;
    const double amplitude = 0.5;
    const PeriodicReference ref(period, rate);
    const auto respond = [rate](const OnePole& f) { return [f, rate](double h) { return f.Response(h, rate); }; };
    for (int32_t model : kModels)
    {
        SCOPED_TRACE(ModelName(model));
        AnalogModels models;
        AnalogModels silent;
        Prepare(models, {.model = model, .rate = rate, .headroomDb = 0.0});
        Prepare(silent, {.model = model, .rate = rate, .headroomDb = 0.0});
        Block out = Process(models, MakeBlock(frames, Sine(amplitude, hz, rate), Zero()));
        const Block rest = Process(silent, Block(out.size(), 0.0));
        // The tube's start-up transient lies behind its curve, in linear filters: subtract it.
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            out[i] -= rest[i];
        }

        std::vector<double> x(period);
        for (int n = 0; n < period; ++n)
        {
            x[n] = amplitude * std::sin(2.0 * kPi * n / period);
        }
        x = ref.Filter(x, respond(OnePole::HighPass(10.0, rate)));
        if (model != AnalogModels::kOpAmp)
        {
            const auto allPass = models.harmonicsAllPass.GetStages()[0].target;
            const auto peak = models.harmonicsPeak.GetStages()[0].target;
            const std::vector<double> direct = ref.Filter(x, [&](double h) { return StageResponse(allPass, h, rate); });
            const std::vector<double> added = ref.Filter(
                Apply(x, [](double v) { return 0.5 * v * v - 0.33 * v * v * v + 0.25 * std::pow(v, 4) + 0.2 * std::pow(v, 5); }),
                [&](double h) { return StageResponse(peak, h, rate); });
            for (int n = 0; n < period; ++n)
            {
                x[n] = direct[n] + added[n];
            }
        }
        if (model == AnalogModels::kOpAmp)
        {
            x = Apply(x, [](double v) { return std::tanh(v); });
        }
        else if (model == AnalogModels::kTransistor)
        {
            // 2 tanh(v/2 + 1/2) - 1, shifted to pass through the origin.
            x = Apply(x, [](double v) { return 1.25458 * (2.0 * std::tanh(0.5 * v + 0.5) - 2.0 * std::tanh(0.5)); });
        }
        else
        {
            // The characteristic itself is covered by the tube stage's own tests.
            x = ref.Filter(x, respond(OnePole::LowPass(18264.86328125, rate)));
            x = Apply(x, [](double v) { return PlateVoltageAt(*tubeTables[0], v - 1.205726); });
            x = ref.Filter(x, respond(OnePole::HighPass(10.0, rate)));
            x = Apply(x, [](double v) { return v / 350.0 * -6.018662628995521; });
        }
        x = ref.Filter(x, respond(OnePole::HighPass(10.0, rate)));
        x = ref.Filter(x, respond(OnePole::LowPass(20000.0, rate)));

        double h[6] = {};
        for (int k = 1; k <= 5; ++k)
        {
            h[k] = Amplitude(out, 0, frames - window, window, hz * k, rate);
            EXPECT_NEAR(h[k], ref.Harmonic(x, k), 1e-7 * h[1]) << "harmonic " << k;
        }
        if (model == AnalogModels::kOpAmp)
        {
            // tanh is odd: a 3rd harmonic of about A^3/12, and no even ones.
            EXPECT_GT(h[3], 0.01 * h[1]);
            EXPECT_LT(h[2], 1e-8 * h[1]);
            EXPECT_LT(h[4], 1e-8 * h[1]);
        }
        else
        {
            EXPECT_GT(h[2], 0.01 * h[1]);
        }
    }
}

TEST(AnalogModels, CrosstalkFollowsTheHighShelfNinetyDecibelsDown)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int32_t rate = 48000;
    Dsp_old::BiquadHighShelf<2> shelf;
    shelf.SetupHighShelf(5000.0 / rate, 18.0, 0.5);
    const Dsp_old::BiquadStage::Coefficients k = shelf.GetStages()[0].target;

    struct Case
    {
        double hz;
        double lowDb; // bounds of the right channel's level relative to the left
        double highDb;
    };
    // Flat at -90 dB down low, the shelf's midpoint (half its 18 dB) at 5 kHz, nearly all of it at 20 kHz.
    const Case cases[] = {{100.0, -90.05, -89.95}, {1000.0, -90.0, -85.0}, {5000.0, -81.01, -80.99},
                          {10000.0, -81.0, -72.0}, {20000.0, -72.5, -72.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hz);
        const int frames = 12288;
        const int window = 4800;
        AnalogModels models;
        Prepare(models, {AnalogModels::kOpAmp, rate});
        const Block out = Process(models, MakeBlock(frames, Sine(1e-3, c.hz, rate), Zero()));
        const double left = Amplitude(out, 0, frames - window, window, c.hz, rate);
        const double right = Amplitude(out, 1, frames - window, window, c.hz, rate);
        const double ratio = right / left;
        EXPECT_NEAR(ratio, kCrosstalkLevel * std::abs(StageResponse(k, c.hz, rate)), 1e-4 * ratio);
        EXPECT_GT(20.0 * std::log10(ratio), c.lowDb);
        EXPECT_LT(20.0 * std::log10(ratio), c.highDb);
    }
}

TEST(AnalogModels, HissRmsMatchesItsLevel)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int32_t rate = 48000;
    AnalogModels models;
    Prepare(models, {.model = AnalogModels::kOpAmp, .rate = rate, .hiss = true});
    const int frames = 8192;
    const Block out = Process(models, Block(2 * frames, 0.0));

    // White-noise power gain of the output high-pass and low-pass, from their impulse response.
    OnePole hp = OnePole::HighPass(10.0, rate);
    OnePole lp = OnePole::LowPass(20000.0, rate);
    double power = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = lp.Tick(0, hp.Tick(0, n == 0 ? 1.0 : 0.0));
        power += y * y;
    }
    const double expected = HeadroomGain(18.0, 0.0) * kHissLevel / std::sqrt(3.0) * std::sqrt(power);
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (int i = 256; i < frames; ++i)
        {
            sum += out[2 * i + c] * out[2 * i + c];
        }
        EXPECT_NEAR(std::sqrt(sum / (frames - 256)), expected, 0.05 * expected);
    }
}

// The generator values a block should consume, and the one that should follow them.
struct Draws
{
    std::vector<int32_t> values;
    int32_t next;
};

// One draw per sample in buffer order (left 0, right 0, left 1, ...). Under the macOS profile the
// draws come from the instance's own additive feedback generator, seeded with the draw that also
// gave the tolerance, and the process's rand() is left alone; under the Windows profile they
// continue the thread's runtime generator after the construction's draw.
TEST(AnalogModels, HissIsOneDrawPerSampleInBufferOrder)
{
    const int frames = 64;
    const int32_t rate = 44100;
    struct Case
    {
        Platform platform;
        bool hiss;
    };
    const Case cases[] = {{Platform::MacOS, true}, {Platform::MacOS, false},
                          {Platform::Windows, true}, {Platform::Windows, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.platform == Platform::MacOS ? "macOS" : "Windows")
                                          << (c.hiss ? " hiss on" : " hiss off"));
        const ScopedPlatform scope(c.platform);
        Block out;
        int32_t nextDraw = 0;
        Draws reference;
        const int drawn = c.hiss ? 2 * frames : 0;
        if (c.platform == Platform::MacOS)
        {
            std::srand(77);
            const int32_t constructionDraw = std::rand();
            const int32_t followingDraw = std::rand();
            std::srand(77);
            AnalogModels models;
            Prepare(models, {.rate = rate, .hiss = c.hiss});
            out = Process(models, Block(2 * frames, 0.0));
            nextDraw = std::rand();
            AdditiveFeedbackRandom own(static_cast<uint32_t>(constructionDraw));
            for (int i = 0; i < drawn; ++i)
            {
                reference.values.push_back(own.Next());
            }
            reference.next = followingDraw;
        }
        else
        {
            // A fresh thread starts the Windows generator from seed 1; the constructor draws first.
            std::thread worker([&] {
                AnalogModels models;
                Prepare(models, {.rate = rate, .hiss = c.hiss});
                out = Process(models, Block(2 * frames, 0.0));
                nextDraw = PlatformRand();
            });
            worker.join();
            WindowsLcg lcg;
            lcg.Next();
            for (int i = 0; i < drawn; ++i)
            {
                reference.values.push_back(lcg.Next());
            }
            reference.next = lcg.Next();
        }
        EXPECT_EQ(nextDraw, reference.next);

        // Silence through "Op. Amp." leaves only hiss, then the output filters and the headroom gain.
        OnePole hp = OnePole::HighPass(10.0, rate);
        OnePole lp = OnePole::LowPass(20000.0, rate);
        const double gain = HeadroomGain(18.0, 0.0);
        double worst = 0.0;
        for (int i = 0; i < 2 * frames; ++i)
        {
            double hiss = 0.0;
            if (c.hiss)
            {
                const int32_t r = reference.values[i];
                hiss = static_cast<double>(c.platform == Platform::MacOS ? MacHiss(r) : WindowsHiss(r)) * kHissLevel;
            }
            const double expected = lp.Tick(i % 2, hp.Tick(i % 2, hiss)) * gain;
            worst = std::max(worst, std::fabs(out[i] - expected));
        }
        EXPECT_LT(worst, 1e-15);
        if (c.hiss)
        {
            EXPECT_GT(MaxAbs(out), 1e-6);
        }
    }
}

// Silence through "Op. Amp." with hiss: the output is the hiss through the output high-pass and
// low-pass, times the headroom gain. Divided by those filters' power response, the averaged
// spectrum must be flat (white hiss), and left and right must be uncorrelated.
TEST(AnalogModels, HissIsWhiteAndItsChannelsUncorrelated)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int32_t rate = 48000;
    const int segment = 512;
    const int segments = 160;
    const int frames = segment * segments;
    AnalogModels models;
    Prepare(models, {.model = AnalogModels::kOpAmp, .rate = rate, .hiss = true});
    Process(models, Block(2 * 4800, 0.0)); // let the 10 Hz high-pass forget its start
    const Block out = Process(models, Block(2 * static_cast<std::size_t>(frames), 0.0));

    const OnePole hp = OnePole::HighPass(10.0, rate);
    const OnePole lp = OnePole::LowPass(20000.0, rate);
    const int bands = 8;
    const int binsPerBand = (segment / 2 - 16) / bands; // bins 8 .. 247: above the high-pass, below the low-pass's corner
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        std::vector<double> power(segment / 2, 0.0);
        for (int s = 0; s < segments; ++s)
        {
            for (int k = 8; k < 8 + bands * binsPerBand; ++k)
            {
                std::complex<double> bin = 0.0;
                for (int n = 0; n < segment; ++n)
                {
                    bin += out[2 * (s * segment + n) + c] * std::polar(1.0, -2.0 * kPi * k * n / segment);
                }
                power[k] += std::norm(bin);
            }
        }
        std::vector<double> bandLevel(bands, 0.0);
        for (int b = 0; b < bands; ++b)
        {
            for (int k = 8 + b * binsPerBand; k < 8 + (b + 1) * binsPerBand; ++k)
            {
                const double hz = static_cast<double>(k) * rate / segment;
                const double response = hp.Magnitude(hz, rate) * lp.Magnitude(hz, rate);
                bandLevel[b] += power[k] / (response * response);
            }
            bandLevel[b] /= static_cast<double>(binsPerBand) * segments * segment;
        }
        // Uniform hiss of amplitude kHissLevel has the power kHissLevel^2 / 3 per sample.
        const double gain = HeadroomGain(18.0, 0.0);
        const double expected = gain * gain * kHissLevel * kHissLevel / 3.0;
        for (int b = 0; b < bands; ++b)
        {
            // Each band averages about 5000 periodogram values: within a few percent.
            EXPECT_NEAR(bandLevel[b] / expected, 1.0, 0.08) << "band " << b;
        }
    }

    double lr = 0.0;
    double ll = 0.0;
    double rr = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        lr += out[2 * i] * out[2 * i + 1];
        ll += out[2 * i] * out[2 * i];
        rr += out[2 * i + 1] * out[2 * i + 1];
    }
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 4.0 / std::sqrt(static_cast<double>(frames)));
}

Block HissOf(AnalogModels& models, int frames)
{
    return Process(models, Block(2 * static_cast<std::size_t>(frames), 0.0));
}

double Correlation(const Block& a, const Block& b)
{
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

// Each instance hisses from a state of its own: instances differ from one another, and what one
// instance puts out depends neither on other instances, in this thread or in others, nor on
// other callers of rand(). The same construction draw gives the same hiss.
TEST(AnalogModels, EachInstanceHissesOnItsOwn)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int frames = 20000;
    const int blocks = 8;
    auto make = [](unsigned seed) {
        std::srand(seed);
        auto models = std::make_unique<AnalogModels>();
        Prepare(*models, {.model = AnalogModels::kOpAmp, .hiss = true});
        return models;
    };

    // Consecutive constructions draw differently and hiss differently.
    std::srand(3);
    AnalogModels first;
    AnalogModels second;
    for (AnalogModels* m : {&first, &second})
    {
        Prepare(*m, {.model = AnalogModels::kOpAmp, .hiss = true});
    }
    const Block a = HissOf(first, frames);
    const Block b = HissOf(second, frames);
    EXPECT_LT(std::fabs(Correlation(a, b)), 4.0 / std::sqrt(2.0 * frames));

    // Alone, block by block.
    std::vector<Block> alone(4);
    for (unsigned k = 0; k < 4; ++k)
    {
        auto models = make(100 + k);
        for (int n = 0; n < blocks; ++n)
        {
            const Block piece = HissOf(*models, 1000);
            alone[k].insert(alone[k].end(), piece.begin(), piece.end());
        }
    }

    // Twins of the four run at once on four threads, while this thread draws from rand() and runs
    // an instance of its own in between.
    std::vector<std::unique_ptr<AnalogModels>> twins;
    for (unsigned k = 0; k < 4; ++k)
    {
        twins.push_back(make(100 + k));
    }
    std::vector<Block> together(4);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
    {
        threads.emplace_back([&, k] {
            while (!go.load())
            {
            }
            for (int n = 0; n < blocks; ++n)
            {
                const Block piece = HissOf(*twins[k], 1000);
                together[k].insert(together[k].end(), piece.begin(), piece.end());
            }
        });
    }
    AnalogModels bystander;
    Prepare(bystander, {.model = AnalogModels::kOpAmp, .hiss = true});
    go = true;
    for (int n = 0; n < 200; ++n)
    {
        static_cast<void>(std::rand());
        HissOf(bystander, 64);
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE(together[k] == alone[k]) << "instance " << k;
    }
}

// The chain in its plainest form: each stage over the whole block before the next, the biquads
// through the library's block processing, the first-order filters one sample at a time through
// Step(), the tube stages through TubeStageTick(), and the driver's dry/wet mix in three passes.
// Its arithmetic is fixed, so the models must give exactly its bits.
class StageByStage
{
public:
    explicit StageByStage(AnalogModels& models) : m(models) {}

    void ProcessOversampled(double* frames, int n)
    {
        const int samples = 2 * n;
        Block dry(frames, frames + samples);
        ProcessStage(frames, n);
        for (int i = 0; i < samples; ++i)
        {
            frames[i] = frames[i] * m.GetMix();
        }
        const double d = 1.0 - m.GetMix();
        for (int i = 0; i < samples; ++i)
        {
            dry[i] = dry[i] * d;
        }
        for (int i = 0; i < samples; ++i)
        {
            frames[i] = frames[i] + dry[i];
        }
    }

private:
    static void Run(FirstOrderFilter& f, double* frames, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            frames[2 * i] = f.Step(0, frames[2 * i]);
            frames[2 * i + 1] = f.Step(1, frames[2 * i + 1]);
        }
    }

    void ProcessStage(double* frames, int n)
    {
        const int samples = 2 * n;
        const double down = 1.0 / m.GetHeadroomGain();
        for (int i = 0; i < samples; ++i)
        {
            frames[i] = frames[i] * down;
        }
        Run(m.inputHighPass, frames, n);
        if (m.GetModelType() == AnalogModels::kTransistor || m.GetModelType() == AnalogModels::kTube)
        {
            Block copy(frames, frames + samples);
            m.harmonicsAllPass.ProcessInterleaved(static_cast<std::size_t>(n), frames, 0);
            for (double& x : copy)
            {
                const double x2 = x * x;
                const double x3 = x * x2;
                const double x4 = x2 * x2;
                const double x5 = x2 * x3;
                x = (x2 * 0.5 + x4 * 0.25) - (x3 * 0.33 - x5 * 0.2);
            }
            m.harmonicsPeak.ProcessInterleaved(static_cast<std::size_t>(n), copy.data(), 0);
            for (int i = 0; i < samples; ++i)
            {
                frames[i] = frames[i] + copy[i];
            }
        }
        if (m.GetModelType() == AnalogModels::kTube)
        {
            for (int i = 0; i < n; ++i)
            {
                frames[2 * i] = m.tubeLeft.TubeStageTick(frames[2 * i]);
                frames[2 * i + 1] = m.tubeRight.TubeStageTick(frames[2 * i + 1]);
            }
        }
        else if (m.GetModelType() == AnalogModels::kTransistor)
        {
            for (int i = 0; i < samples; ++i)
            {
                const double t = std::tanh(frames[i] * 0.5 + 0.5);
                frames[i] = ((t + t) + (-1.0)) + 0.07576568547998053;
            }
            for (int i = 0; i < samples; ++i)
            {
                frames[i] = frames[i] * 1.25458;
            }
        }
        else if (m.GetModelType() == AnalogModels::kOpAmp)
        {
            for (int i = 0; i < samples; ++i)
            {
                frames[i] = std::tanh(frames[i]);
            }
        }
        Block crosstalk(frames, frames + samples);
        for (double& x : crosstalk)
        {
            x = x * kCrosstalkLevel;
        }
        m.crosstalkShelf.ProcessInterleaved(static_cast<std::size_t>(n), crosstalk.data(), 0);
        for (int i = 0; i < n; ++i)
        {
            frames[2 * i] = frames[2 * i] + crosstalk[2 * i + 1];
            frames[2 * i + 1] = frames[2 * i + 1] + crosstalk[2 * i];
        }
        if (m.IsHissOn())
        {
            std::vector<float> u(static_cast<std::size_t>(samples));
            m.hissRandom.Fill(u.data(), samples);
            for (int i = 0; i < samples; ++i)
            {
                frames[i] = static_cast<double>(u[i]) * kHissLevel + frames[i];
            }
        }
        Run(m.outputHighPass, frames, n);
        Run(m.outputLowPass, frames, n);
        for (int i = 0; i < samples; ++i)
        {
            frames[i] = frames[i] * m.GetHeadroomGain();
        }
    }

    AnalogModels& m;
};

struct ReferenceCase
{
    const char* name;
    Platform platform;
    bool hiss;
    double mix;
};

class MatchesStageByStage : public ::testing::TestWithParam<ReferenceCase>
{
};

// Every model, on loud and quiet signal and on silence, across blocks of many lengths and a change
// of age, headroom and rate: outputs and every memory the same, bit for bit. Under the Windows
// profile the biquads take the ramped path, fading in over the first block and gliding after the
// rate change.
TEST_P(MatchesStageByStage, BitForBit)
{
    const ReferenceCase& c = GetParam();
    const ScopedPlatform scope(c.platform);
    const int sizes[] = {1, 2, 5, 64, 127, 128, 129, 300, 512, 1000, 4096, 33, 0, 700};
    for (int32_t model : {int32_t{AnalogModels::kOpAmp}, int32_t{AnalogModels::kTransistor}, int32_t{AnalogModels::kTube}, 7})
    {
        SCOPED_TRACE(ModelName(model));
        Block fast;
        Block plain;
        std::vector<double> fastMemories;
        std::vector<double> plainMemories;
        // Each on a fresh thread: the Windows profile's hiss continues the thread's generator.
        auto render = [&](bool optimised, Block& out, std::vector<double>& memories) {
            std::thread worker([&] {
                std::srand(2718);
                AnalogModels models;
                Prepare(models, {.model = model, .rate = 44100, .hiss = c.hiss, .headroomDb = 12.0, .age = 0.2});
                models.SetMix(c.mix);
                StageByStage reference(models);
                long frame = 0;
                int block = 0;
                for (int n : sizes)
                {
                    if (block == 9)
                    {
                        models.SetAgeAndHeadroom(0.8, 3.0);
                    }
                    if (block == 11)
                    {
                        models.SetSampleRate(48000);
                        models.SetOversampling(1);
                    }
                    Block in(2 * static_cast<std::size_t>(n));
                    for (int i = 0; i < n; ++i, ++frame)
                    {
                        // Loud, then quiet, then silent stretches.
                        const double level = frame < 3000 ? 4.0 : (frame < 6000 ? 0.01 : 0.0);
                        in[2 * i] = level * std::sin(0.031 * frame) + level * 0.3 * std::sin(0.77 * frame);
                        in[2 * i + 1] = level * 0.6 * std::sin(0.0021 * frame + 1.0);
                    }
                    if (optimised)
                    {
                        models.ProcessOversampled(in.data(), n);
                    }
                    else
                    {
                        reference.ProcessOversampled(in.data(), n);
                    }
                    out.insert(out.end(), in.begin(), in.end());
                    ++block;
                }
                memories = Memories(models);
            });
            worker.join();
        };
        render(true, fast, fastMemories);
        render(false, plain, plainMemories);
        ASSERT_EQ(fast.size(), plain.size());
        for (std::size_t i = 0; i < fast.size(); ++i)
        {
            ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(double)), 0)
                << "sample " << i << ": " << fast[i] << " against " << plain[i];
        }
        ASSERT_EQ(fastMemories.size(), plainMemories.size());
        EXPECT_EQ(std::memcmp(fastMemories.data(), plainMemories.data(), fastMemories.size() * sizeof(double)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AnalogModels, MatchesStageByStage,
                         ::testing::Values(ReferenceCase{"MacOS", Platform::MacOS, false, 1.0},
                                           ReferenceCase{"MacOSHiss", Platform::MacOS, true, 1.0},
                                           ReferenceCase{"MacOSHalfMix", Platform::MacOS, true, 0.5},
                                           ReferenceCase{"Windows", Platform::Windows, false, 1.0},
                                           ReferenceCase{"WindowsHiss", Platform::Windows, true, 1.0},
                                           ReferenceCase{"WindowsHalfMix", Platform::Windows, true, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnalogModels, MixZeroReturnsTheDryBlockExactly)
{
    const ScopedPlatform scope(Platform::MacOS);
    for (int32_t model : kModels)
    {
        SCOPED_TRACE(ModelName(model));
        AnalogModels models;
        Prepare(models, {.model = model, .hiss = true});
        models.SetMix(0.0);
        const Block input = MakeBlock(1000, Sine(2.0, 440.0, 48000.0), Sine(0.3, 3000.0, 48000.0, 1.0));
        const Block out = Process(models, input);
        EXPECT_EQ(out, input);
    }
}

TEST(AnalogModels, OversamplingByTwoLowersTheFoldedHarmonics)
{
    const ScopedPlatform scope(Platform::MacOS);
    const double rate = 44100.0;
    const int frames = 8820;
    const int window = 4410; // 10 Hz bins: the tone and every fold lie on one
    const Block input = MakeBlock(frames, Sine(2.0, 9000.0, rate), Zero());
    // Odd harmonics of 9 kHz folded back below 22.05 kHz: 3rd, 5th, 7th, 9th, 11th.
    const double folds[] = {17100.0, 900.0, 18900.0, 7200.0, 10800.0};
    double aliasEnergy[2] = {};
    double tone[2] = {};
    for (int f = 0; f < 2; ++f)
    {
        AnalogModels models;
        Prepare(models, {.model = AnalogModels::kOpAmp, .rate = 44100, .headroomDb = 0.0, .factor = f + 1});
        const Block out = Process(models, input);
        tone[f] = Amplitude(out, 0, frames - window, window, 9000.0, rate);
        for (double hz : folds)
        {
            const double a = Amplitude(out, 0, frames - window, window, hz, rate);
            aliasEnergy[f] += a * a;
        }
    }
    const double foldedDb1 = 10.0 * std::log10(aliasEnergy[0] / (tone[0] * tone[0]));
    const double foldedDb2 = 10.0 * std::log10(aliasEnergy[1] / (tone[1] * tone[1]));
    EXPECT_GT(foldedDb1, -20.0); // the effect is audible without oversampling
    EXPECT_LT(foldedDb2, foldedDb1 - 10.0);
}

TEST(AnalogModels, AnySplitIntoBlocksGivesTheSameOutput)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int pieces[] = {1, 7, 512, 2480, 4000, 100};
    int total = 0;
    for (int n : pieces)
    {
        total += n;
    }
    const Block input = MakeBlock(total, Sine(3.0, 440.0, 48000.0), Sine(0.7, 5123.0, 48000.0, 0.4));
    for (int32_t model : kModels)
    {
        SCOPED_TRACE(ModelName(model));
        // Twins: the same construction draw seeds the same hiss.
        std::srand(99);
        AnalogModels whole;
        std::srand(99);
        AnalogModels split;
        Prepare(whole, {.model = model, .hiss = true});
        Prepare(split, {.model = model, .hiss = true});
        const Block expected = Process(whole, input);
        Block out = input;
        int done = 0;
        for (int n : pieces)
        {
            split.ProcessOversampled(out.data() + 2 * done, n);
            done += n;
        }
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(double)), 0);
    }
}

TEST(AnalogModels, HeadroomGainIsTheDecibelValueOfHeadroomLessHalfPerAge)
{
    struct Case
    {
        double headroomDb;
        double age;
        double roughly;
    };
    const Case cases[] = {{18.0, 0.0, 7.943}, {18.0, 1.0, 2.818}, {0.0, 0.0, 1.0}, {0.0, 0.7, 1.0}, {6.0, 0.5, 1.679}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.headroomDb << " dB, age " << c.age);
        AnalogModels models;
        models.SetAgeAndHeadroom(c.age, c.headroomDb);
        EXPECT_NEAR(models.GetHeadroomGain(), HeadroomGain(c.headroomDb, c.age), 1e-12);
        EXPECT_NEAR(models.GetHeadroomGain(), c.roughly, 1e-3);

        AnalogModels prepared;
        Prepare(prepared, {.headroomDb = c.headroomDb, .age = c.age});
        EXPECT_NEAR(prepared.GetHeadroomGain(), HeadroomGain(c.headroomDb, c.age), 1e-12);
    }
}

TEST(AnalogModels, ToleranceIsDrawnFromRandAtConstruction)
{
    {
        const ScopedPlatform scope(Platform::MacOS);
        for (unsigned seed : {1u, 7u, 4242u, 123456789u})
        {
            std::srand(seed);
            const int r = std::rand();
            std::srand(seed);
            const AnalogModels models;
            EXPECT_EQ(models.GetTolerance(), static_cast<double>(r % 20 - 9) / 100.0) << "seed " << seed;
            EXPECT_GE(models.GetTolerance(), -0.09);
            EXPECT_LE(models.GetTolerance(), 0.10);
        }
    }
    const ScopedPlatform scope(Platform::Windows);
    double drawn[3] = {};
    std::thread worker([&] {
        for (double& t : drawn)
        {
            const AnalogModels models;
            t = models.GetTolerance();
        }
    });
    worker.join();
    WindowsLcg lcg;
    const int32_t first = lcg.Next();
    EXPECT_EQ(first, 41);
    EXPECT_EQ(drawn[0], (41 % 20 - 9) / 100.0);
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(drawn[i], static_cast<double>(lcg.Next() % 20 - 9) / 100.0) << "instance " << i;
    }
}

TEST(AnalogModels, PreparationPlacesCornersByToleranceAndAge)
{
    const int32_t rate = 44100;
    struct Case
    {
        double tolerance;
        double age;
        double peakHz;
        double allPassHz;
        double highPassHz;
        double lowPassHz;
    };
    const Case cases[] = {
        {-0.09, 0.0, 455.0, 1820.0, 9.1, 18200.0},
        {0.10, 0.0, 550.0, 2200.0, 11.0, 22000.0},
        {0.0, 1.0, 500.0, 2000.0, 90.0, 10000.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "tolerance " << c.tolerance << ", age " << c.age);
        AnalogModels models;
        Prepare(models, {.rate = rate, .tolerance = c.tolerance, .age = c.age});

        // Peak: its -20 dB minimum lies at the corner.
        const Dsp_old::BiquadStage::Coefficients& peak = models.harmonicsPeak.GetStages()[0].target;
        EXPECT_NEAR(std::abs(StageResponse(peak, c.peakHz, rate)), 0.1, 1e-9);
        EXPECT_GT(std::abs(StageResponse(peak, c.peakHz * 0.97, rate)), 0.1);
        EXPECT_GT(std::abs(StageResponse(peak, c.peakHz * 1.03, rate)), 0.1);

        // All-pass: unit magnitude, and half a turn of phase at its centre.
        const Dsp_old::BiquadStage::Coefficients& allPass = models.harmonicsAllPass.GetStages()[0].target;
        const std::complex<double> centre = StageResponse(allPass, c.allPassHz, rate);
        EXPECT_NEAR(centre.real(), -1.0, 1e-9);
        EXPECT_NEAR(centre.imag(), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(StageResponse(allPass, 100.0, rate)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(StageResponse(allPass, 12000.0, rate)), 1.0, 1e-12);

        const OnePole hp = OnePole::HighPass(c.highPassHz, rate);
        const OnePole lp = OnePole::LowPass(c.lowPassHz, rate);
        for (const FirstOrderFilter* f : {&models.inputHighPass, &models.outputHighPass})
        {
            EXPECT_DOUBLE_EQ(f->a0, hp.a0);
            EXPECT_DOUBLE_EQ(f->a1, hp.a1);
            EXPECT_DOUBLE_EQ(f->b1, hp.b1);
        }
        EXPECT_DOUBLE_EQ(models.outputLowPass.a0, lp.a0);
        EXPECT_DOUBLE_EQ(models.outputLowPass.a1, 0.0);
        EXPECT_DOUBLE_EQ(models.outputLowPass.b1, lp.b1);
        // The pole itself, against the textbook exp(-2 pi f / rate).
        EXPECT_NEAR(models.inputHighPass.b1, std::exp(-2.0 * kPi * c.highPassHz / rate), 1e-9);
        EXPECT_NEAR(models.outputLowPass.b1, std::exp(-2.0 * kPi * c.lowPassHz / rate), 1e-6);
    }
}

// The poles of 1 / (1 - c1 z^-1 - c2 z^-2) lie inside the unit circle exactly when the
// coefficients lie in the stability triangle |c2| < 1, |c1| < 1 - c2.
bool IsStable(const Dsp_old::BiquadStage::Coefficients& k)
{
    return std::fabs(k.c2) < 1.0 && std::fabs(k.c1) < 1.0 - k.c2;
}

TEST(AnalogModels, EveryBiquadStaysStableAtLowRates)
{
    const ScopedPlatform scope(Platform::MacOS);
    for (int32_t rate : {44100, 11025, 8000, 4000, 1000, 100})
    {
        for (double tolerance : {-0.09, 0.10})
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, tolerance " << tolerance);
            AnalogModels models;
            Prepare(models, {.rate = rate, .tolerance = tolerance});
            for (const Dsp_old::Cascade* f : std::initializer_list<const Dsp_old::Cascade*>{
                     &models.harmonicsPeak, &models.harmonicsAllPass, &models.crosstalkShelf})
            {
                EXPECT_TRUE(IsStable(f->GetStages()[0].target));
            }
            for (int32_t model : kModels)
            {
                SCOPED_TRACE(ModelName(model));
                models.SetModelType(model);
                const Block out = Process(models, MakeBlock(4 * rate, Sine(2.0, 0.1 * rate, rate), Sine(1.0, 0.3 * rate, rate)));
                ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](double y) { return std::fabs(y) < 100.0; }));
            }
        }
    }
}

// The cookbook's stored coefficients written out from its formulas, apart from the library: the
// kind's six coefficients, then the division by a0 as one reciprocal.
Dsp_old::BiquadStage::Coefficients Normalised(double a0, double a1, double a2, double b0, double b1, double b2)
{
    const double r = 1.0 / a0;
    return {-a1 * r, -a2 * r, b0 * r, b1 * r, b2 * r};
}

Dsp_old::BiquadStage::Coefficients CookbookPeak(double f, double gainDb, double q)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = f * 6.283185307179586;
    const double cs = std::cos(w);
    const double alpha = std::sin(w) / (2 * q);
    return Normalised(1 + alpha / a, -2 * cs, 1 - alpha / a, 1 + alpha * a, -2 * cs, 1 - alpha * a);
}

Dsp_old::BiquadStage::Coefficients CookbookAllPass(double f, double q)
{
    const double w = f * 6.283185307179586;
    const double cs = std::cos(w);
    const double alpha = std::sin(w) / (2 * q);
    return Normalised(1 + alpha, -2 * cs, 1 - alpha, 1 - alpha, -2 * cs, 1 + alpha);
}

Dsp_old::BiquadStage::Coefficients CookbookHighShelf(double f, double gainDb, double slope)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = f * 6.283185307179586;
    const double cs = std::cos(w);
    const double alpha = std::sqrt((1 / slope - 1) * (1 / a + a) + 2) * (std::sin(w) * 0.5);
    const double t = 2 * std::sqrt(a) * alpha;
    return Normalised((a + 1) - (a - 1) * cs + t, 2 * ((a - 1) - (a + 1) * cs), (a + 1) - (a - 1) * cs - t,
                      a * ((a + 1) + (a - 1) * cs + t), -2 * a * ((a - 1) + (a + 1) * cs), a * ((a + 1) + (a - 1) * cs - t));
}

// The three set-ups of a preparation (in FilterOf's order), each with its corner in Hz.
struct ModelBiquad
{
    const char* name;
    double (*cornerHz)(double tolerance);
    Dsp_old::BiquadStage::Coefficients (*cookbook)(double f);
};

const ModelBiquad kModelBiquads[] = {
    {"harmonics peak", [](double tolerance) { return tolerance * 500 + 500; },
     [](double f) { return CookbookPeak(f, -20.0, 0.31); }},
    {"harmonics all-pass", [](double tolerance) { return tolerance * 2000 + 2000; },
     [](double f) { return CookbookAllPass(f, 0.707); }},
    {"crosstalk shelf", [](double) { return 5000.0; }, [](double f) { return CookbookHighShelf(f, 18.0, 0.5); }},
};

Dsp_old::Cascade& FilterOf(AnalogModels& models, int k)
{
    switch (k)
    {
    case 0:
        return models.harmonicsPeak;
    case 1:
        return models.harmonicsAllPass;
    default:
        return models.crosstalkShelf;
    }
}

// What a preparation must store: the cookbook's coefficients for the corner wherever they make a
// stable filter below the Nyquist frequency; only where they cannot, those of 0.45 of the rate.
Dsp_old::BiquadStage::Coefficients ExpectedSetup(const ModelBiquad& b, double tolerance, int32_t rate)
{
    const double f = b.cornerHz(tolerance) / rate;
    return f < 0.5 && IsStable(b.cookbook(f)) ? b.cookbook(f) : b.cookbook(0.45);
}

bool SameCoefficients(const Dsp_old::BiquadStage::Coefficients& x, const Dsp_old::BiquadStage::Coefficients& y)
{
    const double a[] = {x.c1, x.c2, x.b0, x.b1, x.b2};
    const double b[] = {y.c1, y.c2, y.b0, y.b1, y.b2};
    return std::memcmp(a, b, sizeof a) == 0;
}

// Every rate at which the cookbook set-up is sound keeps it bit for bit, also where a corner lies
// above 0.45 of the rate (the shelf's 5 kHz at 11025 Hz is 0.4535 of it); the low rates at which a
// corner reaches the Nyquist frequency keep the held corner.
TEST(AnalogModels, BiquadsKeepTheCookbookSetUpWhereverItIsStable)
{
    const ScopedPlatform scope(Platform::MacOS);
    ASSERT_GT(5000.0 / 11025, 0.45);
    ASSERT_TRUE(IsStable(CookbookHighShelf(5000.0 / 11025, 18.0, 0.5)));
    for (int32_t rate : {192000, 48000, 44100, 22050, 11025, 10500, 10050, 10001, 10000, 8000, 4800, 4500, 4000, 2000,
                         1150, 1000, 100, 1})
    {
        for (double tolerance : {-0.09, 0.0, 0.10})
        {
            AnalogModels models;
            Prepare(models, {.rate = rate, .tolerance = tolerance});
            for (int k = 0; k < 3; ++k)
            {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, tolerance " << tolerance << ", " << kModelBiquads[k].name);
                const Dsp_old::BiquadStage::Coefficients& stored = FilterOf(models, k).GetStages()[0].target;
                EXPECT_TRUE(SameCoefficients(stored, ExpectedSetup(kModelBiquads[k], tolerance, rate)));
                EXPECT_TRUE(IsStable(stored));
            }
        }
    }
}

// At 11025 Hz the models render what the cookbook coefficients give: the same chain, run plainly
// with the three biquads set from the formulas above, gives the same bits in every model.
TEST(AnalogModels, RendersAt11025HzAsTheCookbookSetUpsGive)
{
    const int32_t rate = 11025;
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        const ScopedPlatform scope(platform);
        for (int32_t model : kModels)
        {
            SCOPED_TRACE(::testing::Message() << ModelName(model) << (platform == Platform::Windows ? ", Windows" : ""));
            const ::Setup setup{.model = model, .rate = rate, .tolerance = 0.10};
            AnalogModels models;
            Prepare(models, setup);
            AnalogModels twin;
            Prepare(twin, setup);
            for (int k = 0; k < 3; ++k)
            {
                const double f = kModelBiquads[k].cornerHz(setup.tolerance) / rate;
                const Dsp_old::BiquadStage::Coefficients c = kModelBiquads[k].cookbook(f);
                FilterOf(twin, k).StoreCoefficients(c.c1, c.c2, c.b0, c.b1, c.b2);
            }
            StageByStage reference(twin);
            long frame = 0;
            for (int n : {1, 64, 500, 3000, 4096, 77})
            {
                Block block = MakeBlock(n, [&](int i) { return 0.8 * std::sin(0.9 * (frame + i)); },
                                        [&](int i) { return 0.3 * std::sin(0.05 * (frame + i)); });
                Block expected = block;
                models.ProcessOversampled(block.data(), n);
                reference.ProcessOversampled(expected.data(), n);
                frame += n;
                ASSERT_EQ(std::memcmp(block.data(), expected.data(), block.size() * sizeof(double)), 0) << "block of " << n;
            }
        }
    }
}

struct PoisonCase
{
    const char* name;
    double value;
};

// A filter memory that holds NaN or an infinity would keep the output non-finite for good: a
// preparation clears it, and leaves every healthy memory as it is.
TEST(AnalogModels, PreparationClearsOnlyMemoriesThatAreNotFinite)
{
    const ScopedPlatform scope(Platform::MacOS);
    const PoisonCase values[] = {{"NaN", std::nan("")}, {"+inf", HUGE_VAL}, {"-inf", -HUGE_VAL}};
    const char* const filters[] = {"inputHighPass", "outputHighPass", "outputLowPass",
                                   "harmonicsPeak", "harmonicsAllPass", "crosstalkShelf"};
    for (const PoisonCase& value : values)
    {
        for (int target = 0; target < 6; ++target)
        {
            SCOPED_TRACE(::testing::Message() << filters[target] << " holds " << value.name);
            AnalogModels models;
            Prepare(models, {.model = AnalogModels::kTransistor, .rate = 44100});
            Process(models, MakeBlock(1000, Sine(0.5, 440.0, 44100.0), Sine(0.5, 660.0, 44100.0)));
            FirstOrderFilter* firstOrder[3] = {&models.inputHighPass, &models.outputHighPass, &models.outputLowPass};
            Dsp_old::CascadeFilter* biquads[3] = {&models.harmonicsPeak, &models.harmonicsAllPass, &models.crosstalkShelf};
            if (target < 3)
            {
                firstOrder[target]->previousOutput[1] = value.value;
            }
            else
            {
                biquads[target - 3]->GetState()[1].v[1] = value.value;
            }
            const std::vector<double> before = Memories(models);

            models.SetOversampling(1);
            const std::vector<double> after = Memories(models);
            // Memories() lists the three first-order filters, four tube-stage filters, then the
            // biquads; the tube stages are cleared and settled by every preparation.
            const std::size_t firstOrderEnd = 12;
            const std::size_t biquadStart = 28;
            for (std::size_t i = 0; i < after.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(after[i])) << "memory " << i;
                const bool poisonedFilter = target < 3 ? i / 4 == static_cast<std::size_t>(target)
                                                       : i >= biquadStart && (i - biquadStart) / 13 == static_cast<std::size_t>(target - 3);
                const bool tubeStage = i >= firstOrderEnd && i < biquadStart;
                const bool memory = i < biquadStart || (i - biquadStart) % 13 < 8;
                if (poisonedFilter && memory)
                {
                    EXPECT_EQ(after[i], 0.0) << "memory " << i;
                }
                else if (!tubeStage && memory)
                {
                    EXPECT_EQ(after[i], before[i]) << "memory " << i;
                }
            }
            const Block out = Process(models, MakeBlock(1000, Sine(0.5, 440.0, 44100.0), Sine(0.5, 660.0, 44100.0)));
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](double y) { return std::isfinite(y); }));
        }
    }
}

TEST(AnalogModels, WindowsProfileFadesTheBiquadsInOverTheFirstBlock)
{
    const int32_t rate = 48000;
    const int block = 512;
    // Half a second: the difference left by the first block also has to leave the 10 Hz high-pass.
    const int blocks = 48;
    const Block input = MakeBlock(blocks * block, Sine(0.5, 1000.0, rate, kPi / 2.0), Zero());
    struct Case
    {
        int32_t model;
        int channel; // where the biquad's effect shows: the crosstalk on the right, the all-pass on the left
    };
    const Case cases[] = {{AnalogModels::kOpAmp, 1}, {AnalogModels::kTransistor, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ModelName(c.model));
        Block outs[2];
        const Platform platforms[2] = {Platform::MacOS, Platform::Windows};
        for (int p = 0; p < 2; ++p)
        {
            const ScopedPlatform scope(platforms[p]);
            AnalogModels models;
            Prepare(models, {.model = c.model, .rate = rate});
            outs[p] = input;
            for (int b = 0; b < blocks; ++b)
            {
                models.ProcessOversampled(outs[p].data() + 2 * b * block, block);
            }
        }
        const Block& mac = outs[0];
        const Block& win = outs[1];
        auto compare = [&](int first, int last, double& scale, double& difference) {
            scale = 0.0;
            difference = 0.0;
            for (int i = first; i < last; ++i)
            {
                scale = std::max(scale, std::fabs(mac[2 * i + c.channel]));
                difference = std::max(difference, std::fabs(mac[2 * i + c.channel] - win[2 * i + c.channel]));
            }
        };
        double scale = 0.0;
        double difference = 0.0;
        // Coefficients start from zero: the first frames are almost silent, the macOS ones are not.
        compare(0, 16, scale, difference);
        EXPECT_GT(difference, 0.9 * scale);
        compare(0, block, scale, difference);
        EXPECT_GT(difference, 0.1 * scale);
        // Once the fade is through the filters' memories both profiles agree.
        compare((blocks - 1) * block, blocks * block, scale, difference);
        EXPECT_LT(difference, 1e-9 * scale);
    }
}

TEST(AnalogModels, UnknownModelRunsOnlyTheFiltersAndHeadroom)
{
    const ScopedPlatform scope(Platform::MacOS);
    const int32_t rate = 48000;
    const int frames = 2048;
    // A level that would saturate any model passes linearly.
    const Block input = MakeBlock(frames, Sine(10.0, 1000.0, rate), Zero());
    for (int32_t model : {-1, 3, 100})
    {
        SCOPED_TRACE(model);
        AnalogModels models;
        Prepare(models, {.model = model, .rate = rate});
        const Block out = Process(models, input);
        OnePole in = OnePole::HighPass(10.0, rate);
        OnePole hp = OnePole::HighPass(10.0, rate);
        OnePole lp = OnePole::LowPass(20000.0, rate);
        const double gain = HeadroomGain(18.0, 0.0);
        double worst = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double expected = lp.Tick(0, hp.Tick(0, in.Tick(0, input[2 * i] / gain))) * gain;
            worst = std::max(worst, std::fabs(out[2 * i] - expected));
        }
        EXPECT_LT(worst, 1e-12);
        // The right channel still carries the crosstalk.
        EXPECT_GT(MaxAbs(out), 5.0);
        double right = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            right = std::max(right, std::fabs(out[2 * i + 1]));
        }
        EXPECT_GT(right, 10.0 * kCrosstalkLevel * 0.5);
        EXPECT_LT(right, 10.0 * kCrosstalkLevel * 2.0);
    }
}

TEST(AnalogModels, EmptyBlockChangesNothing)
{
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        const ScopedPlatform scope(platform);
        for (int32_t model : kModels)
        {
            SCOPED_TRACE(::testing::Message() << ModelName(model) << (platform == Platform::MacOS ? " macOS" : " Windows"));
            AnalogModels models;
            Prepare(models, {.model = model, .hiss = false});
            Process(models, MakeBlock(300, Sine(0.8, 700.0, 48000.0), Sine(0.4, 90.0, 48000.0)));
            models.SetHiss(true);
            const std::vector<double> before = Memories(models);
            double buffer[4] = {0.25, -0.5, 0.75, -1.0};
            std::srand(5);
            const int expectedDraw = std::rand();
            std::srand(5);
            models.ProcessOversampled(buffer, 0);
            models.ProcessStage(buffer, 0);
            EXPECT_EQ(buffer[0], 0.25);
            EXPECT_EQ(buffer[1], -0.5);
            EXPECT_EQ(buffer[2], 0.75);
            EXPECT_EQ(buffer[3], -1.0);
            EXPECT_EQ(Memories(models), before);
            if (platform == Platform::MacOS)
            {
                EXPECT_EQ(std::rand(), expectedDraw);
            }
        }
    }
}

TEST(AnalogModels, ConstructionAndRateSettingsFollowTheProjectDecisions)
{
    // Built in zeroed storage, so a field read before its own initialiser shows up as 0.
    alignas(AnalogModels) unsigned char storage[sizeof(AnalogModels)];
    std::memset(storage, 0, sizeof(storage));
    AnalogModels& models = *new (storage) AnalogModels;
    // Before any preparation: the 18 dB, age 0 gain, and biquads that pass their input unchanged.
    EXPECT_NEAR(models.GetHeadroomGain(), HeadroomGain(18.0, 0.0), 1e-12);
    for (const Dsp_old::Cascade* f : std::initializer_list<const Dsp_old::Cascade*>{
             &models.harmonicsPeak, &models.harmonicsAllPass, &models.crosstalkShelf})
    {
        const Dsp_old::BiquadStage::Coefficients& k = f->GetStages()[0].target;
        EXPECT_EQ(k.b0, 1.0);
        EXPECT_EQ(k.b1, 0.0);
        EXPECT_EQ(k.b2, 0.0);
        EXPECT_EQ(k.c1, 0.0);
        EXPECT_EQ(k.c2, 0.0);
    }

    models.SetSampleRate(48000);
    models.SetSampleRate(0);
    models.SetSampleRate(-44100);
    EXPECT_EQ(models.GetHostRate(), 48000);
    models.~AnalogModels();
}

TEST(AnalogModels, ProcessingDoesNotAllocate)
{
    const ScopedPlatform scope(Platform::MacOS);
    for (int32_t factor : {1, 2})
    {
        for (int32_t model : kModels)
        {
            SCOPED_TRACE(::testing::Message() << ModelName(model) << ", factor " << factor);
            AnalogModels models;
            Prepare(models, {.model = model, .hiss = true, .factor = factor});
            Block block = MakeBlock(5000, Sine(0.5, 440.0, 48000.0), Sine(0.5, 660.0, 48000.0));
            allocationCount = 0;
            countAllocations = true;
            models.ProcessOversampled(block.data(), 4096);
            models.ProcessOversampled(block.data(), 5000);
            models.ProcessStage(block.data(), 5000);
            countAllocations = false;
            EXPECT_EQ(allocationCount.load(), 0);
        }
    }
}

} // namespace
