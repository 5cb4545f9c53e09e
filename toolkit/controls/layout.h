// Control layout and visible regions. One pass, window_layout (window.cpp),
// first places the controls that have layout bits (anchors, docking,
// flowing, auto-size containers), then gives every control its corner in
// window coordinates and its visible region: inside its ancestors, outside
// every opaque control in front of it and outside its own opaque children.
#pragma once

#include <cstdint>

#include "toolkit/core/types.h"

struct Control;
struct Region;

// Natural size of a list of controls into out (may be NULL), updating the
// auto-size containers inside it on the way.
void layout_natural_size(int count, Control **controls, Rect *out, int margin, uint32_t flags);
// Places one control inside a parent of width x height; remaining is the
// parent's remaining rectangle (docking) or flow state, updated in place;
// start is the parent's margin.
void layout_place(Control *control, int width, int height, Rect *remaining, int start, uint32_t flags);
// Fits a docked flowing auto-size container to its wrapped content.
void layout_fit(Control *control, Rect *remaining, uint32_t side);
// Places the shown controls of a container of width x height (flags: the
// container's, 0 for the window) and, recursively, their children.
void layout_children(int count, Control **controls, int width, int height, int margin, uint32_t flags);
// Corners and visible regions of a list; region is the parent's region,
// from which opaque shown controls are cut. shown 0 gives empty regions.
void layout_regions(Region *region, int x, int y, int count, Control **controls, int shown);
