// The modal loop of a dialog or pop-up menu window. It steps the App's main loop, so it
// lies above app.cpp, while window.cpp lies below it.
#pragma once

#include "toolkit/core/window.h"

// Shows the window and steps the App's loop until the window is hidden. A
// quit message ends the wait: it is posted again for the loops around this
// one, and the window is hidden.
void window_run_modal(Window *window);
// The same loop for a window the caller has shown already.
void window_run_shown(Window *window);
