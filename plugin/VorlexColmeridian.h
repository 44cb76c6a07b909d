#pragma once

#include "framework/core/IPlugBase.h"
#include "groups/GroupSync.h"
#include "models/AnalogModels.h"
#include "models/FirstOrderFilter.h"
#include "plugin/AutoGain.h"
#include "plugin/Identity.h"
#include "plugin/Smoothing.h"

#include <memory>

class IGraphics;

/** The plug-in: ten parameters, the circuit models, smoothing, auto gain, meters, DC blocking,
    saved state and the instance's group membership. The framework calls ProcessBlock on the
    audio thread under the instance mutex; the other hooks take that mutex themselves. */
class VorlexColmeridian : public IPlugBase, private GroupMember
{
public:
    /** Largest piece ProcessBlock runs at once; longer blocks are processed piece by piece. */
    static constexpr int kMaxBlockFrames = 4096;

    VorlexColmeridian();
    ~VorlexColmeridian() override;

    void OnReset() override;
    void OnParameterChange(int paramIdx, ParamChangeSource source) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept override;
    bool SaveState(ByteChunk* chunk) override;
    int LoadState(ByteChunk* chunk, int startPos) override;
    void OnEditorOpen() override;
    void OnIdleTick() override;

    // Read access for tests and the format wrappers.
    const AnalogModels& Models() const { return models; }
    AnalogModels& Models() { return models; }
    const ParamSmoother& Smoother(int paramIdx) const { return smoothers[paramIdx]; }
    const AutoGainState& AutoGain() const { return autoGain; }
    bool IsAutoGainActive() const { return autoGainActive; }
    double AppliedGain() const { return appliedGain; }
    const FirstOrderFilter& OutputDcFilter() const { return outputDcFilter; }
    const EnvelopeFollower& MeterFollower(int index) const { return meterFollowers[index]; }
    const EnvelopeFollower& ClipFollower(int channel) const { return clipFollowers[channel]; }
    GroupSync& Group() { return *groupSync; }
    /** The editor the constructor built; the framework owns it. */
    IGraphics* Graphics() const { return graphics; }
    int32_t ReservedStateWord() const { return reservedStateWord; }
    int MeterControl(int channel) const { return meterControls[channel]; }
    int ClipControl(int channel) const { return clipControls[channel]; }

    /** The level meter law: the needle position 0..1 for a followed level m. */
    static double NeedlePosition(double m);

private:
    std::recursive_mutex& GroupMutex() override { return Mutex(); }
    int32_t GroupValueCount() const override { return NParams(); }
    double GroupValue(int32_t paramIdx) const override;
    void TakeGroupValue(int32_t paramIdx, double value) override;
    SharedParameterList SharedParameters(bool linkOn) const override;

    void DefineParameters();
    void ProcessPiece(double** inputs, double** outputs, int nFrames) noexcept;
    void UpdateBlockCoefficients(int nFrames) noexcept;
    void RunAutoGain(double** inputs, int nFrames) noexcept;
    void SwitchAutoGainOff();
    void ReadInputs(double** inputs, int nFrames) noexcept;
    void UpdateVuMetersAndClipIndicators(const double* block, int nFrames) noexcept;
    void WriteOutputs(double** outputs, int nFrames) noexcept;
    void ShowOnOff(int paramIdx, double value);

    double appliedGain = 0.0;
    int32_t lastBlockLength = 0;
    int meterControls[2] = {0, 0};
    int clipControls[2] = {0, 0};
    AnalogModels models;
    ParamSmoother smoothers[kNumParams];
    int32_t reservedStateWord = 0;
    bool autoGainActive = false;
    bool transportWasRunning = false;
    AutoGainState autoGain;
    FirstOrderFilter outputDcFilter;
    EnvelopeFollower meterFollowers[4];
    EnvelopeFollower clipFollowers[2];
    std::unique_ptr<GroupSync> groupSync;
    IGraphics* graphics = nullptr;
    ITimeInfo timeInfo;

    // Working buffers of the audio thread, sized once here so no block allocates.
    double interleaved[2 * kMaxBlockFrames] = {};
    double inputCopy[2][kMaxBlockFrames] = {};
};
