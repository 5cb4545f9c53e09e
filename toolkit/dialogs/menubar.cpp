// Menu bar and pull-down menus (see menubar.h).
#include "toolkit/dialogs/menubar.h"

#include <cstring>

#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"
#include "toolkit/text/utf8.h"

namespace {

// Modifier bits that upper_key and key_name strip to reach the character code. Shortcut matching
// keeps them, so Ctrl+Shift+Q and Ctrl+Q are different shortcuts.
constexpr int KEY_MODIFIERS = KEY_CTRL | KEY_SHIFT;
// Space after each title. menubar_title_rect and menubar_draw_title both advance by the label
// width plus this gap, so hit rectangles and drawn titles line up.
constexpr int TITLE_GAP = 12;
// Height of a "-" item in menuitem_height and menuitem_draw. Other items take their font size plus
// one.
constexpr int SEPARATOR_HEIGHT = 6;

Colour grey_back() { return colour_face(); }
// The check column and the box's inner frame: white.
Colour white() { return colour_rgb(255, 255, 255); }

// Half-open test: the left and top edges are inside, the right and bottom edges are not. A rect 10
// wide at x 4 holds x 4 to 13.
int contains(Rect r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Enlarges r by n on every side, so grow({10,10,20,20}, 2) is {8,8,24,24}. It gives titles and
// submenu holders a margin, so a pointer moving from them towards their box still counts as on the
// title.
Rect grow(Rect r, int n) { return Rect{r.x - n, r.y - n, r.w + 2 * n, r.h + 2 * n}; }

// Zero when the font or the text is missing, so a menu without any font measures as empty.
int text_width(Font *font, const char *text) {
  return font && text ? font_text_width(font, text, static_cast<int>(strlen(text))) : 0;
}

// Appends one pointer to a counted array; 0 when it cannot grow.
template <typename T>
int append(T ***array, int *count, T *entry) {
  // Grows by one slot per call. When app_realloc fails, *array and *count are left as they were
  // and the caller still holds entry.
  T **grown = static_cast<T **>(app_realloc(*array, static_cast<int>(sizeof(T *)) * (*count + 1)));
  if (!grown) return 0;
  grown[(*count)++] = entry;
  *array = grown;
  return 1;
}

// Removes the first occurrence; the array shrinks by one (freed when empty).
template <typename T>
void remove_entry(T ***array, int *count, T *entry) {
  // Only the first match is removed. An entry that is absent leaves the array and the count
  // unchanged, which menubar_remove_menu detects by comparing counts.
  for (int i = 0; i < *count; i++) {
    if ((*array)[i] != entry) continue;
    // Shifts the tail left by one: with 4 entries and i 1, the entries at 2 and 3 move to 1 and 2.
    // The allocation keeps its size until it empties.
    memmove(*array + i, *array + i + 1, sizeof(T *) * static_cast<size_t>(*count - i - 1));
    if (--*count == 0) {
      app_free(*array);
      *array = nullptr;
    }
    return;
  }
}

// The key with its code upper-cased when it is a letter a to z.
int upper_key(int key) {
  // KEY_CTRL | 'q' becomes KEY_CTRL | 'Q'. Codes outside a to z, such as digits or KEY_F1, pass
  // through with their modifiers unchanged.
  int code = key & ~KEY_MODIFIERS;
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  return (key & KEY_MODIFIERS) | code;
}

// The label is copied, and NULL gives an empty label, so the caller's string need not outlive the
// menu. A failed copy leaves nothing allocated.
Menu *make_menu(Menubar *bar, const char *label) {
  Menu *menu = static_cast<Menu *>(app_calloc(sizeof(Menu)));
  if (!menu) return nullptr;
  menu->label = string_copy(label ? label : "");
  if (!menu->label) {
    app_free(menu);
    return nullptr;
  }
  menu->menubar = bar;
  return menu;
}

// A bar that goes leaves its menus without a bar.
void forget_bar(Menu *menu) {
  // Recurses through the submenus so that no menu in the tree keeps the bar. menu_free then passes
  // NULL to menubar_remove_menu, which returns at once.
  menu->menubar = nullptr;
  for (int i = 0; i < menu->item_count; i++)
    if (menu->items[i]->submenu) forget_bar(menu->items[i]->submenu);
}

}  // namespace

// --- construction and removal ------------------------------------------------

Menubar *menubar_new(Window *window) {
  if (!window) return nullptr;
  // The bar is a control across the top of the client area, MENUBAR_HEIGHT tall. The window's
  // height grows by the same amount to make room for it.
  Control *control = control_new(window, 0, 0, window->w, MENUBAR_HEIGHT);
  if (!control) return nullptr;
  window_resize(window, 0, 0, window->w, window->h + MENUBAR_HEIGHT);
  Menubar *bar = static_cast<Menubar *>(app_calloc(sizeof(Menubar)));
  if (!bar) {
    control_delete(control);
    return nullptr;
  }
  bar->control = control;
  // bar->font may later be replaced by menubar_set_font. own_font keeps the font obtained here,
  // and only that one is released in menubar_on_destroy.
  bar->font = font_find(window->app, "menufont", 0, 16);
  if (!bar->font) bar->font = font_default(window->app);
  bar->own_font = bar->font;
  window->menubar = bar;
  bar->flags = 97;
  // Each handler finds the bar through control->data. menubar_on_destroy clears it.
  control->data = bar;
  control_on_destroy(control, menubar_on_destroy);
  control_on_redraw(control, menubar_draw);
  control_on_mouse_down(control, menubar_on_mouse_down);
  control_set_foreground(control, colour_rgb(0, 0, 0));
  control_set_background(control, grey_back());
  // The layout keeps the bar as wide as the client area on every resize.
  control_set_layout(control, LAYOUT_LEFT | LAYOUT_RIGHT);
  control_show(control);
  return bar;
}

void menubar_delete(Menubar *bar) {
  // Deletes only the control. The Menubar record is freed by menubar_on_destroy, the control's
  // destroy handler.
  if (bar && bar->control) control_delete(bar->control);
}

void menubar_on_destroy(Control *control) {
  Menubar *bar = static_cast<Menubar *>(control->data);
  if (!bar) return;
  // Cleared first, so a second destroy call on the same control stops at the NULL check.
  control->data = nullptr;
  // The window's pointer is cleared only while it still names this bar. The loop in
  // menubar_on_mouse_down stops once window->menubar changes.
  if (control->window && control->window->menubar == bar) control->window->menubar = nullptr;
  // Only the array of menus is freed here. Each Menu stays allocated, detached from the bar, and
  // is freed by menu_free.
  for (int i = 0; i < bar->menu_count; i++) forget_bar(bar->menus[i]);
  app_free(bar->menus);
  // The font came with a reference of its own (font_find, font_default).
  if (bar->own_font) font_release(bar->own_font);
  app_free(bar);
}

// Menus are appended, so titles are laid out in the order menus are added.
Menu *menu_new(Menubar *bar, const char *label) {
  if (!bar) return nullptr;
  Menu *menu = make_menu(bar, label);
  if (!menu) return nullptr;
  if (!append(&bar->menus, &bar->menu_count, menu)) {
    app_free(menu->label);
    app_free(menu);
    return nullptr;
  }
  return menu;
}

Menuitem *menu_add_item(Menu *menu, const char *label, int key, MenuAction action) {
  if (!menu) return nullptr;
  Menuitem *item = static_cast<Menuitem *>(app_calloc(sizeof(Menuitem)));
  if (!item) return nullptr;
  if (label) {
    item->label = string_copy(label);
    if (!item->label) {
      app_free(item);
      return nullptr;
    }
  }
  item->menu = menu;
  // A NULL label or "-" makes a separator, which starts disabled. menuitem_label gives "-" for an
  // item with no label and no submenu.
  if (label && strcmp(label, "-") != 0) item->flags = MENUITEM_ENABLED;
  // A key with no code bits becomes 0, meaning no shortcut. Otherwise Ctrl is always set and a
  // letter is upper-cased, while Shift is kept. 'q', KEY_CTRL | 'q' and KEY_CTRL | 'Q' all store
  // KEY_CTRL | 'Q'.
  item->key = (key & ~KEY_MODIFIERS) ? upper_key(key & ~KEY_CTRL) | KEY_CTRL : 0;
  item->action = action;
  if (!append(&menu->items, &menu->item_count, item)) {
    app_free(item->label);
    app_free(item);
    return nullptr;
  }
  return item;
}

// The holder item has no label or key of its own: menuitem_label and menuitem_font_in_use read
// them from the submenu. The submenu shares its parent's bar, which may be NULL.
Menu *menu_add_submenu(Menu *menu, const char *label) {
  if (!menu) return nullptr;
  Menu *sub = make_menu(menu->menubar, label);
  if (!sub) return nullptr;
  Menuitem *holder = static_cast<Menuitem *>(app_calloc(sizeof(Menuitem)));
  if (!holder || !append(&menu->items, &menu->item_count, holder)) {
    app_free(holder);
    app_free(sub->label);
    app_free(sub);
    return nullptr;
  }
  holder->menu = menu;
  holder->flags = MENUITEM_ENABLED;
  holder->submenu = sub;
  return sub;
}

void menubar_remove_menu(Menubar *bar, Menu *menu) {
  if (!bar || !menu) return;
  // The count before removal tells whether the menu was in the bar's list at all.
  int before = bar->menu_count;
  remove_entry(&bar->menus, &bar->menu_count, menu);
  // A menu out of the list must not keep a bar that may be freed before it.
  if (bar->menu_count != before) forget_bar(menu);
}

namespace {
// Frees from the last item, so each menuitem_free's remove_entry finds its item at the end and
// moves nothing.
void free_items(Menu *menu) {
  while (menu->item_count > 0) menuitem_free(menu->items[menu->item_count - 1]);
}
}  // namespace

// Unlinks the item from its menu, then frees the whole tree of a submenu with it. A submenu is
// never in a bar's list, since only menu_new appends there.
void menuitem_free(Menuitem *item) {
  if (!item) return;
  if (item->menu) remove_entry(&item->menu->items, &item->menu->item_count, item);
  if (Menu *sub = item->submenu) {
    free_items(sub);
    app_free(sub->label);
    app_free(sub);
  }
  app_free(item->label);
  app_free(item);
}

// A top-level menu of a live bar leaves the bar's list first. The menu's items and their submenus
// are then freed with it.
void menu_free(Menu *menu) {
  if (!menu) return;
  menubar_remove_menu(menu->menubar, menu);
  free_items(menu);
  app_free(menu->label);
  app_free(menu);
}

// --- accessors ------------------------------------------------------------------

void menuitem_check(Menuitem *item) { item->flags |= MENUITEM_CHECKED; }
void menuitem_uncheck(Menuitem *item) { item->flags &= ~MENUITEM_CHECKED; }
int menuitem_is_checked(Menuitem *item) { return (item->flags & MENUITEM_CHECKED) ? 1 : 0; }
void menuitem_enable(Menuitem *item) { item->flags |= MENUITEM_ENABLED; }
void menuitem_disable(Menuitem *item) { item->flags &= ~MENUITEM_ENABLED; }
int menuitem_is_enabled(Menuitem *item) { return (item->flags & MENUITEM_ENABLED) ? 1 : 0; }
void menuitem_set_data(Menuitem *item, intptr_t data) { item->data = data; }
intptr_t menuitem_data(Menuitem *item) { return item->data; }
void menuitem_set_colour(Menuitem *item, Colour colour) { item->colour = colour; }
Colour menuitem_colour(Menuitem *item) { return item->colour; }
void menuitem_set_font(Menuitem *item, Font *font) { item->font = font; }
Font *menuitem_font(Menuitem *item) { return item->font; }
void menu_set_colour(Menu *menu, Colour colour) { menu->colour = colour; }
Colour menu_colour(Menu *menu) { return menu->colour; }
void menu_set_font(Menu *menu, Font *font) { menu->font = font; }
Font *menu_font(Menu *menu) { return menu->font; }
void menubar_set_font(Menubar *bar, Font *font) { bar->font = font; }
Font *menubar_font(Menubar *bar) { return bar->font; }
uint32_t menubar_flags(Menubar *bar) { return bar->flags; }

// A holder falls back to its submenu's label. Any other item without a label reads as "-", which
// makes it a separator.
const char *menuitem_label(Menuitem *item) {
  if (item->label) return item->label;
  if (item->submenu && item->submenu->label) return item->submenu->label;
  return "-";
}

// A menu's own font comes first, then the bar's font. NULL when neither is set or the menu has no
// bar.
Font *menu_font_in_use(Menu *menu) {
  if (menu->font) return menu->font;
  return menu->menubar ? menu->menubar->font : nullptr;
}

// Lookup order: the item's font, then its submenu's font, then the bar's font.
Font *menuitem_font_in_use(Menuitem *item) {
  if (item->font) return item->font;
  if (item->submenu && item->submenu->font) return item->submenu->font;
  Menubar *bar = item->menu ? item->menu->menubar : nullptr;
  return bar ? bar->font : nullptr;
}

int menuitem_is_separator(Menuitem *item) { return strcmp(menuitem_label(item), "-") == 0; }

// With a 16-point font an item is 17 high. With no font found it is 1 high.
int menuitem_height(Menuitem *item) {
  if (menuitem_is_separator(item)) return SEPARATOR_HEIGHT;
  Font *font = menuitem_font_in_use(item);
  return (font ? font_size(font) : 0) + 1;
}

// --- keys -----------------------------------------------------------------------

const char *key_name(int key) {
  // Names the special keys shown in shortcut texts. NULL means the code is shown as its own
  // character.
  static const struct {
    int code;
    const char *name;
  } names[] = {{KEY_TAB, "Tab"},       {KEY_ESCAPE, "Escape"},   {' ', "Space"},
               {KEY_INSERT, "Insert"}, {KEY_PAGE_UP, "Page Up"}, {KEY_PAGE_DOWN, "Page Down"},
               {KEY_HOME, "Home"},     {KEY_END, "End"},         {KEY_DELETE, "Delete"}};
  static const char *const function_keys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  int code = key & ~KEY_MODIFIERS;
  for (const auto &n : names)
    if (n.code == code) return n.name;
  // Only F1 to F10 are named. KEY_F1 + 10 and beyond get NULL.
  if (code >= KEY_F1 && code < KEY_F1 + 10) return function_keys[code - KEY_F1];
  return nullptr;
}

// KEY_CTRL | KEY_SHIFT | 'Q' gives "Ctrl+Shift+Q", and KEY_CTRL | (KEY_F1 + 4) gives "Ctrl+F5".
// Any non-zero key is shown with "Ctrl+" because menu_add_item always stores Ctrl. The longest
// named form, "Ctrl+Shift+Page Down", fits in 32 bytes.
char *menu_shortcut_text(int key, char buf[32]) {
  buf[0] = 0;
  if (!key) return buf;
  strcpy(buf, "Ctrl+");
  if (key & KEY_SHIFT) strcat(buf, "Shift+");
  if (const char *name = key_name(key)) {
    strcat(buf, name);
  } else {
    char ch[7];  // NUL-terminated by the encoder
    utf8_encode_char(static_cast<uint32_t>(key & ~KEY_MODIFIERS), ch);
    strcat(buf, ch);
  }
  return buf;
}

// Searches depth-first through submenus and stops at the first item whose action ran. A disabled
// submenu holder is still searched, since only plain items are checked for the enabled flag.
int menu_find_shortcut(Menu *menu, int key) {
  if (!menu) return 0;
  for (int i = 0; i < menu->item_count; i++) {
    Menuitem *item = menu->items[i];
    if (item->submenu) {
      if (menu_find_shortcut(item->submenu, key)) return 1;
      continue;
    }
    // An item without a shortcut never matches (a bare Ctrl must not pick
    // the first such item).
    if (!item->key || !menuitem_is_enabled(item)) continue;
    if (item->label && item->label[0] == '-') continue;
    // key arrives upper-cased from menubar_shortcut. ORing Ctrl into the stored key means key must
    // carry Ctrl too, and the modifiers must match exactly, so Ctrl+Shift+Q does not run a Ctrl+Q
    // item.
    if ((item->key | KEY_CTRL) != key || !item->action) continue;
    // The action may free the item or the whole menu: nothing is read after.
    item->action(item);
    return 1;
  }
  return 0;
}

// Returns 1 when some item's action ran, so the caller can treat the key as used. Menus are tried
// in bar order and the first match wins.
int menubar_shortcut(Menubar *bar, int key) {
  if (!bar || key == 0) return 0;
  key = upper_key(key);
  for (int i = 0; i < bar->menu_count; i++)
    if (menu_find_shortcut(bar->menus[i], key)) return 1;
  return 0;
}

// --- geometry ---------------------------------------------------------------------

Rect menubar_title_rect(Menubar *bar, int i) {
  // Titles run one after another from 4 pixels inside the bar, or from its right edge in a
  // right-to-left bar. Each is as wide as its label and inset 4 from top and bottom. With labels
  // 30 and 40 wide, left to right, they start at x 4 and 46.
  if (!bar || i < 0 || i >= bar->menu_count || !bar->control) return Rect{0, 0, 0, 0};
  int w = bar->control->width, h = bar->control->height;
  int rtl = (bar->flags & MENUBAR_RIGHT_TO_LEFT) != 0;
  int x = rtl ? w - 4 : 4;
  // The loop always ends, because i was checked against the count and j reaches it.
  for (int j = 0;; j++) {
    int tw = text_width(menu_font_in_use(bar->menus[j]), bar->menus[j]->label);
    Rect r{rtl ? x - tw : x, 4, tw, h - 8};
    if (j == i) return r;
    x += rtl ? -(tw + TITLE_GAP) : tw + TITLE_GAP;
  }
}

// x and y are relative to the control. Points in the 4-pixel margin are rejected first. A point in
// a TITLE_GAP hits no title and also gives -1.
int menubar_title_at(Menubar *bar, int x, int y) {
  if (!bar || !bar->control) return -1;
  Rect strip{4, 4, bar->control->width - 8, bar->control->height - 8};
  if (!contains(strip, x, y)) return -1;
  for (int i = 0; i < bar->menu_count; i++)
    if (contains(menubar_title_rect(bar, i), x, y)) return i;
  return -1;
}

// Width is the widest label plus 28, plus the widest shortcut text plus 14. Height is the sum of
// the item heights. Each has 4 pixels of frame on either side. A box running past the area's right
// edge moves left: p.x 350 and width 100 against an area ending at 400 give x 300. Left and top
// are clamped at 0.
Rect menu_box(Menu *menu, Point p, Rect area, int *shortcut_width) {
  int label_w = 0, shortcut_w = 0, h = 0;
  for (int i = 0; i < menu->item_count; i++) {
    Menuitem *item = menu->items[i];
    Font *font = menuitem_font_in_use(item);
    int lw = text_width(font, menuitem_label(item)) + 28;
    if (lw > label_w) label_w = lw;
    h += menuitem_height(item);
    if (!menuitem_is_separator(item) && item->key) {
      char text[32];
      int sw = text_width(font, menu_shortcut_text(item->key, text)) + 14;
      if (sw > shortcut_w) shortcut_w = sw;
    }
  }
  if (shortcut_width) *shortcut_width = shortcut_w;
  int w = label_w + shortcut_w;
  // An empty menu gives a zero-sized box at p, which menu_pull_down neither saves under nor draws.
  if (w <= 0 || menu->item_count == 0) return Rect{p.x, p.y, 0, 0};
  Rect box{p.x, p.y, w + 8, h + 8};
  if (box.x + box.w > area.x + area.w) box.x -= box.x + box.w - (area.x + area.w);
  if (box.x < 0) box.x = 0;
  if (box.y < 0) box.y = 0;
  return box;
}

// Items stack from 4 below the box top, and the rect is grown by 1 on every side. With box.y 100
// and items 17 high, item 2 starts at 138, and 137 once grown.
Rect menu_item_rect(Menu *menu, Rect box, int i) {
  if (!menu || i < 0 || i >= menu->item_count) return Rect{0, 0, 0, 0};
  int y = box.y + 4;
  for (int j = 0; j < i; j++) y += menuitem_height(menu->items[j]);
  return grow(Rect{box.x + 4, y, box.w - 8, menuitem_height(menu->items[i])}, 1);
}

int menu_item_y(Menu *menu, Rect box, int i) { return menu_item_rect(menu, box, i).y; }

// Gives -1 over a separator or a disabled item, not only outside the items, so those can never be
// highlighted or chosen. It tests the ungrown item bands.
int menu_item_at(Menu *menu, Rect box, int x, int y) {
  if (!menu || !contains(Rect{box.x + 4, box.y + 4, box.w - 8, box.h - 8}, x, y)) return -1;
  int top = box.y + 4;
  for (int i = 0; i < menu->item_count; i++) {
    Menuitem *item = menu->items[i];
    int h = menuitem_height(item);
    if (y >= top && y < top + h) return menuitem_is_enabled(item) && !menuitem_is_separator(item) ? i : -1;
    top += h;
  }
  return -1;
}

// --- drawing ------------------------------------------------------------------------

namespace {
void fill(Graphics *gc, Colour c, int x, int y, int w, int h) {
  gc_set_colour(gc, c);
  gc->fill(gc, x, y, w, h);
}
}  // namespace

// In a right-to-left bar, x is the title's right edge and the label is drawn to its left. The
// return value is where the next title starts, matching the TITLE_GAP step in menubar_title_rect.
int menubar_draw_title(Graphics *gc, Menu *menu, int x, int y, int, int h, uint32_t flags, int highlighted) {
  Font *font = menu_font_in_use(menu);
  int tw = text_width(font, menu->label);
  int rtl = (flags & MENUBAR_RIGHT_TO_LEFT) != 0;
  if (rtl) x -= tw;
  gc_set_font(gc, font);
  fill(gc, highlighted ? colour_rgb(193, 210, 238) : grey_back(), x - 2, y - 2, tw + 4, h + 3);
  gc_set_colour(gc, menu->colour);
  text_draw_in_rect(gc, x, y, tw, h, static_cast<int>(flags), menu->label, static_cast<int>(strlen(menu->label)));
  if (highlighted) {
    Colour edge = colour_rgb(138, 134, 122);
    gc_draw_frame(gc, x - 2, y - 2, tw + 4, h + 3, edge, edge);
  }
  return rtl ? x - TITLE_GAP : x + tw + TITLE_GAP;
}

void menubar_draw(Control *control, Graphics *gc) {
  Menubar *bar = static_cast<Menubar *>(control->data);
  if (!bar) return;
  gc_set_font(gc, bar->font);
  int w = control->width, h = control->height;
  // Starts where menubar_title_rect starts and advances by what menubar_draw_title returns, so
  // clicks land on the titles as drawn.
  int x = (bar->flags & MENUBAR_RIGHT_TO_LEFT) ? w - 4 : 4;
  for (int i = 0; i < bar->menu_count; i++)
    x = menubar_draw_title(gc, bar->menus[i], x, 4, w - 8, h - 8, bar->flags, 0);
  Colour line = control_foreground(control);
  gc_draw_frame(gc, -1, -1, w + 2, h + 1, line, line);
}

// Only r's top-left and width are used. The drawn height is returned so that menu_draw_box can
// stack the items. Labels start 14 pixels right of r.x + 1, past the white check column.
int menuitem_draw(Graphics *gc, Rect box, Menuitem *item, Rect r, int shortcut_width, int highlighted) {
  int tx = r.x + 1, ty = r.y + 1;
  if (menuitem_is_separator(item)) {
    fill(gc, highlighted ? colour_rgb(0, 0, 0) : grey_back(), r.x, r.y, r.w, SEPARATOR_HEIGHT);
    if (!highlighted) fill(gc, white(), r.x, r.y, 14, 8);
    gc_draw_frame(gc, box.x + 3, ty + 2, box.w - 6, 2, colour_rgb(128, 128, 128), white());
    return SEPARATOR_HEIGHT;
  }
  Font *font = menuitem_font_in_use(item);
  int h = (font ? font_size(font) : 0) + 1;
  if (highlighted) {
    fill(gc, colour_rgb(193, 210, 238), r.x, r.y, r.w, h + 2);
    Colour edge = colour_rgb(49, 106, 197);
    gc_draw_frame(gc, r.x, r.y, r.w, h + 2, edge, edge);
  } else {
    fill(gc, grey_back(), r.x, r.y, r.w, h + 2);
    fill(gc, white(), r.x, r.y, 14, h + 2);
  }
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  if (menuitem_is_checked(item)) {
    // The check mark is four short line segments, offset from the item's top-left.
    static const int lines[4][4] = {{3, 12, 1, 10}, {3, 11, 1, 9}, {4, 11, 9, 6}, {4, 10, 9, 5}};
    for (const auto &l : lines) gc->line(gc, tx + l[0], ty + l[1], tx + l[2], ty + l[3]);
  }
  int enabled = menuitem_is_enabled(item);
  // Disabled items are grey. Highlighted items are black. Otherwise the item's own colour is used.
  gc_set_colour(gc, !enabled ? colour_rgb(128, 128, 128) : highlighted ? colour_rgb(0, 0, 0) : item->colour);
  gc_set_font(gc, font);
  const char *label = menuitem_label(item);
  gc->text(gc, tx + 14, ty, label, static_cast<int>(strlen(label)));
  if (item->key) {
    char text[32];
    menu_shortcut_text(item->key, text);
    // Shortcut texts form a column: each starts shortcut_width + 4 from the box's right edge.
    // shortcut_width is the widest text plus 14, from menu_box.
    gc->text(gc, box.x + box.w - shortcut_width - 4, ty, text, static_cast<int>(strlen(text)));
  }
  if (item->submenu) {
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    // A small filled triangle near the right edge marks a submenu holder.
    Point tri[3] = {{box.x + box.w - 12, ty + 3}, {box.x + box.w - 12, ty + 13}, {box.x + box.w - 7, ty + 8}};
    gc_fill_polygon(gc, tri, 3);
  }
  return h;
}

void menu_draw_box(Graphics *gc, Menu *menu, Rect box, int shortcut_width) {
  fill(gc, grey_back(), box.x, box.y, box.w, box.h);
  gc_set_line_width(gc, 2);
  gc_draw_frame(gc, box.x, box.y, box.w, box.h, white(), white());
  gc_set_line_width(gc, 1);
  Colour edge = colour_rgb(138, 134, 122);
  gc_draw_frame(gc, box.x, box.y, box.w, box.h, edge, edge);
  // Items start 3 pixels inside the box. menu_item_rect places them at 4 and grows them by 1,
  // which is also 3, so a later draw_item of one item covers exactly what this full draw painted.
  int y = box.y + 3;
  for (int i = 0; i < menu->item_count; i++)
    y += menuitem_draw(gc, box, menu->items[i], Rect{box.x + 3, y, box.w - 6, 0}, shortcut_width, 0);
}

// --- the menu loop ------------------------------------------------------------------

namespace {

// Draws item i of an open box normal or highlighted.
void draw_item(Graphics *gc, Menu *menu, Rect box, int shortcut_width, int i, int highlighted) {
  // Ignores -1 and any other out-of-range index, so callers may pass hi as it is.
  if (i < 0 || i >= menu->item_count) return;
  Rect r = menu_item_rect(menu, box, i);
  menuitem_draw(gc, box, menu->items[i], r, shortcut_width, highlighted);
}

// 1 when item is still somewhere under menu (an action run from a timer
// during the loop may have freed it).
int holds_item(Menu *menu, Menuitem *item) {
  // Searches depth-first through every submenu.
  for (int i = 0; i < menu->item_count; i++) {
    if (menu->items[i] == item) return 1;
    if (menu->items[i]->submenu && holds_item(menu->items[i]->submenu, item)) return 1;
  }
  return 0;
}

}  // namespace

// Runs the tracking loop of one open box. *p is the box's corner on entry and the pointer
// afterwards. *phase is shared by every nested box and the bar's loop: 1 while the opening press
// is held, 2 after it is released over the title, 3 once a button is pressed again, and 0 to end
// every level. Returns the item chosen, or NULL.
Menuitem *menu_pull_down(Window *window, Graphics *gc, Rect area, Menu *menu, Rect title, Region *region, int mask,
                         int *buttons, Point *p, int *phase) {
  App *app = window->app;
  // Resets an out-of-range current to 0.
  if (menu->current < 0 || menu->current >= menu->item_count) menu->current = 0;
  int shortcut_width = 0;
  Rect box = menu_box(menu, *p, area, &shortcut_width);

  // What lies under the box is kept in an opaque bitmap and put back at the
  // end; without one the window repaints it later.
  Bitmap *saved = box.w > 0 && box.h > 0 ? bitmap_new_plain(window, box.w, box.h) : nullptr;
  Graphics *under = saved ? gc_on_bitmap(saved) : nullptr;
  // Copies the window's pixels under the box into the bitmap before the box covers them.
  if (under) under->copy(under, 0, 0, gc, box.x, box.y, box.w, box.h);

  if (box.w > 0) menu_draw_box(gc, menu, box, shortcut_width);
  app_flush();
  // The start point is usually the box corner, in its 4-pixel frame, where no item is hit, so hi
  // is mostly -1 at first.
  int hi = menu_item_at(menu, box, p->x, p->y);
  draw_item(gc, menu, box, shortcut_width, hi, 1);
  // chain is this box added to the caller's region. A submenu receives it, so moving the pointer
  // back into this box, or onto the bar, ends only the submenu, and this loop resumes.
  Region *chain = region_dup(region);
  if (chain) region_union_rect(chain, box.x, box.y, box.w, box.h, chain);
  Menuitem *chosen = nullptr;

  while (*phase != 0) {
    // A failed wait ends every level: phase 0 also stops each enclosing pull-down and the bar
    // loop, with nothing chosen.
    if (!app_wait_mouse(app, buttons, p)) {
      *phase = 0;
      hi = -1;
      chosen = nullptr;
      break;
    }
    int in_title = contains(title, p->x, p->y);
    // A release away from the title in phase 1 takes the hovered item, like a drag from the title.
    // A release over it enters phase 2, where the menu stays open for a click. The release of that
    // click in phase 3 ends everything.
    if (*buttons & mask) {
      if (*phase == 2) *phase = 3;
    } else if (*phase == 1) {
      if (!in_title) break;
      *phase = 2;
    } else if (*phase == 3) {
      *phase = 0;
      break;
    }
    // Entering the caller's region, outside this box and its title, closes this box with nothing
    // chosen.
    if (!contains(box, p->x, p->y) && !in_title && region && region_contains_point(p->x, p->y, region)) {
      hi = -1;
      chosen = nullptr;
      break;
    }
    int now = menu_item_at(menu, box, p->x, p->y);
    // Nothing is redrawn while the pointer stays over the same item, or off all items.
    if (now == hi) continue;
    draw_item(gc, menu, box, shortcut_width, hi, 0);
    draw_item(gc, menu, box, shortcut_width, now, 1);
    app_flush();
    hi = now;
    if (hi < 0) {
      chosen = nullptr;
      continue;
    }
    chosen = menu->items[hi];
    if (!chosen->submenu) continue;
    // Pointing at a holder opens its submenu at once, 2 pixels inside this box's right edge, at
    // the item's top less 3. The grown item rect serves as the submenu's title, so the pointer may
    // rest on the holder.
    Rect r = menu_item_rect(menu, box, hi);
    *p = Point{box.x + box.w - 2, r.y - 3};
    Menuitem *sub =
        menu_pull_down(window, gc, area, chosen->submenu, grow(r, 3), chain ? chain : region, mask, buttons, p, phase);
    // A leaf chosen in a submenu is passed up. hi -1 skips the blink here, because the submenu's
    // box already blinked it.
    if (sub) {
      chosen = sub;
      hi = -1;
      break;
    }
  }

  if (hi >= 0 && hi < menu->item_count && chosen == menu->items[hi] && !chosen->submenu) {
    // The chosen item blinks twice while its box is still shown.
    app_sleep(app, 50);
    draw_item(gc, menu, box, shortcut_width, hi, 0);
    app_flush();
    app_sleep(app, 50);
    draw_item(gc, menu, box, shortcut_width, hi, 1);
    app_flush();
  }
  region_free(chain);
  if (under) {
    // Puts back the pixels saved before the box was drawn.
    gc->copy(gc, box.x, box.y, under, 0, 0, box.w, box.h);
    app_flush();
    gc_free(under);
  }
  bitmap_free(saved);
  // hi is -1 after a choice in a submenu, so current only records an item of this box.
  if (hi >= 0) menu->current = hi;
  return chosen;
}

// Tracks the mouse until a menu closes. The title under the pointer is highlighted and its box
// pulled down. When the pull-down returns NULL, the pointer is checked again, so sliding along the
// bar opens the next menu.
void menubar_on_mouse_down(Control *control, int buttons, int x, int y) {
  Menubar *bar = static_cast<Menubar *>(control->data);
  Window *window = control->window;
  if (!bar || !window) return;
  App *app = window->app;
  // The bar's absolute rect is the region whose entry closes a top-level box and brings control
  // back here.
  Region *region = region_new_rect(control->abs_x, control->abs_y, control->width, control->height);
  // Only the buttons that started the click count as pressed in the pull-down's phase changes.
  int mask = buttons;
  Graphics *gc = gc_on_window(window);
  if (!gc) {
    region_free(region);
    return;
  }
  gc_set_font(gc, bar->font);
  // The boxes draw over every control: the window's clip is set aside for
  // the loop and put back before the context goes.
  Region *clip = gc->clip;
  gc->clip = nullptr;
  Rect area{0, control->abs_y + control->height - 2, window->w, window->h - (control->abs_y + control->height - 2)};
  // Every click goes to the window while a menu is open, the bare desktop
  // and other programs' windows included: a click outside closes it.
  HWND hwnd = window->platform->hwnd;
  SetCapture(hwnd);
  int phase = 1;
  Point p{x + control->abs_x, y + control->abs_y};
  Menuitem *chosen = nullptr;
  // The loop runs inside this handler, so deferred deletions wait until it
  // returns: the bar's records stay readable even if the bar is deleted.
  while (phase != 0 && window->menubar == bar) {
    int i = menubar_title_at(bar, p.x - control->abs_x, p.y - control->abs_y);
    // Off every title, a release ends tracking in phase 1 or 3. In phase 2 a release is ignored,
    // and a new press moves to phase 3.
    if (i < 0) {
      if (!app_wait_mouse(app, &buttons, &p)) {
        phase = 0;
        break;
      }
      if (buttons == 0) {
        if (phase == 1 || phase == 3) break;
      } else if (phase == 2) {
        phase = 3;
      }
      continue;
    }
    Menu *menu = bar->menus[i];
    Rect t = menubar_title_rect(bar, i);
    Graphics *title_gc = gc_on_control(control);
    // Drawn exactly as the bar draws it: from its right edge in a
    // right-to-left bar.
    int tx = (bar->flags & MENUBAR_RIGHT_TO_LEFT) ? t.x + t.w : t.x;
    if (title_gc) menubar_draw_title(title_gc, menu, tx, t.y, t.w, t.h, bar->flags, 1);
    app_flush();
    Rect title{t.x + control->abs_x, t.y + control->abs_y, t.w, t.h};
    // The box opens just under the title, 2 pixels to its left.
    p = Point{title.x - 2, title.y + title.h};
    chosen = menu_pull_down(window, gc, area, menu, grow(title, 2), region, mask, &buttons, &p, &phase);
    if (title_gc) {
      menubar_draw_title(title_gc, menu, tx, t.y, t.w, t.h, bar->flags, 0);
      gc_free(title_gc);
    }
    app_flush();
    if (chosen) {
      // Run only an item that is still in the bar's menus.
      if (window->menubar != bar || i >= bar->menu_count || !holds_item(bar->menus[i], chosen)) chosen = nullptr;
      break;
    }
  }
  // Released only while this window still holds the capture.
  if (GetCapture() == hwnd) ReleaseCapture();
  gc->clip = clip;
  gc_free(gc);
  region_free(region);
  // The action runs after the boxes are gone and nothing of the loop is
  // used afterwards, so it may delete the bar, its menus or the window.
  if (chosen && chosen->action) chosen->action(chosen);
}
