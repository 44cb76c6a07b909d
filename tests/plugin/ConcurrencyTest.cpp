#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "plugin/EditorLayout.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kFrames = 64;
constexpr int kBlocks = 2000;

// Waits until the other threads have made their first step, so the blocks that follow run
// alongside them: a mutex that favours the thread holding it could otherwise let the audio loop
// finish before another thread got in (seen under Wine). Gives up after a while, for the test's
// checks of those threads to report it.
void WaitUntilStarted(const std::function<bool()>& started)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!started() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
}

IControl* ControlOf(IGraphics* gui, int paramIdx)
{
    for (int i = 0; i < gui->NControls(); ++i)
    {
        if (gui->GetControl(i)->ParamIdx() == paramIdx)
        {
            return gui->GetControl(i);
        }
    }
    return nullptr;
}

// The audio thread processes while the user-interface thread edits parameters and a timer thread
// redraws the editor, as a host runs an instance with its editor open.
TEST(VorlexColmeridianConcurrency, EditorEditsAndRedrawsRunAlongsideProcessing)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    PluginHost host(*plug);
    host.SetupProcessing(kRate, kFrames);
    host.Initialize();
    IGraphics* gui = GetGraphics(*plug);
    IControl* ageFader = ControlOf(gui, kAge);
    IControl* headroomFader = ControlOf(gui, kHeadroom);
    IControl* saturationSwitch = ControlOf(gui, kSaturation);
    IControl* gainKnob = ControlOf(gui, kGain);
    IControl* levelCaption = ControlOf(gui, kAutoGainLevel);
    ASSERT_TRUE(ageFader && headroomFader && saturationSwitch && gainKnob && levelCaption);

    std::atomic<bool> done{false};
    std::atomic<long> edits{0};
    std::atomic<long> ticks{0};

    std::thread editor([&] {
        // Bounded by the audio loop; the cap only guards against a stalled audio thread.
        for (long i = 0; !done.load() && i < 1000000; ++i)
        {
            const double v = static_cast<double>((i * 37) % 101) / 100.0;
            switch (i % 9)
            {
            case 0:
                plug->SetParameterFromGUI(kGain, v);
                break;
            case 1:
                gainKnob->SetValueFromUserInput(v);
                break;
            case 2:
                ageFader->SetValueFromUserInput(v);
                break;
            case 3:
                headroomFader->SetValueFromUserInput(v);
                break;
            case 4:
                saturationSwitch->SetValueFromUserInput((i / 9) % 2 == 0 ? 0.0 : 1.0);
                break;
            case 5:
                plug->SetParameterFromGUI(kStageType, v);
                break;
            case 6:
                plug->SetParameterFromGUI(kAutoGain, (i / 9) % 3 == 0 ? 1.0 : 0.0);
                break;
            case 7:
                levelCaption->SetValueFromUserInput(v);
                break;
            default:
                plug->SetParameterFromGUI(kHiss, v);
                break;
            }
            edits.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::thread timer([&] {
        gui->OpenWindow();
        double sink = 0.0;
        while (!done.load())
        {
            gui->OnTimerTick();
            for (int i = 0; i < gui->NControls(); ++i)
            {
                const IControl* control = gui->GetControl(i);
                sink += control->GetValue() + (control->IsGrayed() ? 1.0 : 0.0);
                if (const auto* caption = dynamic_cast<const ICaptionControl*>(control))
                {
                    sink += static_cast<double>(caption->DisplayText().size());
                }
            }
            ticks.fetch_add(1);
            std::this_thread::yield();
        }
        EXPECT_TRUE(std::isfinite(sink));
    });

    std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    const double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    WaitUntilStarted([&] { return edits.load() > 0 && ticks.load() > 0; });
    bool finite = true;
    double meterMin = 1.0;
    double meterMax = 0.0;
    for (int b = 0; b < kBlocks && finite; ++b)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            const double n = static_cast<double>(b * kFrames + i);
            left[i] = 0.4 * std::sin(0.031 * n) + 0.1 * std::sin(0.7 * n);
            right[i] = 0.3 * std::sin(0.017 * n + 1.0);
        }
        host.Process(inputs, outputs, kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            finite = finite && std::isfinite(outLeft[i]) && std::isfinite(outRight[i]);
        }
        const double meter = plug->GetEditorFeed().Get(kMeterFeed[0]);
        meterMin = std::min(meterMin, meter);
        meterMax = std::max(meterMax, meter);
    }
    done.store(true);
    editor.join();
    timer.join();

    EXPECT_TRUE(finite);
    EXPECT_GE(meterMin, 0.0);
    EXPECT_LE(meterMax, 1.0);
    EXPECT_GT(edits.load(), 0);
    EXPECT_GT(ticks.load(), 0);
    // Every edit went through the change hook: the derived state matches the stored values.
    EXPECT_EQ(plug->GetSignalPath().State().models.modelType, static_cast<int32_t>(plug->GetParam(kStageType)->Value()));
    EXPECT_EQ(plug->GetSignalPath().State().models.hissOn, plug->GetParam(kHiss)->Value() >= 0.5);
    EXPECT_EQ(plug->GetSignalPath().State().settings.autoGainOn, plug->GetParam(kAutoGain)->Value() >= 0.5);
    EXPECT_EQ(plug->GetSignalPath().State().ageSmoother.target, plug->GetParam(kAge)->GetNormalized());
}

// A host that breaks the threading rules sets up processing anew while a block runs: the set-up
// waits for the block, and the block never sees its buffers or rate change under it.
TEST(VorlexColmeridianConcurrency, SetUpDuringProcessingWaitsForTheBlock)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    PluginHost host(*plug);
    host.SetupProcessing(kRate, kFrames);
    host.Initialize();
    host.SetChannelsConnected(false, false);

    std::atomic<bool> done{false};
    std::atomic<long> setups{0};
    std::thread setupThread([&] {
        const int sizes[] = {kFrames, 4096, 1, 100000, 512};
        for (long i = 0; !done.load() && i < 1000000; ++i)
        {
            host.SetupProcessing(i % 2 == 0 ? kRate : 48000.0, sizes[i % 5]);
            setups.fetch_add(1);
            // Blocks get their turn between set-ups, which hosts make rarely: set-ups back to back
            // would take the instance mutex nearly every time under ThreadSanitizer's scheduling
            // and starve the blocks for minutes.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    const int frames = 700;
    std::vector<double> left(frames), outLeft(frames), outRight(frames);
    const double* inputs[2] = {left.data(), nullptr};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    WaitUntilStarted([&] { return setups.load() > 0; });
    bool finite = true;
    for (int b = 0; b < kBlocks / 4 && finite; ++b)
    {
        for (int i = 0; i < frames; ++i)
        {
            left[i] = 0.5 * std::sin(0.01 * (b * frames + i));
        }
        host.Process(inputs, outputs, frames);
        for (int i = 0; i < frames; ++i)
        {
            finite = finite && std::isfinite(outLeft[i]);
        }
    }
    done.store(true);
    setupThread.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(setups.load(), 0);
}

} // namespace
