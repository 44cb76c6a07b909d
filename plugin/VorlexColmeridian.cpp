#include "plugin/VorlexColmeridian.h"

#include "models/Decibels.h"
#include "platform/FlushToZero.h"
#include "plugin/EditorLayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr double kDcCornerHz = 5.0;
// About +120 dBFS, far above any real signal. Beyond it a sample is as meaningless as NaN: the
// harmonics' fifth power would overflow from about 1e62 on, and the filters would take seconds
// to forget it.
constexpr double kLargestInputSample = 1e6;
constexpr int kSmoothingStepsPerBlock = 10;

double LimitToRange(const IParam& param, double value)
{
    return value < param.GetMin() ? param.GetMin() : std::min(value, param.GetMax());
}

double OnOff(double value)
{
    return value >= 0.5 ? 1.0 : 0.0;
}

// What a member takes over from its group. Hiss stands in both lists twice, as it always has;
// only membership counts, so the repeat changes nothing.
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

VorlexColmeridian::VorlexColmeridian()
    : IPlugBase(kNumParams, Identity::kChannelIO, 1, Identity::kEffectName, "", Identity::kMakerName,
                Identity::kVersion, Identity::kUniqueId, Identity::kManufacturerId, 0, true, true, false, 0)
{
    autoGain.level = 0.0;
    autoGain.gainTarget = 0.0;
    autoGain.highestLevel = -60.0;

    DefineParameters();

    groupSync = std::make_unique<GroupSync>(static_cast<GroupMember*>(this), Identity::kEffectName);
    groupSync->SetSharedParameters(true);

    const EditorLayout layout = BuildEditor(this, groupSync->IsJoined());
    meterControls[0] = layout.meterControls[0];
    meterControls[1] = layout.meterControls[1];
    clipControls[0] = layout.clipControls[0];
    clipControls[1] = layout.clipControls[1];
    graphics = layout.graphics;
    AttachGraphics(layout.graphics);

    MakeDefaultPreset("-", 1);

    lastBlockLength = 0;
    autoGainActive = false;
    transportWasRunning = false;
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
    const double sampleRate = GetSampleRate();
    const int32_t rate = TruncateToInt32(sampleRate);
    // A rate the host cannot mean (not a positive finite number) reaches neither the models nor
    // any coefficient: everything stays prepared as it was.
    if (rate > 0 && std::isfinite(sampleRate))
    {
        models.SetSampleRate(rate);
        models.SetOversampling(1);
        autoGain.UpdateCoefficients(rate);
        outputDcFilter.SetHighPass(kDcCornerHz, sampleRate);
        const double meterCoefficient = OnePercentCoefficient(300.0, rate);
        for (EnvelopeFollower& follower : meterFollowers)
        {
            follower.attack = follower.release = meterCoefficient;
        }
        for (EnvelopeFollower& follower : clipFollowers)
        {
            follower.attack = OnePercentCoefficient(0.0, rate);
            follower.release = OnePercentCoefficient(600.0, rate);
        }
    }
    autoGain.FullReset();

    // Whatever non-finite value a fault let into the recursive state would stay there for good;
    // a reset clears it, and leaves healthy state running on.
    if (!outputDcFilter.MemoriesAreFinite())
    {
        outputDcFilter.ClearMemories();
    }
    for (EnvelopeFollower* follower : {&meterFollowers[0], &meterFollowers[1], &meterFollowers[2], &meterFollowers[3],
                                       &clipFollowers[0], &clipFollowers[1]})
    {
        if (!std::isfinite(follower->value))
        {
            follower->value = 0.0;
        }
    }
    for (ParamSmoother& smoother : smoothers)
    {
        if (!std::isfinite(smoother.current) || !(smoother.coefficient >= 0.0 && smoother.coefficient < 1.0))
        {
            // Back to its state at construction; the next block computes the coefficient afresh.
            smoother.current = 0.0;
            smoother.coefficient = 0.0;
            lastBlockLength = 0;
        }
    }
}

void VorlexColmeridian::ShowOnOff(int paramIdx, double value)
{
    if (IEditor* gui = GetGUI())
    {
        gui->SetParameterFromPlug(paramIdx, OnOff(value), false);
    }
}

void VorlexColmeridian::OnParameterChange(int paramIdx, ParamChangeSource source)
{
    const Lock lock(Mutex());
    const IParam* param = GetParam(paramIdx);
    IEditor* gui = GetGUI();
    const double v = param != nullptr ? param->Value() : 0.0;

    switch (paramIdx)
    {
    case kGain:
        if (groupSync->GetState() == kGroupSyncIdle)
        {
            smoothers[kGain].target = Decibels::DbToGain(v);
        }
        else
        {
            // While the group writes or applies values, Gain follows the target it already has.
            IParam* gain = GetParam(kGain);
            gain->Set(LimitToRange(*gain, Decibels::GainToDb(smoothers[kGain].target)));
        }
        break;
    case kStageType:
        models.modelType = static_cast<int32_t>(v);
        break;
    case kHiss:
        models.hissOn = v >= 0.5;
        ShowOnOff(kHiss, v);
        break;
    case kAge:
        smoothers[kAge].target = param->GetNormalized();
        if (gui != nullptr)
        {
            gui->SetParameterFromPlug(kAge, param->GetNormalized(), true);
        }
        break;
    case kAutoGain:
        autoGain.Reset();
        autoGainActive = v >= 0.5;
        ShowOnOff(kAutoGain, v);
        if (gui != nullptr)
        {
            gui->GrayOutControl(kGain, autoGainActive);
            if (!autoGainActive)
            {
                gui->SetParameterFromPlug(kGain, GetParam(kGain)->Value(), false);
            }
        }
        break;
    case kAutoGainLevel:
        autoGain.level = v;
        autoGain.Reset();
        if (gui != nullptr)
        {
            gui->SetParameterFromPlug(kAutoGainLevel, v, false);
        }
        break;
    case kSaturation:
        ShowOnOff(kSaturation, v);
        if (gui != nullptr)
        {
            gui->GrayOutControl(kHeadroom, v < 0.5);
        }
        break;
    case kGroup:
    {
        // The display's own truncation, so that the group joined is always the group shown.
        const int32_t shown = static_cast<int32_t>(v);
        groupSync->SetGroupMembership(shown <= 0 ? GroupSync::kNoGroup : shown - 1);
        break;
    }
    case kAutoGainLink:
        groupSync->SetSharedParameters(v >= 0.5);
        ShowOnOff(kAutoGainLink, v);
        break;
    case kHeadroom:
        smoothers[kHeadroom].target = param->GetNormalized();
        if (gui != nullptr)
        {
            gui->SetParameterFromPlug(kHeadroom, param->GetNormalized(), true);
        }
        break;
    default:
        break;
    }

    if (source == kSourceEditor)
    {
        groupSync->PublishToGroup();
    }
}

void VorlexColmeridian::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
    groupSync->PollGroup();
    if (nFrames < 1)
    {
        return;
    }
    // Decays of the DC filter and the meters into subnormal numbers would make silence costly.
    const ScopedFlushToZero flushToZero;
    // The working buffers hold kMaxBlockFrames; longer blocks run in pieces, each as a block of
    // its own, so one long call equals the same frames in short calls.
    for (int done = 0; done < nFrames; done += kMaxBlockFrames)
    {
        double* in[2] = {inputs[0] + done, inputs[1] + done};
        double* out[2] = {outputs[0] + done, outputs[1] + done};
        ProcessPiece(in, out, std::min(kMaxBlockFrames, nFrames - done));
    }
}

void VorlexColmeridian::UpdateBlockCoefficients(int nFrames) noexcept
{
    const double sampleRate = GetSampleRate();
    // Only a positive finite rate gives a coefficient: a negative one would make it exceed 1 and
    // the gain run off to infinity. The first block at a valid rate computes it.
    if (nFrames != lastBlockLength && sampleRate > 0.0 && std::isfinite(sampleRate))
    {
        lastBlockLength = nFrames;
        const int32_t blockRate = TruncateToInt32(sampleRate / nFrames);
        smoothers[kGain].coefficient = std::exp(-1.0 / (blockRate * 0.01));
    }
    for (int step = 0; step < kSmoothingStepsPerBlock; ++step)
    {
        smoothers[kGain].Step();
        smoothers[kAge].Step();
        smoothers[kHeadroom].Step();
    }
    models.age = smoothers[kAge].current;
    models.UpdateAgeFilters();
    models.headroomDb = smoothers[kHeadroom].current * 18;
    models.UpdateHeadroomGain();
    appliedGain = smoothers[kGain].current;
}

void VorlexColmeridian::ProcessPiece(double** inputs, double** outputs, int nFrames) noexcept
{
    UpdateBlockCoefficients(nFrames);
    ReadInputs(inputs, nFrames);

    GetTime(&timeInfo);
    double* measured[2] = {inputCopy[0], inputCopy[1]};
    RunAutoGain(measured, nFrames);

    UpdateVuMetersAndClipIndicators(interleaved, nFrames);

    if (GetParam(kSaturation)->Value() >= 0.5)
    {
        models.ProcessOversampled(interleaved, nFrames);
    }

    GetEditorFeed().RequestRedraw();
    WriteOutputs(outputs, nFrames);
}

// Checks the inputs, keeps the checked copy auto gain measures, and interleaves them with the
// block's gain applied (auto gain does not change the gain of the block it runs in).
void VorlexColmeridian::ReadInputs(double** inputs, int nFrames) noexcept
{
    using Dsp_old::StereoPair;
    // Non-finite and absurdly large input counts as silence, so one bad sample cannot poison the
    // filters for good (a NaN fails the comparison too).
    const StereoPair largest = StereoPair::Both(kLargestInputSample);
    const StereoPair zero = StereoPair::Both(0.0);
    const StereoPair gain = StereoPair::Both(appliedGain);
    // A mono input feeds both channels; the unconnected channel 1 is the framework's zeros.
    const bool stereo = IsInChannelConnected(1);
    for (int i = 0; i < nFrames; ++i)
    {
        const StereoPair x = StereoPair::Of(inputs[0][i], inputs[1][i]);
        const StereoPair checked = SelectAtLeast(largest, Abs(x), x, zero);
        inputCopy[0][i] = checked.Left();
        inputCopy[1][i] = checked.Right();
        const StereoPair frame = stereo ? checked : StereoPair::Both(checked.Left());
        (frame * gain).Store(interleaved + 2 * i);
    }
}

// Both level meters and both clip indicators in one pass over the gained block, each side of a
// frame as one lane.
void VorlexColmeridian::UpdateVuMetersAndClipIndicators(const double* block, int nFrames) noexcept
{
    using Dsp_old::StereoPair;
    EnvelopeFollowerPair stage1(meterFollowers[0], meterFollowers[2]);
    EnvelopeFollowerPair stage2(meterFollowers[1], meterFollowers[3]);
    EnvelopeFollowerPair clip(clipFollowers[0], clipFollowers[1]);
    const StereoPair one = StereoPair::Both(1.0);
    const StereoPair minusOne = StereoPair::Both(-1.0);
    const StereoPair zero = StereoPair::Both(0.0);
    StereoPair m = zero;
    for (int i = 0; i < nFrames; ++i)
    {
        const StereoPair s = StereoPair::Load(block + 2 * i);
        // The meters see the signal limited to full scale; the clip indicators only what reaches it.
        const StereoPair limited = Abs(Max(minusOne, Min(one, s)));
        m = Max(Abs(stage2.Step(Abs(stage1.Step(limited)))), m);
        const StereoPair magnitude = Abs(s);
        clip.Step(SelectAtLeast(magnitude, one, magnitude, zero));
    }
    stage1.Store();
    stage2.Store();
    clip.Store();
    GetEditorFeed().Set(kMeterFeed[0], NeedlePosition(m.Left()));
    GetEditorFeed().Set(kMeterFeed[1], NeedlePosition(m.Right()));
    for (int channel = 0; channel < 2; ++channel)
    {
        GetEditorFeed().Set(kClipFeed[channel], clipFollowers[channel].value);
    }
}

// The DC-blocking high-pass on both channels, written straight to the outputs.
void VorlexColmeridian::WriteOutputs(double** outputs, int nFrames) noexcept
{
    FirstOrderPairStep dc(outputDcFilter);
    for (int i = 0; i < nFrames; ++i)
    {
        const Dsp_old::StereoPair y = dc.Step(Dsp_old::StereoPair::Load(interleaved + 2 * i));
        outputs[0][i] = y.Left();
        outputs[1][i] = y.Right();
    }
    dc.Store();
}

void VorlexColmeridian::SwitchAutoGainOff()
{
    IParam* autoGainParam = GetParam(kAutoGain);
    autoGainParam->Set(0.0);
    if (IEditor* gui = GetGUI())
    {
        gui->SetParameterFromPlug(kAutoGain, 0.0, false);
        gui->GrayOutControl(kGain, false);
        gui->SetParameterFromPlug(kGain, GetParam(kGain)->Value(), false);
    }
    autoGainActive = false;
}

void VorlexColmeridian::RunAutoGain(double** inputs, int nFrames) noexcept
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
    if (!autoGainActive)
    {
        return;
    }

    const double level = MeasureInputLevel(autoGain, nFrames, inputs);
    if (level > autoGain.highestLevel && level >= autoGain.threshold)
    {
        autoGain.highestLevel = level;
        const double x = std::min(18.0, std::fabs(level) + (autoGain.level - 18.0));
        autoGain.gainTarget = Decibels::DbToGain(x);
    }
    const double target = std::fabs(autoGain.gainTarget);
    for (int i = 0; i < nFrames; ++i)
    {
        autoGain.gainFollower.Step(target);
    }
    IParam* gain = GetParam(kGain);
    gain->Set(LimitToRange(*gain, Decibels::GainToDb(autoGain.gainFollower.value)));
    OnParameterChange(kGain, kSourceHost);
}

double VorlexColmeridian::NeedlePosition(double m)
{
    // Silence would give -inf dB and a NaN needle; it rests at zero instead.
    if (m == 0.0)
    {
        return 0.0;
    }
    const double d = (Decibels::GainToDb(m) + 3.9) + 18;
    const double y = ((0.00219863507548932 * std::pow(d, 3.0) + (0.11896408168669 * (d * d) + 1.22897127191594 * d))
                      - 4.91690666307524)
                     + d;
    double v = (y + 20) / 23;
    v = std::max(0.0, v);
    return std::min(1.0, v);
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
    if (autoGainParam->Value() >= 0.5)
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
