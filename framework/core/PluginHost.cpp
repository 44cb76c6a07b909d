/*
 * Drives one plug-in instance from the host side. SetupProcessing stores the rate and the piece
 * size, and each Process or ProcessFloat call takes the instance mutex, applies the block's
 * parameter changes, then cuts the block into pieces of at most maxFrames frames for ProcessPiece.
 * ProcessPiece puts the shared zero buffer in place of a missing or unconnected input and a
 * per-channel scratch buffer in place of such an output. It then either copies input to output
 * while bypassed or calls the plug-in's ProcessBlock. The float path stages each piece through
 * inputCopy and outputCopy, so every buffer is sized once in the constructor.
 */
#include "framework/core/PluginHost.h"

#include "platform/BlockLimits.h"

#include <algorithm>

PluginHost::PluginHost(IPlugBase& plug) : plug(plug), maxFrames(kMaxPieceFrames)
{
    // Every buffer holds kMaxPieceFrames samples, the most a single piece can have, so processing
    // never has to grow one.
    zeros.assign(kMaxPieceFrames, 0.0);
    for (int c = 0; c < 2; ++c)
    {
        scratch[c].assign(kMaxPieceFrames, 0.0);
        inputCopy[c].assign(kMaxPieceFrames, 0.0);
        outputCopy[c].assign(kMaxPieceFrames, 0.0);
    }
}

void PluginHost::SetupProcessing(double sampleRate, int maxBlockSize)
{
    {
        // Under the instance mutex, so a host that sets up while a block runs waits for it; the
        // buffers themselves never move.
        std::lock_guard<std::recursive_mutex> lock(plug.Mutex());
        // A block size of 0 or less becomes 1, so the piece loop in Process always advances. A
        // size above kMaxPieceFrames is cut down so pieces fit the buffers; blockSize below keeps
        // the host's unclamped figure.
        maxFrames = std::clamp(maxBlockSize, 1, kMaxPieceFrames);
        plug.sampleRate.store(sampleRate, std::memory_order_relaxed);
        plug.blockSize.store(maxBlockSize, std::memory_order_relaxed);
    }
    // The reset hook runs after the lock is released, not under the instance mutex.
    plug.OnReset();
}

void PluginHost::Initialize()
{
    plug.RestorePreset(0);
}

void PluginHost::SetChannelsConnected(bool input1Connected, bool output1Connected)
{
    std::lock_guard<std::recursive_mutex> lock(plug.Mutex());
    plug.inputConnected[1].store(input1Connected, std::memory_order_relaxed);
    plug.outputConnected[1].store(output1Connected, std::memory_order_relaxed);
}

void PluginHost::SetTransport(const ITimeInfo& transport)
{
    std::lock_guard<std::recursive_mutex> lock(plug.Mutex());
    plug.timeInfo = transport;
}

void PluginHost::SetParameterFromController(int idx, double normalizedValue)
{
    // An index the plug-in does not have is ignored.
    if (IParam* param = plug.GetParam(idx))
    {
        param->SetNormalized(normalizedValue);
        // The controller's own editor follows what its host sets, as it follows the host's
        // automation; nothing goes back to the host.
        if (IEditor* gui = plug.GetGUI())
        {
            // The editor gets the value read back from the parameter, not the raw argument.
            gui->SetParameterFromPlug(idx, param->GetNormalized(), true);
        }
    }
}

void PluginHost::ApplyChanges(const ParamChange* changes, int nChanges)
{
    for (int i = 0; i < nChanges; ++i)
    {
        IParam* param = plug.GetParam(changes[i].index);
        if (param == nullptr)
        {
            continue;
        }
        param->SetNormalized(changes[i].normalizedValue);
        if (IEditor* gui = plug.GetGUI())
        {
            gui->SetParameterFromPlug(changes[i].index, param->GetNormalized(), true);
        }
        // The change hook runs only after the value is stored and the editor updated, so it reads
        // the new value.
        plug.OnParameterChange(changes[i].index, kSourceHost);
    }
}

void PluginHost::Process(const double* const* inputs, double* const* outputs, int nFrames,
                         const ParamChange* changes, int nChanges) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(plug.Mutex());
    ApplyChanges(changes, nChanges);
    if (nFrames <= 0)
    {
        // A zero-frame block still reaches the plug-in once, after the changes above, with the
        // host's pointers unchanged.
        ProcessPiece(inputs, outputs, nFrames);
        return;
    }
    // With nFrames 1000 and maxFrames 256, the pieces are 256, 256, 256 and 232 frames.
    for (int done = 0; done < nFrames; done += maxFrames)
    {
        const int n = std::min(maxFrames, nFrames - done);
        // Each channel pointer is moved on by the frames already done; a null channel stays null
        // and ProcessPiece replaces it.
        const double* in[2] = {inputs[0] != nullptr ? inputs[0] + done : nullptr,
                               inputs[1] != nullptr ? inputs[1] + done : nullptr};
        double* out[2] = {outputs[0] != nullptr ? outputs[0] + done : nullptr,
                          outputs[1] != nullptr ? outputs[1] + done : nullptr};
        ProcessPiece(in, out, n);
    }
}

void PluginHost::ProcessFloat(const float* const* inputs, float* const* outputs, int nFrames,
                              const ParamChange* changes, int nChanges) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(plug.Mutex());
    ApplyChanges(changes, nChanges);
    if (nFrames <= 0)
    {
        // Both sides are null here, so ProcessPiece gives the plug-in the zero input and scratch
        // outputs.
        const double* in[2] = {nullptr, nullptr};
        double* out[2] = {nullptr, nullptr};
        ProcessPiece(in, out, nFrames);
        return;
    }
    for (int done = 0; done < nFrames; done += maxFrames)
    {
        const int n = std::min(maxFrames, nFrames - done);
        const double* in[2] = {nullptr, nullptr};
        double* out[2] = {nullptr, nullptr};
        for (int c = 0; c < 2; ++c)
        {
            if (inputs[c] != nullptr)
            {
                // Only present inputs are widened to double; an absent one stays null.
                std::copy(inputs[c] + done, inputs[c] + done + n, inputCopy[c].begin());
                in[c] = inputCopy[c].data();
            }
            if (outputs[c] != nullptr)
            {
                out[c] = outputCopy[c].data();
            }
        }
        ProcessPiece(in, out, n);
        for (int c = 0; c < 2; ++c)
        {
            if (outputs[c] != nullptr)
            {
                // Results are narrowed back to float only for outputs the host supplied.
                std::transform(outputCopy[c].begin(), outputCopy[c].begin() + n, outputs[c] + done,
                               [](double x) { return static_cast<float>(x); });
            }
        }
    }
}

void PluginHost::ProcessPiece(const double* const* inputs, double* const* outputs, int nFrames) noexcept
{
    double* in[2];
    double* out[2];
    for (int c = 0; c < 2; ++c)
    {
        // The plug-in reads its inputs only; the framework's zeros stand in for an unconnected one.
        in[c] = plug.IsInChannelConnected(c) && inputs[c] != nullptr ? const_cast<double*>(inputs[c]) : zeros.data();
        // Whatever is written to scratch is discarded.
        out[c] = plug.IsOutChannelConnected(c) && outputs[c] != nullptr ? outputs[c] : scratch[c].data();
    }
    if (bypass)
    {
        for (int c = 0; c < 2; ++c)
        {
            // A negative frame count copies nothing.
            std::copy(in[c], in[c] + std::max(nFrames, 0), out[c]);
        }
        return;
    }
    plug.ProcessBlock(in, out, nFrames);
}
