/*
 * Converts text between UTF-8 strings and fixed-size 8-bit or UTF-16 fields, and does a case-blind
 * substring test. The UTF-16 copy decodes UTF-8 one code point at a time with NextCodePoint, and
 * the reverse path re-encodes each code point with AppendUtf8. Each copy fills the field's unused
 * tail with zeros.
 */
#include "vst3/Vst3Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Vst3Text
{

namespace
{

// Decodes one UTF-8 sequence at `pos`, advancing it; a malformed byte stands for itself as U+FFFD.
uint32_t NextCodePoint(const std::string& text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    int extra = 0;
    uint32_t cp = 0;
    if (lead < 0x80)
    {
        ++pos;
        return lead;
    }
    // The lead byte gives the continuation count and its payload bits; e.g. 0xC3 0xA9 gives cp
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
    }
    else
    {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text uses up all the remaining bytes and yields a
    // single U+FFFD.
    if (pos + static_cast<std::size_t>(extra) >= text.size())
    {
        pos = text.size();
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i)
    {
        const uint8_t next = byte(pos + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80)
        {
            // Advancing only to the bad byte lets the next call decode it as a fresh lead byte.
            pos += static_cast<std::size_t>(i);
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += static_cast<std::size_t>(extra) + 1;
    // Four-byte leads can reach beyond U+10FFFF; such values become U+FFFD.
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void CopyTo8(Steinberg::char8* field, std::size_t fieldSize, const std::string& text)
{
    // One slot is kept for the terminator. The cut is by bytes, so it can split a multi-byte UTF-8
    // character.
    const std::size_t n = std::min(text.size(), fieldSize - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
    std::fill(field + n, field + fieldSize, '\0');
}

void CopyTo16(Steinberg::char16* field, std::size_t fieldSize, const std::string& text)
{
    std::size_t out = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const uint32_t cp = NextCodePoint(text, pos);
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        // Copying stops at the first character that does not fit, so a pair is never split and
        // nothing after that character is copied.
        if (out + units > fieldSize - 1)
        {
            break;
        }
        if (units == 2)
        {
            // For U+1F600, v = 0xF600 gives the units 0xD83D and 0xDE00.
            const uint32_t v = cp - 0x10000;
            field[out++] = static_cast<Steinberg::char16>(0xD800 + (v >> 10));
            field[out++] = static_cast<Steinberg::char16>(0xDC00 + (v & 0x3FF));
        }
        else
        {
            field[out++] = static_cast<Steinberg::char16>(cp);
        }
    }
    std::fill(field + out, field + fieldSize, Steinberg::char16(0));
}

std::string FromUtf16(const Steinberg::char16* text, std::size_t maxUnits)
{
    std::string out;
    if (text == nullptr)
    {
        return out;
    }
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i)
    {
        uint32_t cp = static_cast<uint16_t>(text[i]);
        // A high surrogate is joined only when its low partner lies within maxUnits and is in
        // range; otherwise it is appended on its own.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < maxUnits)
        {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000)
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool ContainsIgnoringCase(const std::string& text, const std::string& word)
{
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return s;
    };
    // An empty word is found at index 0, so it always matches.
    return lower(text).find(lower(word)) != std::string::npos;
}

} // namespace Vst3Text
