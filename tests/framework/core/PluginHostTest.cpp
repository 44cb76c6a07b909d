/*
 * Tests PluginHost driving a plug-in. RecordingPlug logs each reset, parameter-change and block
 * hook call, along with the values, buffers and transport it saw. Each test drives the host and
 * then inspects that log. The fixture constructs the plug before the host, sets up 48000 Hz with
 * blocks of 64, and then clears the log, so the set-up reset never counts. Shared rules checked
 * here: parameter changes are applied before the block under the instance mutex, unconnected or
 * null channels get framework buffers, and long blocks are cut into pieces.
 */
#include "framework/core/IPlugBase.h"
#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Indices into the plug's parameter list. kNumTestParams is the count given to PlugInfo, and it is
// also used as the first out-of-range index.
enum TestParam
{
    kAmount = 0, // continuous 0..1, step 0.01, default 0.25
    kToggle = 1, // on/off, default on
    kMode = 2,   // enumerated, 4 values, default 1
    kNumTestParams = 3,
};

// Whether another thread could take the instance mutex right now.
bool MutexFreeForOtherThreads(std::recursive_mutex& mutex)
{
    // The lock is tried from a new thread because a recursive_mutex would let its owning thread
    // relock it. The join happens before locked is read, so the result is complete.
    bool locked = false;
    std::thread other([&] {
        locked = mutex.try_lock();
        if (locked)
        {
            mutex.unlock();
        }
    });
    other.join();
    return locked;
}

// A plug-in that records every hook call; its block hook writes 2 x + 1 and remembers what it saw.
class RecordingPlug : public IPlugBase
{
public:
    enum class Hook
    {
        Reset,
        Change,
        Block,
    };

    // Only the fields for the recorded hook are filled. The others keep their defaults.
    struct Event
    {
        Hook hook;
        int index = -1;             // Change: parameter
        ParamChangeSource source{}; // Change
        double valueSeen = 0.0;     // Change: stored value when the hook ran
        int nFrames = 0;            // Block
        double sampleRate = 0.0;    // Reset
        int blockSize = 0;          // Reset
        // Measured only while checkLock is set, since each check starts a thread.
        bool othersLockedOut = false;
    };

    // Three parameters and a chunk-capable plug. The parameter definitions below must match the
    // TestParam comments.
    RecordingPlug()
        : IPlugBase(PlugInfo{.paramCount = kNumTestParams, .presetCount = 1, .channelIO = "1-1 2-2",
                             .effectName = "Recording", .mfrName = "Maker", .version = 0x10203,
                             .uniqueID = FourCharCode("Rcrd"), .mfrID = FourCharCode("Mkr2"), .doesChunks = true})
    {
        GetParam(kAmount)->InitDouble("Amount", 0.25, 0.0, 1.0, 0.01);
        GetParam(kToggle)->InitBool("Toggle", true);
        GetParam(kMode)->InitEnum("Mode", 1, 4);
        // Made after the parameters are defined. The Initialize test expects it to restore their
        // defaults: 0.25, on and 1.
        MakeDefaultPreset("-", 1);
    }

    // Reads the rate and block size through the getters, so the test shows they are stored before
    // this hook runs.
    void OnReset() override
    {
        Event e{Hook::Reset};
        e.sampleRate = GetSampleRate();
        e.blockSize = GetBlockSize();
        events.push_back(e);
    }

    // valueSeen records the stored value at hook time, which shows whether a change was applied
    // before it was reported.
    void OnParameterChange(int paramIdx, ParamChangeSource source) override
    {
        Event e{Hook::Change};
        e.index = paramIdx;
        e.source = source;
        e.valueSeen = GetParam(paramIdx)->Value();
        if (checkLock)
        {
            e.othersLockedOut = !MutexFreeForOtherThreads(Mutex());
        }
        events.push_back(e);
    }

    // Assumes two channels on both sides. It records the pointers received and the input samples,
    // and writes 2x + 1 so tests can check which input reached which output.
    void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept override
    {
        Event e{Hook::Block};
        e.nFrames = nFrames;
        if (checkLock)
        {
            e.othersLockedOut = !MutexFreeForOtherThreads(Mutex());
        }
        events.push_back(e);
        seenInputs.push_back({inputs[0], inputs[1]});
        seenOutputs.push_back({outputs[0], outputs[1]});
        ITimeInfo info;
        GetTime(&info);
        seenTransport.push_back(info);
        for (int c = 0; c < 2; ++c)
        {
            seenSamples[c].insert(seenSamples[c].end(), inputs[c], inputs[c] + nFrames);
            for (int i = 0; i < nFrames; ++i)
            {
                outputs[c][i] = 2.0 * inputs[c][i] + 1.0;
            }
        }
    }

    std::vector<Event> BlockEvents() const
    {
        std::vector<Event> blocks;
        for (const Event& e : events)
        {
            if (e.hook == Hook::Block)
            {
                blocks.push_back(e);
            }
        }
        return blocks;
    }

    // Clears every record but leaves checkLock as it is.
    void Forget()
    {
        events.clear();
        seenInputs.clear();
        seenOutputs.clear();
        seenTransport.clear();
        seenSamples[0].clear();
        seenSamples[1].clear();
    }

    bool checkLock = false;
    std::vector<Event> events;
    std::vector<std::vector<double*>> seenInputs;
    std::vector<std::vector<double*>> seenOutputs;
    std::vector<ITimeInfo> seenTransport;
    std::vector<double> seenSamples[2];
};

class PluginHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset caused by this set-up is cleared at once, so every test starts with an empty
        // log.
        host.SetupProcessing(48000.0, 64);
        plug.Forget();
    }

    // Declared before host, so it exists when host is built with a reference to it.
    RecordingPlug plug;
    PluginHost host{plug};
};

// Each SetupProcessing causes exactly one Reset. The rate and size, including a fractional
// 96000.5, are readable inside the hook and afterwards.
TEST_F(PluginHostTest, SetupProcessingStoresRateAndBlockSizeBeforeReset)
{
    struct Case
    {
        double rate;
        int blockSize;
    };
    const Case cases[] = {{44100.0, 512}, {96000.5, 32}, {8000.0, 4096}};
    for (const Case& c : cases)
    {
        plug.Forget();
        host.SetupProcessing(c.rate, c.blockSize);
        ASSERT_EQ(plug.events.size(), 1u);
        EXPECT_EQ(plug.events[0].hook, RecordingPlug::Hook::Reset);
        EXPECT_EQ(plug.events[0].sampleRate, c.rate);
        EXPECT_EQ(plug.events[0].blockSize, c.blockSize);
        EXPECT_EQ(plug.GetSampleRate(), c.rate);
        EXPECT_EQ(plug.GetBlockSize(), c.blockSize);
    }
}

// Off-default values are stored first, so the restore is visible. Initialize must report one
// Change per parameter, in index order, with kSourceRestore.
TEST_F(PluginHostTest, InitializeRestoresTheDefaultPresetThroughTheHook)
{
    plug.GetParam(kAmount)->Set(0.9);
    plug.GetParam(kToggle)->Set(0.0);
    plug.GetParam(kMode)->Set(3.0);
    host.Initialize();

    const double defaults[kNumTestParams] = {0.25, 1.0, 1.0};
    ASSERT_EQ(plug.events.size(), static_cast<std::size_t>(kNumTestParams));
    for (int i = 0; i < kNumTestParams; ++i)
    {
        const RecordingPlug::Event& e = plug.events[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.hook, RecordingPlug::Hook::Change);
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.source, kSourceRestore);
        EXPECT_EQ(plug.GetParam(i)->Value(), defaults[i]);
    }
    // Every value is in place before the first report.
    EXPECT_EQ(plug.events[0].valueSeen, 0.25);
    EXPECT_EQ(plug.GetParam(kMode)->Value(), 1.0);
}

// A control is bound to kAmount, so the test can see whether host values reach the editor.
// checkLock makes every hook call test the instance mutex.
TEST_F(PluginHostTest, ProcessAppliesChangesBeforeTheBlockUnderTheInstanceMutex)
{
    auto* graphics = new IGraphics(&plug, 100, 100, 60);
    IControl* amountControl = new IControl(&plug, IRECT{}, kAmount);
    graphics->AttachControl(amountControl);
    plug.AttachGraphics(graphics);
    plug.checkLock = true;

    std::vector<double> in0(32, 0.5), in1(32, -0.5), out0(32), out1(32);
    const double* inputs[2] = {in0.data(), in1.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    // Normalised values: kMode 1.0 is the top of a 4-value enum, plain 3. Index 7 names no
    // parameter and must be skipped.
    const PluginHost::ParamChange changes[] = {{kMode, 1.0}, {kAmount, 0.333}, {7, 0.5}};
    host.Process(inputs, outputs, 32, changes, 3);

    // Two changes (the third names no parameter), then one block.
    ASSERT_EQ(plug.events.size(), 3u);
    EXPECT_EQ(plug.events[0].hook, RecordingPlug::Hook::Change);
    EXPECT_EQ(plug.events[0].index, kMode);
    EXPECT_EQ(plug.events[0].source, kSourceHost);
    EXPECT_EQ(plug.events[0].valueSeen, 3.0);
    EXPECT_EQ(plug.events[1].index, kAmount);
    EXPECT_EQ(plug.events[1].source, kSourceHost);
    EXPECT_DOUBLE_EQ(plug.events[1].valueSeen, 0.333) << "a continuous parameter is not rounded";
    EXPECT_EQ(plug.events[2].hook, RecordingPlug::Hook::Block);
    EXPECT_EQ(plug.events[2].nFrames, 32);
    for (const RecordingPlug::Event& e : plug.events)
    {
        // Every hook call, changes and block alike, ran while another thread could not take the
        // mutex.
        EXPECT_TRUE(e.othersLockedOut);
    }
    EXPECT_TRUE(MutexFreeForOtherThreads(plug.Mutex())) << "released after the call";

    // The host's value is shown on the editor before the hook runs.
    EXPECT_DOUBLE_EQ(amountControl->GetValue(), 0.333);
    for (int i = 0; i < 32; ++i)
    {
        // 2 × 0.5 + 1 = 2 and 2 × (-0.5) + 1 = 0.
        EXPECT_EQ(out0[static_cast<std::size_t>(i)], 2.0);
        EXPECT_EQ(out1[static_cast<std::size_t>(i)], 0.0);
    }
}

// The values given to SetTransport must be what GetTime fills in during the block. Both channels
// share one buffer here.
TEST_F(PluginHostTest, TransportReachesTheBlockThroughGetTime)
{
    ITimeInfo transport;
    transport.tempo = 97.0;
    transport.transportIsRunning = true;
    transport.samplePos = 4800.0;
    host.SetTransport(transport);
    std::vector<double> in(8, 0.0), out(8);
    const double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {out.data(), out.data()};
    host.Process(inputs, outputs, 8);
    ASSERT_EQ(plug.seenTransport.size(), 1u);
    EXPECT_EQ(plug.seenTransport[0].tempo, 97.0);
    EXPECT_TRUE(plug.seenTransport[0].transportIsRunning);
    EXPECT_EQ(plug.seenTransport[0].samplePos, 4800.0);
}

// Outputs start at 9.0, so a copy is distinguishable from untouched buffers. The block hook must
// not be called at all.
TEST_F(PluginHostTest, BypassCopiesInputToOutputWithoutTheBlockHook)
{
    host.SetBypass(true);
    EXPECT_TRUE(host.IsBypassed());
    std::vector<double> in0 = {0.1, -0.2, 0.3, 2.0}, in1 = {-1.0, 0.5, 0.25, -3.0};
    std::vector<double> out0(4, 9.0), out1(4, 9.0);
    const double* inputs[2] = {in0.data(), in1.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    host.Process(inputs, outputs, 4);
    EXPECT_TRUE(plug.BlockEvents().empty());
    EXPECT_EQ(out0, in0);
    EXPECT_EQ(out1, in1);

    // With input 1 unconnected the bypassed output 1 carries the framework's zeros.
    host.SetChannelsConnected(false, true);
    host.Process(inputs, outputs, 4);
    EXPECT_EQ(out0, in0);
    EXPECT_EQ(out1, std::vector<double>(4, 0.0));
    EXPECT_TRUE(plug.BlockEvents().empty());

    // Clearing bypass brings the block hook back.
    host.SetBypass(false);
    host.Process(inputs, outputs, 4);
    EXPECT_EQ(plug.BlockEvents().size(), 1u);
}

// Each case disconnects channel 1 or passes null pointers for it. The plug must then receive
// framework zeros for input and a scratch buffer for output, never a null pointer.
TEST_F(PluginHostTest, UnconnectedChannelsGetZerosAndScratch)
{
    struct Case
    {
        const char* name;
        bool input1Connected;
        bool output1Connected;
        bool nullInput1;
        bool nullOutput1;
    };
    const Case cases[] = {
        {"InputUnconnected", false, true, false, false},
        {"OutputUnconnected", true, false, false, false},
        {"BothUnconnected", false, false, false, false},
        {"NullPointers", true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        plug.Forget();
        host.SetChannelsConnected(c.input1Connected, c.output1Connected);
        EXPECT_EQ(plug.IsInChannelConnected(1), c.input1Connected);
        EXPECT_EQ(plug.IsOutChannelConnected(1), c.output1Connected);

        const int n = 48;
        std::vector<double> in0(n, 0.25), in1(n, 0.75), out0(n, -7.0), out1(n, -7.0);
        const double* inputs[2] = {in0.data(), c.nullInput1 ? nullptr : in1.data()};
        double* outputs[2] = {out0.data(), c.nullOutput1 ? nullptr : out1.data()};
        host.Process(inputs, outputs, n);

        ASSERT_EQ(plug.seenInputs.size(), 1u);
        const bool input1Live = c.input1Connected && !c.nullInput1;
        const bool output1Live = c.output1Connected && !c.nullOutput1;
        EXPECT_EQ(plug.seenInputs[0][0], in0.data());
        EXPECT_EQ(plug.seenInputs[0][1] == in1.data(), input1Live);
        EXPECT_EQ(plug.seenSamples[1], std::vector<double>(n, input1Live ? 0.75 : 0.0));
        EXPECT_EQ(plug.seenOutputs[0][0], out0.data());
        EXPECT_EQ(plug.seenOutputs[0][1] == out1.data(), output1Live);
        // Even when the caller passes null, the block gets a real output buffer.
        EXPECT_NE(plug.seenOutputs[0][1], nullptr);
        EXPECT_EQ(out0, std::vector<double>(n, 1.5));
        // A live output with live input gives 2 × 0.75 + 1 = 2.5, and with zero input 1.0.
        // Otherwise the caller's -7 is left alone.
        const double expectedOut1 = output1Live ? (input1Live ? 2.5 : 1.0) : -7.0;
        EXPECT_EQ(out1, std::vector<double>(n, expectedOut1)) << "an unconnected output leaves the caller's buffer";
    }
}

// ProcessFloat widens float samples to double for the block and narrows its results back. The
// change is applied first, as with Process.
TEST_F(PluginHostTest, ProcessFloatConvertsAroundTheBlock)
{
    const int n = 40;
    std::vector<float> in0(n), in1(n), out0(n, 0.0f), out1(n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        in0[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i) - 1.3f;
        in1[static_cast<std::size_t>(i)] = 1.0f / static_cast<float>(i + 3);
    }
    const float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    const PluginHost::ParamChange change{kToggle, 0.0};
    host.ProcessFloat(inputs, outputs, n, &change, 1);

    // One Change followed by one Block.
    ASSERT_EQ(plug.events.size(), 2u);
    EXPECT_EQ(plug.events[0].index, kToggle);
    EXPECT_EQ(plug.events[0].source, kSourceHost);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        // The block sees the exact widened samples and its results are rounded once.
        EXPECT_EQ(plug.seenSamples[0][k], static_cast<double>(in0[k]));
        EXPECT_EQ(plug.seenSamples[1][k], static_cast<double>(in1[k]));
        EXPECT_EQ(out0[k], static_cast<float>(2.0 * static_cast<double>(in0[k]) + 1.0));
        EXPECT_EQ(out1[k], static_cast<float>(2.0 * static_cast<double>(in1[k]) + 1.0));
    }
}

// 150 = 64 + 64 + 22. Process and ProcessFloat are each called once, so the pieces appear twice
// and there are two changes, one per call.
TEST_F(PluginHostTest, LongBlocksRunInPiecesOfTheSetUpSize)
{
    // Set-up size 64 (fixture): 150 frames are three pieces, the changes applied once before them.
    const int n = 150;
    const std::vector<int> expectedPieces = {64, 64, 22};
    std::vector<double> in0(n), in1(n), out0(n), out1(n);
    std::vector<float> fin0(n), fin1(n), fout0(n), fout1(n);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        in0[k] = i;
        in1[k] = -i;
        fin0[k] = static_cast<float>(i);
        fin1[k] = static_cast<float>(-i);
    }
    const PluginHost::ParamChange change{kAmount, 0.5};

    const double* inputs[2] = {in0.data(), in1.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    host.Process(inputs, outputs, n, &change, 1);
    const float* finputs[2] = {fin0.data(), fin1.data()};
    float* foutputs[2] = {fout0.data(), fout1.data()};
    host.ProcessFloat(finputs, foutputs, n, &change, 1);

    std::vector<int> pieces;
    int changesSeen = 0;
    for (const RecordingPlug::Event& e : plug.events)
    {
        if (e.hook == RecordingPlug::Hook::Block)
        {
            pieces.push_back(e.nFrames);
        }
        else
        {
            ++changesSeen;
        }
    }
    std::vector<int> twice = expectedPieces;
    twice.insert(twice.end(), expectedPieces.begin(), expectedPieces.end());
    EXPECT_EQ(pieces, twice);
    EXPECT_EQ(changesSeen, 2);
    // The change comes before the first piece, not between pieces.
    EXPECT_EQ(plug.events[0].hook, RecordingPlug::Hook::Change);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        // Outputs follow 2i + 1 across piece boundaries, so each piece reads and writes at the
        // right offset.
        EXPECT_EQ(out0[k], 2.0 * i + 1.0);
        EXPECT_EQ(out1[k], -2.0 * i + 1.0);
        EXPECT_EQ(fout0[k], static_cast<float>(2.0 * i + 1.0));
        EXPECT_EQ(fout1[k], static_cast<float>(-2.0 * i + 1.0));
    }
}

// Whatever block size a host announces, the framework's buffers stay where they are (so an audio
// thread inside a block never loses them) and blocks reach the plug-in in pieces of at most 4096
// frames, the most processing needs.
TEST_F(PluginHostTest, SetUpAnewNeitherMovesNorSizesTheBuffersByTheHostsCount)
{
    // Channel 1 is unconnected, and its input pointer is null, so the plug gets framework buffers
    // for it. The float call also goes through conversion buffers on channel 0.
    host.SetChannelsConnected(false, false);
    const int n = 10000;
    std::vector<double> in0(n, 0.5), out0(n), out1(n);
    std::vector<float> fin0(n, 0.5f), fout0(n), fout1(n);
    const double* inputs[2] = {in0.data(), nullptr};
    double* outputs[2] = {out0.data(), out1.data()};
    const float* finputs[2] = {fin0.data(), nullptr};
    float* foutputs[2] = {fout0.data(), fout1.data()};
    // These first calls record the framework buffers to compare against after each new set-up.
    // Entries 0 and 1 come from the double call, 2 and 3 from the float call.
    host.Process(inputs, outputs, 16);
    host.ProcessFloat(finputs, foutputs, 16);
    const std::vector<std::vector<double*>> firstPointers = {plug.seenInputs[0], plug.seenOutputs[0],
                                                             plug.seenInputs[1], plug.seenOutputs[1]};

    struct Case
    {
        int blockSize;
        std::vector<int> pieces; // of a 10000-frame block
    };
    // Sizes above 4096 still give pieces of at most 4096: 10000 = 4096 + 4096 + 1808. A size of
    // 3000 gives 3000 × 3 + 1000. Sizes 0 and -7 are checked with a single frame, which must come
    // through as one piece of 1.
    const Case cases[] = {{8192, {4096, 4096, 1808}},
                          {10000000, {4096, 4096, 1808}},
                          {std::numeric_limits<int>::max(), {4096, 4096, 1808}},
                          {3000, {3000, 3000, 3000, 1000}},
                          {0, std::vector<int>(1, 1)},
                          {-7, std::vector<int>(1, 1)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blockSize);
        host.SetupProcessing(44100.0, c.blockSize);
        // The announced size is stored as given, even when it is 0 or negative.
        EXPECT_EQ(plug.GetBlockSize(), c.blockSize);
        plug.Forget();
        // A single expected piece means the one-frame run.
        const int frames = c.pieces.size() == 1 ? 1 : n;
        host.Process(inputs, outputs, frames);
        host.ProcessFloat(finputs, foutputs, frames);
        std::vector<int> pieces;
        for (const RecordingPlug::Event& e : plug.BlockEvents())
        {
            pieces.push_back(e.nFrames);
        }
        std::vector<int> expected = c.pieces;
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected);
        // The zero input and the scratch output of the unconnected channel, and the float
        // conversion buffers, are the same arrays as before the new set-up.
        EXPECT_EQ(plug.seenInputs[0][1], firstPointers[0][1]);
        EXPECT_EQ(plug.seenOutputs[0][1], firstPointers[1][1]);
        EXPECT_EQ(plug.seenInputs.back()[0], firstPointers[2][0]);
        EXPECT_EQ(plug.seenOutputs.back()[0], firstPointers[3][0]);
        // 2 × 0.5 + 1 = 2 at the first frame of the double call and at the last frame of the float
        // call.
        EXPECT_EQ(out0[0], 2.0);
        EXPECT_EQ(fout0[frames - 1], 2.0f);
    }
}

// With zero frames the change must still be applied, and any block call must be for 0 frames. The
// outputs keep their 3.0.
TEST_F(PluginHostTest, EmptyBlockAppliesChangesAndLeavesOutputs)
{
    std::vector<double> in(4, 1.0), out(4, 3.0);
    const double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {out.data(), out.data()};
    const PluginHost::ParamChange change{kToggle, 0.0};
    host.Process(inputs, outputs, 0, &change, 1);
    EXPECT_EQ(plug.GetParam(kToggle)->Value(), 0.0);
    const std::vector<RecordingPlug::Event> blocks = plug.BlockEvents();
    for (const RecordingPlug::Event& e : blocks)
    {
        EXPECT_EQ(e.nFrames, 0);
    }
    EXPECT_EQ(out, std::vector<double>(4, 3.0));
}

// SetParameterFromController converts to a plain value and stores it: kMode 2/3 × 3 = 2. No change
// hook runs and no report is counted for the index.
TEST_F(PluginHostTest, ControllerValuesAreStoredWithoutTheHook)
{
    struct Case
    {
        int index;
        double normalized;
        double expectedPlain;
    };
    const Case cases[] = {{kAmount, 0.5, 0.5}, {kToggle, 0.0, 0.0}, {kMode, 2.0 / 3.0, 2.0}};
    for (const Case& c : cases)
    {
        host.SetParameterFromController(c.index, c.normalized);
        EXPECT_DOUBLE_EQ(plug.GetParam(c.index)->Value(), c.expectedPlain);
        EXPECT_EQ(plug.Reports().Count(c.index), 0u);
    }
    // An out-of-range index must be ignored. The empty log also confirms that no event came from
    // the loop above.
    host.SetParameterFromController(kNumTestParams, 0.5);
    EXPECT_TRUE(plug.events.empty());
}

} // namespace
