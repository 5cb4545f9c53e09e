// The App without windows on screen: where app_new finds the program file
// (and its appended resource archive), the window list and modal stack,
// timers polled by hand, and the deferred-deletion queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/files/file.h"
#include "toolkit/files/resource.h"

namespace {

// A resource archive holding the named resources, to append to a file.
std::string archive(const std::vector<std::pair<std::string, std::string>> &resources) {
  std::string data, directory;
  for (const auto &[name, bytes] : resources) {
    data += bytes;
    data += '\n';  // separator byte
    directory += name;
    directory += '\0';
    directory += std::to_string(bytes.size());
    directory += '\0';
  }
  std::string out = data + directory;
  out += '\0';
  out += std::to_string(directory.size());
  out += ' ';  // spare byte
  out += std::string(RESOURCE_TRAILER, RESOURCE_TRAILER_LENGTH);
  return out;
}

std::string read_resource(const char *path, const char *name) {
  int size = -1;
  FILE *f = resource_open(path, name, &size);
  if (!f) return "<none>";
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = fread(bytes.data(), 1, bytes.size(), f);
  file_close(f);
  bytes.resize(got);
  return bytes;
}

struct PathSaver {
  std::string saved;
  bool had;
  PathSaver() {
    const char *p = getenv("PATH");
    had = p != nullptr;
    if (p) saved = p;
  }
  ~PathSaver() {
    if (had)
      setenv("PATH", saved.c_str(), 1);
    else
      unsetenv("PATH");
  }
};

TEST(AppProgramPath, FoundAndResourcesRead) {
  InTempDir dir;
  std::string program = dir / "prog";
  write_file(program, std::string("\x7f"
                                  "ELF not really a program",
                                  25) +
                          archive({{"greeting", "hello"}, {"other.txt", "second resource"}}));
  chmod(program.c_str(), 0755);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);

  PathSaver path_saver;
  setenv("PATH", (dir.path + "/sub:" + dir.path).c_str(), 1);

  struct Case {
    const char *name;
    std::string argv0;
  };
  const Case cases[] = {
      {"absolute", program},
      {"relative to the current folder", "./prog"},
      {"relative with a folder step", "sub/../prog"},
      {"bare name found along PATH", "prog"},
      {"relative, up out of the current folder and back",
       "sub/x/../../../" + dir.path.substr(dir.path.rfind('/') + 1) + "/prog"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *argv[] = {const_cast<char *>(c.argv0.c_str()), nullptr};
    App *app = app_new(1, argv);
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app->program_path, program.c_str());
    EXPECT_EQ(app->has_resources, 1);
    EXPECT_EQ(read_resource(app->program_path, "greeting"), "hello");
    EXPECT_EQ(read_resource(app->program_path, "*.txt"), "second resource");
    EXPECT_EQ(read_resource(app->program_path, "missing"), "<none>");
    app_delete(app);
  }
}

TEST(AppProgramPath, NoArgumentsAndNoArchive) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->program_path, "");
  EXPECT_EQ(app->has_resources, 0);
  EXPECT_NE(app->texts, nullptr);
  app_delete(app);

  InTempDir dir;
  write_file(dir / "plain", "no archive here");
  char name[] = "plain";
  char *argv[] = {name, nullptr};
  app = app_new(1, argv);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(std::string(app->program_path), dir / "plain");
  EXPECT_EQ(app->has_resources, 0);
  app_delete(app);
}

// Window and modal lists only compare pointers: stand-in addresses do.
TEST(AppLists, RemoveKeepsOrderAndFreesEmptiedArray) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  Window *a = reinterpret_cast<Window *>(0x1000), *b = reinterpret_cast<Window *>(0x2000),
         *c = reinterpret_cast<Window *>(0x3000);
  ASSERT_EQ(app_add_window(app, a), 1);
  ASSERT_EQ(app_add_window(app, b), 1);
  ASSERT_EQ(app_add_window(app, c), 1);
  ASSERT_EQ(app_add_window(app, b), 1);
  EXPECT_EQ(app_remove_window(app, b), 1);  // the first entry of b
  ASSERT_EQ(app->window_count, 3);
  EXPECT_EQ(app->windows[0], a);
  EXPECT_EQ(app->windows[1], c);
  EXPECT_EQ(app->windows[2], b);
  Window **before = app->windows;
  EXPECT_EQ(app_remove_window(app, reinterpret_cast<Window *>(0x4000)), 1);
  EXPECT_EQ(app->window_count, 3);
  EXPECT_EQ(app->windows, before);
  app_remove_window(app, a);
  app_remove_window(app, b);
  app_remove_window(app, c);
  EXPECT_EQ(app->window_count, 0);
  EXPECT_EQ(app->windows, nullptr);

  app_push_modal(app, a);
  app_push_modal(app, b);
  app_pop_modal(app, a);
  ASSERT_EQ(app->modal_count, 1);
  EXPECT_EQ(app->modal[0], b);
  app_pop_modal(app, b);
  EXPECT_EQ(app->modal, nullptr);
  app_delete(app);
}

int runs_a = 0, runs_b = 0, runs_c = 0;
Timer *made_in_callback = nullptr;
void count_a(Timer *) { runs_a++; }
void count_b(Timer *) { runs_b++; }
void count_c(Timer *) { runs_c++; }
void remove_self(Timer *t) {
  runs_b++;
  timer_remove(t);
}
// Removes its timer, then reads it (its data counts the runs).
void remove_self_then_read(Timer *t) {
  timer_remove(t);
  runs_b += static_cast<int>(t->data);
}
Timer *earlier_timer = nullptr;
void remove_earlier(Timer *) {
  runs_b++;
  timer_remove(earlier_timer);
}
void replace_self(Timer *t) {
  runs_b++;
  App *app = t->app;
  timer_remove(t);
  // The clock moves on during a callback: the new timer starts after the
  // tick the poll read, and must not count as an hour overdue.
  app_sleep(app, 20);
  made_in_callback = timer_add(app, count_c, 3600000);
}

TEST(AppTimers, PollRunsDueTimersOnly) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  runs_a = runs_b = runs_c = 0;
  Timer *every = timer_add(app, count_a, 0);
  Timer *hourly = timer_add(app, count_b, 3600000);
  ASSERT_NE(every, nullptr);
  ASSERT_NE(hourly, nullptr);
  EXPECT_EQ(app->timer_count, 2);
  app_poll_timers(app);
  app_poll_timers(app);
  EXPECT_EQ(runs_a, 2);  // interval 0: every poll
  EXPECT_EQ(runs_b, 0);
  // Its last run two hours ago (the tick difference is taken unsigned).
  hourly->last_tick = app_ticks(app) - 7200000u;
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 1);
  EXPECT_EQ(runs_a, 3);
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 1);  // a full hour from that run
  hourly->last_tick = app_ticks(app) - 7200000u;
  timer_restart(hourly, 3600000);
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 1);
  app_remove_timers(app);
  EXPECT_EQ(app->timer_count, 0);
  EXPECT_EQ(app->timers, nullptr);
  EXPECT_EQ(app->platform->timer_running, 0);
  app_delete(app);
}

TEST(AppTimers, CallbackRemovesItsOwnTimer) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  runs_a = runs_b = runs_c = 0;
  timer_add(app, remove_self, 0);
  timer_add(app, count_a, 0);
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 1);
  EXPECT_EQ(runs_a, 1);  // the timer that moved into its place still ran
  EXPECT_EQ(app->timer_count, 1);
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 1);
  EXPECT_EQ(runs_a, 2);

  // A callback that replaces its timer by a new one (which may reuse the
  // freed address): the new timer keeps its own start tick.
  made_in_callback = nullptr;
  timer_add(app, replace_self, 0);
  app_poll_timers(app);
  ASSERT_NE(made_in_callback, nullptr);
  EXPECT_EQ(runs_c, 0);
  app_delete(app);
  EXPECT_EQ(runs_c, 0);
}

TEST(AppTimers, RemovalInACallbackSkipsNoDueTimer) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  runs_a = runs_b = runs_c = 0;
  // The callback may still read its timer after removing it.
  Timer *reader = timer_add(app, remove_self_then_read, 0);
  ASSERT_NE(reader, nullptr);
  reader->data = 5;
  // Removing a timer before the running one moves the rest down a place.
  earlier_timer = timer_add(app, count_a, 3600000);
  timer_add(app, remove_earlier, 0);
  timer_add(app, count_c, 0);
  app_poll_timers(app);
  EXPECT_EQ(runs_b, 6);
  EXPECT_EQ(runs_a, 0);
  EXPECT_EQ(runs_c, 1);
  EXPECT_EQ(app->timer_count, 2);
  app_delete(app);
}

Timer *outer_timer = nullptr;
void poll_again(Timer *t) {
  runs_a++;
  // A nested poll, as a modal loop run from a callback makes.
  if (runs_a == 1) app_poll_timers(t->app);
}
void remove_outer(Timer *) {
  runs_b++;
  timer_remove(outer_timer);
}

TEST(AppTimers, TimerRemovedInANestedPollIsNotTouchedAfterwards) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  runs_a = runs_b = runs_c = 0;
  outer_timer = timer_add(app, poll_again, 0);
  Timer *remover = timer_add(app, remove_outer, 0);
  ASSERT_NE(outer_timer, nullptr);
  ASSERT_NE(remover, nullptr);
  // The outer poll runs the first timer, whose nested poll runs the second,
  // which removes the first while its callback is still running.
  app_poll_timers(app);
  EXPECT_EQ(runs_a, 2);  // outer run, and again in the nested poll
  EXPECT_EQ(runs_b, 1);
  ASSERT_EQ(app->timer_count, 1);
  EXPECT_EQ(app->timers[0], remover);
  app_delete(app);
}

// A window record without a native window, as window_new would leave it
// half-made: enough for the deletion queue.
Window *bare_window(App *app) {
  Window *w = static_cast<Window *>(app_calloc(sizeof(Window)));
  w->platform = static_cast<WindowPlatform *>(app_calloc(sizeof(WindowPlatform)));
  w->app = app;
  app_add_window(app, w);
  return w;
}

TEST(AppDeferred, QueueWaitsWhileHandlersRun) {
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  Window *w = bare_window(app);
  window_delete(w);
  window_delete(w);  // twice before the queue runs: queued once
  EXPECT_EQ(app->window_count, 0);
  EXPECT_EQ(app->dead_window_count, 1);

  // Inside a handler (a modal loop stepping in it) the queue stays.
  app->dispatch_depth = 1;
  app_run_deferred(app);
  EXPECT_EQ(app->dead_window_count, 1);
  app->dispatch_depth = 0;
  app_run_deferred(app);
  EXPECT_EQ(app->dead_window_count, 0);
  EXPECT_EQ(app->dead_windows, nullptr);
  EXPECT_EQ(app->deleting, 0);

  // A queued window destroyed at once by a handler running inside the
  // deletion run is not deleted a second time by that run.
  Window *a = bare_window(app), *b = bare_window(app);
  window_delete(a);
  window_delete(b);
  ASSERT_EQ(app->dead_window_count, 2);
  app->deleting = 1;  // as inside the run, where deletion is immediate
  window_delete(b);
  app->deleting = 0;
  EXPECT_EQ(app->dead_windows[1], nullptr);
  app_run_deferred(app);
  EXPECT_EQ(app->dead_window_count, 0);

  // app_delete runs what is still queued.
  window_delete(bare_window(app));
  EXPECT_EQ(app->dead_window_count, 1);
  app_delete(app);
}

// Without a display no native window can be made: window_new says so
// with NULL and leaves no class or block behind. Runs in a fresh copy of
// this program so that no earlier test has opened a display.
void window_without_display() {
  unsetenv("DISPLAY");
  app_mem_debug(1);
  int baseline = app_mem_in_use();
  App *app = app_new(0, nullptr);
  if (!app) exit(10);
  if (app->gui != 0) exit(11);
  Window *w = window_new(app, 0, 0, 100, 100, "No display", 0);
  if (w) exit(12);
  Window *shared = window_new(app, 0, 0, 100, 100, "No display", WINDOW_SHARED_CLASS);
  if (shared || app->platform->shared_classes != 0 || app->window_count != 0) exit(13);
  char name[WINDOW_CLASS_NAME_SIZE];
  window_class_name(app, nullptr, name);
  WNDCLASSA wc;
  if (GetClassInfoA(nullptr, name, &wc)) exit(14);
  // Timers fall back to polling by the loop.
  Timer *t = timer_add(app, count_a, 0);
  if (!t || app->platform->timer_window || app->platform->timer_running) exit(15);
  app_delete(app);
  if (app_mem_in_use() != baseline) exit(16);
  exit(0);
}

TEST(AppNoDisplay, WindowCreationFailureIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(window_without_display(), ::testing::ExitedWithCode(0), "");
}

TEST(AppRunProgram, StartsAProgramAndReportsFailure) {
  InTempDir dir;
  App *app = app_new(0, nullptr);
  ASSERT_NE(app, nullptr);
  std::string marker = dir / "ran";
  std::string command = "/bin/sh -c \"echo started > '" + marker + "'\"";
  EXPECT_EQ(app_run_program(app, command.c_str()), 1);
  for (int i = 0; i < 500 && read_file(marker) != "started\n"; i++) usleep(10000);
  EXPECT_EQ(read_file(marker), "started\n");
  EXPECT_EQ(app_run_program(app, (dir / "no-such-program").c_str()), 0);
  app_delete(app);
}

}  // namespace
