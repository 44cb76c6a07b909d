// IPlugVST3's buses and set-up off the audio thread: bus infos, arrangements, sample sizes, latency, tail.
#include "vst3/IPlugVST3.h"

#include "vst3/Vst3Failure.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

bool IsValidArrangement(SpeakerArrangement arrangement)
{
    return arrangement == SpeakerArr::kMono || arrangement == SpeakerArr::kStereo;
}

} // namespace

// Answers kResultFalse so the host treats this object as its own controller and does not look for
// another class.
tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID)
{
    // One object is component and controller: there is no separate controller class.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode)
{
    return kNotImplemented;
}

// Audio has one bus in each direction. The event bus exists only as an input and only when the
// plug-in takes MIDI. getBusInfo and activateBus check their index against this count, so an event
// output bus (count 0) is always refused.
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
    // The count from getBusCount bounds the index, e.g. index 0 of an event bus fails for a
    // plug-in without MIDI.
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
        // Input and output both follow the one arrangement that setBusArrangements accepted, so
        // they always report the same count: 1 for mono, 2 for stereo.
        bus.channelCount = SpeakerArr::getChannelCount(arrangement.load(std::memory_order_relaxed));
        Vst3Text::CopyTo16(bus.name, 128, dir == kInput ? "Input" : "Output");
    }
    else
    {
        // The event bus announces the 16 MIDI channels.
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
    // Activation state is not kept: only the index is checked against the bus count.
    return index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts)
{
    // Exactly one bus each way is accepted. Any other count, or a null array, fails and leaves the
    // stored arrangement as it was.
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr)
    {
        return kResultFalse;
    }
    // The channel configurations are "1-1 2-2": mono to mono or stereo to stereo.
    if (inputs[0] != outputs[0] || !IsValidArrangement(inputs[0]))
    {
        return kResultFalse;
    }
    // Relaxed is enough: getBusInfo and getBusArrangement read only this single value.
    arrangement.store(inputs[0], std::memory_order_relaxed);
    const bool stereo = inputs[0] == SpeakerArr::kStereo;
    // A mono arrangement tells the plug-in that neither side is stereo.
    host.SetChannelsConnected(stereo, stereo);
    return kResultTrue;
}

// The direction is ignored because input and output share one arrangement.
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
    // A negative latency is reported as 0, so the cast to unsigned cannot wrap (-5 becomes 0
    // rather than a huge count).
    return static_cast<uint32>(std::max(plug->GetLatency(), 0));
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
try
{
    // Checked first, so an unsupported sample size leaves the previous sample rate and block size
    // in place.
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

uint32 PLUGIN_API IPlugVST3::getTailSamples()
{
    return kNoTail;
}
