#pragma once

#include "aax/AaxInterfaces.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/** A recording implementation of the description interfaces: it keeps everything a plug-in's
    description hands it, in order, for a test or a host shim to inspect. Registration time only;
    every call allocates. */

/** The calls made on a recording collection and on everything it handed out, in order, and the
    results forced on named operations. */
class AaxCallLog
{
public:
    /** Every later call of `operation` (its name, e.g. "AddName") answers `result`; a non-zero
        result on "NewDescriptor", "NewComponentDescriptor" or "NewPropertyMap" makes it give
        nothing. A failing call records nothing but its name. */
    void ForceResult(const std::string& operation, AAX_Result result) { forced[operation] = result; }

    /** Notes the call; returns the result forced on it, 0 when none. */
    AAX_Result Record(const std::string& operation);

    const std::vector<std::string>& Calls() const { return calls; }
    int CountOf(const std::string& operation) const;

private:
    std::vector<std::string> calls;
    std::map<std::string, AAX_Result> forced;
};

class RecordingPropertyMap : public AAX_IPropertyMap
{
public:
    explicit RecordingPropertyMap(AaxCallLog& log) : log(log) {}

    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override;
    bool GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const override;

    /** Every property, in the order it was first added. */
    const std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>>& Properties() const { return properties; }

private:
    AaxCallLog& log;
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> properties;
};

class RecordingComponentDescriptor : public AAX_IComponentDescriptor
{
public:
    struct MidiNode
    {
        AAX_CFieldIndex field;
        AAX_EMidiNodeType type;
        std::string name;
        uint32_t channelMask;
    };
    struct AuxOutputStem
    {
        AAX_CFieldIndex field;
        AAX_StemFormat format;
        std::string name;
    };
    struct PrivateData
    {
        AAX_CFieldIndex field;
        int32_t sizeBytes;
    };
    struct ProcessProc
    {
        AAX_CProcessProc proc;
        const AAX_IPropertyMap* properties;
    };

    explicit RecordingComponentDescriptor(AaxCallLog& log) : log(log) {}

    AAX_Result AddAudioIn(AAX_CFieldIndex field) override;
    AAX_Result AddAudioOut(AAX_CFieldIndex field) override;
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) override;
    AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMidiNodeType type, const char* name,
                           uint32_t channelMask) override;
    AAX_Result AddMeters(AAX_CFieldIndex field, const AAX_CTypeID* meterIds, int32_t meterCount) override;
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, AAX_StemFormat format, const char* name) override;
    AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t sizeBytes) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result AddProcessProc(AAX_CProcessProc proc, AAX_IPropertyMap* properties) override;

    const std::vector<AAX_CFieldIndex>& AudioInFields() const { return audioIn; }
    const std::vector<AAX_CFieldIndex>& AudioOutFields() const { return audioOut; }
    const std::vector<AAX_CFieldIndex>& BufferLengthFields() const { return bufferLength; }
    const std::vector<MidiNode>& MidiNodes() const { return midiNodes; }
    const std::vector<std::vector<AAX_CTypeID>>& Meters() const { return meters; }
    const std::vector<AuxOutputStem>& AuxOutputStems() const { return auxOutputs; }
    const std::vector<PrivateData>& PrivateDataFields() const { return privateData; }
    const std::vector<ProcessProc>& ProcessProcs() const { return processProcs; }

    /** The property map of the first render callback, or nullptr. */
    const RecordingPropertyMap* Properties() const;

private:
    AaxCallLog& log;
    std::vector<AAX_CFieldIndex> audioIn;
    std::vector<AAX_CFieldIndex> audioOut;
    std::vector<AAX_CFieldIndex> bufferLength;
    std::vector<MidiNode> midiNodes;
    std::vector<std::vector<AAX_CTypeID>> meters;
    std::vector<AuxOutputStem> auxOutputs;
    std::vector<PrivateData> privateData;
    std::vector<ProcessProc> processProcs;
    std::vector<std::unique_ptr<RecordingPropertyMap>> propertyMaps;
};

class RecordingEffectDescriptor : public AAX_IEffectDescriptor
{
public:
    struct ProcPtr
    {
        AAX_CreateObjectProc proc;
        AAX_CProcPtrID id;
    };

    explicit RecordingEffectDescriptor(AaxCallLog& log) : log(log) {}

    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;
    AAX_Result AddName(const char* name) override;
    AAX_Result AddCategory(uint32_t category) override;
    AAX_Result AddProcPtr(AAX_CreateObjectProc proc, AAX_CProcPtrID id) override;

    const std::vector<std::string>& Names() const { return names; }
    const std::vector<uint32_t>& Categories() const { return categories; }
    const std::vector<ProcPtr>& ProcPtrs() const { return procPtrs; }
    /** The callback registered under `id`, or nullptr. */
    AAX_CreateObjectProc ProcPtrFor(AAX_CProcPtrID id) const;
    /** The components added, in order. */
    const std::vector<const RecordingComponentDescriptor*>& Components() const { return components; }

private:
    AaxCallLog& log;
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<ProcPtr> procPtrs;
    std::vector<const RecordingComponentDescriptor*> components;
    std::vector<std::unique_ptr<RecordingComponentDescriptor>> created;
};

class RecordingCollection : public AAX_ICollection
{
public:
    struct Effect
    {
        std::string id;
        const RecordingEffectDescriptor* descriptor;
    };

    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result AddPackageName(const char* name) override;
    AAX_Result SetManufacturerName(const char* name) override;
    AAX_Result SetPackageVersion(uint32_t version) override;

    AaxCallLog& Log() { return log; }
    const AaxCallLog& Log() const { return log; }
    const std::vector<Effect>& Effects() const { return effects; }
    /** Every descriptor handed out, added as an effect or not, in order. */
    std::vector<const RecordingEffectDescriptor*> Descriptors() const;
    /** The effect added under `id`, or nullptr. */
    const RecordingEffectDescriptor* EffectFor(const std::string& id) const;
    const std::vector<std::string>& PackageNames() const { return packageNames; }
    const std::vector<std::string>& ManufacturerNames() const { return manufacturerNames; }
    /** Every version set, in order. */
    const std::vector<uint32_t>& PackageVersions() const { return packageVersions; }

private:
    AaxCallLog log;
    std::vector<std::unique_ptr<RecordingEffectDescriptor>> descriptors;
    std::vector<Effect> effects;
    std::vector<std::string> packageNames;
    std::vector<std::string> manufacturerNames;
    std::vector<uint32_t> packageVersions;
};
