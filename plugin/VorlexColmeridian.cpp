#include "plugin/VorlexColmeridian.h"

#include "models/Decibels.h"
#include "platform/BlockLimits.h"
#include "plugin/EditorLayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

double LimitToRange(const IParam& param, double value)
{
    return value < param.GetMin() ? param.GetMin() : std::min(value, param.GetMax());
}

// What a member takes over from its group. Hiss stands in both lists twice; only membership
// counts, so the repeat changes nothing.
constexpr int32_t kSharedWithLink[] = {kStageType, kHiss,     kAge,           kHiss,        kHeadroom,
                                       kSaturation, kAutoGain, kAutoGainLevel, kAutoGainLink};
constexpr int32_t kSharedWithoutLink[] = {kStageType, kHiss, kAge, kHiss, kHeadroom, kSaturation, kAutoGainLink};

template <std::size_t N>
SharedParameterList MakeSharedList(const int32_t (&entries)[N])
{
    SharedParameterList list;
    list.count = static_cast<int32_t>(N);
    std::copy(std::begin(entries), std::end(entries), list.entries);
    return list;
}

} // namespace

// The signal path, a member, is built before the body runs: its models draw from rand() there,
// right after the framework base.
VorlexColmeridian::VorlexColmeridian()
    : IPlugBase(PlugInfo{.paramCount = kNumParams, .presetCount = 1, .channelIO = Identity::kChannelIO,
                         .effectName = Identity::kEffectName, .mfrName = Identity::kMakerName,
                         .version = Identity::kVersion, .uniqueID = Identity::kUniqueId,
                         .mfrID = Identity::kManufacturerId, .doesMidi = true, .doesChunks = true})
{
    DefineParameters();

    groupSync = std::make_unique<GroupSync>(static_cast<GroupMember*>(this), Identity::kEffectName);
    groupSync->SetSharedParameters(true);

    AttachGraphics(BuildEditor(this, groupSync->IsJoined()));

    MakeDefaultPreset("-", 1);
}

VorlexColmeridian::~VorlexColmeridian()
{
    groupSync.reset();
}

double VorlexColmeridian::GroupValue(int32_t paramIdx) const
{
    return GetParam(paramIdx)->Value();
}

void VorlexColmeridian::TakeGroupValue(int32_t paramIdx, double value)
{
    IParam* param = GetParam(paramIdx);
    // Any process of the user may write the group's segment: what no host could set is refused.
    if (param == nullptr || !param->IsReachable(value))
    {
        return;
    }
    param->Set(value);
    OnParameterChange(paramIdx, kSourceGroup);
    // The change hook shows only some parameters, and with no audio running nothing else would
    // bring the new value to the editor.
    ShowOnEditor(paramIdx, param->GetNormalized(), true);
    InformHostOfParamChange(paramIdx, param->GetNormalized());
}

SharedParameterList VorlexColmeridian::SharedParameters(bool linkOn) const
{
    return linkOn ? MakeSharedList(kSharedWithLink) : MakeSharedList(kSharedWithoutLink);
}

void VorlexColmeridian::DefineParameters()
{
    GetParam(kGain)->InitDouble("Gain", 0.0, -18.0, 18.0, 0.1, "dB");

    IParam* stageType = GetParam(kStageType);
    stageType->InitEnum("Colmeridian type", 0, 3);
    stageType->SetDisplayText(0, "Op. Amp.");
    stageType->SetDisplayText(1, "Transistor");
    stageType->SetDisplayText(2, "Tube");

    GetParam(kHiss)->InitBool("Analog Hiss", true);
    GetParam(kAge)->InitDouble("Age", 0.0, 0.0, 30.0, 1.0, "Y");
    GetParam(kHeadroom)->InitDouble("Headroom", 18.0, 0.0, 18.0, 1.0, "dB");
    GetParam(kSaturation)->InitBool("Saturation", true);

    IParam* group = GetParam(kGroup);
    group->InitEnum("Group", 0, 9);
    group->SetDisplayText(0, "No group");
    static const char* const kGroupNames[] = {"group 1", "group 2", "group 3", "group 4",
                                              "group 5", "group 6", "group 7", "group 8"};
    for (int i = 0; i < 8; ++i)
    {
        group->SetDisplayText(i + 1, kGroupNames[i]);
    }

    GetParam(kAutoGain)->InitBool("Auto gain", false);
    GetParam(kAutoGainLevel)->InitDouble("Auto Gain Level", 0.0, -3.0, 3.0, 1.0, "VU");
    // The group link switch (kAutoGainLink) stays undefined: hosts never see it, the editor does.
}

void VorlexColmeridian::OnReset()
{
    const Lock lock(Mutex());
    signalPath.Prepare(GetSampleRate());
}

void VorlexColmeridian::OnParameterChange(int paramIdx, ParamChangeSource source)
{
    const Lock lock(Mutex());
    if (const IParam* param = GetParam(paramIdx))
    {
        ReactTo(paramIdx, *param);
        signalPath.ApplySettings(settings);
    }
    if (source == kSourceEditor)
    {
        groupSync->PublishToGroup();
    }
}

void VorlexColmeridian::ReactTo(int paramIdx, const IParam& param)
{
    switch (paramIdx)
    {
    case kGain:
        OnGain(param);
        break;
    case kStageType:
        OnStageType(param);
        break;
    case kHiss:
        OnHiss(param);
        break;
    case kAge:
        OnAge(param);
        break;
    case kAutoGain:
        OnAutoGain(param);
        break;
    case kAutoGainLevel:
        OnAutoGainLevel(param);
        break;
    case kSaturation:
        OnSaturation(param);
        break;
    case kGroup:
        OnGroup(param);
        break;
    case kAutoGainLink:
        OnAutoGainLink(param);
        break;
    case kHeadroom:
        OnHeadroom(param);
        break;
    default:
        break;
    }
}

void VorlexColmeridian::ShowOnEditor(int paramIdx, double value, bool normalized)
{
    if (IEditor* gui = GetGUI())
    {
        gui->SetParameterFromPlug(paramIdx, value, normalized);
    }
}

void VorlexColmeridian::ShowOnOff(int paramIdx, bool on)
{
    ShowOnEditor(paramIdx, on ? 1.0 : 0.0, false);
}

void VorlexColmeridian::OnGain(const IParam& param)
{
    if (groupSync->GetState() == kGroupSyncIdle)
    {
        settings.gainTarget = Decibels::DbToGain(param.Value());
    }
    else
    {
        // While the group writes or applies values, Gain follows the target it already has.
        IParam* gain = GetParam(kGain);
        gain->Set(LimitToRange(*gain, Decibels::GainToDb(settings.gainTarget)));
    }
}

void VorlexColmeridian::OnStageType(const IParam& param)
{
    settings.modelType = static_cast<int32_t>(param.Value());
}

void VorlexColmeridian::OnHiss(const IParam& param)
{
    settings.hissOn = param.Bool();
    ShowOnOff(kHiss, settings.hissOn);
}

void VorlexColmeridian::OnAge(const IParam& param)
{
    settings.ageTarget = param.GetNormalized();
    ShowOnEditor(kAge, param.GetNormalized(), true);
}

void VorlexColmeridian::OnAutoGain(const IParam& param)
{
    signalPath.RestartAutoGain();
    settings.autoGainOn = param.Bool();
    ShowOnOff(kAutoGain, settings.autoGainOn);
    if (IEditor* gui = GetGUI())
    {
        gui->GrayOutControl(kGain, settings.autoGainOn);
        if (!settings.autoGainOn)
        {
            gui->SetParameterFromPlug(kGain, GetParam(kGain)->Value(), false);
        }
    }
}

void VorlexColmeridian::OnAutoGainLevel(const IParam& param)
{
    settings.autoGainLevelDb = param.Value();
    signalPath.RestartAutoGain();
    ShowOnEditor(kAutoGainLevel, param.Value(), false);
}

void VorlexColmeridian::OnSaturation(const IParam& param)
{
    settings.saturationOn = param.Bool();
    ShowOnOff(kSaturation, settings.saturationOn);
    if (IEditor* gui = GetGUI())
    {
        gui->GrayOutControl(kHeadroom, !settings.saturationOn);
    }
}

void VorlexColmeridian::OnGroup(const IParam& param)
{
    // The display's own truncation, so that the group joined is always the group shown.
    const int32_t shown = static_cast<int32_t>(param.Value());
    groupSync->SetGroupMembership(shown <= 0 ? GroupSync::kNoGroup : shown - 1);
}

void VorlexColmeridian::OnAutoGainLink(const IParam& param)
{
    const bool linked = param.Bool();
    groupSync->SetSharedParameters(linked);
    ShowOnOff(kAutoGainLink, linked);
}

void VorlexColmeridian::OnHeadroom(const IParam& param)
{
    settings.headroomTarget = param.GetNormalized();
    ShowOnEditor(kHeadroom, param.GetNormalized(), true);
}

void VorlexColmeridian::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
    groupSync->PollGroup();
    if (nFrames < 1)
    {
        return;
    }
    // The signal path takes kMaxPieceFrames at once; longer blocks run in pieces, each a block of
    // its own, so one long call equals the same frames in short calls.
    for (int done = 0; done < nFrames; done += kMaxPieceFrames)
    {
        double* in[2] = {inputs[0] + done, inputs[1] + done};
        double* out[2] = {outputs[0] + done, outputs[1] + done};
        ProcessPiece(in, out, std::min(kMaxPieceFrames, nFrames - done));
    }
}

// The transport is read and followed before the path runs, and the path's report is passed on
// after it: the path reads neither the transport nor the Gain parameter, and no one else sees
// the block in between, so this is the order of a block's steps as far as anything can tell.
void VorlexColmeridian::ProcessPiece(double** inputs, double** outputs, int nFrames) noexcept
{
    GetTime(&timeInfo);
    FollowTransport();
    const BlockReport report = signalPath.Process(inputs, outputs, nFrames, IsInChannelConnected(1));
    if (report.autoGainRan)
    {
        WriteBackGain(report.autoGainDb);
    }
    PassOnToEditor(report);
}

// Auto gain switches itself off when the transport stops after having run.
void VorlexColmeridian::FollowTransport() noexcept
{
    const bool running = timeInfo.transportIsRunning;
    if (running && !transportWasRunning)
    {
        transportWasRunning = true;
    }
    else if (!running && transportWasRunning)
    {
        transportWasRunning = false;
        SwitchAutoGainOff();
    }
}

// Neither tells the host nor publishes to the group nor restarts auto gain.
void VorlexColmeridian::SwitchAutoGainOff() noexcept
{
    GetParam(kAutoGain)->Set(0.0);
    if (IEditor* gui = GetGUI())
    {
        gui->SetParameterFromPlug(kAutoGain, 0.0, false);
        gui->GrayOutControl(kGain, false);
        gui->SetParameterFromPlug(kGain, GetParam(kGain)->Value(), false);
    }
    settings.autoGainOn = false;
    signalPath.ApplySettings(settings);
}

// What auto gain reached becomes Gain's value, and through the change hook the gain of the next
// block.
void VorlexColmeridian::WriteBackGain(double gainDb) noexcept
{
    IParam* gain = GetParam(kGain);
    gain->Set(LimitToRange(*gain, gainDb));
    OnParameterChange(kGain, kSourceHost);
}

void VorlexColmeridian::PassOnToEditor(const BlockReport& report) noexcept
{
    EditorFeed& feed = GetEditorFeed();
    for (int channel = 0; channel < 2; ++channel)
    {
        feed.Set(kMeterFeed[channel], report.meterNeedles[channel]);
        feed.Set(kClipFeed[channel], report.clipValues[channel]);
    }
    feed.RequestRedraw();
}

bool VorlexColmeridian::SaveState(ByteChunk* chunk)
{
    const Lock lock(Mutex());
    chunk->Put(&reservedStateWord);
    return SerializeParams(chunk);
}

int VorlexColmeridian::LoadState(ByteChunk* chunk, int startPos)
{
    const Lock lock(Mutex());
    int pos = -1;
    int32_t word = 0;
    if (startPos >= 0 && chunk->Get(&word, startPos) >= 0)
    {
        reservedStateWord = word;
        pos = startPos + 4;
    }
    pos = UnserializeParams(chunk, pos);
    IParam* autoGainParam = GetParam(kAutoGain);
    if (autoGainParam->Bool())
    {
        // A restored project never starts with auto gain running; switch it off as the editor would.
        autoGainParam->Set(0.0);
        OnParameterChange(kAutoGain, kSourceEditor);
    }
    return pos;
}

void VorlexColmeridian::OnEditorOpen()
{
    groupSync->PollGroup();
}

void VorlexColmeridian::OnIdleTick()
{
    groupSync->PollGroup();
}
