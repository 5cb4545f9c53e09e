// Tooltips: a short text in a yellow box near the pointer once it has
// rested over a control for a second, gone again three seconds later. A tip
// is a text (copied) or a function that gives the text when the tip is
// about to be shown. One Tooltip per App holds every tip and the state of
// the one box that can be on the screen; one toolkit timer drives it, and
// the mouse-motion dispatch calls tooltip_on_enter over controls with a tip.
// The box is drawn straight onto the window, over the controls, and removed
// by repainting its area.
#pragma once

#include <cstdint>

#include "toolkit/controls/control.h"
#include "toolkit/core/types.h"

struct App;
struct Timer;
struct Window;
struct Graphics;
struct Font;

// Tip modes, kept in the control's flags.
constexpr uint32_t TIP_TEXT = CONTROL_TIP_TEXT;          // a text; the tooltip keeps a copy
constexpr uint32_t TIP_FUNCTION = CONTROL_TIP_FUNCTION;  // a TipFunction; not owned
constexpr uint32_t TIP_MODES = TIP_TEXT | TIP_FUNCTION;  // a control has a tip of one kind or the other

// Gives the text to show for the control (it must stay valid until the box
// is drawn), or NULL to show nothing. gc is the window context the box will
// be drawn on, box the tooltip's box record, tips the tooltip's tip array.
typedef const char *(*TipFunction)(Control *control, Graphics *gc, Rect *box, void **tips);

constexpr uint32_t TOOLTIP_DELAY_MS = 1000;  // pointer at rest before the tip
constexpr uint32_t TOOLTIP_SHOW_MS = 3000;   // how long the tip stays

struct Tooltip {
  Timer *timer;            // the running tooltip timer, or NULL
  Window *window;          // window of the control under the pointer
  Control *control;        // control under the pointer that the timer waits for
  int shown;               // 1 while a box is on the screen
  Rect box;                // where the shown box was drawn (client coordinates)
  int count;               // tip entries
  void **tips;             // per entry: the tip text or the TipFunction
  Control **tip_controls;  // per entry: the control
  App *app;                // the App the tooltip belongs to
};

// Sets (mode TIP_TEXT or TIP_FUNCTION), replaces or removes (mode 0) the
// control's tip. A mode with a NULL tip makes the control show its own
// text. 1 on success, 0 when memory runs out (the control is unchanged).
// (defined in control.cpp, beside the other control_ functions)
int control_set_tooltip(Control *control, uint32_t mode, const void *tip);

// Entries; 1 or 0 when memory runs out. A TIP_TEXT tip is copied.
int tooltip_add(Tooltip *tooltip, Control *control, uint32_t mode, const void *tip);
// Removes the control's entry (the last entry takes its place).
void tooltip_remove(Tooltip *tooltip, Control *control);
int tooltip_set(Tooltip *tooltip, Control *control, uint32_t mode, const void *tip);
// Index of the control's entry, -1 when none.
int tooltip_find(Tooltip *tooltip, Control *control);

// The pointer moved over a control with a tip: hides a shown box and waits
// again for the pointer to rest.
void tooltip_on_enter(Control *control);
void tooltip_on_timer(Timer *timer);
// Draws the remembered control's tip for the pointer at (x, y) in the
// window's client coordinates.
void tooltip_show(Tooltip *tooltip, int x, int y);
// Removes a shown box; window is the window under the pointer, or NULL.
void tooltip_hide(Tooltip *tooltip, Window *window);
// Sizes the box for the text, places it inside the area given in *box
// (corner at the wanted place, size of the window), draws it and stores
// the final box back. 1 when every drawing call succeeded.
int tooltip_draw(Graphics *gc, Font *font, Rect *box, const char *text);
// Frees the tooltip, its timer and its arrays (the App's shutdown).
void tooltip_free(Tooltip *tooltip);
