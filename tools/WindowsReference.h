#pragma once

// What the Windows host test renders through each Windows module and compares with: the same run
// made on Linux by the Windows-profile build of the plug-in (tools/WindowsReference.cpp writes it).
// Both sides render each case on a thread of its own, so the instance's draws from the Windows
// rand() start at the runtime's default seed on either side.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace WindowsReference
{

constexpr double kRate = 48000.0;
constexpr int kBlockFrames = 256;
constexpr int kBlocks = 6;
constexpr int kFrames = kBlockFrames * kBlocks;

/** A parameter change (index, normalised value) sent with the first block. */
struct Setting
{
    int index;
    double value;
};

/** One rendering: a circuit model (the normalised value of parameter 1) in one precision. */
struct Case
{
    const char* name;
    double model;
    bool singlePrecision;
};

constexpr Case kCases[] = {
    {"OpAmp64", 0.0, false},     {"Transistor64", 0.5, false}, {"Tube64", 1.0, false},
    {"OpAmp32", 0.0, true},      {"Transistor32", 0.5, true},  {"Tube32", 1.0, true},
};
constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

/** The first block's changes of a case: the model, then gain 0.75, age 0.4 and headroom 0.5; the
    hiss stays at its default, on. */
inline std::vector<Setting> FirstBlockSettings(const Case& c)
{
    return {{1, c.model}, {0, 0.75}, {3, 0.4}, {9, 0.5}};
}

/** The input: content across the band, different per channel. */
inline double Signal(int channel, long frame)
{
    return channel == 0 ? 0.45 * std::sin(0.031 * frame) + 0.1 * std::sin(0.57 * frame)
                        : 0.3 * std::sin(0.047 * frame + 1.0) + 0.05 * std::sin(1.3 * frame);
}

/** The output of every case in order, each the left channel's kFrames samples and then the
    right's, widened to double; the file holds the tag "VXWR", the case count and the frame count (32-bit each), then
    the samples, all little-endian. */
using Rendering = std::vector<std::vector<double>>;

inline bool Write(const std::string& path, const Rendering& rendering)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    const uint32_t header[3] = {0x52575856u, static_cast<uint32_t>(rendering.size()), static_cast<uint32_t>(kFrames)};
    bool ok = std::fwrite(header, sizeof header, 1, file) == 1;
    for (const auto& samples : rendering)
    {
        ok = ok && std::fwrite(samples.data(), sizeof(double), samples.size(), file) == samples.size();
    }
    return std::fclose(file) == 0 && ok;
}

inline bool Read(const std::string& path, Rendering& rendering)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return false;
    }
    uint32_t header[3] = {};
    bool ok = std::fread(header, sizeof header, 1, file) == 1 && header[0] == 0x52575856u
              && header[1] == static_cast<uint32_t>(kCaseCount) && header[2] == static_cast<uint32_t>(kFrames);
    rendering.assign(ok ? kCaseCount : 0, std::vector<double>(2 * kFrames));
    for (auto& samples : rendering)
    {
        ok = ok && std::fread(samples.data(), sizeof(double), samples.size(), file) == samples.size();
    }
    std::fclose(file);
    return ok;
}

} // namespace WindowsReference
