#pragma once

#include "aax/AaxInterfaces.h"

/** The stem format of `channelCount` channels: mono 0x00000001, stereo 0x00010002, up to eight
    channels; any other count (0 and negative ones included) gives the "no stem" value 0xFF9C0000. */
AAX_StemFormat AaxStemFormatForChannels(int channelCount);

/** The channel count a stem format carries (its low 16 bits; 0 for the "no stem" value). */
int AaxChannelsOfStemFormat(AAX_StemFormat format);
