// The mouse pointer's position (see pointer.h).
#include "toolkit/core/pointer.h"

#include "platform/win32.h"

Point pointer_position() {
  POINT p{0, 0};
  GetCursorPos(&p);
  return Point{p.x, p.y};
}

void pointer_move(App *, int x, int y) { SetCursorPos(x, y); }
