// The converter window goes away without closing itself while its child
// converts: its X connection is killed (xkill), its X server ends, or the
// window process is killed (SIGKILL). Whether the child runs or is held
// stopped (SIGSTOP) at that moment, it ends within 5 s and leaves no
// temporary file. Each case has an X server of its own, which one way ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "convert_support.h"
#include "transcoder/progress.h"

namespace {

namespace fs = std::filesystem;

constexpr char title[] = "Quorv Flash Video Flv Converter";
// Client-area places of "Add files...", "Start" and of the progress bar's
// frame, which is drawn in this colour.
constexpr int add_x = 126, add_y = 104;
constexpr int start_x = 126, start_y = 326;
constexpr int bar_x = 222, bar_y = 326;
constexpr uint32_t bar_colour = 0x45C9FA;

// A minute of video, made once per test program and removed at its end.
std::string long_input() {
  static struct Input {
    std::string dir, path;
    ~Input() {
      if (!dir.empty()) fs::remove_all(dir);
    }
  } input;
  if (input.path.empty()) {
    input.dir = make_temp_dir("orphan-long");
    RunResult r = run_program({std::string(ZANTOR_TOOLS_DIR) + "/gen_fixtures", input.dir, "--bench"}, "", "", 300000);
    if (r.status == 0 && fs::exists(input.dir + "/long.flv")) input.path = input.dir + "/long.flv";
  }
  return input.path;
}

// The state letter of a process (R, S, T, Z...); 0 when it is gone.
char state_of(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

bool gone(pid_t pid) {
  char state = state_of(pid);
  return state == 0 || state == 'Z';
}

// The processes whose parent is `parent`, zombies left out.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path().string() + "/stat");
    size_t close = stat.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == parent && state != 'Z')
      children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

enum class Way { xkill, server_ends, sigkill };

struct OrphanCase {
  const char *name;
  Way way;
  bool stopped;  // the child is held stopped when the window goes
};

void PrintTo(const OrphanCase &c, std::ostream *os) { *os << c.name; }

class ChildOrphan : public ::testing::TestWithParam<OrphanCase> {
 protected:
  void SetUp() override {
    if (getenv("DISPLAY")) saved_display_ = getenv("DISPLAY");
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; attempt++) up = start_own_xvfb(&xvfb_, &display_);
    ASSERT_TRUE(up) << "Xvfb did not start (last number named: " << display_ << ")";
    // The X tools these tests run use this server.
    setenv("DISPLAY", display_.c_str(), 1);
  }

  void TearDown() override {
    // A child left stopped by a failed case would stay for ever.
    if (child_ > 0 && !gone(child_)) {
      kill(child_, SIGKILL);
      kill(child_, SIGCONT);
    }
    process_kill(&window_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (saved_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_display_.c_str(), 1);
    }
  }

  // The end of the window's error stream (its child's goes there too).
  std::string log() {
    std::string text = read_file(dir_ / "window.log");
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

  void click(const std::string &id, int x, int y) {
    std::string command =
        "xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  // Starts the window on this case's server, queues the long input and
  // presses Start; returns the window's X id once the child writes its
  // temporary file ("" with a failure when it does not).
  std::string start_converting() {
    std::string source = long_input();
    EXPECT_FALSE(source.empty()) << "the long input was not made";
    if (source.empty()) return "";
    input_ = dir_ / "long.flv";
    fs::copy_file(source, input_);
    ProcessSpec spec;
    spec.argv = {zantor_exe()};
    spec.out = spec.err = open((dir_ / "window.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    spec.env = {"DISPLAY=" + display_, "ZANTOR_OPEN_FILE_ANSWER=" + input_};
    window_ = process_start(spec);
    close(spec.out);
    EXPECT_GT(window_, 0);
    std::string id;
    // Shown and drawn: the progress bar's frame is on the screen.
    bool drawn = wait_until(
        [&] {
          id = command_output("xdotool search --onlyvisible --name '^" + std::string(title) + "$' 2>/dev/null");
          id = id.substr(0, id.find('\n'));
          if (id.empty()) return false;
          XwdPicture picture = xwd_capture(std::stoul(id));
          return picture.width > bar_x && picture.height > bar_y &&
                 picture.pixels[size_t(bar_y) * picture.width + bar_x] == bar_colour;
        },
        60000);
    EXPECT_TRUE(drawn) << "the window was not drawn\n" << log();
    if (!drawn) return "";
    click(id, add_x, add_y);
    click(id, start_x, start_y);
    bool writing = wait_until(
        [&] {
          std::vector<pid_t> children = children_of(window_);
          child_ = children.size() == 1 ? children.front() : 0;
          return child_ > 0 && fs::exists(dir_ / (".long.mpg." + std::to_string(child_) + ".part"));
        },
        120000);
    EXPECT_TRUE(writing) << "no child wrote its temporary file\n" << log();
    return writing ? id : "";
  }

  std::vector<std::string> names_in_folder() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_{"orphan"};
  std::string saved_display_, display_, input_;
  pid_t xvfb_ = 0, window_ = 0, child_ = 0;
};

// The value of a variable in the environment the process was started with
// ("" when it has none).
std::string started_with(pid_t pid, const std::string &name) {
  std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = name + "=";
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, key.size(), key) == 0) return env.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

TEST_P(ChildOrphan, TheChildEndsWithinFiveSecondsAndLeavesNoFile) {
  const OrphanCase &c = GetParam();
  std::string id = start_converting();
  ASSERT_FALSE(id.empty());
  // The window named itself to the child, which thus also ends with a
  // window that dies before the child has begun to watch it.
  EXPECT_EQ(started_with(child_, CHILD_PARENT_VARIABLE), std::to_string(window_));
  if (c.stopped) {
    ASSERT_EQ(kill(child_, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return state_of(child_) == 'T'; }, 10000)) << "the child did not stop";
  }
  switch (c.way) {
    case Way::xkill:
      ASSERT_EQ(system(("xkill -id " + id + " >/dev/null 2>&1").c_str()), 0);
      break;
    case Way::server_ends:
      ASSERT_EQ(kill(xvfb_, SIGTERM), 0);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = 0;
      break;
    case Way::sigkill:
      ASSERT_EQ(kill(window_, SIGKILL), 0);
      break;
  }
  EXPECT_TRUE(wait_until([&] { return gone(child_); }, 5000))
      << "the child outlived its window (state " << state_of(child_) << ")\n"
      << log();
  int status = process_wait(window_, 30000);
  window_ = 0;
  EXPECT_NE(status, -1) << "the window did not end\n" << log();
  EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"long.flv", "window.log"})) << log();
}

INSTANTIATE_TEST_SUITE_P(Ways, ChildOrphan,
                         ::testing::Values(OrphanCase{"XkillStopped", Way::xkill, true},
                                           OrphanCase{"ServerEndsStopped", Way::server_ends, true},
                                           OrphanCase{"SigkillStopped", Way::sigkill, true},
                                           OrphanCase{"XkillRunning", Way::xkill, false},
                                           OrphanCase{"ServerEndsRunning", Way::server_ends, false},
                                           OrphanCase{"SigkillRunning", Way::sigkill, false}),
                         [](const ::testing::TestParamInfo<OrphanCase> &info) { return std::string(info.param.name); });

}  // namespace
