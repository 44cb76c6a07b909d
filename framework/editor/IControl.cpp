#include "framework/editor/IControl.h"

#include "framework/core/IPlugBase.h"
#include "framework/editor/TextRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{

// Frame `frame` (counted from 1) of `bitmap` with its top-left corner at (x, y); nothing for an
// image that was not loaded.
void DrawFrame(FrameBuffer& target, const IBitmap& bitmap, int frame, int x, int y, bool dimmed)
{
    if (bitmap.pixels == nullptr)
    {
        return;
    }
    const int frameHeight = bitmap.FrameHeight();
    target.DrawImage(*bitmap.pixels, 0, (frame - 1) * frameHeight, bitmap.W, frameHeight, x, y, dimmed);
}

void DrawText(FrameBuffer& target, const std::string& string, const IText& style, const IRECT& r, bool dimmed)
{
    Rgba colour = ToRgba(style.color);
    if (dimmed)
    {
        colour.a = DimmedAlpha(colour.a);
    }
    TextRenderer::DrawCentred(target, string, style.size, colour, r.L, r.T, r.R, r.B);
}

} // namespace

Rgba ToRgba(const IColor& color)
{
    auto component = [](int v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); };
    return Rgba{component(color.R), component(color.G), component(color.B), component(color.A)};
}

void IControl::Draw(FrameBuffer& /*target*/) const
{
}

void IControl::OnMouseDownAt(int /*x*/, int /*y*/, bool /*fine*/)
{
}

void IControl::OnMouseDragAt(int /*x*/, int /*y*/, int /*dX*/, int /*dY*/, bool /*fine*/)
{
}

void IControl::OnMouseWheel(int /*notches*/, bool /*fine*/)
{
}

void IControl::StepByWheel(int notches, bool fine)
{
    const IParam* param = plug != nullptr ? plug->GetParam(paramIdx) : nullptr;
    if (param == nullptr || notches == 0)
    {
        return;
    }
    const double range = param->GetMax() - param->GetMin();
    if (!(range > 0.0))
    {
        return;
    }
    double step = 0.0;
    if (param->Type() == IParam::kTypeEnum || param->Type() == IParam::kTypeBool)
    {
        // One entry per notch: entries lie a whole number apart.
        step = 1.0 / range;
    }
    else
    {
        step = param->GetStep() / range;
        if (!fine)
        {
            step = std::max(step, 0.01);
        }
    }
    const double next = std::min(std::max(GetValue() + notches * step, 0.0), 1.0);
    if (param->IsCurrent(next))
    {
        return; // turned past an end, or by less than the parameter's step: no gesture
    }
    // Each turn is a gesture of its own for the host.
    IPlugBase* owner = plug;
    const int idx = paramIdx;
    owner->BeginInformHostOfParamChange(idx);
    SetValueFromUserInput(next);
    owner->EndInformHostOfParamChange(idx);
}

void IControl::SetValueFromPlug(double newValue)
{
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
    const IParam* param = plug != nullptr ? plug->GetParam(paramIdx) : nullptr;
    if (param == nullptr)
    {
        return;
    }
    if (param->IsCurrent(GetValue()))
    {
        // A press within the value's step or past an end of the range is no edit, which a host
        // would record as one; the control shows the value the parameter keeps.
        SetValueFromPlug(param->GetNormalized());
        return;
    }
    plug->SetParameterFromGUI(paramIdx, GetValue());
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
    const int k = static_cast<int>(static_cast<double>(n - 1) * GetValue() + 0.5);
    return std::min(std::max(k + 1, 1), n);
}

void IBitmapControl::Draw(FrameBuffer& target) const
{
    DrawFrame(target, bitmap, FrameNumber(), rect.L, rect.T, IsGrayed());
}

bool IBitmapControl::GetLook(ControlLook& look) const
{
    look = ControlLook{FrameNumber(), 0, IsGrayed(), {}};
    return true;
}

void ISwitchControl::OnMouseDownAt(int /*x*/, int /*y*/, bool /*fine*/)
{
    OnMouseDown();
}

void ISwitchControl::OnMouseDown()
{
    const int n = GetBitmap().N;
    double next = GetValue() + (n > 1 ? 1.0 / (n - 1) : 1.0);
    if (next > 1.0 + 1e-9)
    {
        next = 0.0;
    }
    SetValueFromUserInput(next);
}

IKnobMultiControlText::IKnobMultiControlText(IPlugBase* plug, IRECT knobRect, int paramIdx, const IBitmap& bitmap,
                                             const IText& text, bool showParamLabel, int textOffset)
    : IBitmapControl(plug, knobRect.L, knobRect.T, paramIdx, bitmap), text(text), showParamLabel(showParamLabel)
{
    // The value text sits below the knob, moved up by the offset.
    textRect = IRECT{knobRect.L, knobRect.B + textOffset + 4, knobRect.R, knobRect.B + textOffset + 4 + text.size + 4};
    rect = knobRect;
    rect.B = std::max(rect.B, textRect.B);
}

void IKnobMultiControlText::Draw(FrameBuffer& target) const
{
    IBitmapControl::Draw(target);
    DrawText(target, DisplayText(), text, textRect, IsGrayed());
}

bool IKnobMultiControlText::GetLook(ControlLook& look) const
{
    look = ControlLook{FrameNumber(), 0, IsGrayed(), DisplayText()};
    return true;
}

void IKnobMultiControlText::OnMouseDragAt(int /*x*/, int /*y*/, int /*dX*/, int dY, bool fine)
{
    OnMouseDrag(-dY, fine);
}

void IKnobMultiControlText::OnMouseDrag(int dy, bool fine)
{
    // A drag over the knob's height moves a quarter of the range; ten times finer with the modifier.
    const double gearing = fine ? 40.0 : 4.0;
    const double knobHeight = 120.0;
    const double next = std::min(std::max(GetValue() + static_cast<double>(dy) / knobHeight / gearing, 0.0), 1.0);
    // A drag that stays at an end of the range, or moves only sideways, edits nothing.
    if (next != GetValue())
    {
        SetValueFromUserInput(next);
    }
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
    // One read of the value, which the audio thread may change meanwhile, for the text and the label.
    const double value = param->Value();
    std::string shown = param->GetDisplayForHost(value);
    if (showLabel && param->GetDisplayTextFor(value) == nullptr && !param->GetLabelForHost().empty())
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

void ICaptionControl::Draw(FrameBuffer& target) const
{
    DrawText(target, DisplayText(), text, rect, IsGrayed());
}

bool ICaptionControl::GetLook(ControlLook& look) const
{
    look = ControlLook{0, 0, IsGrayed(), DisplayText()};
    return true;
}

int IFaderControl::HandleX() const
{
    return rect.L + static_cast<int>(GetValue() * static_cast<double>(length - handle.W));
}

void IFaderControl::OnMouse(int x)
{
    if (length - handle.W > 0)
    {
        SetValueFromUserInput(ValueAt(x));
    }
}

double IFaderControl::ValueAt(int x) const
{
    const double travel = static_cast<double>(length - handle.W);
    return travel > 0.0 ? std::min(std::max((static_cast<double>(x - rect.L) - handle.W * 0.5) / travel, 0.0), 1.0)
                        : GetValue();
}

void IFaderControl::Draw(FrameBuffer& target) const
{
    DrawFrame(target, handle, 1, HandleX(), rect.T, IsGrayed());
}

bool IFaderControl::GetLook(ControlLook& look) const
{
    look = ControlLook{0, HandleX(), IsGrayed(), {}};
    return true;
}

void IFaderControl::OnMouseDownAt(int x, int /*y*/, bool /*fine*/)
{
    OnMouse(x);
}

void IFaderControl::OnMouseDragAt(int x, int /*y*/, int /*dX*/, int /*dY*/, bool /*fine*/)
{
    // A drag held beyond an end of the track, or along the handle's own value, edits nothing.
    if (ValueAt(x) != GetValue())
    {
        OnMouse(x);
    }
}

void ITextControl::Draw(FrameBuffer& target) const
{
    DrawText(target, string, text, rect, IsGrayed());
}

bool ITextControl::GetLook(ControlLook& look) const
{
    look = ControlLook{0, 0, IsGrayed(), {}};
    return true;
}
