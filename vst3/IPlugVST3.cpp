#include "vst3/IPlugVST3.h"

#include "framework/core/NumberText.h"
#include "vst3/Vst3Text.h"
#include "vst3/Vst3View.h"
#include "vst3/Vst3Failure.h"

#include "framework/core/ByteChunk.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

using InstanceLock = std::lock_guard<std::recursive_mutex>;

// The host's state stream is read in pieces of this many bytes.
constexpr int32 kStateReadPiece = 128;

// Writes all of `size` bytes; a stream that reports fewer bytes written, or a failure, did not
// take them. A stream that reports no count at all is judged by its result.
bool WriteWhole(IBStream& stream, void* data, int32 size)
{
    int32 written = -1;
    return stream.write(data, size, &written) == kResultOk && (written < 0 || written == size);
}

// The bypass flag that follows the chunk, which ends at byte `pos` of the host's stream. The
// restore's reads usually hold it already: then it is taken from those bytes, so a stream that
// cannot seek loses nothing, and a stream that can is left just after it, as a read there would
// leave it. Otherwise the stream is sought to `pos` and read there. A failed seek or read, or part
// of a flag, is no flag; a stream that ends at `pos` and reads nothing there with success holds
// none, which means off.
bool ReadBypassFlag(IBStream& stream, const ByteChunk& alreadyRead, int pos, int32& bypass)
{
    constexpr int kFlagSize = static_cast<int>(sizeof(int32));
    bypass = 0;
    if (alreadyRead.Size() - pos >= kFlagSize)
    {
        std::memcpy(&bypass, alreadyRead.GetBytes() + pos, kFlagSize);
        stream.seek(pos + kFlagSize, IBStream::kIBSeekSet, nullptr);
        return true;
    }
    if (alreadyRead.Size() != pos)
    {
        return false;
    }
    int64 reached = pos;
    if (stream.seek(pos, IBStream::kIBSeekSet, &reached) != kResultOk || reached != pos)
    {
        return false;
    }
    int32 numRead = 0;
    if (stream.read(&bypass, kFlagSize, &numRead) != kResultOk)
    {
        return false;
    }
    return numRead == 0 || numRead == kFlagSize;
}

bool SameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// The plain value a normalised one stands for, by the mapping IParam::SetNormalized stores.
double PlainFromNormalized(const IParam& param, double normalized)
{
    if (std::isnan(normalized))
    {
        return param.Value();
    }
    double v = param.GetMin() + std::pow(normalized, param.GetShape()) * (param.GetMax() - param.GetMin());
    if (param.Type() != IParam::kTypeDouble)
    {
        v = std::floor(v / param.GetStep() + 0.5) * param.GetStep();
    }
    else if (param.GetStep() == 1.0)
    {
        v = std::floor(v + 0.5);
    }
    v = std::min(v, param.GetMax());
    return std::max(v, param.GetMin());
}

bool IsListParam(const IParam& param)
{
    return param.Type() == IParam::kTypeBool || param.Type() == IParam::kTypeEnum;
}

bool IsValidArrangement(SpeakerArrangement arrangement)
{
    return arrangement == SpeakerArr::kMono || arrangement == SpeakerArr::kStereo;
}

// One bit per output channel whose samples are all exactly zero, so the host may skip them.
template <class Sample>
uint64 SilentChannelsOf(Sample* const* channels, int32 numChannels, int nFrames)
{
    uint64 flags = 0;
    for (int32 c = 0; c < std::min<int32>(numChannels, 64); ++c)
    {
        const Sample* samples = channels[c];
        if (samples != nullptr && std::all_of(samples, samples + nFrames, [](Sample x) { return x == Sample(0); }))
        {
            flags |= uint64(1) << c;
        }
    }
    return flags;
}

uint64 SilentChannels(const AudioBusBuffers& bus, int32 sampleSize, int nFrames)
{
    if (sampleSize == kSample64)
    {
        return bus.channelBuffers64 != nullptr ? SilentChannelsOf(bus.channelBuffers64, bus.numChannels, nFrames) : 0;
    }
    return bus.channelBuffers32 != nullptr ? SilentChannelsOf(bus.channelBuffers32, bus.numChannels, nFrames) : 0;
}

} // namespace

IPlugVST3::IPlugVST3(std::unique_ptr<IPlugBase> plugIn)
    : plug(std::move(plugIn)),
      host(*plug),
      arrangement(SpeakerArr::kStereo),
      midiControllerValues(new std::atomic<double>[kMidiControllerCount])
{
    const int nParams = plug->NParams();
    plugParamPositions.assign(static_cast<std::size_t>(nParams), -1);
    for (int i = 0; i < nParams; ++i)
    {
        // A parameter of kind none is the plug-in's own business: the host never sees it.
        if (plug->GetParam(i)->Type() != IParam::kTypeNone)
        {
            plugParamPositions[static_cast<std::size_t>(i)] = static_cast<int>(paramList.size());
            paramList.push_back(ParamEntry{static_cast<ParamID>(i), ParamKind::Plug, i});
        }
    }
    bypassPosition = paramList.size();
    paramList.push_back(ParamEntry{kBypassParamId, ParamKind::Bypass, 0});
    paramList.push_back(ParamEntry{kPresetParamId, ParamKind::Preset, 0});
    // A plug-in that takes MIDI gets a parameter per controller, which hosts map MIDI CCs to.
    midiControllers = plug->DoesMIDI() ? kMidiControllerCount : 0;
    for (int cc = 0; cc < midiControllers; ++cc)
    {
        paramList.push_back(ParamEntry{static_cast<ParamID>(nParams + cc), ParamKind::MidiController, cc});
        midiControllerValues[cc].store(0.0, std::memory_order_relaxed);
    }

    blockChanges.resize(static_cast<std::size_t>(nParams));
    reportCountsBefore.resize(static_cast<std::size_t>(nParams));
    forwardedReports.resize(static_cast<std::size_t>(nParams));
    for (int i = 0; i < nParams; ++i)
    {
        forwardedReports[static_cast<std::size_t>(i)] = plug->ReportCount(i);
    }
    plug->SetEditHost(this);
}

IPlugVST3::~IPlugVST3()
{
    plug->SetEditHost(nullptr);
    if (componentHandler != nullptr)
    {
        componentHandler->release();
    }
    if (hostContext != nullptr)
    {
        hostContext->release();
    }
}

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
    {
        return kInvalidArgument;
    }
    void* found = nullptr;
    if (SameId(iid, FUnknown::iid) || SameId(iid, IPluginBase::iid) || SameId(iid, IComponent::iid))
    {
        found = static_cast<IComponent*>(this);
    }
    else if (SameId(iid, IAudioProcessor::iid))
    {
        found = static_cast<IAudioProcessor*>(this);
    }
    else if (SameId(iid, IEditController::iid))
    {
        found = static_cast<IEditController*>(this);
    }
    else if (SameId(iid, IMidiMapping::iid))
    {
        found = static_cast<IMidiMapping*>(this);
    }
    else if (SameId(iid, IProcessContextRequirements::iid))
    {
        found = static_cast<IProcessContextRequirements*>(this);
    }
    if (found == nullptr)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = found;
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef()
{
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API IPlugVST3::release()
{
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        delete this;
    }
    return left;
}

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
try
{
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        if (initialized)
        {
            return kResultFalse;
        }
        initialized = true;
        if (context != nullptr)
        {
            context->addRef();
        }
        hostContext = context;
    }
    bool wavelab = false;
    IHostApplication* application = nullptr;
    if (context != nullptr
        && context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&application)) == kResultOk
        && application != nullptr)
    {
        String128 name{};
        if (application->getName(name) == kResultOk)
        {
            wavelab = Vst3Text::ContainsIgnoringCase(Vst3Text::FromUtf16(name, 128), "wavelab");
        }
        application->release();
    }
    hostIsWavelab.store(wavelab, std::memory_order_relaxed);
    host.Initialize();
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::terminate()
{
    FUnknown* context = nullptr;
    IComponentHandler* handler = nullptr;
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        context = hostContext;
        handler = componentHandler;
        hostContext = nullptr;
        componentHandler = nullptr;
        initialized = false;
    }
    if (handler != nullptr)
    {
        handler->release();
    }
    if (context != nullptr)
    {
        context->release();
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID)
{
    // One object is component and controller: there is no separate controller class.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio)
    {
        return 1;
    }
    if (type == kEvent && dir == kInput && plug->DoesMIDI())
    {
        return 1;
    }
    return 0;
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
try
{
    if (index < 0 || index >= getBusCount(type, dir))
    {
        return kInvalidArgument;
    }
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio)
    {
        bus.channelCount = SpeakerArr::getChannelCount(arrangement.load(std::memory_order_relaxed));
        Vst3Text::CopyTo16(bus.name, 128, dir == kInput ? "Input" : "Output");
    }
    else
    {
        bus.channelCount = 16;
        Vst3Text::CopyTo16(bus.name, 128, "MIDI Input");
    }
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool)
{
    return index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
try
{
    if (state == nullptr)
    {
        return kInvalidArgument;
    }
    const InstanceLock lock(plug->Mutex());
    ByteChunk chunk;
    if (!plug->SaveState(&chunk))
    {
        return kResultFalse;
    }
    // Both parts are written whatever happens to the first; a stream that did not take them
    // holds no state the host could restore, and the host learns so.
    const bool chunkWritten = WriteWhole(*state, const_cast<uint8_t*>(chunk.GetBytes()), chunk.Size());
    int32 bypass = host.IsBypassed() ? 1 : 0;
    const bool flagWritten = WriteWhole(*state, &bypass, static_cast<int32>(sizeof bypass));
    return chunkWritten && flagWritten ? kResultOk : kResultFalse;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
try
{
    return RestoreState(state);
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* state)
try
{
    return RestoreState(state);
}
catch (...)
{
    return CurrentFailure();
}

tresult IPlugVST3::RestoreState(IBStream* state)
{
    if (state == nullptr)
    {
        return kInvalidArgument;
    }
    const InstanceLock lock(plug->Mutex());
    // A state is the plug-in's chunk and the bypass flag. A stream longer than that and one more
    // piece is not read to its end: a host's stream may be of any length.
    ByteChunk current;
    plug->SaveState(&current);
    const int readLimit = current.Size() + static_cast<int>(sizeof(int32)) + kStateReadPiece;
    ByteChunk chunk;
    const bool wavelab = hostIsWavelab.load(std::memory_order_relaxed);
    for (;;)
    {
        const int32 wanted = std::min(kStateReadPiece, readLimit - chunk.Size());
        if (wanted <= 0)
        {
            break;
        }
        uint8_t piece[kStateReadPiece];
        int32 numRead = 0;
        const tresult result = state->read(piece, wanted, &numRead);
        if (numRead <= 0)
        {
            break;
        }
        // WaveLab answers a short read with a failure although the bytes are good.
        if (result != kResultOk && !wavelab)
        {
            break;
        }
        chunk.PutBytes(piece, std::min(numRead, wanted));
    }

    const int pos = plug->LoadState(&chunk, 0);
    if (pos < 0)
    {
        // The chunk ran out before its values did, so where the bypass flag lies is unknown: the
        // bypass state stays, and the host learns that the state was not taken whole.
        return kResultFalse;
    }
    int32 bypass = 0;
    if (!ReadBypassFlag(*state, chunk, pos, bypass))
    {
        return kResultFalse;
    }
    host.SetBypass(bypass != 0);
    bypassValue.store(bypass != 0 ? 1.0 : 0.0, std::memory_order_relaxed);
    if (IEditor* gui = plug->GetGUI())
    {
        for (int i = 0; i < plug->NParams(); ++i)
        {
            gui->SetParameterFromPlug(i, plug->GetParam(i)->GetNormalized(), true);
        }
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts)
{
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr)
    {
        return kResultFalse;
    }
    // The channel configurations are "1-1 2-2": mono to mono or stereo to stereo.
    if (inputs[0] != outputs[0] || !IsValidArrangement(inputs[0]))
    {
        return kResultFalse;
    }
    arrangement.store(inputs[0], std::memory_order_relaxed);
    const bool stereo = inputs[0] == SpeakerArr::kStereo;
    host.SetChannelsConnected(stereo, stereo);
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr)
{
    if (index != 0)
    {
        return kInvalidArgument;
    }
    arr = arrangement.load(std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples()
{
    return static_cast<uint32>(std::max(plug->GetLatency(), 0));
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
try
{
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    {
        return kResultFalse;
    }
    host.SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool)
{
    return kResultOk;
}

void IPlugVST3::ApplyInputChanges(IParameterChanges* changes, int& nChanges)
{
    nChanges = 0;
    if (changes == nullptr)
    {
        return;
    }
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr || queue->getPointCount() <= 0)
        {
            continue;
        }
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
        {
            continue;
        }
        const ParamEntry* entry = FindParam(queue->getParameterId());
        if (entry == nullptr)
        {
            continue;
        }
        switch (entry->kind)
        {
        case ParamKind::Plug:
        {
            // One change per parameter and block: a second queue for it replaces the first.
            int slot = 0;
            while (slot < nChanges && blockChanges[static_cast<std::size_t>(slot)].index != entry->index)
            {
                ++slot;
            }
            blockChanges[static_cast<std::size_t>(slot)] = PluginHost::ParamChange{entry->index, value};
            nChanges = std::max(nChanges, slot + 1);
            break;
        }
        case ParamKind::Bypass:
            host.SetBypass(value >= 0.5);
            bypassValue.store(value, std::memory_order_relaxed);
            break;
        case ParamKind::Preset:
        {
            presetValue.store(value, std::memory_order_relaxed);
            const double slot = std::floor(value * plug->NPresets());
            if (slot >= 0.0 && slot < plug->NPresets())
            {
                plug->RestorePreset(static_cast<int>(slot));
            }
            break;
        }
        case ParamKind::MidiController:
            midiControllerValues[entry->index].store(value, std::memory_order_relaxed);
            break;
        }
    }
}

void IPlugVST3::ApplyTransport(const ProcessContext& context)
{
    ITimeInfo info;
    info.samplePos = static_cast<double>(context.projectTimeSamples);
    if ((context.state & ProcessContext::kTempoValid) != 0)
    {
        info.tempo = context.tempo;
    }
    if ((context.state & ProcessContext::kProjectTimeMusicValid) != 0)
    {
        info.ppqPos = context.projectTimeMusic;
    }
    if ((context.state & ProcessContext::kBarPositionValid) != 0)
    {
        info.lastBar = context.barPositionMusic;
    }
    if ((context.state & ProcessContext::kCycleValid) != 0)
    {
        info.cycleStart = context.cycleStartMusic;
        info.cycleEnd = context.cycleEndMusic;
    }
    if ((context.state & ProcessContext::kTimeSigValid) != 0)
    {
        info.numerator = context.timeSigNumerator;
        info.denominator = context.timeSigDenominator;
    }
    info.transportIsRunning = (context.state & ProcessContext::kPlaying) != 0;
    info.transportLoopEnabled = (context.state & ProcessContext::kCycleActive) != 0;
    host.SetTransport(info);
}

void IPlugVST3::ForwardAudioThreadReports(IParameterChanges* outputChanges)
{
    if (outputChanges == nullptr)
    {
        return; // left for the next forward on the user-interface thread
    }
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        const uint32_t count = plug->ReportCount(i);
        if (count == reportCountsBefore[slot])
        {
            continue;
        }
        if (plugParamPositions[slot] < 0)
        {
            forwardedReports[slot] = count; // the host knows no such parameter
            continue;
        }
        int32 queueIndex = 0;
        if (IParamValueQueue* queue = outputChanges->addParameterData(static_cast<ParamID>(i), queueIndex))
        {
            int32 pointIndex = 0;
            queue->addPoint(0, plug->ReportedValue(i), pointIndex);
            forwardedReports[slot] = count;
        }
    }
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
try
{
    const InstanceLock lock(plug->Mutex());
    for (int i = 0; i < plug->NParams(); ++i)
    {
        reportCountsBefore[static_cast<std::size_t>(i)] = plug->ReportCount(i);
    }
    if (data.processContext != nullptr)
    {
        ApplyTransport(*data.processContext);
    }
    int nChanges = 0;
    ApplyInputChanges(data.inputParameterChanges, nChanges);

    // Missing channels (a mono bus, or no input bus at all) reach the plug-in as the framework's
    // silent input and scratch output.
    const int nFrames = std::max(data.numSamples, 0);
    const bool hasAudio = nFrames > 0 && data.numOutputs > 0 && data.outputs != nullptr;
    const bool hasInput = hasAudio && data.numInputs > 0 && data.inputs != nullptr;
    const int inChannels = hasInput ? std::clamp(data.inputs[0].numChannels, 0, 2) : 0;
    const int outChannels = hasAudio ? std::clamp(data.outputs[0].numChannels, 0, 2) : 0;
    if (data.symbolicSampleSize == kSample64)
    {
        const double* in[2] = {nullptr, nullptr};
        double* out[2] = {nullptr, nullptr};
        for (int c = 0; c < inChannels && data.inputs[0].channelBuffers64 != nullptr; ++c)
        {
            in[c] = data.inputs[0].channelBuffers64[c];
        }
        for (int c = 0; c < outChannels && data.outputs[0].channelBuffers64 != nullptr; ++c)
        {
            out[c] = data.outputs[0].channelBuffers64[c];
        }
        host.Process(in, out, hasAudio ? nFrames : 0, blockChanges.data(), nChanges);
    }
    else
    {
        const float* in[2] = {nullptr, nullptr};
        float* out[2] = {nullptr, nullptr};
        for (int c = 0; c < inChannels && data.inputs[0].channelBuffers32 != nullptr; ++c)
        {
            in[c] = data.inputs[0].channelBuffers32[c];
        }
        for (int c = 0; c < outChannels && data.outputs[0].channelBuffers32 != nullptr; ++c)
        {
            out[c] = data.outputs[0].channelBuffers32[c];
        }
        host.ProcessFloat(in, out, hasAudio ? nFrames : 0, blockChanges.data(), nChanges);
    }
    if (hasAudio)
    {
        data.outputs[0].silenceFlags = SilentChannels(data.outputs[0], data.symbolicSampleSize, nFrames);
    }
    ForwardAudioThreadReports(data.outputParameterChanges);
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements()
{
    // Exactly the fields ApplyTransport copies into the plug-in's time info.
    return IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedProjectTimeMusic
           | IProcessContextRequirements::kNeedBarPositionMusic | IProcessContextRequirements::kNeedCycleMusic
           | IProcessContextRequirements::kNeedTimeSignature | IProcessContextRequirements::kNeedTransportState;
}

uint32 PLUGIN_API IPlugVST3::getTailSamples()
{
    return kNoTail;
}

void IPlugVST3::FlushParameterReports()
try
{
    // The edits of this call alone: the host may re-enter from performEdit (a nested event loop,
    // closing the view, another edit), and a nested call then sends the reports made meanwhile.
    std::vector<ReportedEdit> edits;
    {
        const InstanceLock lock(plug->Mutex());
        for (int i = 0; i < plug->NParams(); ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            const uint32_t count = plug->ReportCount(i);
            if (count != forwardedReports[slot])
            {
                forwardedReports[slot] = count;
                if (plugParamPositions[slot] < 0)
                {
                    continue; // the host knows no such parameter
                }
                edits.push_back(ReportedEdit{static_cast<ParamID>(i), plug->ReportedValue(i), count});
            }
        }
    }
    if (edits.empty())
    {
        return;
    }
    IComponentHandler* handler = AcquireHandler();
    if (handler == nullptr)
    {
        return;
    }
    // Outside every lock of ours: the host may call back into the controller from performEdit.
    for (const ReportedEdit& edit : edits)
    {
        bool superseded = false;
        {
            // A call nested in an earlier performEdit has sent a newer value of this parameter.
            const InstanceLock lock(plug->Mutex());
            superseded = forwardedReports[edit.id] != edit.reportCount;
        }
        if (!superseded)
        {
            handler->performEdit(edit.id, edit.value);
        }
    }
    handler->release();
}
catch (...)
{
    // Reached from the view's timer: the reports wait for the next forward.
}

IComponentHandler* IPlugVST3::AcquireHandler()
{
    const std::lock_guard<std::mutex> lock(hostMutex);
    if (componentHandler != nullptr)
    {
        componentHandler->addRef();
    }
    return componentHandler;
}

void IPlugVST3::BeginEdit(int paramIdx)
{
    FlushParameterReports();
    const bool declared = paramIdx >= 0 && paramIdx < plug->NParams()
                          && plugParamPositions[static_cast<std::size_t>(paramIdx)] >= 0;
    if (IComponentHandler* handler = declared ? AcquireHandler() : nullptr)
    {
        handler->beginEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

void IPlugVST3::ForwardReports()
{
    FlushParameterReports();
}

void IPlugVST3::EndEdit(int paramIdx)
{
    FlushParameterReports();
    const bool declared = paramIdx >= 0 && paramIdx < plug->NParams()
                          && plugParamPositions[static_cast<std::size_t>(paramIdx)] >= 0;
    if (IComponentHandler* handler = declared ? AcquireHandler() : nullptr)
    {
        handler->endEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

const IPlugVST3::ParamEntry* IPlugVST3::FindParam(ParamID id) const
{
    const auto nParams = static_cast<ParamID>(plug->NParams());
    if (id < nParams)
    {
        const int position = plugParamPositions[id];
        return position >= 0 ? &paramList[static_cast<std::size_t>(position)] : nullptr;
    }
    if (id < nParams + static_cast<ParamID>(midiControllers))
    {
        return &paramList[bypassPosition + 2 + (id - nParams)];
    }
    if (id == kBypassParamId)
    {
        return &paramList[bypassPosition];
    }
    if (id == kPresetParamId)
    {
        return &paramList[bypassPosition + 1];
    }
    return nullptr;
}

int32 PLUGIN_API IPlugVST3::getParameterCount()
{
    return static_cast<int32>(paramList.size());
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
try
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
    {
        return kInvalidArgument;
    }
    const ParamEntry& entry = paramList[static_cast<std::size_t>(paramIndex)];
    info = ParameterInfo{};
    info.id = entry.id;
    info.unitId = kRootUnitId;
    switch (entry.kind)
    {
    case ParamKind::Plug:
    {
        const IParam& param = *plug->GetParam(entry.index);
        Vst3Text::CopyTo16(info.title, 128, param.GetNameForHost());
        Vst3Text::CopyTo16(info.shortTitle, 128, param.GetNameForHost());
        Vst3Text::CopyTo16(info.units, 128, param.GetLabelForHost());
        info.defaultNormalizedValue = param.GetNormalized(param.GetDefault());
        info.flags = ParameterInfo::kCanAutomate;
        if (IsListParam(param))
        {
            info.stepCount = std::max(1, static_cast<int32>(std::lround(param.GetMax() - param.GetMin())));
            info.flags |= ParameterInfo::kIsList;
        }
        break;
    }
    case ParamKind::Bypass:
        Vst3Text::CopyTo16(info.title, 128, "Bypass");
        Vst3Text::CopyTo16(info.shortTitle, 128, "Bypass");
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass | ParameterInfo::kIsList;
        break;
    case ParamKind::Preset:
        Vst3Text::CopyTo16(info.title, 128, "Preset");
        Vst3Text::CopyTo16(info.shortTitle, 128, "Preset");
        info.stepCount = std::max(plug->NPresets() - 1, 0);
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        break;
    case ParamKind::MidiController:
    {
        char shortTitle[16];
        std::snprintf(shortTitle, sizeof shortTitle, "CC %d", entry.index);
        Vst3Text::CopyTo16(info.title, 128, "MIDI CC");
        Vst3Text::CopyTo16(info.shortTitle, 128, shortTitle);
        info.flags = ParameterInfo::kCanAutomate;
        break;
    }
    }
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
try
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr || string == nullptr)
    {
        return kInvalidArgument;
    }
    std::string text;
    switch (entry->kind)
    {
    case ParamKind::Plug:
    {
        const IParam& param = *plug->GetParam(entry->index);
        text = param.GetDisplayForHost(PlainFromNormalized(param, valueNormalized));
        break;
    }
    case ParamKind::Bypass:
        text = valueNormalized >= 0.5 ? "on" : "off";
        break;
    case ParamKind::Preset:
    {
        // Presets are numbered from 1 for the user. The top of the range (1.0) names the last
        // slot, so that every value a host can show has a name.
        const int nPresets = plug->NPresets();
        if (nPresets > 0 && !std::isnan(valueNormalized))
        {
            const double slot = std::floor(std::clamp(valueNormalized, 0.0, 1.0) * nPresets);
            text = std::to_string(std::min(static_cast<int>(slot), nPresets - 1) + 1);
        }
        break;
    }
    case ParamKind::MidiController:
        text = std::to_string(static_cast<int>(std::lround(std::clamp(valueNormalized, 0.0, 1.0) * 127.0)));
        break;
    }
    Vst3Text::CopyTo16(string, 128, text);
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
try
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr || string == nullptr)
    {
        return kInvalidArgument;
    }
    const std::string text = Vst3Text::FromUtf16(string, 128);
    double plain = 0.0;
    switch (entry->kind)
    {
    case ParamKind::Plug:
    {
        // The editor's text entry reads typed values the same way.
        const IParam& param = *plug->GetParam(entry->index);
        if (!ParsePlainValue(param, text, plain))
        {
            return kResultFalse;
        }
        valueNormalized = param.GetNormalized(plain);
        return kResultOk;
    }
    case ParamKind::Bypass:
        if (text == "on" || text == "off")
        {
            valueNormalized = text == "on" ? 1.0 : 0.0;
            return kResultOk;
        }
        return kResultFalse;
    case ParamKind::Preset:
        if (!ParseNumber(text, "", plain) || plain < 1.0 || plain > plug->NPresets())
        {
            return kResultFalse;
        }
        valueNormalized = (std::floor(plain) - 1.0) / plug->NPresets();
        return kResultOk;
    case ParamKind::MidiController:
        if (!ParseNumber(text, "", plain))
        {
            return kResultFalse;
        }
        valueNormalized = std::clamp(plain / 127.0, 0.0, 1.0);
        return kResultOk;
    }
    return kResultFalse;
}
catch (...)
{
    return CurrentFailure();
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const ParamEntry* entry = FindParam(id);
    if (entry != nullptr && entry->kind == ParamKind::Plug)
    {
        return PlainFromNormalized(*plug->GetParam(entry->index), valueNormalized);
    }
    return valueNormalized;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const ParamEntry* entry = FindParam(id);
    if (entry != nullptr && entry->kind == ParamKind::Plug)
    {
        return plug->GetParam(entry->index)->GetNormalized(plainValue);
    }
    return plainValue;
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id)
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr)
    {
        return 0.0;
    }
    switch (entry->kind)
    {
    case ParamKind::Plug:
        return plug->GetParam(entry->index)->GetNormalized();
    case ParamKind::Bypass:
        return bypassValue.load(std::memory_order_relaxed);
    case ParamKind::Preset:
        return presetValue.load(std::memory_order_relaxed);
    case ParamKind::MidiController:
        return midiControllerValues[entry->index].load(std::memory_order_relaxed);
    }
    return 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr)
    {
        return kInvalidArgument;
    }
    switch (entry->kind)
    {
    case ParamKind::Plug:
        host.SetParameterFromController(entry->index, value);
        break;
    case ParamKind::Bypass:
        bypassValue.store(value, std::memory_order_relaxed);
        break;
    case ParamKind::Preset:
        presetValue.store(value, std::memory_order_relaxed);
        break;
    case ParamKind::MidiController:
        midiControllerValues[entry->index].store(value, std::memory_order_relaxed);
        break;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
    IComponentHandler* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        if (handler == componentHandler)
        {
            return kResultOk;
        }
        previous = componentHandler;
        if (handler != nullptr)
        {
            handler->addRef();
        }
        componentHandler = handler;
    }
    if (previous != nullptr)
    {
        previous->release();
    }
    return kResultOk;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || plug->GetGUI() == nullptr)
    {
        return nullptr;
    }
    return new (std::nothrow) Vst3View(*this);
}

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16, CtrlNumber midiControllerNumber,
                                                          ParamID& id)
{
    if (busIndex != 0 || midiControllerNumber < 0 || midiControllerNumber >= midiControllers)
    {
        return kResultFalse;
    }
    id = static_cast<ParamID>(plug->NParams() + midiControllerNumber);
    return kResultTrue;
}
