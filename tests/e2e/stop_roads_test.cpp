// A stop (Ctrl+C, SIGTERM) at different points of runs whose streams do not
// start or go on together: the line the run ends with must be true of the
// file it leaves, read back, and a run that put no whole frame in its file
// must leave the file already at the output's name as it was. Each stop
// waits for a point the run shows, never for a time: a run fed through a
// pipe is stopped once it has converted all it was given and waits for
// more, so that a loaded machine stops it at the same point; a run that
// reads a whole file, once its temporary file holds some frames; a run
// whose reading has ended, once it waits to write its last status line to
// an error stream the test has filled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "convert_support.h"

namespace {

namespace fs = std::filesystem;

// What the run said it kept, from its "Interrupted: " line.
struct StopLine {
  bool found = false;
  bool nothing = false;  // "nothing was converted"
  bool removed = false;  // "'NAME' was not kept: what was converted was removed"
  double pictures = -1, sound = -1;
};

// "the first 2.5 s of pictures" or "no pictures"; -1 when it reads neither.
double read_length(const std::string &text, const std::string &what) {
  if (text == "no " + what) return 0;
  const std::string head = "the first ", tail = " s of " + what;
  if (text.compare(0, head.size(), head) != 0 || text.size() <= head.size() + tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  return std::atof(text.c_str() + head.size());
}

// The last line of the log, which must be the stop line about `name`.
StopLine read_stop_line(const std::string &log, const std::string &name) {
  StopLine line;
  size_t at = log.rfind("Interrupted: ");
  if (at == std::string::npos || log.find('\n', at) != log.size() - 1) return line;
  const std::string said = log.substr(at + 13, log.size() - at - 14);
  if (said == "nothing was converted") {
    line.found = line.nothing = true;
    return line;
  }
  if (said == "'" + name + "' was not kept: what was converted was removed") {
    line.found = line.removed = true;
    return line;
  }
  const std::string head = "'" + name + "' holds ";
  if (said.compare(0, head.size(), head) != 0) return line;
  const std::string rest = said.substr(head.size());
  size_t both = rest.find(" of pictures and ");
  if (both != std::string::npos) {
    both += strlen(" of pictures");
    line.pictures = read_length(rest.substr(0, both), "pictures");
    line.sound = read_length(rest.substr(both + 5), "sound");
  } else if (rest.compare(0, 10, "the first ") == 0 && rest.size() > 12 &&
             rest.compare(rest.size() - 2, 2, " s") == 0) {
    line.pictures = line.sound = std::atof(rest.c_str() + 10);
  }
  line.found = line.pictures >= 0 && line.sound >= 0;
  return line;
}

// Where a run that reads a whole file is stopped: given its log so far and
// the bytes of its temporary file (-1 while there is none).
using StopPoint = std::function<bool(const std::string &log, long long temp_bytes)>;

// Once the temporary file holds at least `bytes`.
StopPoint temp_holds(long long bytes) {
  return [=](const std::string &, long long temp_bytes) { return temp_bytes >= bytes; };
}

// The byte position in the file of its first packet of `type` (any type
// for AVMEDIA_TYPE_UNKNOWN) that starts at or after `seconds`; -1 when
// there is none.
long long first_packet_at(const std::string &path, AVMediaType type, double seconds) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  long long pos = -1;
  AVPacket *pkt = av_packet_alloc();
  while (pos < 0 && pkt && av_read_frame(ic, pkt) >= 0) {
    const AVStream *st = ic->streams[pkt->stream_index];
    if ((type == AVMEDIA_TYPE_UNKNOWN || st->codecpar->codec_type == type) && pkt->pts != AV_NOPTS_VALUE &&
        pkt->pts * av_q2d(st->time_base) >= seconds - 1e-6)
      pos = pkt->pos;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return pos;
}

constexpr int pal_dv_frame = 144000, ntsc_dv_frame = 120000;  // bytes of a DV frame

struct StopCase {
  const char *label;
  const char *input;
  const char *target;
  const char *output;
  // Fed through a pipe: the input's bytes before its first packet of this
  // type at or after feed_until seconds; the run is stopped once it has
  // converted all of them and waits for more. With feed_until < 0 the run
  // reads the whole file and is stopped at `point`.
  double feed_until;
  AVMediaType feed_type;
  StopPoint point;
  bool nothing;        // the run is stopped before a whole frame reaches the file
  int dv_frame_bytes;  // a raw DV output's frame size; 0 for other outputs
  double dv_frame;     // seconds of a DV frame
  // Fed through a pipe to its end after the stop point above: the run is
  // stopped once it has read all of it and waits to write its last status
  // line (after the trailers, before the file is put in place) to its
  // error stream, which the test filled once the run waited for its input.
  bool after_reading = false;
  // The pictures go out with the sound as the output advances: the file
  // holds as much of each (a Video CD's, within 0.15 s).
  bool together = false;
  // At the stop the run may not make its file any longer than it is (a
  // file size limit): its end cannot be written, so the file is not kept
  // although part of the input was converted.
  bool full_at_stop = false;
};

// Writes the bytes to fd from a thread of its own, and keeps fd open until
// it goes, so that the reader waits for more once it has read them all.
struct PipeFeed {
  int fd;
  std::atomic<bool> done{false};
  std::thread writer;
  PipeFeed(int fd_, std::string bytes) : fd(fd_) { start(std::move(bytes), false); }
  // Writes the rest of the input, then closes the pipe: the input ends.
  void finish(std::string rest) {
    writer.join();
    done = false;
    start(std::move(rest), true);
  }
  ~PipeFeed() {
    writer.join();
    if (fd >= 0) close(fd);
  }

 private:
  void start(std::string bytes, bool close_after) {
    writer = std::thread([this, close_after, bytes = std::move(bytes)] {
      // A reader that ends early makes the write fail, not this process.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      size_t at = 0;
      while (at < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += (size_t)n;
      }
      if (close_after) {
        close(fd);
        fd = -1;
      }
      done = true;
    });
  }
};

// A run's error stream as a pipe that the test reads as the run writes,
// and that it can fill up, so that the run's next write to it waits.
struct ErrorPipe {
  int read_end = -1, write_end = -1, filler = -1;
  std::string log;    // what the run wrote
  size_t filled = 0;  // bytes of the test's own in the pipe, ahead of the run's next
  ErrorPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = ends[0];
    write_end = ends[1];
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    // An open file of its own on the pipe: the run's writes stay blocking.
    filler = open(("/proc/self/fd/" + std::to_string(write_end)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~ErrorPipe() {
    for (int fd : {read_end, write_end, filler})
      if (fd >= 0) close(fd);
  }
  // Takes what the run has written so far.
  void read_some() {
    char buf[4096];
    ssize_t n;
    while ((n = read(read_end, buf, sizeof buf)) > 0) log.append(buf, (size_t)n);
  }
  // Fills the pipe until not one byte more fits.
  void fill() {
    const std::string bytes(4096, '#');
    for (size_t piece = bytes.size(); piece > 0; piece /= 2)
      for (ssize_t n; (n = write(filler, bytes.data(), piece)) > 0;) filled += (size_t)n;
  }
  // Reads to the end of the stream (the run's end), the test's own bytes
  // left out; false when the stream did not end within timeout_ms.
  bool read_to_end(int timeout_ms) {
    close(filler);
    filler = -1;
    std::string rest;
    for (int waited = 0; waited < timeout_ms; waited += 100) {
      pollfd p{read_end, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[4096];
      ssize_t n;
      while ((n = read(read_end, buf, sizeof buf)) > 0) rest.append(buf, (size_t)n);
      if (n == 0) {
        EXPECT_EQ(rest.substr(0, filled), std::string(filled, '#'));
        log += rest.substr(std::min(filled, rest.size()));
        return true;
      }
    }
    return false;
  }
};

// Whether the process waits to read (or write) a pipe.
bool waits_on_pipe(pid_t pid, const std::string &what) {
  const std::string channel = wait_channel(pid);
  return channel.size() >= what.size() && channel.compare(channel.size() - what.size(), what.size(), what) == 0;
}

// Starts the conversion over a file of the user's at the output's name,
// stops it with SIGINT at its point, and returns its log (status lines
// and all), or "" when the point was never reached.
std::string run_and_stop(const StopCase &k, const TempDir &dir) {
  const std::string log_path = dir / "err.txt";
  int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProcessSpec spec;
  spec.argv = {zantor_exe(), "-y", "-i"};
  // Without progress lines, the run writes nothing to its error stream
  // between its stream mapping and its last status line.
  if (k.after_reading) spec.argv.insert(spec.argv.begin() + 2, {"-v", "0"});
  std::unique_ptr<PipeFeed> feed;
  std::unique_ptr<ErrorPipe> errors;
  std::string input = read_file(fixture(k.input));
  long long bytes = 0;
  int ends[2] = {-1, -1};
  if (k.feed_until >= 0) {
    bytes = first_packet_at(fixture(k.input), k.feed_type, k.feed_until);
    EXPECT_GT(bytes, 0);
    if (bytes <= 0 || pipe2(ends, O_CLOEXEC) != 0) return "";
    feed = std::make_unique<PipeFeed>(ends[1], input.substr(0, (size_t)bytes));
    spec.in = ends[0];
    spec.argv.push_back("-");
  } else {
    spec.argv.push_back(fixture(k.input));
  }
  if (k.after_reading) {
    errors = std::make_unique<ErrorPipe>();
    EXPECT_GE(errors->filler, 0);
    if (errors->filler < 0) return "";
  }
  spec.argv.insert(spec.argv.end(), {"-target", k.target, k.output});
  spec.dir = dir.path;
  spec.err = errors ? errors->write_end : err;
  pid_t pid = process_start(spec);
  close(err);
  if (ends[0] >= 0) close(ends[0]);
  if (errors) {
    close(errors->write_end);
    errors->write_end = -1;
  }
  if (pid <= 0) return "";
  const std::string temp = dir / ("." + std::string(k.output) + "." + std::to_string(pid) + ".part");
  bool reached = wait_until(
      [&] {
        if (feed) {
          if (errors) errors->read_some();
          // Everything fed is in the pipe, and the run has read it all;
          // a run that is to read on has begun converting.
          return feed->done && waits_on_pipe(pid, "pipe_read") &&
                 (!errors || errors->log.find("Stream mapping:\n") != std::string::npos);
        }
        std::error_code ec;
        auto size = fs::file_size(temp, ec);
        return k.point(read_file(log_path), ec ? -1 : (long long)size);
      },
      120000);
  if (reached && errors) {
    // The run waits for its input, so nothing of it comes between: its
    // next write to the error stream waits, and the rest of the input is
    // given, to its end.
    errors->read_some();
    errors->fill();
    feed->finish(input.substr((size_t)bytes));
    reached = wait_until([&] { return feed->done && waits_on_pipe(pid, "pipe_write"); }, 120000);
  }
  if (reached && k.full_at_stop) {
    std::error_code ec;
    const auto size = fs::file_size(temp, ec);
    EXPECT_FALSE(ec) << temp;
    const rlimit limit{ec ? 0 : (rlim_t)size, ec ? 0 : (rlim_t)size};
    EXPECT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0) << strerror(errno);
  }
  // A signal to a run that waits to write is taken as the write returns,
  // whether the reading below lets the write through or the signal cuts
  // it: before the run goes on either way.
  kill(pid, SIGINT);
  const bool ended = !errors || errors->read_to_end(120000);
  EXPECT_TRUE(ended);
  int status = process_wait(pid, 120000);
  EXPECT_TRUE(reached);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  if (!reached) return "";
  return errors ? errors->log : read_file(log_path);
}

// Stops each run over a file of the user's at its point: the file then
// holds what the stop line says (a raw DV file counted in whole frames,
// its sound read by mediainfo; a Video CD's pictures and sound read by the
// media libraries), or it is the user's file, untouched, and the line says
// that nothing was converted.
void expect_true_stop_lines(const std::vector<StopCase> &cases) {
  const std::string users = "the user's own file\n";
  for (const StopCase &k : cases) {
    SCOPED_TRACE(k.label);
    TempDir dir;
    const std::string out = dir / k.output;
    std::ofstream(out, std::ios::binary) << users;
    const std::string log = run_and_stop(k, dir);
    if (log.empty()) continue;
    StopLine said = read_stop_line(log, k.output);
    ASSERT_TRUE(said.found) << log;
    EXPECT_EQ(said.nothing, k.nothing) << log;
    EXPECT_EQ(said.removed, k.full_at_stop) << log;
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"err.txt", k.output})) << log;
    if (said.nothing || said.removed) {
      EXPECT_EQ(read_file(out), users) << log;
      continue;
    }
    if (k.after_reading) {
      // The stop came once every picture of the input was converted.
      const MediaInfo input = probe_media(fixture(k.input));
      const StreamInfo *pictures = input.find(AVMEDIA_TYPE_VIDEO);
      ASSERT_TRUE(pictures);
      EXPECT_NEAR(said.pictures, pictures->duration, 0.1) << log;
    }
    if (k.dv_frame_bytes) {
      const auto bytes = (long long)fs::file_size(out);
      EXPECT_EQ(bytes % k.dv_frame_bytes, 0) << bytes;
      const double frames = (double)(bytes / k.dv_frame_bytes) * k.dv_frame;
      // The line gives tenths of a second.
      EXPECT_NEAR(said.pictures, frames, 0.051) << log;
      EXPECT_NEAR(said.sound, frames, 0.051) << log;
      const std::string sound = command_output("mediainfo --Inform='Audio;%Duration%' '" + out + "'");
      EXPECT_NEAR(std::atof(sound.c_str()) / 1000, said.sound, 0.051 + 2 * k.dv_frame) << sound << log;
    } else {
      MediaInfo info = probe_media(out);
      const StreamInfo *video = info.find(AVMEDIA_TYPE_VIDEO);
      const StreamInfo *audio = info.find(AVMEDIA_TYPE_AUDIO);
      ASSERT_TRUE(video && audio) << log;
      // Tenths of a second, and the last packet of each stream.
      EXPECT_NEAR(video->duration, said.pictures, 0.1) << log;
      EXPECT_NEAR(audio->duration, said.sound, 0.1) << log;
      if (k.together) {
        EXPECT_NEAR(video->duration, audio->duration, 0.15) << log;
      }
    }
  }
}

}  // namespace

// A DV run whose pictures start 70 s after its sound, stopped before its
// first packet, before its first picture, and while its first picture is
// repeated back to the start.
TEST(StopRoads, LatePicturesToDv) {
  expect_true_stop_lines({
      // Only the file's header given: the run waits while it opens its
      // input, before its first packet.
      {"DV, stopped before the first packet", "late_picture_70.mkv", "pal-dv", "stop.dv", 0, AVMEDIA_TYPE_AUDIO,
       nullptr, true, pal_dv_frame, 0.04},
      // All the sound before the first picture given: the input's reader
      // holds it (within its bound) until it knows where the pictures
      // start, so nothing was converted yet.
      {"DV, stopped before the first picture", "late_picture_70.mkv", "pal-dv", "stop.dv", 0, AVMEDIA_TYPE_VIDEO,
       nullptr, true, pal_dv_frame, 0.04},
      // The first picture repeated back to the start, under way: the sound
      // is 70 s ahead of the pictures.
      {"PAL DV, stopped while the first picture fills the start", "late_picture_70.flv", "pal-dv", "stop.dv", -1,
       AVMEDIA_TYPE_UNKNOWN, temp_holds(10LL * pal_dv_frame), false, pal_dv_frame, 0.04},
      {"NTSC DV, stopped while the first picture fills the start", "late_picture_70.flv", "ntsc-dv", "stop.dv", -1,
       AVMEDIA_TYPE_UNKNOWN, temp_holds(10LL * ntsc_dv_frame), false, ntsc_dv_frame, 1001.0 / 30000},
  });
}

// Runs stopped inside a hole in their sound: the pictures are ahead.
TEST(StopRoads, InsideASoundHole) {
  expect_true_stop_lines({
      // 5.5 s into a 75 s hole in the sound: the pictures are ahead, and
      // their sound is made up with silence at the stop.
      {"DV, stopped inside a sound hole", "sound_hole_75.mkv", "pal-dv", "stop.dv", 10, AVMEDIA_TYPE_UNKNOWN, nullptr,
       false, pal_dv_frame, 0.04},
      // 5.5 s into a 30 s hole in the sound.
      {"Video CD, stopped inside a sound hole", "sound_hole_30.mkv", "ntsc-vcd", "stop.mpg", 10, AVMEDIA_TYPE_UNKNOWN,
       nullptr, false, 0, 0},
  });
}

// A run stopped inside a sound hole, as above, whose file may then grow no
// more: its end is not written, the file at the output's name stays as it
// was, and the line says that what was converted was not kept.
TEST(StopRoads, AFileThatCannotBeFinishedIsNotKept) {
  StopCase k{"Video CD, stopped inside a sound hole, its file full",
             "sound_hole_30.mkv",
             "ntsc-vcd",
             "stop.mpg",
             10,
             AVMEDIA_TYPE_UNKNOWN,
             nullptr,
             false,
             0,
             0};
  k.full_at_stop = true;
  expect_true_stop_lines({k});
}

// Runs stopped while the first look at their input (the stream information,
// read from the pipe before the run begins) waits for more: nothing was
// converted, and the user's file stays as it was.
TEST(StopRoads, WhileTheInputIsLookedAt) {
  expect_true_stop_lines({
      // Its pictures start at 70 s: the look reads on for them, and is
      // given the first 2 s.
      {"DV, stopped within the look at its first seconds", "late_picture_70.mkv", "pal-dv", "stop.dv", 2,
       AVMEDIA_TYPE_AUDIO, nullptr, true, pal_dv_frame, 0.04},
      {"Video CD, stopped within the look at its first seconds", "late_picture_70.mkv", "ntsc-vcd", "stop.mpg", 2,
       AVMEDIA_TYPE_AUDIO, nullptr, true, 0, 0},
  });
}

// Runs stopped once their input has ended, after the trailers and before
// the file is put in place: the file is whole, and the line says so.
TEST(StopRoads, AfterTheLastPacket) {
  expect_true_stop_lines({
      // The sound ends at 4.5 s, the pictures at 70 s: the end of the
      // sound is filled with silence once the input has ended.
      {"DV, stopped after its last packet", "sound_ends_65.mkv", "pal-dv", "stop.dv", 10, AVMEDIA_TYPE_UNKNOWN, nullptr,
       false, pal_dv_frame, 0.04, true},
      {"Video CD, stopped after its last packet", "sound_ends_65.mkv", "ntsc-vcd", "stop.mpg", 10, AVMEDIA_TYPE_UNKNOWN,
       nullptr, false, 0, 0, true},
  });
}

// A sound file with cover art, stopped 10 s in: its cover is a still
// picture that goes out with the sound as the output advances, so the file
// holds pictures as long as its sound.
TEST(StopRoads, CoverArtKeepsItsPicturesWithTheSound) {
  expect_true_stop_lines({
      {"Video CD of an MP3 with cover art, stopped 10 s in", "cover_art.mp3", "ntsc-vcd", "stop.mpg", 10,
       AVMEDIA_TYPE_AUDIO, nullptr, false, 0, 0, false, true},
  });
}
