// Restores fuzzed states the ways hosts restore them: the VST3 component's setState and the
// controller's setComponentState (a host named like WaveLab, whose short reads report failure,
// included), through host streams that deliver any number of bytes per read, fail reads and
// seeks in the ways real hosts do, and the AAX chunk write and compare with any size in the
// chunk record. After every restore the instance must hold each parameter within its range with
// auto gain off, save a state that restores to itself, and process a block to finite output.
//
// Input: byte 0 chooses the call, byte 1 the stream's largest piece, byte 2 how the stream fails,
// bytes 3 to 6 the AAX record's size; the rest is the state. With VORLEX_FUZZ_SEEDS naming a
// folder, the seeds (saved states of the plug-in itself, whole and cut) are written there first.

#include "aax/IPlugAAX.h"
#include "plugin/CreatePlugin.h"
#include "plugin/Identity.h"
#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"
#include "vst3/IPlugVST3.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlockFrames = 64;
constexpr std::size_t kHeaderBytes = 7;

enum class Call : uint8_t
{
    ComponentSetState,
    ControllerSetComponentState,
    WaveLabSetState,
    AaxSetChunk,
    AaxCompareChunk,
    Count,
};

// How a host's stream answers a read it cannot serve whole.
enum class ReadFailure : uint8_t
{
    Never,     // fewer bytes, or none at the end, with success
    AtEnd,     // a read at the end fails
    WhenShort, // any read that delivers fewer bytes than asked fails
    Always,    // every read reports failure, with or without bytes
    Count,
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "StateRestoreFuzzer: %s\n", what);
    std::abort();
}

// A host's state stream over the fuzzed bytes.
class FuzzStream : public IBStream
{
public:
    FuzzStream(std::vector<uint8_t> bytes, int32 largestPiece, ReadFailure failure, bool seekFails)
        : bytes(std::move(bytes)), largestPiece(largestPiece), failure(failure), seekFails(seekFails)
    {
    }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int64 available = static_cast<int64>(bytes.size()) - position;
        const int64 n = std::max<int64>(0, std::min<int64>({numBytes, available, largestPiece}));
        if (n > 0)
        {
            std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        }
        position += n;
        if (numBytesRead != nullptr)
        {
            *numBytesRead = static_cast<int32>(n);
        }
        const bool fails = failure == ReadFailure::Always || (failure == ReadFailure::AtEnd && n == 0 && numBytes > 0)
                           || (failure == ReadFailure::WhenShort && n < numBytes);
        return fails ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
        {
            return kInvalidArgument;
        }
        const auto end = static_cast<std::size_t>(position + numBytes);
        if (end > bytes.size())
        {
            bytes.resize(end);
        }
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
        {
            *numBytesWritten = numBytes;
        }
        return kResultOk;
    }

    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64>(bytes.size());
        if (seekFails || base + pos < 0)
        {
            return kResultFalse;
        }
        position = base + pos;
        if (result != nullptr)
        {
            *result = position;
        }
        return kResultOk;
    }

    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos != nullptr)
        {
            *pos = position;
        }
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    int32 largestPiece;
    ReadFailure failure;
    bool seekFails;
    int64 position = 0;
};

// One VST3 instance of this process's wrapper, initialised by a host of the given name and set up
// for stereo processing in 64 bits.
struct Vst3Instance
{
    explicit Vst3Instance(const char* hostName) : application(hostName)
    {
        component = owned(static_cast<IComponent*>(new IPlugVST3(CreatePlugin())));
        processor = QueryInterface<IAudioProcessor>(component);
        controller = QueryInterface<IEditController>(component);
        if (!processor || !controller || component->initialize(&application) != kResultOk)
        {
            Fail("the VST3 instance did not start");
        }
        ProcessSetup setup{kRealtime, kSample64, kBlockFrames, kRate};
        if (processor->setupProcessing(setup) != kResultOk)
        {
            Fail("the VST3 instance refused its set-up");
        }
    }

    ~Vst3Instance() { component->terminate(); }

    IPlugBase& Plug() { return static_cast<IPlugVST3*>(component.get())->Plug(); }

    std::vector<uint8_t> Save()
    {
        FuzzStream stream({}, 128, ReadFailure::Never, false);
        if (component->getState(&stream) != kResultOk)
        {
            Fail("saving the VST3 state failed");
        }
        return stream.Bytes();
    }

    Vst3HostApplication application;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
};

struct AaxInstance
{
    AaxInstance() : effect(CreatePlugin())
    {
        if (effect.Initialize(AaxEffectInitInfo{kRate, kBlockFrames, 0x00010002, 0x00010002}) != kAaxSuccess)
        {
            Fail("the AAX instance did not start");
        }
    }

    AaxPlugInChunk Save()
    {
        AaxPlugInChunk chunk;
        if (effect.GetChunk(static_cast<AAX_CTypeID>(effect.Plug().GetUniqueID()), &chunk) != kAaxSuccess)
        {
            Fail("reading the AAX chunk failed");
        }
        return chunk;
    }

    IPlugAAX effect;
};

struct Instances
{
    Vst3Instance host{"Vorlex Fuzz Host"};
    Vst3Instance waveLab{"WaveLab Pro"};
    AaxInstance aax;
};

Instances& TheInstances()
{
    // Kept for the whole run, so every input restores over what the inputs before it left.
    static Instances instances;
    return instances;
}

void CheckParameters(IPlugBase& plug)
{
    for (int i = 0; i < plug.NParams(); ++i)
    {
        const IParam& param = *plug.GetParam(i);
        const double v = param.Value();
        if (!std::isfinite(v) || v < param.GetMin() || v > param.GetMax())
        {
            Fail("a restored parameter lies outside its range");
        }
    }
    // A restored value need not lie on the switch's steps; 0.5 and above is on.
    if (plug.GetParam(kAutoGain)->Value() >= 0.5)
    {
        Fail("auto gain is on after a restore");
    }
}

void CheckProcessing(Vst3Instance& instance)
{
    std::vector<double> in[2] = {std::vector<double>(kBlockFrames), std::vector<double>(kBlockFrames)};
    std::vector<double> out[2] = {std::vector<double>(kBlockFrames), std::vector<double>(kBlockFrames)};
    for (int i = 0; i < kBlockFrames; ++i)
    {
        in[0][static_cast<std::size_t>(i)] = 0.5 * std::sin(0.1 * i);
        in[1][static_cast<std::size_t>(i)] = 0.3 * std::sin(0.07 * i);
    }
    double* inPointers[2] = {in[0].data(), in[1].data()};
    double* outPointers[2] = {out[0].data(), out[1].data()};
    Vst3ProcessBlock<double> block(inPointers, outPointers, 2, kBlockFrames, kRealtime);
    if (instance.processor->process(block.data) != kResultOk)
    {
        Fail("processing after a restore failed");
    }
    for (const std::vector<double>& channel : out)
    {
        if (!std::all_of(channel.begin(), channel.end(), [](double y) { return std::isfinite(y); }))
        {
            Fail("processing after a restore gave a non-finite sample");
        }
    }
}

void CheckVst3(Vst3Instance& instance)
{
    CheckParameters(instance.Plug());
    const std::vector<uint8_t> saved = instance.Save();
    FuzzStream again(saved, 128, ReadFailure::Never, false);
    if (instance.component->setState(&again) != kResultOk || instance.Save() != saved)
    {
        Fail("a saved VST3 state does not restore to itself");
    }
    CheckProcessing(instance);
}

void CheckAax(AaxInstance& instance)
{
    CheckParameters(instance.effect.Plug());
    const AaxPlugInChunk saved = instance.Save();
    bool equal = false;
    if (instance.effect.CompareActiveChunk(&saved, &equal) != kAaxSuccess || !equal)
    {
        Fail("the AAX chunk read does not compare equal to the state it came from");
    }
    if (instance.effect.SetChunk(saved.fourCharCode, &saved) != kAaxSuccess || instance.Save().data != saved.data)
    {
        Fail("a read AAX chunk does not write back to itself");
    }
}

void WriteSeed(const std::string& folder, const std::string& name, uint8_t call, const std::vector<uint8_t>& state,
               int32_t recordSize)
{
    std::vector<uint8_t> input = {call, 127, 0};
    const auto* size = reinterpret_cast<const uint8_t*>(&recordSize);
    input.insert(input.end(), size, size + 4);
    input.insert(input.end(), state.begin(), state.end());
    const std::string path = folder + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
}

// Saved states of the plug-in itself, for every call, whole and cut short.
void WriteSeeds(const std::string& folder)
{
    const std::vector<uint8_t> stream = TheInstances().host.Save();
    const std::vector<uint8_t> chunk = TheInstances().aax.Save().data;
    for (uint8_t call = 0; call < static_cast<uint8_t>(Call::Count); ++call)
    {
        const bool aax = call >= static_cast<uint8_t>(Call::AaxSetChunk);
        const std::vector<uint8_t>& whole = aax ? chunk : stream;
        const auto size = static_cast<int32_t>(whole.size());
        WriteSeed(folder, "whole-" + std::to_string(call), call, whole, size);
        WriteSeed(folder, "cut-" + std::to_string(call), call, std::vector<uint8_t>(whole.begin(), whole.begin() + 40), 40);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("VORLEX_FUZZ_SEEDS"))
    {
        WriteSeeds(folder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < kHeaderBytes)
    {
        return -1; // not an input of this target: kept out of the corpus
    }
    const auto call = static_cast<Call>(data[0] % static_cast<uint8_t>(Call::Count));
    const int32 largestPiece = 1 + (data[1] & 0x7F);
    const auto failure = static_cast<ReadFailure>((data[2] & 0x0F) % static_cast<uint8_t>(ReadFailure::Count));
    const bool seekFails = (data[2] & 0x10) != 0;
    int32_t recordSize = 0;
    std::memcpy(&recordSize, data + 3, 4);
    const std::vector<uint8_t> state(data + kHeaderBytes, data + size);

    Instances& instances = TheInstances();
    switch (call)
    {
    case Call::ComponentSetState:
    case Call::ControllerSetComponentState:
    case Call::WaveLabSetState:
    {
        Vst3Instance& instance = call == Call::WaveLabSetState ? instances.waveLab : instances.host;
        FuzzStream stream(state, largestPiece, failure, seekFails);
        if (call == Call::ControllerSetComponentState)
        {
            instance.controller->setComponentState(&stream);
        }
        else
        {
            instance.component->setState(&stream);
        }
        CheckVst3(instance);
        break;
    }
    case Call::AaxSetChunk:
    case Call::AaxCompareChunk:
    {
        AaxPlugInChunk chunk;
        // The plug-in's own code most of the time, so that the chunk is read; any other value too.
        chunk.fourCharCode = (data[1] & 0x80) != 0 ? static_cast<AAX_CTypeID>(recordSize)
                                                   : static_cast<AAX_CTypeID>(instances.aax.effect.Plug().GetUniqueID());
        chunk.size = recordSize;
        chunk.data = state;
        if (call == Call::AaxSetChunk)
        {
            instances.aax.effect.SetChunk(chunk.fourCharCode, &chunk);
        }
        else
        {
            bool equal = false;
            instances.aax.effect.CompareActiveChunk(&chunk, &equal);
        }
        CheckAax(instances.aax);
        break;
    }
    case Call::Count:
        break;
    }
    return 0;
}
