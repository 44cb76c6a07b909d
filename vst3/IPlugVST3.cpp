// IPlugVST3's life: the host's parameter list, reference counting, queryInterface, initialize, terminate.
#include "vst3/IPlugVST3.h"

#include "vst3/Vst3Failure.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

bool SameId(const void* a, const void* b)
{
    // Compares all 16 bytes of the interface ids.
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

} // namespace

// Plug-in parameters keep their own index as id. With three parameters where index 1 is of kind
// none, positions are [0, -1, 1] and bypass sits at position 2, preset at 3, then the controllers.
IPlugVST3::IPlugVST3(std::unique_ptr<IPlugBase> plugIn)
    : plug(std::move(plugIn)),
      host(*plug),
      arrangement(SpeakerArr::kStereo),
      midiControllerValues(new std::atomic<double>[kMidiControllerCount])
{
    const int nParams = plug->NParams();
    plugParamPositions.assign(static_cast<std::size_t>(nParams), -1);
    for (int i = 0; i < nParams; ++i)
    {
        // A parameter of kind none is the plug-in's own business: the host never sees it.
        if (plug->GetParam(i)->Type() != IParam::kTypeNone)
        {
            plugParamPositions[static_cast<std::size_t>(i)] = static_cast<int>(paramList.size());
            paramList.push_back(ParamEntry{static_cast<ParamID>(i), ParamKind::Plug, i});
        }
    }
    // Bypass, preset and the controllers follow in a fixed order from here, which lets FindParam
    // reach each by arithmetic.
    bypassPosition = paramList.size();
    paramList.push_back(ParamEntry{kBypassParamId, ParamKind::Bypass, 0});
    paramList.push_back(ParamEntry{kPresetParamId, ParamKind::Preset, 0});
    // A plug-in that takes MIDI gets a parameter per controller, which hosts map MIDI CCs to.
    midiControllers = plug->DoesMIDI() ? kMidiControllerCount : 0;
    for (int cc = 0; cc < midiControllers; ++cc)
    {
        // Controller ids continue straight after the plug-in's own ids, so controller 0 has id
        // nParams.
        paramList.push_back(ParamEntry{static_cast<ParamID>(nParams + cc), ParamKind::MidiController, cc});
        midiControllerValues[cc].store(0.0, std::memory_order_relaxed);
    }

    blockChanges.resize(static_cast<std::size_t>(nParams));
    reportCountsBefore.resize(static_cast<std::size_t>(nParams));
    forwardedReports.resize(static_cast<std::size_t>(nParams));
    for (int i = 0; i < nParams; ++i)
    {
        // Starts from the report counts the plug-in already has.
        forwardedReports[static_cast<std::size_t>(i)] = plug->Reports().Count(i);
    }
    plug->SetEditHost(this);
}

IPlugVST3::~IPlugVST3()
{
    // Unregistered first, so the plug-in calls back into no object that is being destroyed.
    plug->SetEditHost(nullptr);
    if (componentHandler != nullptr)
    {
        componentHandler->release();
    }
    if (hostContext != nullptr)
    {
        hostContext->release();
    }
}

// Every interface resolves to this one object under a single reference count, which goes up by one
// for each successful answer.
tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
    {
        return kInvalidArgument;
    }
    void* found = nullptr;
    if (SameId(iid, FUnknown::iid) || SameId(iid, IPluginBase::iid) || SameId(iid, IComponent::iid))
    {
        // FUnknown and IPluginBase resolve through IComponent, so they always yield one and the
        // same pointer.
        found = static_cast<IComponent*>(this);
    }
    else if (SameId(iid, IAudioProcessor::iid))
    {
        found = static_cast<IAudioProcessor*>(this);
    }
    else if (SameId(iid, IEditController::iid))
    {
        found = static_cast<IEditController*>(this);
    }
    else if (SameId(iid, IMidiMapping::iid))
    {
        found = static_cast<IMidiMapping*>(this);
    }
    else if (SameId(iid, IProcessContextRequirements::iid))
    {
        found = static_cast<IProcessContextRequirements*>(this);
    }
    if (found == nullptr)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = found;
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef()
{
    return refCount.Add();
}

uint32 PLUGIN_API IPlugVST3::release()
{
    return refCount.Release([this] { delete this; });
}

// A second initialize without terminate in between returns kResultFalse. The context gets a
// reference of its own, kept until terminate or the destructor.
tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
try
{
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        if (initialized)
        {
            return kResultFalse;
        }
        initialized = true;
        if (context != nullptr)
        {
            context->addRef();
        }
        hostContext = context;
    }
    bool wavelab = false;
    IHostApplication* application = nullptr;
    if (context != nullptr
        && context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&application)) == kResultOk
        && application != nullptr)
    {
        String128 name{};
        if (application->getName(name) == kResultOk)
        {
            wavelab = Vst3Text::ContainsIgnoringCase(Vst3Text::FromUtf16(name, 128), "wavelab");
        }
        // Releases the reference that queryInterface added.
        application->release();
    }
    hostIsWavelab.store(wavelab, std::memory_order_relaxed);
    host.Initialize();
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

// The pointers are taken and cleared under the lock, then released outside it.
tresult PLUGIN_API IPlugVST3::terminate()
{
    FUnknown* context = nullptr;
    IComponentHandler* handler = nullptr;
    {
        const std::lock_guard<std::mutex> lock(hostMutex);
        context = hostContext;
        handler = componentHandler;
        hostContext = nullptr;
        componentHandler = nullptr;
        initialized = false;
    }
    if (handler != nullptr)
    {
        handler->release();
    }
    if (context != nullptr)
    {
        context->release();
    }
    return kResultOk;
}

// With 3 plug-in parameters and 128 controllers, id 4 falls in 3 to 130 and maps to
// paramList[bypassPosition + 2 + 1], controller 1.
const IPlugVST3::ParamEntry* IPlugVST3::FindParam(ParamID id) const
{
    const auto nParams = static_cast<ParamID>(plug->NParams());
    if (id < nParams)
    {
        // -1 marks a parameter of kind none, which the host never sees, so nullptr.
        const int position = plugParamPositions[id];
        return position >= 0 ? &paramList[static_cast<std::size_t>(position)] : nullptr;
    }
    if (id < nParams + static_cast<ParamID>(midiControllers))
    {
        return &paramList[bypassPosition + 2 + (id - nParams)];
    }
    if (id == kBypassParamId)
    {
        return &paramList[bypassPosition];
    }
    if (id == kPresetParamId)
    {
        return &paramList[bypassPosition + 1];
    }
    return nullptr;
}
