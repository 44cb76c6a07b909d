#pragma once

// The host side shared by the VST3 bundle test and the render host: a bundle loaded the way a
// host loads it, and a minimal host application context.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

/** A VST3 bundle's module: dlopen of <bundle>/Contents/x86_64-linux/<name>.so (name = the bundle's
    base name without ".vst3"), then ModuleEntry; the destructor calls ModuleExit and unloads it. */
class Vst3Module
{
public:
    using EntryFunction = bool (*)(void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*)();

    /** Throws std::runtime_error when the module cannot be loaded or lacks an entry. */
    explicit Vst3Module(const std::string& bundlePath) : path(ModulePath(bundlePath))
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* error = dlerror();
            throw std::runtime_error("cannot load " + path + ": " + (error != nullptr ? error : "?"));
        }
        entry = Find<EntryFunction>("ModuleEntry");
        exit = Find<ExitFunction>("ModuleExit");
        getFactory = Find<FactoryFunction>("GetPluginFactory");
        if (entry == nullptr || exit == nullptr || getFactory == nullptr)
        {
            dlclose(handle);
            throw std::runtime_error(path + " lacks ModuleEntry, ModuleExit or GetPluginFactory");
        }
        if (!entry(handle))
        {
            dlclose(handle);
            throw std::runtime_error(path + ": ModuleEntry failed");
        }
    }

    ~Vst3Module()
    {
        exit();
        dlclose(handle);
    }

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    /** The module's factory with one new reference, which the caller releases. */
    Steinberg::IPluginFactory* GetFactory() const { return getFactory(); }

    /** An exported symbol, or nullptr. */
    template <class Function>
    Function Find(const char* name) const
    {
        return reinterpret_cast<Function>(dlsym(handle, name));
    }

    const std::string& Path() const { return path; }

    static std::string ModulePath(const std::string& bundlePath)
    {
        std::string bundle = bundlePath;
        while (bundle.size() > 1 && bundle.back() == '/')
        {
            bundle.pop_back();
        }
        const std::size_t slash = bundle.find_last_of('/');
        std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
        const std::string extension = ".vst3";
        if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        {
            name.resize(name.size() - extension.size());
        }
        return bundle + "/Contents/x86_64-linux/" + name + ".so";
    }

private:
    std::string path;
    void* handle = nullptr;
    EntryFunction entry = nullptr;
    ExitFunction exit = nullptr;
    FactoryFunction getFactory = nullptr;
};

/** The host application a plug-in sees in initialize: a product name and nothing to create. Lives
    on the host's stack or in its objects; reference counting does not own it. */
class Vst3HostApplication : public Steinberg::Vst::IHostApplication
{
public:
    explicit Vst3HostApplication(std::string productName) : name(std::move(productName)) {}

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 text) override
    {
        std::size_t i = 0;
        for (; i < name.size() && i < 127; ++i)
        {
            text[i] = static_cast<Steinberg::char16>(static_cast<unsigned char>(name[i]));
        }
        text[i] = 0;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (std::memcmp(iid, Steinberg::FUnknown::iid, sizeof(Steinberg::TUID)) == 0
            || std::memcmp(iid, Steinberg::Vst::IHostApplication::iid, sizeof(Steinberg::TUID)) == 0)
        {
            *obj = static_cast<Steinberg::Vst::IHostApplication*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::string name;
};

/** ASCII text of a host-side UTF-16 field. */
inline std::string Vst3String(const Steinberg::char16* text, std::size_t maxUnits = 128)
{
    std::string out;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i)
    {
        out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    }
    return out;
}
