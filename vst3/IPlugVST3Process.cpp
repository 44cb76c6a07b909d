// IPlugVST3 on the audio thread: process(), parameter changes in and out, transport, silence flags.
#include "vst3/IPlugVST3.h"

#include "framework/core/ITimeInfo.h"
#include "vst3/Vst3Failure.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// The bus's channels in the block's sample type: 64-bit for double, 32-bit for float.
template <class Sample>
Sample** BusChannels(const AudioBusBuffers& bus)
{
    if constexpr (std::is_same_v<Sample, Sample64>)
    {
        return bus.channelBuffers64;
    }
    else
    {
        return bus.channelBuffers32;
    }
}

// The channels the plug-in takes of the first input and output bus, `inChannels` and `outChannels`
// (0 where there is no such bus, which is then not read); those the host gives no buffers for stay null.
template <class Sample>
struct BlockChannels
{
    BlockChannels(const ProcessData& data, int inChannels, int outChannels)
    {
        Gather(data.inputs, inChannels, in);
        Gather(data.outputs, outChannels, out);
    }

    const Sample* in[2] = {nullptr, nullptr};
    Sample* out[2] = {nullptr, nullptr};

private:
    template <class Channel>
    static void Gather(const AudioBusBuffers* bus, int count, Channel (&channels)[2])
    {
        // The bus is read only when count is above 0, so a null bus array is never dereferenced
        // when its count is 0. process() clamps count to 2, so the two-entry arrays cannot
        // overrun. The loop stops when the host gives no buffer array of this sample type.
        for (int c = 0; c < count && BusChannels<Sample>(*bus) != nullptr; ++c)
        {
            channels[c] = BusChannels<Sample>(*bus)[c];
        }
    }
};

// One bit per output channel whose samples are all exactly zero, so the host may skip them.
template <class Sample>
uint64 SilentChannelsOf(const AudioBusBuffers& bus, int nFrames)
{
    Sample* const* channels = BusChannels<Sample>(bus);
    if (channels == nullptr)
    {
        return 0;
    }
    uint64 flags = 0;
    // At most 64 channels are checked, so the shift below always stays within the 64-bit mask.
    for (int32 c = 0; c < std::min<int32>(bus.numChannels, 64); ++c)
    {
        const Sample* samples = channels[c];
        // Only exact zeros count: -0.0 does, while a tiny nonzero value such as a denormal leaves
        // the bit clear. A null channel buffer is never marked.
        if (samples != nullptr && std::all_of(samples, samples + nFrames, [](Sample x) { return x == Sample(0); }))
        {
            flags |= uint64(1) << c;
        }
    }
    return flags;
}

uint64 SilentChannels(const AudioBusBuffers& bus, int32 sampleSize, int nFrames)
{
    // Any sample size other than 64-bit is read as 32-bit, the same choice process() makes.
    return sampleSize == kSample64 ? SilentChannelsOf<Sample64>(bus, nFrames)
                                   : SilentChannelsOf<Sample32>(bus, nFrames);
}

} // namespace

void IPlugVST3::ApplyInputChanges(IParameterChanges* changes, int& nChanges)
{
    // Reset first so no change from the previous block is applied again, even when the host passes
    // no changes.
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
        // Only the last point is used: earlier points and the sample offset are dropped, so the
        // value holds for the whole block.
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
            // A linear search keeps at most one entry per plug-in parameter. nChanges therefore
            // never exceeds the number of distinct parameters changed in this block.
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
            // Restored at once, while plug-in parameter changes are only collected for
            // host.Process. A parameter change in the same block therefore lands after the preset.
            // With 4 presets, 0.5 gives slot 2; a NaN value fails both comparisons and restores
            // nothing.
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
    // The sample position is always set. Each other field is copied only when its validity flag is
    // set, and otherwise keeps ITimeInfo's default.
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
    // forwardedReports is left unchanged, so FlushParameterReports later sees the counts differ
    // and sends the values as performEdit.
    if (outputChanges == nullptr)
    {
        return; // left for the next forward on the user-interface thread
    }
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        const uint32_t count = plug->Reports().Count(i);
        // Only reports made during this block, since the snapshot at the start of process(), go
        // out here. Earlier unsent ones stay for the user-interface thread.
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
        // When the host gives no queue, forwardedReports keeps its old count, and
        // FlushParameterReports sends the value later.
        if (IParamValueQueue* queue = outputChanges->addParameterData(static_cast<ParamID>(i), queueIndex))
        {
            int32 pointIndex = 0;
            // One point at offset 0 carries the last value reported in the block.
            queue->addPoint(0, plug->Reports().LastValue(i), pointIndex);
            // Recording the count stops FlushParameterReports from sending the same report again
            // as performEdit.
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
        // The snapshot taken before transport, changes and audio marks which reports this block
        // produced.
        reportCountsBefore[static_cast<std::size_t>(i)] = plug->Reports().Count(i);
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
    // Without frames or an output bus, host.Process still gets the block's parameter changes, but
    // with 0 frames.
    const bool hasAudio = nFrames > 0 && data.numOutputs > 0 && data.outputs != nullptr;
    const bool hasInput = hasAudio && data.numInputs > 0 && data.inputs != nullptr;
    // Clamped to 0..2, so a negative count reads no channel and BlockChannels' two-entry arrays
    // are never overrun.
    const int inChannels = hasInput ? std::clamp(data.inputs[0].numChannels, 0, 2) : 0;
    const int outChannels = hasAudio ? std::clamp(data.outputs[0].numChannels, 0, 2) : 0;
    if (data.symbolicSampleSize == kSample64)
    {
        BlockChannels<Sample64> channels(data, inChannels, outChannels);
        host.Process(channels.in, channels.out, hasAudio ? nFrames : 0, blockChanges.data(), nChanges);
    }
    else
    {
        BlockChannels<Sample32> channels(data, inChannels, outChannels);
        host.ProcessFloat(channels.in, channels.out, hasAudio ? nFrames : 0, blockChanges.data(), nChanges);
    }
    if (hasAudio)
    {
        // Flags are set only on the first output bus, after the plug-in has written it.
        data.outputs[0].silenceFlags = SilentChannels(data.outputs[0], data.symbolicSampleSize, nFrames);
    }
    // Runs after processing, so values the plug-in reported during the block reach the host's
    // output queue.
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
