#pragma once

#include "aax/AaxInterfaces.h"

/** Auxiliary output stems one algorithm can carry. */
constexpr int kAaxMaxAuxOutputStems = 16;

/** The AudioSuite identifier that means "this algorithm has none": the code 'none'. */
constexpr AAX_CTypeID kAaxNoAudioSuiteId = AaxFourCharCode("none");

/** What a plug-in tells the framework about one algorithm, that is one channel configuration.
    DescribeAlgorithm turns it into a component of the effect. */
struct AaxAlgorithmSetup
{
    bool globalMidiWanted = false;
    const char* globalMidiName = "";
    uint32_t globalMidiEventMask = 0;
    bool midiInputWanted = false;
    const char* midiInputName = "";
    uint32_t midiInputChannelMask = 0;
    /** The framework names the transport node itself; transportName is not passed on. */
    bool transportWanted = false;
    const char* transportName = "";
    int32_t meterCount = 0;
    const AAX_CTypeID* meterIds = nullptr;
    int32_t auxOutputStemCount = 0;
    const char* auxOutputStemNames[kAaxMaxAuxOutputStems] = {};
    AAX_StemFormat auxOutputStemFormats[kAaxMaxAuxOutputStems] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    AAX_StemFormat inputStemFormat = 0;
    AAX_StemFormat outputStemFormat = 0;
    bool usesHostGeneratedGui = false;
    bool canBypass = false;
    AAX_CTypeID manufacturerId = 0;
    AAX_CTypeID productId = 0;
    AAX_CTypeID nativePlugInId = 0;
    AAX_CTypeID audioSuitePlugInId = kAaxNoAudioSuiteId;
    uint32_t latencySamples = 0;
};

/** Adds one algorithm to `effect`: audio input and output, buffer length, the requested MIDI and
    transport nodes, meters, auxiliary outputs, the instance field, the properties of `setup` and
    the framework's render callback. Returns the OR of every call's result; kAaxErrorNullObject
    when the descriptor gives no component or property map (nothing is added then). Registration
    time only; allocates through the descriptor. */
AAX_Result DescribeAlgorithm(AAX_IEffectDescriptor* effect, const AaxAlgorithmSetup& setup);
