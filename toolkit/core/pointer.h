// The mouse pointer's position on the screen.
#pragma once

#include "toolkit/core/types.h"

struct App;

// The pointer's position in screen coordinates ((0, 0) when it cannot be read).
Point pointer_position();
// Moves the pointer to (x, y) on the screen.
void pointer_move(App *app, int x, int y);
