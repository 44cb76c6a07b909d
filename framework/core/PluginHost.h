#pragma once

#include "framework/core/IPlugBase.h"

#include <vector>

/** The host side of the framework, as the format wrappers and the tests drive a plug-in:
    processing set-up, initialisation, per-block parameter changes, bypass, channel connections,
    transport and sample conversion. One PluginHost per plug-in instance. */
class PluginHost
{
public:
    struct ParamChange
    {
        int index;
        double normalizedValue;
    };

    /** Sizes the buffers for pieces of up to kMaxPieceFrames frames (platform/BlockLimits.h), once;
        calls no hook. May throw std::bad_alloc. */
    explicit PluginHost(IPlugBase& plug);

    /** Stores the sample rate and the largest block the host will send (the plug-in sees it as
        given; blocks reach it in pieces of at most that many frames and never more than
        kMaxPieceFrames) and calls the reset hook. Allocates nothing; takes the instance mutex, so a set-up made
        while a block runs waits for it. Not on the audio thread. */
    void SetupProcessing(double sampleRate, int maxBlockSize);

    /** Restores the default preset: the first parameter pass. */
    void Initialize();

    /** The channel layout: mono leaves input and output channel 1 unconnected. */
    void SetChannelsConnected(bool input1Connected, bool output1Connected);
    void SetBypass(bool bypassed) { bypass = bypassed; }
    bool IsBypassed() const { return bypass; }

    /** The transport record GetTime hands the plug-in from the next block on. */
    void SetTransport(const ITimeInfo& transport);

    /** One block: under the instance mutex, applies `changes` (kSourceHost), then calls the plug-in's
        ProcessBlock, or copies input to output while bypassed. Unconnected channels (nullptr or
        not connected) get a zero input or a scratch output. Blocks longer than the size given to
        SetupProcessing (or than kMaxPieceFrames) run in pieces. Audio thread; no allocation. */
    void Process(const double* const* inputs, double* const* outputs, int nFrames,
                 const ParamChange* changes = nullptr, int nChanges = 0) noexcept;

    /** The same for single-precision buffers, converted to 64-bit around the call. */
    void ProcessFloat(const float* const* inputs, float* const* outputs, int nFrames,
                      const ParamChange* changes = nullptr, int nChanges = 0) noexcept;

    /** A value set through the controller side: stored and shown on the editor's controls; the
        change hook is not called and the host hears nothing back. Any thread; no lock. */
    void SetParameterFromController(int idx, double normalizedValue);

private:
    void ApplyChanges(const ParamChange* changes, int nChanges);
    void ProcessPiece(const double* const* inputs, double* const* outputs, int nFrames) noexcept;

    IPlugBase& plug;
    bool bypass = false;
    int maxFrames = 0;
    std::vector<double> zeros;
    std::vector<double> scratch[2];
    std::vector<double> inputCopy[2];
    std::vector<double> outputCopy[2];
};
