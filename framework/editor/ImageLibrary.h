#pragma once

#include "framework/editor/IControl.h"

#include <string>

/** The editor's images, decoded once per process and shared by every editor of every instance:
    a cache keyed by the image id, guarded by one mutex, and where the images are looked up. Every
    call may come from any thread and takes the mutex. */
namespace ImageLibrary
{

/** The image with `id` as a strip of `frameCount` frames, decoded on its first request. Only
    names ending in ".png" (any case) are looked up: by base name in the resource directory, or on
    Windows as the resource of type "PNG" with the number `id` in the resource module (the name's
    path plays no part there). An image that cannot be found, read or decoded, or that is too large
    (see ReadPng), comes back with width and height 0 and no pixels, is cached as such, and its
    controls draw nothing. Reads the file while holding the mutex, so two threads asking for one
    image read it once. */
IBitmap Load(int id, const char* name, int frameCount);

/** How many image files the process has read so far (each id is read at most once). */
int FilesRead();

/** Where images are looked up, for every editor of the process. */
void SetResourceDirectory(const std::string& directory);
std::string GetResourceDirectory();

/** Windows: the module (its HMODULE) whose resources hold the images; null, the default, means the
    module this code lies in. */
void SetResourceModule(void* module);

} // namespace ImageLibrary
