#pragma once

#include "framework/editor/EditorWindow.h"

#include <memory>

class IGraphics;

/** The Win32 back-end: a child window of the host's window (an HWND), of the editor's size. The
    frame buffer goes out with SetDIBitsToDevice; the editor's redraw timer is a timer of the
    window (1000 / fps ms), served by the host's message loop on the user-interface thread, so no
    thread of its own is needed. A press of the main button captures the mouse until its release,
    so drags go on outside the window; a second press within the system's double-click time and
    area is a double click (the window class asks for them); the wheel steps by notches of
    WHEEL_DELTA; Shift or Control held makes drags and the wheel fine. Keys reach an open prompt
    while the window has the keyboard (SetKeyboardFocus). User-interface thread only; the editor
    outlives the window. `owner` is held around every message the window serves. */
std::unique_ptr<EditorWindow> CreateWin32EditorWindow(IGraphics& graphics, EditorOwnerHold& owner);
