// The built-in "LISTBOX" window class: a single-selection list of UTF-8
// strings, drawn with the layer's GDI into the window's own surface, with a
// 1-pixel frame (WS_BORDER) and a 17-pixel vertical scroll bar (WS_VSCROLL)
// that shows only while the items do not fit. WS_HSCROLL shows nothing: no
// horizontal extent is ever set. The window keeps the size it was given (no
// shrinking to whole items).
//
// The program may subclass a list box: every message, also one sent from
// another process, goes through the window's current procedure, which
// hands what it does not handle on with CallWindowProcA. The list box's
// own state is found from the handle (a window word of the class), so it
// does not depend on which procedure is installed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace {

constexpr int scroll_width = 17;  // GetSystemMetrics(SM_CXVSCROLL)
constexpr int thumb_minimum = 8;
constexpr int text_indent = 2;
constexpr int wheel_lines = 3;
constexpr UINT_PTR repeat_timer = 1;
constexpr UINT repeat_first_ms = 400;
constexpr UINT repeat_ms = 50;
constexpr int default_item_height = 13;

constexpr COLORREF colour_window = RGB(255, 255, 255);
constexpr COLORREF colour_text = RGB(0, 0, 0);
constexpr COLORREF colour_grey_text = RGB(109, 109, 109);
constexpr COLORREF colour_highlight = RGB(0, 120, 215);
constexpr COLORREF colour_highlight_text = RGB(255, 255, 255);
constexpr COLORREF colour_disabled_highlight = RGB(204, 204, 204);
constexpr COLORREF colour_frame = RGB(100, 100, 100);
constexpr COLORREF colour_track = RGB(240, 240, 240);
constexpr COLORREF colour_thumb = RGB(205, 205, 205);
constexpr COLORREF colour_thumb_dragged = RGB(166, 166, 166);
constexpr COLORREF colour_arrow = RGB(96, 96, 96);
constexpr COLORREF colour_arrow_disabled = RGB(191, 191, 191);

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

// What a held mouse button is doing.
enum class Track { none, select, arrow_up, arrow_down, page_up, page_down, thumb };

struct ListBox {
  std::vector<ListItem> items;
  int selection = -1;
  int caret = 0;         // the item with the focus rectangle
  int top = 0;           // first item shown
  HFONT font = nullptr;  // nullptr: the default font
  int font_height = default_item_height;
  int item_height = default_item_height;
  bool focused = false;
  Track track = Track::none;
  int press_selection = -1;  // the selection when the press began
  int thumb_grab = 0;        // pointer row inside the thumb while dragging it
  POINT pointer{0, 0};       // the pointer while a button is held
};

// Geometry of one moment, in client coordinates.
struct Layout {
  RECT list{};  // the items' area
  bool bar = false;
  RECT up{}, down{}, track{}, thumb{};  // thumb empty when the track is too short
  int rows = 0;                         // whole items that fit
  int page = 1;                         // rows, at least 1
  int max_top = 0;
};

ATOM listbox_atom = 0;

ListBox *listbox_of(HWND hwnd) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !w->cls || w->cls->atom != listbox_atom || w->extra.size() < sizeof(ListBox *)) return nullptr;
  ListBox *lb = nullptr;
  memcpy(&lb, w->extra.data(), sizeof lb);
  return lb;
}

void free_listbox(void *state) { delete static_cast<ListBox *>(state); }

// Gives the window its state (the window's record owns it from now on), or
// frees the state it has with nullptr. false when the window cannot hold
// it; the state is freed then.
bool listbox_attach(HWND hwnd, ListBox *lb) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || w->extra.size() < sizeof lb) {
    delete lb;
    return false;
  }
  memcpy(w->extra.data(), &lb, sizeof lb);
  w->class_state = std::unique_ptr<void, void (*)(void *)>(lb, free_listbox);
  return true;
}

DWORD style_of(HWND hwnd) {
  PlatformWindow *w = platform_window_get(hwnd);
  return w ? w->style : 0;
}

bool is_disabled(HWND hwnd) { return (style_of(hwnd) & WS_DISABLED) != 0; }

int count_of(const ListBox *lb) { return static_cast<int>(lb->items.size()); }

// An index in wparam; false when it names no item.
bool item_index(WPARAM wparam, const ListBox *lb, int *index) {
  intptr_t v = static_cast<intptr_t>(wparam);
  if (v < 0 || v >= count_of(lb)) return false;
  *index = static_cast<int>(v);
  return true;
}

bool in_rect(const RECT &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

Layout layout_of(HWND hwnd, const ListBox *lb) {
  Layout l;
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return l;
  int cw = platform_client_width(w), ch = platform_client_height(w);
  int b = (w->style & WS_BORDER) ? 1 : 0;
  RECT inner{b, b, std::max(b, cw - b), std::max(b, ch - b)};
  int count = count_of(lb);
  l.rows = std::max(0, static_cast<int>(inner.bottom - inner.top) / lb->item_height);
  l.page = std::max(1, l.rows);
  l.max_top = std::max(0, count - l.page);
  l.list = inner;
  l.bar = (w->style & WS_VSCROLL) && count > l.rows && inner.right - inner.left > scroll_width;
  if (!l.bar) return l;
  l.list.right -= scroll_width;
  RECT bar{l.list.right, inner.top, inner.right, inner.bottom};
  int arrow = std::min(scroll_width, static_cast<int>(bar.bottom - bar.top) / 2);
  l.up = RECT{bar.left, bar.top, bar.right, bar.top + arrow};
  l.down = RECT{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
  l.track = RECT{bar.left, l.up.bottom, bar.right, l.down.top};
  int track_len = l.track.bottom - l.track.top;
  int thumb_len = std::max(thumb_minimum, static_cast<int>(static_cast<int64_t>(track_len) * l.page / count));
  if (thumb_len < track_len && l.max_top > 0) {
    int top = std::clamp(lb->top, 0, l.max_top);
    int pos = l.track.top + static_cast<int>(static_cast<int64_t>(track_len - thumb_len) * top / l.max_top);
    l.thumb = RECT{bar.left, pos, bar.right, pos + thumb_len};
  }
  return l;
}

RECT item_rect(const Layout &l, const ListBox *lb, int index) {
  LONG y = l.list.top + static_cast<LONG>(index - lb->top) * lb->item_height;
  return RECT{l.list.left, y, l.list.right, y + lb->item_height};
}

// The item at row y of the items' area (rows below the last item give -1).
int item_at(const Layout &l, const ListBox *lb, int y) {
  if (y < l.list.top) return -1;
  int index = lb->top + (y - l.list.top) / lb->item_height;
  return index < count_of(lb) ? index : -1;
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

void clamp_top(HWND hwnd, ListBox *lb) { lb->top = std::clamp(lb->top, 0, layout_of(hwnd, lb).max_top); }

void scroll_to(HWND hwnd, ListBox *lb, int top) {
  int old = lb->top;
  lb->top = top;
  clamp_top(hwnd, lb);
  if (lb->top != old) redraw(hwnd);
}

void show_item(HWND hwnd, ListBox *lb, int index) {
  Layout l = layout_of(hwnd, lb);
  if (index < lb->top)
    scroll_to(hwnd, lb, index);
  else if (index >= lb->top + l.page)
    scroll_to(hwnd, lb, index - l.page + 1);
}

// WM_COMMAND to the parent. The parent may do anything meanwhile, even
// destroy the list box: callers look the record up again afterwards.
void notify(HWND hwnd, int code) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !w->parent) return;
  if ((code == LBN_SELCHANGE || code == LBN_DBLCLK) && !(w->style & LBS_NOTIFY)) return;
  WPARAM wp = (static_cast<WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(w->id);
  SendMessageA(w->parent, WM_COMMAND, wp, reinterpret_cast<LPARAM>(hwnd));
}

// Moves the selection (and the caret) to index; true when it changed.
bool select_item(HWND hwnd, ListBox *lb, int index) {
  if (index < 0 || index >= count_of(lb)) return false;
  bool changed = lb->selection != index;
  if (changed || lb->caret != index) redraw(hwnd);
  lb->selection = index;
  lb->caret = index;
  show_item(hwnd, lb, index);
  return changed;
}

void select_by_user(HWND hwnd, ListBox *lb, int index) {
  if (select_item(hwnd, lb, index)) notify(hwnd, LBN_SELCHANGE);
}

// The item row height follows the font's cell height.
void measure_font(ListBox *lb) {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, lb->font ? lb->font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm;
  if (GetTextMetricsA(dc, &tm) && tm.tmHeight > 0)
    lb->font_height = tm.tmHeight;
  else
    lb->font_height = default_item_height;
  lb->item_height = lb->font_height;
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The sort order of LBS_SORT: bytes compared with ASCII letters folded to
// lower case (other bytes, UTF-8 sequences included, by value), a prefix
// before the longer text; texts equal that way are ordered by their plain
// bytes, so "Alpha" comes before "alpha". A new item goes after the items
// equal to it.
int compare_items(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool starts_with_folded(const std::string &text, const char *prefix, size_t n, bool whole) {
  if (text.size() < n || (whole && text.size() != n)) return false;
  for (size_t i = 0; i < n; i++)
    if (fold(static_cast<unsigned char>(text[i])) != fold(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

// LB_FINDSTRING and LB_FINDSTRINGEXACT: from the item after start, round
// to start itself; start -1 searches from the first item.
LRESULT find_item(const ListBox *lb, WPARAM wparam, LPARAM lparam, bool whole) {
  const char *text = reinterpret_cast<const char *>(lparam);
  int count = count_of(lb);
  if (!text || count == 0) return LB_ERR;
  intptr_t start = static_cast<intptr_t>(wparam);
  if (start < -1 || start >= count) start = -1;
  size_t n = strlen(text);
  for (int k = 1; k <= count; k++) {
    int i = static_cast<int>((start + k) % count);
    if (starts_with_folded(lb->items[static_cast<size_t>(i)].text, text, n, whole)) return i;
  }
  return LB_ERR;
}

// Inserts at index (0..count); the selected and caret items stay where they
// are. LB_ERRSPACE when memory runs out.
LRESULT insert_item(HWND hwnd, ListBox *lb, int index, const char *text) {
  if (count_of(lb) >= INT_MAX - 1) return LB_ERRSPACE;
  try {
    lb->items.insert(lb->items.begin() + index, ListItem{text, 0});
  } catch (const std::bad_alloc &) {
    return LB_ERRSPACE;
  }
  if (lb->selection >= index) lb->selection++;
  if (lb->caret >= index && count_of(lb) > 1) lb->caret++;
  clamp_top(hwnd, lb);
  redraw(hwnd);
  return index;
}

LRESULT add_string(HWND hwnd, ListBox *lb, const char *text) {
  if (!text) return LB_ERR;
  int index = count_of(lb);
  if (style_of(hwnd) & LBS_SORT) {
    std::string t(text);
    auto at = std::upper_bound(lb->items.begin(), lb->items.end(), t, [](const std::string &v, const ListItem &item) {
      return compare_items(v, item.text) < 0;
    });
    index = static_cast<int>(at - lb->items.begin());
  }
  return insert_item(hwnd, lb, index, text);
}

void end_tracking(HWND hwnd, ListBox *lb);

// Deleting the selected item leaves nothing selected; items after it move
// up, and the selection and the caret stay on their items.
LRESULT delete_item(HWND hwnd, ListBox *lb, int index) {
  lb->items.erase(lb->items.begin() + index);
  if (lb->selection == index)
    lb->selection = -1;
  else if (lb->selection > index)
    lb->selection--;
  if (lb->caret > index) lb->caret--;
  lb->caret = std::clamp(lb->caret, 0, std::max(0, count_of(lb) - 1));
  clamp_top(hwnd, lb);
  redraw(hwnd);
  return count_of(lb);
}

void reset_items(HWND hwnd, ListBox *lb) {
  if (lb->track == Track::select) end_tracking(hwnd, lb);
  lb->items.clear();
  lb->selection = -1;
  lb->caret = 0;
  lb->top = 0;
  redraw(hwnd);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

void fill(HDC dc, const RECT &r, COLORREF colour) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A dotted rectangle that inverts every other pixel of its edge, as a
// focus rectangle does.
void focus_rect(HDC dc, const RECT &r) {
  for (LONG x = r.left; x < r.right; x++) {
    if (((x - r.left) & 1) == 0) {
      PatBlt(dc, x, r.top, 1, 1, DSTINVERT);
      if (r.bottom - 1 > r.top) PatBlt(dc, x, r.bottom - 1, 1, 1, DSTINVERT);
    }
  }
  for (LONG y = r.top + 1; y < r.bottom - 1; y++) {
    if (((y - r.top) & 1) == 0) {
      PatBlt(dc, r.left, y, 1, 1, DSTINVERT);
      if (r.right - 1 > r.left) PatBlt(dc, r.right - 1, y, 1, 1, DSTINVERT);
    }
  }
}

// A solid triangle of four rows pointing up or down, centred in r.
void arrow(HDC dc, const RECT &r, bool up, COLORREF colour) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int k = 0; k < 4; k++) {
    int row = up ? cy - 2 + k : cy + 1 - k;
    fill(dc, RECT{cx - k, row, cx + k + 1, row + 1}, colour);
  }
}

void paint_bar(HDC dc, const Layout &l, const ListBox *lb, bool enabled) {
  fill(dc, RECT{l.up.left, l.up.top, l.down.right, l.down.bottom}, colour_track);
  COLORREF glyph = enabled ? colour_arrow : colour_arrow_disabled;
  arrow(dc, l.up, true, glyph);
  arrow(dc, l.down, false, glyph);
  RECT t{l.thumb.left + 2, l.thumb.top, l.thumb.right - 2, l.thumb.bottom};
  if (enabled) fill(dc, t, lb->track == Track::thumb ? colour_thumb_dragged : colour_thumb);
}

void paint(HWND hwnd, const ListBox *lb, HDC dc) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return;
  bool enabled = !(w->style & WS_DISABLED);
  int cw = platform_client_width(w), ch = platform_client_height(w);
  Layout l = layout_of(hwnd, lb);
  if (w->style & WS_BORDER) {
    fill(dc, RECT{0, 0, cw, 1}, colour_frame);
    fill(dc, RECT{0, ch - 1, cw, ch}, colour_frame);
    fill(dc, RECT{0, 0, 1, ch}, colour_frame);
    fill(dc, RECT{cw - 1, 0, cw, ch}, colour_frame);
  }
  fill(dc, l.list, colour_window);

  HRGN clip = CreateRectRgnIndirect(&l.list);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  HGDIOBJ old_font = SelectObject(dc, lb->font ? lb->font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  int count = count_of(lb);
  for (int i = std::max(0, lb->top); i < count; i++) {
    RECT r = item_rect(l, lb, i);
    if (r.top >= l.list.bottom) break;
    bool selected = i == lb->selection;
    if (selected) fill(dc, r, enabled ? colour_highlight : colour_disabled_highlight);
    SetTextColor(dc, !enabled ? colour_grey_text : selected ? colour_highlight_text : colour_text);
    const std::string &text = lb->items[static_cast<size_t>(i)].text;
    int y = r.top + (lb->item_height - lb->font_height) / 2;
    TextOutA(dc, r.left + text_indent, y, text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
  }
  // The caret's focus rectangle; on an empty list it marks the first row.
  if (lb->focused && enabled) {
    int caret = count ? std::clamp(lb->caret, 0, count - 1) : 0;
    if (caret >= lb->top) focus_rect(dc, item_rect(l, lb, caret));
  }
  SelectObject(dc, old_font);
  SelectClipRgn(dc, nullptr);
  if (l.bar) paint_bar(dc, l, lb, enabled);
}

// ---------------------------------------------------------------------------
// Mouse and keys
// ---------------------------------------------------------------------------

void end_tracking(HWND hwnd, ListBox *lb) {
  Track was = lb->track;
  if (was == Track::none) return;
  lb->track = Track::none;
  KillTimer(hwnd, repeat_timer);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!(lb = listbox_of(hwnd))) return;
  if (was == Track::thumb) redraw(hwnd);
  // One notification for the press, when it ends, if the selection moved.
  if (was == Track::select && lb->selection != lb->press_selection && lb->selection >= 0) notify(hwnd, LBN_SELCHANGE);
}

// The selection follows the pointer while the button is held; above or
// below the items it scrolls one item at a time.
void track_select(HWND hwnd, ListBox *lb) {
  Layout l = layout_of(hwnd, lb);
  int count = count_of(lb);
  if (count == 0) return;
  int y = lb->pointer.y, index;
  if (y < l.list.top)
    index = lb->top - 1;
  else if (y >= l.list.top + l.page * lb->item_height || y >= l.list.bottom)
    index = lb->top + l.page;
  else
    index = lb->top + (y - l.list.top) / lb->item_height;
  select_item(hwnd, lb, std::clamp(index, 0, count - 1));
}

void track_thumb(HWND hwnd, ListBox *lb) {
  Layout l = layout_of(hwnd, lb);
  int range = (l.track.bottom - l.track.top) - (l.thumb.bottom - l.thumb.top);
  if (range <= 0 || l.thumb.bottom <= l.thumb.top) return;
  int pos = lb->pointer.y - lb->thumb_grab - l.track.top;
  int top = static_cast<int>((static_cast<int64_t>(pos) * l.max_top * 2 + range) / (2 * range));
  scroll_to(hwnd, lb, top);
}

// One step of a held arrow or page press, while the pointer stays on the
// part that was pressed.
void track_step(HWND hwnd, ListBox *lb) {
  Layout l = layout_of(hwnd, lb);
  int x = lb->pointer.x, y = lb->pointer.y;
  switch (lb->track) {
    case Track::arrow_up:
      if (in_rect(l.up, x, y)) scroll_to(hwnd, lb, lb->top - 1);
      break;
    case Track::arrow_down:
      if (in_rect(l.down, x, y)) scroll_to(hwnd, lb, lb->top + 1);
      break;
    case Track::page_up:
      if (in_rect(l.track, x, y) && y < l.thumb.top) scroll_to(hwnd, lb, lb->top - l.page);
      break;
    case Track::page_down:
      if (in_rect(l.track, x, y) && y >= l.thumb.bottom) scroll_to(hwnd, lb, lb->top + l.page);
      break;
    default:
      break;
  }
}

void press(HWND hwnd, ListBox *lb, int x, int y, bool double_click) {
  if (GetFocus() != hwnd) {
    SetFocus(hwnd);
    if (!(lb = listbox_of(hwnd)) || is_disabled(hwnd)) return;
  }
  end_tracking(hwnd, lb);
  if (!(lb = listbox_of(hwnd))) return;
  Layout l = layout_of(hwnd, lb);
  lb->pointer = POINT{x, y};
  if (l.bar && x >= l.up.left && x < l.up.right && y >= l.up.top && y < l.down.bottom) {
    if (in_rect(l.up, x, y))
      lb->track = Track::arrow_up;
    else if (in_rect(l.down, x, y))
      lb->track = Track::arrow_down;
    else if (in_rect(l.thumb, x, y))
      lb->track = Track::thumb;
    else
      lb->track = l.thumb.bottom > l.thumb.top && y >= l.thumb.bottom ? Track::page_down : Track::page_up;
    SetCapture(hwnd);
    if (!(lb = listbox_of(hwnd))) return;
    if (lb->track == Track::thumb) {
      lb->thumb_grab = y - l.thumb.top;
      redraw(hwnd);
      return;
    }
    track_step(hwnd, lb);
    SetTimer(hwnd, repeat_timer, repeat_first_ms, nullptr);
    return;
  }
  if (!in_rect(l.list, x, y)) return;
  lb->press_selection = lb->selection;
  lb->track = Track::select;
  SetCapture(hwnd);
  if (!(lb = listbox_of(hwnd))) return;
  int index = item_at(l, lb, y);
  if (index >= 0) select_item(hwnd, lb, index);
  if (double_click && index >= 0) notify(hwnd, LBN_DBLCLK);
}

void move(HWND hwnd, ListBox *lb, int x, int y) {
  lb->pointer = POINT{x, y};
  if (lb->track == Track::select) {
    track_select(hwnd, lb);
    Layout l = layout_of(hwnd, lb);
    // Outside the items the list goes on scrolling while the pointer rests.
    if (y < l.list.top || y >= l.list.bottom)
      SetTimer(hwnd, repeat_timer, repeat_ms, nullptr);
    else
      KillTimer(hwnd, repeat_timer);
  } else if (lb->track == Track::thumb) {
    track_thumb(hwnd, lb);
  }
}

void timer_tick(HWND hwnd, ListBox *lb) {
  if (lb->track == Track::none || lb->track == Track::thumb) {
    KillTimer(hwnd, repeat_timer);
    return;
  }
  SetTimer(hwnd, repeat_timer, repeat_ms, nullptr);
  if (lb->track == Track::select)
    track_select(hwnd, lb);
  else
    track_step(hwnd, lb);
}

// Arrow keys, Home, End, Page Up and Page Down move the selection; with
// nothing selected, Up and Down select the caret item first.
bool key(HWND hwnd, ListBox *lb, WPARAM vk) {
  int count = count_of(lb);
  if (count == 0)
    return vk == VK_UP || vk == VK_DOWN || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT;
  int page = layout_of(hwnd, lb).page;
  int step = std::max(1, page - 1);
  int from = lb->selection >= 0 ? lb->selection : std::clamp(lb->caret, 0, count - 1);
  bool none = lb->selection < 0;
  int to;
  switch (vk) {
    case VK_UP:
      to = none ? from : from - 1;
      break;
    case VK_DOWN:
      to = none ? from : from + 1;
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = count - 1;
      break;
    case VK_PRIOR:
      to = from - step;
      break;
    case VK_NEXT:
      to = from + step;
      break;
    default:
      return false;
  }
  select_by_user(hwnd, lb, std::clamp(to, 0, count - 1));
  return true;
}

// A typed character selects the next item that begins with it.
void type_ahead(HWND hwnd, ListBox *lb, WPARAM ch) {
  if (ch < 0x21 || ch > 0x7e || lb->items.empty()) return;
  char text[2] = {static_cast<char>(ch), 0};
  LRESULT found =
      find_item(lb, static_cast<WPARAM>(static_cast<intptr_t>(lb->selection)), reinterpret_cast<LPARAM>(text), false);
  if (found >= 0) select_by_user(hwnd, lb, static_cast<int>(found));
}

LRESULT item_from_point(HWND hwnd, const ListBox *lb, LPARAM lparam) {
  Layout l = layout_of(hwnd, lb);
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  int count = count_of(lb);
  bool outside = !in_rect(l.list, x, y);
  int index = y < l.list.top ? lb->top : lb->top + (y - l.list.top) / lb->item_height;
  if (index >= count) {
    outside = true;
    index = std::max(0, count - 1);
  }
  return static_cast<LRESULT>(MAKELONG(index, outside ? 1 : 0)) & 0xffffffff;
}

LRESULT CALLBACK listbox_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    ListBox *lb = new (std::nothrow) ListBox;
    if (!lb) return FALSE;
    measure_font(lb);
    if (!listbox_attach(hwnd, lb)) return FALSE;
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
  ListBox *lb = listbox_of(hwnd);
  if (!lb) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCDESTROY:
      listbox_attach(hwnd, nullptr);
      return 0;
    case WM_CREATE:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) paint(hwnd, lb, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_SIZE:
      clamp_top(hwnd, lb);
      redraw(hwnd);
      return 0;
    case WM_SETFONT:
      lb->font = reinterpret_cast<HFONT>(wparam);
      measure_font(lb);
      clamp_top(hwnd, lb);
      if (LOWORD(lparam)) redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(lb->font ? lb->font : GetStockObject(DEFAULT_GUI_FONT));
    case WM_ENABLE:
      if (!wparam) end_tracking(hwnd, lb);
      redraw(hwnd);
      return 0;
    case WM_SETFOCUS:
      lb->focused = true;
      redraw(hwnd);
      notify(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      lb->focused = false;
      redraw(hwnd);
      notify(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!is_disabled(hwnd)) press(hwnd, lb, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), msg == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      if (!is_disabled(hwnd)) move(hwnd, lb, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      end_tracking(hwnd, lb);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd) end_tracking(hwnd, lb);
      return 0;
    case WM_TIMER:
      if (wparam != repeat_timer) return DefWindowProcA(hwnd, msg, wparam, lparam);
      timer_tick(hwnd, lb);
      return 0;
    case WM_MOUSEWHEEL:
      if (!is_disabled(hwnd)) scroll_to(hwnd, lb, lb->top - static_cast<short>(HIWORD(wparam)) / 120 * wheel_lines);
      return 0;
    case WM_KEYDOWN:
      if (is_disabled(hwnd) || !key(hwnd, lb, wparam)) return DefWindowProcA(hwnd, msg, wparam, lparam);
      return 0;
    case WM_CHAR:
      if (!is_disabled(hwnd)) type_ahead(hwnd, lb, wparam);
      return 0;

    case LB_ADDSTRING:
      return add_string(hwnd, lb, reinterpret_cast<const char *>(lparam));
    case LB_INSERTSTRING: {
      intptr_t at = static_cast<intptr_t>(wparam);
      if (!lparam || at < -1 || at > count_of(lb)) return LB_ERR;
      return insert_item(hwnd, lb, at == -1 ? count_of(lb) : static_cast<int>(at),
                         reinterpret_cast<const char *>(lparam));
    }
    case LB_DELETESTRING: {
      int i;
      return item_index(wparam, lb, &i) ? delete_item(hwnd, lb, i) : LB_ERR;
    }
    case LB_RESETCONTENT:
      reset_items(hwnd, lb);
      return LB_OKAY;
    case LB_GETCOUNT:
      return count_of(lb);
    case LB_SETCURSEL: {
      int i;
      if (!item_index(wparam, lb, &i)) {
        // -1 removes the selection and, as documented, still answers LB_ERR.
        if (static_cast<intptr_t>(wparam) == -1 && lb->selection >= 0) {
          lb->selection = -1;
          redraw(hwnd);
        }
        return LB_ERR;
      }
      select_item(hwnd, lb, i);
      return i;
    }
    case LB_GETCURSEL:
      return lb->selection >= 0 ? lb->selection : LB_ERR;
    case LB_GETSEL: {
      int i;
      return item_index(wparam, lb, &i) ? (i == lb->selection ? 1 : 0) : LB_ERR;
    }
    case LB_GETTEXT: {
      int i;
      char *out = reinterpret_cast<char *>(lparam);
      if (!out || !item_index(wparam, lb, &i)) return LB_ERR;
      const std::string &text = lb->items[static_cast<size_t>(i)].text;
      memcpy(out, text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN: {
      int i;
      return item_index(wparam, lb, &i) ? static_cast<LRESULT>(lb->items[static_cast<size_t>(i)].text.size()) : LB_ERR;
    }
    case LB_GETITEMDATA: {
      int i;
      return item_index(wparam, lb, &i) ? lb->items[static_cast<size_t>(i)].data : LB_ERR;
    }
    case LB_SETITEMDATA: {
      int i;
      if (!item_index(wparam, lb, &i)) return LB_ERR;
      lb->items[static_cast<size_t>(i)].data = lparam;
      return LB_OKAY;
    }
    case LB_GETTOPINDEX:
      return lb->top;
    case LB_SETTOPINDEX: {
      int i;
      if (!item_index(wparam, lb, &i)) return LB_ERR;
      scroll_to(hwnd, lb, i);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
      return lb->item_height;
    case LB_GETITEMRECT: {
      int i;
      RECT *out = reinterpret_cast<RECT *>(lparam);
      if (!out || !item_index(wparam, lb, &i)) return LB_ERR;
      *out = item_rect(layout_of(hwnd, lb), lb, i);
      return 1;
    }
    case LB_ITEMFROMPOINT:
      return item_from_point(hwnd, lb, lparam);
    case LB_FINDSTRING:
      return find_item(lb, wparam, lparam, false);
    case LB_FINDSTRINGEXACT:
      return find_item(lb, wparam, lparam, true);
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

void platform_listbox_register(void) {
  if (listbox_atom) return;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = listbox_proc;
  wc.cbWndExtra = sizeof(ListBox *);
  wc.lpszClassName = "LISTBOX";
  listbox_atom = RegisterClassA(&wc);
}
