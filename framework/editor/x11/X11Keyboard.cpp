#include "framework/editor/x11/X11Keyboard.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace
{

// The keypad's keysyms run from here; with Num Lock its digits and point.
constexpr uint32_t kKeysymKpFirst = 0xff80;
constexpr uint32_t kKeysymKpLast = 0xffbd;
constexpr uint32_t kKeysymKp0 = 0xffb0;
constexpr uint32_t kKeysymKp9 = 0xffb9;

struct KeysymKey
{
    uint32_t keysym;
    EditorKey key;
};

// The keysyms the editor understands besides printable ASCII, whose keysyms are the characters,
// and the keypad's digits.
constexpr KeysymKey kKeysymKeys[] = {
    {0xff0d, {EditorKey::kReturn}},         // Return
    {0xff8d, {EditorKey::kReturn}},         // KP_Enter
    {0xff1b, {EditorKey::kEscape}},         // Escape
    {0xff08, {EditorKey::kBackspace}},      // BackSpace
    {0xffff, {EditorKey::kDelete}},         // Delete
    {0xff09, {EditorKey::kTab}},            // Tab
    {0xff51, {EditorKey::kLeft}},           // Left
    {0xff53, {EditorKey::kRight}},          // Right
    {0xff52, {EditorKey::kUp}},             // Up
    {0xff54, {EditorKey::kDown}},           // Down
    {0xff50, {EditorKey::kHome}},           // Home
    {0xff57, {EditorKey::kEnd}},            // End
    {0xffad, {EditorKey::kCharacter, '-'}}, // KP_Subtract
    {0xffab, {EditorKey::kCharacter, '+'}}, // KP_Add
    {0xffae, {EditorKey::kCharacter, '.'}}, // KP_Decimal
};

EditorKey KeyOfKeysym(uint32_t sym, uint16_t state)
{
    for (const KeysymKey& entry : kKeysymKeys)
    {
        if (entry.keysym == sym)
        {
            return entry.key;
        }
    }
    if (sym >= kKeysymKp0 && sym <= kKeysymKp9)
    {
        return EditorKey::Character(static_cast<char>('0' + (sym - kKeysymKp0)));
    }
    if (sym >= 0x20 && sym < 0x7F)
    {
        char c = static_cast<char>(sym);
        // Caps Lock turns letters to capitals; keysyms of letters are the lower-case ones.
        if ((state & XCB_MOD_MASK_LOCK) != 0 && c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
        return EditorKey::Character(c);
    }
    return {};
}

} // namespace

void X11Keyboard::ReadMapping(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    keysyms.clear();
    keysymsPerKeycode = 0;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, minKeycode, static_cast<uint8_t>(count)), nullptr);
    if (mapping == nullptr)
    {
        return;
    }
    const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(mapping);
    keysyms.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(mapping));
    keysymsPerKeycode = mapping->keysyms_per_keycode;
    std::free(mapping);
}

void X11Keyboard::SetMapping(uint8_t firstKeycode, int perKeycode, std::vector<uint32_t> mapping)
{
    minKeycode = firstKeycode;
    keysymsPerKeycode = perKeycode;
    keysyms = std::move(mapping);
}

EditorKey X11Keyboard::KeyOf(uint8_t keycode, uint16_t state) const
{
    if (keysymsPerKeycode <= 0 || keycode < minKeycode)
    {
        return {};
    }
    const std::size_t row = static_cast<std::size_t>(keycode - minKeycode) * keysymsPerKeycode;
    if (row >= keysyms.size())
    {
        return {};
    }
    const auto symbol = [&](int column) {
        const std::size_t at = row + static_cast<std::size_t>(column);
        return column < keysymsPerKeycode && at < keysyms.size() ? keysyms[at] : 0;
    };
    const uint32_t plain = symbol(0);
    const bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    // Num Lock is the second modifier on every common server: with it the keypad gives digits.
    const bool numLock = (state & XCB_MOD_MASK_2) != 0;
    uint32_t sym = plain;
    if (plain >= kKeysymKpFirst && plain <= kKeysymKpLast)
    {
        if (numLock != shift && symbol(1) != 0)
        {
            sym = symbol(1);
        }
    }
    else if (shift && symbol(1) != 0)
    {
        sym = symbol(1);
    }
    return KeyOfKeysym(sym, state);
}
