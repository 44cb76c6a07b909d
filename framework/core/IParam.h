#pragma once

#include <atomic>
#include <string>
#include <vector>

/** A plug-in parameter: kind, range, step, shape, display texts and the plain value. The value is
    an atomic so the audio thread may read it while another thread stores it; every store refuses
    NaN and limits the value to the range. */
class IParam
{
public:
    enum EParamType
    {
        kTypeNone = 0,
        kTypeBool,
        kTypeInt,
        kTypeEnum,
        kTypeDouble,
    };

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", const char* group = "", double shape = 1.0);
    void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "", const char* group = "");
    void InitBool(const char* name, bool defaultVal, const char* label = "", const char* group = "");
    void SetDisplayText(int value, const char* text);

    /** Stores a plain value: NaN is refused (the old value stays), anything else is limited to
        min..max, so infinities land on the range ends. */
    void Set(double value);

    /** value := min + n^shape (max - min), then rounded to the step for kinds other than
        continuous (and to whole numbers for a continuous step of 1), at most max. */
    void SetNormalized(double normalizedValue);

    /** The plain value SetNormalized stores for `normalizedValue`, limited to min..max; the current
        value for NaN. Stores nothing. */
    double GetPlain(double normalizedValue) const;

    /** True when `plainValue` is a value a host or the editor could set through SetNormalized: finite,
        within min..max, and, where that mapping rounds, exactly as its rounding leaves a value (a
        whole number of steps for kinds other than continuous, a whole number for a continuous step
        of 1). Values that reach a parameter by another way (a group's segment) are checked with it. */
    bool IsReachable(double plainValue) const;

    /** The value's place in the range, 0 to 1, after the inverse shape. */
    double GetNormalized() const;

    /** The normalised form of any plain value, by the same mapping. */
    double GetNormalized(double plainValue) const;

    double Value() const { return value.load(std::memory_order_relaxed); }
    bool Bool() const { return IsOn(Value()); }
    /** Whether a plain value means "on" to the plug-in and to its display text alike. */
    static bool IsOn(double plainValue) { return plainValue >= 0.5; }
    int Int() const { return static_cast<int>(Value()); }

    EParamType Type() const { return type; }
    double GetMin() const { return minValue; }
    double GetMax() const { return maxValue; }
    double GetStep() const { return step; }
    double GetShape() const { return shape; }
    double GetDefault() const { return defaultValue; }
    int GetDisplayPrecision() const { return displayPrecision; }
    const std::string& GetNameForHost() const { return name; }
    const std::string& GetLabelForHost() const { return label; }
    const std::string& GetGroupForHost() const { return group; }
    int GetNDisplayTexts() const { return static_cast<int>(displayTexts.size()); }

    /** The display text for `value`, or nullptr when there is none. */
    const char* GetDisplayText(int value) const;

    /** The display text that names `plainValue`, or nullptr when there is none: an on/off
        parameter names the state the plug-in acts on ("on" from 0.5 up), other kinds the value
        truncated toward zero. */
    const char* GetDisplayTextFor(double plainValue) const;

    /** True when SetNormalized(`normalizedValue`) would leave the value as it is, after the
        mapping's steps; NaN changes nothing. */
    bool IsCurrent(double normalizedValue) const { return GetPlain(normalizedValue) == Value(); }

    /** The value as shown: its display text, else the number with the display precision. */
    std::string GetDisplayForHost() const;
    std::string GetDisplayForHost(double plainValue) const;

    /** The plain value a user or host typed: one of the display texts (any case, blanks around
        ignored), or a number as ParseNumber reads it with the label as the unit. False for
        anything else; `plain` stays as it was then. Any thread; no lock. */
    bool ParsePlainValue(const std::string& text, double& plain) const;

private:
    /** What SetNormalized does to a value before it limits it: rounding to the step, by kind. */
    double RoundedAsSetNormalized(double v) const;

    struct DisplayText
    {
        int value;
        std::string text;
    };

    EParamType type = kTypeNone;
    std::atomic<double> value{0.0};
    double minValue = 0.0;
    double maxValue = 1.0;
    double step = 1.0;
    double shape = 1.0;
    double defaultValue = 0.0;
    int displayPrecision = 0;
    std::string name;
    std::string label;
    std::string group;
    std::vector<DisplayText> displayTexts;
};
