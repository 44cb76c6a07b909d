/*
 * Implements description interfaces that record what a plug-in's description hands them, for tests
 * and host shims to inspect. Every method first writes its operation name to one AaxCallLog shared
 * by a collection and everything it hands out. If a result has been forced on that name, the
 * method returns it and stores nothing else. Factory methods keep each object they create in a
 * vector of unique_ptr and return a raw pointer, which stays valid as long as the creating object
 * lives. AddEffect and AddComponent accept only recording types, which lets lookups return the
 * concrete recorders.
 */
#include "tests/support/AaxRecording.h"

#include <algorithm>

namespace
{

// A null name becomes the empty string, because building a std::string from nullptr is undefined.
std::string TextOf(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

AAX_Result AaxCallLog::Record(const std::string& operation)
{
    // The name is recorded even when the call is made to fail, so CountOf also counts failed
    // attempts.
    calls.push_back(operation);
    const auto found = forced.find(operation);
    // An operation with no forced result succeeds.
    return found != forced.end() ? found->second : kAaxSuccess;
}

int AaxCallLog::CountOf(const std::string& operation) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
}

AAX_Result RecordingPropertyMap::AddProperty(AAX_EProperty property, AAX_CPropertyValue value)
{
    const AAX_Result result = log.Record("AddProperty");
    if (result != kAaxSuccess)
    {
        return result;
    }
    // Adding the same property again replaces its value in place, so the entry keeps the position
    // from its first addition.
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [property](const auto& entry) { return entry.first == property; });
    if (found != properties.end())
    {
        found->second = value;
    }
    else
    {
        properties.emplace_back(property, value);
    }
    return kAaxSuccess;
}

// Lookups are not logged. A null value pointer allows a check for presence alone.
bool RecordingPropertyMap::GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const
{
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [property](const auto& entry) { return entry.first == property; });
    if (found == properties.end())
    {
        return false;
    }
    if (value != nullptr)
    {
        *value = found->second;
    }
    return true;
}

AAX_Result RecordingComponentDescriptor::AddAudioIn(AAX_CFieldIndex field)
{
    const AAX_Result result = log.Record("AddAudioIn");
    if (result == kAaxSuccess)
    {
        audioIn.push_back(field);
    }
    return result;
}

AAX_Result RecordingComponentDescriptor::AddAudioOut(AAX_CFieldIndex field)
{
    const AAX_Result result = log.Record("AddAudioOut");
    if (result == kAaxSuccess)
    {
        audioOut.push_back(field);
    }
    return result;
}

AAX_Result RecordingComponentDescriptor::AddAudioBufferLength(AAX_CFieldIndex field)
{
    const AAX_Result result = log.Record("AddAudioBufferLength");
    if (result == kAaxSuccess)
    {
        bufferLength.push_back(field);
    }
    return result;
}

AAX_Result RecordingComponentDescriptor::AddMIDINode(AAX_CFieldIndex field, AAX_EMidiNodeType type, const char* name,
                                                     uint32_t channelMask)
{
    const AAX_Result result = log.Record("AddMIDINode");
    if (result == kAaxSuccess)
    {
        midiNodes.push_back({field, type, TextOf(name), channelMask});
    }
    return result;
}

// The field is ignored. A successful call always adds an entry, even with null ids, so the entry
// count matches the number of successful AddMeters calls. A negative count is clamped to 0 and
// yields an empty list.
AAX_Result RecordingComponentDescriptor::AddMeters(AAX_CFieldIndex /*field*/, const AAX_CTypeID* meterIds,
                                                   int32_t meterCount)
{
    const AAX_Result result = log.Record("AddMeters");
    if (result == kAaxSuccess)
    {
        meters.emplace_back();
        if (meterIds != nullptr)
        {
            meters.back().assign(meterIds, meterIds + std::max(meterCount, 0));
        }
    }
    return result;
}

AAX_Result RecordingComponentDescriptor::AddAuxOutputStem(AAX_CFieldIndex field, AAX_StemFormat format,
                                                          const char* name)
{
    const AAX_Result result = log.Record("AddAuxOutputStem");
    if (result == kAaxSuccess)
    {
        auxOutputs.push_back({field, format, TextOf(name)});
    }
    return result;
}

AAX_Result RecordingComponentDescriptor::AddPrivateData(AAX_CFieldIndex field, int32_t sizeBytes)
{
    const AAX_Result result = log.Record("AddPrivateData");
    if (result == kAaxSuccess)
    {
        privateData.push_back({field, sizeBytes});
    }
    return result;
}

AAX_IPropertyMap* RecordingComponentDescriptor::NewPropertyMap()
{
    // A forced failure returns null and creates no map.
    if (log.Record("NewPropertyMap") != kAaxSuccess)
    {
        return nullptr;
    }
    // The map is owned by this component descriptor and shares its log.
    propertyMaps.push_back(std::make_unique<RecordingPropertyMap>(log));
    return propertyMaps.back().get();
}

AAX_Result RecordingComponentDescriptor::AddProcessProc(AAX_CProcessProc proc, AAX_IPropertyMap* properties)
{
    const AAX_Result result = log.Record("AddProcessProc");
    if (result == kAaxSuccess)
    {
        // The map pointer is stored as given, so it may be null or a map this recorder did not
        // create.
        processProcs.push_back({proc, properties});
    }
    return result;
}

const RecordingPropertyMap* RecordingComponentDescriptor::Properties() const
{
    if (processProcs.empty())
    {
        return nullptr;
    }
    // The result is null when the first callback has no map, or when its map is not a
    // RecordingPropertyMap; any later callbacks are not consulted.
    return dynamic_cast<const RecordingPropertyMap*>(processProcs.front().properties);
}

AAX_IComponentDescriptor* RecordingEffectDescriptor::NewComponentDescriptor()
{
    if (log.Record("NewComponentDescriptor") != kAaxSuccess)
    {
        return nullptr;
    }
    created.push_back(std::make_unique<RecordingComponentDescriptor>(log));
    return created.back().get();
}

AAX_Result RecordingEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component)
{
    const AAX_Result result = log.Record("AddComponent");
    if (result != kAaxSuccess)
    {
        return result;
    }
    // A null component casts to null too, so both cases return kAaxErrorNullObject after the name
    // has been logged.
    const auto* recorded = dynamic_cast<const RecordingComponentDescriptor*>(component);
    if (recorded == nullptr)
    {
        return kAaxErrorNullObject;
    }
    // Only a non-owning pointer is kept; ownership stays with the descriptor that created the
    // component.
    components.push_back(recorded);
    return kAaxSuccess;
}

AAX_Result RecordingEffectDescriptor::AddName(const char* name)
{
    const AAX_Result result = log.Record("AddName");
    if (result == kAaxSuccess)
    {
        names.push_back(TextOf(name));
    }
    return result;
}

AAX_Result RecordingEffectDescriptor::AddCategory(uint32_t category)
{
    const AAX_Result result = log.Record("AddCategory");
    if (result == kAaxSuccess)
    {
        categories.push_back(category);
    }
    return result;
}

AAX_Result RecordingEffectDescriptor::AddProcPtr(AAX_CreateObjectProc proc, AAX_CProcPtrID id)
{
    const AAX_Result result = log.Record("AddProcPtr");
    if (result == kAaxSuccess)
    {
        procPtrs.push_back({proc, id});
    }
    return result;
}

AAX_CreateObjectProc RecordingEffectDescriptor::ProcPtrFor(AAX_CProcPtrID id) const
{
    // If the same id was registered more than once, the first registration wins.
    const auto found = std::find_if(procPtrs.begin(), procPtrs.end(), [id](const ProcPtr& p) { return p.id == id; });
    return found != procPtrs.end() ? found->proc : nullptr;
}

AAX_IEffectDescriptor* RecordingCollection::NewDescriptor()
{
    if (log.Record("NewDescriptor") != kAaxSuccess)
    {
        return nullptr;
    }
    descriptors.push_back(std::make_unique<RecordingEffectDescriptor>(log));
    return descriptors.back().get();
}

AAX_Result RecordingCollection::AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor)
{
    const AAX_Result result = log.Record("AddEffect");
    if (result != kAaxSuccess)
    {
        return result;
    }
    // As with components, a null or foreign descriptor is rejected and only a borrowed pointer is
    // kept.
    const auto* recorded = dynamic_cast<const RecordingEffectDescriptor*>(descriptor);
    if (recorded == nullptr)
    {
        return kAaxErrorNullObject;
    }
    effects.push_back({TextOf(effectId), recorded});
    return kAaxSuccess;
}

AAX_Result RecordingCollection::AddPackageName(const char* name)
{
    const AAX_Result result = log.Record("AddPackageName");
    if (result == kAaxSuccess)
    {
        packageNames.push_back(TextOf(name));
    }
    return result;
}

AAX_Result RecordingCollection::SetManufacturerName(const char* name)
{
    const AAX_Result result = log.Record("SetManufacturerName");
    if (result == kAaxSuccess)
    {
        manufacturerNames.push_back(TextOf(name));
    }
    return result;
}

AAX_Result RecordingCollection::SetPackageVersion(uint32_t version)
{
    const AAX_Result result = log.Record("SetPackageVersion");
    if (result == kAaxSuccess)
    {
        packageVersions.push_back(version);
    }
    return result;
}

const RecordingEffectDescriptor* RecordingCollection::EffectFor(const std::string& id) const
{
    // With duplicate ids, the first effect added under that id is returned.
    const auto found = std::find_if(effects.begin(), effects.end(), [&id](const Effect& e) { return e.id == id; });
    return found != effects.end() ? found->descriptor : nullptr;
}

// Built from the owned descriptors, so it includes those never passed to AddEffect, in creation
// order.
std::vector<const RecordingEffectDescriptor*> RecordingCollection::Descriptors() const
{
    std::vector<const RecordingEffectDescriptor*> all;
    for (const auto& descriptor : descriptors)
    {
        all.push_back(descriptor.get());
    }
    return all;
}
