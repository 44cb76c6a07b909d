// IPlugVST3 as edit controller and MIDI mapping: parameter infos and values, the editor's edits, the view.
#include "vst3/IPlugVST3.h"

#include "vst3/Vst3Failure.h"
#include "vst3/Vst3Text.h"
#include "vst3/Vst3View.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// On/off and enumerated parameters become lists for the host: getParameterInfo gives them the list
// flag and a step count.
bool IsListParam(const IParam& param)
{
    return param.Type() == IParam::kTypeBool || param.Type() == IParam::kTypeEnum;
}

} // namespace

void IPlugVST3::FlushParameterReports()
try
{
    // The edits of this call alone: the host may re-enter from performEdit (a nested event loop,
    // closing the view, another edit), and a nested call then sends the reports made meanwhile.
    std::vector<ReportedEdit> edits;
    {
        // Counts are compared, and forwardedReports updated, under the instance mutex that
        // process() holds. So this loop and ForwardAudioThreadReports never both forward the same
        // report.
        const InstanceLock lock(plug->Mutex());
        for (int i = 0; i < plug->NParams(); ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            // A count that differs from the last forwarded one means one or more new reports, of
            // which only the last value is sent. For example, counts going from 7 to 10 yield a
            // single performEdit.
            const uint32_t count = plug->Reports().Count(i);
            if (count != forwardedReports[slot])
            {
                // Marked as forwarded even for a parameter the host does not know, so the next
                // call does not look at it again.
                forwardedReports[slot] = count;
                if (plugParamPositions[slot] < 0)
                {
                    continue; // the host knows no such parameter
                }
                // The parameter's index serves as its identifier, because plug-in parameter
                // identifiers equal their indices.
                edits.push_back(ReportedEdit{static_cast<ParamID>(i), plug->Reports().LastValue(i), count});
            }
        }
    }
    if (edits.empty())
    {
        return;
    }
    // The added reference keeps the handler alive even if setComponentHandler replaces it during a
    // performEdit below.
    IComponentHandler* handler = AcquireHandler();
    if (handler == nullptr)
    {
        return;
    }
    // Outside every lock of ours: the host may call back into the controller from performEdit.
    for (const ReportedEdit& edit : edits)
    {
        bool superseded = false;
        {
            // A call nested in an earlier performEdit has sent a newer value of this parameter.
            const InstanceLock lock(plug->Mutex());
            // forwardedReports may have been advanced meanwhile by a nested call or by the audio
            // thread. Indexing it by edit.id works because plug-in identifiers are indices.
            superseded = forwardedReports[edit.id] != edit.reportCount;
        }
        if (!superseded)
        {
            handler->performEdit(edit.id, edit.value);
        }
    }
    // Balances the reference AcquireHandler added.
    handler->release();
}
catch (...)
{
    // Reached from the view's timer: the reports wait for the next forward.
}

// The pointer is copied and its reference added while hostMutex is held. A concurrent
// setComponentHandler that releases the old handler therefore cannot destroy it while the caller
// uses it.
IComponentHandler* IPlugVST3::AcquireHandler()
{
    const std::lock_guard<std::mutex> lock(hostMutex);
    if (componentHandler != nullptr)
    {
        componentHandler->addRef();
    }
    return componentHandler;
}

void IPlugVST3::BeginEdit(int paramIdx)
{
    // Values reported before the press are sent first, so they do not fall inside this gesture.
    FlushParameterReports();
    // Only a parameter the host knows gets beginEdit. An out-of-range index or an undeclared
    // parameter sends nothing, but the flush above still runs.
    const bool declared = paramIdx >= 0 && paramIdx < plug->NParams()
                          && plugParamPositions[static_cast<std::size_t>(paramIdx)] >= 0;
    if (IComponentHandler* handler = declared ? AcquireHandler() : nullptr)
    {
        handler->beginEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

void IPlugVST3::ForwardReports()
{
    FlushParameterReports();
}

void IPlugVST3::EndEdit(int paramIdx)
{
    // Flushing before endEdit lets the gesture's last value reach the host inside the gesture.
    FlushParameterReports();
    const bool declared = paramIdx >= 0 && paramIdx < plug->NParams()
                          && plugParamPositions[static_cast<std::size_t>(paramIdx)] >= 0;
    if (IComponentHandler* handler = declared ? AcquireHandler() : nullptr)
    {
        handler->endEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

int32 PLUGIN_API IPlugVST3::getParameterCount()
{
    return static_cast<int32>(paramList.size());
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
try
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
    {
        return kInvalidArgument;
    }
    const ParamEntry& entry = paramList[static_cast<std::size_t>(paramIndex)];
    // Reset first so every field not set below is zero: e.g. stepCount 0 marks a continuous range,
    // and units stay empty for the other kinds.
    info = ParameterInfo{};
    info.id = entry.id;
    info.unitId = kRootUnitId;
    switch (entry.kind)
    {
    case ParamKind::Plug:
    {
        const IParam& param = *plug->GetParam(entry.index);
        Vst3Text::CopyTo16(info.title, 128, param.GetNameForHost());
        Vst3Text::CopyTo16(info.shortTitle, 128, param.GetNameForHost());
        Vst3Text::CopyTo16(info.units, 128, param.GetLabelForHost());
        info.defaultNormalizedValue = param.GetNormalized(param.GetDefault());
        info.flags = ParameterInfo::kCanAutomate;
        if (IsListParam(param))
        {
            // The step count is the span of the plain range. An enumeration from 0 to 3 has 3
            // steps (four entries), on/off from 0 to 1 has 1, and a span that rounds below 1 still
            // counts 1.
            info.stepCount = std::max(1, static_cast<int32>(std::lround(param.GetMax() - param.GetMin())));
            info.flags |= ParameterInfo::kIsList;
        }
        break;
    }
    case ParamKind::Bypass:
        Vst3Text::CopyTo16(info.title, 128, "Bypass");
        Vst3Text::CopyTo16(info.shortTitle, 128, "Bypass");
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass | ParameterInfo::kIsList;
        break;
    case ParamKind::Preset:
        Vst3Text::CopyTo16(info.title, 128, "Preset");
        Vst3Text::CopyTo16(info.shortTitle, 128, "Preset");
        // With 8 presets the parameter has 7 steps; with none it has 0.
        info.stepCount = std::max(plug->NPresets() - 1, 0);
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        break;
    case ParamKind::MidiController:
    {
        char shortTitle[16];
        // Gives e.g. "CC 7"; 16 bytes hold the longest, "CC 127".
        std::snprintf(shortTitle, sizeof shortTitle, "CC %d", entry.index);
        Vst3Text::CopyTo16(info.title, 128, "MIDI CC");
        Vst3Text::CopyTo16(info.shortTitle, 128, shortTitle);
        info.flags = ParameterInfo::kCanAutomate;
        break;
    }
    }
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id)
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr)
    {
        // An unknown identifier reads as 0.0 rather than failing.
        return 0.0;
    }
    switch (entry->kind)
    {
    case ParamKind::Plug:
        return plug->GetParam(entry->index)->GetNormalized();
    case ParamKind::Bypass:
        return bypassValue.load(std::memory_order_relaxed);
    case ParamKind::Preset:
        return presetValue.load(std::memory_order_relaxed);
    case ParamKind::MidiController:
        // The entry's index is the controller number, so it stays within the controller array.
        return midiControllerValues[entry->index].load(std::memory_order_relaxed);
    }
    return 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
    const ParamEntry* entry = FindParam(id);
    if (entry == nullptr)
    {
        return kInvalidArgument;
    }
    switch (entry->kind)
    {
    case ParamKind::Plug:
        host.SetParameterFromController(entry->index, value);
        break;
    case ParamKind::Bypass:
        bypassValue.store(value, std::memory_order_relaxed);
        break;
    case ParamKind::Preset:
        presetValue.store(value, std::memory_order_relaxed);
        break;
    case ParamKind::MidiController:
        midiControllerValues[entry->index].store(value, std::memory_order_relaxed);
        break;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
    IComponentHandler* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        // The same handler again returns before addRef, so the reference is not taken twice.
        if (handler == componentHandler)
        {
            return kResultOk;
        }
        previous = componentHandler;
        if (handler != nullptr)
        {
            handler->addRef();
        }
        componentHandler = handler;
    }
    // The old handler is released outside hostMutex, so a release that destroys it, or calls back
    // into us, does not run under our lock.
    if (previous != nullptr)
    {
        previous->release();
    }
    return kResultOk;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || plug->GetGUI() == nullptr)
    {
        return nullptr;
    }
    // With nothrow, running out of memory gives the host nullptr instead of an exception.
    return new (std::nothrow) Vst3View(*static_cast<IEditController*>(this), *plug);
}

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16, CtrlNumber midiControllerNumber,
                                                          ParamID& id)
{
    // Only bus 0 and controller numbers below the count are mapped; the channel is ignored.
    // Without MIDI, midiControllers is 0 and every controller is refused.
    if (busIndex != 0 || midiControllerNumber < 0 || midiControllerNumber >= midiControllers)
    {
        return kResultFalse;
    }
    // With 10 plug-in parameters, controller 7 maps to identifier 17.
    id = static_cast<ParamID>(plug->NParams() + midiControllerNumber);
    return kResultTrue;
}
