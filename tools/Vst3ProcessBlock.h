#pragma once

// The host side of one process() call, shared by the tools that play audio through the bundle.

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <type_traits>

/** The ProcessData of one block over one input and one output bus of `channels` channels each, in
    32-bit samples for float and 64-bit ones for double. Parameter changes, events and the process
    context stay null until the caller sets them in `data`. `data` points at the buses inside the
    object, so it is neither copied nor moved; the channel arrays stay the caller's. Allocates
    nothing, so an audio thread may make one per block. */
template <class Sample>
class Vst3ProcessBlock
{
public:
    Vst3ProcessBlock(Sample** inputs, Sample** outputs, Steinberg::int32 channels, Steinberg::int32 frames,
                     Steinberg::int32 processMode)
    {
        inBus.numChannels = channels;
        outBus.numChannels = channels;
        if constexpr (std::is_same_v<Sample, Steinberg::Vst::Sample64>)
        {
            data.symbolicSampleSize = Steinberg::Vst::kSample64;
            inBus.channelBuffers64 = inputs;
            outBus.channelBuffers64 = outputs;
        }
        else
        {
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            inBus.channelBuffers32 = inputs;
            outBus.channelBuffers32 = outputs;
        }
        data.processMode = processMode;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }

    Vst3ProcessBlock(const Vst3ProcessBlock&) = delete;
    Vst3ProcessBlock& operator=(const Vst3ProcessBlock&) = delete;

    Steinberg::Vst::ProcessData data;

private:
    Steinberg::Vst::AudioBusBuffers inBus;
    Steinberg::Vst::AudioBusBuffers outBus;
};
