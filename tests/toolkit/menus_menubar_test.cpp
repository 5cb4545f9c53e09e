// Menu bar records without a display: title and box geometry, item bands,
// shortcut texts and the keyboard shortcuts, removal of menus and items.
// A memory font whose printable characters are all 8 pixels wide and 16
// high makes every width a multiple of 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl_support.h"
#include "gfx_font_support.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/event.h"
#include "toolkit/dialogs/menubar.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

// Each action callback appends here, so a case can check which item fired and how often; SetUp and
// several tests clear it first.
std::vector<std::string> fired_;
// An item with a null label, such as a submenu holder, is recorded as "<holder>" instead of
// passing the null pointer on.
void note(Menuitem *item) { fired_.push_back(item->label ? item->label : "<holder>"); }
// Frees the menu that holds the item whose action is running; the note is pushed before the call,
// so nothing reads the item after it is gone.
void free_own_menu(Menuitem *item) {
  fired_.push_back("freed");
  menu_free(item->menu);
}

// Compares field by field, so two empty rectangles at different places still differ.
bool same(Rect a, Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::string show(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

// Each test gets a 200 by 100 window with a bar in the 16-pixel memory font; menus made through
// add are freed in TearDown.
class MenubarTest : public CtlWindowTest {
 protected:
  Menubar *bar = nullptr;
  Font *font = nullptr;
  void SetUp() override {
    CtlWindowTest::SetUp();
    MemoryFont::install();
    font = font_find(app, "memfont", 0, 16);
    ASSERT_NE(font, nullptr);
    // Set before menubar_new, which takes the bar width from the window and grows its height: 100
    // becomes 124 with the 24-high bar.
    window->w = 200;
    window->h = 100;
    bar = menubar_new(window);
    ASSERT_NE(bar, nullptr);
    menubar_set_font(bar, font);
    // Cleared after setup so notes from an earlier test cannot show up in this one.
    fired_.clear();
  }
  void TearDown() override {
    // Menus are freed before the base teardown, while the window still exists, and the memory font
    // is removed only after that.
    for (Menu *m : owned) menu_free(m);
    CtlWindowTest::TearDown();
    MemoryFont::remove();
  }
  std::vector<Menu *> owned;
  // Records the menu for TearDown; a test whose menu is freed some other way must erase it from
  // owned, or it would be freed twice.
  Menu *add(const char *label) {
    Menu *m = menu_new(bar, label);
    owned.push_back(m);
    return m;
  }
  // File: Open (o), -, Quit (q).
  Menu *file_menu() {
    Menu *m = add("File");
    menu_add_item(m, "Open", 'o', note);
    menu_add_item(m, "-", 0, nullptr);
    menu_add_item(m, "Quit", 'q', note);
    return m;
  }
};

}  // namespace

TEST_F(MenubarTest, BarAndTitles) {
  EXPECT_EQ(window->menubar, bar);
  EXPECT_EQ(window->h, 124) << "the client area grows by the bar";
  EXPECT_EQ(bar->control->width, 200);
  EXPECT_EQ(bar->control->height, 24);
  EXPECT_EQ(menubar_flags(bar), 97u);
  add("File");
  add("Edit");
  add("Options");
  // Titles are 8 pixels a character, 4 in from the left and top and 12 apart: File at 4 with width
  // 32, Edit at 4 + 32 + 12 = 48, Options (7 x 8 = 56) at 48 + 32 + 12 = 92; index 3 or -1 gives
  // an empty rectangle.
  struct Case {
    uint32_t flags;
    int i;
    Rect r;
  } cases[] = {
      {97, 0, {4, 4, 32, 16}},          {97, 1, {48, 4, 32, 16}},
      {97, 2, {92, 4, 56, 16}},         {97, 3, {0, 0, 0, 0}},
      {97, -1, {0, 0, 0, 0}},           {97 | 0x80, 0, {164, 4, 32, 16}},
      {97 | 0x80, 1, {120, 4, 32, 16}}, {97 | 0x80, 2, {52, 4, 56, 16}},
  };
  for (const Case &c : cases) {
    // With 0x80 added the expected titles run leftwards from the right edge: 200 - 4 - 32 = 164,
    // then 164 - 12 - 32 = 120, then 120 - 12 - 56 = 52.
    bar->flags = c.flags;
    Rect r = menubar_title_rect(bar, c.i);
    EXPECT_TRUE(same(r, c.r)) << "flags " << c.flags << " title " << c.i << ": " << show(r);
  }
  bar->flags = 97;
  // Hits are half-open: x 35 and y 19 are the last pixel of File's 32 by 16 box, x 36 to 47 fall
  // in the gap, y 3 and 20 lie above and below, and x 148 is one past Options.
  struct Hit {
    int x, y, i;
  } hits[] = {{4, 4, 0},    {35, 19, 0},   {36, 10, -1}, {47, 10, -1}, {48, 10, 1},
              {147, 10, 2}, {148, 10, -1}, {10, 3, -1},  {10, 20, -1}, {-1, 10, -1}};
  for (const Hit &h : hits) EXPECT_EQ(menubar_title_at(bar, h.x, h.y), h.i) << h.x << "," << h.y;
}

TEST_F(MenubarTest, BoxItemsAndBands) {
  Menu *m = file_menu();
  // The shifted shortcut gives the longest shortcut text, "Ctrl+Shift+S", which sets the shortcut
  // column width.
  Menuitem *dim = menu_add_item(m, "Dim", 's' | KEY_SHIFT, note);
  menuitem_disable(dim);
  Rect area{0, 22, 400, 300};
  int sw = 0;
  // Labels 32 + 28 (the widest); "Ctrl+Shift+S" 12 x 8 + 14; heights 17 + 6
  // + 17 + 17, and 4 on every side.
  Rect box = menu_box(m, Point{10, 24}, area, &sw);
  EXPECT_EQ(sw, 110);
  EXPECT_TRUE(same(box, Rect{10, 24, 60 + 110 + 8, 57 + 8})) << show(box);
  // Item rectangles start 3 in from the box at x 13 and y 27, span 178 - 6 = 172, and step by the
  // band heights 17, 6 and 17; each is 2 rows taller than its band, so neighbours overlap; index 4
  // or -1 gives an empty rectangle.
  struct Item {
    int i;
    Rect r;
  } items[] = {{0, {13, 27, 172, 19}}, {1, {13, 44, 172, 8}}, {2, {13, 50, 172, 19}},
               {3, {13, 67, 172, 19}}, {4, {0, 0, 0, 0}},     {-1, {0, 0, 0, 0}}};
  for (const Item &it : items) {
    Rect r = menu_item_rect(m, box, it.i);
    EXPECT_TRUE(same(r, it.r)) << it.i << ": " << show(r);
  }
  // Hit bands lie one pixel inside the rectangles: item 0 answers from row 28 to 44, row 45 starts
  // the separator, item 2 begins at 51, and x 13, the rectangles' left edge, misses; separators
  // and disabled items answer -1 like empty space.
  struct Hit {
    int x, y, i;
  } hits[] = {{20, 28, 0},
              {20, 44, 0},
              {20, 45, -1} /* separator */,
              {20, 51, 2},
              {20, 68, -1} /* disabled */,
              {13, 30, -1} /* the inset */,
              {20, 85, -1},
              {200, 30, -1}};
  for (const Hit &h : hits) EXPECT_EQ(menu_item_at(m, box, h.x, h.y), h.i) << h.x << "," << h.y;

  // Kept inside the area: moved left by the excess, or to 0; never up.
  struct Place {
    Point p;
    Rect box;
  } places[] = {{{300, 24}, {222, 24, 178, 65}}, {{-5, -3}, {0, 0, 178, 65}}, {{10, 290}, {10, 290, 178, 65}}};
  // At x 300 the box would end at 300 + 178 = 478, 78 past the area's right edge 400, so it moves
  // to 222; at y 290 its bottom at 355 stays past the area's bottom at 322.
  for (const Place &pl : places) {
    Rect b = menu_box(m, pl.p, area, nullptr);
    EXPECT_TRUE(same(b, pl.box)) << show(b);
  }
  // A menu with no items gets a zero-size box at the given point, a zero shortcut width and no
  // item rectangles.
  Menu *empty = add("Empty");
  EXPECT_TRUE(same(menu_box(empty, Point{7, 9}, area, &sw), Rect{7, 9, 0, 0}));
  EXPECT_EQ(sw, 0);
  EXPECT_TRUE(same(menu_item_rect(empty, Rect{7, 9, 0, 0}, 0), Rect{0, 0, 0, 0}));
}

TEST_F(MenubarTest, InheritedLabelsFontsAndSeparators) {
  Menu *m = add("Menu");
  // A null label makes a separator: shown as "-", disabled and 6 high, even though a key and an
  // action were given.
  Menuitem *none = menu_add_item(m, nullptr, 'x', note);
  EXPECT_STREQ(menuitem_label(none), "-");
  EXPECT_FALSE(menuitem_is_enabled(none));
  EXPECT_EQ(menuitem_height(none), 6);
  // The holder is the second item, after the separator; its label, font and enabled state come
  // from the submenu.
  Menu *sub = menu_add_submenu(m, "More");
  Menuitem *holder = m->items[1];
  EXPECT_EQ(holder->submenu, sub);
  EXPECT_EQ(sub->menubar, bar);
  EXPECT_STREQ(menuitem_label(holder), "More");
  EXPECT_TRUE(menuitem_is_enabled(holder));
  EXPECT_EQ(menuitem_font_in_use(holder), font);
  Font *other = font_find(app, "memfont", 0, 20);
  menu_set_font(sub, other);
  EXPECT_EQ(menuitem_font_in_use(holder), other) << "a holder shows its submenu's title font";
  // A holder's height follows its font, size plus one, as 16 + 1 = 17 with the bar font.
  EXPECT_EQ(menuitem_height(holder), font_size(other) + 1);
  menu_set_font(m, other);
  Menuitem *plain = menu_add_item(m, "Plain", 0, nullptr);
  EXPECT_EQ(menuitem_font_in_use(plain), font) << "the containing menu's font is its title's only";
  EXPECT_EQ(menu_font_in_use(m), other);
  font_release(other);
}

// key_name answers only for Tab, Escape, Space, the editing keys and F1 to F10; F11 (KEY_F1 + 10),
// arrows, Enter and letters give null, and modifier bits are ignored, so Shift+Page Up is named
// "Page Up".
TEST(MenuKeys, NamesAndShortcutTexts) {
  struct Name {
    int key;
    const char *name;
  } names[] = {{KEY_TAB, "Tab"},
               {KEY_ESCAPE, "Escape"},
               {' ', "Space"},
               {KEY_INSERT, "Insert"},
               {KEY_PAGE_UP | KEY_SHIFT, "Page Up"},
               {KEY_PAGE_DOWN, "Page Down"},
               {KEY_HOME, "Home"},
               {KEY_END, "End"},
               {KEY_DELETE | KEY_CTRL, "Delete"},
               {KEY_F1, "F1"},
               {KEY_F1 + 9, "F10"},
               {KEY_F1 + 10, nullptr},
               {KEY_LEFT, nullptr},
               {KEY_ENTER, nullptr},
               {'a', nullptr}};
  for (const Name &n : names) {
    const char *got = key_name(n.key);
    if (n.name)
      EXPECT_STREQ(got, n.name) << std::hex << n.key;
    else
      EXPECT_EQ(got, nullptr) << std::hex << n.key;
  }
  // The text lists Ctrl, then Shift, then the key's name or its character; a character past ASCII
  // is written as the encoded bytes shown, and key 0 gives an empty string.
  struct Text {
    int key;
    const char *text;
  } texts[] = {{KEY_CTRL | 'O', "Ctrl+O"},
               {KEY_CTRL | KEY_SHIFT | 'S', "Ctrl+Shift+S"},
               {KEY_CTRL | (KEY_F1 + 4), "Ctrl+F5"},
               {KEY_CTRL | KEY_SHIFT | KEY_PAGE_UP, "Ctrl+Shift+Page Up"},
               {KEY_CTRL | 0xE9, "Ctrl+\xC3\xA9"},
               {KEY_CTRL | 0x20AC, "Ctrl+\xE2\x82\xAC"},
               {0, ""}};
  for (const Text &t : texts) {
    // 32 bytes hold the longest case, "Ctrl+Shift+Page Up", with its terminator.
    char buf[32];
    EXPECT_STREQ(menu_shortcut_text(t.key, buf), t.text) << std::hex << t.key;
  }
}

// In every case here the stored key carries Ctrl and has its letter upper-cased, Shift is kept,
// and no key or a bare modifier stores 0.
TEST_F(MenubarTest, StoredKeys) {
  Menu *m = add("Keys");
  struct Case {
    int given, stored;
  } cases[] = {{'o', KEY_CTRL | 'O'},
               {'O', KEY_CTRL | 'O'},
               {'s' | KEY_SHIFT, KEY_CTRL | KEY_SHIFT | 'S'},
               {KEY_CTRL | 'q', KEY_CTRL | 'Q'},
               {KEY_F1 + 4, KEY_CTRL | (KEY_F1 + 4)},
               {0xE9, KEY_CTRL | 0xE9},
               {0, 0},
               {KEY_SHIFT, 0},
               {KEY_CTRL, 0}};
  for (const Case &c : cases) EXPECT_EQ(menu_add_item(m, "x", c.given, note)->key, c.stored) << std::hex << c.given;
}

// The search covers each menu and submenu of the bar and fires one enabled item that has an action
// and whose stored key equals the pressed key; Shift must match too, and a key without Ctrl
// matches nothing, since every stored key carries it.
TEST_F(MenubarTest, ShortcutsChooseEnabledItemsWithAnAction) {
  Menu *file = file_menu();
  Menu *edit = add("Edit");
  Menuitem *dim = menu_add_item(edit, "Dim", 'd', note);
  menuitem_disable(dim);
  menu_add_item(edit, "Silent", 'e', nullptr);  // passed over
  menu_add_item(edit, "Loud", 'e', note);
  Menu *sub = menu_add_submenu(edit, "Deeper");
  menu_add_item(sub, "Deep", KEY_F1 + 1, note);
  menu_add_item(edit, "Plain", 0, note);
  (void)file;
  struct Case {
    int key;
    int result;
    const char *fired;
  } cases[] = {
      {KEY_CTRL | 'o', 1, "Open"},
      {KEY_CTRL | 'O', 1, "Open"},
      {KEY_CTRL | 'q', 1, "Quit"},
      {KEY_CTRL | KEY_SHIFT | 'o', 0, ""},
      {'O', 0, ""},
      {KEY_CTRL | 'd', 0, ""},
      {KEY_CTRL | 'e', 1, "Loud"},
      {KEY_CTRL | (KEY_F1 + 1), 1, "Deep"},
      {KEY_CTRL, 0, ""} /* no item without a shortcut answers a bare Ctrl */,
      {0, 0, ""},
  };
  for (const Case &c : cases) {
    fired_.clear();
    EXPECT_EQ(menubar_shortcut(bar, c.key), c.result) << std::hex << c.key;
    EXPECT_EQ(fired_.empty() ? std::string() : fired_[0], c.fired) << std::hex << c.key;
    // Even when two items share a key, at most one action may fire.
    EXPECT_LE(fired_.size(), 1u);
  }
  // Once enabled, the item answers its shortcut.
  menuitem_enable(dim);
  fired_.clear();
  EXPECT_EQ(menubar_shortcut(bar, KEY_CTRL | 'd'), 1);
  EXPECT_EQ(fired_, std::vector<std::string>{"Dim"});
  // A null bar answers 0.
  EXPECT_EQ(menubar_shortcut(nullptr, KEY_CTRL | 'o'), 0);
}

TEST_F(MenubarTest, RemovalAndAnActionThatFreesItsMenu) {
  Menu *a = add("A");
  Menu *b = add("B");
  Menu *sub = menu_add_submenu(a, "Sub");
  menu_add_item(sub, "One", 0, nullptr);
  // Sub holds an item and a further submenu, so freeing the holder must free two levels.
  menu_add_item(menu_add_submenu(sub, "Inner"), "Two", 0, nullptr);
  ASSERT_EQ(bar->menu_count, 2);
  menuitem_free(a->items[0]);  // the holder takes its submenus with it
  EXPECT_EQ(a->item_count, 0);
  menubar_remove_menu(bar, a);
  menubar_remove_menu(bar, a);  // not in the list: nothing changes
  EXPECT_EQ(bar->menu_count, 1);
  EXPECT_EQ(bar->menus[0], b);

  menu_add_item(b, "Self", 'k', free_own_menu);
  owned.erase(owned.begin() + 1);  // freed by its own action
  // The shortcut still returns 1 after its action has freed the item and the menu, and the bar is
  // left with no menus and a null list.
  EXPECT_EQ(menubar_shortcut(bar, KEY_CTRL | 'k'), 1);
  EXPECT_EQ(fired_, std::vector<std::string>{"freed"});
  EXPECT_EQ(bar->menu_count, 0);
  EXPECT_EQ(bar->menus, nullptr);

  // The bar goes with its control; the window and the menus forget it.
  Menu *c = add("C");
  Menu *csub = menu_add_submenu(c, "CSub");
  // The delete takes effect through deferred work: only after app_run_deferred do the window and
  // every menu, submenus included, lose their pointer to the bar.
  menubar_delete(bar);
  app_run_deferred(app);
  EXPECT_EQ(window->menubar, nullptr);
  EXPECT_EQ(c->menubar, nullptr);
  EXPECT_EQ(csub->menubar, nullptr);
  EXPECT_EQ(menubar_shortcut(window->menubar, KEY_CTRL | 'k'), 0);
  // Cleared so nothing later uses the freed bar.
  bar = nullptr;
}

// Each case draws one item into a fresh 120 by 40 image and probes single pixels: the check mark,
// the label, the background between them, and the shortcut column.
TEST_F(MenubarTest, ItemDrawingInAnImage) {
  Menu *m = add("Draw");
  Menuitem *item = menu_add_item(m, "Chk", 'k', note);
  Menuitem *sep = menu_add_item(m, "-", 0, nullptr);
  const Colour grey = colour_face(), white = colour_rgb(255, 255, 255), black = colour_rgb(0, 0, 0);
  const Colour light = colour_rgb(193, 210, 238), dim = colour_rgb(128, 128, 128);
  Rect box{0, 0, 120, 40};
  // The item rectangle is inset 3 in the box with a height of 0; the call returns the height it
  // draws, 17 for a text item.
  Rect r{3, 3, 114, 0};
  int tx = r.x + 1, ty = r.y + 1;
  struct Case {
    bool checked, enabled, highlighted;
    Colour mark, ink, back;
  } cases[] = {
      {false, true, false, white, black, grey}, {true, true, false, black, black, grey},
      {true, false, false, black, dim, grey},   {false, true, true, light, black, light},
      {true, true, true, black, black, light},
  };
  for (const Case &c : cases) {
    Image *image = image_new(120, 40, 32);
    ASSERT_NE(image, nullptr);
    Graphics *gc = gc_on_image(image);
    ASSERT_NE(gc, nullptr);
    // Flags are set directly, so each case sets checked and enabled without going through the menu
    // calls.
    item->flags = (c.checked ? MENUITEM_CHECKED : 0) | (c.enabled ? MENUITEM_ENABLED : 0);
    EXPECT_EQ(menuitem_draw(gc, box, item, r, 62, c.highlighted), 17);
    // Pixels are compared with their low byte cleared.
    auto at = [&](int x, int y) { return image->rows32[y][x] & 0xFFFFFF00u; };
    std::string what = std::to_string(c.checked) + std::to_string(c.enabled) + std::to_string(c.highlighted);
    // Unchecked and enabled shows white at the mark spot, checked shows black whether enabled or
    // not; highlighting turns the background light, and disabling draws label and shortcut in grey
    // 128.
    EXPECT_EQ(at(tx + 4, ty + 11), c.mark) << what << " check mark";
    EXPECT_EQ(at(tx + 14 + 2, ty + 6), c.ink) << what << " label";
    EXPECT_EQ(at(r.x + 50, ty + 6), c.back) << what << " background";
    // The shortcut starts in its column: 120 - 62 - 4.
    EXPECT_EQ(at(54 + 2, ty + 6), c.ink) << what << " shortcut";
    EXPECT_EQ(at(53, ty + 6), c.back) << what << " before the shortcut";
    gc_free(gc);
    image_free(image);
  }
  // A separator: 6 high, an etched line of grey over white below its top.
  Image *image = image_new(120, 40, 32);
  Graphics *gc = gc_on_image(image);
  // A separator takes 6 rows and no shortcut width: row ty + 2 grey, ty + 3 white, and its top row
  // left at the face colour.
  EXPECT_EQ(menuitem_draw(gc, box, sep, r, 0, 0), 6);
  EXPECT_EQ(image->rows32[ty + 2][60] & 0xFFFFFF00u, colour_rgb(128, 128, 128));
  EXPECT_EQ(image->rows32[ty + 3][60] & 0xFFFFFF00u, white);
  EXPECT_EQ(image->rows32[r.y][60] & 0xFFFFFF00u, grey);
  gc_free(gc);
  image_free(image);
}
