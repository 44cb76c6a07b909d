#pragma once

#include "audiopath/SignalPath.h"
#include "framework/core/IPlugBase.h"
#include "groups/GroupSync.h"
#include "plugin/Identity.h"

#include <memory>

/** The plug-in, the shell around one SignalPath: the framework's hooks, the ten parameters, each
    turned into the path's settings by a function of its own, the editor's reactions, the saved
    state and the instance's group membership. The framework calls ProcessBlock on the audio thread
    under the instance mutex; the other hooks take that mutex themselves.

    Two routes lead from the audio thread to the editor: the meter and clip values and the redraw
    request go through the EditorFeed atomics the editor's timer reads, and a parameter change
    handled on the audio thread (host automation, auto gain switching itself off) sets the shown
    value or greyed state of a control, which are atomics of the control. */
class VorlexColmeridian : public IPlugBase, private GroupMember
{
public:
    VorlexColmeridian();
    ~VorlexColmeridian() override;

    void OnReset() override;
    void OnParameterChange(int paramIdx, ParamChangeSource source) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept override;
    bool SaveState(ByteChunk* chunk) override;
    int LoadState(ByteChunk* chunk, int startPos) override;
    void OnEditorOpen() override;
    void OnIdleTick() override;

    /** The audio path, to read its state; it changes only through the hooks. */
    const SignalPath& GetSignalPath() const { return signalPath; }
    GroupSync& Group() { return *groupSync; }

private:
    std::recursive_mutex& GroupMutex() override { return Mutex(); }
    int32_t GroupValueCount() const override { return NParams(); }
    double GroupValue(int32_t paramIdx) const override;
    void TakeGroupValue(int32_t paramIdx, double value) override;
    SharedParameterList SharedParameters(bool linkOn) const override;

    void DefineParameters();

    /** Turns a parameter's new value into settings, editor reactions and group calls. */
    void ReactTo(int paramIdx, const IParam& param);
    void OnGain(const IParam& param);
    void OnStageType(const IParam& param);
    void OnHiss(const IParam& param);
    void OnAge(const IParam& param);
    void OnAutoGain(const IParam& param);
    void OnAutoGainLevel(const IParam& param);
    void OnSaturation(const IParam& param);
    void OnGroup(const IParam& param);
    void OnAutoGainLink(const IParam& param);
    void OnHeadroom(const IParam& param);
    void ShowOnEditor(int paramIdx, double value, bool normalized);
    void ShowOnOff(int paramIdx, bool on);

    void ProcessPiece(double** inputs, double** outputs, int nFrames) noexcept;
    void FollowTransport() noexcept;
    void SwitchAutoGainOff() noexcept;
    void WriteBackGain(double gainDb) noexcept;
    void PassOnToEditor(const BlockReport& report) noexcept;

    int32_t reservedStateWord = 0;
    bool transportWasRunning = false;
    SignalSettings settings;
    SignalPath signalPath;
    std::unique_ptr<GroupSync> groupSync;
    ITimeInfo timeInfo;
};
