// Window surfaces on a real X server: what a window's DCs draw is what the
// screen shows, captured with xwd and compared pixel by pixel with the
// surface as GetPixel reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform_display/helpers.h"
#include "support/test_support.h"

namespace {

// A window's content as the X server has it, read from an XWD dump.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  bool ok = false;
  COLORREF at(int x, int y) const {
    uint32_t p = pixels[size_t(y) * width + x];
    return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
  }
};

Capture capture(HWND hwnd) {
  Capture c;
  XwdPicture picture = xwd_capture(reinterpret_cast<uintptr_t>(hwnd));
  c.width = picture.width;
  c.height = picture.height;
  c.pixels = std::move(picture.pixels);
  c.ok = c.width > 0;
  return c;
}

// Counts the pixels where the screen differs from the window's surface.
int differences(HWND hwnd, const Capture &c) {
  HDC dc = GetDC(hwnd);
  int diff = 0;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++)
      if (GetPixel(dc, x, y) != c.at(x, y)) diff++;
  ReleaseDC(hwnd, dc);
  return diff;
}

// A capture taken once the screen agrees with the surface, or after a few
// tries: a window of another test program passing over ours is not a
// fault of the drawing, a surface that never shows is.
Capture capture_settled(HWND hwnd) {
  Capture c;
  for (int attempt = 0; attempt < 5; attempt++) {
    c = capture(hwnd);
    if (c.ok && differences(hwnd, c) == 0) break;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    settle();
  }
  return c;
}

int paints = 0;

// Paints a picture that uses every kind of drawing: erase, fills, a copy
// from a memory DC with a mono mask, lines and text.
LRESULT CALLBACK painter_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wparam, lparam);
  paints++;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH blue = CreateSolidBrush(RGB(20, 40, 200));
  HGDIOBJ old_brush = SelectObject(dc, blue);
  PatBlt(dc, 10, 10, 60, 30, PATCOPY);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ old_bm = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 16, 16, WHITENESS);
  PatBlt(mem, 4, 4, 8, 8, BLACKNESS);
  BitBlt(dc, 80, 10, 16, 16, mem, 0, 0, SRCINVERT);
  SelectObject(mem, old_bm);
  DeleteObject(bm);
  DeleteDC(mem);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  POINT pts[3] = {{5, 60}, {110, 75}, {111, 75}};
  Polyline(dc, pts, 3);
  HFONT font = CreateFontA(18, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, DRAFT_QUALITY, 0, "serif");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 120, 0));
  TextOutA(dc, 12, 78, "Quorv \xc3\xa9", 8);
  SelectObject(dc, old_font);
  DeleteObject(font);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  SelectObject(dc, old_brush);
  DeleteObject(blue);
  EndPaint(hwnd, &ps);
  return 0;
}

// Display tests may run side by side on one server: every test keeps its
// windows in its own corner of the screen, above other windows.
class GdiWindow : public testing::Test {
 protected:
  HWND hwnd = nullptr;
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = painter_proc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
      wc.lpszClassName = "GdiPainter";
      registered = RegisterClassA(&wc) != 0;
    }
    paints = 0;
  }
  void open(int x, int y) {
    hwnd = CreateWindowExA(WS_EX_TOPMOST, "GdiPainter", "painter", WS_POPUP | WS_VISIBLE, x, y, 130, 100, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(pump_until([] { return paints > 0; }, 3000));
    settle();
  }
  void TearDown() override {
    if (hwnd) DestroyWindow(hwnd);
    settle();
  }
};

}  // namespace

TEST_F(GdiWindow, ScreenShowsWhatWasPainted) {
  open(560, 420);
  Capture c = capture_settled(hwnd);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.width, 130);
  ASSERT_EQ(c.height, 100);
  EXPECT_EQ(differences(hwnd, c), 0);
  // The picture is really there, not just equal: the class background, the
  // fill, the inverted mask square and the text colour.
  EXPECT_EQ(c.at(0, 0), RGB(192, 192, 192));
  EXPECT_EQ(c.at(10, 10), RGB(20, 40, 200));
  EXPECT_EQ(c.at(84, 14), RGB(192, 192, 192));
  EXPECT_EQ(c.at(80, 10), RGB(63, 63, 63));
  EXPECT_EQ(c.at(5, 60), RGB(200, 0, 0));
  int text = 0;
  for (int y = 78; y < 96; y++)
    for (int x = 12; x < 120; x++)
      if (c.at(x, y) == RGB(0, 120, 0)) text++;
  EXPECT_GT(text, 30);
}

// Drawing outside painting reaches the screen at ReleaseDC; drawing with a
// DC that stays open reaches it before the next wait.
TEST_F(GdiWindow, GetDcDrawingIsPushedAtReleaseAndBeforeWaiting) {
  open(720, 420);
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  PatBlt(dc, 0, 0, 50, 50, BLACKNESS);
  ReleaseDC(hwnd, dc);
  Capture c = capture(hwnd);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.at(49, 49), RGB(0, 0, 0));
  EXPECT_EQ(differences(hwnd, c), 0);

  dc = GetDC(hwnd);
  PatBlt(dc, 60, 0, 70, 100, WHITENESS);
  // GetMessageA blocks until the timer fires, and pushes the surfaces
  // before it blocks. The wait is the point: a blocking GetMessageA.
  SetTimer(hwnd, 7, 30, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) && m.message != WM_TIMER) DispatchMessageA(&m);
  KillTimer(hwnd, 7);
  c = capture(hwnd);
  EXPECT_EQ(c.at(100, 50), RGB(255, 255, 255));
  EXPECT_EQ(differences(hwnd, c), 0);
  ReleaseDC(hwnd, dc);
}

// Text drawn outside painting reaches the screen with all of its ink, also
// where glyphs lean left of the start or past their advance.
TEST_F(GdiWindow, GetDcTextReachesTheScreenWithAllItsInk) {
  open(720, 520);
  struct Case {
    const char *face;
    int height;
    bool italic;
    const char *text;
    int x;
  } cases[] = {{"serif", 40, true, "jfj", 40},
               {"sans-serif", 36, true, "fff", 10},
               {"serif", 44, true, "Wj", 70},
               {"monospace", 30, false, "jyj", 20}};
  for (const Case &t : cases) {
    SCOPED_TRACE(std::string(t.face) + " " + t.text);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    PatBlt(dc, 0, 0, 130, 100, WHITENESS);
    ReleaseDC(hwnd, dc);
    dc = GetDC(hwnd);
    HFONT font =
        CreateFontA(t.height, 0, 0, 0, FW_NORMAL, t.italic, 0, 0, ANSI_CHARSET, 0, 0, DRAFT_QUALITY, 0, t.face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, t.x, 20, t.text, int(strlen(t.text)));
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, dc);
    Capture c = capture(hwnd);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(differences(hwnd, c), 0);
  }
}

// An exposed area is served from the surface, without WM_PAINT.
TEST_F(GdiWindow, ExposeIsServedFromTheSurface) {
  open(560, 560);
  HDC dc = GetDC(hwnd);
  PatBlt(dc, 0, 0, 130, 100, DSTINVERT);
  ReleaseDC(hwnd, dc);
  int before = paints;
  HWND cover = CreateWindowExA(WS_EX_TOPMOST, "GdiPainter", "cover", WS_POPUP | WS_VISIBLE, 540, 540, 200, 200, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(cover, nullptr);
  settle();
  DestroyWindow(cover);
  settle();
  EXPECT_EQ(paints, before + 1);  // only the cover window painted
  Capture c = capture_settled(hwnd);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(differences(hwnd, c), 0);
  EXPECT_EQ(c.at(0, 0), RGB(63, 63, 63));
}

// A resized window keeps its surface in step with the client area.
TEST_F(GdiWindow, ResizeGrowsTheSurface) {
  open(800, 560);
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  settle();
  HDC dc = GetDC(hwnd);
  EXPECT_NE(GetPixel(dc, 199, 149), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, 200, 149), CLR_INVALID);
  PatBlt(dc, 150, 100, 50, 50, BLACKNESS);
  ReleaseDC(hwnd, dc);
  Capture c = capture_settled(hwnd);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.width, 200);
  EXPECT_EQ(differences(hwnd, c), 0);
  EXPECT_EQ(c.at(199, 149), RGB(0, 0, 0));
}

namespace {

int stripe_offset = 0;
RECT last_paint{};

COLORREF stripe_colour(int row) { return RGB((row * 7) & 255, (row * 13) & 255, (row / 3) & 255); }

// Paints row y in the colour of content row y + stripe_offset, only where
// asked to.
LRESULT CALLBACK stripes_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wparam, lparam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  last_paint = ps.rcPaint;
  for (LONG y = ps.rcPaint.top; y < ps.rcPaint.bottom; y++) {
    HBRUSH b = CreateSolidBrush(stripe_colour(y + stripe_offset));
    RECT row{ps.rcPaint.left, y, ps.rcPaint.right, y + 1};
    FillRect(dc, &row, b);
    DeleteObject(b);
  }
  EndPaint(hwnd, &ps);
  return 0;
}

}  // namespace

// The toolkit scrolls inside one window with ScrollDC, invalidates what was
// uncovered with InvalidateRgn and repaints it with UpdateWindow: the result
// on screen equals a full repaint of the scrolled content.
TEST(GdiWindowScroll, ScrollDcInvalidateRgnUpdateWindow) {
  SKIP_WITHOUT_DISPLAY();
  WNDCLASSA wc{};
  wc.lpfnWndProc = stripes_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "GdiStripes";
  ASSERT_NE(RegisterClassA(&wc), 0u);
  stripe_offset = 0;
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "GdiStripes", "stripes", WS_POPUP | WS_VISIBLE, 900, 420, 60, 90, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  UpdateWindow(hwnd);
  settle();
  for (int step : {10, -25, 3}) {
    stripe_offset += step;
    HDC dc = GetDC(hwnd);
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(ScrollDC(dc, 0, -step, nullptr, nullptr, update, nullptr));
    ReleaseDC(hwnd, dc);
    RECT box;
    GetRgnBox(update, &box);
    EXPECT_EQ(box.bottom - box.top, step > 0 ? step : -step);
    InvalidateRgn(hwnd, update, FALSE);
    DeleteObject(update);
    UpdateWindow(hwnd);
    EXPECT_EQ(last_paint.top, box.top);
    EXPECT_EQ(last_paint.bottom, box.bottom);
    Capture c = capture_settled(hwnd);
    ASSERT_TRUE(c.ok);
    int wrong = 0;
    for (int y = 0; y < 90; y++)
      for (int x = 0; x < 60; x++)
        if (c.at(x, y) != stripe_colour(y + stripe_offset)) wrong++;
    EXPECT_EQ(wrong, 0) << "after a step of " << step;
  }
  DestroyWindow(hwnd);
  settle();
}

// A child window has a surface of its own, shown inside its parent.
TEST(GdiWindowChild, ChildSurfaceShowsInsideTheParent) {
  SKIP_WITHOUT_DISPLAY();
  HWND parent = make_window(WS_POPUP | WS_VISIBLE, 640, 640, 120, 80);
  ASSERT_NE(parent, nullptr);
  SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  HWND child = make_window(WS_CHILD | WS_VISIBLE, 20, 10, 50, 40, parent, 5);
  ASSERT_NE(child, nullptr);
  settle();
  HDC pdc = GetDC(parent), cdc = GetDC(child);
  ASSERT_NE(pdc, nullptr);
  ASSERT_NE(cdc, nullptr);
  PatBlt(pdc, 0, 0, 120, 80, WHITENESS);
  PatBlt(cdc, 0, 0, 50, 40, BLACKNESS);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{10, 10, 20, 20};
  FillRect(cdc, &r, red);
  DeleteObject(red);
  ReleaseDC(child, cdc);
  ReleaseDC(parent, pdc);
  // The parent's own surface is white under the child, so the screen and
  // that surface differ there on purpose: read the screen once.
  Capture c = capture(parent);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.at(20, 10), RGB(0, 0, 0));    // the child's corner
  EXPECT_EQ(c.at(35, 25), RGB(255, 0, 0));  // its red square
  EXPECT_EQ(c.at(70, 50), RGB(255, 255, 255));
  Capture cc = capture_settled(child);
  ASSERT_TRUE(cc.ok);
  EXPECT_EQ(cc.width, 50);
  EXPECT_EQ(differences(child, cc), 0);
  DestroyWindow(parent);
  settle();
}
