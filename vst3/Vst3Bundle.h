#pragma once

#include <string>

/** The bundle that holds this module: VorlexColmeridian.vst3/Contents/x86_64-linux/<module>.so,
    with the editor's images in Contents/Resources. On Windows the module is
    VorlexColmeridian.vst3/Contents/x86_64-win (or x86-win)/VorlexColmeridian.vst3 and carries the
    images as resources of its own. */
namespace Vst3Bundle
{

/** The Resources folder of the bundle at `modulePath` (the module file's path), or an empty string
    when the module does not lie in a bundle with such a folder. */
std::string ResourcesFolderOf(const std::string& modulePath);

/** Points the editor's image lookup at the Resources folder of the bundle this code was loaded
    from; leaves it as it is when the code lies in no bundle (a test executable). Once per process,
    safe against concurrent first calls. */
void UseBundleResources();

/** Windows: points the editor's image lookup at the resources of the module this code was loaded
    from, the deliverable's library when it runs as one. Once per process. */
void UseModuleResources();

} // namespace Vst3Bundle
