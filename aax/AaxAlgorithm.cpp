/*
 * Builds one algorithm component of an effect from an AaxAlgorithmSetup. It adds context fields
 * for audio, buffer length, the requested MIDI and transport nodes, meters, auxiliary stems and
 * the instance pointer. It then fills a property map with identifiers and stem formats, and binds
 * the shared render callback to it. Each descriptor call's result is ORed into one value, so any
 * failing call leaves that value non-zero.
 */
#include "aax/AaxAlgorithm.h"

#include "aax/AaxStemFormat.h"
#include "aax/IPlugAAX.h"

#include <algorithm>

namespace
{

// Event mask handed to the transport MIDI node; it sets the low 16 bits.
constexpr uint32_t kTransportEventMask = 0xFFFF;

} // namespace

AAX_Result DescribeAlgorithm(AAX_IEffectDescriptor* effect, const AaxAlgorithmSetup& setup)
{
    // A null effect returns before any descriptor call is made.
    if (effect == nullptr)
    {
        return kAaxErrorNullObject;
    }
    AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
    if (component == nullptr)
    {
        return kAaxErrorNullObject;
    }

    AAX_Result result = kAaxSuccess;
    result |= component->AddAudioIn(kAaxFieldAudioIn);
    result |= component->AddAudioOut(kAaxFieldAudioOut);
    result |= component->AddAudioBufferLength(kAaxFieldBufferLength);
    if (setup.globalMidiWanted)
    {
        result |= component->AddMIDINode(kAaxFieldGlobalMidi, kAaxMidiNodeGlobal, setup.globalMidiName,
                                         setup.globalMidiEventMask);
    }
    if (setup.midiInputWanted)
    {
        result |= component->AddMIDINode(kAaxFieldMidiInput, kAaxMidiNodeLocalInput, setup.midiInputName,
                                         setup.midiInputChannelMask);
    }
    if (setup.transportWanted)
    {
        result |= component->AddMIDINode(kAaxFieldTransport, kAaxMidiNodeTransport, "Transport", kTransportEventMask);
    }
    // Meters are declared only when both the count and the identifier array are present; a
    // positive count with null identifiers adds no meters.
    if (setup.meterCount > 0 && setup.meterIds != nullptr)
    {
        result |= component->AddMeters(kAaxFieldMeters, setup.meterIds, setup.meterCount);
    }
    // The count is clamped to the size of the name and format arrays, so 20 stems give 16 and a
    // negative count gives none.
    const int auxCount = std::clamp(setup.auxOutputStemCount, 0, kAaxMaxAuxOutputStems);
    for (int i = 0; i < auxCount; ++i)
    {
        // A missing name is passed on as an empty string.
        const char* name = setup.auxOutputStemNames[i] != nullptr ? setup.auxOutputStemNames[i] : "";
        result |= component->AddAuxOutputStem(kAaxFieldAuxOutputs, setup.auxOutputStemFormats[i], name);
    }
    // The instance field is one IPlugAAX pointer wide; RenderAudio reads it back as the context's
    // instance.
    result |= component->AddPrivateData(kAaxFieldInstance, static_cast<int32_t>(sizeof(IPlugAAX*)));

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    if (properties == nullptr)
    {
        // The component is then never handed to the effect, and the null-object bits are ORed onto
        // whatever earlier calls returned.
        return result | kAaxErrorNullObject;
    }
    // Identifiers travel as 32-bit property values; the host reads their bits back unsigned.
    const auto value = [](uint32_t bits) { return static_cast<AAX_CPropertyValue>(bits); };
    result |= properties->AddProperty(kAaxPropertyManufacturerId, value(setup.manufacturerId));
    result |= properties->AddProperty(kAaxPropertyProductId, value(setup.productId));
    result |= properties->AddProperty(kAaxPropertyNativePlugInId, value(setup.nativePlugInId));
    if (setup.audioSuitePlugInId != kAaxNoAudioSuiteId)
    {
        result |= properties->AddProperty(kAaxPropertyAudioSuitePlugInId, value(setup.audioSuitePlugInId));
    }
    result |= properties->AddProperty(kAaxPropertyInputStemFormat, value(setup.inputStemFormat));
    result |= properties->AddProperty(kAaxPropertyOutputStemFormat, value(setup.outputStemFormat));
    if (setup.usesHostGeneratedGui)
    {
        result |= properties->AddProperty(kAaxPropertyUsesHostGeneratedGui, 1);
    }
    // Bypass capability is always stated, as 0 or 1, while the host-generated GUI property is
    // added only when requested.
    result |= properties->AddProperty(kAaxPropertyCanBypass, setup.canBypass ? 1 : 0);
    result |= properties->AddProperty(kAaxPropertyLatencyContribution, value(setup.latencySamples));

    // The component is handed to the effect even when earlier calls failed; the ORed result is
    // what reports those failures.
    result |= component->AddProcessProc(&IPlugAAX::RenderAudio, properties);
    result |= effect->AddComponent(component);
    return result;
}
