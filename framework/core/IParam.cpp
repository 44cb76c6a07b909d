/*
 * Defines a parameter's range, step, shape and display texts and converts between its plain value,
 * its normalised 0..1 form and its shown text. The Init calls set the kind only when none is set
 * yet, so InitBool's kind survives its calls to InitEnum and InitDouble. Normalising applies the
 * inverse shape; denormalising applies the shape and then the kind's step rounding. Every stored
 * value is limited to min..max.
 */
#include "framework/core/IParam.h"

#include "framework/core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{

// Names, labels and texts hold at most 31 characters, as hosts expect.
std::string Truncated(const char* text)
{
    // Longer strings are cut to their first 31 bytes.
    std::string s = text != nullptr ? text : "";
    if (s.size() > 31)
    {
        s.resize(31);
    }
    return s;
}

// Only values an int can hold are truncated; others name no display text and show as numbers.
bool FitsInt(double value)
{
    return value > -2147483648.0 && value < 2147483648.0;
}

int DecimalsOf(double step)
{
    // Counts decimals until the step times a power of ten is whole: 0.25 becomes 2.5, then 25,
    // giving 2. A whole step gives 0, and the count stops at 6.
    int decimals = 0;
    double scaled = step;
    while (decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, std::fabs(scaled)))
    {
        scaled *= 10.0;
        ++decimals;
    }
    return decimals;
}

} // namespace

void IParam::InitDouble(const char* newName, double defaultVal, double minVal, double maxVal, double newStep,
                        const char* newLabel, const char* newGroup, double newShape)
{
    if (type == kTypeNone)
    {
        type = kTypeDouble;
    }
    name = Truncated(newName);
    label = Truncated(newLabel);
    group = Truncated(newGroup);
    minValue = minVal;
    // A range narrower than one step is widened: min 5, max 5, step 1 becomes 5..6, so with a
    // positive step max always exceeds min.
    maxValue = std::max(maxVal, minVal + newStep);
    step = newStep;
    defaultValue = defaultVal;
    value.store(defaultVal, std::memory_order_relaxed);
    displayPrecision = DecimalsOf(newStep);
    // A shape of 0 keeps the shape already set.
    if (newShape != 0.0)
    {
        shape = newShape;
    }
}

void IParam::InitEnum(const char* newName, int defaultVal, int nEnums, const char* newLabel, const char* newGroup)
{
    if (type == kTypeNone)
    {
        type = kTypeEnum;
    }
    // Enumerated and on/off values move in steps of 0.1 over 0 .. n - 1.
    InitDouble(newName, defaultVal, 0.0, std::max(static_cast<double>(nEnums - 1), 0.1), 0.1, newLabel, newGroup, 1.0);
}

void IParam::InitBool(const char* newName, bool defaultVal, const char* newLabel, const char* newGroup)
{
    if (type == kTypeNone)
    {
        type = kTypeBool;
    }
    // With two values and step 0.1, on/off spans 0..1 like any two-entry enum.
    InitEnum(newName, defaultVal ? 1 : 0, 2, newLabel, newGroup);
    SetDisplayText(0, "off");
    SetDisplayText(1, "on");
}

void IParam::SetDisplayText(int textValue, const char* text)
{
    // Entries are appended; for a repeated value, GetDisplayText returns the first.
    displayTexts.push_back(DisplayText{textValue, Truncated(text)});
}

void IParam::Set(double newValue)
{
    if (std::isnan(newValue))
    {
        return;
    }
    value.store(std::min(std::max(newValue, minValue), maxValue), std::memory_order_relaxed);
}

void IParam::SetNormalized(double normalizedValue)
{
    if (std::isnan(normalizedValue))
    {
        return;
    }
    Set(GetPlain(normalizedValue));
}

double IParam::GetPlain(double normalizedValue) const
{
    if (std::isnan(normalizedValue))
    {
        return Value();
    }
    // Example: range 0..10, shape 2, n 0.5 gives 0.25 times 10, which is 2.5.
    const double v = RoundedAsSetNormalized(minValue + std::pow(normalizedValue, shape) * (maxValue - minValue));
    return std::max(std::min(v, maxValue), minValue);
}

double IParam::RoundedAsSetNormalized(double v) const
{
    if (type != kTypeDouble)
    {
        // Non-continuous kinds round to the nearest multiple of the step: 1.26 with step 0.1 gives
        // 13 steps, about 1.3.
        return std::floor(v / step + 0.5) * step;
    }
    if (step == 1.0)
    {
        return std::floor(v + 0.5);
    }
    return v;
}

bool IParam::IsReachable(double plainValue) const
{
    if (!std::isfinite(plainValue) || plainValue < minValue || plainValue > maxValue)
    {
        return false;
    }
    // Compared as Set would store the rounded value, so the range's ends count wherever they lie.
    return std::clamp(RoundedAsSetNormalized(plainValue), minValue, maxValue) == plainValue;
}

double IParam::GetNormalized() const
{
    return GetNormalized(Value());
}

double IParam::GetNormalized(double plainValue) const
{
    const double limited = std::min(std::max(plainValue, minValue), maxValue);
    // This inverts GetPlain's shape: 2.5 in 0..10 with shape 2 gives the square root of 0.25,
    // which is 0.5.
    const double n = std::pow((limited - minValue) / (maxValue - minValue), 1.0 / shape);
    return std::min(std::max(n, 0.0), 1.0);
}

const char* IParam::GetDisplayText(int textValue) const
{
    for (const DisplayText& entry : displayTexts)
    {
        if (entry.value == textValue)
        {
            return entry.text.c_str();
        }
    }
    return nullptr;
}

const char* IParam::GetDisplayTextFor(double plainValue) const
{
    if (displayTexts.empty() || std::isnan(plainValue))
    {
        return nullptr;
    }
    if (type == kTypeBool)
    {
        // On/off uses the same threshold as Bool(), so 0.7 names "on". Other kinds truncate, so
        // 2.9 names the text for 2.
        return GetDisplayText(IsOn(plainValue) ? 1 : 0);
    }
    return FitsInt(plainValue) ? GetDisplayText(static_cast<int>(plainValue)) : nullptr;
}

std::string IParam::GetDisplayForHost() const
{
    return GetDisplayForHost(Value());
}

std::string IParam::GetDisplayForHost(double plainValue) const
{
    if (const char* text = GetDisplayTextFor(plainValue))
    {
        return text;
    }
    // Whatever locale the host set, the number is shown with a point.
    if (displayPrecision == 0 && FitsInt(plainValue))
    {
        // Whole-number display truncates toward zero, so 2.7 shows as "2".
        return std::to_string(static_cast<int>(plainValue));
    }
    return FormatNumber(plainValue, displayPrecision);
}

bool IParam::ParsePlainValue(const std::string& text, double& plain) const
{
    if (!displayTexts.empty())
    {
        // Only whole values inside the range are tried, lowest first, so when two texts read alike
        // the lower value wins. A display text match is preferred over reading a number.
        for (int v = static_cast<int>(std::ceil(minValue)); v <= static_cast<int>(maxValue); ++v)
        {
            const char* display = GetDisplayText(v);
            if (display != nullptr && ReadsAsWord(text, display))
            {
                plain = v;
                return true;
            }
        }
    }
    return ParseNumber(text, label, plain);
}
