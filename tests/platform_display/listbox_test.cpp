// The built-in "LISTBOX" class: its messages and results, what it paints
// into its surface, selection and scrolling by real mouse and keys with the
// parent's notifications, subclassing with a message from another process,
// and a disabled list box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_display/helpers.h"

namespace {

constexpr UINT progress_message = WM_APP + 0x4C3;
constexpr int list_id = 77;

constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF frame = RGB(100, 100, 100);
constexpr COLORREF highlight = RGB(0, 120, 215);
constexpr COLORREF grey_text = RGB(109, 109, 109);
constexpr COLORREF disabled_highlight = RGB(204, 204, 204);

LRESULT send_text(HWND lb, UINT msg, WPARAM wparam, const char *text) {
  return SendMessageA(lb, msg, wparam, reinterpret_cast<LPARAM>(text));
}

std::string item_text(HWND lb, int index) {
  LRESULT n = SendMessageA(lb, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return "<error>";
  std::string s(static_cast<size_t>(n) + 1, '\0');
  if (SendMessageA(lb, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data())) != n)
    return "<short>";
  s.resize(static_cast<size_t>(n));
  return s;
}

std::vector<std::string> all_items(HWND lb) {
  std::vector<std::string> out;
  LRESULT n = SendMessageA(lb, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) out.push_back(item_text(lb, i));
  return out;
}

// Pixels of r (list box client coordinates) that have colour c.
int count_colour(HWND lb, const RECT &r, COLORREF c) {
  HDC dc = GetDC(lb);
  int n = 0;
  for (LONG y = r.top; y < r.bottom; y++)
    for (LONG x = r.left; x < r.right; x++) n += GetPixel(dc, x, y) == c;
  ReleaseDC(lb, dc);
  return n;
}

int count_other(HWND lb, const RECT &r, COLORREF a, COLORREF b) {
  HDC dc = GetDC(lb);
  int n = 0;
  for (LONG y = r.top; y < r.bottom; y++)
    for (LONG x = r.left; x < r.right; x++) {
      COLORREF p = GetPixel(dc, x, y);
      n += p != a && p != b;
    }
  ReleaseDC(lb, dc);
  return n;
}

COLORREF pixel(HWND lb, int x, int y) {
  HDC dc = GetDC(lb);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(lb, dc);
  return c;
}

RECT item_rect(HWND lb, int index) {
  RECT r{};
  SendMessageA(lb, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  return r;
}

// The screen position of a point of the list box's client area, as an
// xdotool argument.
std::string screen_at(HWND lb, int x, int y) {
  POINT p{x, y};
  ClientToScreen(lb, &p);
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

std::vector<Logged> notifications(HWND lb, int code) {
  std::vector<Logged> out;
  for (const Logged &l : logged(WM_COMMAND))
    if (HIWORD(l.wparam) == code && reinterpret_cast<HWND>(l.lparam) == lb) out.push_back(l);
  return out;
}

LRESULT cursel(HWND lb) { return SendMessageA(lb, LB_GETCURSEL, 0, 0); }
LRESULT top_index(HWND lb) { return SendMessageA(lb, LB_GETTOPINDEX, 0, 0); }

class ListBox : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    parent = make_window(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    ASSERT_NE(parent, nullptr);
    settle();
    message_log.clear();
  }
  void TearDown() override {
    if (parent) DestroyWindow(parent);
    settle();
  }
  // Class names are matched without regard to case.
  HWND make_list(DWORD style, int x, int y, int w, int h) {
    HWND lb =
        CreateWindowExA(0, "ListBox", nullptr, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(list_id)), GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(lb, nullptr);
    return lb;
  }
  void fill_items(HWND lb, int n) {
    for (int i = 0; i < n; i++) {
      char text[16];
      snprintf(text, sizeof text, "item %02d", i);
      send_text(lb, LB_ADDSTRING, 0, text);
    }
  }
  HWND parent = nullptr;
};

TEST_F(ListBox, SortedListMessagesAndResults) {
  HWND lb = make_list(WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, 10, 10, 200, 100);
  ASSERT_NE(lb, nullptr);
  struct Step {
    UINT msg;
    intptr_t wparam;
    const char *text;  // lparam for the string messages; expected text for LB_GETTEXT
    LRESULT result;
  };
  const char *emile = "\xc3\x89mile";
  const Step steps[] = {
      // Case-insensitive order; equal that way, by bytes ("Alpha" < "alpha");
      // a prefix first; bytes above ASCII after the letters; a duplicate
      // after its equal.
      {LB_ADDSTRING, 0, "beta", 0},
      {LB_ADDSTRING, 0, "Gamma", 1},
      {LB_ADDSTRING, 0, "alpha", 0},
      {LB_ADDSTRING, 0, "Alpha", 0},
      {LB_ADDSTRING, 0, "b", 2},
      {LB_ADDSTRING, 0, "Beta", 3},
      {LB_ADDSTRING, 0, emile, 6},
      {LB_ADDSTRING, 0, "beta", 5},
      {LB_ADDSTRING, 0, nullptr, LB_ERR},
      {LB_GETCOUNT, 0, nullptr, 8},
      {LB_GETTEXT, 3, "Beta", 4},
      {LB_GETTEXT, 7, emile, 6},
      {LB_GETTEXTLEN, 6, nullptr, 5},
      {LB_GETTEXT, 8, nullptr, LB_ERR},
      {LB_GETTEXTLEN, -1, nullptr, LB_ERR},
      {LB_GETCURSEL, 0, nullptr, LB_ERR},
      {LB_SETCURSEL, 4, nullptr, 4},
      {LB_GETSEL, 4, nullptr, 1},
      {LB_GETSEL, 3, nullptr, 0},
      {LB_SETCURSEL, 99, nullptr, LB_ERR},
      {LB_GETCURSEL, 0, nullptr, 4},
      // Deleting an item before the selection: the selection stays on its item.
      {LB_DELETESTRING, 0, nullptr, 7},
      {LB_GETCURSEL, 0, nullptr, 3},
      {LB_GETTEXT, 3, "beta", 4},
      {LB_ADDSTRING, 0, "aardvark", 0},
      {LB_GETCURSEL, 0, nullptr, 4},
      // Deleting the selected item leaves nothing selected.
      {LB_DELETESTRING, 4, nullptr, 7},
      {LB_GETCURSEL, 0, nullptr, LB_ERR},
      {LB_DELETESTRING, 7, nullptr, LB_ERR},
      {LB_DELETESTRING, -1, nullptr, LB_ERR},
      {LB_GETTEXT, 4, "beta", 4},
      {LB_FINDSTRINGEXACT, -1, "BETA", 3},
      {LB_FINDSTRINGEXACT, 3, "BETA", 4},
      {LB_FINDSTRINGEXACT, -1, "bet", LB_ERR},
      {LB_FINDSTRING, -1, "g", 5},
      {LB_FINDSTRING, 5, "A", 0},
      {LB_SETCURSEL, 2, nullptr, 2},
      {LB_SETCURSEL, -1, nullptr, LB_ERR},
      {LB_GETCURSEL, 0, nullptr, LB_ERR},
      {LB_RESETCONTENT, 0, nullptr, 0},
      {LB_GETCOUNT, 0, nullptr, 0},
      {LB_GETTEXT, 0, nullptr, LB_ERR},
      {LB_SETCURSEL, 0, nullptr, LB_ERR},
      {LB_ADDSTRING, 0, "again", 0},
  };
  int n = 0;
  for (const Step &s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    if (s.msg == LB_GETTEXT) {
      char buf[64] = "unchanged";
      EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, static_cast<WPARAM>(s.wparam), reinterpret_cast<LPARAM>(buf)), s.result);
      EXPECT_STREQ(buf, s.text ? s.text : "unchanged");
      continue;
    }
    EXPECT_EQ(send_text(lb, s.msg, static_cast<WPARAM>(s.wparam), s.text), s.result);
  }
  // Only user input notifies the parent.
  EXPECT_TRUE(notifications(lb, LBN_SELCHANGE).empty());
}

TEST_F(ListBox, UnsortedInsertLongTextsAndScrolling) {
  HWND lb = make_list(WS_BORDER | WS_VSCROLL, 10, 10, 200, 100);
  ASSERT_NE(lb, nullptr);
  EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "b"), 0);
  EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "a"), 1);
  EXPECT_EQ(send_text(lb, LB_INSERTSTRING, 0, "c"), 0);
  EXPECT_EQ(send_text(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), "d"), 3);
  EXPECT_EQ(send_text(lb, LB_INSERTSTRING, 5, "x"), LB_ERR);
  EXPECT_EQ(send_text(lb, LB_INSERTSTRING, 4, "e"), 4);
  EXPECT_EQ(all_items(lb), (std::vector<std::string>{"c", "b", "a", "d", "e"}));

  // A text longer than any fixed buffer comes back whole; the caller sizes
  // its buffer with LB_GETTEXTLEN.
  std::string long_text(700, 'p');
  long_text += "\xe6\x97\xa5";
  EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, long_text.c_str()), 5);
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXTLEN, 5, 0), 703);
  EXPECT_EQ(item_text(lb, 5), long_text);
  EXPECT_EQ(SendMessageA(lb, LB_SETITEMDATA, 5, 1234), LB_OKAY);
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 5, 0), 1234);
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 6, 0), LB_ERR);

  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  fill_items(lb, 20);
  int h = static_cast<int>(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GE(h, 10);
  ASSERT_LE(h, 20);
  int rows = (100 - 2) / h;
  EXPECT_EQ(top_index(lb), 0);
  // Scrolling stops where the last page is full.
  EXPECT_EQ(SendMessageA(lb, LB_SETTOPINDEX, 19, 0), LB_OKAY);
  EXPECT_EQ(top_index(lb), 20 - rows);
  EXPECT_EQ(SendMessageA(lb, LB_SETTOPINDEX, 20, 0), LB_ERR);
  EXPECT_EQ(top_index(lb), 20 - rows);
  // Selecting an item shows it.
  EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(top_index(lb), 1);
  // Items lie inside the frame, left of the 17-pixel scroll bar.
  RECT r = item_rect(lb, 2);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 1 + h);
  EXPECT_EQ(r.right, 200 - 1 - 17);
  EXPECT_EQ(r.bottom, 1 + 2 * h);
  EXPECT_EQ(SendMessageA(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1 + h + 1)), 2);

  // Without LBS_NOTIFY a user's selection is not reported (the focus still is).
  message_log.clear();
  RECT r4 = item_rect(lb, 4);
  SendMessageA(lb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r4.left + 5, r4.top + 2));
  SendMessageA(lb, WM_LBUTTONUP, 0, MAKELPARAM(r4.left + 5, r4.top + 2));
  EXPECT_EQ(cursel(lb), 4);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(notifications(lb, LBN_SELCHANGE).empty());
  EXPECT_EQ(notifications(lb, LBN_SETFOCUS).size(), 1u);

  // A bigger font makes taller items.
  HFONT big = CreateFontA(30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  ASSERT_NE(big, nullptr);
  EXPECT_NE(SendMessageA(lb, WM_GETFONT, 0, 0), 0);
  SendMessageA(lb, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_EQ(SendMessageA(lb, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 30);
  DestroyWindow(lb);
  DeleteObject(big);
}

TEST_F(ListBox, PaintsItemsSelectionFrameScrollBarAndGreyWhenDisabled) {
  constexpr int w = 200, h = 100;
  HWND lb = make_list(WS_BORDER | WS_VSCROLL, 20, 20, w, h);
  ASSERT_NE(lb, nullptr);
  for (const char *t : {"MMMM", "WWWW", "HHHH"}) send_text(lb, LB_ADDSTRING, 0, t);
  UpdateWindow(lb);
  RECT bar{w - 1 - 17, 1, w - 1, h - 1};
  EXPECT_EQ(pixel(lb, 0, 0), frame);
  EXPECT_EQ(pixel(lb, w - 1, h / 2), frame);
  EXPECT_EQ(pixel(lb, w / 2, h - 1), frame);
  // Three items fit: no scroll bar.
  EXPECT_EQ(count_other(lb, bar, white, white), 0);
  RECT r0 = item_rect(lb, 0), r1 = item_rect(lb, 1), r3 = item_rect(lb, 2);
  r3.top += r3.bottom - r3.top;
  r3.bottom += r3.bottom - r3.top;
  EXPECT_GT(count_colour(lb, r0, black), 20);
  EXPECT_EQ(count_other(lb, r0, white, black), 0);
  EXPECT_EQ(count_other(lb, r3, white, white), 0) << "the row below the last item is empty";

  // The selected item: highlight with white text.
  SendMessageA(lb, LB_SETCURSEL, 1, 0);
  UpdateWindow(lb);
  EXPECT_EQ(pixel(lb, r1.right - 2, r1.top + 1), highlight);
  EXPECT_GT(count_colour(lb, r1, white), 20);
  EXPECT_EQ(count_other(lb, r1, white, highlight), 0);

  // Items that overflow bring the scroll bar.
  for (int i = 0; i < 20; i++) send_text(lb, LB_ADDSTRING, 0, "more");
  UpdateWindow(lb);
  EXPECT_EQ(count_colour(lb, bar, white), 0);
  EXPECT_GT(count_colour(lb, bar, RGB(96, 96, 96)), 10) << "the arrows";
  EXPECT_EQ(item_rect(lb, 0).right, w - 1 - 17);

  // With the focus, a dotted rectangle inverts every other pixel around
  // the selected item.
  SetFocus(lb);
  UpdateWindow(lb);
  const COLORREF inverted = RGB(255, 255 - 120, 255 - 215);
  EXPECT_EQ(pixel(lb, r1.left, r1.top), inverted);
  EXPECT_EQ(pixel(lb, r1.left + 1, r1.top), highlight);
  EXPECT_EQ(pixel(lb, r1.left + 2, r1.top), inverted);
  EXPECT_EQ(pixel(lb, r1.left, r1.bottom - 1), inverted);

  // Disabled: every text pixel grey, the selection in its disabled colour.
  EnableWindow(lb, FALSE);
  UpdateWindow(lb);
  EXPECT_GT(count_colour(lb, r0, grey_text), 20);
  EXPECT_EQ(count_other(lb, RECT{r0.left, r0.top, r0.right - 17, r0.bottom}, white, grey_text), 0);
  EXPECT_EQ(pixel(lb, r1.left + 1, r1.top + 1), disabled_highlight);
  EXPECT_EQ(count_colour(lb, r1, black), 0);
}

TEST_F(ListBox, MouseAndKeysSelectScrollAndNotify) {
  constexpr int w = 200, h = 120;
  HWND lb = make_list(WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 10, 10, w, h);
  ASSERT_NE(lb, nullptr);
  fill_items(lb, 30);
  int ih = static_cast<int>(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0));
  int rows = (h - 2) / ih;
  settle();
  message_log.clear();

  // A click selects, takes the focus and notifies the parent once.
  RECT r = item_rect(lb, 2);
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, r.left + 10, (r.top + r.bottom) / 2) + " click 1"));
  ASSERT_TRUE(pump_until([&] { return !notifications(lb, LBN_SELCHANGE).empty(); }, 5000));
  settle();
  EXPECT_EQ(cursel(lb), 2);
  EXPECT_EQ(GetFocus(), lb);
  auto sel = notifications(lb, LBN_SELCHANGE);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(LOWORD(sel[0].wparam), list_id);
  EXPECT_EQ(sel[0].hwnd, parent);
  EXPECT_EQ(notifications(lb, LBN_SETFOCUS).size(), 1u);

  // Keys move the selection, scroll it into view and notify.
  struct KeyCase {
    const char *key;
    int selection;
    int top;  // -1: not checked
  };
  const KeyCase keys[] = {
      {"Down", 3, 0},
      {"End", 29, 30 - rows},
      {"Home", 0, 0},
      {"Next", rows - 1, 0},
      {"Next", 2 * (rows - 1), -1},
      {"Prior", rows - 1, -1},
      {"Up", rows - 2, -1},
      // A typed letter selects the next item that begins with it.
      {"i", rows - 1, -1},
  };
  for (const KeyCase &k : keys) {
    SCOPED_TRACE(k.key);
    message_log.clear();
    ASSERT_TRUE(xdotool(std::string("key ") + k.key));
    ASSERT_TRUE(pump_until([&] { return !notifications(lb, LBN_SELCHANGE).empty(); }, 5000));
    EXPECT_EQ(cursel(lb), k.selection);
    if (k.top >= 0) {
      EXPECT_EQ(top_index(lb), k.top);
    }
  }
  // A key that cannot move the selection does not notify: Home twice, then
  // Down gives exactly one notification.
  ASSERT_TRUE(xdotool("key Home"));
  ASSERT_TRUE(pump_until([&] { return cursel(lb) == 0; }, 5000));
  message_log.clear();
  ASSERT_TRUE(xdotool("key Home key Down"));
  ASSERT_TRUE(pump_until([&] { return cursel(lb) == 1; }, 5000));
  settle();
  EXPECT_EQ(notifications(lb, LBN_SELCHANGE).size(), 1u);

  // A double click on an item.
  message_log.clear();
  r = item_rect(lb, 4);
  ASSERT_TRUE(
      xdotool("mousemove " + screen_at(lb, r.left + 10, (r.top + r.bottom) / 2) + " click --repeat 2 --delay 60 1"));
  ASSERT_TRUE(pump_until([&] { return !notifications(lb, LBN_DBLCLK).empty(); }, 5000));
  EXPECT_EQ(cursel(lb), 4);

  // The scroll bar: the down arrow scrolls one item, a click in the track
  // below the thumb one page, and the thumb dragged to the bottom to the end.
  // None of them changes the selection.
  int bar_x = w - 1 - 9;
  ASSERT_EQ(top_index(lb), 0);
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, bar_x, h - 1 - 8) + " click 1"));
  ASSERT_TRUE(pump_until([&] { return top_index(lb) == 1; }, 5000));
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, bar_x, h - 1 - 17 - 3) + " click 1"));
  ASSERT_TRUE(pump_until([&] { return top_index(lb) == 1 + rows; }, 5000));
  SendMessageA(lb, LB_SETTOPINDEX, 0, 0);
  UpdateWindow(lb);
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, bar_x, 1 + 17 + 3) + " mousedown 1 mousemove " +
                      screen_at(lb, bar_x, h / 2) + " mousemove " + screen_at(lb, bar_x, h + 60) + " mouseup 1"));
  ASSERT_TRUE(pump_until([&] { return top_index(lb) == 30 - rows && GetCapture() == nullptr; }, 5000));
  EXPECT_EQ(cursel(lb), 4);
  // The wheel scrolls three items a notch.
  SendMessageA(lb, LB_SETTOPINDEX, 0, 0);
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, 20, 20) + " click 5"));
  ASSERT_TRUE(pump_until([&] { return top_index(lb) == 3; }, 5000));
  EXPECT_EQ(cursel(lb), 4);
}

// The converter's way: the list box is subclassed, the subclass takes the
// progress message and hands everything on to the list box's procedure.
WNDPROC old_proc = nullptr;
std::vector<Logged> subclass_log;

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  subclass_log.push_back(Logged{hwnd, msg, wparam, lparam, 0});
  LRESULT r = CallWindowProcA(old_proc, hwnd, msg, wparam, lparam);
  if (msg == progress_message) return static_cast<LRESULT>(static_cast<uint32_t>(wparam) & 0xff) + 1000;
  return r;
}

bool subclass_saw(UINT msg) {
  for (const Logged &l : subclass_log)
    if (l.msg == msg) return true;
  return false;
}

TEST_F(ListBox, SubclassTakesTheProgressMessageFromAnotherProcess) {
  HWND lb = make_list(WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, 10, 10, 200, 100);
  ASSERT_NE(lb, nullptr);
  subclass_log.clear();
  old_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(lb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc)));
  ASSERT_NE(old_proc, nullptr);
  EXPECT_EQ(GetWindowLongPtrA(lb, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(subclass_proc));

  // List messages pass through the subclass and still work.
  EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "/b.flv"), 0);
  EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "/a.flv"), 0);
  EXPECT_EQ(all_items(lb), (std::vector<std::string>{"/a.flv", "/b.flv"}));
  EXPECT_TRUE(subclass_saw(LB_ADDSTRING));
  UpdateWindow(lb);
  EXPECT_TRUE(subclass_saw(WM_PAINT));
  EXPECT_GT(count_colour(lb, item_rect(lb, 0), black), 10);

  std::string handle = std::to_string(reinterpret_cast<uintptr_t>(lb));
  struct Case {
    const char *msg;
    const char *wparam;
    const char *lparam;
    const char *reply;
    bool reaches_subclass;
    WPARAM seen_wparam;
    LPARAM seen_lparam;
  };
  const std::string progress = std::to_string(progress_message);
  const std::string getcount = std::to_string(LB_GETCOUNT);
  const Case cases[] = {
      {progress.c_str(), "0", "0", "result 1000", true, 0, 0},
      {progress.c_str(), "57", "0", "result 1057", true, 57, 0},
      // The done message: all 32 bits of wparam set, lparam the failure mark.
      {progress.c_str(), "-1", "1", "result 1255", true, 0xFFFFFFFFu, 1},
      // List messages carry pointers or change the list: not from outside.
      {getcount.c_str(), "0", "0", "result 0", false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.msg) + " " + c.wparam);
    subclass_log.clear();
    Child sender = child_start({self_path(), handle, c.msg, c.wparam, c.lparam}, {"ZANTOR_CHILD_ROLE=send"});
    EXPECT_EQ(child_line(&sender, child_line_ms, true), "sending");
    EXPECT_EQ(child_line(&sender, child_line_ms, true), c.reply);
    EXPECT_EQ(child_wait(&sender), 0);
    const Logged *seen = nullptr;
    for (const Logged &l : subclass_log)
      if (l.msg == static_cast<UINT>(std::stoul(c.msg))) seen = &l;
    ASSERT_EQ(seen != nullptr, c.reaches_subclass);
    if (seen) {
      EXPECT_EQ(seen->wparam, c.seen_wparam);
      EXPECT_EQ(seen->lparam, c.seen_lparam);
    }
  }
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 2);

  // Destruction runs through the subclass too.
  subclass_log.clear();
  DestroyWindow(lb);
  EXPECT_TRUE(subclass_saw(WM_DESTROY));
  EXPECT_TRUE(subclass_saw(WM_NCDESTROY));
}

TEST_F(ListBox, DisabledIgnoresInputAndOthersSeeIt) {
  HWND lb = make_list(WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 10, 10, 200, 100);
  ASSERT_NE(lb, nullptr);
  fill_items(lb, 5);
  SendMessageA(lb, LB_SETCURSEL, 0, 0);
  SetFocus(lb);
  EnableWindow(lb, FALSE);
  EXPECT_FALSE(IsWindowEnabled(lb));
  EXPECT_NE(GetFocus(), lb);
  settle();
  message_log.clear();

  // A real click on an item, then one on the parent: when the parent has
  // its click, the list box's click has been dealt with.
  RECT r = item_rect(lb, 3);
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, r.left + 10, (r.top + r.bottom) / 2) + " click 1"));
  POINT outside{350, 250};
  ClientToScreen(parent, &outside);
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(outside.x) + " " + std::to_string(outside.y) + " click 1"));
  ASSERT_TRUE(pump_until([&] { return !logged(WM_LBUTTONUP).empty(); }, 5000));
  EXPECT_EQ(cursel(lb), 0);
  EXPECT_TRUE(logged(WM_COMMAND).empty());

  // Input sent straight to its procedure is ignored as well.
  SendMessageA(lb, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(lb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 10, r.top + 2));
  SendMessageA(lb, WM_LBUTTONUP, 0, MAKELPARAM(r.left + 10, r.top + 2));
  EXPECT_EQ(cursel(lb), 0);
  EXPECT_TRUE(logged(WM_COMMAND).empty());

  // Another process sees the state (that is how a running child notices
  // Cancel), and the change back.
  std::string handle = std::to_string(reinterpret_cast<uintptr_t>(lb));
  for (bool enabled : {false, true}) {
    EnableWindow(lb, enabled ? TRUE : FALSE);
    Child state = child_start({self_path(), handle}, {"ZANTOR_CHILD_ROLE=state"});
    EXPECT_EQ(child_line(&state, child_line_ms), enabled ? "1 1" : "1 0");
    child_wait(&state);
  }
  // Enabled again, a click selects.
  ASSERT_TRUE(xdotool("mousemove " + screen_at(lb, r.left + 10, (r.top + r.bottom) / 2) + " click 1"));
  ASSERT_TRUE(pump_until([&] { return cursel(lb) == 3; }, 5000));
}

}  // namespace
