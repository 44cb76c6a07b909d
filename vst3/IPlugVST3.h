#pragma once

#include "framework/core/IEditHost.h"
#include "framework/core/IPlugBase.h"
#include "framework/core/PluginHost.h"
#include "vst3/Vst3RefCount.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** A plug-in of the framework as a VST3 single-component effect: one object is the host's
    component, audio processor and edit controller (and maps MIDI controllers to parameters). It
    owns the plug-in object and drives it through a PluginHost.

    Parameters as the host sees them, in this order: every plug-in parameter whose kind is not none
    (identifier = index; on/off and enumerated ones as lists of their display texts, the others as
    ranges), "Bypass" ('bpas'), "Preset" ('prst', program change over the preset slots) and, for a
    plug-in that takes MIDI, 128 "MIDI CC" parameters (identifiers NParams() to NParams() + 127)
    and a "MIDI Input" event bus. Audio: one input and one output bus, stereo by default, accepting
    mono-mono and stereo-stereo.

    Threads: process() runs on the audio thread and holds the instance mutex for the whole call; it
    allocates nothing. setupProcessing, setState, getState, initialize and bus set-up run on the
    host's other threads and take the instance mutex where they touch the plug-in. Controller calls
    (parameter infos, strings, getParamNormalized, setParamNormalized) take no lock.

    Values the plug-in reports to the host (InformHostOfParamChange) are forwarded as follows. A
    report made on the audio thread inside process() goes out through the block's output parameter
    changes (the host's queue: no lock or allocation of ours); with no output queue it waits for the
    next forward on the user-interface thread. Every other report is sent as performEdit by
    FlushParameterReports on the user-interface thread: an edit in the editor at once, inside the
    beginEdit / endEdit of its gesture (press to release, one click, one wheel notch, one value
    typed or chosen); group values taken over while the editor is open or idle, without a gesture,
    when the editor opens and on each tick of its timer. The wrapper is the plug-in's edit host
    (IEditHost) for that. performEdit is never called on the audio thread.

    No exception leaves a method towards the host: one that allocates answers kOutOfMemory when
    memory runs out (kInternalError for any other exception). Nothing is sized by a count the host
    passes: blocks of any announced size run in pieces of at most kMaxPieceFrames. */
class IPlugVST3 : public Steinberg::Vst::IComponent,
                  public Steinberg::Vst::IAudioProcessor,
                  public Steinberg::Vst::IEditController,
                  public Steinberg::Vst::IMidiMapping,
                  public Steinberg::Vst::IProcessContextRequirements,
                  private IEditHost
{
public:
    static constexpr Steinberg::Vst::ParamID kBypassParamId = static_cast<Steinberg::Vst::ParamID>(FourCharCode("bpas"));
    static constexpr Steinberg::Vst::ParamID kPresetParamId = static_cast<Steinberg::Vst::ParamID>(FourCharCode("prst"));
    static constexpr int kMidiControllerCount = 128;

    // The object's life (IPlugVST3.cpp).

    /** Takes the plug-in object; the new wrapper holds one reference. */
    explicit IPlugVST3(std::unique_ptr<IPlugBase> plug);
    IPlugVST3(const IPlugVST3&) = delete;
    IPlugVST3& operator=(const IPlugVST3&) = delete;

    IPlugBase& Plug() { return *plug; }

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase: the first initialize keeps the host context, notes whether the host is WaveLab
    // and restores the default preset (every parameter reaches the change hook with kSourceRestore).
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent and IAudioProcessor off the audio thread: buses and set-up (IPlugVST3Buses.cpp).
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IAudioProcessor on the audio thread (IPlugVST3Process.cpp).

    /** Audio thread. Applies the last point of each incoming parameter queue before the block
        (plug-in parameters as host changes with kSourceHost, after a preset change of the same
        block), takes the transport from the process context and runs the block in 32 or 64 bit.
        Output channels whose samples are all exactly zero are marked in the bus's silence flags. */
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

    // IProcessContextRequirements: what process() reads of the host's process context.
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // State (IPlugVST3State.cpp).

    /** Component and controller state alike: the plug-in's state chunk followed by the bypass flag
        as a 32-bit integer. Saving answers kResultFalse when the stream does not take both whole.
        Restoring reads the stream in pieces of 128 bytes, but no further than a state and one
        more piece, and loads the chunk; the flag comes from the bytes already read when they hold
        it, else from a read at the chunk's end. A chunk too short for its values, or a flag that
        could not be read whole, leaves the bypass state as it is and answers kResultFalse. */
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;

    // IEditController and IMidiMapping (IPlugVST3Controller.cpp).

    /** Sends the values the plug-in reported since the last forward to the component handler as
        performEdit (dropped when there is none). User-interface thread; takes the instance mutex
        briefly, calls the handler without it. May be re-entered from inside performEdit: the
        nested call sends what was reported meanwhile, and the outer one then skips a value the
        nested one has superseded. */
    void FlushParameterReports();

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    /** Stores the value only: a plug-in parameter takes it without reaching the change hook, and
        Bypass and Preset change only what getParamNormalized answers (the processor's bypass and
        preset follow the host's parameter changes in process). */
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    /** The "editor" view when the plug-in has an editor, else nullptr. */
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IMidiMapping: controller n of any channel on the event bus is the parameter NParams() + n.
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    // The parameters' texts and plain values (IPlugVST3ParamText.cpp).
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;

private:
    enum class ParamKind
    {
        Plug,
        Bypass,
        Preset,
        MidiController,
    };

    struct ParamEntry
    {
        Steinberg::Vst::ParamID id;
        ParamKind kind;
        int index; // plug-in parameter or controller number
    };

    struct ReportedEdit
    {
        Steinberg::Vst::ParamID id;
        double value;
        uint32_t reportCount; // the plug-in's report count the value belongs to
    };

    // Holds the plug-in's instance mutex.
    using InstanceLock = std::lock_guard<std::recursive_mutex>;

    // Released through release() only.
    virtual ~IPlugVST3();
    const ParamEntry* FindParam(Steinberg::Vst::ParamID id) const;

    void ApplyInputChanges(Steinberg::Vst::IParameterChanges* changes, int& nChanges);
    void ApplyTransport(const Steinberg::Vst::ProcessContext& context);
    void ForwardAudioThreadReports(Steinberg::Vst::IParameterChanges* outputChanges);

    Steinberg::tresult RestoreState(Steinberg::IBStream* state);

    // IEditHost: the editor's gestures, on the user-interface thread.
    void BeginEdit(int paramIdx) override;
    void ForwardReports() override;
    void EndEdit(int paramIdx) override;
    /** The component handler with a reference added, or nullptr. */
    Steinberg::Vst::IComponentHandler* AcquireHandler();

    std::unique_ptr<IPlugBase> plug;
    PluginHost host;
    std::vector<ParamEntry> paramList;     // in the order the host sees them
    std::vector<int> plugParamPositions;   // per plug-in parameter: its place in paramList, or -1
    std::size_t bypassPosition = 0;        // Bypass, then Preset, then the MIDI controllers
    Vst3RefCount refCount;

    // Host connections. hostMutex guards the two pointers; neither is used on the audio thread.
    std::mutex hostMutex;
    Steinberg::FUnknown* hostContext = nullptr;
    Steinberg::Vst::IComponentHandler* componentHandler = nullptr;
    bool initialized = false;
    std::atomic<bool> hostIsWavelab{false};

    std::atomic<Steinberg::Vst::SpeakerArrangement> arrangement;
    std::atomic<double> bypassValue{0.0};
    std::atomic<double> presetValue{0.0};
    int midiControllers = 0; // kMidiControllerCount when the plug-in takes MIDI, else 0
    std::unique_ptr<std::atomic<double>[]> midiControllerValues;

    // Audio thread only, sized here so process() never allocates.
    std::vector<PluginHost::ParamChange> blockChanges;
    std::vector<uint32_t> reportCountsBefore;

    // Under the instance mutex: the report count already forwarded, per plug-in parameter.
    std::vector<uint32_t> forwardedReports;
};
