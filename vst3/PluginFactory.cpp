/*
 * Builds the plug-in's VST3 factory entry point from the identity constants. The factory
 * information and the one effect class record are each made once per process. On every call,
 * GetPluginFactory first points the editor's image lookup at the bundle's resources and then gets
 * or creates the shared process factory; only the call that creates it registers the class. The
 * factory later calls CreateProcessorInstance for each new instance of that class, which wraps a
 * fresh plug-in in IPlugVST3.
 */
#include "vst3/PluginFactory.h"

#include "platform/Platform.h"
#include "plugin/Identity.h"
#include "vst3/IPlugVST3.h"
#include "vst3/Vst3Bundle.h"
#include "vst3/Vst3PluginFactory.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace
{

// The first two words of the class identifier; the manufacturer and plug-in codes follow.
constexpr uint32_t kClassIdWord1 = 0xF2AEE70D;
constexpr uint32_t kClassIdWord2 = 0x00DE4F4E;

constexpr const char* kVendorUrl = "https://vorlex.example";
constexpr const char* kVendorEmail = "support@vorlex.example";
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSubCategories = "Fx";
constexpr const char* kSdkVersion = "VST 3.5.2";

// Fills the factory-wide record the host reads through getFactoryInfo; kUnicode tells the host it
// may ask for the class strings as UTF-16 through getClassInfoUnicode.
Steinberg::PFactoryInfo MakeFactoryInfo()
{
    Steinberg::PFactoryInfo info;
    Vst3Text::CopyTo8(info.vendor, sizeof info.vendor, Identity::kMakerName);
    Vst3Text::CopyTo8(info.url, sizeof info.url, kVendorUrl);
    Vst3Text::CopyTo8(info.email, sizeof info.email, kVendorEmail);
    info.flags = Steinberg::PFactoryInfo::kUnicode;
    return info;
}

Steinberg::PClassInfo2 MakeClassInfo()
{
    Steinberg::PClassInfo2 info;
    // The identifier's bytes depend on ActivePlatform(), so the same four words are laid out in a
    // different order on Windows than elsewhere (see MakeClassId).
    MakeClassId(kClassIdWord1, kClassIdWord2, static_cast<uint32_t>(Identity::kManufacturerId),
                static_cast<uint32_t>(Identity::kUniqueId), ActivePlatform(), info.cid);
    // Hosts may create any number of instances of this class.
    info.cardinality = Steinberg::PClassInfo::kManyInstances;
    Vst3Text::CopyTo8(info.category, sizeof info.category, kCategory);
    Vst3Text::CopyTo8(info.name, sizeof info.name, Identity::kEffectName);
    info.classFlags = Steinberg::Vst::kSimpleModeSupported;
    Vst3Text::CopyTo8(info.subCategories, sizeof info.subCategories, kSubCategories);
    // Hosts that list plug-ins by class show this vendor, not the factory's.
    Vst3Text::CopyTo8(info.vendor, sizeof info.vendor, Identity::kMakerName);
    Vst3Text::CopyTo8(info.version, sizeof info.version, Version::kText);
    Vst3Text::CopyTo8(info.sdkVersion, sizeof info.sdkVersion, kSdkVersion);
    return info;
}

} // namespace

Steinberg::FUnknown* CreateProcessorInstance(void*)
{
    // A constructor exception goes to the caller, where the factory's createInstance catches it.
    auto* wrapper = new IPlugVST3(CreatePlugin());
    // The cast selects the IAudioProcessor base, so the FUnknown handed back is that interface's;
    // createInstance queries the wanted interface from it and then drops this first reference.
    return static_cast<Steinberg::Vst::IAudioProcessor*>(wrapper);
}

const Steinberg::PFactoryInfo& VorlexFactoryInfo()
{
    // A function-local static is built on the first call only, and that build is thread-safe, so
    // concurrent host calls get the same record.
    static const Steinberg::PFactoryInfo info = MakeFactoryInfo();
    return info;
}

const Steinberg::PClassInfo2& VorlexClassInfo()
{
    static const Steinberg::PClassInfo2 info = MakeClassInfo();
    return info;
}

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    try
    {
        Vst3Bundle::UseBundleResources();
        // The lambda runs only when no process factory exists; a later call gets the existing
        // factory, class already registered, with one more reference.
        return Vst3PluginFactory::GetOrCreate(VorlexFactoryInfo(), [](Vst3PluginFactory& factory) {
            factory.RegisterClass(VorlexClassInfo(), CreateProcessorInstance, nullptr);
        });
    }
    catch (...)
    {
        return nullptr; // no exception crosses into the host
    }
}
