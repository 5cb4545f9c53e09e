// The converter window end to end: the real executable started without
// arguments, found by its title, driven through real X input (xdotool) and
// read back from the screen (xwd). The open-file dialog answers from
// ZANTOR_OPEN_FILE_ANSWER (its hook for automated tests), so "Add files..."
// adds the listed paths one per click. Outputs are checked with vcdimager
// and mpg123, as the transcoder's own tests do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "convert_support.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

constexpr char title[] = "Quorv Flash Video Flv Converter";

// The shown windows that carry the converter's title (the window itself,
// and its end-of-batch message, which has the same title).
// The ids of the shown windows named `name`, one per line. xdotool walks
// every window of the display, and a window of another client (the tests
// share the display) that goes away during the walk makes it fail with
// BadWindow and print nothing: the walk is then done again.
std::string shown_windows_named(const std::string &name) {
  for (int tries = 0; tries < 50; tries++) {
    std::string out = command_output("xdotool search --onlyvisible --name '^" + name + "$' 2>&1");
    if (out.find("X Error") == std::string::npos) return out;
  }
  return "";
}

int shown_titled_windows() {
  std::string out = shown_windows_named(title);
  int lines = 0;
  for (char c : out) lines += c == '\n';
  return lines;
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
};

// Where the X server shows a window: its absolute corner and its size.
Geometry geometry_of(HWND hwnd) {
  Geometry g;
  std::string out =
      command_output("xwininfo -id " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)) + " 2>/dev/null");
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    sscanf(line.c_str(), " Absolute upper-left X: %d", &g.x);
    sscanf(line.c_str(), " Absolute upper-left Y: %d", &g.y);
    sscanf(line.c_str(), " Width: %d", &g.w);
    sscanf(line.c_str(), " Height: %d", &g.h);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return g;
}

// The whole screen as the X server shows it, read from xwd's output.
struct Screen {
  int width = 0, height = 0, bytes_per_line = 0;
  bool msb_first = false;
  std::string data;

  bool capture() {
    std::string raw = command_output("xwd -root -silent");
    if (raw.size() < 100) return false;
    uint32_t h[25];
    memcpy(h, raw.data(), sizeof h);
    for (uint32_t &v : h) v = ntohl(v);
    if (h[6] != 32 && h[11] != 32) return false;  // bits per pixel
    width = static_cast<int>(h[4]);
    height = static_cast<int>(h[5]);
    msb_first = h[7] != 0;
    bytes_per_line = static_cast<int>(h[12]);
    size_t start = h[0] + h[19] * 12;
    if (raw.size() < start + static_cast<size_t>(bytes_per_line) * height) return false;
    data = raw.substr(start);
    return true;
  }
  // 0xRRGGBB
  uint32_t pixel(int x, int y) const {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + y * bytes_per_line + x * 4;
    uint32_t v =
        msb_first ? (p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]) : (p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    return v & 0xFFFFFF;
  }
};

// Client-area places of the window's controls.
constexpr int add_x = 42 + 84, add_y = 84 + 20;
constexpr int start_x = 42 + 84, start_y = 306 + 20;
constexpr int remove_x = 93 + 59, remove_y = 135 + 14;
constexpr int clear_x = 93 + 59, clear_y = 174 + 14;
constexpr int convert_to_x = 222 + 197, convert_to_bottom = 216 + 40;
constexpr int after_done_x = 222 + 207, after_done_bottom = 357 + 28;
constexpr int bar_x = 222, bar_y = 306, bar_w = 415;
constexpr uint32_t bar_colour = 0x45C9FA;  // (69, 201, 250)
// The serif choice font is 22 pixels: its menu items are 23 apart.
constexpr int menu_item_step = 23;

// The converter's children: processes whose parent is the window.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
      children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

bool mpg123_decodes(const std::string &file, const std::string &dir, std::string *log);

class ConverterWindow : public ::testing::Test {
 protected:
  pid_t pid_ = 0;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  Geometry client_;
  std::string dir_;

  // The slave end of a pseudo-terminal to start the window on, as the
  // foreground job of that terminal's session; -1: no terminal.
  int terminal_ = -1;

  // Set by the tests that run on a display of their own under openbox.
  // That display is started once per test program and lives until it ends:
  // this process's own connection to it must not outlive it.
  bool managed_ = false;

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "the window needs a display (DISPLAY is not set)";
    dir_ = make_temp_dir("window");
    ASSERT_FALSE(dir_.empty());
    if (managed_) {
      static struct LogFolder {
        std::string dir = make_temp_dir("wm");
        ~LogFolder() { fs::remove_all(dir); }
      } folder;
      static ManagedDisplay display;
      static std::string log = folder.dir + "/wm.log", why;
      static bool up = display.start(log, &why);
      ASSERT_TRUE(up) << why << "\n" << read_file(log);
    }
  }

  void TearDown() override {
    std::vector<pid_t> children = pid_ > 0 ? children_of(pid_) : std::vector<pid_t>{};
    process_kill(&pid_);
    for (pid_t p : held_) kill(p, SIGCONT);
    // The next test's window may get the same X ids: let this process see
    // these windows gone, so it does not take the new ones for stale ones.
    for (HWND h : {window_, list_}) {
      if (h) {
        EXPECT_FALSE(IsWindow(h));
      }
    }
    // Children of a killed window stop at their next report; let them go
    // before the folder goes.
    EXPECT_TRUE(wait_until([&] { return all_gone(children); }, 30000));
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static bool all_gone(const std::vector<pid_t> &pids) {
    for (pid_t p : pids)
      if (fs::exists("/proc/" + std::to_string(p)) &&
          read_file("/proc/" + std::to_string(p) + "/stat").find(") Z") == std::string::npos)
        return false;
    return true;
  }

  std::string copy_fixture(const std::string &name, const std::string &as) {
    std::string to = dir_ + "/" + as;
    fs::copy_file(fixture(name), to, fs::copy_options::overwrite_existing);
    return to;
  }

  // Starts the window; the open-file dialog will answer with these paths.
  // exe: the program file to start (the built one when empty).
  void start(const std::vector<std::string> &answers, bool hook = true, std::string exe = "",
             const std::vector<std::string> &run_as = {}) {
    if (exe.empty()) exe = zantor_exe();
    // The windows of an earlier start in this test, gone now, are seen
    // gone: the new window may get their X ids and must not be taken for
    // a stale one.
    for (HWND h : {window_, list_}) {
      if (h) {
        EXPECT_FALSE(IsWindow(h));
      }
    }
    std::string joined;
    for (const std::string &a : answers) joined += (joined.empty() ? "" : "\n") + a;
    std::string log = dir_ + "/window.log";
    ProcessSpec spec;
    spec.argv = run_as;
    spec.argv.push_back(exe);
    spec.out = spec.err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (hook) {
      spec.env = {"ZANTOR_OPEN_FILE_ANSWER=" + joined};
    } else {
      spec.env = {"ZANTOR_OPEN_FILE_ANSWER"};
      spec.dir = dir_;
    }
    pid_ = terminal_ >= 0 ? process_start_on_terminal(spec, terminal_) : process_start(spec);
    close(spec.out);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_until(
        [&] {
          window_ = FindWindowA(nullptr, title);
          return window_ && shown_titled_windows() >= 1;
        },
        60000))
        << "the window did not appear\n"
        << read_file(log);
    // Placed and drawn: the progress bar's frame is on the screen where the
    // window's client area says.
    ASSERT_TRUE(wait_until(
        [&] {
          client_ = geometry_of(window_);
          Screen s;
          return client_.w == 666 && s.capture() && s.pixel(client_.x + bar_x, client_.y + bar_y + 20) == bar_colour;
        },
        60000))
        << "the window was not drawn";
    POINT inside{client_.x + 222 + 100, client_.y + 84 + 50};
    list_ = WindowFromPoint(inside);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_, window_);
  }

  // One click. X hands the window its input in order, so a click after
  // this one is handled after it; a test that needs to see the click's
  // effect waits for it.
  void click(int x, int y, const std::string &how = "click 1") {
    std::string cmd =
        "xdotool mousemove " + std::to_string(client_.x + x) + " " + std::to_string(client_.y + y) + " " + how;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // Clicks "Add files..." n times; the dialog's hook answers each click
  // with its next path, in the click's turn.
  void add_files(int n) {
    for (int i = 0; i < n; i++) click(add_x, add_y);
  }

  // True when the list box shows no entry: its inside is plain white.
  // (Another process may not read a list box by messages: the layer refuses
  // foreign system messages, which carry pointers.)
  bool list_is_blank() {
    Screen s;
    if (!s.capture()) return false;
    for (int y = client_.y + 84 + 2; y < client_.y + 84 + 118 - 2; y++)
      for (int x = client_.x + 222 + 2; x < client_.x + 222 + 415 - 2; x++)
        if (s.pixel(x, y) != 0xFFFFFF) return false;
    return true;
  }

  // The window of the program shown at a client point: the window, its
  // list box, or a menu open over them (NULL off the program's windows).
  HWND window_at(int x, int y) { return WindowFromPoint(POINT{client_.x + x, client_.y + y}); }

  // Opens a choice's menu and clicks item `item` (the menu opens with the
  // current item, 0 here, on the choice's bottom edge). Waits for the menu
  // to be on the screen before the item is clicked, and for it to be gone
  // before the test goes on.
  void pick(int x, int bottom, int item) {
    int y = bottom + item * menu_item_step;
    click(x, bottom - 5);
    HWND menu = nullptr;
    ASSERT_TRUE(wait_until(
        [&] {
          menu = window_at(x, y);
          return menu && menu != window_ && menu != list_;
        },
        30000))
        << "the menu did not open";
    click(x, y);
    ASSERT_TRUE(wait_until([&] { return window_at(x, y) != menu; }, 30000)) << "the menu did not close";
  }

  // How much of the progress bar is filled, 0..100, read from the screen.
  int bar_percent() {
    Screen s;
    if (!s.capture()) return -1;
    int y = client_.y + bar_y + 36;
    int filled = 0;
    for (int x = client_.x + bar_x + 2; x < client_.x + bar_x + bar_w - 2; x++) filled += s.pixel(x, y) == bar_colour;
    return (filled + 4) * 100 / bar_w;
  }

  // The window's child (the one whose command line holds `input`; any
  // when empty), held stopped once it has reported to the window: it is
  // stopped as soon as it shows, then let run in short slices until the
  // bar moves, so that however fast the machine it cannot reach its end
  // before the test has acted. The test continues it (SIGCONT) once its
  // action was handled; the test's end continues it too. Returns no
  // earlier than 700 ms after the child showed, so that a press of the
  // button after it is no second click of the Start that began it. 0 when
  // no child came or it did not report.
  pid_t hold_child_once_it_reports(const std::string &input = "") {
    pid_t found = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < deadline) {
      for (pid_t c : children_of(pid_))
        if (input.empty() || read_file("/proc/" + std::to_string(c) + "/cmdline").find(input) != std::string::npos)
          found = c;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!found || kill(found, SIGSTOP) != 0) return 0;
    const auto shown = std::chrono::steady_clock::now();
    held_.push_back(found);
    bool reported = wait_until(
        [&] {
          kill(found, SIGCONT);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          kill(found, SIGSTOP);
          return bar_percent() > 0;
        },
        60000);
    std::this_thread::sleep_until(shown + std::chrono::milliseconds(700));
    return reported ? found : 0;
  }
  std::vector<pid_t> held_;  // children held stopped by the test

  bool exited(int *status) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    pid_ = 0;
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
  }

  std::string log() { return read_file(dir_ + "/window.log"); }

  // How many end-of-batch reports the window wrote to its error stream.
  int reports() {
    std::string l = log();
    int n = 0;
    for (size_t at = l.find(" converted."); at != std::string::npos; at = l.find(" converted.", at + 1)) n++;
    return n;
  }

  // Closes the end-of-batch message with its close box (it answers OK).
  void dismiss_message() {
    std::string ids = shown_windows_named(title);
    for (size_t at = 0; at < ids.size();) {
      size_t end = ids.find('\n', at);
      HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoul(ids.substr(at, end - at))));
      if (h != window_) SendMessageA(h, WM_CLOSE, 0, 0);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 1; }, 30000));
  }

  // With "audio.flv" queued: adds it, picks MP3 and "Quit program", presses
  // Start, and checks that the program ends with status 0 and a good MP3.
  void convert_one_to_mp3_and_quit() {
    add_files(1);
    pick(convert_to_x, convert_to_bottom, 2);
    pick(after_done_x, after_done_bottom, 2);
    click(start_x, start_y);
    int status = -1;
    ASSERT_TRUE(wait_until([&] { return exited(&status); }, 120000)) << log();
    EXPECT_EQ(status, 0) << log();
    std::string check_log;
    EXPECT_TRUE(mpg123_decodes(dir_ + "/audio.mp3", dir_, &check_log)) << check_log;
  }
};

// The WMV3 sample converted by the window to its first target: a Video CD
// that vcdimager takes, whose pictures the media libraries read with
// NTSC's 240 lines. *pictures becomes the number of them.
void expect_ntsc_video_cd(const std::string &output, const std::string &dir, int *pictures) {
  *pictures = 0;
  std::string check_log;
  EXPECT_TRUE(vcdimager_accepts(output, dir, &check_log)) << check_log;
  MediaInfo info = probe_media(output);
  const StreamInfo *video = info.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->height, 240);  // NTSC Video CD, the first choice
  *pictures = video->packets;
}

bool mpg123_decodes(const std::string &file, const std::string &dir, std::string *log) {
  RunResult r = run_program({"/usr/bin/mpg123", "-q", "-w", "check.wav", file}, "", dir);
  *log = r.out + r.err;
  return r.status == 0 && !r.timed_out && fs::file_size(dir + "/check.wav") > 44;
}

TEST_F(ConverterWindow, OpensCentredWithItsClientSize) {
  start({});
  EXPECT_EQ(client_.w, 666);
  EXPECT_EQ(client_.h, 420);
  int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(client_.x, (screen_w - 666) / 2);
  EXPECT_EQ(client_.y, (screen_h - 420) / 2);
  // The native list box sits where the table puts it, and starts empty.
  Geometry lb = geometry_of(list_);
  EXPECT_EQ(lb.x - client_.x, 222);
  EXPECT_EQ(lb.y - client_.y, 84);
  EXPECT_EQ(lb.w, 415);
  EXPECT_EQ(lb.h, 118);
  EXPECT_TRUE(list_is_blank());
  EXPECT_TRUE(IsWindowEnabled(list_));
  EXPECT_EQ(bar_percent(), 0);
  // The "Convert to" choice shows its NTSC item in the serif bold face
  // and the text ends well before the choice's arrow: columns of the
  // choice with a dark pixel, the arrow being the last run of them.
  Screen screen;
  ASSERT_TRUE(screen.capture());
  std::vector<int> dark_columns;
  for (int x = 2; x < 394 - 2; x++) {
    for (int y = 3; y < 37; y++) {
      uint32_t v = screen.pixel(client_.x + 222 + x, client_.y + 216 + y);
      if (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 384) {
        dark_columns.push_back(x);
        break;
      }
    }
  }
  ASSERT_GT(dark_columns.size(), 100u) << "no item text";
  size_t arrow = dark_columns.size() - 1;
  while (arrow > 0 && dark_columns[arrow - 1] == dark_columns[arrow] - 1) arrow--;
  ASSERT_GT(arrow, 0u);
  int text_end = dark_columns[arrow - 1], arrow_left = dark_columns[arrow];
  EXPECT_GT(arrow_left, 394 - 40) << "the arrow is not at the right end";
  EXPECT_GE(arrow_left - text_end, 8) << "the item's text runs into the arrow";
}

TEST_F(ConverterWindow, AddRemoveAndClearTheList) {
  std::string a = copy_fixture("audio_only.flv", "a.flv");
  std::string b = copy_fixture("audio_only.flv", "b.flv");
  std::string c = copy_fixture("audio_only.flv", "c.flv");
  // A missing file is refused by the dialog's must-exist rule, so only a
  // and b are listed; c is added at the end.
  start({b, dir_ + "/missing.flv", a, c});
  add_files(3);
  EXPECT_TRUE(wait_until([&] { return !list_is_blank(); }, 30000));
  // Sorted: a.flv is the first row. Select it and remove it; a second
  // Remove with nothing selected does nothing.
  click(222 + 60, 84 + 8);
  click(remove_x, remove_y);
  click(remove_x, remove_y);
  pick(convert_to_x, convert_to_bottom, 2);
  click(start_x, start_y);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 120000)) << log();
  EXPECT_TRUE(fs::exists(dir_ + "/b.mp3"));
  EXPECT_FALSE(fs::exists(dir_ + "/a.mp3"));
  EXPECT_FALSE(fs::exists(dir_ + "/missing.mp3"));
  // Dismiss the message, then clear the list: Start then starts nothing
  // and reports nothing.
  dismiss_message();
  click(clear_x, clear_y);
  EXPECT_TRUE(wait_until([&] { return list_is_blank(); }, 30000));
  fs::remove(dir_ + "/b.mp3");
  click(start_x, start_y);
  // The window handles its input in order: once the entry that "Add
  // files..." adds after it shows, the Start press has been handled (a
  // batch it started would be running, a message it showed would hold the
  // window and no entry would show).
  add_files(1);
  ASSERT_TRUE(wait_until([&] { return !list_is_blank(); }, 30000)) << "the click after Start was not handled";
  EXPECT_TRUE(children_of(pid_).empty());
  EXPECT_EQ(shown_titled_windows(), 1);
  EXPECT_EQ(reports(), 1) << log();
  // SIGTERM then closes the window as its close box does, and the program
  // ends.
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(reports(), 1) << log();
  EXPECT_FALSE(fs::exists(dir_ + "/b.mp3"));
  EXPECT_FALSE(fs::exists(dir_ + "/c.mp3"));
}

// A close sent by another process to the idle window is served inside the
// loop's wait; the program must still see that no window is left and end.
TEST_F(ConverterWindow, ACloseSentToTheIdleWindowEndsTheProgram) {
  start({});
  SendMessageA(window_, WM_CLOSE, 0, 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(status, 0);
}

// Each target converts the list in alphabetical order into the inputs'
// folder, and names with blanks, quotes, tabs and backslashes reach the
// child whole.
struct TargetCase {
  int item;
  const char *extension;
  std::vector<std::pair<const char *, const char *>> files;  // fixture, name in the folder
};

void PrintTo(const TargetCase &k, std::ostream *os) { *os << "item " << k.item << " " << k.extension; }

class ConverterWindowTargets : public ConverterWindow, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ConverterWindowTargets, ConvertsEveryEntryNextToItsInput) {
  const TargetCase &k = GetParam();
  std::vector<std::string> inputs;
  for (const auto &f : k.files) inputs.push_back(copy_fixture(f.first, f.second));
  start(inputs);
  add_files(static_cast<int>(inputs.size()));
  if (k.item != 0) pick(convert_to_x, convert_to_bottom, k.item);
  click(start_x, start_y);
  // The batch ends with "Conversions completed.", a second window with the
  // converter's title.
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 180000)) << log();
  // The done message of the last child set the bar to 100.
  EXPECT_GE(bar_percent(), 98);
  for (const std::string &input : inputs) {
    std::string output = input.substr(0, input.rfind('.')) + k.extension;
    ASSERT_TRUE(fs::exists(output)) << output << "\n" << log();
    std::string check_log;
    if (std::string(k.extension) == ".mpg")
      EXPECT_TRUE(vcdimager_accepts(output, dir_, &check_log)) << output << "\n" << check_log;
    else
      EXPECT_TRUE(mpg123_decodes(output, dir_, &check_log)) << output << "\n" << check_log;
  }
  if (k.item == 1) {
    MediaInfo info = probe_media(inputs[0].substr(0, inputs[0].rfind('.')) + ".mpg");
    const StreamInfo *video = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->height, 288);  // PAL Video CD
  }
  int status = 0;
  EXPECT_FALSE(exited(&status)) << "the window ended after the batch";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ConverterWindowTargets,
    ::testing::Values(TargetCase{0, ".mpg", {{"ntsc.flv", "name with blanks.flv"}, {"pal.flv", "q\"uo\te\\.flv"}}},
                      TargetCase{1, ".mpg", {{"pal.flv", "pal.input.flv"}}},
                      TargetCase{2,
                                 ".mp3",
                                 {{"ntsc.flv",
                                   "\xc3\xbcn\xc3\xaf"
                                   "c\xc3\xb8"
                                   "d\xc3\xa9 'quoted'.flv"}}}),
    [](const ::testing::TestParamInfo<TargetCase> &info) {
      return std::string(info.param.item == 0 ? "Ntsc" : info.param.item == 1 ? "Pal" : "Mp3");
    });

// A WMV3 input converts like a Flash Video one: its child decodes it
// through the program's WMV3 adapter.
TEST_F(ConverterWindow, Wmv3SampleConvertsToAVideoCd) {
  std::string input = dir_ + "/sample.wmv";
  fs::copy_file(std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv", input);
  start({input});
  add_files(1);
  click(start_x, start_y);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 180000)) << log();
  std::string output = dir_ + "/sample.mpg";
  ASSERT_TRUE(fs::exists(output)) << log();
  int pictures = 0;
  expect_ntsc_video_cd(output, dir_, &pictures);
}

// The window started from a terminal with "stty tostop", as a shell runs it
// in the foreground. Its children run in process groups of their own, which
// are background groups of that terminal; the WMV3 decoder writes its lines
// to standard output, which is the terminal.
class ConverterWindowOnTerminal : public ConverterWindow {
 protected:
  int master_ = -1;
  std::string shown_;  // what the terminal has shown so far

  void SetUp() override {
    ConverterWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    termios settings;
    ASSERT_EQ(tcgetattr(terminal_, &settings), 0);
    settings.c_lflag |= TOSTOP;
    ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &settings), 0);
  }

  void TearDown() override {
    ConverterWindow::TearDown();
    for (int *fd : {&terminal_, &master_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  // Takes what the terminal shows, so that no writer waits for room.
  void read_terminal() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) shown_.append(buffer, static_cast<size_t>(n));
  }
};

// The state letter of a process (R, S, T, Z...); 0 when it is gone.
char state_of(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The child writes to the terminal from its background group: it is not
// stopped (SIGTTOU) but converts to the end, and its lines reach the
// terminal.
TEST_F(ConverterWindowOnTerminal, Wmv3EntryConvertsUnderTostop) {
  std::string input = dir_ + "/sample.wmv";
  fs::copy_file(std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv", input);
  start({input});
  ASSERT_EQ(tcgetpgrp(master_), pid_) << "the window is not the terminal's foreground job";
  add_files(1);
  click(start_x, start_y);
  pid_t child = 0, child_group = 0;
  bool stopped = false;
  bool ended = wait_until(
      [&] {
        read_terminal();
        for (pid_t c : children_of(pid_)) {
          if (!child) {
            child = c;
            child_group = getpgid(c);
          }
          stopped = stopped || state_of(c) == 'T';
        }
        return stopped || shown_titled_windows() == 2;
      },
      180000);
  ASSERT_FALSE(stopped) << "the child was stopped by the terminal\n" << log();
  ASSERT_TRUE(ended) << log();
  if (child_group > 0) {
    EXPECT_NE(child_group, pid_) << "the child ran in the window's foreground group";
  }
  read_terminal();
  EXPECT_NE(shown_.find("WMV3 init"), std::string::npos) << shown_.substr(0, 300);
  EXPECT_EQ(count_of(shown_, " decoding frame "), 56u) << shown_.substr(0, 300);
  EXPECT_NE(log().find("Conversions completed."), std::string::npos) << log();
  std::string output = dir_ + "/sample.mpg";
  ASSERT_TRUE(fs::exists(output)) << log();
  int pictures = 0;
  expect_ntsc_video_cd(output, dir_, &pictures);
  EXPECT_GT(pictures, 0);
}

// Ten entries added out of order run one after the other in the list's
// alphabetical order, and the batch ends with one message. An entry whose
// output exists already fails (the child cannot ask whether to overwrite)
// and the batch goes on: the existing file is left as it was.
TEST_F(ConverterWindow, TenEntriesRunInAlphabeticalOrderAndAnExistingOutputIsKept) {
  const char *names[] = {"g", "c", "j", "a", "e", "b", "i", "d", "h", "f"};
  std::vector<std::string> inputs;
  for (const char *n : names) inputs.push_back(copy_fixture("audio_only.flv", std::string(n) + ".flv"));
  {
    FILE *f = fopen((dir_ + "/e.mp3").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("keep me", f);
    fclose(f);
  }
  start(inputs);
  add_files(10);
  pick(convert_to_x, convert_to_bottom, 2);
  click(start_x, start_y);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 240000)) << log();
  // One report, after the tenth entry: nine converted, e failed.
  EXPECT_EQ(reports(), 1) << log();
  EXPECT_NE(log().find("9 files converted."), std::string::npos) << log();
  EXPECT_EQ(read_file(dir_ + "/e.mp3"), "keep me");
  fs::file_time_type previous = fs::file_time_type::min();
  for (const char *n : {"a", "b", "c", "d", "f", "g", "h", "i", "j"}) {
    std::string output = dir_ + "/" + n + ".mp3";
    ASSERT_TRUE(fs::exists(output)) << output << "\n" << log();
    fs::file_time_type written = fs::last_write_time(output);
    EXPECT_GT(written, previous) << n << ".mp3 was written before the entry above it";
    previous = written;
  }
  std::string check_log;
  EXPECT_TRUE(mpg123_decodes(dir_ + "/j.mp3", dir_, &check_log)) << check_log;
}

TEST_F(ConverterWindow, QuitProgramEndsWithStatusZeroAfterTheBatch) {
  std::string input = copy_fixture("audio_only.flv", "audio.flv");
  start({input});
  convert_one_to_mp3_and_quit();
}

// The children are started from the running program itself: its file may
// be deleted while the window is open.
TEST_F(ConverterWindow, ChildrenStartAfterTheProgramFileWasDeleted) {
  std::string input = copy_fixture("audio_only.flv", "audio.flv");
  std::string exe = dir_ + "/zantor copy";
  fs::copy_file(zantor_exe(), exe);
  fs::permissions(exe, fs::perms::owner_all);
  start({input}, true, exe);
  fs::remove(exe);
  convert_one_to_mp3_and_quit();
}

// A batch in which entries fail does not end as a success: the good entry
// converts, and with "Quit program" the failed inputs (a file that is no
// media, an input whose output exists) are named on the error stream with
// the child's reason, and the status is 1.
TEST_F(ConverterWindow, FailedEntriesAreNamedAndQuitProgramEndsWithStatusOne) {
  std::string good = copy_fixture("audio_only.flv", "a good.flv");
  std::string not_media = copy_fixture("not_media.txt", "b text.flv");
  std::string existing = copy_fixture("audio_only.flv", "c kept.flv");
  {
    FILE *f = fopen((dir_ + "/c kept.mp3").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("keep me", f);
    fclose(f);
  }
  start({good, not_media, existing});
  add_files(3);
  pick(convert_to_x, convert_to_bottom, 2);
  pick(after_done_x, after_done_bottom, 2);
  click(start_x, start_y);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 120000)) << log();
  EXPECT_EQ(status, 1) << log();
  std::string l = log();
  size_t report = l.find("could not be converted");
  ASSERT_NE(report, std::string::npos) << l;
  std::string tail = l.substr(report);
  EXPECT_NE(tail.find(not_media + ": not a media file the libraries can open\n"), std::string::npos) << tail;
  EXPECT_NE(tail.find(existing + ": the output file already exists\n"), std::string::npos) << tail;
  EXPECT_EQ(tail.find(good), std::string::npos) << tail;
  EXPECT_EQ(read_file(dir_ + "/c kept.mp3"), "keep me");
  std::string check_log;
  EXPECT_TRUE(mpg123_decodes(dir_ + "/a good.mp3", dir_, &check_log)) << check_log;
}

// "Add files..." on the real file selector: its file list shows the names
// that match "*.flv" whatever their case, a full path typed into the file
// entry is taken as it is, Esc adds nothing, the folder last chosen is
// where the next dialog starts, and a typed name without an extension gets
// ".flv".
TEST_F(ConverterWindow, OpenDialogFiltersWithoutCaseTakesTypedPathsAndRemembersTheFolder) {
  copy_fixture("audio_only.flv", "Mixed.Flv");
  copy_fixture("audio_only.flv", "a.flv");
  copy_fixture("not_media.txt", "0.txt");
  fs::create_directory(dir_ + "/sub");
  copy_fixture("audio_only.flv", "sub/c.flv");
  copy_fixture("audio_only.flv", "sub/dflt.flv");
  start({}, false);
  Geometry g;
  auto open_dialog = [&] {
    click(add_x, add_y);
    return wait_until(
        [&] {
          std::string id = shown_windows_named("Open");
          if (id.empty()) return false;
          g = geometry_of(reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoul(id))));
          return g.w > 0;
        },
        30000);
  };
  auto dialog_gone = [&] { return wait_until([&] { return shown_windows_named("Open").empty(); }, 30000); };
  auto at = [&](int x, int y) { return std::to_string(g.x + x) + " " + std::to_string(g.y + y); };
  // X hands the dialog its input in order: each step's effect is seen by
  // the dialog going away, and in the outputs of the batch at the end.
  auto xdotool = [&](const std::string &args) { ASSERT_EQ(system(("xdotool " + args).c_str()), 0) << args; };
  // The first row of the file list, then "Open": "Mixed.Flv" comes first
  // in byte order, and shows only when the filter ignores case.
  ASSERT_TRUE(open_dialog());
  xdotool("mousemove " + at(10 + 40, 110 + 12) + " click 1");
  xdotool("mousemove " + at(210 + 40, 275 + 16) + " click 1");
  ASSERT_TRUE(dialog_gone());
  // A full path typed into the file entry.
  ASSERT_TRUE(open_dialog());
  xdotool("mousemove " + at(200, 5) + " type --delay 20 '" + dir_ + "/sub/c.flv'");
  xdotool("key Return");
  ASSERT_TRUE(dialog_gone());
  // Esc: nothing is added.
  ASSERT_TRUE(open_dialog());
  xdotool("mousemove " + at(200, 5) + " key Escape");
  ASSERT_TRUE(dialog_gone());
  // The dialog starts in sub/, the folder chosen last: "dflt" is
  // sub/dflt.flv.
  ASSERT_TRUE(open_dialog());
  xdotool("mousemove " + at(200, 5) + " type --delay 20 dflt");
  xdotool("key Return");
  ASSERT_TRUE(dialog_gone());
  pick(convert_to_x, convert_to_bottom, 2);
  click(start_x, start_y);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 120000)) << log();
  for (const char *made : {"/Mixed.mp3", "/sub/c.mp3", "/sub/dflt.mp3"})
    EXPECT_TRUE(fs::exists(dir_ + made)) << made << "\n" << log();
  for (const char *not_made : {"/a.mp3", "/0.mp3", "/sub/0.mp3"}) EXPECT_FALSE(fs::exists(dir_ + not_made)) << not_made;
}

// A long input, made once per test program by the fixture generator and
// removed when the program ends.
struct LongInput {
  std::string dir, path;
  ~LongInput() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

std::string long_input() {
  static LongInput input;
  if (input.path.empty()) {
    input.dir = make_temp_dir("window-long");
    RunResult r = run_program({std::string(ZANTOR_TOOLS_DIR) + "/gen_fixtures", input.dir, "--bench"}, "", "", 300000);
    if (r.status == 0 && fs::exists(input.dir + "/long.flv")) input.path = input.dir + "/long.flv";
  }
  return input.path;
}

// The bar follows the child's percentages, not only its start and end.
TEST_F(ConverterWindow, BarFollowsTheChildsPercentages) {
  std::string source = long_input();
  ASSERT_FALSE(source.empty());
  std::string input = dir_ + "/long.flv";
  fs::copy_file(source, input);
  start({input});
  add_files(1);
  pick(after_done_x, after_done_bottom, 1);  // "Nothing"
  click(start_x, start_y);
  // The child runs in slices, and the bar is read between them while it is
  // held, so that however fast the machine the bar is seen between its
  // start and its end: the child reports at its first packet after half a
  // second, which each slice is after the last.
  pid_t child = hold_child_once_it_reports();
  ASSERT_GT(child, 0) << log();
  std::vector<int> seen;
  ASSERT_TRUE(wait_until(
      [&] {
        kill(child, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(child, SIGSTOP);
        seen.push_back(bar_percent());
        return seen.back() >= 98;
      },
      120000))
      << log();
  kill(child, SIGCONT);
  bool between = false;
  for (int v : seen) between = between || (v > 1 && v < 98);
  EXPECT_TRUE(between) << "only start and end were seen (" << seen.size() << " samples)";
  EXPECT_EQ(shown_titled_windows(), 1);  // "Nothing" shows no message
}

TEST_F(ConverterWindow, CancelStopsTheChildAndStartAgainConvertsTheEntry) {
  std::string source = long_input();
  ASSERT_FALSE(source.empty());
  std::string first = dir_ + "/1 long.flv";
  fs::copy_file(source, first);
  std::string second = copy_fixture("ntsc.flv", "2 short.flv");
  start({second, first});
  add_files(2);
  click(start_x, start_y);
  pid_t child = hold_child_once_it_reports(first);
  ASSERT_GT(child, 0) << log();
  click(start_x, start_y);  // now "Cancel"
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000));
  // The child goes on only now: it stops at its next report, or before it
  // would keep its output, and removes its unfinished output. Once it has
  // ended, the window has wound up the cancelled batch and the list is
  // usable again.
  ASSERT_EQ(kill(child, SIGCONT), 0);
  std::string output = dir_ + "/1 long.mpg";
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); }, 30000)) << log();
  EXPECT_TRUE(wait_until([&] { return IsWindowEnabled(list_) != 0; }, 30000));
  EXPECT_FALSE(fs::exists(output)) << "the cancelled run left its unfinished output";
  std::string l = log();
  EXPECT_NE(l.find("Stream mapping"), std::string::npos) << "the first child did not start\n" << l;
  EXPECT_EQ(l.find("muxing overhead"), std::string::npos) << l;
  // No second child, no end-of-batch message, and the bar does not claim
  // the cancelled file was done.
  EXPECT_TRUE(children_of(pid_).empty());
  EXPECT_FALSE(fs::exists(dir_ + "/2 short.mpg"));
  EXPECT_EQ(shown_titled_windows(), 1);
  EXPECT_LT(bar_percent(), 98);
  // The next Start enables the list box again and runs the whole list,
  // the cancelled entry included; "Quit program" then ends with status 0,
  // which it does only when no entry failed.
  pick(after_done_x, after_done_bottom, 2);
  click(start_x, start_y);
  EXPECT_TRUE(wait_until([&] { return IsWindowEnabled(list_) != 0; }, 30000));
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 180000)) << log();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log().find("could not be converted"), std::string::npos) << log();
  for (const char *name : {"/1 long.mpg", "/2 short.mpg"}) {
    std::string check_log;
    EXPECT_TRUE(vcdimager_accepts(dir_ + name, dir_, &check_log)) << name << "\n" << check_log;
  }
}

// Another X client's done message does not end the wait: the next entry
// starts only after the running child's process has ended.
TEST_F(ConverterWindow, AForgedDoneMessageStartsNoSecondChild) {
  std::string source = long_input();
  ASSERT_FALSE(source.empty());
  // Both entries are long: a second child started too early would still
  // run when the test looks.
  for (const char *name : {"/1 long.flv", "/2 long.flv"}) fs::copy_file(source, dir_ + name);
  start({dir_ + "/1 long.flv", dir_ + "/2 long.flv"});
  add_files(2);
  pick(after_done_x, after_done_bottom, 1);  // "Nothing"
  click(start_x, start_y);
  // The child is held stopped but for the reports the test lets through,
  // so that it cannot really finish meanwhile, nor take the bar back before
  // the test has seen the forged message handled: the send returns once
  // the window has handled it, and it sets the bar full.
  pid_t child = hold_child_once_it_reports();
  ASSERT_GT(child, 0) << log();
  ASSERT_EQ(children_of(pid_).size(), 1u);
  SendMessageA(list_, 0x84C3, 0xFFFFFFFFu, 0);
  ASSERT_TRUE(wait_until([&] { return bar_percent() >= 98; }, 30000))
      << "the forged message did not fill the bar, or another child took it\n"
      << log();
  // The fence: two reports of the running child after it take the bar
  // back. The child reports at most every half second and only once its
  // last report was answered, so the second was handled in a later turn of
  // the window's wait than the forged message: by then a wait that the
  // forged message had ended would have started the next child, which runs
  // freely. The child itself runs in short slices until the bar moves, so
  // that however fast the machine it cannot reach its end meanwhile.
  auto next_report = [&](int last) {
    int now = -1;
    bool seen = wait_until(
        [&] {
          kill(child, SIGCONT);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          kill(child, SIGSTOP);
          now = bar_percent();
          return now >= 0 && now < 98 && now != last;
        },
        60000);
    return seen ? now : -1;
  };
  int first = next_report(-1);
  ASSERT_GE(first, 0) << "the child's report did not move the bar\n" << log();
  ASSERT_GE(next_report(first), 0) << "the child's next report did not move the bar\n" << log();
  EXPECT_EQ(children_of(pid_), std::vector<pid_t>{child});
  EXPECT_FALSE(fs::exists(dir_ + "/2 long.mpg"));
  ASSERT_EQ(kill(child, SIGCONT), 0);
  click(start_x, start_y);  // Cancel
  EXPECT_TRUE(wait_until([&] { return children_of(pid_).empty(); }, 30000)) << log();
}

// Another client closes the list box during a batch: the batch ends as a
// cancel, its child stops and the program ends.
TEST_F(ConverterWindow, ClosingTheListBoxDuringABatchEndsTheProgram) {
  std::string source = long_input();
  ASSERT_FALSE(source.empty());
  std::string input = dir_ + "/long.flv";
  fs::copy_file(source, input);
  copy_fixture("ntsc.flv", "short.flv");
  start({input, dir_ + "/short.flv"});
  add_files(2);
  click(start_x, start_y);
  pid_t child = hold_child_once_it_reports(input);
  ASSERT_GT(child, 0) << log();
  // The send returns once the window has handled the close: the child goes
  // on only then, and stops at its next report.
  SendMessageA(list_, WM_CLOSE, 0, 0);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(child)); }, 30000));
  EXPECT_EQ(log().find("muxing overhead"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir_ + "/short.mpg"));
  EXPECT_FALSE(fs::exists(dir_ + "/long.mpg")) << "the stopped run left its unfinished output";
}

TEST_F(ConverterWindow, ClosingTheWindowDuringABatchStopsTheChildAndEnds) {
  std::string source = long_input();
  ASSERT_FALSE(source.empty());
  std::string input = dir_ + "/long.flv";
  fs::copy_file(source, input);
  std::string second = copy_fixture("ntsc.flv", "short.flv");
  start({input, second});
  add_files(2);
  click(start_x, start_y);
  // The close box's message: the window hides, which counts as Cancel, and
  // with no window shown the program ends.
  SendMessageA(window_, WM_CLOSE, 0, 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  // The window ends only after its child has ended.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log().find("muxing overhead"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir_ + "/short.mpg"));
  EXPECT_FALSE(fs::exists(dir_ + "/long.mpg")) << "the stopped run left its unfinished output";
}

// Processor time a process has used so far, in clock ticks (user and
// system time from /proc/PID/stat); -1 when it cannot be read.
long cpu_ticks(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  long user = 0, system_time = 0;
  // Fields 14 and 15 (utime, stime); field 3 (the state) follows ") ".
  if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &user, &system_time) != 2)
    return -1;
  return user + system_time;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The window converting one copy of the long input: the child has reported
// once and is held stopped (hold_child_once_it_reports).
class ConverterWindowOnLongInput : public ConverterWindow {
 protected:
  // The running child's process id; -1 (with a failure) when none came.
  pid_t convert_long_input() {
    std::string source = long_input();
    EXPECT_FALSE(source.empty());
    if (source.empty()) return -1;
    std::string input = dir_ + "/long.flv";
    fs::copy_file(source, input);
    start({input});
    add_files(1);
    click(start_x, start_y);
    pid_t child = hold_child_once_it_reports();
    EXPECT_GT(child, 0) << log();
    return child > 0 ? child : -1;
  }
};

// Cancel while the child is stuck (here held stopped with SIGSTOP): the
// window waits for it without using the processor and still serves its
// input; its close box, or a signal, then ends the program within
// seconds: the stuck child is asked to stop, killed if it does not, and
// leaves no file.
struct StuckClose {
  const char *name;
  std::function<void(pid_t window_process, HWND window)> close;
};

void PrintTo(const StuckClose &k, std::ostream *os) { *os << k.name; }

class ConverterWindowStuckChild : public ConverterWindowOnLongInput,
                                  public ::testing::WithParamInterface<StuckClose> {};

TEST_P(ConverterWindowStuckChild, LeavesTheWindowIdleAndClosingEndsIt) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{child};
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  click(start_x, start_y);  // Cancel
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
  // The measurement window is the point here: for 2 s the window has
  // nothing to do but wait for the stopped child, and must sleep.
  long before = cpu_ticks(pid_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = cpu_ticks(pid_);
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 10) << "processor time while waiting for the stuck child";
  // A click is served: a choice opens its menu and takes an item.
  pick(convert_to_x, convert_to_bottom, 2);
  EXPECT_FALSE(all_gone({child})) << "the child ended by itself";
  // The program ends within 5 s.
  GetParam().close(pid_, window_);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 5000)) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_TRUE(all_gone({child}));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"long.flv", "window.log"})) << log();
}

// The close box while the child is held stopped, with no Cancel before:
// ended with a signal 2 s after the close, status 1, as with a Cancel
// first (ConverterWindowStuckChild).
TEST_F(ConverterWindowOnLongInput, CloseBoxOnAHeldStoppedChildEndsWithStatusOne) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{child};
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 8000)) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_TRUE(all_gone({child}));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"long.flv", "window.log"})) << log();
}

INSTANTIATE_TEST_SUITE_P(Closes, ConverterWindowStuckChild,
                         ::testing::Values(StuckClose{"CloseBox",
                                                      [](pid_t, HWND window) { SendMessageA(window, WM_CLOSE, 0, 0); }},
                                           StuckClose{"Sigterm", [](pid_t process, HWND) { kill(process, SIGTERM); }},
                                           StuckClose{"Sigint", [](pid_t process, HWND) { kill(process, SIGINT); }}),
                         [](const ::testing::TestParamInfo<StuckClose> &info) { return std::string(info.param.name); });

// A double click on Cancel cancels the batch; its second press starts no
// new batch, whether it comes while the cancelled child ends or after.
TEST_F(ConverterWindowOnLongInput, DoubleClickOnCancelStartsNothing) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  click(start_x, start_y, "click --repeat 2 --delay 120 1");
  // The child goes on once the Cancel was handled.
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_TRUE(wait_until([&] { return children_of(pid_).empty() && IsWindowEnabled(list_); }, 60000)) << log();
  // The fence: "Clear list" is handled after both presses; a batch they
  // had started would have its child running by then.
  click(clear_x, clear_y);
  ASSERT_TRUE(wait_until([&] { return list_is_blank(); }, 30000));
  EXPECT_TRUE(children_of(pid_).empty()) << log();
  EXPECT_FALSE(fs::exists(dir_ + "/long.mpg"));
  EXPECT_EQ(shown_titled_windows(), 1);
}

// The close box, or a signal, while the child converts normally: the
// window cancels the batch and answers the child's reports while it waits
// for it, so the child stops at its next report by itself and removes its
// unfinished output, and the window ends at once. Nothing is forced: the
// window neither asks the child to stop with a signal nor kills it (after
// which the window would remove the file the child left).
struct NormalClose {
  const char *name;
  int signal;  // 0: the close box
};

void PrintTo(const NormalClose &k, std::ostream *os) { *os << k.name; }

class ConverterWindowClosedWhileConverting : public ConverterWindowOnLongInput,
                                             public ::testing::WithParamInterface<NormalClose> {};

TEST_P(ConverterWindowClosedWhileConverting, TheChildStopsByItselfAndTheWindowEndsAtOnce) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  if (GetParam().signal) {
    ASSERT_EQ(kill(pid_, GetParam().signal), 0);
  } else {
    SendMessageA(window_, WM_CLOSE, 0, 0);
  }
  // The child goes on once the close has cancelled the batch; the window
  // ends as soon as the child has stopped at its next report.
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
  const auto resumed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(child, SIGCONT), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - resumed;
  EXPECT_LT(took.count(), 2.0) << log();
  // A batch cut short by a signal did not complete; the close box is the
  // user's own choice.
  EXPECT_EQ(status, GetParam().signal ? 1 : 0) << log();
  EXPECT_TRUE(all_gone({child}));
  std::string l = log();
  EXPECT_EQ(l.find("has not stopped"), std::string::npos) << l;
  EXPECT_EQ(l.find("removed the unfinished file"), std::string::npos) << l;
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"long.flv", "window.log"})) << l;
}

INSTANTIATE_TEST_SUITE_P(Closes, ConverterWindowClosedWhileConverting,
                         ::testing::Values(NormalClose{"CloseBox", 0}, NormalClose{"Sigterm", SIGTERM},
                                           NormalClose{"Sigint", SIGINT}),
                         [](const ::testing::TestParamInfo<NormalClose> &info) {
                           return std::string(info.param.name);
                         });

// Cancel while the child is stuck (held stopped), then Start with the
// window left open: the cancelled child is asked to stop 2 s after the
// Cancel (killed 2 s later if it still runs), and the Start that waited
// for it then begins: a new child converts the entry.
TEST_F(ConverterWindowOnLongInput, StartAfterCancellingAStuckChildBeginsOnceTheChildIsEnded) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  pick(after_done_x, after_done_bottom, 2);  // "Quit program"
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{child};
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  const auto cancelled = std::chrono::steady_clock::now();
  click(start_x, start_y);  // Cancel
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
  // A press within the double-click time (500 ms) of the Cancel is its
  // second click, which starts nothing: this Start comes later, as a
  // user's would. The Cancel was handled by now, so the pause counts from
  // a moment after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  click(start_x, start_y);  // Start
  pid_t next = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        for (pid_t c : children_of(pid_))
          if (c != child) next = c;
        return next != 0;
      },
      30000))
      << "no new child began\n"
      << log();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - cancelled;
  EXPECT_LT(took.count(), 6.0) << log();
  EXPECT_TRUE(all_gone({child}));
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 180000)) << log();
  EXPECT_EQ(status, 0) << log();
  std::string check_log;
  EXPECT_TRUE(vcdimager_accepts(dir_ + "/long.mpg", dir_, &check_log)) << check_log;
}

// Another program kills the window's X connection during a batch (as
// xkill does): the program ends with the status the X library gives such
// an end, and frees what it holds on the way out, so that a sanitizer
// build finds nothing left; the child stops as its window is gone and
// removes its unfinished output.
TEST_F(ConverterWindowOnLongInput, ALostDisplayConnectionEndsTheProgramWithoutALeak) {
  pid_t child = convert_long_input();
  ASSERT_GT(child, 0);
  std::string id = std::to_string(reinterpret_cast<uintptr_t>(window_));
  ASSERT_EQ(system(("xkill -id " + id + " >/dev/null 2>&1").c_str()), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(log().find("LeakSanitizer"), std::string::npos) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_TRUE(wait_until([&] { return all_gone({child}); }, 30000));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"long.flv", "window.log"})) << log();
}

// The window converting a FIFO whose writer sent the first half of the
// long input and then sends nothing more, without closing it: the child
// has made its temporary output file and waits in its read for ever. It
// sends no report meanwhile (the size of a pipe is unknown), so it cannot
// see a Cancel by itself.
class ConverterWindowOnSilentFifo : public ConverterWindow {
 protected:
  pid_t writer_ = 0;

  void TearDown() override {
    process_kill(&writer_);
    ConverterWindow::TearDown();
  }

  // The waiting child's process id; -1 (with a failure) when none came.
  pid_t convert_silent_fifo() {
    std::string source = long_input();
    EXPECT_FALSE(source.empty());
    if (source.empty()) return -1;
    // The open-file dialog lists regular files only: the entry is listed
    // as one, which a FIFO then replaces.
    std::string input = dir_ + "/in.flv";
    std::ofstream(input) << "listed";
    start({input});
    add_files(1);
    EXPECT_TRUE(wait_until([&] { return !list_is_blank(); }, 30000));
    fs::remove(input);
    EXPECT_EQ(mkfifo(input.c_str(), 0600), 0);
    // Read and write: the open does not wait for a reader, and the child's
    // read waits rather than ends once the writer is done.
    ProcessSpec feed;
    feed.out = open(input.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(feed.out, 0);
    if (feed.out < 0) return -1;
    feed.argv = {"/bin/sh", "-c", "head -c $(($(stat -c %s \"$0\") / 2)) \"$0\"; exec sleep 600", source};
    writer_ = process_start(feed);
    close(feed.out);
    EXPECT_GT(writer_, 0);
    click(start_x, start_y);
    pid_t child = -1;
    bool waiting = wait_until(
        [&] {
          std::vector<pid_t> children = children_of(pid_);
          if (children.size() != 1) return false;
          child = children.front();
          const std::string channel = wait_channel(child);
          return fs::exists(dir_ + "/.in.mpg." + std::to_string(child) + ".part") && channel.size() >= 9 &&
                 channel.compare(channel.size() - 9, 9, "pipe_read") == 0;
        },
        120000);
    EXPECT_TRUE(waiting) << "the child did not come to wait on its input\n" << log();
    return waiting ? child : -1;
  }
};

// The window's X connection is killed from outside (as xkill does) while
// its child waits on its input: the window ends, and the child with it
// within seconds, removing its temporary file.
TEST_F(ConverterWindowOnSilentFifo, ALostDisplayConnectionEndsTheWaitingChildToo) {
  pid_t child = convert_silent_fifo();
  ASSERT_GT(child, 0);
  std::string id = std::to_string(reinterpret_cast<uintptr_t>(window_));
  ASSERT_EQ(system(("xkill -id " + id + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(wait_until([&] { return all_gone({child}); }, 5000)) << "the child outlived its window\n" << log();
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_TRUE(wait_until([&] { return all_gone({child}); }, 30000));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.flv", "window.log"})) << log();
}

// Cancel while the child waits on its input, and no Start after it: the
// window ends the child by itself within seconds, the child removes its
// temporary file, and the window goes on with its list usable again (an
// entry is selected and removed).
TEST_F(ConverterWindowOnSilentFifo, CancelEndsTheWaitingChildAndTheListIsUsableAgain) {
  pid_t child = convert_silent_fifo();
  ASSERT_GT(child, 0);
  click(start_x, start_y);  // Cancel
  EXPECT_TRUE(wait_until([&] { return all_gone({child}); }, 8000)) << "the cancelled child still runs\n" << log();
  ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(list_) != 0; }, 30000)) << log();
  int status = -1;
  EXPECT_FALSE(exited(&status)) << log();
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.flv", "window.log"})) << log();
  EXPECT_EQ(shown_titled_windows(), 1);
  // The entry is selected and removed; Start then finds the list empty and
  // starts nothing, where the entry left in place would start a child
  // (whose banner the window's error stream would show). The close sent
  // after these clicks is handled after them.
  click(222 + 60, 84 + 8);
  click(remove_x, remove_y);
  click(start_x, start_y);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 30000)) << log();
  EXPECT_EQ(status, 0) << log();
  std::string l = log();
  int children = 0;
  for (size_t at = l.find("libavutil version"); at != std::string::npos; at = l.find("libavutil version", at + 1))
    children++;
  EXPECT_EQ(children, 1) << "the entry was not selected and removed\n" << l;
}

// The close box while the child waits on its input, with no Cancel before:
// the child cannot see the close, so 2 s later it is asked to stop with a
// signal, ends and removes its temporary file, and the program ends with
// status 1, as it does when a Cancel came first: a child that had to be
// ended with a signal did not stop by itself.
TEST_F(ConverterWindowOnSilentFifo, CloseBoxEndsTheWaitingChildWithStatusOne) {
  pid_t child = convert_silent_fifo();
  ASSERT_GT(child, 0);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 8000)) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_TRUE(all_gone({child}));
  EXPECT_NE(log().find("has not stopped: asking it to stop"), std::string::npos) << log();
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.flv", "window.log"})) << log();
}

// Cancel pressed as the child finishes, made exact by a FIFO as the input:
// the child converts what the test's writer gave it and sees the end of
// its input only when the test ends the writer. Either the Cancel is
// handled before the child's last look at the list box, and honoured (no
// file), or the child has put its output in place and waits for the window
// to take its done message, which the window cannot while the test holds
// it stopped, when the Cancel comes: then the entry is converted (its file
// is whole) and the window says so. Either way the next Start ends with
// nothing failed: an entry is never failed on the window's own output.
struct CancelAtTheEnd {
  const char *name;
  bool after_keeping;  // the Cancel comes after the child put its output in place
};

void PrintTo(const CancelAtTheEnd &k, std::ostream *os) { *os << k.name; }

class ConverterWindowCancelAsTheChildFinishes : public ConverterWindow,
                                                public ::testing::WithParamInterface<CancelAtTheEnd> {
 protected:
  pid_t writer_ = 0, second_writer_ = 0;

  void TearDown() override {
    if (pid_ > 0) kill(pid_, SIGCONT);
    process_kill(&writer_);
    process_kill(&second_writer_);
    ConverterWindow::TearDown();
  }
};

TEST_P(ConverterWindowCancelAsTheChildFinishes, TheEntryEndsConvertedOrCancelledAndTheNextStartFailsNothing) {
  const bool after_keeping = GetParam().after_keeping;
  const std::string source = fixture("audio_only.flv");
  const std::string input = dir_ + "/in.flv", output = dir_ + "/in.mp3";
  // The open-file dialog lists regular files only: the entry is listed as
  // one, which a FIFO then replaces.
  std::ofstream(input) << "listed";
  start({input});
  add_files(1);
  ASSERT_TRUE(wait_until([&] { return !list_is_blank(); }, 30000));
  fs::remove(input);
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  pick(convert_to_x, convert_to_bottom, 2);  // MP3
  pick(after_done_x, after_done_bottom, 2);  // "Quit program"
  // The writer gives the whole input and holds the FIFO open (read and
  // write: its open does not wait for a reader).
  ProcessSpec feed;
  feed.out = open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed.out, 0);
  feed.argv = {"/bin/sh", "-c", "cat \"$0\"; exec sleep 600", source};
  writer_ = process_start(feed);
  close(feed.out);
  ASSERT_GT(writer_, 0);
  click(start_x, start_y);
  const auto started = std::chrono::steady_clock::now();
  // The child waits on its input: past its start message, it needs the
  // window no more until its done message (a pipe's size is unknown, so it
  // sends no percentage).
  pid_t child = -1;
  ASSERT_TRUE(wait_until(
      [&] {
        std::vector<pid_t> children = children_of(pid_);
        if (children.size() != 1) return false;
        child = children.front();
        const std::string channel = wait_channel(child);
        return channel.size() >= 9 && channel.compare(channel.size() - 9, 9, "pipe_read") == 0;
      },
      120000))
      << log();
  // A press within 500 ms of Start is the rest of a double click.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(700));
  if (after_keeping) {
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    process_kill(&writer_);  // the input ends
    // The child finishes and puts its output in place; its done message
    // then waits for the stopped window.
    ASSERT_TRUE(wait_until([&] { return fs::exists(output); }, 120000)) << log();
    EXPECT_FALSE(all_gone({child}));
    click(start_x, start_y);  // Cancel: handled once the window goes on
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    EXPECT_TRUE(wait_until(
        [&] {
          return log().find("Cancelled once " + input + " was converted: " + output + " is kept.\n") !=
                 std::string::npos;
        },
        30000))
        << log();
    ASSERT_TRUE(wait_until([&] { return all_gone({child}) && IsWindowEnabled(list_); }, 30000)) << log();
    const MediaInfo made = probe_media(output), given = probe_media(source);
    const StreamInfo *sound = made.find(AVMEDIA_TYPE_AUDIO), *given_sound = given.find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(sound && given_sound) << log();
    EXPECT_NEAR(sound->duration, given_sound->duration, 0.1) << log();
  } else {
    click(start_x, start_y);  // Cancel
    ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
    process_kill(&writer_);  // the input ends: the child sees the Cancel before it keeps its output
    ASSERT_TRUE(wait_until([&] { return all_gone({child}) && IsWindowEnabled(list_); }, 30000)) << log();
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.flv", "window.log"})) << log();
    // The child's last line says what became of its output.
    EXPECT_NE(log().find("Cancelled: '" + output + "' was not kept: what was converted was removed\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find(" is kept."), std::string::npos) << log();
  }
  // The next Start. Its writer opens the FIFO only once a child opens it to
  // read (which leaves the FIFO as it was until then) and gives the whole
  // input again.
  ProcessSpec again;
  again.argv = {"/bin/sh", "-c", "exec cat \"$0\" > \"$1\"", source, input};
  second_writer_ = process_start(again);
  ASSERT_GT(second_writer_, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // no double click on the Cancel
  click(start_x, start_y);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 120000)) << log();
  EXPECT_EQ(status, 0) << log();
  EXPECT_EQ(log().find("could not be converted"), std::string::npos) << log();
  EXPECT_NE(log().find("Conversions completed.\n1 file converted."), std::string::npos) << log();
  if (after_keeping) {
    EXPECT_NE(log().find(input + " was converted already: " + output + " is kept\n"), std::string::npos) << log();
  }
  std::string check_log;
  EXPECT_TRUE(mpg123_decodes(output, dir_, &check_log)) << check_log;
}

INSTANTIATE_TEST_SUITE_P(Cancels, ConverterWindowCancelAsTheChildFinishes,
                         ::testing::Values(CancelAtTheEnd{"BeforeTheOutputIsKept", false},
                                           CancelAtTheEnd{"AfterTheOutputIsKept", true}),
                         [](const ::testing::TestParamInfo<CancelAtTheEnd> &info) {
                           return std::string(info.param.name);
                         });

// The window on a display of its own under openbox, as on a desktop.
class ConverterWindowManaged : public ConverterWindow {
 protected:
  ConverterWindowManaged() { managed_ = true; }

  std::string long_copy(const std::string &as) {
    std::string source = long_input();
    EXPECT_FALSE(source.empty());
    std::string to = dir_ + "/" + as;
    fs::copy_file(source, to);
    return to;
  }

  // An existing file at an entry's output name; it must stay as it is.
  std::string keep(const std::string &name) {
    std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      fputs("keep me", f);
      fclose(f);
    }
    return path;
  }

  // The window's child for input, past its first report and held stopped
  // (hold_child_once_it_reports); 0 when none came.
  pid_t wait_for_child_converting(const std::string &input) { return hold_child_once_it_reports(input); }

  // The temporary files of unfinished outputs in the folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename();
      if (name[0] == '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
    }
    return found;
  }

  // A new window converts input alone and quits with status 0.
  void next_window_converts(const std::string &input) {
    start({input});
    add_files(1);
    pick(after_done_x, after_done_bottom, 2);
    click(start_x, start_y);
    int status = -1;
    ASSERT_TRUE(wait_until([&] { return exited(&status); }, 180000)) << log();
    EXPECT_EQ(status, 0) << log();
    std::string output = input.substr(0, input.rfind('.')) + ".mpg", check_log;
    EXPECT_TRUE(vcdimager_accepts(output, dir_, &check_log)) << check_log;
  }
};

std::string link_of(const std::string &path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  return error ? "" : target.string();
}

// SIGTERM to the window while it converts closes it as its close box does:
// the child stops and removes its unfinished output, the window waits for
// it and ends. The child runs this very program, shown under its real path.
TEST_F(ConverterWindowManaged, SigtermToTheWindowLeavesNoFileAndTheNextStartConverts) {
  std::string kept = copy_fixture("audio_only.flv", "0 kept.flv");
  keep("0 kept.mpg");
  std::string input = long_copy("1 long.flv");
  start({kept, input});
  add_files(2);
  click(start_x, start_y);
  pid_t child = wait_for_child_converting(input);
  ASSERT_GT(child, 0) << log();
  std::string real = fs::canonical(zantor_exe()).string();
  std::string cmdline = read_file("/proc/" + std::to_string(child) + "/cmdline");
  EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), real);
  EXPECT_EQ(link_of("/proc/" + std::to_string(child) + "/exe"), real);
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  // The child goes on once the close has cancelled the batch.
  ASSERT_TRUE(wait_until([&] { return !IsWindowEnabled(list_); }, 30000)) << log();
  ASSERT_EQ(kill(child, SIGCONT), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 60000)) << log();
  EXPECT_EQ(status, 1) << "a batch cut short by a signal did not complete";
  EXPECT_TRUE(all_gone({child}));
  EXPECT_FALSE(fs::exists(dir_ + "/1 long.mpg")) << log();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(read_file(dir_ + "/0 kept.mpg"), "keep me");
  next_window_converts(input);
  EXPECT_EQ(read_file(dir_ + "/0 kept.mpg"), "keep me");
}

// kill -9 leaves the child no chance to clean up: the window removes the
// temporary file it was writing and names the signal as the reason.
TEST_F(ConverterWindowManaged, KilledChildLeavesNoFileAndTheNextStartConverts) {
  std::string kept = copy_fixture("audio_only.flv", "0 kept.flv");
  keep("0 kept.mpg");
  std::string input = long_copy("1 long.flv");
  start({kept, input});
  add_files(2);
  pick(after_done_x, after_done_bottom, 2);
  click(start_x, start_y);
  pid_t child = wait_for_child_converting(input);
  ASSERT_GT(child, 0) << log();
  // The child writes aside, under a temporary name of its own.
  ASSERT_EQ(leftovers(), std::vector<std::string>{".1 long.mpg." + std::to_string(child) + ".part"});
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 60000)) << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_NE(log().find(input + ": the conversion was killed by SIGKILL (signal 9)"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir_ + "/1 long.mpg"));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  EXPECT_EQ(read_file(dir_ + "/0 kept.mpg"), "keep me");
  next_window_converts(input);
  EXPECT_EQ(read_file(dir_ + "/0 kept.mpg"), "keep me");
}

// A file added while a batch runs joins it, and the end message counts it.
TEST_F(ConverterWindowManaged, FileAddedDuringABatchIsConverted) {
  std::string input = long_copy("1 long.flv");
  std::string added = copy_fixture("ntsc.flv", "0 added.flv");
  start({input, added});
  add_files(1);
  click(start_x, start_y);
  pid_t child = wait_for_child_converting(input);
  ASSERT_GT(child, 0) << log();
  add_files(1);
  // The fence: the menu after the click opens only once the click was
  // handled; the child goes on after it.
  pick(after_done_x, after_done_bottom, 0);  // "Show a message", as before
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 240000)) << log();
  EXPECT_NE(log().find("Conversions completed.\n2 files converted."), std::string::npos) << log();
  for (const char *name : {"/0 added.mpg", "/1 long.mpg"}) {
    std::string check_log;
    EXPECT_TRUE(vcdimager_accepts(dir_ + name, dir_, &check_log)) << name << "\n" << check_log;
  }
}

// Every failed entry is named, with its reason, however many there are.
TEST_F(ConverterWindowManaged, TwentyFailuresAreAllReported) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 20; i++) {
    char name[16];
    snprintf(name, sizeof name, "f%02d.flv", i);
    inputs.push_back(copy_fixture("not_media.txt", name));
  }
  start(inputs);
  add_files(20);
  click(start_x, start_y);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 240000)) << log();
  std::string l = log();
  EXPECT_NE(l.find("0 files converted.\nThese 20 files could not be converted:"), std::string::npos) << l;
  for (const std::string &input : inputs)
    EXPECT_NE(l.find(input + ": not a media file the libraries can open\n"), std::string::npos) << input << "\n" << l;
}

// The reason given for each cause of failure, in plain words.
TEST_F(ConverterWindowManaged, FailureReasonsReadInPlainWords) {
  // A folder the window's user may not write to: as root, the window runs
  // as nobody.
  std::vector<std::string> run_as;
  if (geteuid() == 0) run_as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  fs::permissions(dir_, fs::perms::all);
  std::string not_media = copy_fixture("not_media.txt", "a.flv");
  std::string existing = copy_fixture("audio_only.flv", "b.flv");
  keep("b.mpg");
  fs::create_directory(dir_ + "/ro");
  std::string unwritable = copy_fixture("audio_only.flv", "ro/c.flv");
  for (const std::string &f : {not_media, existing, unwritable}) fs::permissions(f, fs::perms::all);
  fs::permissions(dir_ + "/ro", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() != 0) fs::permissions(dir_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
  start({not_media, existing, unwritable}, true, "", run_as);
  add_files(3);
  pick(after_done_x, after_done_bottom, 2);
  click(start_x, start_y);
  int status = -1;
  ASSERT_TRUE(wait_until([&] { return exited(&status); }, 120000)) << log();
  EXPECT_EQ(status, 1);
  std::string l = log();
  for (const std::string &line :
       {not_media + ": not a media file the libraries can open\n", existing + ": the output file already exists\n",
        unwritable + ": permission denied writing " + dir_ + "/ro/c.mpg\n"})
    EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;
  EXPECT_EQ(read_file(dir_ + "/b.mpg"), "keep me");
  fs::permissions(dir_ + "/ro", fs::perms::owner_all);
}

// A double click on Start starts the batch; its second press is no Cancel.
TEST_F(ConverterWindowManaged, DoubleClickOnStartStartsTheBatch) {
  std::string input = copy_fixture("ntsc.flv", "short.flv");
  start({input});
  add_files(1);
  click(start_x, start_y, "click --repeat 2 --delay 120 1");
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 120000)) << log();
  EXPECT_NE(log().find("Conversions completed.\n1 file converted."), std::string::npos) << log();
  EXPECT_TRUE(fs::exists(dir_ + "/short.mpg"));
}

// Another program's window is the active one when the batch ends: the end
// message still belongs to the converter window (WM_TRANSIENT_FOR), as
// every dialog of the program belongs to the program's own window.
TEST_F(ConverterWindowManaged, TheEndMessageBelongsToTheWindowWhileAnotherProgramIsActive) {
  std::string input = long_copy("long.flv");
  start({input});
  add_files(1);
  click(start_x, start_y);
  pid_t child = wait_for_child_converting(input);
  ASSERT_GT(child, 0) << log();
  // A window of this test's own X connection becomes the active one.
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "WindowTestOtherProgram";
  RegisterClassA(&wc);
  HWND other = CreateWindowExA(0, wc.lpszClassName, "Other program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  std::string other_id = std::to_string(reinterpret_cast<uintptr_t>(other));
  char hex[32];
  snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(other)));
  ASSERT_TRUE(wait_until(
      [&] {
        (void)system(("xdotool windowactivate " + other_id + " >/dev/null 2>&1").c_str());
        return command_output("xprop -root _NET_ACTIVE_WINDOW").find(std::string("# ") + hex + "\n") !=
               std::string::npos;
      },
      30000))
      << command_output("xprop -root _NET_ACTIVE_WINDOW");
  // The batch ends (its child killed): the window shows its end message.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return shown_titled_windows() == 2; }, 60000)) << log();
  std::string ids = shown_windows_named(title), message;
  for (size_t at = 0; at < ids.size();) {
    size_t end = ids.find('\n', at);
    std::string id = ids.substr(at, end - at);
    if (!id.empty() && std::stoul(id) != reinterpret_cast<uintptr_t>(window_)) message = id;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_FALSE(message.empty()) << ids;
  char owner[64];
  snprintf(owner, sizeof owner, "window id # 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window_)));
  std::string transient = command_output("xprop -id " + message + " WM_TRANSIENT_FOR");
  EXPECT_NE(transient.find(std::string("WM_TRANSIENT_FOR(WINDOW): ") + owner + "\n"), std::string::npos) << transient;
  DestroyWindow(other);
}

}  // namespace
