/*
 * Finds the Resources folder of the bundle that holds this module and gives it to the editor's
 * image lookup. Outside Windows, UseBundleResources asks the loader which file holds this code and
 * takes <bundle>/Contents/Resources when that folder exists; on Windows, UseModuleResources gives
 * the lookup the module handle instead. Each runs once per process, and the other platform's
 * function is empty.
 */
#include "vst3/Vst3Bundle.h"

#include "framework/editor/ImageLibrary.h"

#include <mutex>
#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Vst3Bundle
{

namespace
{

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    // Examples: "/a/b.so" gives "/a", "/x" gives "/", and "x" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string ResourcesFolderOf(const std::string& modulePath)
{
    // <bundle>/Contents/<architecture>/<module>.so: two levels up is Contents.
    const std::string contents = ParentOf(ParentOf(modulePath));
    const std::size_t slash = contents.find_last_of('/');
    const std::string contentsName = slash == std::string::npos ? contents : contents.substr(slash + 1);
    const std::string resources = contents + "/Resources";
    // A bare "m.so" climbs to "." twice, whose name is not Contents, so it gets an empty result.
    if (contentsName != "Contents" || !IsDirectory(resources))
    {
        return {};
    }
    return resources;
}

#if defined(_WIN32)

void UseBundleResources()
{
}

void UseModuleResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE module = nullptr;
        // No reference is taken on the module, so nothing has to free the handle later.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&ResourcesFolderOf), &module)
            != 0)
        {
            ImageLibrary::SetResourceModule(module);
        }
    });
}

#else

void UseModuleResources()
{
}

void UseBundleResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        // Any function of this module names the file the loader mapped it from.
        if (dladdr(reinterpret_cast<void*>(&ResourcesFolderOf), &info) == 0 || info.dli_fname == nullptr)
        {
            return;
        }
        const std::string resources = ResourcesFolderOf(info.dli_fname);
        if (!resources.empty())
        {
            ImageLibrary::SetResourceDirectory(resources);
        }
    });
}

#endif

} // namespace Vst3Bundle
