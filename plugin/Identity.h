/*
 * Names the identity the effect registers under in each plug-in format, and the indices of its ten
 * parameters, which the processor, the host parameter ids and the saved state all follow.
 */
#pragma once

#include "framework/core/IPlugBase.h"
#include "plugin/Version.h"

namespace Identity
{

constexpr const char* kEffectName = "VorlexColmeridian";
constexpr const char* kMakerName = "Vorlex";
constexpr const char* kChannelIO = "1-1 2-2";
// Major version in bits 16 to 31, minor in 8 to 15, third number in 0 to 7.
constexpr int kVersion = (Version::kMajor << 16) | (Version::kMinor << 8) | Version::kPatch;
// A minor or third number of 256 or more would spill into the field above it; minor 256, for
// example, lands in bit 16.
static_assert(Version::kMinor < 256 && Version::kPatch < 256);
constexpr int32_t kUniqueId = FourCharCode("Kwmb");
constexpr int32_t kManufacturerId = FourCharCode("Qzvo");
constexpr const char* kVst3BundleId = "com.Vorlex.vst3.VorlexColmeridian";
constexpr const char* kAaxBundleId = "com.Vorlex.aax.VorlexColmeridian";

} // namespace Identity

/** Parameter indices. */
enum ParamIndex : int32_t
{
    kGain = 0,
    kStageType = 1,
    kHiss = 2,
    kAge = 3,
    kAutoGain = 4,
    kAutoGainLevel = 5,
    kSaturation = 6,
    kGroup = 7,
    kAutoGainLink = 8,
    kHeadroom = 9,
    kNumParams = 10,
};
