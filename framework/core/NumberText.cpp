#include "framework/core/NumberText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Reads the number at the start of `text` into `value`; `rest` is what follows it. The digits are
// copied in the C form (point, no '+') for from_chars, which never looks at the locale.
bool ReadNumber(std::string_view text, double& value, std::string_view& rest)
{
    std::string form;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        if (text[i] == '-')
        {
            form += '-';
        }
        ++i;
    }
    std::size_t digits = 0;
    form += '0'; // so that ".5" reads as "0.5"
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
    {
        form += text[i];
    }
    if (i < text.size() && (text[i] == '.' || text[i] == ','))
    {
        ++i;
        form += '.';
        for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
        {
            form += text[i];
        }
    }
    if (digits == 0)
    {
        return false;
    }
    // An exponent counts only with a digit in it; otherwise the 'e' is left to the unit.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
        {
            exponent += text[j];
            ++j;
        }
        if (j < text.size() && IsDigit(text[j]))
        {
            for (; j < text.size() && IsDigit(text[j]); ++j)
            {
                exponent += text[j];
            }
            form += exponent;
            i = j;
        }
    }
    double read = 0.0;
    const std::from_chars_result result = std::from_chars(form.data(), form.data() + form.size(), read);
    if (result.ec != std::errc() || result.ptr != form.data() + form.size() || !std::isfinite(read))
    {
        return false;
    }
    value = read;
    rest = text.substr(i);
    return true;
}

} // namespace

std::string FormatNumber(double value, int decimals)
{
    // Wide enough for every finite double in fixed form (309 integer digits) and the decimals.
    std::array<char, 400> buffer{};
    const std::to_chars_result result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                      std::chars_format::fixed, std::clamp(decimals, 0, 60));
    if (result.ec != std::errc())
    {
        return {};
    }
    std::string text(buffer.data(), result.ptr);
    // A value that rounds to zero is shown as zero: "-0.0" would read back as 0 and then show "0.0".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
    {
        text.erase(0, 1);
    }
    return text;
}

bool ParseNumber(const std::string& text, const std::string& unit, double& value)
{
    double read = 0.0;
    std::string_view rest;
    if (!ReadNumber(Trimmed(text), read, rest))
    {
        return false;
    }
    rest = Trimmed(rest);
    if (!rest.empty() && !ReadsAsWord(rest, Trimmed(unit)))
    {
        return false;
    }
    value = read;
    return true;
}

bool ReadsAsWord(std::string_view text, std::string_view word)
{
    const std::string_view typed = Trimmed(text);
    return !typed.empty() && SameIgnoringCase(typed, word);
}
