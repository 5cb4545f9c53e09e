// Helpers of the conversion end-to-end tests: run the real executable,
// read outputs back with the media libraries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;
  std::string out, err;
  long peak_rss_kb = 0;  // the program's largest resident size (wait4's rusage)
};

// Runs argv[0] with the arguments, feeding `input` to its standard input
// (closed afterwards), in `dir`. Kills it after timeout_ms.
RunResult run_program(const std::vector<std::string> &argv, const std::string &input = "", const std::string &dir = "",
                      int timeout_ms = 120000);

// The command line argv run by a shell that limits the size of files the
// program may write to `blocks` blocks of 512 bytes. SIGXFSZ keeps its
// default action, as in an ordinary shell: the program itself must turn a
// write beyond the limit into an error.
std::vector<std::string> with_file_size_limit(long blocks, const std::vector<std::string> &argv);

// The program under test.
std::string zantor_exe();
std::string fixture(const std::string &name);
// A new empty directory under the build's temporary area.
std::string make_temp_dir(const std::string &tag);
// A new empty directory that is removed with everything in it when the
// holder goes; dir / "name" is a path inside it.
struct TempDir {
  std::string path;
  explicit TempDir(const std::string &tag = "run");
  ~TempDir();
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

struct StreamInfo {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational rate{0, 1};
  int sample_rate = 0, channels = 0;
  int64_t bit_rate = 0;
  double start = 0;     // seconds, first packet's presentation time
  double duration = 0;  // seconds, end of the last packet - start
  int packets = 0;
};

struct MediaInfo {
  bool opened = false;
  std::string format;
  std::vector<StreamInfo> streams;
  double duration = 0;
  const StreamInfo *find(AVMediaType type) const;
};

// Opens the file and reads every packet to measure each stream.
MediaInfo probe_media(const std::string &path);

// Whether vcdimager builds a Video CD image (in dir) of the MPEG file;
// *log becomes what it said.
bool vcdimager_accepts(const std::string &file, const std::string &dir, std::string *log);

// The duration GStreamer's discoverer reads, in seconds; -1 when it reads none.
double discoverer_seconds(const std::string &path);

// Where the kernel holds a waiting process (its /proc wchan): for example
// "wait_for_partner" while it opens a FIFO that has no writer, a name ending
// in "pipe_read" while it reads an empty pipe; "" when it runs or is gone.
std::string wait_channel(pid_t pid);

// Polls the condition every 100 ms until it holds; false after timeout_ms.
// Tests wait for the event they expect with it, never for a fixed time.
bool wait_until(const std::function<bool()> &condition, int timeout_ms);

// An X display of its own (Xvfb on the first free number) with the openbox
// window manager running, as on a user's desktop. start() points this
// process's DISPLAY at it, so it must run before the platform layer first
// opens the display. Everything it started is stopped when it goes.
// Starts an Xvfb of the test's own that picks its display number (":N" in
// *name); true once that number takes connections. false when the server
// named a number it could not serve (servers of parallel tests come and go)
// and ended or was stopped: try again.
bool start_own_xvfb(pid_t *xvfb, std::string *name);

struct ManagedDisplay {
  pid_t xvfb = 0, wm = 0;
  std::string name;  // ":N"
  // false (with the reason in *why) when the server or the manager did not
  // come up.
  bool start(const std::string &log, std::string *why);
  ~ManagedDisplay();
};
