// The real executable's run modes: plain command lines with their messages
// and exit statuses, and child mode against a real receiving window
// (tools/test_receiver), which must see (0, 0) and then exactly one done
// message, or nothing at all when the child command line is rejected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "transcoder/progress.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status; -1 when ended by a signal or timed out
  std::string out, err;
};

pid_t spawn(const std::vector<std::string> &args, int out_fd, int err_fd, bool no_display) {
  ProcessSpec spec;
  spec.argv = args;
  spec.out = out_fd;
  spec.err = err_fd;
  if (no_display) spec.env = {"DISPLAY"};
  return process_start(spec);
}

// The exit status; -1 when ended by a signal or killed after timeout_ms.
int wait_for(pid_t pid, int timeout_ms) {
  int st = process_wait(pid, timeout_ms);
  return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs zantor with args (argv[0] is added) and collects what it printed.
Result run_zantor(const std::vector<std::string> &args, bool no_display = false) {
  fs::path dir = fs::temp_directory_path() / ("zantor_e2e_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path out = dir / "out", err = dir / "err";
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> full{ZANTOR_EXE};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid = spawn(full, out_fd, err_fd, no_display);
  close(out_fd);
  close(err_fd);
  Result r;
  r.status = wait_for(pid, 60000);
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove_all(dir);
  return r;
}

const std::string NO_OUTPUT = "Must supply at least one output file\n";

TEST(PlainMode, CommandLinesEndWithTheirMessageAndStatus) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char *err_has;  // NULL: nothing at all is printed
  } cases[] = {
      {{"-y"}, 1, "Must supply at least one output file\n"},
      {{"-version"}, 1, "Must supply at least one output file\n"},
      {{"-nosuchopt", "x"}, 1, ": unrecognized option '-nosuchopt'\n"},
      {{"--i", "x"}, 1, ": unrecognized option '--i'\n"},
      {{"-i"}, 1, ": missing argument for option '-i'\n"},
      {{"-y", "-flags"}, 1, ": missing argument for option '-flags'\n"},
      // A last word of digits reads as a child command line whose handle
      // names no window: nothing runs and nothing is printed, but the
      // status tells that nothing was done.
      {{"-t", "10"}, 2, nullptr},
      {{"-y", ""}, 2, nullptr},
      {{"-y", "99999999999999999999"}, 2, nullptr},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &w : c.args) label += "[" + w + "] ";
    SCOPED_TRACE(label);
    Result r = run_zantor(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.err_has) {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
      // Only the parser's cases print a parser message.
      bool parser_case = strstr(c.err_has, ": unrecognized") || strstr(c.err_has, ": missing");
      EXPECT_EQ(r.err.find(ZANTOR_EXE + std::string(": unrecognized")) != std::string::npos ||
                    r.err.find(ZANTOR_EXE + std::string(": missing")) != std::string::npos,
                parser_case);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(PlainMode, VersionAndBannerNameTheLibrariesBuiltWith) {
  Result r = run_zantor({"-version"});
  EXPECT_EQ(r.err.find("  configuration:  "), 0u);
  EXPECT_NE(r.err.find("libavcodec  " + std::to_string(LIBAVCODEC_VERSION_INT) + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("  libavformat version: " AV_STRINGIFY(LIBAVFORMAT_VERSION) "\n"), std::string::npos);
}

TEST(PlainMode, LoneDashIsAFileNameNotAnOption) {
  Result r = run_zantor({"-y", "-"});
  EXPECT_GE(r.status, 0) << "ended by a signal";
  EXPECT_EQ(r.err.find("unrecognized option"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("missing argument"), std::string::npos) << r.err;
  // It went to the output files as standard output ("pipe:").
  EXPECT_NE(r.err.find("pipe:"), std::string::npos) << r.err;
}

TEST(PlainMode, OutputThatWasNeverOpenedIsClosedSafely) {
  fs::path input = fs::path(ZANTOR_FIXTURES) / "ntsc.flv";
  ASSERT_TRUE(fs::exists(input));
  // The output is registered but its file cannot be created: at the end only
  // the byte streams that were opened are closed.
  Result r = run_zantor({"-i", input.string(), "-y", "/nonexistent-dir/out.mp3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(NO_OUTPUT), std::string::npos) << r.err;
}

TEST(PlainMode, PassTwoLogIsFreedWhenSetUpFails) {
  fs::path input = fs::path(ZANTOR_FIXTURES) / "ntsc.flv";
  fs::path dir = fs::temp_directory_path() / ("zantor_pass2_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A log the encoder cannot read: the encoder fails to open after the
  // log text was read for it.
  std::ofstream(dir / "bad-0.log") << "not a rate control log\n";
  Result r = run_zantor({"-y", "-i", input.string(), "-pass", "2", "-passlogfile", (dir / "bad").string(), "-vframes",
                         "5", "-target", "ntsc-vcd", (dir / "p.mpg").string()});
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 1);
  // The refusal names the encoder and what it was asked to code.
  EXPECT_NE(r.err.find("Error while opening the encoder mpeg1video for output stream #0.0 (352x240, yuv420p, "
                       "30000/1001 fps, 1150 kbit/s, pass 2): "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// Without a display the window cannot open: a message and status 1, not a
// silent success. (The window itself is tested in window_*_test.cpp.)
TEST(WindowMode, WithoutDisplayFailsWithAMessage) {
  Result r = run_zantor({}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zantor: cannot open the converter window (is DISPLAY set?)\n");
}

// --- Child mode against a receiving window ----------------------------------

class ChildMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "child mode needs a display (DISPLAY is not set)";
  }

  // Starts the receiver; returns its handle text.
  std::string start_receiver(const std::vector<std::string> &options) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> args{std::string(ZANTOR_TOOLS_DIR) + "/test_receiver"};
    args.insert(args.end(), options.begin(), options.end());
    int err_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    receiver_ = spawn(args, fds[1], err_fd, false);
    close(fds[1]);
    close(err_fd);
    receiver_out_ = fds[0];
    std::string first = read_line(receiver_out_, 10000);
    return first;
  }

  // Lines the receiver printed after its handle, up to and without "END".
  std::vector<std::string> receiver_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; i++) {
      std::string l = read_line(receiver_out_, 30000);
      if (l == "END" || l.empty()) break;
      lines.push_back(l);
    }
    wait_for(receiver_, 30000);
    receiver_ = -1;
    return lines;
  }

  void TearDown() override {
    process_kill(&receiver_);
    if (receiver_out_ >= 0) close(receiver_out_);
  }

  pid_t receiver_ = -1;
  int receiver_out_ = -1;
};

// "P <wparam> <lparam>" with the receiver's signed 32-bit numbers.
bool is_done(const std::string &line) {
  long w = 0, l = 0;
  return sscanf(line.c_str(), "P %ld %ld", &w, &l) == 2 &&
         static_cast<uint32_t>(w) == static_cast<uint32_t>(PROGRESS_DONE);
}

TEST_F(ChildMode, NoOutputFileSendsStartThenOneFailedDone) {
  std::string handle = start_receiver({"--linger-ms", "700"});
  ASSERT_FALSE(handle.empty());
  Result r = run_zantor({"-y", CHILD_MODE_MARKER, handle});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(NO_OUTPUT), std::string::npos) << r.err;
  std::vector<std::string> lines = receiver_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "P 0 0");
  EXPECT_EQ(lines[1], "P -1 1");
}

TEST_F(ChildMode, ParserExitSendsNoDoneMessage) {
  std::string handle = start_receiver({"--timeout-ms", "1500"});
  ASSERT_FALSE(handle.empty());
  Result r = run_zantor({"-nosuchopt", CHILD_MODE_MARKER, handle});
  // The marker and handle are removed before parsing: the catch-all has no
  // argument left.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing argument for option '-nosuchopt'"), std::string::npos) << r.err;
  std::vector<std::string> lines = receiver_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "P 0 0");
}

TEST_F(ChildMode, ConvertedRunEndsWithExactlyOneDoneMessage) {
  fs::path input = fs::path(ZANTOR_FIXTURES) / "ntsc.flv";
  if (!fs::exists(input)) GTEST_SKIP() << "fixture missing";
  fs::path output = fs::temp_directory_path() / ("zantor_child_" + std::to_string(getpid()) + ".mp3");
  fs::remove(output);
  std::string handle = start_receiver({"--linger-ms", "1000"});
  ASSERT_FALSE(handle.empty());
  Result r = run_zantor({"-i", input.string(), "-y", output.string(), CHILD_MODE_MARKER, handle});
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(fs::exists(output) ? fs::file_size(output) : 0, 0u);
  fs::remove(output);
  std::vector<std::string> lines = receiver_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "P 0 0");
  int done = 0;
  for (const std::string &l : lines) done += is_done(l) ? 1 : 0;
  EXPECT_EQ(done, 1);
  // A run that converted ends with the done message without the failure mark.
  EXPECT_EQ(lines.back(), "P -1 0");
}

TEST_F(ChildMode, FalseChildCommandLinesAreRejectedSilently) {
  std::string handle = start_receiver({"--timeout-ms", "2500"});
  ASSERT_FALSE(handle.empty());
  std::string marker = CHILD_MODE_MARKER;
  const std::vector<std::vector<std::string>> cases = {
      {"-y", marker.substr(0, marker.size() - 1), handle},                 // a prefix of the marker
      {"-y", marker + "x", handle},                                        // longer
      {"-y", marker, "1"},                                                 // a handle that names no window
      {"-y", marker, std::to_string(std::stoull(handle) + (1ull << 32))},  // beyond 32 bits
      {"-y", marker, ""},
      {handle},  // the marker slot is the program path
  };
  for (const auto &args : cases) {
    Result r = run_zantor(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(receiver_lines().empty());
}

}  // namespace
