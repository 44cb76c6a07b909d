// Renders the Windows host test's cases with the Linux build switched to the Windows profile (the
// processor features detected, the Windows rand(), the Windows segment logic) and writes them to
// the file named on the command line. The Windows cross build's host test compares each Windows
// module's output with it.
//   WindowsReference OUTPUT_FILE

#include "filters/CpuFeatures.h"
#include "framework/core/PluginHost.h"
#include "groups/GroupSync.h"
#include "platform/Platform.h"
#include "plugin/VorlexColmeridian.h"
#include "tools/WindowsReference.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{

std::vector<double> Render(const WindowsReference::Case& c)
{
    using namespace WindowsReference;
    auto plug = std::make_unique<VorlexColmeridian>();
    PluginHost host(*plug);
    host.Initialize();
    host.SetupProcessing(kRate, kBlockFrames);
    std::vector<double> rendered(2 * kFrames);
    for (int b = 0; b < kBlocks; ++b)
    {
        std::vector<PluginHost::ParamChange> changes;
        if (b == 0)
        {
            for (const Setting& s : FirstBlockSettings(c))
            {
                changes.push_back({s.index, s.value});
            }
        }
        std::vector<double> in[2], out[2];
        std::vector<float> inFloat[2], outFloat[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].resize(kBlockFrames);
            out[ch].resize(kBlockFrames);
            inFloat[ch].resize(kBlockFrames);
            outFloat[ch].resize(kBlockFrames);
            for (int i = 0; i < kBlockFrames; ++i)
            {
                in[ch][i] = Signal(ch, static_cast<long>(b) * kBlockFrames + i);
                inFloat[ch][i] = static_cast<float>(in[ch][i]);
            }
        }
        if (c.singlePrecision)
        {
            const float* inputs[2] = {inFloat[0].data(), inFloat[1].data()};
            float* outputs[2] = {outFloat[0].data(), outFloat[1].data()};
            host.ProcessFloat(inputs, outputs, kBlockFrames, changes.data(), static_cast<int>(changes.size()));
            for (int ch = 0; ch < 2; ++ch)
            {
                out[ch].assign(outFloat[ch].begin(), outFloat[ch].end());
            }
        }
        else
        {
            const double* inputs[2] = {in[0].data(), in[1].data()};
            double* outputs[2] = {out[0].data(), out[1].data()};
            host.Process(inputs, outputs, kBlockFrames, changes.data(), static_cast<int>(changes.size()));
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < kBlockFrames; ++i)
            {
                rendered[static_cast<std::size_t>(ch * kFrames + b * kBlockFrames + i)] = out[ch][i];
            }
        }
    }
    return rendered;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    // A group segment of its own: the rendering must meet no other instance.
    const std::string segment = "vorlex-reference-" + std::to_string(getpid());
    setenv(GroupSync::kSegmentNameVariable, segment.c_str(), 1);
    const ScopedPlatformProfile windows(Platform::Windows);
    Dsp_old::DetectCpuFeatures();
    WindowsReference::Rendering rendering;
    for (const WindowsReference::Case& c : WindowsReference::kCases)
    {
        // A thread of its own: the instance's rand() draws start from the default seed.
        std::thread worker([&] { rendering.push_back(Render(c)); });
        worker.join();
    }
    if (!WindowsReference::Write(argv[1], rendering))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
