// Window classes, windows, window words, subclassing, destruction, text,
// geometry, enabled state and the paint side of the queue.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform_display/helpers.h"
#include "support/test_support.h"

namespace {

// Each test starts on an empty message_log, so index checks such as message_log[0] see only that
// test's own messages; without a display every test is skipped.
class Windows : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    message_log.clear();
  }
};

// Keeps the log's order, since the outer loop walks message_log and the inner one only picks
// kinds. For example, with {WM_DESTROY} it yields the destroy messages in the order the windows
// received them, which is what the destruction-order checks compare.
std::vector<std::pair<HWND, UINT>> log_of(std::initializer_list<UINT> msgs) {
  std::vector<std::pair<HWND, UINT>> out;
  for (const Logged &l : message_log)
    for (UINT m : msgs)
      if (l.msg == m) out.emplace_back(l.hwnd, l.msg);
  return out;
}

TEST_F(Windows, ClassNamesAreCaseInsensitiveAndStayWhileWindowsExist) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Case Test";
  ASSERT_NE(RegisterClassA(&wc), 0u);
  // Only the case differs from the name registered above, so this second registration is refused
  // with ERROR_CLASS_ALREADY_EXISTS (1410).
  wc.lpszClassName = "CASE TEST";
  EXPECT_EQ(RegisterClassA(&wc), 0u);
  EXPECT_EQ(GetLastError(), 1410u);
  HWND w = CreateWindowExA(0, "case test", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // A class cannot go while a window of it lives (ERROR_CLASS_HAS_WINDOWS, 1412). Once w is
  // destroyed, unregistering under a third casing succeeds, a repeat fails, and creating with the
  // class then returns null.
  EXPECT_FALSE(UnregisterClassA("Case Test", nullptr));
  EXPECT_EQ(GetLastError(), 1412u);
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassA("cASE tEST", nullptr));
  EXPECT_FALSE(UnregisterClassA("Case Test", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "Case Test", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Logs every message before answering, so the handle of a window whose creation is refused can
// still be read from message_log[0] even though CreateWindowExA returns null.
LRESULT CALLBACK refuse_create(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  message_log.push_back(Logged{hwnd, msg, wparam, lparam, 0});
  if (msg == WM_CREATE) return -1;
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(Windows, CreationMessagesCarryTheCreateStruct) {
  int param = 0;
  HWND w = CreateWindowExA(0, recorder_class(), "title", WS_POPUP, 10, 20, 30, 40, nullptr, nullptr,
                           GetModuleHandleA(nullptr), &param);
  ASSERT_NE(w, nullptr);
  // Guards the two indexed reads below.
  ASSERT_GE(message_log.size(), 2u);
  EXPECT_EQ(message_log[0].msg, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(message_log[1].msg, static_cast<UINT>(WM_CREATE));
  // The create struct is only valid during the call; its address is the same.
  EXPECT_EQ(message_log[0].lparam, message_log[1].lparam);
  char text[16];
  GetWindowTextA(w, text, sizeof text);
  EXPECT_STREQ(text, "title");
  DestroyWindow(w);

  // WM_CREATE answering -1 fails the creation and destroys the window.
  WNDCLASSA wc{};
  wc.lpfnWndProc = refuse_create;
  wc.lpszClassName = "Refuse";
  RegisterClassA(&wc);
  message_log.clear();
  EXPECT_EQ(CreateWindowExA(0, "Refuse", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_FALSE(message_log.empty());
  // The refused window's handle is known only from the log, because creation returned nothing.
  HWND refused = message_log[0].hwnd;
  EXPECT_FALSE(IsWindow(refused));
  // A refused WM_CREATE still runs the destruction, and it runs exactly once.
  EXPECT_EQ(logged(WM_DESTROY).size(), 1u);
}

// Kept in a global because the callback has no other place for state. It must be set before
// subclass_proc first runs, or CallWindowProcA would get a null procedure.
WNDPROC original_proc = nullptr;
int subclass_calls = 0;
// Only WM_USER + 9 is counted and gets 100 added. The test expects exactly 100, so the recorder's
// own answer to that message is 0.
LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 9) {
    subclass_calls++;
    return 100 + CallWindowProcA(original_proc, hwnd, msg, wparam, lparam);
  }
  return CallWindowProcA(original_proc, hwnd, msg, wparam, lparam);
}

TEST_F(Windows, WindowWordsAndSubclassing) {
  HWND parent = make_window(WS_POPUP, 0, 0, 100, 100);
  // The last argument, 42, comes back as the window's GWLP_ID below.
  HWND w = make_window(WS_CHILD, 0, 0, 10, 10, parent, 42);
  ASSERT_TRUE(parent && w);
  int a = 0, b = 0;
  struct Case {
    int index;
    LONG_PTR value;
  };
  // Extra words at offsets 0 and 8 hold pointers; the user data holds a negative value. Each set
  // returns the value it replaced, which is checked against a read taken just before.
  const Case cases[] = {
      {0, reinterpret_cast<LONG_PTR>(&a)}, {8, reinterpret_cast<LONG_PTR>(&b)}, {GWLP_USERDATA, -5}, {GWLP_ID, 77}};
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_ID), 42);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    LONG_PTR before = GetWindowLongPtrA(w, c.index);
    EXPECT_EQ(SetWindowLongPtrA(w, c.index, c.value), before);
    EXPECT_EQ(GetWindowLongPtrA(w, c.index), c.value);
  }
  // Extra words end at cbWndExtra (16 bytes here).
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(w, 9), 0);
  EXPECT_EQ(GetLastError(), 1413u);
  EXPECT_EQ(SetWindowLongPtrA(w, 16, 1), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, -100), 0);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD);
  EXPECT_EQ(GetParent(w), parent);
  EXPECT_EQ(GetParent(parent), nullptr);

  // Class words: icons and cursors are kept as given.
  HICON icon = reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1234));
  // Set through w and read through parent: both windows are of the recorder class, so a class word
  // is shared by every window of that class.
  SetClassLongPtrA(w, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
  EXPECT_EQ(GetClassLongPtrA(parent, GCLP_HICON), reinterpret_cast<UINT_PTR>(icon));
  // Reset, so windows of the class in later tests do not carry the made-up icon.
  SetClassLongPtrA(w, GCLP_HICON, 0);

  // Subclassing: the new procedure sees the message first and hands it on.
  original_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC));
  EXPECT_EQ(original_proc, recorder_proc);
  EXPECT_EQ(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc)),
            reinterpret_cast<LONG_PTR>(recorder_proc));
  subclass_calls = 0;
  message_log.clear();
  // Both the sent and the posted message pass through the subclass first. That makes two subclass
  // calls, and the recorder still logs both because the subclass hands them on.
  EXPECT_EQ(SendMessageA(w, WM_USER + 9, 1, 2), 100);
  PostMessageA(w, WM_USER + 9, 3, 4);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, w, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(&m), 100);
  EXPECT_EQ(subclass_calls, 2);
  EXPECT_EQ(logged(WM_USER + 9).size(), 2u);
  // The subclass still sees WM_DESTROY.
  message_log.clear();
  // Destroying the parent reaches the subclassed child too: the parent's WM_DESTROY comes first,
  // then the child's.
  DestroyWindow(parent);
  EXPECT_EQ(log_of({WM_DESTROY}), (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY}, {w, WM_DESTROY}}));
  // After destruction, reads of the gone window's extra words give 0.
  EXPECT_EQ(GetWindowLongPtrA(w, 0), 0);
}

TEST_F(Windows, DestroyGoesToTheWindowThenItsChildren) {
  HWND p = make_window(WS_POPUP, 0, 0, 100, 100);
  HWND c1 = make_window(WS_CHILD, 0, 0, 50, 50, p);
  HWND g = make_window(WS_CHILD, 0, 0, 10, 10, c1);
  HWND c2 = make_window(WS_CHILD, 50, 50, 50, 50, p);
  // A popup created with p as its parent is owned by p, not a child of it, yet GetParent still
  // reports p.
  HWND owned = CreateWindowExA(0, recorder_class(), "owned", WS_POPUP, 0, 0, 10, 10, p, nullptr, nullptr, nullptr);
  ASSERT_TRUE(p && c1 && g && c2 && owned);
  EXPECT_EQ(GetParent(owned), p);
  message_log.clear();
  EXPECT_TRUE(DestroyWindow(p));
  using V = std::vector<std::pair<HWND, UINT>>;
  // WM_DESTROY reaches the owned window first, then the window itself, then its children top-down
  // (c1, g, c2). WM_NCDESTROY instead goes bottom-up: g before c1, and p last.
  EXPECT_EQ(log_of({WM_DESTROY}),
            (V{{owned, WM_DESTROY}, {p, WM_DESTROY}, {c1, WM_DESTROY}, {g, WM_DESTROY}, {c2, WM_DESTROY}}));
  EXPECT_EQ(log_of({WM_NCDESTROY}),
            (V{{owned, WM_NCDESTROY}, {g, WM_NCDESTROY}, {c1, WM_NCDESTROY}, {c2, WM_NCDESTROY}, {p, WM_NCDESTROY}}));
  for (HWND h : {p, c1, g, c2, owned}) EXPECT_FALSE(IsWindow(h));
  // Once windows are gone, DestroyWindow fails, SendMessageA answers 0 and PostMessageA fails.
  EXPECT_FALSE(DestroyWindow(p));
  EXPECT_EQ(SendMessageA(c1, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(g, WM_USER, 0, 0));

  // WM_CLOSE's default is to destroy the window.
  HWND w = make_window(WS_POPUP, 0, 0, 10, 10);
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(Windows, TextIsUtf8AndFoundByFindWindow) {
  HWND w = make_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ASSERT_NE(w, nullptr);
  // The title is 11 bytes: G and r take one each, ü and ß two each, e and the space one each, and
  // ☺ three.
  const char *title =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x98\xba";  // "Grüße ☺"
  EXPECT_TRUE(SetWindowTextA(w, title));
  char buf[64];
  EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), static_cast<int>(strlen(title)));
  EXPECT_STREQ(buf, title);
  EXPECT_EQ(GetWindowTextLengthA(w), static_cast<int>(strlen(title)));
  // A short buffer never ends in the middle of a character.
  EXPECT_EQ(GetWindowTextA(w, buf, 4), 2);
  EXPECT_STREQ(buf, "Gr");
  EXPECT_EQ(GetWindowTextA(w, buf, 5), 4);
  EXPECT_STREQ(buf, "Gr\xc3\xbc");
  EXPECT_EQ(FindWindowA(nullptr, title), w);
  // When a class is given, both it and the title must match; a wrong class finds nothing.
  EXPECT_EQ(FindWindowA("RECORDER", title), w);
  EXPECT_EQ(FindWindowA("Other", title), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "no such title"), nullptr);
  // Child windows are not found.
  HWND c = make_window(WS_CHILD, 0, 0, 10, 10, w);
  SetWindowTextA(c, "child text");
  EXPECT_EQ(FindWindowA(nullptr, "child text"), nullptr);
  DestroyWindow(w);
  // A destroyed window is no longer found by its title.
  EXPECT_EQ(FindWindowA(nullptr, title), nullptr);
}

TEST_F(Windows, FrameGeometryAndMoves) {
  // WS_CAPTION: a 3-pixel dialog frame and a 19-pixel caption around the
  // client area, which is the X window.
  HWND w = make_window(WS_CAPTION | WS_SYSMENU, 100, 100, 300, 200);
  ASSERT_NE(w, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 300);
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 300 - 2 * GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(r.bottom, 200 - 2 * GetSystemMetrics(SM_CYDLGFRAME) - GetSystemMetrics(SM_CYCAPTION));
  POINT p{0, 0};
  ClientToScreen(w, &p);
  // The client origin is 100 + 3 = 103 across and 100 + 3 + 19 = 122 down.
  EXPECT_EQ(p.x, 103);
  EXPECT_EQ(p.y, 122);

  HWND c = make_window(WS_CHILD, 10, 20, 50, 40, w);
  p = POINT{1, 2};
  ClientToScreen(c, &p);
  // The child's client point (1, 2) sits at 103 + 10 + 1 = 114 and 122 + 20 + 2 = 144;
  // ScreenToClient maps it back.
  EXPECT_EQ(p.x, 114);
  EXPECT_EQ(p.y, 144);
  ScreenToClient(c, &p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);

  message_log.clear();
  // The size changes but the position does not, so only WM_SIZE is sent. Its client size is 400 -
  // 6 = 394 wide and 250 - 6 - 19 = 225 high.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  auto sizes = logged(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(LOWORD(sizes[0].lparam), 394);
  EXPECT_EQ(HIWORD(sizes[0].lparam), 225);
  EXPECT_TRUE(logged(WM_MOVE).empty());
  message_log.clear();
  // The position changes but the size does not, so only WM_MOVE is sent. It carries the client
  // origin, 50 + 3 = 53 and 60 + 3 + 19 = 82, not the frame's.
  ASSERT_TRUE(MoveWindow(w, 50, 60, 400, 250, FALSE));
  auto moves = logged(WM_MOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lparam), 53);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lparam), 82);
  EXPECT_TRUE(logged(WM_SIZE).empty());
  DestroyWindow(w);
}

TEST_F(Windows, EnabledAndVisibleState) {
  HWND w = make_window(WS_POPUP, 0, 0, 100, 100);
  HWND c = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w);
  ASSERT_TRUE(w && c);
  EXPECT_TRUE(IsWindowEnabled(w));
  message_log.clear();
  // EnableWindow returns whether the window was disabled before the call. WM_ENABLE goes out only
  // on an actual change, which is why two are logged, not three.
  EXPECT_FALSE(EnableWindow(w, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(EnableWindow(w, FALSE));  // was disabled; no second WM_ENABLE
  EXPECT_TRUE(EnableWindow(w, TRUE));
  EXPECT_TRUE(IsWindowEnabled(w));
  auto enables = logged(WM_ENABLE);
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].wparam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(enables[1].wparam, static_cast<WPARAM>(TRUE));

  // A visible child of a hidden window is not visible.
  EXPECT_FALSE(IsWindowVisible(c));
  // ShowWindow returns whether the window was visible before, so showing the hidden one returns
  // FALSE and hiding it returns TRUE.
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_FALSE(IsIconic(w));
  DestroyWindow(w);
}

TEST_F(Windows, UpdateAreaPaintAndErase) {
  HWND w = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
  ASSERT_NE(w, nullptr);
  settle();
  RECT r;
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  struct Case {
    const char *name;
    std::vector<RECT> invalid;
    std::vector<RECT> valid;
    bool has_update;
    RECT expected;
  };
  const std::vector<Case> cases = {
      {"one rectangle", {{10, 10, 20, 30}}, {}, true, {10, 10, 20, 30}},
      {"two make their bounds", {{10, 10, 20, 30}, {50, 5, 60, 15}}, {}, true, {10, 5, 60, 30}},
      {"clipped to the client area", {{-10, 90, 300, 150}}, {}, true, {0, 90, 200, 100}},
      {"outside is nothing", {{300, 300, 310, 310}}, {}, false, {0, 0, 0, 0}},
      {"all of it", {{0, 0, 0, 0}}, {}, true, {0, 0, 200, 100}},
      {"validated completely", {{10, 10, 20, 20}}, {{0, 0, 50, 50}}, false, {0, 0, 0, 0}},
      {"validated top band", {{10, 10, 20, 30}}, {{0, 0, 200, 20}}, true, {10, 20, 20, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with nothing invalid.
    ValidateRect(w, nullptr);
    // A case rectangle with right 0 stands for null, that is, the whole client area.
    for (const RECT &i : c.invalid) InvalidateRect(w, i.right ? &i : nullptr, FALSE);
    for (const RECT &v : c.valid) ValidateRect(w, &v);
    // When there is no update area, GetUpdateRect still writes an all-zero rectangle, which the
    // field checks rely on. Example: the top band of 20 rows is validated out of {10, 10, 20, 30},
    // leaving {10, 20, 20, 30}.
    EXPECT_EQ(GetUpdateRect(w, &r, FALSE), c.has_update);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }

  // BeginPaint takes the area and the erase request; UpdateWindow paints
  // at once, and not again when nothing is invalid.
  ValidateRect(w, nullptr);
  RECT area{5, 6, 7, 8};
  // Erase is requested, so UpdateWindow sends WM_ERASEBKGND as well as WM_PAINT, once each,
  // leaving nothing invalid. The second UpdateWindow therefore sends no further paint.
  InvalidateRect(w, &area, TRUE);
  message_log.clear();
  EXPECT_TRUE(UpdateWindow(w));
  ASSERT_EQ(logged(WM_PAINT).size(), 1u);
  EXPECT_EQ(logged(WM_ERASEBKGND).size(), 1u);
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  UpdateWindow(w);
  EXPECT_EQ(logged(WM_PAINT).size(), 1u);

  PAINTSTRUCT ps;
  // No erase is requested this time, so fErase stays false. BeginPaint validates the area, so no
  // WM_PAINT is left queued after EndPaint.
  InvalidateRect(w, &area, FALSE);
  BeginPaint(w, &ps);
  EXPECT_EQ(ps.rcPaint.left, 5);
  EXPECT_EQ(ps.rcPaint.bottom, 8);
  EXPECT_FALSE(ps.fErase);
  EndPaint(w, &ps);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));

  // A hidden window gets no WM_PAINT until it is shown.
  InvalidateRect(w, nullptr, FALSE);
  // While the window is hidden, the update area stays but no WM_PAINT is offered. SW_SHOWNA shows
  // the window without activating it, and the paint appears again.
  ShowWindow(w, SW_HIDE);
  EXPECT_FALSE(PeekMessageA(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  ShowWindow(w, SW_SHOWNA);
  EXPECT_TRUE(PeekMessageA(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  DestroyWindow(w);
}

// What the window manager reads: every top-level names the program and
// its process; an owned one is transient for its owner, also when the owner
// is changed later; a child window carries none of it.
TEST_F(Windows, TopLevelsNameTheProgramAndTheirOwner) {
  // Runs the external xprop tool on the window. The handle's number is used as the X window id,
  // and transient_for below formats it in hex the same way.
  auto xprop = [](HWND w, const char *properties) {
    return command_output("xprop -id " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + properties);
  };
  HWND owner =
      CreateWindowExA(0, recorder_class(), "owner", WS_CAPTION, 10, 10, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND other =
      CreateWindowExA(0, recorder_class(), "other", WS_CAPTION, 10, 10, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND owned =
      CreateWindowExA(0, recorder_class(), "owned", WS_CAPTION, 10, 10, 50, 50, owner, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, recorder_class(), "", WS_CHILD, 0, 0, 5, 5, owner, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner && other && owned && child);
  char transient[64];
  // Builds the exact line xprop prints when a transient-for property exists, so the comparisons
  // below are whole-output matches.
  auto transient_for = [&](HWND w) {
    snprintf(transient, sizeof transient, "WM_TRANSIENT_FOR(WINDOW): window id # 0x%lx\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)));
    return std::string(transient);
  };
  std::string props = xprop(owner, "WM_CLASS _NET_WM_PID WM_TRANSIENT_FOR");
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"zantor\", \"Zantor\"\n"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()) + "\n"), std::string::npos) << props;
  EXPECT_NE(props.find("WM_TRANSIENT_FOR:  not found."), std::string::npos) << props;
  EXPECT_EQ(xprop(owned, "WM_TRANSIENT_FOR"), transient_for(owner));
  // Changing the owner through GWLP_HWNDPARENT rewrites the X property. Setting it to 0 removes
  // the property altogether.
  SetWindowLongPtrA(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(other));
  EXPECT_EQ(xprop(owned, "WM_TRANSIENT_FOR"), transient_for(other));
  SetWindowLongPtrA(owned, GWLP_HWNDPARENT, 0);
  EXPECT_NE(xprop(owned, "WM_TRANSIENT_FOR").find("not found"), std::string::npos);
  // A child window gets no WM_CLASS of its own.
  EXPECT_NE(xprop(child, "WM_CLASS").find("not found"), std::string::npos);
  DestroyWindow(owned);
  DestroyWindow(other);
  DestroyWindow(owner);
}

}  // namespace
