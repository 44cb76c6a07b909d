#pragma once

#include "framework/editor/EditorWindow.h"
#include "framework/editor/IControl.h"

#include <string>
#include <vector>

/** What a prompt asks the editor to do after an input event. */
enum class PromptAnswer
{
    kKeep,   // stays open
    kApply,  // the user chose: apply the prompt's answer and close it
    kCancel, // closes without a change
};

/** A prompt the editor draws over its controls, inside its own window, so every back-end has it:
    the text entry and the pop-up menu. It takes the mouse and the keyboard while open. Prompts
    belong to the editor and live on the user-interface thread only. */
class IPrompt
{
public:
    virtual ~IPrompt() = default;

    /** Where it draws, in window coordinates. */
    virtual IRECT GetRECT() const = 0;
    virtual void Draw(FrameBuffer& target) const = 0;

    /** A press of the main button at (x, y), inside the prompt or not. */
    virtual PromptAnswer OnMouseDown(int x, int y) = 0;

    /** The pointer moved to (x, y) with no button held; true when the prompt needs redrawing. */
    virtual bool OnMouseOver(int /*x*/, int /*y*/) { return false; }

    /** A key press; a prompt answers every key (none reaches the host while it is open). */
    virtual PromptAnswer OnKeyDown(const EditorKey& key) = 0;
};

/** One line of text to type: it opens with `initial` selected, so the first character typed
    replaces it; Backspace deletes the last character; Return applies, Escape or a click outside
    cancels. */
class ITextEntry : public IPrompt
{
public:
    /** Longest text that can be typed, as the framework's text fields hold 31 characters. */
    static constexpr std::size_t kMaxLength = 31;

    ITextEntry(const IRECT& rect, const std::string& initial, int textSize);

    IRECT GetRECT() const override { return rect; }
    void Draw(FrameBuffer& target) const override;
    PromptAnswer OnMouseDown(int x, int y) override;
    PromptAnswer OnKeyDown(const EditorKey& key) override;

    const std::string& Text() const { return text; }
    bool IsSelected() const { return selected; }

private:
    IRECT rect;
    std::string text;
    int textSize;
    bool selected = true;
};

/** A list of choices that opens below the control it belongs to (above it where the window ends
    too early), with the current choice ticked. A click on an entry chooses it; the pointer or the
    arrow keys move the highlight and Return chooses it; Escape or a click outside closes it. */
class IPopupMenu : public IPrompt
{
public:
    /** `anchor`: the control's rectangle; `windowWidth` x `windowHeight`: the room it must fit in. */
    IPopupMenu(const IRECT& anchor, std::vector<std::string> items, int checked, int textSize, int windowWidth,
               int windowHeight);

    IRECT GetRECT() const override { return rect; }
    void Draw(FrameBuffer& target) const override;
    PromptAnswer OnMouseDown(int x, int y) override;
    bool OnMouseOver(int x, int y) override;
    PromptAnswer OnKeyDown(const EditorKey& key) override;

    int ItemCount() const { return static_cast<int>(items.size()); }
    /** Rectangle of entry `index`, in window coordinates. */
    IRECT ItemRECT(int index) const;
    int Highlighted() const { return highlighted; }
    /** The entry chosen, once the menu answered kApply. */
    int Chosen() const { return highlighted; }

private:
    int ItemAt(int x, int y) const;

    IRECT rect;
    std::vector<std::string> items;
    int checked;
    int highlighted;
    int textSize;
    int itemHeight;
};
