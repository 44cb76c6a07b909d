/*
 * Draws the two prompts into the frame buffer and turns input events into PromptAnswers. Every
 * shape is drawn with FillRect, which blends pixel by pixel, and all text goes through
 * TextRenderer. The text entry keeps its text and a selected flag that the first key or click
 * ends. The menu lays out its rectangle once, in its constructor, and keeps one highlighted index;
 * the pointer, the arrow keys and a click all move it, and Chosen reads it once the menu answers
 * kApply.
 */
#include "framework/editor/Prompts.h"

#include "framework/editor/TextRenderer.h"

#include <algorithm>

namespace
{

constexpr Rgba kPromptBackground{24, 22, 20, 255};
constexpr Rgba kPromptBorder{255, 177, 32, 255};
constexpr Rgba kPromptText{255, 255, 255, 255};
constexpr Rgba kSelection{38, 92, 160, 255};
constexpr Rgba kHighlightText{24, 22, 20, 255};
constexpr Rgba kMenuText{255, 177, 32, 255};

// Room around a menu entry's text: left of it the tick, right of it a margin.
constexpr int kMenuTextLeft = 18;
constexpr int kMenuTextRight = 12;

// Half-open: rows T..B-1 and columns L..R-1, so an empty or inverted rectangle draws nothing.
void FillRect(FrameBuffer& target, const IRECT& r, Rgba colour)
{
    for (int y = r.T; y < r.B; ++y)
    {
        for (int x = r.L; x < r.R; ++x)
        {
            target.BlendPixel(x, y, colour);
        }
    }
}

// A one-pixel border that lies inside r, so the redraw area of the fill also covers it.
void FrameRect(FrameBuffer& target, const IRECT& r, Rgba colour)
{
    FillRect(target, IRECT{r.L, r.T, r.R, r.T + 1}, colour);
    FillRect(target, IRECT{r.L, r.B - 1, r.R, r.B}, colour);
    FillRect(target, IRECT{r.L, r.T, r.L + 1, r.B}, colour);
    FillRect(target, IRECT{r.R - 1, r.T, r.R, r.B}, colour);
}

// `text` with its ink starting at `left`, centred vertically between top and bottom.
void DrawLeftAligned(FrameBuffer& target, const std::string& text, int size, Rgba colour, int left, int top,
                     int right, int bottom)
{
    // A box exactly as wide as the ink centres the text on itself, which puts its ink at left.
    // Where the ink is wider than left..right, the box stays left..right, so the text is centred
    // there and clipped on both sides.
    const int width = TextRenderer::TextWidth(text, size);
    TextRenderer::DrawCentred(target, text, size, colour, left, top, std::min(right, left + width), bottom);
}

} // namespace

// The initial text is cut to kMaxLength, so the limit that typing keeps holds from the start.
ITextEntry::ITextEntry(const IRECT& rect, const std::string& initial, int textSize)
    : rect(rect), text(initial.substr(0, kMaxLength)), textSize(textSize)
{
}

void ITextEntry::Draw(FrameBuffer& target) const
{
    FillRect(target, rect, kPromptBackground);
    FrameRect(target, rect, kPromptBorder);
    const int width = TextRenderer::TextWidth(text, textSize);
    // This is the same middle as the box given to DrawCentred, which is inset by 2 on each side,
    // so the selection and the caret line up with the drawn ink.
    const int middle = (rect.L + rect.R) / 2;
    const int cap = TextRenderer::CapHeight(textSize);
    const int textTop = rect.T + (rect.H() - cap) / 2;
    if (selected && !text.empty())
    {
        // The selection spans the ink plus 2 pixels on each side: with rect 0..100 and ink 40
        // wide, middle is 50, the ink 30..70 and the selection 28..72.
        FillRect(target, IRECT{middle - width / 2 - 2, textTop - 2, middle - width / 2 + width + 2, textTop + cap + 3},
                 kSelection);
    }
    TextRenderer::DrawCentred(target, text, textSize, kPromptText, rect.L + 2, rect.T + 1, rect.R - 2, rect.B - 1);
    // The caret stands after the last character.
    const int caretX = std::min(middle - width / 2 + width + 2, rect.R - 3);
    FillRect(target, IRECT{caretX, textTop - 2, caretX + 1, textTop + cap + 3}, kPromptText);
}

PromptAnswer ITextEntry::OnMouseDown(int x, int y)
{
    if (!rect.Contains(x, y))
    {
        return PromptAnswer::kCancel;
    }
    // A click inside ends the selection, so typing then appends to the initial text instead of
    // replacing it.
    selected = false;
    return PromptAnswer::kKeep;
}

PromptAnswer ITextEntry::OnKeyDown(const EditorKey& key)
{
    switch (key.code)
    {
    case EditorKey::kReturn:
        return PromptAnswer::kApply;
    case EditorKey::kEscape:
        return PromptAnswer::kCancel;
    case EditorKey::kBackspace:
    case EditorKey::kDelete:
        // While the text is still selected either key clears all of it; otherwise it removes the
        // last character.
        if (selected)
        {
            text.clear();
        }
        else if (!text.empty())
        {
            text.pop_back();
        }
        selected = false;
        return PromptAnswer::kKeep;
    case EditorKey::kCharacter:
        // Only printable ASCII is taken; any other character is ignored and leaves the selection
        // as it is.
        if (key.character >= 0x20 && key.character < 0x7F)
        {
            if (selected)
            {
                text.clear();
            }
            // At kMaxLength further characters are dropped, though the selection still ends.
            if (text.size() < kMaxLength)
            {
                text += key.character;
            }
            selected = false;
        }
        return PromptAnswer::kKeep;
    default:
        // Any other key, such as Tab or an arrow, keeps the prompt open and ends the selection.
        selected = false;
        return PromptAnswer::kKeep;
    }
}

IPopupMenu::IPopupMenu(const IRECT& anchor, std::vector<std::string> menuItems, int checked, int textSize,
                       int windowWidth, int windowHeight)
    : items(std::move(menuItems)),
      checked(checked),
      highlighted(std::clamp(checked, 0, std::max(static_cast<int>(items.size()) - 1, 0))),
      textSize(textSize),
      itemHeight(textSize + 8)
{
    int width = anchor.W();
    for (const std::string& item : items)
    {
        // Wide enough for the widest entry, with the tick on its left and a margin on its right,
        // and never narrower than the anchor.
        width = std::max(width, kMenuTextLeft + TextRenderer::TextWidth(item, textSize) + kMenuTextRight);
    }
    width = std::min(width, windowWidth);
    // One pixel of border above and below the entries. Both size limits keep the menu inside the
    // window, and the placement below relies on that.
    const int height = std::min(ItemCount() * itemHeight + 2, windowHeight);
    int top = anchor.B;
    // Below the anchor where it fits, else above it, else flush with the window's bottom. Example:
    // window height 250, entries 20 high, 4 entries give height 82; an anchor at 200..220 gives
    // 220 + 82 > 250, and 200 - 82 = 118, so the menu spans 118..200.
    if (top + height > windowHeight)
    {
        top = anchor.T - height >= 0 ? anchor.T - height : windowHeight - height;
    }
    // width is at most windowWidth, so the upper bound of the clamp is never below 0.
    const int left = std::clamp(anchor.L, 0, windowWidth - width);
    rect = IRECT{left, top, left + width, top + height};
}

IRECT IPopupMenu::ItemRECT(int index) const
{
    // Entries stack inside the one-pixel border: with rect.T 118 and entries 20 high, entry 2
    // spans 159..179.
    const int top = rect.T + 1 + index * itemHeight;
    return IRECT{rect.L + 1, top, rect.R - 1, top + itemHeight};
}

int IPopupMenu::ItemAt(int x, int y) const
{
    for (int i = 0; i < ItemCount(); ++i)
    {
        if (ItemRECT(i).Contains(x, y))
        {
            return i;
        }
    }
    return -1;
}

void IPopupMenu::Draw(FrameBuffer& target) const
{
    FillRect(target, rect, kPromptBackground);
    FrameRect(target, rect, kPromptBorder);
    for (int i = 0; i < ItemCount(); ++i)
    {
        const IRECT r = ItemRECT(i);
        const bool lit = i == highlighted;
        if (lit)
        {
            // The highlighted entry is filled in the text colour and its text drawn in the
            // background colour, which inverts it.
            FillRect(target, r, kMenuText);
        }
        const Rgba ink = lit ? kHighlightText : kMenuText;
        if (i == checked)
        {
            // The tick: a small square left of the current choice.
            const int middle = (r.T + r.B) / 2;
            // A 6 x 6 square, centred on the entry's middle line.
            FillRect(target, IRECT{r.L + 6, middle - 3, r.L + 12, middle + 3}, ink);
        }
        DrawLeftAligned(target, items[static_cast<std::size_t>(i)], textSize, ink, r.L + kMenuTextLeft, r.T, r.R,
                        r.B);
    }
}

PromptAnswer IPopupMenu::OnMouseDown(int x, int y)
{
    const int item = ItemAt(x, y);
    if (item >= 0)
    {
        // Setting the highlight is what makes Chosen return the clicked entry.
        highlighted = item;
        return PromptAnswer::kApply;
    }
    // A click on the border keeps the menu open; a click outside closes it.
    return rect.Contains(x, y) ? PromptAnswer::kKeep : PromptAnswer::kCancel;
}

bool IPopupMenu::OnMouseOver(int x, int y)
{
    const int item = ItemAt(x, y);
    // Only a change of highlight asks for a redraw; pointing at the border or outside leaves the
    // highlight as it is.
    if (item < 0 || item == highlighted)
    {
        return false;
    }
    highlighted = item;
    return true;
}

PromptAnswer IPopupMenu::OnKeyDown(const EditorKey& key)
{
    const int last = ItemCount() - 1;
    switch (key.code)
    {
    case EditorKey::kReturn:
        // An empty menu has no entry to choose, so Return cancels it.
        return ItemCount() > 0 ? PromptAnswer::kApply : PromptAnswer::kCancel;
    case EditorKey::kEscape:
        return PromptAnswer::kCancel;
    case EditorKey::kUp:
        // The highlight stops at the first and last entries rather than wrapping around.
        highlighted = std::max(highlighted - 1, 0);
        return PromptAnswer::kKeep;
    case EditorKey::kDown:
        highlighted = std::min(highlighted + 1, last);
        return PromptAnswer::kKeep;
    case EditorKey::kHome:
        highlighted = 0;
        return PromptAnswer::kKeep;
    case EditorKey::kEnd:
        highlighted = std::max(last, 0);
        return PromptAnswer::kKeep;
    default:
        return PromptAnswer::kKeep;
    }
}
