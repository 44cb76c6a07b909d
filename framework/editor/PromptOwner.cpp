/*
 * Keeps at most one prompt open for the editor and carries its answer to the parameter. Open
 * builds either a pop-up menu, with menuValues giving each entry's plain value, or a text entry,
 * then hands that prompt the keyboard. The input calls pass events to the prompt and route its
 * PromptAnswer through Answer, which redraws on kKeep and otherwise calls Close. Close tears down
 * the prompt and the focus before it reads the answer, then brackets the change of value with the
 * host's begin and end calls.
 */
#include "framework/editor/PromptOwner.h"

#include "framework/core/IPlugBase.h"

#include <cmath>
#include <string>

PromptOwner::PromptOwner(IPlugBase* plug, PromptSurface& surface, int windowWidth, int windowHeight)
    : plug(plug), surface(surface), windowWidth(windowWidth), windowHeight(windowHeight)
{
}

void PromptOwner::Open(IControl& edited, const IParam& param)
{
    // Closing first gives the earlier window its keyboard back and drops the earlier prompt
    // without applying it.
    if (prompt != nullptr)
    {
        Close(false);
    }
    // A knob's prompt covers its value text, a caption's the whole field; both in the text's size.
    int textSize = 12;
    IRECT area = edited.GetRECT();
    if (const auto* caption = dynamic_cast<const ICaptionControl*>(&edited))
    {
        textSize = caption->GetTextStyle().size;
    }
    else if (const auto* knob = dynamic_cast<const IKnobMultiControlText*>(&edited))
    {
        textSize = knob->GetTextStyle().size;
        area = knob->GetTextRECT();
    }
    if (param.GetNDisplayTexts() > 0)
    {
        std::vector<std::string> items;
        menuValues.clear();
        int checked = -1;
        // The entry that names the value now, read once: the audio thread may change it meanwhile.
        const char* current = param.GetDisplayTextFor(param.Value());
        // Whole values run from min rounded up to max truncated, and a value without display text
        // gets no entry, so menuValues maps entry index to value: texts at 0, 1 and 3 give three
        // entries with values {0, 1, 3}.
        for (int v = static_cast<int>(std::ceil(param.GetMin())); v <= static_cast<int>(param.GetMax()); ++v)
        {
            if (const char* text = param.GetDisplayText(v))
            {
                // Compares the pointers, not the characters, so only the very text
                // GetDisplayTextFor returned is ticked.
                if (text == current)
                {
                    checked = static_cast<int>(items.size());
                }
                items.emplace_back(text);
                menuValues.push_back(v);
            }
        }
        prompt = std::make_unique<IPopupMenu>(area, std::move(items), checked, textSize, windowWidth, windowHeight);
    }
    else
    {
        prompt = std::make_unique<ITextEntry>(area, param.GetDisplayForHost(), textSize);
    }
    control = &edited;
    keyboardWindow = surface.PromptWindow();
    surface.MarkForRedraw(prompt->GetRECT());
    if (keyboardWindow != nullptr)
    {
        keyboardWindow->SetKeyboardFocus(true);
    }
}

void PromptOwner::Close(bool apply)
{
    // The prompt and control are taken out before any other call, so the owner shows no open
    // prompt while the calls below run.
    std::unique_ptr<IPrompt> closing = std::move(prompt);
    IControl* edited = control;
    control = nullptr;
    surface.MarkForRedraw(closing->GetRECT());
    // The window may have closed while the prompt was open; only a window that is still open gets
    // its focus handed back.
    if (keyboardWindow != nullptr && surface.IsOpen(keyboardWindow))
    {
        keyboardWindow->SetKeyboardFocus(false);
    }
    keyboardWindow = nullptr;
    const IParam* param = plug != nullptr && edited != nullptr ? plug->GetParam(edited->ParamIdx()) : nullptr;
    double plain = 0.0;
    if (!apply || param == nullptr || !AnsweredValue(*closing, *param, plain))
    {
        return;
    }
    const double normalized = param->GetNormalized(plain);
    if (param->IsCurrent(normalized))
    {
        return; // the value it has already: no gesture
    }
    const int paramIdx = edited->ParamIdx();
    // Begin and end bracket the single edit, so the host sees one gesture.
    plug->BeginInformHostOfParamChange(paramIdx);
    edited->SetValueFromUserInput(normalized);
    plug->EndInformHostOfParamChange(paramIdx);
}

bool PromptOwner::AnsweredValue(const IPrompt& closing, const IParam& param, double& plain) const
{
    if (const auto* menu = dynamic_cast<const IPopupMenu*>(&closing))
    {
        const int chosen = menu->Chosen();
        // Any index outside the entries, such as -1, answers no value.
        if (chosen < 0 || chosen >= static_cast<int>(menuValues.size()))
        {
            return false;
        }
        plain = menuValues[static_cast<std::size_t>(chosen)];
        return true;
    }
    if (const auto* entry = dynamic_cast<const ITextEntry*>(&closing))
    {
        // Text that does not parse changes nothing.
        return param.ParsePlainValue(entry->Text(), plain);
    }
    return true;
}

void PromptOwner::OnMouseDown(int x, int y)
{
    if (prompt != nullptr)
    {
        Answer(prompt->OnMouseDown(x, y));
    }
}

void PromptOwner::OnKeyDown(const EditorKey& key)
{
    if (prompt != nullptr)
    {
        Answer(prompt->OnKeyDown(key));
    }
}

void PromptOwner::OnMouseOver(int x, int y)
{
    if (prompt != nullptr && prompt->OnMouseOver(x, y))
    {
        surface.MarkForRedraw(prompt->GetRECT());
    }
}

void PromptOwner::Answer(PromptAnswer answer)
{
    if (answer == PromptAnswer::kKeep)
    {
        surface.MarkForRedraw(prompt->GetRECT());
    }
    else
    {
        // Only kApply applies the answer; kCancel closes the prompt as it is.
        Close(answer == PromptAnswer::kApply);
    }
}
