#pragma once

#include "filters/StereoPair.h"

#include <cstdint>

/** A two-channel first-order section, y = (a0 x + a1 x1) + b1 y1 per channel. Memories start at
    zero and are cleared only on request. Runs on its owner's thread; never allocates. */
struct FirstOrderFilter
{
    double previousOutput[2] = {0.0, 0.0};
    double previousInput[2] = {0.0, 0.0};
    double a0 = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;

    /** One step of `channel` (0 left, 1 right). */
    double Step(int channel, double x)
    {
        const double y = (a0 * x + a1 * previousInput[channel]) + b1 * previousOutput[channel];
        previousInput[channel] = x;
        previousOutput[channel] = y;
        return y;
    }

    /** Runs an interleaved stereo block in place, frame by frame, left then right. */
    void ProcessBlock(double* frames, int32_t frameCount) noexcept;

    /** High-pass with its corner at `cornerHz` for `rateHz`; memories stay. */
    void SetHighPass(double cornerHz, double rateHz);

    /** Low-pass with its corner at `cornerHz` for `rateHz`; memories stay. */
    void SetLowPass(double cornerHz, double rateHz);

    void ClearMemories();

    /** Clears every memory when one is not a finite number, which would keep every later output
        non-finite; healthy memories run on. */
    void ClearNonFinite();
};

/** One memory lane of a FirstOrderFilter for each side of a stereo pair, kept in registers for a
    per-frame loop: construct at the start of a block, Step() once per frame, Store() after the
    last. Each lane computes y = (a0 x + a1 x1) + b1 y1 with its own filter's coefficients, so the
    results are bit for bit those of Step() on each lane. No allocation. */
class FirstOrderPairStep
{
public:
    /** Both channels of one filter: left is channel 0, right channel 1. */
    explicit FirstOrderPairStep(FirstOrderFilter& filter) : FirstOrderPairStep(filter, 0, filter, 1) {}

    /** Channel `leftChannel` of `left` and channel `rightChannel` of `right`. */
    FirstOrderPairStep(FirstOrderFilter& leftFilter, int leftChannelIndex, FirstOrderFilter& rightFilter,
                       int rightChannelIndex)
        : left(leftFilter), right(rightFilter), leftChannel(leftChannelIndex), rightChannel(rightChannelIndex),
          a0(Dsp_old::StereoPair::Of(left.a0, right.a0)), a1(Dsp_old::StereoPair::Of(left.a1, right.a1)),
          b1(Dsp_old::StereoPair::Of(left.b1, right.b1)),
          x1(Dsp_old::StereoPair::Of(left.previousInput[leftChannel], right.previousInput[rightChannel])),
          y1(Dsp_old::StereoPair::Of(left.previousOutput[leftChannel], right.previousOutput[rightChannel]))
    {
    }

    Dsp_old::StereoPair Step(Dsp_old::StereoPair x)
    {
        const Dsp_old::StereoPair y = (a0 * x + a1 * x1) + b1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void Store() const
    {
        left.previousInput[leftChannel] = x1.Left();
        left.previousOutput[leftChannel] = y1.Left();
        right.previousInput[rightChannel] = x1.Right();
        right.previousOutput[rightChannel] = y1.Right();
    }

private:
    FirstOrderFilter& left;
    FirstOrderFilter& right;
    int leftChannel;
    int rightChannel;
    Dsp_old::StereoPair a0;
    Dsp_old::StereoPair a1;
    Dsp_old::StereoPair b1;
    Dsp_old::StereoPair x1;
    Dsp_old::StereoPair y1;
};

/** The pole e = exp(-2 pi f / rate), with f and rate each rounded to single precision and divided
    in single precision, as every first-order corner of the plug-in is computed. */
double FirstOrderPole(double cornerHz, double rateHz);
