#pragma once

#include "framework/editor/EditorWindow.h"

#include <cstdint>
#include <vector>

struct xcb_connection_t;

/** The server's keyboard mapping and what a key press means to the editor. KeyOf needs no server:
    a test may set the mapping itself. User-interface thread. */
class X11Keyboard
{
public:
    /** Reads the server's mapping, at opening and whenever the server says it changed. Without a
        reply every key means nothing. */
    void ReadMapping(xcb_connection_t* connection);

    /** The mapping: `keysymsPerKeycode` keysyms for each keycode from `minKeycode` on, the plain
        one first and the shifted one second. */
    void SetMapping(uint8_t minKeycode, int keysymsPerKeycode, std::vector<uint32_t> keysyms);

    /** The editor's key for a press of `keycode` with the modifiers `state` (the event's mask):
        Shift picks the shifted keysym, Num Lock (the second modifier on every common server) turns
        it over on the keypad, Caps Lock makes letters capitals. kNone for keys the editor does not
        use. */
    EditorKey KeyOf(uint8_t keycode, uint16_t state) const;

private:
    uint8_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<uint32_t> keysyms;
};
