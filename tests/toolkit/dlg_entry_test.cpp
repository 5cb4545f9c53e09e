// The text entry's editing without a display: keys delivered through the
// window's key walk to the focused entry, over well-formed and malformed
// UTF-8, with limits, selection, clipboard keys and scrolling; and the
// clipboard text conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/toolkit/ctl_support.h"
#include "toolkit/controls/entry.h"
#include "toolkit/core/event.h"
#include "toolkit/core/string.h"
#include "toolkit/drawing/font.h"
#include "toolkit/text/clipboard.h"

namespace {

constexpr int CHAR = 1, SPECIAL = 2;
constexpr int SHIFT = KEY_SHIFT, CTRL = KEY_CTRL;

struct Key {
  int code;
  int kind;
};
Key ch(int c) { return Key{c, CHAR}; }
Key sp(int c) { return Key{c, SPECIAL}; }

// Puts raw CF_TEXT bytes on the clipboard.
void put_raw(const std::string &bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
  memcpy(GlobalLock(block), bytes.c_str(), bytes.size() + 1);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// The raw CF_TEXT bytes on the clipboard.
std::string get_raw() {
  if (!OpenClipboard(nullptr)) return "<closed>";
  HGLOBAL block = GetClipboardData(CF_TEXT);
  std::string bytes = block ? static_cast<const char *>(GlobalLock(block)) : "<none>";
  if (block) GlobalUnlock(block);
  CloseClipboard();
  return bytes;
}

std::string clipboard_text(App *app) {
  char *t = clipboard_get_text(app);
  std::string s = t ? t : "<null>";
  app_free(t);
  return s;
}

class DlgEntry : public CtlWindowTest {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // the clipboard stays inside this process
    CtlWindowTest::SetUp();
    window->w = 400;
    if (!font_default_borrowed(app)) GTEST_SKIP() << "no font";
  }
  Control *make(const char *text, int width = 300) {
    Control *c = entry_new(window, 0, 0, width, 24, text);
    window->focus = c;
    return c;
  }
  // Delivers the keys; returns how many were passed on.
  int press(const std::vector<Key> &keys) {
    int passed = 0;
    for (const Key &k : keys)
      if (!event_offer_key(window, k.code, k.kind)) passed++;
    return passed;
  }
};

struct EditCase {
  const char *name;
  std::string text;
  int caret, selection;  // -1 caret: leave it at the end
  std::vector<Key> keys;
  std::string want_text;
  int want_caret, want_selection, want_passed;
};

TEST_F(DlgEntry, EditingTable) {
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  const EditCase cases[] = {
      {"type at the end", "ab", -1, 0, {ch('c'), ch(0xE9)}, "abc" + e_acute, 5, 0, 0},
      {"type in the middle", "ac", 1, 0, {ch('b')}, "abc", 2, 0, 0},
      {"backspace takes the whole character", "a" + e_acute, -1, 0, {ch(KEY_BACKSPACE)}, "a", 1, 0, 0},
      {"backspace at the start", "ab", 0, 0, {ch(KEY_BACKSPACE)}, "ab", 0, 0, 0},
      {"delete takes the whole character", "a" + emoji + "b", 1, 0, {sp(KEY_DELETE)}, "ab", 1, 0, 0},
      {"ctrl+delete deletes forward", "abc", 0, 0, {sp(KEY_DELETE | CTRL)}, "bc", 0, 0, 0},
      {"delete at the end", "ab", -1, 0, {sp(KEY_DELETE)}, "ab", 2, 0, 0},
      {"arrows step over whole characters",
       "x" + emoji + e_acute,
       0,
       0,
       {sp(KEY_RIGHT), sp(KEY_RIGHT)},
       "x" + emoji + e_acute,
       5,
       0,
       0},
      {"left from the end", "x" + emoji, -1, 0, {sp(KEY_LEFT)}, "x" + emoji, 1, 0, 0},
      {"arrows stop at both ends", "ab", 0, 0, {sp(KEY_LEFT), sp(KEY_END), sp(KEY_RIGHT)}, "ab", 2, 0, 0},
      // Malformed UTF-8: every byte that is not part of a sequence is a
      // character of its own, as it is drawn; a sequence is never split.
      {"stray continuation bytes",
       "a\x80\x80"
       "b",
       3,
       0,
       {ch(KEY_BACKSPACE)},
       "a\x80"
       "b",
       2,
       0,
       0},
      {"stray byte after a sequence", e_acute + "\xA9", -1, 0, {ch(KEY_BACKSPACE)}, e_acute, 2, 0, 0},
      {"then the sequence", e_acute + "\xA9", -1, 0, {ch(KEY_BACKSPACE), ch(KEY_BACKSPACE)}, "", 0, 0, 0},
      {"truncated sequence at the end", "ab\xE2\x82", 2, 0, {sp(KEY_RIGHT)}, "ab\xE2\x82", 4, 0, 0},
      {"lone lead byte before ASCII", "\xE9x", 0, 0, {sp(KEY_RIGHT), ch(KEY_BACKSPACE)}, "x", 0, 0, 0},
      {"shift+left over a stray byte", "a\xBF", -1, 0, {sp(KEY_LEFT | SHIFT)}, "a\xBF", 1, 1, 0},
      // Selection.
      {"shift+right twice selects ab", "abc", 0, 0, {sp(KEY_RIGHT | SHIFT), sp(KEY_RIGHT | SHIFT)}, "abc", 2, -2, 0},
      {"left without shift clears it", "abc", 2, -2, {sp(KEY_LEFT)}, "abc", 1, 0, 0},
      {"shift+home keeps the anchor", "abcdef", 4, -2, {sp(KEY_HOME | SHIFT)}, "abcdef", 0, 2, 0},
      {"shift+end from a selection", "abcdef", 1, 2, {sp(KEY_END | SHIFT)}, "abcdef", 6, -3, 0},
      {"typing replaces the selection", "abcd", 1, 2, {ch('X')}, "aXd", 2, 0, 0},
      {"backspace removes a backward selection", "abcd", 3, -2, {ch(KEY_BACKSPACE)}, "ad", 1, 0, 0},
      {"delete removes a forward selection", "abcd", 0, 3, {sp(KEY_DELETE)}, "d", 0, 0, 0},
      // Word moves.
      {"ctrl+left to the word start", "one two  three", -1, 0, {sp(KEY_LEFT | CTRL)}, "one two  three", 9, 0, 0},
      {"ctrl+left over blanks", "one two  three", 9, 0, {sp(KEY_LEFT | CTRL)}, "one two  three", 4, 0, 0},
      {"ctrl+right to the next word", "one two  three", 4, 0, {sp(KEY_RIGHT | CTRL)}, "one two  three", 9, 0, 0},
      {"ctrl+shift+right selects a word", "one two", 0, 0, {sp(KEY_RIGHT | CTRL | SHIFT)}, "one two", 4, -4, 0},
      {"word moves over non-ASCII words",
       e_acute + e_acute + " x",
       -1,
       0,
       {sp(KEY_LEFT | CTRL), sp(KEY_LEFT | CTRL)},
       e_acute + e_acute + " x",
       0,
       0,
       0},
      // Keys that are not the entry's.
      {"tab, enter, esc are passed on", "ab", 1, 1, {ch(KEY_TAB), ch(KEY_ENTER), ch(KEY_ESCAPE)}, "ab", 1, 1, 3},
      {"up, down, F5 clear the selection", "ab", 1, 1, {sp(KEY_UP), sp(KEY_DOWN), sp(KEY_F1 + 4)}, "ab", 1, 0, 0},
      {"other ctrl keys are passed on", "ab", -1, 0, {ch(CTRL | 'A'), sp(KEY_PAGE_UP | CTRL)}, "ab", 2, 0, 2},
      {"control characters are not text", "ab", -1, 0, {ch(1)}, "ab", 2, 0, 1},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.name);
    Control *entry = make(c.text.c_str());
    Entry *e = entry_of(entry);
    if (c.caret >= 0) {
      e->caret = c.caret;
      e->selection = c.selection;
    }
    EXPECT_EQ(press(c.keys), c.want_passed);
    EXPECT_EQ(std::string(control_text(entry)), c.want_text);
    EXPECT_EQ(e->caret, c.want_caret);
    EXPECT_EQ(e->selection, c.want_selection);
    EXPECT_EQ(e->length, static_cast<int>(c.want_text.size()));
    control_free(entry);
  }
}

TEST_F(DlgEntry, LimitsOnTyping) {
  Control *entry = make("abc");
  entry_set_max_length(entry, 3);
  EXPECT_EQ(press({ch('d')}), 1);
  EXPECT_STREQ(control_text(entry), "abc");
  entry_of(entry)->caret = 1;
  entry_of(entry)->selection = 1;
  EXPECT_EQ(press({ch('d')}), 0);
  EXPECT_STREQ(control_text(entry), "adc");

  control_set_text(entry, "");
  entry_set_max_length(entry, 0);
  entry_set_allowed(entry, "0123456789");
  EXPECT_EQ(press({ch('x'), ch('5')}), 1);
  EXPECT_STREQ(control_text(entry), "5");
  // Pasted text is not limited.
  ASSERT_EQ(clipboard_put_text(app, "x"), 1);
  EXPECT_EQ(press({ch(CTRL | 'V')}), 0);
  EXPECT_STREQ(control_text(entry), "5x");

  entry_set_allowed(entry, nullptr);
  entry_set_forbidden(entry, "q\xC3\xA9");
  EXPECT_EQ(press({ch('q'), ch(0xE9), ch('r')}), 2);
  EXPECT_STREQ(control_text(entry), "5xr");
}

TEST_F(DlgEntry, ClipboardKeys) {
  Control *entry = make("hello world");
  Entry *e = entry_of(entry);
  ASSERT_EQ(clipboard_put_text(app, "keep"), 1);
  EXPECT_EQ(press({ch(CTRL | 'C')}), 0);  // no selection: clipboard unchanged
  EXPECT_EQ(clipboard_text(app), "keep");

  e->caret = 6;
  e->selection = 5;
  press({ch(CTRL | 'C')});
  EXPECT_EQ(clipboard_text(app), "world");
  press({ch(CTRL | 'X')});
  EXPECT_STREQ(control_text(entry), "hello ");
  press({sp(KEY_HOME), sp(KEY_INSERT | SHIFT)});
  EXPECT_STREQ(control_text(entry), "worldhello ");
  EXPECT_EQ(e->caret, 5);
  // Ctrl+Insert copies, Shift+Delete cuts.
  e->caret = 0;
  e->selection = 2;
  press({sp(KEY_INSERT | CTRL)});
  EXPECT_EQ(clipboard_text(app), "wo");
  press({sp(KEY_DELETE | SHIFT)});
  EXPECT_STREQ(control_text(entry), "rldhello ");

  // A disabled entry still copies on Ctrl+X, but keeps its text and passes
  // the key on; it refuses paste and typing.
  control_disable(entry);
  e->caret = 0;
  e->selection = 3;
  EXPECT_EQ(press({ch(CTRL | 'X')}), 1);
  EXPECT_EQ(clipboard_text(app), "rld");
  EXPECT_STREQ(control_text(entry), "rldhello ");
  EXPECT_EQ(press({ch(CTRL | 'V'), ch('z'), ch(KEY_BACKSPACE)}), 3);
  EXPECT_STREQ(control_text(entry), "rldhello ");
  // Caret keys still work on a disabled entry.
  press({sp(KEY_END)});
  EXPECT_EQ(e->caret, 9);

  // An empty clipboard pastes nothing.
  control_enable(entry);
  put_raw("");
  EXPECT_EQ(press({ch(CTRL | 'V')}), 0);
  EXPECT_STREQ(control_text(entry), "rldhello ");
}

TEST_F(DlgEntry, TextSetFromOutside) {
  std::string long_text(500, 'w');
  Control *entry = make("abc", 60);
  Entry *e = entry_of(entry);
  e->first = 1;
  e->caret = 2;
  e->selection = -1;
  control_set_text(entry, long_text.c_str());
  EXPECT_EQ(e->length, 500);
  EXPECT_EQ(e->caret, 500);
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(e->selection, 0);
  // A NULL text is edited as the empty text.
  control_set_text(entry, nullptr);
  EXPECT_EQ(e->length, 0);
  press({ch('a'), sp(KEY_LEFT), ch(KEY_DELETE)});
  EXPECT_STREQ(control_text(entry), "");
  press({ch('z')});
  EXPECT_STREQ(control_text(entry), "z");
  // A text changed behind the entry's back never leaves the caret past its
  // end or inside a character.
  string_free(entry->text);
  entry->text = string_copy("\xC3\xA9");
  e->caret = 1;
  press({ch('x')});
  EXPECT_STREQ(control_text(entry), "x\xC3\xA9");
  entry->text[0] = '\0';
  e->caret = 3;
  press({ch(KEY_BACKSPACE), ch('y')});
  EXPECT_STREQ(control_text(entry), "y");
}

TEST_F(DlgEntry, ScrollingKeepsTheCaretInTheBox) {
  Control *entry = make("", 48);  // a 40-pixel inner box
  Entry *e = entry_of(entry);
  Font *font = font_default_borrowed(app);
  const char *digits = "0123456789012345678901234567890123456789";
  for (const char *p = digits; *p; p++) press({ch(*p)});
  int inner = entry->width - 8;
  auto visible = [&] { return entry_width_between(font, control_text(entry), e->first, e->caret, 10000); };
  EXPECT_GT(e->first, 0);
  EXPECT_LT(visible(), inner);
  press({sp(KEY_HOME)});
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(e->caret, 0);
  press({sp(KEY_END)});
  EXPECT_GT(e->first, 0);
  EXPECT_LT(visible(), inner);
  // Deleting everything from a scrolled view leaves a view on the text.
  press({sp(KEY_HOME | SHIFT), ch(KEY_BACKSPACE)});
  EXPECT_STREQ(control_text(entry), "");
  EXPECT_EQ(e->first, 0);
  press({ch('a')});
  EXPECT_STREQ(control_text(entry), "a");
}

TEST_F(DlgEntry, MouseSelectionScrollsAtTheEdges) {
  Control *entry = make("", 48);  // a 40-pixel inner box
  window->focus = nullptr;
  Entry *e = entry_of(entry);
  Font *font = font_default_borrowed(app);
  const char *digits = "0123456789012345678901234567890123456789";
  control_set_text(entry, digits);
  entry_on_special_key(entry, KEY_END);
  int first = e->first;
  ASSERT_GT(first, 2);
  // A press takes the focus and puts the caret under the pointer.
  int one = font_text_width(font, "0", 1);
  entry_on_mouse_down(entry, MOUSE_LEFT, 4 + one + 1, 10);
  EXPECT_EQ(window->focus, entry);
  EXPECT_EQ(e->caret, first + 1);
  EXPECT_EQ(e->selection, 0);
  // Each motion left of the box selects one more character and scrolls.
  entry_on_mouse_drag(entry, MOUSE_LEFT, 1, 10);
  EXPECT_EQ(e->first, first - 1);
  EXPECT_EQ(e->caret, first - 1);
  EXPECT_EQ(e->selection, 2);
  entry_on_mouse_drag(entry, MOUSE_LEFT, -30, 10);
  EXPECT_EQ(e->first, first - 2);
  EXPECT_EQ(e->selection, 3);
  // Far right: the caret runs to the end, the view follows, the anchor stays.
  entry_on_mouse_drag(entry, MOUSE_LEFT, 10000, 10);
  EXPECT_EQ(e->caret, 40);
  EXPECT_EQ(e->caret + e->selection, first + 1);
  EXPECT_LT(entry_width_between(font, digits, e->first, e->caret, 10000), 40);
  entry_on_mouse_up(entry, 0, 10000, 10);
  EXPECT_FALSE(control_is_armed(entry));
  // Motion without a press does nothing.
  entry_on_mouse_drag(entry, MOUSE_LEFT, 1, 10);
  EXPECT_EQ(e->caret, 40);
}

struct ClipCase {
  std::string put;
  std::string stored;  // raw CF_TEXT bytes
  std::string read;    // what clipboard_get_text gives back
};

TEST_F(DlgEntry, ClipboardConversions) {
  const ClipCase cases[] = {
      {"a\nb", "a\r\nb", "a\nb"},
      {"a\rb\r\nc", "a\r\nb\r\nc", "a\nb\nc"},
      {"\xC3\xA9", "\xE9", "\xC3\xA9"},                              // Latin-1 goes as one byte
      {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},              // the euro sign stays UTF-8
      {"\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},  // its Latin-1 form would read as "é"
      {"x\xE9y", "x\xE9y", "x\xC3\xA9y"},                            // a stray byte reads as its Latin-1 character
      {"", "", ""},
  };
  for (const ClipCase &c : cases) {
    SCOPED_TRACE(c.put);
    ASSERT_EQ(clipboard_put_text(app, c.put.c_str()), 1);
    EXPECT_EQ(get_raw(), c.stored);
    EXPECT_EQ(clipboard_text(app), c.read);
  }
  put_raw("a\r\nb\rc");
  EXPECT_EQ(clipboard_text(app), "a\nb\nc");
  put_raw("caf\xE9");
  EXPECT_EQ(clipboard_text(app), "caf\xC3\xA9");
  EXPECT_EQ(clipboard_put_text(app, nullptr), 0);
}

TEST_F(DlgEntry, ClipboardThatCannotBeOpened) {
  ASSERT_EQ(clipboard_put_text(app, "before"), 1);
  ASSERT_TRUE(OpenClipboard(nullptr));  // held open: the entry's calls fail
  EXPECT_EQ(clipboard_put_text(app, "after"), 0);
  EXPECT_EQ(clipboard_get_text(app), nullptr);
  Control *entry = make("ab");
  EXPECT_EQ(press({ch(CTRL | 'V')}), 0);
  EXPECT_STREQ(control_text(entry), "ab");
  CloseClipboard();
  EXPECT_EQ(clipboard_text(app), "before");
}

TEST(DlgEntryMeasure, OffsetsAndScrolling) {
  // Widths from a font whose every character is as wide as the table says:
  // measured here through the default font, so only relations are checked.
  char name[] = "entry-measure";
  char *argv[] = {name, nullptr};
  unsetenv("DISPLAY");
  App *app = app_new(1, argv);
  Font *font = font_default_borrowed(app);
  if (!font) GTEST_SKIP() << "no font";
  const char *text = "iiiiWWWW";
  int wi = font_text_width(font, "i", 1), ww = font_text_width(font, "W", 1);
  ASSERT_GT(wi, 0);
  ASSERT_GT(ww, 1);
  EXPECT_EQ(entry_width_between(font, text, 0, 4, 10000), 4 * wi);
  EXPECT_EQ(entry_width_between(font, text, 4, 2, 10000), 0);
  EXPECT_EQ(entry_width_between(font, text, 0, 8, 1), wi);  // stops once the limit is reached
  // A click left of a character's larger half stays before it.
  EXPECT_EQ(entry_offset_at(font, text, 0, 0), 0);
  EXPECT_EQ(entry_offset_at(font, text, 4, -5), 4);
  EXPECT_EQ(entry_offset_at(font, text, 4, ww - ww / 2), 4);
  EXPECT_EQ(entry_offset_at(font, text, 4, ww - ww / 2 + 1), 5);
  EXPECT_EQ(entry_offset_at(font, text, 4, ww), 5);
  EXPECT_EQ(entry_offset_at(font, text, 0, 100000), 8);
  // Scrolling back from the end of the text into a box two W wide.
  EXPECT_EQ(entry_scroll_back(font, text, 0, 8, 2 * ww + 1), 6);
  EXPECT_EQ(entry_scroll_back(font, text, 7, 8, 100000), 7);  // stops at stop
  EXPECT_EQ(entry_scroll_back(font, text, 5, 3, 100000), 0);  // caret before first: walks to the start
  app_delete(app);
}

}  // namespace
