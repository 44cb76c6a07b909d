#pragma once

#include "framework/editor/EditorWindow.h"
#include "framework/editor/IControl.h"
#include "framework/editor/Prompts.h"

#include <memory>
#include <vector>

class IParam;
class IPlugBase;

/** What a PromptOwner needs of the editor it serves. */
class PromptSurface
{
public:
    /** `area` (window coordinates) is drawn again at the next tick. */
    virtual void MarkForRedraw(const IRECT& area) = 0;

    /** Whether `window` is one of the editor's open windows. */
    virtual bool IsOpen(EditorWindow* window) const = 0;

    /** The open window whose keyboard a prompt opened now takes (null for none). */
    virtual EditorWindow* PromptWindow() const = 0;

protected:
    ~PromptSurface() = default;
};

/** The prompt open in an editor, if any, with what it edits: the control, the window that has the
    keyboard for it and, for a menu, the plain value of each entry. It hands the prompt its input
    and, once the prompt is answered, the value to the parameter as one gesture. Owned by the
    editor, whose Entry is held around every call that may reach the host (Close with `apply`, and
    the input calls that may answer the prompt). User-interface thread only. */
class PromptOwner
{
public:
    /** `windowWidth` x `windowHeight`: the room a menu must fit in. */
    PromptOwner(IPlugBase* plug, PromptSurface& surface, int windowWidth, int windowHeight);

    bool IsOpen() const { return prompt != nullptr; }
    const IPrompt* Get() const { return prompt.get(); }

    /** The control the open prompt edits, and the window that has the keyboard for it. */
    IControl* Control() const { return control; }
    EditorWindow* KeyboardWindow() const { return keyboardWindow; }

    /** Opens the prompt of `control`, whose parameter is `param`: a pop-up menu of the display texts
        where the parameter has them, otherwise a text entry for its value; an open prompt closes
        first without a change. The prompt's area is marked for redraw, then the surface's prompt
        window takes the keyboard. Allocates. */
    void Open(IControl& control, const IParam& param);

    /** Closes the open prompt: its area is marked for redraw and its window, while still open,
        gives the keyboard back. With `apply`, the entry chosen or the number typed reaches the
        parameter as one gesture (beginEdit, the edit, endEdit), unless the parameter has that value
        already or the text is no number. */
    void Close(bool apply);

    /** Input for the open prompt: a prompt that stays open is marked for redraw, one that is
        answered closes, with its value where the answer is to apply it. Nothing without a prompt. */
    void OnMouseDown(int x, int y);
    void OnKeyDown(const EditorKey& key);

    /** The pointer moved with no button held: an open menu follows it. */
    void OnMouseOver(int x, int y);

private:
    void Answer(PromptAnswer answer);

    /** The plain value `closing` answered for `param`; false when it answered none. */
    bool AnsweredValue(const IPrompt& closing, const IParam& param, double& plain) const;

    IPlugBase* plug;
    PromptSurface& surface;
    int windowWidth;
    int windowHeight;
    std::unique_ptr<IPrompt> prompt;
    IControl* control = nullptr;
    EditorWindow* keyboardWindow = nullptr;
    std::vector<double> menuValues; // the plain value of each entry of an open menu
};
