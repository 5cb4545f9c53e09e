// Tooltips (see tooltip.h).
#include "toolkit/dialogs/tooltip.h"

#include <cstring>

#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

namespace {

constexpr int BELOW_POINTER = 16;
constexpr int WRAP_WIDTH = 9999;

App *app_of(Control *control) { return control && control->window ? control->window->app : nullptr; }

// The tooltip's timer, when it is still one of the App's timers: removing
// every timer (the session ends) must not leave the tooltip holding a
// freed one.
Timer *live_timer(Tooltip *tooltip) {
  if (!tooltip->timer || !tooltip->app) return nullptr;
  for (int i = 0; i < tooltip->app->timer_count; i++)
    if (tooltip->app->timers[i] == tooltip->timer) return tooltip->timer;
  tooltip->timer = nullptr;
  return nullptr;
}

bool window_listed(App *app, Window *window) {
  if (!app || !window) return false;
  for (int i = 0; i < app->window_count; i++)
    if (app->windows[i] == window) return true;
  return false;
}

// The stored form of a tip: a copy of a text, the function itself.
bool stored_form(uint32_t mode, const void *tip, void **out) {
  if (mode == TIP_TEXT && tip) {
    *out = string_copy(static_cast<const char *>(tip));
    return *out != nullptr;
  }
  *out = const_cast<void *>(tip);
  return true;
}

}  // namespace

int tooltip_find(Tooltip *tooltip, Control *control) {
  if (!tooltip) return -1;
  for (int i = 0; i < tooltip->count; i++)
    if (tooltip->tip_controls[i] == control) return i;
  return -1;
}

int tooltip_add(Tooltip *tooltip, Control *control, uint32_t mode, const void *tip) {
  void *stored;
  if (!stored_form(mode, tip, &stored)) return 0;
  int n = tooltip->count + 1;
  void **tips = static_cast<void **>(app_realloc(tooltip->tips, n * static_cast<int>(sizeof(void *))));
  if (tips) tooltip->tips = tips;
  Control **controls =
      tips ? static_cast<Control **>(app_realloc(tooltip->tip_controls, n * static_cast<int>(sizeof(Control *))))
           : nullptr;
  if (controls) tooltip->tip_controls = controls;
  if (!tips || !controls) {
    if (mode == TIP_TEXT) string_free(static_cast<char *>(stored));
    return 0;
  }
  tips[n - 1] = stored;
  controls[n - 1] = control;
  tooltip->count = n;
  return 1;
}

void tooltip_remove(Tooltip *tooltip, Control *control) {
  if (!tooltip) return;
  // The timer must not wait for a control that is going away.
  if (tooltip->control == control) tooltip->control = nullptr;
  int i = tooltip_find(tooltip, control);
  if (i < 0) return;
  if (control->flags & TIP_TEXT) string_free(static_cast<char *>(tooltip->tips[i]));
  if (tooltip->count == 1) {
    app_free(tooltip->tips);
    app_free(tooltip->tip_controls);
    tooltip->tips = nullptr;
    tooltip->tip_controls = nullptr;
    tooltip->count = 0;
    return;
  }
  int last = tooltip->count - 1;
  tooltip->tips[i] = tooltip->tips[last];
  tooltip->tip_controls[i] = tooltip->tip_controls[last];
  tooltip->count = last;
  // Shrinking cannot lose entries: a failed shrink keeps the larger block.
  if (void **tips = static_cast<void **>(app_realloc(tooltip->tips, last * static_cast<int>(sizeof(void *)))))
    tooltip->tips = tips;
  if (Control **controls =
          static_cast<Control **>(app_realloc(tooltip->tip_controls, last * static_cast<int>(sizeof(Control *)))))
    tooltip->tip_controls = controls;
}

int tooltip_set(Tooltip *tooltip, Control *control, uint32_t mode, const void *tip) {
  int i = tooltip_find(tooltip, control);
  if (i < 0) return tooltip_add(tooltip, control, mode, tip);
  void *stored;
  if (!stored_form(mode, tip, &stored)) return 0;
  // Whether the old tip is an owned text follows the control's mode before
  // the change.
  if (control->flags & TIP_TEXT) string_free(static_cast<char *>(tooltip->tips[i]));
  tooltip->tips[i] = stored;
  return 1;
}

void tooltip_on_enter(Control *control) {
  App *app = app_of(control);
  Tooltip *tooltip = app ? app->tooltip : nullptr;
  if (!tooltip) return;
  if (tooltip->shown) tooltip_hide(tooltip, control->window);
  if (Timer *timer = live_timer(tooltip))
    timer_restart(timer, TOOLTIP_DELAY_MS);
  else
    tooltip->timer = timer_add(app, tooltip_on_timer, TOOLTIP_DELAY_MS);
  tooltip->window = control->window;
  tooltip->control = control;
}

void tooltip_on_timer(Timer *timer) {
  Tooltip *tooltip = timer->app ? timer->app->tooltip : nullptr;
  if (!tooltip) return;
  Window *under = window_under_pointer();
  if (tooltip->shown) {
    tooltip_hide(tooltip, under);
  } else if (under && under == tooltip->window && tooltip->control && !window_is_blocked(under)) {
    // A window that a modal dialog blocks shows no tips: the wait that
    // began before the dialog opened ends without one.
    Point p = pointer_position();
    int x = p.x - under->x, y = p.y - under->y;
    if (window_hit_control(under, x, y) == tooltip->control) {
      tooltip_show(tooltip, x, y);
      timer->interval = TOOLTIP_SHOW_MS;
      return;
    }
  }
  timer_remove(timer);
  if (tooltip->timer == timer) tooltip->timer = nullptr;
}

void tooltip_show(Tooltip *tooltip, int x, int y) {
  Window *window = tooltip->window;
  Control *control = tooltip->control;
  tooltip->shown = 1;
  // Nothing drawn yet: hiding repaints nothing.
  tooltip->box = Rect{0, 0, 0, 0};
  if (!window || !control) return;
  Graphics *gc = gc_on_window(window);
  if (!gc) return;
  Font *font = font_default_borrowed(window->app);
  gc_set_font(gc, font);
  // Over everything: neither the context's clip nor the controls' share of
  // the window limit the box.
  Region *clip = gc->clip;
  Region *visible = window->visible_region;
  gc->clip = nullptr;
  window->visible_region = nullptr;

  const char *text = control->text;
  int i = tooltip_find(tooltip, control);
  if (i >= 0 && (control->flags & TIP_FUNCTION)) {
    TipFunction function = reinterpret_cast<TipFunction>(tooltip->tips[i]);
    text = function ? function(control, gc, &tooltip->box, tooltip->tips) : nullptr;
  } else if (i >= 0 && tooltip->tips[i]) {
    text = static_cast<const char *>(tooltip->tips[i]);
  }
  if (text && font) {
    Rect box{x, y + BELOW_POINTER, window->w, window->h};
    tooltip_draw(gc, font, &box, text);
    tooltip->box = box;
  }
  gc->clip = clip;
  window->visible_region = visible;
  gc_free(gc);
}

int tooltip_draw(Graphics *gc, Font *font, Rect *box, const char *text) {
  int n = static_cast<int>(strlen(text));
  int tw = text_wrapped_width(font, WRAP_WIDTH, text, n) + 16;
  int th = text_wrapped_height(font, WRAP_WIDTH, text, n) + font_size(font) / 2;
  Rect r = *box;
  int width = r.w, height = r.h;
  if (width > tw) {
    r.x = r.x < width - tw ? r.x : width - tw;
    r.w = tw;
  } else {
    r.x = 0;
    r.w = width;
  }
  if (height > th) {
    r.y = r.y < height - th ? r.y : height - th;
    r.h = th;
  } else {
    r.y = 0;
    r.h = height;
  }
  *box = r;
  gc_set_colour(gc, colour_rgb(255, 255, 0));
  int ok = gc->fill(gc, r.x, r.y, r.w, r.h);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  ok &= gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  gc_set_font(gc, font);
  text_draw_in_rect(gc, r.x, r.y, r.w, r.h, ALIGN_CENTRE | VALIGN_CENTRE, text, n);
  return ok;
}

void tooltip_hide(Tooltip *tooltip, Window *window) {
  tooltip->shown = 0;
  Window *tip_window = tooltip->window;
  Rect b = tooltip->box;
  tooltip->box = Rect{0, 0, 0, 0};
  if (!tip_window || b.w <= 0 || b.h <= 0) return;
  // A window that is gone, or hidden meanwhile, has nothing to repaint.
  if (window != tip_window && !window_listed(tooltip->app, tip_window)) return;
  if (window != tip_window && !(tip_window->state & WINDOW_STATE_SHOWN)) return;
  window_invalidate(tip_window, b.x, b.y, b.w, b.h);
}

void tooltip_free(Tooltip *tooltip) {
  if (!tooltip) return;
  if (Timer *timer = live_timer(tooltip)) timer_remove(timer);
  // Entries left here belong to controls still alive; their texts go with
  // the tooltip.
  for (int i = 0; i < tooltip->count; i++)
    if (tooltip->tip_controls[i]->flags & TIP_TEXT) string_free(static_cast<char *>(tooltip->tips[i]));
  app_free(tooltip->tips);
  app_free(tooltip->tip_controls);
  app_free(tooltip);
}
