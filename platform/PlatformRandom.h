#pragma once

#include <cstdint>

/** The C runtime's rand() as the deliverable links it: under the macOS profile the process-wide
    generator of the standard library (0 to 2^31 - 1 here); under the Windows profile the Windows
    runtime's 15-bit generator, one state per thread from the default seed (0 to 32767). */
int32_t PlatformRand();

/** A uniform value from -1 to 1 formed in single precision from one PlatformRand() draw, as the
    active profile forms its hiss. */
float HissValue(int32_t r);
