#include "framework/editor/ImageLibrary.h"

#include "framework/editor/PngLoader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef VORLEX_RESOURCE_DIR
#define VORLEX_RESOURCE_DIR "resources/img"
#endif

namespace
{

std::mutex imageCacheMutex;

std::map<int, IBitmap>& ImageCache() // guarded by imageCacheMutex
{
    static std::map<int, IBitmap> cache;
    return cache;
}

int imageFilesRead = 0; // guarded by imageCacheMutex

std::string& ResourceDirectory() // guarded by imageCacheMutex
{
    static std::string directory = VORLEX_RESOURCE_DIR;
    return directory;
}

void* resourceModule = nullptr; // guarded by imageCacheMutex

#if defined(_WIN32)

// The resource of type "PNG" numbered `id` in `module` (null: the module holding this code),
// decoded; false when it is missing, too short to be a PNG or damaged.
bool ReadPngResource(void* module, int id, Bitmap& image)
{
    HMODULE owner = static_cast<HMODULE>(module);
    if (owner == nullptr
        && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(&ReadPngResource), &owner)
               == 0)
    {
        return false;
    }
    HRSRC found = FindResourceA(owner, MAKEINTRESOURCEA(id), "PNG");
    if (found == nullptr)
    {
        return false;
    }
    const DWORD size = SizeofResource(owner, found);
    HGLOBAL loaded = LoadResource(owner, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    // Eight bytes are the least a PNG signature takes.
    return data != nullptr && size > 7 && ReadPngFromMemory(data, size, image);
}

#endif

// The base name of a ".png" file name (any case), or "" for any other name.
std::string PngBaseName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
    {
        return {};
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "png")
    {
        return {};
    }
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return dot > start ? name.substr(start, dot - start) : std::string();
}

// Reads and decodes image `id` named `name`; called once per id, with the mutex held.
IBitmap ReadImage(int id, const char* name)
{
    IBitmap bitmap;
    bitmap.id = id;
    bitmap.name = name != nullptr ? name : "";
    const std::string base = PngBaseName(bitmap.name);
    if (base.empty())
    {
        return bitmap;
    }
    ++imageFilesRead;
    auto decoded = std::make_shared<Bitmap>();
#if defined(_WIN32)
    const bool read = ReadPngResource(resourceModule, id, *decoded);
#else
    const bool read = ReadPng(ResourceDirectory() + "/" + base + ".png", *decoded);
#endif
    if (read)
    {
        bitmap.W = decoded->Width();
        bitmap.H = decoded->Height();
        bitmap.pixels = std::move(decoded);
    }
    return bitmap;
}

} // namespace

namespace ImageLibrary
{

IBitmap Load(int id, const char* name, int frameCount)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    auto& cache = ImageCache();
    auto found = cache.find(id);
    if (found == cache.end())
    {
        found = cache.emplace(id, ReadImage(id, name)).first;
    }
    IBitmap bitmap = found->second;
    bitmap.N = frameCount;
    return bitmap;
}

int FilesRead()
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    return imageFilesRead;
}

void SetResourceDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    ResourceDirectory() = directory;
}

std::string GetResourceDirectory()
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    return ResourceDirectory();
}

void SetResourceModule(void* module)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    resourceModule = module;
}

} // namespace ImageLibrary
