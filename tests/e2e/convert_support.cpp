/*
 * Provides the end-to-end tests' process and media helpers. run_program starts a command through
 * process_start with three pipes, feeds it its input, collects its output until a deadline, then
 * reaps it along with its resource use. probe_media and discoverer_seconds read outputs back.
 * TempDir and ManagedDisplay own what they create and remove or stop it in their destructors.
 * ManagedDisplay::start retries start_own_xvfb, launches openbox on that display and waits for it
 * to announce itself before pointing DISPLAY there.
 */
#include "convert_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <X11/Xlib.h>

// Parses the first "Duration: H:MM:SS.sss" in the discoverer's output; "0:00:20.000" gives 0*3600
// + 0*60 + 20.0 = 20.
double discoverer_seconds(const std::string &path) {
  std::string out = command_output("gst-discoverer-1.0 '" + path + "'");
  size_t at = out.find("Duration: ");
  int h = 0, m = 0;
  double s = 0;
  if (at == std::string::npos || sscanf(out.c_str() + at, "Duration: %d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

std::string wait_channel(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/wchan");
  // A task that is not waiting reports "0" in wchan, which is mapped to "".
  return name == "0" ? "" : name;
}

std::vector<std::string> with_file_size_limit(long blocks, const std::vector<std::string> &argv) {
  // The script gets "sh" as $0, so "$@" is exactly argv, and exec makes the program keep the
  // shell's pid and exit status; 100 blocks allow 51200 bytes.
  std::vector<std::string> shell = {"/bin/sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$@\"", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return shell;
}

RunResult run_program(const std::vector<std::string> &argv, const std::string &input, const std::string &dir,
                      int timeout_ms) {
  RunResult r;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these ends from passing across an exec into processes started meanwhile, such
  // as the parallel runs of one test.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
  ProcessSpec spec;
  spec.argv = argv;
  spec.in = in[0];
  spec.out = out[1];
  spec.err = err[1];
  spec.dir = dir;
  pid_t pid = process_start(spec);
  // Without closing this process's copies of the child's ends, out and err would never reach EOF,
  // because a writer would still be open here.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits before reading makes the write fail with EPIPE instead of killing the test
  // process; that failure is then ignored.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  // Closing the write end gives the child EOF on its standard input.
  close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    // Recomputed on every turn so that poll never waits past the deadline.
    int left =
        (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // A poll error or timeout returns to the top, where an expired deadline kills the child.
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; i++) {
      // Entries set to -1 are skipped; POLLHUP is included so that a closed writer is read until
      // read returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // EOF or a read error retires that stream, and the loop ends once both are retired.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        (i ? r.err : r.out).append(buf, n);
      }
    }
  }
  // Only reached with descriptors still open after a timeout.
  for (auto &f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  rusage usage{};
  // Also reaps a child killed on timeout; on Linux ru_maxrss is in kilobytes.
  wait4(pid, &status, 0, &usage);
  r.peak_rss_kb = usage.ru_maxrss;
  // A signal death maps the way a shell reports it: SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string zantor_exe() {
  // The environment variable overrides the path built in.
  if (const char *e = getenv("ZANTOR_TEST_EXE")) return e;
  return ZANTOR_EXE;
}

std::string fixture(const std::string &name) { return std::string(ZANTOR_FIXTURES) + "/" + name; }

std::string make_temp_dir(const std::string &tag) {
  std::string base = std::filesystem::temp_directory_path().string() + "/zantor-e2e-" + tag + "-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable copy that ends in NUL;
  // failure yields "".
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back(0);
  const char *d = mkdtemp(buf.data());
  return d ? d : "";
}

TempDir::TempDir(const std::string &tag) : path(make_temp_dir(tag)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed or empty-path removal from throwing out of the
  // destructor.
  std::filesystem::remove_all(path, ignored);
}

bool vcdimager_accepts(const std::string &file, const std::string &dir, std::string *log) {
  // Runs inside dir, so check.cue and check.bin land there and file is resolved relative to dir.
  RunResult r = run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "check.cue", "-b", "check.bin", file}, "", dir);
  *log = r.out + r.err;
  return r.status == 0 && !r.timed_out;
}

const StreamInfo *MediaInfo::find(AVMediaType type) const {
  // Returns the first stream of that type, or nullptr when there is none.
  for (const auto &s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

MediaInfo probe_media(const std::string &path) {
  MediaInfo info;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return info;
  if (avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    return info;
  }
  info.opened = true;
  info.format = ic->iformat->name;
  // The container duration is in AV_TIME_BASE units (microseconds); an unknown or non-positive
  // value gives 0.
  info.duration = ic->duration > 0 ? ic->duration / (double)AV_TIME_BASE : 0;
  // The sentinels let the first real timestamp win both min and max.
  std::vector<double> first(ic->nb_streams, 1e30), last(ic->nb_streams, -1e30);
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    AVCodecParameters *p = ic->streams[i]->codecpar;
    StreamInfo s;
    s.type = p->codec_type;
    s.codec = p->codec_id;
    s.width = p->width;
    s.height = p->height;
    s.rate = ic->streams[i]->avg_frame_rate;
    s.sample_rate = p->sample_rate;
    s.channels = p->ch_layout.nb_channels;
    s.bit_rate = p->bit_rate;
    info.streams.push_back(s);
  }
  AVPacket *pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    int i = pkt->stream_index;
    AVRational tb = ic->streams[i]->time_base;
    // pts is preferred and dts is the fallback; packets with neither are still counted.
    int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE) {
      first[i] = std::min(first[i], t * av_q2d(tb));
      // The end includes the packet's own length: a last packet at 19.96 s lasting 0.04 s ends at
      // 20.0.
      last[i] = std::max(last[i], (t + pkt->duration) * av_q2d(tb));
    }
    info.streams[i].packets++;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    // Streams without packets keep start and duration at 0.
    if (info.streams[i].packets) {
      info.streams[i].start = first[i];
      info.streams[i].duration = last[i] - first[i];
    }
  }
  avformat_close_input(&ic);
  return info;
}

bool wait_until(const std::function<bool()> &condition, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A final check after the deadline, so the condition is tested at least once even when
  // timeout_ms is 0.
  return condition();
}

namespace {

// Sends SIGTERM, then waits blockingly; resetting pid to 0 makes a second call do nothing.
void stop_process(pid_t &pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid = 0;
}

// Whether a window manager has announced itself on the display's root.
bool manager_running(const std::string &display) {
  Display *dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  // Reads one element of the root's property; any value at all counts as announced.
  bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format,
                                  &count, &after, &data) == Success &&
               count > 0;
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return found;
}

}  // namespace

// Starts an Xvfb that picks its own display number; true once the number
// it named takes connections. A server started while others come and go
// may name a number it then cannot serve and end: false, and it is gone.
bool start_own_xvfb(pid_t *xvfb, std::string *name) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  *xvfb = fork();
  if (*xvfb == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    // The child's stderr is silenced.
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    // -displayfd makes Xvfb choose a free display and write its number, followed by a newline, to
    // that descriptor.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    // Exits with 127 if exec fails.
    _exit(127);
  }
  // Closing the write end here lets the read see EOF if Xvfb dies without naming a number.
  close(fds[1]);
  char number[32] = {};
  ssize_t got = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  *name = ':' + std::string(number, got > 0 ? strcspn(number, "\n") : 0);
  bool ended = false, open = false;
  // The server takes connections a moment after it names its number.
  wait_until(
      [&] {
        if (waitpid(*xvfb, nullptr, WNOHANG) == *xvfb) ended = true;
        Display *dpy = got > 0 && !ended ? XOpenDisplay(name->c_str()) : nullptr;
        if (dpy) XCloseDisplay(dpy);
        open = dpy != nullptr;
        // Stops early once the display opens, the server ends, or no number was named.
        return open || ended || got <= 0;
      },
      10000);
  if (ended) *xvfb = 0;
  // Stops a server that is still running but never took connections.
  if (!open) stop_process(*xvfb);
  return open;
}

bool ManagedDisplay::start(const std::string &log, std::string *why) {
  bool up = false;
  // Up to five servers are tried.
  for (int attempt = 0; attempt < 5 && !up; attempt++) up = start_own_xvfb(&xvfb, &name);
  if (!up) {
    *why = "Xvfb did not start (last number named: " + name + ")";
    return false;
  }
  ProcessSpec spec;
  spec.argv = {"openbox", "--sm-disable"};
  // stdout and stderr share one descriptor that appends to log; this process's copy is closed
  // right after the start.
  spec.out = spec.err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  spec.env = {"DISPLAY=" + name};
  wm = process_start(spec);
  if (spec.out >= 0) close(spec.out);
  // A wm of 0 or less means the start failed.
  if (wm <= 0 || !wait_until([&] { return manager_running(name); }, 20000)) {
    *why = "the window manager did not start";
    return false;
  }
  // DISPLAY is changed only once both the server and the manager are up.
  setenv("DISPLAY", name.c_str(), 1);
  return true;
}

ManagedDisplay::~ManagedDisplay() {
  // The manager is stopped before the server it is connected to.
  stop_process(wm);
  stop_process(xvfb);
}
