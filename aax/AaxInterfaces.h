#pragma once

#include "framework/core/ITimeInfo.h"

#include <cstdint>
#include <string>
#include <vector>

/** Our own small stand-in for the AAX interfaces a deliverable registers and runs through: the
    collection, the effect and component descriptors, the property map, the effect-parameters and
    editor objects the create callbacks return, and the render context. Plain abstract interfaces;
    a host shim (or RecordingCollection for tests) implements the description side. */

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CPropertyValue = int32_t;
using AAX_CFieldIndex = int32_t;
using AAX_CProcPtrID = int32_t;
/** Format index in the high 16 bits, channel count in the low 16 bits. */
using AAX_StemFormat = uint32_t;

constexpr AAX_Result kAaxSuccess = 0;
/** A parameter identifier the effect never declared. */
constexpr AAX_Result kAaxErrorInvalidParameterId = -20001;
/** An object the call needs is missing (no descriptor, no property map, a null argument) or
    could not be made (no memory). */
constexpr AAX_Result kAaxErrorNullObject = -20004;
constexpr AAX_Result kAaxErrorInvalidChunkIndex = -20006;
constexpr AAX_Result kAaxErrorInvalidChunkId = -20007;
/** A chunk whose data is too short for the state it claims to hold. */
constexpr AAX_Result kAaxErrorIncorrectChunkSize = -20008;
/** The effect cannot run with the channel layout or set-up the host asked for. */
constexpr AAX_Result kAaxErrorUnsupportedSetup = -20010;

/** Four character codes as unsigned 32-bit values, first character in the most significant byte. */
constexpr AAX_CTypeID AaxFourCharCode(const char (&code)[5])
{
    return (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[0])) << 24)
           | (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[1])) << 16)
           | (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[2])) << 8)
           | static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[3]));
}

/** Algorithm properties a component's property map carries. */
enum AAX_EProperty : int32_t
{
    kAaxPropertyManufacturerId = 11,
    kAaxPropertyProductId = 12,
    kAaxPropertyNativePlugInId = 13,
    kAaxPropertyAudioSuitePlugInId = 14,
    kAaxPropertyInputStemFormat = 51,
    kAaxPropertyOutputStemFormat = 52,
    kAaxPropertyLatencyContribution = 56,
    kAaxPropertyCanBypass = 60,
    kAaxPropertyUsesHostGeneratedGui = 151,
};

enum AAX_EMidiNodeType : int32_t
{
    kAaxMidiNodeLocalInput = 0,
    kAaxMidiNodeGlobal = 2,
    kAaxMidiNodeTransport = 3,
};

/** The proc-pointer identifiers of the two create callbacks. */
enum AAX_EProcPtrId : AAX_CProcPtrID
{
    kAaxProcPtrCreateEffectParameters = 0,
    kAaxProcPtrCreateEffectGui = 1,
};

/** Common base of the objects the create callbacks hand the host; the host deletes them through it
    and finds the interface it expects with dynamic_cast. */
class AAX_IObject
{
public:
    virtual ~AAX_IObject() = default;
};

/** A create callback: returns a new object owned by the caller, or nullptr when none was made. */
using AAX_CreateObjectProc = AAX_IObject* (*)();

class IPlugAAX;

/** What the host hands the render callback for one instance and one block; the field indices
    (AaxContextField) that the algorithm declares name these members. */
struct AaxRenderContext
{
    const float* const* inputs = nullptr;  // one array per channel of the input stem
    float* const* outputs = nullptr;       // one array per channel of the output stem
    int32_t frameCount = 0;
    const void* globalMidi = nullptr;      // MIDI nodes: the plug-in takes MIDI but reads no event
    const void* midiInput = nullptr;
    const ITimeInfo* transport = nullptr;  // null when the host has no transport for this block
    float* const* meters = nullptr;
    float* const* auxOutputs = nullptr;
    IPlugAAX* instance = nullptr;          // private data: the instance this block belongs to
};

enum AaxContextField : AAX_CFieldIndex
{
    kAaxFieldAudioIn = 0,
    kAaxFieldAudioOut,
    kAaxFieldBufferLength,
    kAaxFieldGlobalMidi,
    kAaxFieldMidiInput,
    kAaxFieldTransport,
    kAaxFieldMeters,
    kAaxFieldAuxOutputs,
    kAaxFieldInstance,
};

/** The render callback: one block for each of `count` instances. Audio thread. */
using AAX_CProcessProc = void (*)(AaxRenderContext* const contexts[], int32_t count);

/** Properties of one algorithm, as number-value pairs. */
class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    /** Sets `property` to `value`, replacing an earlier value. */
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;
    /** False when the property was never added. */
    virtual bool GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const = 0;
};

/** One algorithm: its context fields, MIDI nodes, properties and render callback. */
class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMidiNodeType type, const char* name,
                                   uint32_t channelMask) = 0;
    virtual AAX_Result AddMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIds, int32_t meterCount) = 0;
    virtual AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, AAX_StemFormat format, const char* name) = 0;
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t sizeBytes) = 0;
    /** A new, empty property map owned by this descriptor, or nullptr. */
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc(AAX_CProcessProc proc, AAX_IPropertyMap* properties) = 0;
};

/** One effect: its names, category, algorithms and create callbacks. */
class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    /** A new component descriptor owned by this descriptor, or nullptr. */
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(uint32_t category) = 0;
    virtual AAX_Result AddProcPtr(AAX_CreateObjectProc proc, AAX_CProcPtrID id) = 0;
};

/** What a deliverable hands its host at registration. */
class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    /** A new effect descriptor owned by the collection, or nullptr. */
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};

/** The host's record of one state chunk. */
struct AaxPlugInChunk
{
    AAX_CTypeID fourCharCode = 0;
    int32_t size = 0;            // bytes of `data` in use
    std::vector<uint8_t> data;
};

/** How the host sets an instance up before its first block. */
struct AaxEffectInitInfo
{
    double sampleRate = 44100.0;
    int32_t maxFrames = 1024;
    AAX_StemFormat inputStemFormat = 0x00010002;
    AAX_StemFormat outputStemFormat = 0x00010002;
};

/** The host-facing side of one instance: set-up, parameters by identifier, and the state chunk.
    Host threads other than the audio thread. */
class AAX_CEffectParameters : public AAX_IObject
{
public:
    virtual AAX_Result Initialize(const AaxEffectInitInfo& info) = 0;
    virtual AAX_Result GetNumberOfParameters(int32_t* count) const = 0;
    virtual AAX_Result GetParameterIdFromIndex(int32_t index, std::string* id) const = 0;
    virtual AAX_Result SetParameterNormalizedValue(const char* id, double normalizedValue) = 0;
    virtual AAX_Result GetParameterNormalizedValue(const char* id, double* normalizedValue) const = 0;
    virtual AAX_Result GetNumberOfChunks(int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) = 0;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkId, AaxPlugInChunk* chunk) = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkId, const AaxPlugInChunk* chunk) = 0;
    virtual AAX_Result CompareActiveChunk(const AaxPlugInChunk* chunk, bool* isEqual) = 0;
};

/** The editor side of one instance, as the host drives it. User-interface thread. */
class AAX_IEffectGUI : public AAX_IObject
{
public:
    /** Connects the editor to the instance whose parameters it shows. */
    virtual AAX_Result Initialize(AAX_CEffectParameters* effectParameters) = 0;
    virtual AAX_Result CreateViewContainer(void* hostView) = 0;
    virtual AAX_Result DeleteViewContainer() = 0;
    virtual AAX_Result GetViewSize(int32_t* width, int32_t* height) const = 0;
    /** The host's periodic timer. */
    virtual AAX_Result TimerWakeup() = 0;
};
