#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <cstddef>
#include <string>

/** Text conversions between the framework's UTF-8 strings and the fixed fields of the VST3
    interfaces. Every copy is cut to fit its field and always ends with a terminating zero. */
namespace Vst3Text
{

/** Copies `text` into a field of `fieldSize` 8-bit characters (fieldSize >= 1). */
void CopyTo8(Steinberg::char8* field, std::size_t fieldSize, const std::string& text);

/** Copies UTF-8 `text` into a field of `fieldSize` UTF-16 units (fieldSize >= 1); a character that
    would not fit whole is left out. */
void CopyTo16(Steinberg::char16* field, std::size_t fieldSize, const std::string& text);

/** UTF-8 from a zero-terminated UTF-16 text of at most `maxUnits` units (a host's field). */
std::string FromUtf16(const Steinberg::char16* text, std::size_t maxUnits);

/** Whether `text` contains `word`, ignoring the case of ASCII letters. */
bool ContainsIgnoringCase(const std::string& text, const std::string& word);

} // namespace Vst3Text
