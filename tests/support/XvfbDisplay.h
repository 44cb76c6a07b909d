#pragma once

#include <string>

/** A virtual X server for the tests of this process: the first call starts Xvfb on a display
    number the server picks itself (-displayfd), so parallel test processes never collide, and
    points DISPLAY at it; the server ends when the process exits. Child processes started
    afterwards inherit DISPLAY and the mark that it is a test server, and use the same one.
    Returns the display name, or "" when no server could be started. */
std::string StartTestDisplay();
