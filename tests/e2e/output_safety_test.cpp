// What happens to the file at an output's name: it is written aside and
// renamed into place only when the run completes, so a failed run never
// destroys what was there and a finished one is always whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "convert_support.h"

namespace {

namespace fs = std::filesystem;

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The names in a folder (temporary files included).
std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

RunResult convert(const std::vector<std::string> &args, const std::string &dir) {
  std::vector<std::string> argv = {zantor_exe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir);
}

// The bytes a plain conversion of ntsc.flv to `name` gives (the encoders are
// deterministic), made in a folder of its own.
std::string reference_bytes(const std::string &name, const std::vector<std::string> &extra = {}) {
  TempDir dir;
  std::vector<std::string> args = {"-i", fixture("ntsc.flv")};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(name);
  RunResult r = convert(args, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir / name);
}

// A run that fails after its output was opened: everything lies before the
// start, so nothing can be encoded.
std::vector<std::string> failing_run(const std::string &output) {
  return {"-y", "-i", fixture("ntsc.flv"), "-ss", "10", output};
}

}  // namespace

// The input and the output are one file: the run reads the old file to its
// end and the name then holds the whole new one.
TEST(OutputsWrittenAside, SameFileInAndOut) {
  struct Case {
    const char *name;
    std::vector<std::string> options;
  } cases[] = {{"song.mp3", {}}, {"x.mpg", {"-target", "ntsc-vcd"}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    std::string original = reference_bytes(k.name, k.options);
    write_text(dir / k.name, original);
    double before = probe_media(dir / k.name).duration;
    std::vector<std::string> args = {"-y", "-i", k.name};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back(k.name);
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    MediaInfo after = probe_media(dir / k.name);
    ASSERT_TRUE(after.opened);
    EXPECT_NEAR(after.duration, before, 0.3);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{k.name});
  }
}

// Failed runs of every kind leave the file at the output's name as it was,
// byte for byte, and no temporary file.
TEST(OutputsWrittenAside, ExistingFileSurvivesEveryFailedRun) {
  struct Case {
    const char *label;
    std::vector<std::string> args;
  } cases[] = {
      {"input that does not open", {"-y", "-i", "/nonexistent.flv", "-target", "ntsc-vcd", "keep.mpg"}},
      {"nothing to encode", failing_run("keep.mpg")},
      {"unknown option after the output", {"-y", "-i", fixture("ntsc.flv"), "keep.mpg", "-bogus", "x"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.label);
    TempDir dir;
    write_text(dir / "keep.mpg", "keep me");
    RunResult r = convert(k.args, dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(dir / "keep.mpg"), "keep me");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"keep.mpg"});
  }
}

// Two runs on one name: a second that fails takes nothing from the first;
// two that succeed leave one whole file, never a splice of both.
TEST(OutputsWrittenAside, TwoRunsOnOneName) {
  std::string whole = reference_bytes("out.mp3");
  ASSERT_FALSE(whole.empty());
  {
    TempDir dir;
    ASSERT_EQ(convert({"-y", "-i", fixture("ntsc.flv"), "out.mp3"}, dir.path).status, 0);
    EXPECT_EQ(convert(failing_run("out.mp3"), dir.path).status, 1);
    EXPECT_EQ(read_file(dir / "out.mp3"), whole);
  }
  {
    TempDir dir;
    std::vector<std::string> argv = {zantor_exe(), "-y", "-i", fixture("ntsc.flv"), "out.mp3"};
    ProcessSpec spec;
    spec.argv = argv;
    spec.dir = dir.path;
    spec.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t first = process_start(spec);
    pid_t second = process_start(spec);
    close(spec.err);
    int s1 = process_wait(first, 120000), s2 = process_wait(second, 120000);
    EXPECT_TRUE(WIFEXITED(s1) && WEXITSTATUS(s1) == 0);
    EXPECT_TRUE(WIFEXITED(s2) && WEXITSTATUS(s2) == 0);
    EXPECT_EQ(read_file(dir / "out.mp3"), whole);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"out.mp3"});
  }
}

// A symbolic link as output name: a failed run leaves the file it points to
// alone; a finished one replaces that file and the link stays a link. A
// hard-linked output is never emptied through its other name.
TEST(OutputsWrittenAside, LinkedOutputs) {
  std::string whole = reference_bytes("out.mp3");
  TempDir dir;
  write_text(dir / "target.mp3", "keep me");
  fs::create_symlink("target.mp3", dir / "link.mp3");
  fs::create_hard_link(dir / "target.mp3", dir / "hard.mp3");
  EXPECT_EQ(convert(failing_run("link.mp3"), dir.path).status, 1);
  EXPECT_EQ(convert(failing_run("hard.mp3"), dir.path).status, 1);
  EXPECT_EQ(read_file(dir / "target.mp3"), "keep me");
  EXPECT_EQ(read_file(dir / "hard.mp3"), "keep me");

  RunResult r = convert({"-y", "-i", fixture("ntsc.flv"), "link.mp3"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.mp3"));
  EXPECT_EQ(read_file(dir / "target.mp3"), whole);
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"hard.mp3", "link.mp3", "target.mp3"}));
}

// The new file takes the permissions of the file it replaces, and its
// owner where the writer may give a file away (the superuser).
TEST(OutputsWrittenAside, ReplacementKeepsThePermissions) {
  TempDir dir;
  write_text(dir / "out.mp3", "old");
  chmod((dir / "out.mp3").c_str(), 0640);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "out.mp3").c_str(), 65534, 65534), 0);
  }
  RunResult r = convert({"-y", "-i", fixture("ntsc.flv"), "out.mp3"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / "out.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_uid, root ? 65534u : geteuid());
  EXPECT_GT(st.st_size, 1000);
}

// "Could not open" says why.
TEST(OutputsWrittenAside, OpenFailureSaysWhy) {
  TempDir dir;
  fs::create_directory(dir / "d.mp3");
  struct Case {
    const char *output, *message;
  } cases[] = {{"nofolder/o.mp3", "Could not open 'nofolder/o.mp3': No such file or directory\n"},
               {"d.mp3", "Could not open 'd.mp3': Is a directory\n"}};
  for (const Case &k : cases) {
    RunResult r = convert({"-y", "-i", fixture("ntsc.flv"), k.output}, dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"d.mp3"});
}

// The two-pass log and the statistics file are results of the run: a write
// to them that fails (here beyond a file size limit, as on a full disk)
// fails the run with its reason. The output itself goes to a device.
TEST(CheckedWrites, TwoPassLogAndStatisticsFile) {
  struct Case {
    std::vector<std::string> options;
    const char *message;
  } cases[] = {{{"-pass", "1", "-passlogfile", "two"}, "Error while writing the two-pass log: File too large\n"},
               {{"-vstats"}, "Error while writing the statistics file: File too large\n"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.options[0]);
    TempDir dir;
    std::vector<std::string> argv = {zantor_exe(), "-y", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd"};
    argv.insert(argv.end(), k.options.begin(), k.options.end());
    argv.push_back("/dev/null");
    RunResult r = run_program(with_file_size_limit(2, argv), "", dir.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    // Without the limit the same run succeeds.
    r = run_program(argv, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Ctrl+C on the command line: the run stops at the next packet, finishes
// the file with what was converted (a valid Video CD stream, shorter than
// the input), says so in one line and ends with status 1.
TEST(Interrupted, PlainRunKeepsAWholeShorterFile) {
  TempDir dir;
  int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProcessSpec spec;
  // Real time pace (-re), so that the signal comes mid-run.
  spec.argv = {zantor_exe(), "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"};
  spec.dir = dir.path;
  spec.err = err;
  pid_t pid = process_start(spec);
  close(err);
  ASSERT_GT(pid, 0);
  // Its temporary file, named as documented, grows.
  std::string temp = dir / (".out.mpg." + std::to_string(pid) + ".part");
  EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 100000; }, 60000));
  EXPECT_FALSE(fs::exists(dir / "out.mpg"));
  kill(pid, SIGINT);
  int status = process_wait(pid, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string log = read_file(dir / "err.txt");
  size_t at = log.find("Interrupted: 'out.mpg' holds the first ");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find('\n', at), log.size() - 1) << log;
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"err.txt", "out.mpg"}));
  RunResult check =
      run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "c.cue", "-b", "c.bin", "out.mpg"}, "", dir.path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  MediaInfo info = probe_media(dir / "out.mpg");
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(v);
  EXPECT_GT(v->duration, 0.2);
  EXPECT_LT(v->duration, 2.9);
}

// A stopped DV run keeps what it converted, as every other road does. A DV
// frame carries the sound of its own time, and this input stores its sound
// a second after the pictures of that time, so at the stop the last second
// of pictures is encoded while its sound is not read: the run completes
// their sound with silence, and the file holds every picture encoded. The
// signal comes once the first frames are in the file.
TEST(Interrupted, StoppedDvRunKeepsEveryFrameItEncoded) {
  const struct {
    const char *target;
    double frame;  // seconds
  } cases[] = {{"pal-dv", 1.0 / 25}, {"ntsc-dv", 1001.0 / 30000}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.target);
    TempDir dir;
    int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ProcessSpec spec;
    spec.argv = {zantor_exe(), "-re", "-i", fixture("sound_stored_late.flv"), "-target", k.target, "out.dv"};
    spec.dir = dir.path;
    spec.err = err;
    pid_t pid = process_start(spec);
    close(err);
    ASSERT_GT(pid, 0);
    std::string temp = dir / (".out.dv." + std::to_string(pid) + ".part");
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 0; }, 60000));
    kill(pid, SIGTERM);
    int status = process_wait(pid, 60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = read_file(dir / "err.txt");
    EXPECT_EQ(log.find("Can't process DV frame"), std::string::npos) << log;
    EXPECT_NE(log.find("Interrupted: 'out.dv' holds the first "), std::string::npos) << log;
    ASSERT_EQ(names_in(dir.path), (std::set<std::string>{"err.txt", "out.dv"})) << log;
    // The pictures encoded, from the last status line.
    size_t at = log.rfind("frame=");
    ASSERT_NE(at, std::string::npos) << log;
    const int frames = std::atoi(log.c_str() + at + 6);
    // The input's packets go on in the order of their times (its sound is
    // stored a second behind its pictures): every picture encoded reached
    // the file with its sound.
    EXPECT_GT(frames, 0) << log;
    EXPECT_NEAR(discoverer_seconds(dir / "out.dv"), frames * k.frame, k.frame / 2);
    std::string info = command_output("mediainfo --Inform='Audio;%Duration%' '" + dir / "out.dv" + "'");
    EXPECT_NEAR(std::atof(info.c_str()) / 1000, frames * k.frame, 2 * k.frame) << info;
  }
}

// A second pass whose log ends before the input does is no complete file:
// the encoder refuses the pictures beyond the log, and the run fails.
TEST(CheckedWrites, PassTwoWithATruncatedLogFails) {
  TempDir dir;
  RunResult r = convert({"-y", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "-pass", "1", "/dev/null"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = read_file(dir / "zantor2pass-0.log");
  ASSERT_GT(log.size(), 1000u);
  write_text(dir / "zantor2pass-0.log", log.substr(0, log.size() / 2));
  r = convert({"-y", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "-pass", "2", "out.mpg"}, dir.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error while encoding output stream #0.0"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"zantor2pass-0.log"});
}

// A second signal ends the process at once, without its file: the two
// arrive together (the process is stopped while they are sent), so the
// second comes before the run could finish anything.
TEST(Interrupted, SecondSignalEndsAtOnceWithoutAFile) {
  TempDir dir;
  ProcessSpec spec;
  spec.argv = {zantor_exe(), "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"};
  spec.dir = dir.path;
  spec.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = process_start(spec);
  close(spec.err);
  ASSERT_GT(pid, 0);
  std::string temp = dir / (".out.mpg." + std::to_string(pid) + ".part");
  ASSERT_TRUE(wait_until([&] { return fs::exists(temp); }, 60000));
  kill(pid, SIGSTOP);
  kill(pid, SIGINT);
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  int status = process_wait(pid, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// The first stop signal ends a run whose input never sends anything, at
// once: an open of a FIFO without a writer, a read of a FIFO or a pipe on
// standard input whose writer stays silent. Status 1, the usual line, and
// nothing written. The signal is sent while the process waits in the
// kernel, so that only an interrupted wait can end the run in time.
TEST(Interrupted, FirstSignalEndsARunBlockedOnItsInput) {
  enum class Input { fifo_without_writer, silent_fifo, silent_stdin };
  struct Case {
    Input input;
    int sig;
    const char *waits_in;  // the end of the kernel's wait channel name
  } cases[] = {
      {Input::fifo_without_writer, SIGINT, "wait_for_partner"},
      {Input::fifo_without_writer, SIGTERM, "wait_for_partner"},
      {Input::silent_fifo, SIGTERM, "pipe_read"},
      {Input::silent_stdin, SIGINT, "pipe_read"},
      {Input::silent_stdin, SIGHUP, "pipe_read"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(int(k.input)) + " " + strsignal(k.sig));
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    // The silent writer: this process holds the FIFO or the pipe open and
    // never writes.
    int writer = -1, stdin_pipe[2] = {-1, -1};
    if (k.input == Input::silent_fifo) writer = open((dir / "in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    if (k.input == Input::silent_stdin) {
      ASSERT_EQ(pipe2(stdin_pipe, O_CLOEXEC), 0);
    }
    ProcessSpec spec;
    spec.argv = {zantor_exe(), "-y",       "-i",   k.input == Input::silent_stdin ? "-" : "in.fifo",
                 "-target",    "ntsc-vcd", "o.mpg"};
    spec.dir = dir.path;
    spec.in = stdin_pipe[0];
    spec.err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t pid = process_start(spec);
    close(spec.err);
    if (stdin_pipe[0] >= 0) close(stdin_pipe[0]);
    ASSERT_GT(pid, 0);
    auto waits = [&] {
      std::string channel = wait_channel(pid);
      return channel.size() >= strlen(k.waits_in) &&
             channel.compare(channel.size() - strlen(k.waits_in), std::string::npos, k.waits_in) == 0;
    };
    EXPECT_TRUE(wait_until(waits, 60000)) << wait_channel(pid);
    kill(pid, k.sig);
    int status = process_wait(pid, 20000);
    if (writer >= 0) close(writer);
    if (stdin_pipe[1] >= 0) close(stdin_pipe[1]);
    ASSERT_NE(status, -1) << "still waiting for its input after the first signal";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = read_file(dir / "err.txt");
    size_t at = log.find("Interrupted: nothing was converted\n");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(at + strlen("Interrupted: nothing was converted\n"), log.size()) << log;
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"err.txt", "in.fifo"}));
  }
}

// A stop signal that the program was started with ignored (nohup; a shell's
// `trap '' INT` before exec, as for background jobs) stays ignored: the run
// goes on to a whole file and ends with status 0.
TEST(Interrupted, SignalIgnoredAtStartStaysIgnored) {
  struct Case {
    std::vector<std::string> launcher;
    int sig;
  } cases[] = {
      {{"/usr/bin/nohup"}, SIGHUP},
      {{"/bin/sh", "-c", "trap '' INT TERM; exec \"$0\" \"$@\""}, SIGINT},
  };
  MediaInfo in = probe_media(fixture("ntsc.flv"));
  ASSERT_TRUE(in.find(AVMEDIA_TYPE_VIDEO));
  for (const Case &k : cases) {
    SCOPED_TRACE(strsignal(k.sig));
    TempDir dir;
    ProcessSpec spec;
    spec.argv = k.launcher;
    for (const std::string &word : {zantor_exe(), std::string("-re"), std::string("-i"), fixture("ntsc.flv"),
                                    std::string("-target"), std::string("ntsc-vcd"), std::string("out.mpg")})
      spec.argv.push_back(word);
    spec.dir = dir.path;
    spec.out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    spec.err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t pid = process_start(spec);
    close(spec.out);
    close(spec.err);
    ASSERT_GT(pid, 0);
    // Mid-run: the temporary file grows (the launchers exec, so the pid is
    // the converter's).
    std::string temp = dir / (".out.mpg." + std::to_string(pid) + ".part");
    ASSERT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 100000; }, 60000));
    kill(pid, k.sig);
    int status = process_wait(pid, 60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::string log = read_file(dir / "err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_EQ(log.find("Interrupted"), std::string::npos) << log;
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"err.txt", "out.mpg"}));
    std::string seconds = command_output("mediainfo --Inform='Video;%Duration%' '" + dir / "out.mpg" + "'");
    EXPECT_NEAR(std::atof(seconds.c_str()) / 1000, in.find(AVMEDIA_TYPE_VIDEO)->duration, 0.1) << seconds;
  }
}

// A process that dies of an abort or a fault (a library's failed assertion,
// a bad access) removes its temporary file on the way down, and still dies
// of it: by the signal, or, for the faults that the address sanitizer
// catches in the sanitizer build, with its report.
TEST(Interrupted, FatalSignalLeavesNoTemporaryFile) {
  for (int sig : {SIGABRT, SIGILL, SIGSEGV, SIGBUS}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    ProcessSpec spec;
    spec.argv = {zantor_exe(), "-re", "-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg"};
    spec.dir = dir.path;
    spec.err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t pid = process_start(spec);
    close(spec.err);
    ASSERT_GT(pid, 0);
    std::string temp = dir / (".out.mpg." + std::to_string(pid) + ".part");
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 100000; }, 60000));
    kill(pid, sig);
    int status = process_wait(pid, 60000);
    ASSERT_NE(status, -1);
#ifdef __SANITIZE_ADDRESS__
    const bool sanitizer_catches = sig == SIGSEGV || sig == SIGBUS;
#else
    const bool sanitizer_catches = false;
#endif
    if (sanitizer_catches) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_NE(WEXITSTATUS(status), 0);
      EXPECT_NE(read_file(dir / "err.txt").find("AddressSanitizer"), std::string::npos);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"err.txt"});
  }
}

// An input that cannot be opened fails the run with the system's or the
// library's reason, also when another input opened; nothing is made, and
// no message about grab devices or missing input streams misleads.
TEST(InputsThatDoNotOpen, FailTheRunWithTheirReason) {
  struct Case {
    std::vector<std::string> inputs;
    const char *reason;
  } cases[] = {
      {{"-i", "missing.flv"}, "missing.flv: No such file or directory\n"},
      {{"-i", fixture("ntsc.flv"), "-i", "missing.flv"}, "missing.flv: No such file or directory\n"},
      {{"-i", fixture("not_media.txt")}, "not_media.txt: Unknown format\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.inputs.back());
    TempDir dir;
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), k.inputs.begin(), k.inputs.end());
    args.insert(args.end(), {"-target", "ntsc-vcd", "out.mpg"});
    RunResult r = convert(args, dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was converted: 1 input file could not be opened.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("grab device"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Could not find input stream"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path)) << r.err;
  }
}

// A folder that takes no new file (read-only to an unprivileged user) with
// a writable file at the output's name: the output is written in the
// temporary folder (TMPDIR) and copied over the file only once complete, so
// a run that fails, however far it got, leaves every byte of the file, and
// a finished one keeps the file's owner and mode. The tests run as root,
// who writes anywhere: the runs drop to nobody.
class OutputsCopiedOver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "running as root without /usr/bin/setpriv: the runs cannot drop to an unprivileged user";
      as_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Inputs where the unprivileged user can read them.
    for (const char *name : {"ntsc.flv", "not_media.txt"}) {
      fs::copy_file(fixture(name), dir / name);
      ASSERT_EQ(chmod((dir / name).c_str(), 0644), 0);
    }
    for (int i = 0; i < 5000; i++) original += (char)('a' + i % 26);
    fs::create_directory(dir / "ro");
    fs::create_directory(tmp);
    write_text(keep, original);
    ASSERT_EQ(chmod(keep.c_str(), 0640), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(keep.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(tmp.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  }
  void TearDown() override { chmod((dir / "ro").c_str(), 0755); }

  // The command line run as the unprivileged user, with TMPDIR set.
  std::vector<std::string> command(const std::vector<std::string> &args, const std::string &tmpdir) const {
    std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + tmpdir};
    argv.insert(argv.end(), as_user.begin(), as_user.end());
    argv.push_back(zantor_exe());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The file at the output's name is as it was, alone in its folder.
  void expect_file_kept() const {
    std::string now = read_file(keep);
    EXPECT_TRUE(now == original) << "the file now holds " << now.size() << " bytes";
    EXPECT_EQ(names_in(dir / "ro"), std::set<std::string>{"keep.mpg"});
  }

  // A run to ro/keep.mpg paced in real time (-re), so that a signal comes
  // mid-run, its error stream to `err`; returns once its temporary file
  // holds well over the file's size.
  pid_t start_paced_run(int err) const {
    ProcessSpec spec;
    spec.argv = command({"-y", "-re", "-i", "ntsc.flv", "-target", "ntsc-vcd", "ro/keep.mpg"}, tmp);
    spec.dir = dir.path;
    spec.err = err;
    pid_t pid = process_start(spec);
    close(err);
    std::string temp = tmp + "/.keep.mpg." + std::to_string(pid) + ".part";
    if (pid > 0) {
      EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 100000; }, 30000));
    }
    return pid;
  }

  // The file at the output's name, alone in its folder with nothing left in
  // the temporary folder, kept its owner and mode and now holds a whole
  // Video CD stream (read back by vcdimager); returns the seconds of video
  // that mediainfo reads in it.
  double expect_copied_over() const {
    EXPECT_EQ(names_in(dir / "ro"), std::set<std::string>{"keep.mpg"});
    EXPECT_TRUE(fs::is_empty(tmp));
    struct stat st;
    EXPECT_EQ(stat(keep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (geteuid() == 0) {
      EXPECT_EQ(st.st_uid, 65534u);
    }
    TempDir check;
    RunResult cd =
        run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "c.cue", "-b", "c.bin", keep}, "", check.path);
    EXPECT_EQ(cd.status, 0) << cd.out << cd.err;
    return std::atof(command_output("mediainfo --Inform='Video;%Duration%' '" + keep + "'").c_str()) / 1000;
  }

  TempDir dir;
  std::vector<std::string> as_user;
  const std::string keep = dir / "ro/keep.mpg";
  const std::string tmp = dir / "tmp";
  std::string original;
};

// Every failed run, before or after it started writing, leaves the file
// byte for byte and nothing in the temporary folder.
TEST_F(OutputsCopiedOver, FailedRunsKeepTheFile) {
  // A second pass whose log ends half-way: the encoder fails mid-run.
  ASSERT_EQ(convert({"-y", "-i", "ntsc.flv", "-target", "ntsc-vcd", "-pass", "1", "/dev/null"}, dir.path).status, 0);
  std::string log = read_file(dir / "zantor2pass-0.log");
  write_text(dir / "zantor2pass-0.log", log.substr(0, log.size() / 2));
  ASSERT_EQ(chmod((dir / "zantor2pass-0.log").c_str(), 0644), 0);
  struct Case {
    const char *label;
    long size_limit;  // blocks of 512 bytes, 0 for none
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"missing input", 0, {"-y", "-i", "missing.flv", "-target", "ntsc-vcd", "ro/keep.mpg"}, "missing.flv: "},
      {"input that is no media", 0, {"-y", "-i", "not_media.txt", "-target", "ntsc-vcd", "ro/keep.mpg"}, ""},
      {"set-up failure", 0, {"-y", "-i", "ntsc.flv", "-map", "0:7", "-target", "ntsc-vcd", "ro/keep.mpg"}, ""},
      {"file size limit",
       100,
       {"-y", "-i", "ntsc.flv", "-target", "ntsc-vcd", "ro/keep.mpg"},
       "Error while writing output file 'ro/keep.mpg': File too large\n"},
      {"failing encoder",
       0,
       {"-y", "-i", "ntsc.flv", "-target", "ntsc-vcd", "-pass", "2", "ro/keep.mpg"},
       "Error while encoding output stream #0.0"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<std::string> argv = command(k.args, tmp);
    if (k.size_limit) argv = with_file_size_limit(k.size_limit, argv);
    RunResult r = run_program(argv, "", dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    expect_file_kept();
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A run killed mid-run (it cannot clean up) leaves the file byte for byte.
TEST_F(OutputsCopiedOver, KilledRunKeepsTheFile) {
  pid_t pid = start_paced_run(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  int status = process_wait(pid, 60000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  expect_file_kept();
}

// Ctrl+C mid-run: as in any folder, the run finishes the output with what
// was converted, then copies it over the file, which keeps its owner and
// mode and now holds a valid, shorter Video CD stream.
TEST_F(OutputsCopiedOver, InterruptedRunCopiesWhatWasConverted) {
  const std::string log = dir / "err.txt";
  pid_t pid = start_paced_run(open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GT(pid, 0);
  kill(pid, SIGINT);
  int status = process_wait(pid, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string said = read_file(log);
  size_t at = said.find("Interrupted: 'ro/keep.mpg' holds the first ");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find('\n', at), said.size() - 1) << said;
  // Shorter than the input's 3 s.
  const double seconds = expect_copied_over();
  EXPECT_GT(seconds, 0.2);
  EXPECT_LT(seconds, 2.9);
}

// A finished run says once how it writes, and copies the whole output over
// the file, which keeps its owner and mode.
TEST_F(OutputsCopiedOver, FinishedRunCopiesTheOutputOver) {
  RunResult r = run_program(command({"-y", "-i", "ntsc.flv", "-t", "1", "-target", "ntsc-vcd", "ro/keep.mpg"}, tmp), "",
                            dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said = "The folder of 'ro/keep.mpg' takes no new file: the output is written in '" + tmp +
                           "' first and copied over the file when complete\n";
  size_t at = r.err.find(said);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
  EXPECT_NEAR(expect_copied_over(), 1.0, 0.2);
}

// A temporary folder that takes no new file either: refused before
// anything is touched, with the reason.
TEST_F(OutputsCopiedOver, UnusableTemporaryFolderRefuses) {
  struct Case {
    std::string tmpdir;
    const char *reason;
  } cases[] = {{dir / "none", "No such file or directory"}, {dir / "ro", "Permission denied"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.tmpdir);
    RunResult r =
        run_program(command({"-y", "-i", "ntsc.flv", "-target", "ntsc-vcd", "ro/keep.mpg"}, k.tmpdir), "", dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string refused =
        "Could not open 'ro/keep.mpg': its folder takes no new file, and neither does the "
        "temporary folder '" +
        k.tmpdir + "': " + k.reason + "\n";
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("takes no new file: the output is written"), std::string::npos) << r.err;
    expect_file_kept();
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A name too long for ".NAME.PID.part" in full (82 characters of three
// bytes each and the extension: 250 bytes) in a folder that takes new
// files: the temporary name is cut to fit, so a run that fails keeps the
// file, and one that finishes replaces it whole.
TEST(OutputsWrittenAside, LongNameKeepsTheFile) {
  std::string name;
  for (int i = 0; i < 82; i++) name += "\xe8\xa6\x96";
  name += ".mpg";
  TempDir dir;
  write_text(dir / name, "keep me");
  std::vector<std::string> argv = {zantor_exe(), "-y", "-i", fixture("ntsc.flv"), "-target", "pal-vcd", name};
  RunResult r = run_program(with_file_size_limit(20, argv), "", dir.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error while writing output file '" + name + "': File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("takes no new file"), std::string::npos) << r.err;
  std::string now = read_file(dir / name);
  EXPECT_TRUE(now == "keep me") << "the file now holds " << now.size() << " bytes";
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{name});

  argv.insert(argv.end() - 1, {"-t", "1"});
  r = run_program(argv, "", dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("takes no new file"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{name});
  MediaInfo info = probe_media(dir / name);
  ASSERT_TRUE(info.find(AVMEDIA_TYPE_VIDEO));
  EXPECT_NEAR(info.find(AVMEDIA_TYPE_VIDEO)->duration, 1.0, 0.2);
}

// The existing-file question is asked only of a run that is going to
// write: a refused value, before or after the output's name, or an input
// that does not open, asks nothing and leaves the file as it was.
TEST(OverwriteQuestion, NotAskedWhenTheRunWillNotWrite) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-i", fixture("ntsc.flv"), "-qmin", "0", "-target", "ntsc-vcd", "out.mpg"},
       "Nothing was converted: 1 option value was refused.\n"},
      {{"-i", fixture("ntsc.flv"), "-target", "ntsc-vcd", "out.mpg", "-ab", "abc"},
       "Nothing was converted: 1 option value was refused.\n"},
      {{"-i", "missing.flv", "-target", "ntsc-vcd", "out.mpg"},
       "Nothing was converted: 1 input file could not be opened.\n"},
  };
  for (const Case &k : cases) {
    TempDir dir;
    write_text(dir / "out.mpg", "keep me");
    std::vector<std::string> argv = {zantor_exe()};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    RunResult r = run_program(argv, "y\n", dir.path);
    SCOPED_TRACE(k.args[2]);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("Overwrite ?"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "out.mpg"), "keep me");
  }
}

// A stop signal while the question waits for its answer (on a standard
// input that stays open) ends the run at once, with status 1 and the file
// untouched.
TEST(OverwriteQuestion, StopSignalWhileItWaitsEndsTheRun) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    write_text(dir / "out.mp3", "keep me");
    int answer[2];
    ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
    ProcessSpec spec;
    spec.argv = {zantor_exe(), "-i", fixture("ntsc.flv"), "out.mp3"};
    spec.dir = dir.path;
    spec.in = answer[0];
    spec.err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t pid = process_start(spec);
    close(spec.err);
    close(answer[0]);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(
        wait_until([&] { return read_file(dir / "err.txt").find("Overwrite ? [y/N] ") != std::string::npos; }, 60000));
    kill(pid, sig);
    // Nothing answers: only the signal can end the wait.
    int status = process_wait(pid, 20000);
    close(answer[1]);
    ASSERT_NE(status, -1) << "still waiting for the answer after the signal";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir / "out.mp3"), "keep me");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"err.txt", "out.mp3"}));
  }
}
