// Handler lists when the allocator fails: this program is linked with
// app_realloc wrapped, so that a test can make it return NULL.
#include <gtest/gtest.h>

#include "toolkit/controls/control.h"
#include "toolkit/core/handler.h"
#include "toolkit/core/window.h"

extern "C" void *__real__Z11app_reallocPvi(void *ptr, int size);

namespace {
int fail_realloc = 0;
}  // namespace

extern "C" void *__wrap__Z11app_reallocPvi(void *ptr, int size) {
  if (fail_realloc) return nullptr;
  return __real__Z11app_reallocPvi(ptr, size);
}

namespace {

void fa() {}
void fb() {}

TEST(HandlerListOutOfMemory, FailedAddKeepsTheList) {
  Handler *list = nullptr;
  ASSERT_EQ(handlers_add(&list, fa), 1);
  ASSERT_EQ(handlers_add(&list, fb), 1);
  Handler *before = list;
  fail_realloc = 1;
  EXPECT_EQ(handlers_add(&list, fa), 0);
  fail_realloc = 0;
  EXPECT_EQ(list, before);
  ASSERT_EQ(handlers_count(list), 2);
  EXPECT_EQ(list[0], fa);
  EXPECT_EQ(list[1], fb);
  handlers_free(list);
}

void on_control(Control *) {}
void on_window(Window *) {}

// The registration calls of controls and windows keep the handlers they
// hold when one more cannot be added.
TEST(HandlerListOutOfMemory, FailedRegistrationKeepsTheHandlers) {
  Control control{};
  Window window{};
  control_on_resized(&control, on_control);
  window_on_close(&window, on_window);
  Handler *control_list = control.resized, *window_list = window.close;
  fail_realloc = 1;
  control_on_resized(&control, on_control);
  window_on_close(&window, on_window);
  fail_realloc = 0;
  EXPECT_EQ(control.resized, control_list);
  EXPECT_EQ(handlers_count(control.resized), 1);
  EXPECT_EQ(window.close, window_list);
  EXPECT_EQ(handlers_count(window.close), 1);
  handlers_free(control.resized);
  handlers_free(window.close);
}

}  // namespace
