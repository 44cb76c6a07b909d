#pragma once

#include "framework/editor/EditorWindow.h"

#include <memory>

class IGraphics;

/** The X11 back-end: a child window of the host's X11 window on the display that DISPLAY names,
    reached through its own XCB connection. Pixels go out through MIT-SHM where the server is local
    and offers it, else with PutImage (VORLEX_X11_NO_SHM=1 forces that); the connection's file
    descriptor and the redraw timer run on the host's event loop (`loop`), so no thread of its own
    is needed. Pointer and key events go to `graphics`'s mouse and key calls; a second press of the
    main button within kDoubleClickMilliseconds and kDoubleClickPixels of the first is a double
    click; Shift or Control held makes drags and the wheel fine. User-interface thread only; the
    editor and the loop outlive the window. */
std::unique_ptr<EditorWindow> CreateX11EditorWindow(IGraphics& graphics, EditorHostLoop& loop);

namespace X11EditorWindowLimits
{
constexpr unsigned kDoubleClickMilliseconds = 400;
constexpr int kDoubleClickPixels = 4;
} // namespace X11EditorWindowLimits
