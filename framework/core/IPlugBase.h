#pragma once

#include "framework/core/ByteChunk.h"
#include "framework/core/EditorFeed.h"
#include "framework/core/IEditHost.h"
#include "framework/core/IEditor.h"
#include "framework/core/IParam.h"
#include "framework/core/ITimeInfo.h"
#include "framework/core/ReportOutbox.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/* How the framework calls a plug-in's hooks over one instance's life. The instance mutex
   (IPlugBase::Mutex, recursive) is the framework's only lock; "held" means the framework holds it
   around the call, and a hook called without it takes it where it touches the instance.

   1. Construction, on a host thread: the base makes the parameters and the empty preset slots and
      calls no hook; the plug-in's constructor defines its parameters, attaches its editor and
      captures its default preset (MakeDefaultPreset calls SaveState, held).
   2. The first parameter pass, before the first block: every parameter reaches OnParameterChange
      with kSourceRestore, in index order. VST3: initialize restores the default preset through
      LoadState (held). AAX: the first Initialize makes the pass itself, after its reset (held).
   3. OnReset, once the host's sample rate is stored: on every processing set-up (VST3
      setupProcessing, AAX Initialize; a host thread, not held), and in AAX before the first block
      of every new block length (audio thread, held). Hosts set up before they process, so the
      first block comes after a reset.
   4. ProcessBlock, on the audio thread, held for the whole host block: the block's host changes
      reach OnParameterChange (kSourceHost) first, then the block runs in pieces. While the host's
      bypass is on, the framework copies input to output and does not call it.
   5. OnParameterChange, with the mutex held by its caller and the new value stored: from the host
      (kSourceHost; a block's changes on the audio thread, AAX's parameter call on a host thread),
      from a restore (kSourceRestore; LoadState), from the editor (kSourceEditor;
      SetParameterFromGUI on the user-interface thread) and from the group (kSourceGroup; the
      plug-in's take-over, from a hook that polls its group). A value the controller side sets
      reaches no hook.
   6. SaveState and LoadState: for the host's state calls, on a host thread (held, but for AAX's
      chunk size and chunk reads), and for a preset restore, held (VST3 initialize, or a program
      change inside a block on the audio thread).
   7. OnEditorOpen and OnIdleTick, on the user-interface thread, not held: when a window of the
      editor opens (the AAX editor never calls it), and on the editor's timer when nothing needed
      redrawing (IGraphics::OnTimerTick).
   8. Destruction, when the format layer releases the instance and no other call runs: the
      plug-in's destructor, then the base's, which deletes the editor. */

/** Who changed a parameter. */
enum ParamChangeSource : int32_t
{
    kSourceHost = 1,    // host automation, or the plug-in's own write-back
    kSourceRestore = 2, // restore of a saved state or preset
    kSourceEditor = 3,  // the editor
    kSourceGroup = 4,   // the instance's group
};

/** Four character codes as 32-bit integers, first character in the most significant byte. */
constexpr int32_t FourCharCode(const char (&code)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8)
                                | static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

/** What a plug-in tells its framework base about itself, its shape and its identity, written with
    designated initialisers; a fact left out keeps the value given here. */
struct PlugInfo
{
    int paramCount = 0;
    int presetCount = 0;
    const char* channelIO = "";   // the channel configurations, "inputs-outputs" apart by blanks: "1-1 2-2"
    const char* effectName = "";
    const char* productName = "";
    const char* mfrName = "";
    int version = 0;              // major in bits 16 to 31, minor in 8 to 15, third number in 0 to 7
    int uniqueID = 0;             // the plug-in's and the maker's four character codes
    int mfrID = 0;
    int latencySamples = 0;
    bool doesMidi = false;
    bool doesChunks = false;      // the state is saved as one chunk
};

class PluginHost;

/** The plug-in framework's base: parameters, presets, state serialisation, the instance mutex,
    the editor and the hooks a plug-in overrides. Hosts reach it through PluginHost (and the
    format wrappers built on it). */
class IPlugBase
{
public:
    /** Makes `info.paramCount` new parameters and `info.presetCount` empty preset slots. */
    explicit IPlugBase(const PlugInfo& info);
    virtual ~IPlugBase();
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;

    // Hooks: who calls each, on which thread and with which lock is stated at the top of this file.
    virtual void OnReset() {}
    virtual void OnParameterChange(int paramIdx, ParamChangeSource source);
    /** Two input and two output channels of `nFrames` samples, a piece of the host's block
        (PluginHost::Process; 0 for a block of none); an unconnected input is the framework's
        zeros, an unconnected output its scratch. Allocates nothing, takes no other lock, throws
        nothing. The base copies input to output. */
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept;
    /** Appends the state; false when it could not. The base appends the parameters. */
    virtual bool SaveState(ByteChunk* chunk);
    /** Reads the state from `startPos` and returns the position after it, or -1 when it ran out.
        The base reads the parameters. */
    virtual int LoadState(ByteChunk* chunk, int startPos);
    virtual void OnEditorOpen() {}
    virtual void OnIdleTick() {}

    /** The parameter at `idx`, or nullptr outside the table. */
    IParam* GetParam(int idx);
    const IParam* GetParam(int idx) const;
    int NParams() const { return static_cast<int>(params.size()); }

    double GetSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
    bool IsInChannelConnected(int channel) const;
    bool IsOutChannelConnected(int channel) const;

    /** The host's transport state for the current block. Audio thread. */
    void GetTime(ITimeInfo* timeInfo) const;

    /** Tells the host that the plug-in changed a parameter (normalised value): posts it to the
        report outbox, from which the format layer forwards it. Any thread; no lock, no allocation. */
    void InformHostOfParamChange(int idx, double normalizedValue) noexcept { reports.Post(idx, normalizedValue); }

    /** The values the plug-in reported, as the format layer reads them to forward them. */
    const ReportOutbox& Reports() const { return reports; }

    /** Appends every parameter's plain value as a 64-bit float, in index order. */
    bool SerializeParams(ByteChunk* chunk);

    /** Reads the plain values back from `startPos` (each limited to its range, NaN refused) and
        reports every parameter with kSourceRestore; returns the position after the last value read, or
        -1 when the chunk ran out. */
    int UnserializeParams(ByteChunk* chunk, int startPos);

    /** Fills the first free preset slot with the current state under `name`. */
    bool MakeDefaultPreset(const char* name, int nPresets);

    /** Loads preset `idx` through LoadState; false for an empty or missing slot. */
    bool RestorePreset(int idx);
    int NPresets() const { return static_cast<int>(presets.size()); }
    const ByteChunk* GetPresetChunk(int idx) const;

    /** Hands the editor to the framework, showing every parameter's value on its controls. */
    void AttachGraphics(IEditor* graphics);
    IEditor* GetGUI() const { return graphics.get(); }

    /** What the audio path hands to the editor: meter values and redraw requests. */
    EditorFeed& GetEditorFeed() { return editorFeed; }
    const EditorFeed& GetEditorFeed() const { return editorFeed; }

    /** An edit in the editor: stores the value, tells the host and reports it with kSourceEditor, then
        lets the edit host forward the report. User-interface thread; takes the instance mutex, and
        releases it before the edit host is called. */
    void SetParameterFromGUI(int idx, double normalizedValue);

    /** The format layer that hears of the editor's gestures; nullptr for none. Set before the
        editor opens, by the layer that owns the plug-in, and cleared before it goes. */
    void SetEditHost(IEditHost* host) { editHost.store(host, std::memory_order_release); }

    /** A gesture of the editor on parameter `idx` begins or ends. User-interface thread, no lock
        held; nothing happens without an edit host. */
    void BeginInformHostOfParamChange(int idx);
    void EndInformHostOfParamChange(int idx);

    /** Lets the edit host forward the values reported since its last forward (group values taken
        over on the editor's timer, for example). User-interface thread, no lock held. */
    void ForwardReportsToHost();

    /** The instance mutex (recursive). */
    std::recursive_mutex& Mutex() const { return mutex; }

    const std::string& GetEffectName() const { return effectName; }
    const std::string& GetMfrName() const { return mfrName; }
    const std::string& GetProductName() const { return productName; }
    const std::string& GetChannelIOString() const { return channelIO; }
    int GetEffectVersion() const { return version; }
    /** The version as "v1.1.5". */
    std::string GetEffectVersionString() const;
    int GetUniqueID() const { return uniqueID; }
    int GetMfrID() const { return mfrID; }
    int GetLatency() const { return latency; }
    bool DoesMIDI() const { return doesMidi; }
    bool DoesStateChunks() const { return doesChunks; }

private:
    friend class PluginHost;

    struct Preset
    {
        bool initialized = false;
        std::string name;
        ByteChunk chunk;
    };

    std::vector<std::unique_ptr<IParam>> params;
    std::vector<Preset> presets;
    std::unique_ptr<IEditor> graphics;
    std::atomic<IEditHost*> editHost{nullptr};
    EditorFeed editorFeed;
    mutable std::recursive_mutex mutex;

    std::string effectName;
    std::string productName;
    std::string mfrName;
    std::string channelIO;
    int version;
    int uniqueID;
    int mfrID;
    int latency;
    bool doesMidi;
    bool doesChunks;

    std::atomic<double> sampleRate{44100.0};
    std::atomic<int> blockSize{1024};
    std::atomic<bool> inputConnected[2] = {true, true};
    std::atomic<bool> outputConnected[2] = {true, true};
    ITimeInfo timeInfo;

    ReportOutbox reports;
};
