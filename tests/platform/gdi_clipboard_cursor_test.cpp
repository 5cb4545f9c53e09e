// Global memory, the clipboard's rules inside one process, and cursor and
// icon handles. (The X side is exercised by the display tests.)
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/platform/gdi_helpers.h"

namespace {

HGLOBAL text_block(const char *s) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, strlen(s) + 1);
  std::memcpy(GlobalLock(h), s, strlen(s) + 1);
  GlobalUnlock(h);
  return h;
}

std::string clipboard_text() {
  std::string out;
  if (!OpenClipboard(nullptr)) return "<not opened>";
  HGLOBAL h = GetClipboardData(CF_TEXT);
  if (h) {
    const char *p = static_cast<const char *>(GlobalLock(h));
    out = p ? p : "<no lock>";
    GlobalUnlock(h);
  } else {
    out = "<none>";
  }
  CloseClipboard();
  return out;
}

}  // namespace

TEST(GdiGlobal, BlocksLockCountAndFree) {
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GlobalSize(m), 10u);
  char *p = static_cast<char *>(GlobalLock(m));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(GlobalLock(m), p);
  EXPECT_TRUE(GlobalUnlock(m));   // still locked once
  EXPECT_FALSE(GlobalUnlock(m));  // now unlocked
  EXPECT_FALSE(GlobalUnlock(m));
  EXPECT_EQ(GlobalFree(m), nullptr);
  EXPECT_EQ(GlobalFree(m), m);  // not a live block any more
  EXPECT_EQ(GlobalLock(m), nullptr);
  EXPECT_EQ(GlobalSize(m), 0u);
  // A fixed block's handle is its address.
  HGLOBAL f = GlobalAlloc(GPTR, 4);
  EXPECT_EQ(GlobalLock(f), static_cast<void *>(f));
  GlobalUnlock(f);
  EXPECT_EQ(GlobalFree(f), nullptr);
  HGLOBAL empty = GlobalAlloc(GHND, 0);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  GlobalFree(empty);
  EXPECT_EQ(GlobalAlloc(GHND, size_t(1) << 40), nullptr);
}

TEST(GdiClipboard, OpenSetGetRules) {
  // The rules hold with or without a display; without one this test cannot
  // race the display tests for the one clipboard of the server.
  unsetenv("DISPLAY");
  // Nothing works on a closed clipboard.
  HGLOBAL h = text_block("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(2 /* CF_BITMAP */, h), nullptr);
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(2));
  EXPECT_EQ(clipboard_text(), "x");

  // Replacing the text frees the old block (the clipboard owns it).
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  HGLOBAL h2 = text_block("a\r\nb \xc3\xa9");
  SetClipboardData(CF_TEXT, h2);
  CloseClipboard();
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(clipboard_text(), "a\r\nb \xc3\xa9");
}

TEST(GdiCursor, SystemAndMadeCursors) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);  // shared
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(12345)), nullptr);
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(uintptr_t(1)), IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, "named"), nullptr);
  // System cursors survive DestroyCursor.
  EXPECT_TRUE(DestroyCursor(arrow));
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);

  uint8_t and_plane[32 * 4], xor_plane[32 * 4];
  std::memset(and_plane, 0xFF, sizeof and_plane);
  std::memset(xor_plane, 0, sizeof xor_plane);
  and_plane[0] = 0x7F;  // one black pixel
  HCURSOR made = CreateCursor(nullptr, 0, 0, 32, 32, and_plane, xor_plane);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(CreateCursor(nullptr, 0, 0, 0, 32, and_plane, xor_plane), nullptr);
  EXPECT_EQ(CreateCursor(nullptr, 0, 0, 32, -1, and_plane, xor_plane), nullptr);
  EXPECT_EQ(CreateCursor(nullptr, 0, 0, 32, 32, nullptr, xor_plane), nullptr);

  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(SetCursor(made), wait);
  EXPECT_EQ(GetCursor(), made);
  // Destroying the shown cursor leaves none shown; a dead handle is refused.
  EXPECT_TRUE(DestroyCursor(made));
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_FALSE(DestroyCursor(made));
  EXPECT_EQ(SetCursor(made), nullptr);
  EXPECT_EQ(GetCursor(), nullptr);
  SetCursor(before);
}

TEST(GdiCursor, IconsFromBitmaps) {
  HICON app = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), app);
  EXPECT_TRUE(DestroyIcon(app));
  EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), app);

  HBITMAP colour = CreateBitmap(16, 16, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  // The icon keeps its own copy: the bitmaps may go.
  DeleteObject(colour);
  DeleteObject(mask);
  EXPECT_EQ(CreateIconIndirect(&ii), nullptr);  // dead bitmaps
  EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
  // An icon serves as a cursor too.
  HCURSOR prev = SetCursor(icon);
  EXPECT_EQ(SetCursor(prev), icon);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
}
