#pragma once

#include <cstdint>

/** The largest number of frames any layer processes at once. Hosts may send longer blocks: the
    framework's host side and the plug-in's block hook cut what they are given into consecutive
    pieces of at most this many frames, and the models' block driver refuses a longer call whole;
    every working buffer is sized for it once, so no host's block length decides what is allocated.
    One piece is one block to the layer below: smoothing steps, meters and coefficient ramps follow
    the pieces. */
constexpr int32_t kMaxPieceFrames = 4096;
