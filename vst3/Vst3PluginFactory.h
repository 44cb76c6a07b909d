#pragma once

#include "platform/Platform.h"
#include "vst3/Vst3RefCount.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <cstdint>
#include <functional>
#include <vector>

/** Lays out a class identifier given as four 32-bit words in the byte order the VST3 identifier
    rule uses on `platform`: on macOS every word from its most significant byte down; on Windows the
    first word from its least significant byte up, then the second word's upper and lower halves
    each from the least significant byte up, then the last two words as on macOS. */
void MakeClassId(uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4, Platform platform,
                 Steinberg::TUID classId);

/** The plug-in's class factory (IPluginFactory, 2 and 3): its factory information and the classes
    registered with it, each with a create function. At most one process factory exists at a time
    (GetOrCreate); when the host releases it for the last time it is destroyed, and the next
    GetOrCreate builds a new one. Factory calls are rare and take a process-wide lock; none of them
    runs on an audio thread. */
class Vst3PluginFactory : public Steinberg::IPluginFactory3
{
public:
    /** Makes one object for a class; may throw (the factory then reports no instance). */
    using CreateFunction = Steinberg::FUnknown* (*)(void* context);

    /** The process factory with one reference added for the caller. When none exists, one is made
        from `info` and `registerClasses` is called on it before it is handed out. Returns nullptr
        when memory runs out. */
    static Vst3PluginFactory* GetOrCreate(const Steinberg::PFactoryInfo& info,
                                          const std::function<void(Vst3PluginFactory&)>& registerClasses);

    /** A stand-alone factory (not the process factory) with one reference. */
    explicit Vst3PluginFactory(const Steinberg::PFactoryInfo& info);

    /** Adds a class; false when a class with the same identifier exists. */
    bool RegisterClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context = nullptr);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    /** Creates an instance of class `cid` and hands out its interface `iid`; an unknown class, a
        missing interface or a failed creation leaves *obj null. */
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    struct ClassEntry
    {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    virtual ~Vst3PluginFactory();

    Steinberg::PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    Vst3RefCount refCount;
};
