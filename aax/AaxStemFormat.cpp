#include "aax/AaxStemFormat.h"

namespace
{

// Format index in the high half, channel count in the low half.
constexpr AAX_StemFormat StemFormat(uint32_t formatIndex, uint32_t channels)
{
    return (formatIndex << 16) | channels;
}

// Format index -100 with no channels: what a host reads as "no such stem".
constexpr AAX_StemFormat kNoStem = StemFormat(0xFF9Cu, 0u);

} // namespace

AAX_StemFormat AaxStemFormatForChannels(int channelCount)
{
    switch (channelCount)
    {
    case 1:
        return StemFormat(0, 1);
    case 2:
        return StemFormat(1, 2);
    case 3:
        return StemFormat(2, 3);
    case 4:
        return StemFormat(4, 4);
    case 5:
        return StemFormat(5, 5);
    case 6:
        return StemFormat(6, 6);
    case 7:
        return StemFormat(8, 7);
    case 8:
        return StemFormat(12, 8);
    default:
        return kNoStem;
    }
}

int AaxChannelsOfStemFormat(AAX_StemFormat format)
{
    return static_cast<int>(format & 0xFFFFu);
}
