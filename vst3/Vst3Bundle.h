#pragma once

#include <string>

/** The bundle that holds this module: VorlexColmeridian.vst3/Contents/x86_64-linux/<module>.so,
    with the editor's images in Contents/Resources. */
namespace Vst3Bundle
{

/** The Resources folder of the bundle at `modulePath` (the module file's path), or an empty string
    when the module does not lie in a bundle with such a folder. */
std::string ResourcesFolderOf(const std::string& modulePath);

/** Points the editor's image lookup at the Resources folder of the bundle this code was loaded
    from; leaves it as it is when the code lies in no bundle (a test executable). Once per process,
    safe against concurrent first calls. */
void UseBundleResources();

} // namespace Vst3Bundle
