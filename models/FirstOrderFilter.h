#pragma once

#include <cmath>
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

    /** Whether every memory is a finite number. */
    bool MemoriesAreFinite() const
    {
        return std::isfinite(previousInput[0]) && std::isfinite(previousInput[1]) && std::isfinite(previousOutput[0])
            && std::isfinite(previousOutput[1]);
    }
};

/** The pole e = exp(-2 pi f / rate), with f and rate each rounded to single precision and divided
    in single precision, as every first-order corner of the plug-in is computed. */
double FirstOrderPole(double cornerHz, double rateHz);
