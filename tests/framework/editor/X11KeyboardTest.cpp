// What a key press means to the editor under the X11 back-end, from a keyboard mapping set by the
// test (keysym numbers from X11's keysymdef.h). No X server is needed.

#include "framework/editor/x11/X11Keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Modifier bits of a key event's state.
constexpr uint16_t kShift = 1 << 0;
constexpr uint16_t kCapsLock = 1 << 1;
constexpr uint16_t kNumLock = 1 << 4; // the second modifier

constexpr uint8_t kMinKeycode = 8;

// Two keysyms a keycode, plain and shifted, from keycode 8 on, as a US keyboard maps them.
const std::vector<uint32_t> kMapping = {
    'a',    'A',    // 8
    '1',    '!',    // 9
    0xff0d, 0,      // 10 Return
    0xff8d, 0xff8d, // 11 KP_Enter
    0xff1b, 0,      // 12 Escape
    0xff08, 0,      // 13 BackSpace
    0xffff, 0,      // 14 Delete
    0xff09, 0,      // 15 Tab
    0xff51, 0,      // 16 Left
    0xff53, 0,      // 17 Right
    0xff52, 0,      // 18 Up
    0xff54, 0,      // 19 Down
    0xff50, 0,      // 20 Home
    0xff57, 0,      // 21 End
    0xff9c, 0xffb1, // 22 KP_End, KP_1
    0xff9f, 0xffae, // 23 KP_Delete, KP_Decimal
    0xffad, 0xffad, // 24 KP_Subtract
    0xffab, 0xffab, // 25 KP_Add
    0xff9e, 0xffb0, // 26 KP_Insert, KP_0
    0xff9b, 0xffb9, // 27 KP_Next, KP_9
    ',',    '<',    // 28
    0xffe1, 0,      // 29 Shift_L
};

struct KeyCase
{
    uint8_t keycode;
    uint16_t state;
    EditorKey::Code code;
    char character;
};

TEST(X11Keyboard, KeysMeanWhatTheirKeysymsSay)
{
    X11Keyboard keyboard;
    keyboard.SetMapping(kMinKeycode, 2, kMapping);
    const KeyCase cases[] = {
        {8, 0, EditorKey::kCharacter, 'a'},
        {8, kShift, EditorKey::kCharacter, 'A'},
        {8, kCapsLock, EditorKey::kCharacter, 'A'},
        {8, kCapsLock | kShift, EditorKey::kCharacter, 'A'},
        {9, 0, EditorKey::kCharacter, '1'},
        {9, kShift, EditorKey::kCharacter, '!'},
        {9, kCapsLock, EditorKey::kCharacter, '1'}, // Caps Lock changes letters only
        {10, 0, EditorKey::kReturn, 0},
        {10, kShift, EditorKey::kReturn, 0}, // no shifted keysym: the plain one
        {11, 0, EditorKey::kReturn, 0},
        {12, 0, EditorKey::kEscape, 0},
        {13, 0, EditorKey::kBackspace, 0},
        {14, 0, EditorKey::kDelete, 0},
        {15, 0, EditorKey::kTab, 0},
        {16, 0, EditorKey::kLeft, 0},
        {17, 0, EditorKey::kRight, 0},
        {18, 0, EditorKey::kUp, 0},
        {19, 0, EditorKey::kDown, 0},
        {20, 0, EditorKey::kHome, 0},
        {21, 0, EditorKey::kEnd, 0},
        // The keypad: Num Lock gives the digits and the point, Shift turns it back.
        {22, 0, EditorKey::kNone, 0},
        {22, kNumLock, EditorKey::kCharacter, '1'},
        {22, kShift, EditorKey::kCharacter, '1'},
        {22, kNumLock | kShift, EditorKey::kNone, 0},
        {23, 0, EditorKey::kNone, 0},
        {23, kNumLock, EditorKey::kCharacter, '.'},
        {24, 0, EditorKey::kCharacter, '-'},
        {25, kNumLock, EditorKey::kCharacter, '+'},
        {26, kNumLock, EditorKey::kCharacter, '0'},
        {27, kNumLock, EditorKey::kCharacter, '9'},
        {28, kShift, EditorKey::kCharacter, '<'},
        {29, 0, EditorKey::kNone, 0}, // a modifier on its own
        {7, 0, EditorKey::kNone, 0},  // below the first keycode
        {30, 0, EditorKey::kNone, 0}, // beyond the mapping
    };
    for (const KeyCase& c : cases)
    {
        const EditorKey key = keyboard.KeyOf(c.keycode, c.state);
        EXPECT_EQ(key.code, c.code) << "keycode " << int{c.keycode} << ", state " << c.state;
        EXPECT_EQ(key.character, c.character) << "keycode " << int{c.keycode} << ", state " << c.state;
    }
}

TEST(X11Keyboard, WithoutAMappingNoKeyMeansAnything)
{
    const X11Keyboard keyboard;
    EXPECT_EQ(keyboard.KeyOf(8, 0).code, EditorKey::kNone);
    X11Keyboard oneColumn;
    oneColumn.SetMapping(kMinKeycode, 1, {'q'});
    EXPECT_EQ(oneColumn.KeyOf(8, kShift).character, 'q') << "no shifted column: the plain keysym";
}

} // namespace
