// Child mode of a real conversion against a receiving window of the
// platform layer (tools/test_receiver): percentages that never go down, at
// most one per half second, exactly one done message; cancel by disabling
// the window; a window that goes away ends the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "convert_support.h"
#include "transcoder/progress.h"

namespace {

namespace fs = std::filesystem;

struct Message {
  long wparam, lparam;
};

// The last line of a child run that was cancelled once it had converted
// part of its input, whose output was then removed.
constexpr char removed_line[] = "Cancelled: 'out.mpg' was not kept: what was converted was removed\n";

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ConvertChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "child mode needs a display (DISPLAY is not set)";
    dir_ = make_temp_dir("child");
  }

  void TearDown() override {
    stop_receiver();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void stop_receiver() {
    process_kill(&receiver_);
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // Starts the receiver and returns the handle it prints.
  std::string start_receiver(std::vector<std::string> options) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC)) return "";
    options.insert(options.begin(), std::string(ZANTOR_TOOLS_DIR) + "/test_receiver");
    ProcessSpec spec;
    spec.argv = options;
    spec.out = fds[1];
    receiver_ = process_start(spec);
    close(fds[1]);
    out_ = fds[0];
    return read_line(out_, 10000);
  }

  // The messages the receiver reported, up to its "END".
  std::vector<Message> messages() {
    std::vector<Message> list;
    for (;;) {
      std::string l = read_line(out_, 30000);
      Message m{};
      if (l == "END" || l.empty() || sscanf(l.c_str(), "P %ld %ld", &m.wparam, &m.lparam) != 2) break;
      list.push_back(m);
    }
    return list;
  }

  RunResult run_child(const std::vector<std::string> &args, const std::string &handle) {
    std::vector<std::string> argv = {zantor_exe()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(CHILD_MODE_MARKER);
    argv.push_back(handle);
    return run_program(argv, "", dir_);
  }

  static bool is_done(const Message &m) { return (uint32_t)m.wparam == (uint32_t)PROGRESS_DONE; }

  static int count_done(const std::vector<Message> &list) {
    int n = 0;
    for (const Message &m : list) n += is_done(m);
    return n;
  }

  // The messages of a run that failed: exactly one done message, the last,
  // with the failure mark; and the run left no output file behind.
  std::vector<Message> expect_failed_without_output() {
    std::vector<Message> list = messages();
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(count_done(list), 1);
    EXPECT_TRUE(!list.empty() && is_done(list.back()));
    EXPECT_EQ(list.empty() ? 0 : list.back().lparam, PROGRESS_FAILED);
    EXPECT_FALSE(fs::exists(dir_ + "/out.mpg"));
    return list;
  }

  // The same child command line started again for a new window converts
  // the whole input.
  void expect_retry_converts(const std::vector<std::string> &args) {
    stop_receiver();
    std::string handle = start_receiver({"--linger-ms", "1000"});
    ASSERT_FALSE(handle.empty());
    RunResult r = run_child(args, handle);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(messages().empty());
    EXPECT_NEAR(video_seconds(dir_ + "/out.mpg"), 3.0, 0.1);
  }

  // Seconds of video in an output (0 when it cannot be read).
  static double video_seconds(const std::string &path) {
    MediaInfo info = probe_media(path);
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
    return v ? v->duration : 0;
  }

  std::string dir_;
  pid_t receiver_ = -1;
  int out_ = -1;
};

}  // namespace

TEST_F(ConvertChild, PercentagesRiseToTheEndThenOneDone) {
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  // -re reads the input at its own pace, so the 3-second run reports several times.
  auto start = std::chrono::steady_clock::now();
  RunResult r = run_child({"-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"}, handle);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Message> list = messages();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list.front().wparam, 0);
  EXPECT_EQ(list.front().lparam, 0);
  ASSERT_TRUE(is_done(list.back()));
  EXPECT_EQ(list.back().lparam, 0);
  EXPECT_EQ(count_done(list), 1);
  long last = 0;
  int percentages = 0;
  for (size_t i = 1; i + 1 < list.size(); i++) {
    EXPECT_GE(list[i].wparam, last);
    EXPECT_LE(list[i].wparam, 100);
    EXPECT_EQ(list[i].lparam, 0);
    last = list[i].wparam;
    percentages++;
  }
  EXPECT_GT(last, 50);
  EXPECT_GE(percentages, 3);
  // At most one percentage per half second of the run.
  EXPECT_LE(percentages, (int)(seconds / 0.5) + 1);
  // The whole input was converted.
  EXPECT_NEAR(video_seconds(dir_ + "/out.mpg"), 3.0, 0.1);
}

TEST_F(ConvertChild, DisabledWindowCancelsAndLeavesNothingBehind) {
  std::string handle = start_receiver({"--disable-after", "2", "--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  const std::vector<std::string> args = {"-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"};
  RunResult r = run_child(args, handle);
  EXPECT_EQ(r.status, 1) << r.err;
  std::vector<Message> list = expect_failed_without_output();
  // The second percentage in 1..100 was the last one sent.
  int percentages = 0;
  for (const Message &m : list) percentages += m.wparam >= 1 && m.wparam <= 100;
  EXPECT_EQ(percentages, 2);
  // Stopped early, without the trailer's summary; with the unfinished file
  // gone the same command line converts when it is started again.
  EXPECT_EQ(r.err.find("muxing overhead"), std::string::npos);
  EXPECT_TRUE(ends_with(r.err, removed_line)) << r.err;
  expect_retry_converts(args);
}

TEST_F(ConvertChild, FailedWriteSendsTheFailureMarkAndLeavesNothingBehind) {
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  const std::vector<std::string> args = {"-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"};
  std::vector<std::string> argv = {zantor_exe()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {CHILD_MODE_MARKER, handle});
  // 150 kB: the header fits, the 3 seconds of Video CD do not.
  RunResult r = run_program(with_file_size_limit(300, argv), "", dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error while writing output file 'out.mpg': File too large\n"), std::string::npos) << r.err;
  expect_failed_without_output();
  // Without the limit the same command line converts.
  expect_retry_converts(args);
}

TEST_F(ConvertChild, WindowThatGoesAwayEndsTheRun) {
  std::string handle = start_receiver({"--destroy-after", "1", "--linger-ms", "500", "--timeout-ms", "8000"});
  ASSERT_FALSE(handle.empty());
  RunResult r = run_child({"-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"}, handle);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(r.timed_out);
  // It stopped at the next report instead of converting all 3 seconds.
  EXPECT_EQ(r.err.find("muxing overhead"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/out.mpg"));
}

namespace {

// Starts a child run at real-time pace with its error stream on `err`.
pid_t start_child(const std::string &dir, const std::string &handle, int err) {
  ProcessSpec spec;
  spec.argv = {zantor_exe(),      "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg",
               CHILD_MODE_MARKER, handle};
  spec.dir = dir;
  spec.err = err;
  return process_start(spec);
}

// Whether the child's temporary output file exists.
bool has_temporary(const std::string &dir, pid_t pid) {
  return fs::exists(dir + "/.out.mpg." + std::to_string(pid) + ".part");
}

}  // namespace

namespace {

// Writes "NAME=pid" into `out` (room for 64 bytes) with nothing but plain
// stores, as the child of a fork may.
void put_variable(char *out, const char *name, pid_t pid) {
  size_t n = 0;
  while (*name && n < 40) out[n++] = *name++;
  out[n++] = '=';
  char digits[16];
  size_t d = 0;
  for (long v = pid; v > 0 && d < sizeof digits; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
}

// Starts argv in dir as a window starts a child run, naming its starter in
// CHILD_PARENT_VARIABLE, but with that starter dead before the program has
// begun: this process forks the starter, which forks the child and ends at
// once; the child waits until this process has reaped the starter (and has
// adopted the child, as the reaper of its orphans), then runs the program.
// The child's pid, or -1.
pid_t start_with_dead_starter(const std::vector<std::string> &argv, const std::string &dir, int err) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  char variable[64] = {};
  std::vector<char *> env;
  for (char **e = environ; *e; e++)
    if (strncmp(*e, CHILD_PARENT_VARIABLE, strlen(CHILD_PARENT_VARIABLE)) != 0) env.push_back(*e);
  env.push_back(variable);
  env.push_back(nullptr);
  int gate[2], told[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return -1;
  if (pipe2(told, O_CLOEXEC) != 0) return -1;
  fflush(stdout);
  fflush(stderr);
  const pid_t starter = fork();
  if (starter == 0) {
    // Taken before the fork: the starter may be gone by the time the child
    // could ask for its parent.
    const pid_t self = getpid();
    const pid_t child = fork();
    if (child == 0) {
      put_variable(variable, CHILD_PARENT_VARIABLE, self);
      close(gate[1]);
      char byte;
      // Blocks until this process closes its end: the starter is gone then.
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    ssize_t sent = write(told[1], &child, sizeof child);
    _exit(sent == sizeof child ? 0 : 1);
  }
  close(told[1]);
  close(gate[0]);
  pid_t child = -1;
  if (starter < 0 || read(told[0], &child, sizeof child) != sizeof child) child = -1;
  close(told[0]);
  if (starter > 0) waitpid(starter, nullptr, 0);
  close(gate[1]);
  return child;
}

}  // namespace

// The process that started a child run dies before the child has asked the
// kernel to be told of its death (its window lives on): the child notices
// at its start that its parent is another one now and stops as cancelled,
// with the failure mark, status 1 and no file, rather than converting on.
TEST_F(ConvertChild, StarterDeadBeforeTheChildBeganCancelsIt) {
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  // This process adopts the orphaned child, so that it can wait for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir log_dir("child-log");
  std::string log = log_dir / "child.log";
  int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  pid_t pid = start_with_dead_starter(
      {zantor_exe(), "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg", CHILD_MODE_MARKER, handle},
      dir_, err);
  close(err);
  ASSERT_GT(pid, 0);
  int status = -1;
  bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  std::string text = read_file(log);
  ASSERT_TRUE(ended) << "the child converted on without its starter\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_NE(text.find("Interrupted: nothing was converted"), std::string::npos) << text;
  expect_failed_without_output();
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A signal to a child is a cancel: the failure mark, status 1, no file,
// and a last line that says so, once part of the input was converted.
TEST_F(ConvertChild, SignalCancelsAndLeavesNoFile) {
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  TempDir log_dir("child-log");
  const std::string log = log_dir / "child.log";
  int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  pid_t pid = start_child(dir_, handle, err);
  close(err);
  ASSERT_GT(pid, 0);
  // A second of the three converted (the run keeps the input's pace).
  const std::string temporary = dir_ + "/.out.mpg." + std::to_string(pid) + ".part";
  ASSERT_TRUE(wait_until(
      [&] {
        std::error_code error;
        return fs::file_size(temporary, error) >= 100000 && !error;
      },
      60000));
  kill(pid, SIGTERM);
  int status = process_wait(pid, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  expect_failed_without_output();
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(ends_with(read_file(log), removed_line)) << read_file(log);
}

// The window and the pipe that read the child's error stream go away
// together (the converter window was killed): the child does not die of
// SIGPIPE on its next status line, it notices the window is gone and
// removes its file.
TEST_F(ConvertChild, ClosedErrorPipeLeavesNoFile) {
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t pid = start_child(dir_, handle, fds[1]);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([&] { return has_temporary(dir_, pid); }, 60000));
  close(fds[0]);
  stop_receiver();
  int status = process_wait(pid, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The X server goes away during a child run: the child cannot send its
// done message, but it removes its temporary file before it ends.
TEST_F(ConvertChild, LostDisplayLeavesNoFile) {
  // A display of its own, which the test then takes away.
  pid_t xvfb = 0;
  std::string name;
  bool up = false;
  for (int attempt = 0; attempt < 5 && !up; attempt++) up = start_own_xvfb(&xvfb, &name);
  ASSERT_TRUE(up) << "Xvfb did not start";
  std::string display = "DISPLAY=" + name;

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ProcessSpec r;
  r.argv = {std::string(ZANTOR_TOOLS_DIR) + "/test_receiver", "--linger-ms", "1000"};
  r.out = out[1];
  r.env = {display};
  pid_t receiver = process_start(r);
  close(out[1]);
  std::string handle = read_line(out[0], 10000);
  ASSERT_FALSE(handle.empty());

  ProcessSpec c;
  c.argv = {zantor_exe(),      "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg",
            CHILD_MODE_MARKER, handle};
  c.dir = dir_;
  c.env = {display};
  c.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = process_start(c);
  close(c.err);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until([&] { return has_temporary(dir_, pid); }, 60000));
  process_kill(&xvfb);
  int status = process_wait(pid, 60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(fs::is_empty(dir_));
  process_kill(&receiver);
  close(out[0]);
}

namespace {

// The messages sent to the test's own receiving window.
std::vector<Message> received;

LRESULT CALLBACK record_progress(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != MSG_CONVERSION_PROGRESS) return DefWindowProcA(hwnd, msg, wparam, lparam);
  received.push_back(Message{static_cast<long>(static_cast<uint32_t>(wparam)), static_cast<long>(lparam)});
  return 0;
}

// Serves the messages sent to this process's windows.
void serve_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

// Cancel while the child is blocked before its first report (its input is
// a FIFO that nobody writes yet), then the input arrives: the cancelled run
// converts it, as it sends no report on a pipe of unknown size, but it does
// not put the output in place.
TEST_F(ConvertChild, CancelBeforeTheFirstReportLeavesNoOutput) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = record_progress;
  wc.lpszClassName = "ConvertChildRecorder";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  received.clear();
  std::string input = dir_ + "/in.flv";
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  std::string log = dir_ + "/child.log";
  ProcessSpec spec;
  spec.argv = {zantor_exe(),
               "-i",
               input,
               "-target",
               "ntsc-vcd",
               "out.mpg",
               CHILD_MODE_MARKER,
               std::to_string(reinterpret_cast<uintptr_t>(window))};
  spec.dir = dir_;
  spec.err = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  pid_t pid = process_start(spec);
  close(spec.err);
  ASSERT_GT(pid, 0);
  // Its start message comes before it opens the input, which then waits
  // for a writer: Cancel disables the window.
  ASSERT_TRUE(wait_until(
      [&] {
        serve_messages();
        return !received.empty();
      },
      30000));
  EnableWindow(window, FALSE);
  // The input arrives now.
  ProcessSpec feed;
  feed.argv = {"/bin/sh", "-c", "cat \"$0\" > \"$1\"", fixture("ntsc.flv"), input};
  pid_t writer = process_start(feed);
  ASSERT_GT(writer, 0);
  int status = -1;
  bool ended = wait_until(
      [&] {
        serve_messages();
        return waitpid(pid, &status, WNOHANG) == pid;
      },
      120000);
  if (!ended) kill(pid, SIGKILL);
  process_kill(&writer);
  ASSERT_TRUE(ended) << read_file(log);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(log);
  EXPECT_FALSE(fs::exists(dir_ + "/out.mpg")) << read_file(log);
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"child.log", "in.flv"}));
  EXPECT_TRUE(ends_with(read_file(log), removed_line)) << read_file(log);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(count_done(received), 1);
  EXPECT_TRUE(is_done(received.back()));
  EXPECT_EQ(received.back().lparam, PROGRESS_FAILED);
  DestroyWindow(window);
}
