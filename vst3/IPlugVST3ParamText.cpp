// IPlugVST3's parameter texts: value to text and back, and the plain values the host converts.
#include "vst3/IPlugVST3.h"

#include "framework/core/NumberText.h"
#include "vst3/Vst3Failure.h"
#include "vst3/Vst3Text.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
try
{
    const ParamEntry* entry = FindParam(id);
    // An unknown identifier or a null buffer is refused before anything is written.
    if (entry == nullptr || string == nullptr)
    {
        return kInvalidArgument;
    }
    std::string text;
    switch (entry->kind)
    {
    case ParamKind::Plug:
    {
        const IParam& param = *plug->GetParam(entry->index);
        // The normalized value is turned into a plain value, then into the parameter's own display
        // text.
        text = param.GetDisplayForHost(param.GetPlain(valueNormalized));
        break;
    }
    case ParamKind::Bypass:
        // The same 0.5 threshold process() uses when it sets the bypass.
        text = valueNormalized >= 0.5 ? "on" : "off";
        break;
    case ParamKind::Preset:
    {
        // Presets are numbered from 1 for the user. The top of the range (1.0) names the last
        // slot, so that every value a host can show has a name.
        const int nPresets = plug->NPresets();
        if (nPresets > 0 && !std::isnan(valueNormalized))
        {
            // With 4 presets, 0.3 gives floor(1.2) = 1, shown as "2". 1.0 gives 4, which the min
            // caps to slot 3, shown as "4". A NaN value, or a plug-in with no presets, leaves the
            // text empty.
            const double slot = std::floor(std::clamp(valueNormalized, 0.0, 1.0) * nPresets);
            text = std::to_string(std::min(static_cast<int>(slot), nPresets - 1) + 1);
        }
        break;
    }
    case ParamKind::MidiController:
        // Shown as 0..127; 0.5 gives 63.5, which lround rounds away from zero to 64.
        text = std::to_string(static_cast<int>(std::lround(std::clamp(valueNormalized, 0.0, 1.0) * 127.0)));
        break;
    }
    Vst3Text::CopyTo16(string, 128, text);
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
try
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr || string == nullptr)
    {
        return kInvalidArgument;
    }
    // At most 128 UTF-16 units are read, the size of a String128.
    const std::string text = Vst3Text::FromUtf16(string, 128);
    double plain = 0.0;
    switch (entry->kind)
    {
    case ParamKind::Plug:
    {
        // The editor's text entry reads typed values the same way.
        const IParam& param = *plug->GetParam(entry->index);
        if (!param.ParsePlainValue(text, plain))
        {
            return kResultFalse;
        }
        valueNormalized = param.GetNormalized(plain);
        return kResultOk;
    }
    case ParamKind::Bypass:
        if (text == "on" || text == "off")
        {
            valueNormalized = text == "on" ? 1.0 : 0.0;
            return kResultOk;
        }
        return kResultFalse;
    case ParamKind::Preset:
        // Only 1 to the preset count is accepted. A fraction is cut down by the floor below, so
        // "2.7" names preset 2.
        if (!ParseNumber(text, "", plain) || plain < 1.0 || plain > plug->NPresets())
        {
            return kResultFalse;
        }
        // With 4 presets, "3" gives (3 - 1) / 4 = 0.5. getParamStringByValue shows that as
        // floor(0.5 * 4) + 1 = "3", and process() restores slot 2.
        valueNormalized = (std::floor(plain) - 1.0) / plug->NPresets();
        return kResultOk;
    case ParamKind::MidiController:
        if (!ParseNumber(text, "", plain))
        {
            return kResultFalse;
        }
        // "64" gives about 0.504; numbers beyond 127 or below 0 are clamped to 1.0 or 0.0.
        valueNormalized = std::clamp(plain / 127.0, 0.0, 1.0);
        return kResultOk;
    }
    return kResultFalse;
}
catch (...)
{
    return CurrentFailure();
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const ParamEntry* entry = FindParam(id);
    if (entry != nullptr && entry->kind == ParamKind::Plug)
    {
        return plug->GetParam(entry->index)->GetPlain(valueNormalized);
    }
    // For Bypass, Preset, MIDI controllers and unknown identifiers, plain and normalized values
    // are the same.
    return valueNormalized;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const ParamEntry* entry = FindParam(id);
    if (entry != nullptr && entry->kind == ParamKind::Plug)
    {
        return plug->GetParam(entry->index)->GetNormalized(plainValue);
    }
    return plainValue;
}
