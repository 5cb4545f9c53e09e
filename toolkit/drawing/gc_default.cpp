// The App's default font set on a context.
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"

void gc_default_font(Graphics *gc) { gc_set_font(gc, font_default_borrowed(gc->app)); }
