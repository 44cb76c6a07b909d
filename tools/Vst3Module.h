#pragma once

// The host side shared by the VST3 bundle test and the render host: a bundle loaded the way a
// host loads it, and a minimal host application context.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <cstring>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/** A VST3 bundle's module, loaded as a host loads it. Linux: dlopen of
    <bundle>/Contents/x86_64-linux/<name>.so, then ModuleEntry. Windows: LoadLibrary of
    <bundle>/Contents/<x86_64-win|x86-win>/<name>.vst3, then InitDll. The name is the bundle's base
    name without ".vst3". The destructor calls ModuleExit (ExitDll) and unloads the module. */
class Vst3Module
{
public:
#if defined(_WIN32)
    using EntryFunction = bool (*)();
    static constexpr const char* kEntryName = "InitDll";
    static constexpr const char* kExitName = "ExitDll";
#else
    using EntryFunction = bool (*)(void*);
    static constexpr const char* kEntryName = "ModuleEntry";
    static constexpr const char* kExitName = "ModuleExit";
#endif
    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*)();

    /** Throws std::runtime_error when the module cannot be loaded or lacks an entry. */
    explicit Vst3Module(const std::string& bundlePath) : path(ModulePath(bundlePath))
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
        if (handle == nullptr)
        {
            throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
        }
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* error = dlerror();
            throw std::runtime_error("cannot load " + path + ": " + (error != nullptr ? error : "?"));
        }
#endif
        entry = Find<EntryFunction>(kEntryName);
        exit = Find<ExitFunction>(kExitName);
        getFactory = Find<FactoryFunction>("GetPluginFactory");
        if (entry == nullptr || exit == nullptr || getFactory == nullptr)
        {
            Unload();
            throw std::runtime_error(path + " lacks " + kEntryName + ", " + kExitName + " or GetPluginFactory");
        }
#if defined(_WIN32)
        const bool entered = entry();
#else
        const bool entered = entry(handle);
#endif
        if (!entered)
        {
            Unload();
            throw std::runtime_error(path + ": " + kEntryName + " failed");
        }
    }

    ~Vst3Module()
    {
        exit();
        Unload();
    }

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    /** The module's factory with one new reference, which the caller releases. */
    Steinberg::IPluginFactory* GetFactory() const { return getFactory(); }

    /** An exported symbol, or nullptr. */
    template <class Function>
    Function Find(const char* name) const
    {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
#else
        return reinterpret_cast<Function>(dlsym(handle, name));
#endif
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
#if defined(_WIN32)
        return bundle + "/Contents/" + (sizeof(void*) == 8 ? "x86_64-win/" : "x86-win/") + name + ".vst3";
#else
        return bundle + "/Contents/x86_64-linux/" + name + ".so";
#endif
    }

private:
    void Unload()
    {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }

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

/** `object`'s interface I with a reference of its own; null when the object is null or lacks it. */
template <class I>
Steinberg::IPtr<I> QueryInterface(Steinberg::FUnknown* object)
{
    void* obj = nullptr;
    if (object == nullptr || object->queryInterface(I::iid, &obj) != Steinberg::kResultOk)
    {
        return nullptr;
    }
    return Steinberg::owned(static_cast<I*>(obj));
}
