// The converter window's parts on a real display: the list box procedure
// with the progress protocol, the progress bar's and the header's drawing,
// and an empty Start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "converter/converter.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "transcoder/progress.h"

namespace {

class ConverterWindowParts : public ::testing::Test {
 protected:
  ConverterWindow cw;

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    static char name[] = "zantor";
    static char *argv[] = {name, nullptr};
    ASSERT_EQ(converter_build(&cw, 1, argv), 1);
    ASSERT_NE(cw.file_list, nullptr);
    ASSERT_EQ(progress_window, cw.file_list);
  }
  void TearDown() override {
    if (cw.converter_app) app_delete(cw.converter_app);
    progress_window = nullptr;
  }
};

TEST_F(ConverterWindowParts, ListBoxTakesTheProgressProtocol) {
  // Only the child process's end ends the wait: no message, done or not,
  // changes the batch's state. A failure mark is kept; a done message fills
  // the bar, failed or not; after Cancel the cancelled child's reports
  // leave the bar where it was.
  struct Step {
    WPARAM wparam;
    LPARAM lparam;
    int cancelled;
    int bar;     // the bar's value afterwards
    int failed;  // the child's failure mark afterwards
  } steps[] = {
      {0, 0, 0, 0, 0},
      {42, 0, 0, 42, 0},
      {101, 0, 0, 42, 0},                                       // out of range: no change
      {static_cast<WPARAM>(0x100000000ull | 37), 0, 0, 37, 0},  // only the low 32 bits count
      {50, PROGRESS_FAILED, 0, 50, 1},
      {PROGRESS_DONE, 0, 0, 100, 0},
      {PROGRESS_DONE | static_cast<WPARAM>(0xF00000000ull), PROGRESS_FAILED, 0, 100, 1},
      {64, 0, 1, 37, 0},
      {PROGRESS_DONE, 0, 1, 37, 0},
      {PROGRESS_DONE, PROGRESS_FAILED, 1, 37, 1},
  };
  for (const Step &s : steps) {
    const BatchState state = s.cancelled ? BatchState::stopping : BatchState::running;
    cw.state = state;
    cw.child.failed = false;
    control_set_value(cw.progress_bar, 37);
    if (s.wparam == 42 || s.wparam == 101) control_set_value(cw.progress_bar, 42);
    SendMessageA(cw.file_list, MSG_CONVERSION_PROGRESS, s.wparam, s.lparam);
    EXPECT_EQ(control_value(cw.progress_bar), s.bar) << "wparam " << s.wparam;
    EXPECT_EQ(cw.child.failed, s.failed != 0) << "wparam " << s.wparam;
    EXPECT_EQ(cw.state, state) << "wparam " << s.wparam;
  }
  cw.state = BatchState::idle;
  // Everything else reaches the list box itself, which keeps its entries
  // sorted.
  SendMessageA(cw.file_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/b.flv"));
  SendMessageA(cw.file_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/a.flv"));
  EXPECT_EQ(SendMessageA(cw.file_list, LB_GETCOUNT, 0, 0), 2);
  char text[64] = {};
  SendMessageA(cw.file_list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "/a.flv");
}

TEST_F(ConverterWindowParts, StartWithAnEmptyListStartsNothing) {
  ASSERT_NE(cw.start_button, nullptr);
  control_set_text(cw.status_label, "something else");
  start_or_cancel_conversions(cw.start_button);
  EXPECT_STREQ(control_text(cw.start_button), "Start");
  EXPECT_STREQ(control_text(cw.status_label), CONVERTER_FOOTER_NOTICE);
  EXPECT_EQ(cw.state, BatchState::idle);
  EXPECT_EQ(cw.child.process, nullptr);
}

// Start and Cancel are told apart by the batch's state, whatever the
// button reads: idle starts (here an empty list, which starts nothing but
// the footer notice), running cancels (the list box is disabled for the
// child to see), and stopping asks for a new batch once the cancelled
// child has ended. The second press of a double click on Cancel (within
// 500 ms of it) does neither, while the cancelled child ends or after.
TEST_F(ConverterWindowParts, StartAndCancelAreToldApartByTheBatchState) {
  struct Case {
    BatchState before;
    DWORD since_cancel_ms;  // since the last Cancel
    const char *text;       // what the button reads before the press
    BatchState after;
    const char *text_after;
    BOOL list_enabled;
    bool restart;
    bool started;  // the press began a batch (the footer notice shows)
  } cases[] = {
      {BatchState::idle, 10000, "Cancel", BatchState::idle, "Cancel", TRUE, false, true},
      {BatchState::running, 10000, "Start", BatchState::stopping, "Start", FALSE, false, false},
      {BatchState::stopping, 10000, "Cancel", BatchState::stopping, "Cancel", TRUE, true, false},
      {BatchState::stopping, 100, "Start", BatchState::stopping, "Start", TRUE, false, false},
      {BatchState::idle, 100, "Start", BatchState::idle, "Start", TRUE, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.since_cancel_ms);
    EnableWindow(cw.file_list, TRUE);
    cw.state = c.before;
    cw.restart_requested = false;
    cw.batch_started_ms = GetTickCount() - 10000;  // no double click on Start
    cw.cancelled_once = true;
    cw.cancelled_ms = GetTickCount() - c.since_cancel_ms;
    control_set_text(cw.start_button, c.text);
    control_set_text(cw.status_label, "something else");
    start_or_cancel_conversions(cw.start_button);
    EXPECT_EQ(cw.state, c.after);
    EXPECT_EQ(IsWindowEnabled(cw.file_list), c.list_enabled);
    EXPECT_EQ(cw.restart_requested, c.restart);
    EXPECT_STREQ(control_text(cw.start_button), c.text_after);
    EXPECT_EQ(std::string(control_text(cw.status_label)) == CONVERTER_FOOTER_NOTICE, c.started);
  }
  // The second press of a double click on Start cancels nothing.
  cw.state = BatchState::running;
  cw.batch_started_ms = GetTickCount();
  EnableWindow(cw.file_list, TRUE);
  start_or_cancel_conversions(cw.start_button);
  EXPECT_EQ(cw.state, BatchState::running);
  EXPECT_TRUE(IsWindowEnabled(cw.file_list));
  cw.state = BatchState::idle;
}

// The header: the picture at the left on a white field framed in light
// blue; the pictures have their sizes.
TEST_F(ConverterWindowParts, HeaderPanelDrawing) {
  Image *icon = converter_icon_picture();
  Image *picture = converter_header_picture();
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(icon->width, 64);
  EXPECT_EQ(icon->height, 64);
  EXPECT_EQ(icon->depth, 32);
  EXPECT_EQ(picture->width, 235);
  EXPECT_EQ(picture->height, 70);
  EXPECT_EQ(picture->depth, 32);
  Image *image = image_new(666, 70, 32);
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < 70; y++)
    for (int x = 0; x < 666; x++) image->rows32[y][x] = colour_rgb(0, 0, 0);
  Control *header = cw.main_window->controls[cw.main_window->control_count - 1];  // the first control made
  ASSERT_EQ(control_local_rect(header).w, 666);
  Graphics *gc = gc_on_image(image);
  draw_header_panel(header, gc);
  gc_free(gc);
  const Colour frame = colour_rgb(197, 201, 250);
  EXPECT_TRUE(colour_equal(image->rows32[0][665], frame));
  EXPECT_TRUE(colour_equal(image->rows32[69][400], frame));
  EXPECT_TRUE(colour_equal(image->rows32[35][400], colour_rgb(255, 255, 255)));
  int same = 0;
  for (int y = 0; y < 70; y++)
    for (int x = 0; x < 235; x++) same += colour_equal(image->rows32[y][x], picture->rows32[y][x]) ? 1 : 0;
  EXPECT_EQ(same, 235 * 70);
  image_free(image);
}

// The bar drawn into an image of its own size: the fill covers the inset
// area in proportion, clamped to 0..100, and the red text starts at the
// middle.
TEST_F(ConverterWindowParts, ProgressBarDrawing) {
  const Colour bar = colour_rgb(69, 201, 250);
  struct Case {
    int value;
    int filled_to;  // last filled column of the inset area, -1 for none
  } cases[] = {{0, -1}, {50, 2 + 207 - 4 - 1}, {100, 412}, {150, 412}, {-5, -1}};
  for (const Case &c : cases) {
    Image *image = image_new(415, 40, 32);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 415; x++) image->rows32[y][x] = colour_rgb(255, 255, 255);
    control_set_value(cw.progress_bar, c.value);
    Graphics *gc = gc_on_image(image);
    draw_progress_bar(cw.progress_bar, gc);
    gc_free(gc);
    // The outline is always there.
    EXPECT_TRUE(colour_equal(image->rows32[0][0], bar));
    EXPECT_TRUE(colour_equal(image->rows32[39][414], bar));
    const int row = 36;  // below the text
    int last = -1;
    for (int x = 2; x < 413; x++)
      if (colour_equal(image->rows32[row][x], bar)) last = x;
    EXPECT_EQ(last, c.filled_to) << "value " << c.value;
    int first_red = -1;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 415; x++)
        if (colour_red(image->rows32[y][x]) == 255 && colour_green(image->rows32[y][x]) == 0) {
          if (first_red < 0 || x < first_red) first_red = x;
        }
    EXPECT_GE(first_red, 415 / 2) << "value " << c.value;
    EXPECT_LT(first_red, 415 / 2 + 10) << "value " << c.value;
    image_free(image);
  }
}

}  // namespace
