/*
 * Implements the VST3 class factory and the class-identifier layout. GetOrCreate keeps at most one
 * process factory: under a process-wide mutex it either adds a reference to the existing one, or
 * builds a new one, runs the registration callback and publishes it. release takes the same mutex
 * to drop a reference and unpublish the factory at zero, so a concurrent GetOrCreate cannot hand
 * out a dying one; the delete itself runs after the lock is let go. The info calls copy from the
 * registered ClassEntry records, and createInstance calls a record's create function and turns its
 * result into the interface the host asked for.
 */
#include "vst3/Vst3PluginFactory.h"

#include "vst3/Vst3Text.h"

#include <cstring>
#include <mutex>
#include <new>

namespace
{

// Guards the process factory pointer and the last release of that factory, so a GetOrCreate never
// hands out a factory whose count has reached zero.
std::mutex& ProcessFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Only a factory made by GetOrCreate is stored here; one built directly with the constructor never
// is.
Vst3PluginFactory* processFactory = nullptr;

bool SameId(const void* a, const void* b)
{
    // Compares all 16 bytes of a TUID, so both pointers must reach that many bytes, including the
    // FIDString a host passes to createInstance.
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

void PutBigEndian(uint32_t word, Steinberg::int8* bytes)
{
    for (int i = 0; i < 4; ++i)
    {
        // Most significant byte first: 0x11223344 becomes 11 22 33 44.
        bytes[i] = static_cast<Steinberg::int8>((word >> (24 - 8 * i)) & 0xFF);
    }
}

} // namespace

void MakeClassId(uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4, Platform platform,
                 Steinberg::TUID classId)
{
    if (platform == Platform::Windows)
    {
        // The COM layout: a 32-bit, two 16-bit fields in little-endian order, then eight bytes as they stand.
        const uint8_t bytes[8] = {
            static_cast<uint8_t>(word1), static_cast<uint8_t>(word1 >> 8),
            static_cast<uint8_t>(word1 >> 16), static_cast<uint8_t>(word1 >> 24),
            static_cast<uint8_t>(word2 >> 16), static_cast<uint8_t>(word2 >> 24),
            static_cast<uint8_t>(word2), static_cast<uint8_t>(word2 >> 8),
        };
        // With word1 = 0x11223344 and word2 = 0x55667788, the first eight bytes are 44 33 22 11 66
        // 55 88 77.
        for (int i = 0; i < 8; ++i)
        {
            classId[i] = static_cast<Steinberg::int8>(bytes[i]);
        }
    }
    else
    {
        PutBigEndian(word1, classId);
        PutBigEndian(word2, classId + 4);
    }
    // The last eight bytes are big-endian on every platform.
    PutBigEndian(word3, classId + 8);
    PutBigEndian(word4, classId + 12);
}

Vst3PluginFactory* Vst3PluginFactory::GetOrCreate(const Steinberg::PFactoryInfo& info,
                                                  const std::function<void(Vst3PluginFactory&)>& registerClasses)
{
    const std::lock_guard<std::mutex> lock(ProcessFactoryMutex());
    if (processFactory != nullptr)
    {
        // The existing factory keeps its registered classes; `info` and `registerClasses` go
        // unused on this path.
        processFactory->refCount.Add();
        return processFactory;
    }
    // The constructor gives the new factory its one reference, which becomes the caller's.
    auto* factory = new (std::nothrow) Vst3PluginFactory(info);
    if (factory == nullptr)
    {
        return nullptr;
    }
    try
    {
        // Registration runs before the factory is published, so no other caller sees a half-filled
        // class list; the lock is held throughout, so the callback must not call GetOrCreate.
        registerClasses(*factory);
    }
    catch (...)
    {
        // A callback that throws leaves nothing published.
        delete factory;
        return nullptr;
    }
    processFactory = factory;
    return factory;
}

Vst3PluginFactory::Vst3PluginFactory(const Steinberg::PFactoryInfo& info) : factoryInfo(info) {}

Vst3PluginFactory::~Vst3PluginFactory() = default;

bool Vst3PluginFactory::RegisterClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context)
{
    for (const ClassEntry& entry : classes)
    {
        // Duplicate identifiers are refused, so the first match in createInstance is the only one.
        if (SameId(entry.info.cid, info.cid))
        {
            return false;
        }
    }
    classes.push_back(ClassEntry{info, create, context});
    return true;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::queryInterface(const Steinberg::TUID iid, void** obj)
{
    if (obj == nullptr)
    {
        return Steinberg::kInvalidArgument;
    }
    // Every factory interface resolves to this one object through its IPluginFactory3 base, which
    // derives from the older factory interfaces.
    if (SameId(iid, Steinberg::FUnknown::iid) || SameId(iid, Steinberg::IPluginFactory::iid)
        || SameId(iid, Steinberg::IPluginFactory2::iid) || SameId(iid, Steinberg::IPluginFactory3::iid))
    {
        addRef();
        *obj = static_cast<Steinberg::IPluginFactory3*>(this);
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API Vst3PluginFactory::addRef()
{
    return refCount.Add();
}

Steinberg::uint32 PLUGIN_API Vst3PluginFactory::release()
{
    Steinberg::uint32 left = 0;
    {
        const std::lock_guard<std::mutex> lock(ProcessFactoryMutex());
        // The drop and the unpublish happen together under the lock, so GetOrCreate sees either a
        // counted factory or none.
        left = refCount.Drop();
        if (left == 0 && processFactory == this)
        {
            processFactory = nullptr;
        }
    }
    if (left == 0)
    {
        // The destructor is private, so release is the only way a factory's life ends.
        delete this;
    }
    return left;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::getFactoryInfo(Steinberg::PFactoryInfo* info)
{
    if (info == nullptr)
    {
        return Steinberg::kInvalidArgument;
    }
    *info = factoryInfo;
    return Steinberg::kResultOk;
}

Steinberg::int32 PLUGIN_API Vst3PluginFactory::countClasses()
{
    return static_cast<Steinberg::int32>(classes.size());
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
    {
        // The index is checked against the class count before it selects an entry.
        return Steinberg::kInvalidArgument;
    }
    const Steinberg::PClassInfo2& source = classes[static_cast<std::size_t>(index)].info;
    std::memcpy(info->cid, source.cid, sizeof(Steinberg::TUID));
    info->cardinality = source.cardinality;
    std::memcpy(info->category, source.category, sizeof info->category);
    std::memcpy(info->name, source.name, sizeof info->name);
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
    {
        return Steinberg::kInvalidArgument;
    }
    *info = classes[static_cast<std::size_t>(index)].info;
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::getClassInfoUnicode(Steinberg::int32 index,
                                                                     Steinberg::PClassInfoW* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
    {
        return Steinberg::kInvalidArgument;
    }
    const Steinberg::PClassInfo2& source = classes[static_cast<std::size_t>(index)].info;
    // strnlen stops at the field's end, so a field that fills its array without a terminator is
    // still read only within it.
    const auto text = [](const Steinberg::char8* field, std::size_t size) {
        return std::string(field, strnlen(field, size));
    };
    std::memcpy(info->cid, source.cid, sizeof(Steinberg::TUID));
    info->cardinality = source.cardinality;
    std::memcpy(info->category, source.category, sizeof info->category);
    // Names and versions are widened to UTF-16 within each destination's size; category and
    // subcategories stay 8-bit, as PClassInfoW keeps them.
    Vst3Text::CopyTo16(info->name, Steinberg::PClassInfo::kNameSize, text(source.name, sizeof source.name));
    info->classFlags = source.classFlags;
    std::memcpy(info->subCategories, source.subCategories, sizeof info->subCategories);
    Vst3Text::CopyTo16(info->vendor, Steinberg::PClassInfoW::kVendorSize, text(source.vendor, sizeof source.vendor));
    Vst3Text::CopyTo16(info->version, Steinberg::PClassInfoW::kVersionSize,
                       text(source.version, sizeof source.version));
    Vst3Text::CopyTo16(info->sdkVersion, Steinberg::PClassInfoW::kVersionSize,
                       text(source.sdkVersion, sizeof source.sdkVersion));
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                                void** obj)
{
    if (obj == nullptr)
    {
        return Steinberg::kInvalidArgument;
    }
    *obj = nullptr;
    // *obj was cleared just above, so every failure from here on leaves it null.
    if (cid == nullptr || iid == nullptr)
    {
        return Steinberg::kInvalidArgument;
    }
    for (const ClassEntry& entry : classes)
    {
        if (!SameId(entry.info.cid, cid))
        {
            continue;
        }
        Steinberg::FUnknown* instance = nullptr;
        try
        {
            // Any exception, not only bad_alloc, is reported as kOutOfMemory.
            instance = entry.create(entry.context);
        }
        catch (...)
        {
            // A construction that failed has freed what it built; the host just gets no instance.
            return Steinberg::kOutOfMemory;
        }
        if (instance == nullptr)
        {
            return Steinberg::kOutOfMemory;
        }
        Steinberg::TUID wanted;
        // The iid is copied into a TUID because queryInterface takes that type.
        std::memcpy(wanted, iid, sizeof wanted);
        const Steinberg::tresult result = instance->queryInterface(wanted, obj);
        // The reference from the create function is dropped after the query: if the query
        // succeeded, the object lives on through the reference it added; otherwise this release
        // ends it.
        instance->release();
        if (result != Steinberg::kResultOk)
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        return Steinberg::kResultOk;
    }
    // No registered class matched `cid`.
    return Steinberg::kNoInterface;
}

Steinberg::tresult PLUGIN_API Vst3PluginFactory::setHostContext(Steinberg::FUnknown*)
{
    // The host context is not kept.
    return Steinberg::kNotImplemented;
}
