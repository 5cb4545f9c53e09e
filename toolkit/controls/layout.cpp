// Control layout and visible regions (see layout.h).
#include "toolkit/controls/layout.h"

#include <algorithm>
#include <vector>

#include "toolkit/controls/control.h"
#include "toolkit/core/region.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"

namespace {

// Masks the edge bits of the flags; with all of them set, the masked value equals LAYOUT_FILL, the
// fill case of place_docked.
constexpr uint32_t EDGES = LAYOUT_FILL;
constexpr uint32_t FLOWS = LAYOUT_FLOW_ROWS | LAYOUT_FLOW_COLUMNS;
// The part of a child's own flags that chooses its placement when its parent does not flow.
constexpr uint32_t LAYOUT_BYTE = 0xFF00;

// Calls each handler stored in the control's resized list with the control.
void run_resized(Control *control) {
  for (int i = 0; i < handlers_count(control->resized); i++)
    reinterpret_cast<ControlHandler>(control->resized[i])(control);
}

}  // namespace

// Works bottom-up: a control with children gets its natural size first, and an auto-sized one
// takes it as its size before being measured. Each extent includes spacing. Example: left docks 50
// and 30 wide, spacing 4, margin 5, no flow: summed_w 88, w 98.
void layout_natural_size(int count, Control **list, Rect *out, int margin, uint32_t flags) {
  int summed_w = 0, summed_h = 0, largest_w = 0, largest_h = 0;
  // resized handlers run on the way may change the list: walk a copy.
  std::vector<Control *> controls(list, list + count);
  for (int i = count - 1; i >= 0; i--) {
    Control *c = controls[i];
    if (c->child_count > 0) {
      layout_natural_size(c->child_count, c->children, &c->natural, c->margin, c->flags);
      if (c->flags & CONTROL_AUTO_SIZE) control_set_size(c, c->natural.w, c->natural.h);
    }
    int ew, eh;
    // A top or bottom dock is stretched across its parent, so only its natural width counts; a
    // side dock likewise counts only its natural height.
    if ((c->flags & LAYOUT_DOCK) && (c->flags & (LAYOUT_TOP | LAYOUT_BOTTOM))) {
      ew = c->natural.w + c->spacing;
      eh = c->height + c->spacing;
    } else if (c->flags & LAYOUT_DOCK) {
      ew = c->width + c->spacing;
      eh = c->natural.h + c->spacing;
    } else {
      ew = c->width + c->spacing;
      eh = c->height + c->spacing;
    }
    if (!(c->flags & EDGES)) {
      largest_w = std::max(largest_w, c->x + ew);
      largest_h = std::max(largest_h, c->y + eh);
    } else if (c->flags & (LAYOUT_TOP | LAYOUT_BOTTOM)) {
      summed_h += eh;
      largest_w = std::max(largest_w, ew);
    } else {
      summed_w += ew;
      largest_h = std::max(largest_h, eh);
    }
  }
  // With no out, the children's natural sizes and auto sizes are still updated.
  if (!out) return;
  int m = (flags & FLOWS) ? margin : 2 * margin;
  out->w = std::max(summed_w, largest_w) + m;
  out->h = std::max(summed_h, largest_h) + m;
}

// Anchors: keep the recorded gap to the right or bottom edge, by moving or,
// anchored on both sides, by stretching.
static void place_anchored(Control *c, int width, int height, uint32_t f, int *w, int *h) {
  // Example: width 200, control 50 wide, gap_right 10, anchored right only: x becomes 160;
  // anchored on both sides, the width becomes 210 - x.
  if (f & LAYOUT_RIGHT) {
    if (f & LAYOUT_LEFT)
      *w = width - c->x + c->gap_right;
    else
      c->x = width - *w + c->gap_right;
  }
  if (f & LAYOUT_BOTTOM) {
    if (f & LAYOUT_TOP)
      *h = height - c->y + c->gap_bottom;
    else
      c->y = height - *h + c->gap_bottom;
  }
}

// Docks the control to one edge of r and takes its strip away from r.
static void place_docked(Control *c, Rect &r, uint32_t f, int *w, int *h) {
  // Each strip taken includes the spacing. Example, left dock: r.x 5, r.w 90, control 20 wide,
  // spacing 4: the control goes to x 5 and r becomes x 29, w 66.
  int sp = c->spacing;
  switch (f & EDGES) {
    case LAYOUT_TOP:
      c->x = r.x;
      c->y = r.y;
      *w = r.w;
      r.y += *h + sp;
      r.h -= *h + sp;
      break;
    case LAYOUT_BOTTOM:
      *w = r.w;
      r.h -= *h + sp;
      c->x = r.x;
      c->y = r.y + r.h;
      break;
    case LAYOUT_RIGHT:
      r.w -= *w + sp;
      c->x = r.x + r.w;
      c->y = r.y;
      *h = r.h;
      break;
    case LAYOUT_FILL:
      // Fills the remaining rectangle without taking it away.
      c->x = r.x;
      c->y = r.y;
      *w = r.w;
      *h = r.h;
      break;
    default:  // left
      c->x = r.x;
      c->y = r.y;
      *h = r.h;
      r.x += *w + sp;
      r.w -= *w + sp;
      break;
  }
}

// r.x, r.y: next position; r.w: the fixed limit; r.h: the row height.
static void place_in_rows(Control *c, Rect &r, int start, int w, int h) {
  // The first control, with r still at the starting corner, opens a row of height 0. A later one
  // passing r.w wraps to start; one that begins a row stays however wide. Example: r.w 100, r.x
  // 80, w 30 wraps.
  if (r.x == start && r.y == r.x) {
    r.h = 0;
  } else if (r.x != start && r.x + w > r.w) {
    r.x = start;
    r.y += r.h;
  }
  c->x = r.x;
  c->y = r.y;
  r.x += w + c->spacing;
  if (r.h < h + c->spacing) r.h = h + c->spacing;
}

// Columns: rows with the axes exchanged.
static void place_in_columns(Control *c, Rect &r, int start, int w, int h) {
  if (r.y == start && r.x == r.y) {
    r.w = 0;
  } else if (r.y != start && r.y + h > r.h) {
    r.y = start;
    r.x += r.w;
  }
  c->x = r.x;
  c->y = r.y;
  r.y += h + c->spacing;
  if (r.w < w + c->spacing) r.w = w + c->spacing;
}

// Works on copies of the size and applies them with one control_set_size; anchoring applies when
// no dock or flow bit is set.
void layout_place(Control *c, int width, int height, Rect *remaining, int start, uint32_t f) {
  int w = c->width, h = c->height;
  if (!(f & (LAYOUT_DOCK | FLOWS)))
    place_anchored(c, width, height, f, &w, &h);
  else if (f & LAYOUT_DOCK)
    place_docked(c, *remaining, f, &w, &h);
  else if (f & LAYOUT_FLOW_ROWS)
    place_in_rows(c, *remaining, start, w, h);
  else
    place_in_columns(c, *remaining, start, w, h);
  control_set_size(c, w, h);
}

void layout_fit(Control *c, Rect *remaining, uint32_t side) {
  Rect &r = *remaining;
  int old_w = c->natural.w, old_h = c->natural.h;
  int w = c->width, h = c->height;
  layout_natural_size(c->child_count, c->children, &c->natural, c->margin, c->flags);
  int dw = c->natural.w - old_w, dh = c->natural.h - old_h;
  // A change in natural size grows the control toward the remaining rectangle and takes as much
  // from it; on the bottom and right the control moves back, so its outer edge stays put.
  if (dw || dh) {
    switch (side) {
      case LAYOUT_BOTTOM:
        c->y -= dh;
        h += dh;
        r.h -= dh;
        break;
      case LAYOUT_TOP:
        r.y += dh;
        h += dh;
        r.h -= dh;
        break;
      case LAYOUT_RIGHT:
        c->x -= dw;
        w += dw;
        r.w -= dw;
        break;
      default:
        r.x += dw;
        w += dw;
        r.w -= dw;
        break;
    }
  }
  // What the remaining rectangle cannot give is given back.
  if (r.w < 0) {
    if (side == LAYOUT_RIGHT) c->x -= r.w;
    w += r.w;
    r.w = 0;
  }
  if (r.h < 0) {
    if (side == LAYOUT_BOTTOM) c->y -= r.h;
    h += r.h;
    r.h = 0;
  }
  control_set_size(c, w, h);
}

void layout_children(int count, Control **list, int width, int height, int margin, uint32_t flags) {
  Rect remaining{margin, margin, width - 2 * margin, height - 2 * margin};
  // resized handlers run on the way may change the list: walk a copy.
  std::vector<Control *> controls(list, list + count);
  // Back to front: the back-most control, normally the first made, first.
  for (int i = count - 1; i >= 0; i--) {
    Control *c = controls[i];
    if (!(c->flags & CONTROL_SHOWN)) continue;
    uint32_t placement = 0;
    if (!(flags & CONTROL_OWN_LAYOUT)) {
      // A flowing parent's flow bits override each child's own placement; a parent with its own
      // layout places none of its children here.
      placement = (flags & FLOWS) ? (flags & FLOWS) : (c->flags & LAYOUT_BYTE);
      if (placement) layout_place(c, width, height, &remaining, margin, placement);
    }
    if (c->child_count > 0) {
      layout_children(c->child_count, c->children, c->width, c->height, c->margin, c->flags);
      uint32_t side = placement & EDGES;
      // Only an auto-sized docked control that flows, on an edge other than fill, is refitted
      // after its children are laid out.
      if ((c->flags & CONTROL_AUTO_SIZE) && (c->flags & LAYOUT_DOCK) && (c->flags & FLOWS) && side != LAYOUT_FILL)
        layout_fit(c, &remaining, side);
    }
    if (c->flags & CONTROL_OWN_LAYOUT) run_resized(c);
  }
}

// Walks from index 0, the front-most, so each opaque control removes its area from the region
// before controls behind it are clipped to it. Absolute positions add each control's offset to its
// parent's.
void layout_regions(Region *region, int x, int y, int count, Control **controls, int shown) {
  for (int i = 0; i < count; i++) {
    Control *c = controls[i];
    c->abs_x = x + c->x;
    c->abs_y = y + c->y;
    region_free(c->region);
    c->region = nullptr;
    if (shown && (c->flags & CONTROL_SHOWN)) {
      c->region = region_new_rect(c->abs_x, c->abs_y, c->width, c->height);
      if (c->region && region) region_intersect(c->region, region, c->region);
      // An opaque control hides what lies behind it, its parent included.
      if (c->region && region && !colour_is_clear(c->background)) region_subtract(region, c->region, region);
      layout_regions(c->region, c->abs_x, c->abs_y, c->child_count, c->children, c->region != nullptr);
    } else {
      // A hidden control, or one under a hidden parent, gets an empty region, and so do all its
      // descendants.
      c->region = region_new();
      layout_regions(c->region, c->abs_x, c->abs_y, c->child_count, c->children, 0);
    }
  }
}
