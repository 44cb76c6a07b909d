// A tiny command-line VST3 host: loads the VorlexColmeridian bundle as a host does, renders two
// seconds of a 440 Hz sine at 48 kHz through each circuit model and writes one 32-bit float WAV
// file per model, printing each output's peak and RMS level.
//
//   RenderHost [OUTPUT_DIR] [--bundle PATH] [--no-hiss]
//
// OUTPUT_DIR (made when missing) defaults to the current directory; PATH defaults to the bundle
// of this build. --no-hiss switches "Analog Hiss" off, so that renders of two builds can be
// compared sample for sample.

#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef VORLEX_VST3_BUNDLE
// Used only when the build does not define VORLEX_VST3_BUNDLE; the path is then relative to the
// working directory, and --bundle replaces it at run time.
#define VORLEX_VST3_BUNDLE "VorlexColmeridian.vst3"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

constexpr double kRateHz = 48000.0;
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 0.5; // -6 dBFS
constexpr double kSeconds = 2.0;
// At 48 kHz the two seconds come to 96000 frames, which is 187 full blocks of 512 and one last
// block of 256.
constexpr int kBlockFrames = 512;
constexpr int kChannels = 2;
// Normalised value: Run spreads the models evenly over 0 to 1 by the parameter's step count.
constexpr ParamID kModelParam = 1; // the circuit model, "Colmeridian type"
// Sent, as 0.0, only under --no-hiss; otherwise the plug-in keeps its own default.
constexpr ParamID kHissParam = 2;  // "Analog Hiss"

// One parameter's change at the start of a block: a queue with one point.
class StartPoint : public IParamValueQueue
{
public:
    // A read-only queue the host owns: its one point sits at sample offset 0, any other index is
    // refused, and addPoint adds nothing. addRef and release return 1 and never delete, so its
    // life is that of the vector holding it.
    StartPoint(ParamID id, double value) : id(id), value(value) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& pointValue) override
    {
        if (index != 0)
        {
            return kInvalidArgument;
        }
        sampleOffset = 0;
        pointValue = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    // Answers no interface id, FUnknown included; the plug-in only uses it through the pointer it
    // is handed.
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParamID id;
    double value;
};

// The changes of the first block: one start point per parameter, all added before processing.
class StartChanges : public IParameterChanges
{
public:
    // getParameterData hands out pointers into this vector, so every Add must come before the
    // first process call; a later Add could reallocate and move the points.
    void Add(ParamID id, double value) { points.emplace_back(id, value); }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(points.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        // Any index out of range, negative ones included, gives nullptr rather than reading past
        // the vector.
        return index >= 0 && index < getParameterCount() ? &points[static_cast<std::size_t>(index)] : nullptr;
    }
    // Carries input changes only, so the plug-in cannot add a queue to it.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<StartPoint> points;
};

// "Op. Amp." becomes "Op-Amp": letters and digits kept, anything else one dash between them.
std::string FileSlug(const std::string& name)
{
    // Trace for "Op. Amp.": 'O','p' kept, '.' adds a dash, the space adds nothing because a dash
    // is already last, 'A','m','p' kept, the final '.' adds a dash that the loop below removes. A
    // leading non-alphanumeric adds nothing, since the slug is still empty.
    std::string slug;
    for (char c : name)
    {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
        {
            slug += c;
        }
        else if (!slug.empty() && slug.back() != '-')
        {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-')
    {
        slug.pop_back();
    }
    // A name with no letters or digits, or an empty one, still gives a usable file name.
    return slug.empty() ? "model" : slug;
}

template <class T>
void Put(std::ofstream& file, T value)
{
    // Writes sizeof(T) bytes exactly as they lie in memory; callers give T explicitly, so
    // Put<uint16_t> writes two bytes even when passed an int.
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// An IEEE-float WAV file (format 3) with the fact chunk that format asks for; little-endian host.
void WriteWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rateHz)
{
    std::ofstream file(path, std::ios::binary);
    if (!file)
    {
        throw std::runtime_error("cannot write " + path);
    }
    // For 96000 stereo frames: 192000 floats, 768000 data bytes and a block align of 8.
    const auto frames = static_cast<uint32_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    const auto blockAlign = static_cast<uint16_t>(channels * sizeof(float));
    file.write("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE" (4), fmt header and body (8 + 18),
    // fact (8 + 4) and data (8 + 768000), 768050 bytes for the renders here.
    Put<uint32_t>(file, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    file.write("WAVE", 4);
    file.write("fmt ", 4);
    // An 18-byte fmt body, so the extension size field written below (0) is included.
    Put<uint32_t>(file, 18);
    Put<uint16_t>(file, 3);
    Put<uint16_t>(file, static_cast<uint16_t>(channels));
    Put<uint32_t>(file, static_cast<uint32_t>(rateHz));
    // Bytes per second, 48000 × 8 = 384000 for stereo floats.
    Put<uint32_t>(file, static_cast<uint32_t>(rateHz) * blockAlign);
    Put<uint16_t>(file, blockAlign);
    Put<uint16_t>(file, 32);
    Put<uint16_t>(file, 0);
    file.write("fact", 4);
    Put<uint32_t>(file, 4);
    // The fact chunk holds the frame count per channel, not the sample count.
    Put<uint32_t>(file, frames);
    file.write("data", 4);
    Put<uint32_t>(file, dataBytes);
    file.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(dataBytes));
    // A stream's failure state persists, so one check after the last write catches any failed
    // write above.
    if (!file)
    {
        throw std::runtime_error("cannot write " + path);
    }
}

double ToDbfs(double level)
{
    // For example, 0.5 gives about -6.02 dBFS; a silent output gives negative infinity instead of
    // a log10 domain error.
    return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

struct Rendered
{
    // Left and right samples alternate, frame by frame; peak and rms pool both channels.
    std::vector<float> interleaved;
    double peak = 0.0;
    double rms = 0.0;
};

// One fresh instance, set to `modelValue` (and with its hiss switched off unless `hiss`), renders
// the tone in 32-bit stereo blocks.
Rendered RenderModel(IPluginFactory& factory, const TUID classId, double modelValue, bool hiss)
{
    // Declared before the component, so it is destroyed after the instance is released, also when
    // a throw leaves early.
    Vst3HostApplication application("Vorlex RenderHost");
    void* obj = nullptr;
    if (factory.createInstance(reinterpret_cast<FIDString>(classId), reinterpret_cast<FIDString>(IComponent::iid.toTUID()),
                               &obj)
            != kResultOk
        || obj == nullptr)
    {
        throw std::runtime_error("the factory made no instance");
    }
    // owned adopts the reference createInstance returned without adding one; the IPtr releases it
    // on every exit.
    IPtr<IComponent> component = owned(static_cast<IComponent*>(obj));
    IPtr<IAudioProcessor> processor = QueryInterface<IAudioProcessor>(component);
    // initialize runs only when the processor interface was found.
    if (!processor || component->initialize(&application) != kResultOk)
    {
        throw std::runtime_error("the instance is no audio processor");
    }
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    // Fields in order: process mode, sample size, largest block, sample rate.
    ProcessSetup setup{kOffline, kSample32, kBlockFrames, kRateHz};
    // Buses are arranged before processing is set up, and both happen before activation.
    if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue || processor->setupProcessing(setup) != kResultOk)
    {
        component->terminate();
        throw std::runtime_error("the instance refused stereo at 48 kHz");
    }
    component->setActive(true);
    processor->setProcessing(true);

    // 2.0 × 48000 = 96000 frames, always above zero, so the RMS division below is never by zero.
    const int totalFrames = static_cast<int>(kSeconds * kRateHz);
    Rendered result;
    // Reserving all 192000 samples keeps push_back from reallocating during the render.
    result.interleaved.reserve(static_cast<std::size_t>(totalFrames * kChannels));
    std::vector<std::vector<float>> inputs(kChannels, std::vector<float>(kBlockFrames));
    std::vector<std::vector<float>> outputs(kChannels, std::vector<float>(kBlockFrames));
    // The per-channel vectors are never resized, so these pointers stay valid for every block.
    float* inPointers[kChannels] = {inputs[0].data(), inputs[1].data()};
    float* outPointers[kChannels] = {outputs[0].data(), outputs[1].data()};
    StartChanges settings;
    settings.Add(kModelParam, modelValue);
    if (!hiss)
    {
        settings.Add(kHissParam, 0.0);
    }
    double sumOfSquares = 0.0;

    for (int done = 0; done < totalFrames; done += kBlockFrames)
    {
        const int n = std::min(kBlockFrames, totalFrames - done);
        for (int i = 0; i < n; ++i)
        {
            // Time comes from the absolute frame index, so the sine continues across block edges
            // without a phase jump.
            const double t = static_cast<double>(done + i) / kRateHz;
            const auto x = static_cast<float>(kToneAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * t));
            inputs[0][static_cast<std::size_t>(i)] = x;
            inputs[1][static_cast<std::size_t>(i)] = x;
        }
        // Made anew for each block with that block's frame count; the buffers behind it hold 512
        // frames, enough for any block.
        Vst3ProcessBlock<float> block(inPointers, outPointers, kChannels, n, kOffline);
        // Changes go with the first block only; later blocks send none, so the settings hold for
        // the whole render.
        block.data.inputParameterChanges = done == 0 ? &settings : nullptr;
        if (processor->process(block.data) != kResultOk)
        {
            throw std::runtime_error("processing failed");
        }
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < kChannels; ++c)
            {
                const float y = outputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                result.interleaved.push_back(y);
                result.peak = std::max(result.peak, std::fabs(static_cast<double>(y)));
                sumOfSquares += static_cast<double>(y) * y;
            }
        }
    }
    // Pooled over all 192000 samples; an unchanged -6 dBFS sine would give 0.5/√2 ≈ 0.354, about
    // -9.03 dBFS.
    result.rms = std::sqrt(sumOfSquares / static_cast<double>(result.interleaved.size()));

    // Teardown runs in the reverse order of the start-up above.
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    return result;
}

int Run(const std::string& outputDir, const std::string& bundle, bool hiss)
{
    // Throws std::filesystem::filesystem_error on failure, which main reports like any other
    // exception.
    std::filesystem::create_directories(outputDir);
    // Declared before the factory, so the factory is released before the module's exit call and
    // unload.
    const Vst3Module module(bundle);
    IPtr<IPluginFactory> factory = owned(module.GetFactory());
    if (!factory)
    {
        throw std::runtime_error("the module has no factory");
    }
    PClassInfo info;
    int32 effectClass = -1;
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        // The first class in the audio effect category wins; after the break, info still holds
        // that class.
        if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            effectClass = i;
            break;
        }
    }
    if (effectClass < 0)
    {
        throw std::runtime_error("the factory has no audio effect class");
    }

    // The model names and count come from the plug-in's own parameter description.
    void* obj = nullptr;
    // A second instance of the same class, asked for IEditController, supplies the parameter
    // description.
    if (factory->createInstance(reinterpret_cast<FIDString>(info.cid),
                                reinterpret_cast<FIDString>(IEditController::iid.toTUID()), &obj)
            != kResultOk
        || obj == nullptr)
    {
        throw std::runtime_error("the factory made no instance");
    }
    IPtr<IEditController> describer = owned(static_cast<IEditController*>(obj));
    ParameterInfo modelInfo{};
    // Stays -1 when no parameter has the model id; a step count of 0 (a continuous parameter) is
    // refused too.
    int32 steps = -1;
    for (int32 i = 0; i < describer->getParameterCount(); ++i)
    {
        if (describer->getParameterInfo(i, modelInfo) == kResultOk && modelInfo.id == kModelParam)
        {
            steps = modelInfo.stepCount;
            break;
        }
    }
    if (steps < 1)
    {
        throw std::runtime_error("the plug-in declares no circuit model list");
    }

    // stepCount counts the gaps between values, so a step count of 2 means 3 models.
    std::printf("%s: %s, %d models, %.0f s of %.0f Hz at %.0f Hz\n", module.Path().c_str(), info.name, steps + 1,
                kSeconds, kToneHz, kRateHz);
    for (int32 m = 0; m <= steps; ++m)
    {
        // With steps = 2 the values are 0, 0.5 and 1.
        const double value = static_cast<double>(m) / steps;
        String128 text{};
        // The result is not checked; text starts zeroed, so a failed call gives an empty name and
        // the slug "model".
        describer->getParamStringByValue(kModelParam, value, text);
        const std::string name = Vst3String(text);
        // Each model gets a fresh instance, so no state carries from one render to the next.
        const Rendered rendered = RenderModel(*factory, info.cid, value, hiss);
        const std::string path = outputDir + "/VorlexColmeridian-" + FileSlug(name) + ".wav";
        WriteWav(path, rendered.interleaved, kChannels, static_cast<int>(kRateHz));
        std::printf("%-12s peak %7.2f dBFS  RMS %7.2f dBFS  %s\n", name.c_str(), ToDbfs(rendered.peak),
                    ToDbfs(rendered.rms), path.c_str());
    }
    // Every failure throws, so a return means every model was rendered and written.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string outputDir = ".";
    std::string bundle = VORLEX_VST3_BUNDLE;
    bool hiss = true;
    // Any argument that is not an option becomes the output directory; the last such argument
    // wins.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bundle" && i + 1 < argc)
        {
            bundle = argv[++i];
        }
        else if (arg == "--no-hiss")
        {
            hiss = false;
        }
        else if (arg == "-h" || arg == "--help")
        {
            // Help returns before any directory is made or module loaded.
            std::printf("usage: %s [OUTPUT_DIR] [--bundle PATH] [--no-hiss]\n", argv[0]);
            return 0;
        }
        else
        {
            outputDir = arg;
        }
    }
    // Every std::exception, from loading, processing or writing, becomes one message on stderr and
    // exit status 1.
    try
    {
        return Run(outputDir, bundle, hiss);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "RenderHost: %s\n", e.what());
        return 1;
    }
}
