/*
 * Value handling and geometry for plug-in GUI controls. Each control keeps a value in 0..1 in an
 * atomic. Values from the plug only set it, while user input sets it and then reports the clamped
 * result back to the plug. The bitmap, switch, knob and fader controls map that value to frames,
 * steps, pixels and text.
 */
#include "framework/IControl.h"

#include "framework/IPlugBase.h"

#include <algorithm>
#include <cmath>

void IControl::SetValueFromPlug(double newValue)
{
    // NaN leaves the value as it was; anything else is clamped, so 1.7 becomes 1.0. The control is
    // marked dirty only when the stored value changes.
    if (std::isnan(newValue))
    {
        return;
    }
    const double limited = std::min(std::max(newValue, 0.0), 1.0);
    if (value.exchange(limited, std::memory_order_relaxed) != limited)
    {
        SetDirty(true);
    }
}

void IControl::SetValueFromUserInput(double newValue)
{
    SetValueFromPlug(newValue);
    if (plug != nullptr && paramIdx >= 0)
    {
        // Reads the value back after clamping, so the plug receives 1.0 for an input of 1.7. A NaN
        // input sends the unchanged current value.
        plug->SetParameterFromGUI(paramIdx, GetValue());
    }
}

void IControl::GrayOut(bool gray)
{
    grayed.store(gray, std::memory_order_relaxed);
    SetDirty(true);
}

int IBitmapControl::FrameNumber() const
{
    const int n = bitmap.N;
    if (n <= 1)
    {
        return 1;
    }
    // Rounds to the nearest of n frames, counted from 1: n = 5 and value 0.6 give int(2.9) = 2,
    // which is frame 3.
    const int k = static_cast<int>(static_cast<double>(n - 1) * GetValue() + 0.5);
    return std::min(std::max(k + 1, 1), n);
}

void ISwitchControl::OnMouseDown()
{
    const int n = GetBitmap().N;
    double next = GetValue() + (n > 1 ? 1.0 / (n - 1) : 1.0);
    // Steps by 1/(n-1) and wraps to 0 past the top. The tolerance keeps a sum that rounds slightly
    // above 1 on the last position. With n = 3 the values go 0, 0.5, 1, then 0.
    if (next > 1.0 + 1e-9)
    {
        next = 0.0;
    }
    SetValueFromUserInput(next);
}

IKnobMultiControlText::IKnobMultiControlText(IPlugBase* plug, IRECT knobRect, int paramIdx, const IBitmap& bitmap,
                                             const IText& text, bool showParamLabel, int /*textPlacement*/,
                                             int textOffset)
    : IBitmapControl(plug, knobRect.L, knobRect.T, paramIdx, bitmap), text(text), showParamLabel(showParamLabel)
{
    // The value text sits below the knob, moved up by the offset.
    textRect = IRECT{knobRect.L, knobRect.B + textOffset + 4, knobRect.R, knobRect.B + textOffset + 4 + text.size + 4};
    rect = knobRect;
    rect.B = std::max(rect.B, textRect.B);
}

void IKnobMultiControlText::OnMouseDrag(int dy, bool fine)
{
    // A drag over the knob's height moves a quarter of the range; ten times finer with the modifier.
    const double gearing = fine ? 40.0 : 4.0;
    const double knobHeight = 120.0;
    SetValueFromUserInput(GetValue() + static_cast<double>(dy) / knobHeight / gearing);
}

namespace
{

std::string ParamText(IPlugBase* plug, int paramIdx, bool showLabel)
{
    if (plug == nullptr)
    {
        return {};
    }
    const IParam* param = plug->GetParam(paramIdx);
    if (param == nullptr)
    {
        return {};
    }
    // The unit label is appended, after a space, only when the parameter has no display text for
    // its value truncated to an integer.
    const bool hasText = param->GetDisplayText(static_cast<int>(param->Value())) != nullptr;
    std::string shown = param->GetDisplayForHost();
    if (showLabel && !hasText && !param->GetLabelForHost().empty())
    {
        shown += " " + param->GetLabelForHost();
    }
    return shown;
}

} // namespace

std::string IKnobMultiControlText::DisplayText() const
{
    return ParamText(plug, paramIdx, showParamLabel);
}

std::string ICaptionControl::DisplayText() const
{
    return ParamText(plug, paramIdx, showParamLabel);
}

int IFaderControl::HandleX() const
{
    return rect.L + static_cast<int>(GetValue() * static_cast<double>(length - handle.W));
}

void IFaderControl::OnMouse(int x)
{
    const double travel = static_cast<double>(length - handle.W);
    if (travel <= 0.0)
    {
        return;
    }
    // Puts the handle's centre under the pointer, inverting HandleX. Length 200, handle width 20
    // and x 100 past rect.L give (100 - 10) / 180 = 0.5.
    const double v = (static_cast<double>(x - rect.L) - handle.W * 0.5) / travel;
    SetValueFromUserInput(std::min(std::max(v, 0.0), 1.0));
}
