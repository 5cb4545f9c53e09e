// Helpers of the end-to-end tests of sound and picture sync: run a
// conversion, read back each stream's length (mediainfo) and where the
// flashes and beeps of the flash-and-beep recordings (gen_fixtures' timed
// and cut files) come out.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "convert_support.h"

// Runs the program on one input with the arguments (the output's name
// last), in dir.
RunResult convert(const std::string &input, const std::vector<std::string> &args, const std::string &dir,
                  int timeout_ms = 120000);

// The seconds mediainfo reads for the first stream of a kind ("Video",
// "Audio"); -1 when it reads none.
double mediainfo_seconds(const std::string &path, const std::string &kind);

// Where flashes (a picture whose mean brightness rises above the middle)
// and beeps (a sample louder than a third of full scale after 50 ms of
// quiet) begin, in seconds from the file's first picture (or from its
// first picture or sound, whichever comes first), as the media libraries
// decode the file.
struct Onsets {
  std::vector<double> flashes, beeps;
  double frame_seconds = 0;  // one picture at the video stream's rate
  bool read = false;
  // Where the first sound is, in seconds from the origin (the sound's may
  // come before the first picture).
  double first_sound = NAN;
};
enum class OnsetOrigin {
  first_picture,  // the file must hold both streams
  first_media,    // either stream may be missing
};
Onsets find_onsets(const std::string &path, OnsetOrigin origin = OnsetOrigin::first_picture);

// The times, for a failure message.
std::string list(const std::vector<double> &times);

// Recordings with a flash and a beep together every 2 s whose sound or
// pictures are missing for a while (gen_fixtures' cut files). The missing
// stretch of one stream is filled (silence, repeated pictures): both
// streams last as long as the input, and every flash and every beep of
// the input comes out at its own time, within 60 ms (a shift by whole
// periods fails: they are counted and placed). When both streams lack the
// same stretch (a paused recording) the gap is closed.
struct CutCase {
  const char *input;
  double seconds;                     // the input's length
  double video_cut[2], audio_cut[2];  // what each stream lacks
  const char *line;                   // what the run says about it (nullptr: nothing asked)
};

using Road = std::vector<std::string>;  // the output's options, its name last
extern const std::vector<Road> vcd_and_mkv;

// Converts the cut file k on every road (side by side) and checks each
// output: exit 0, no DV or broken-time complaint, the line k asks for,
// both streams of the input's length (less a closed gap), and every
// flash and beep of the input, counted, within `within` seconds of its
// own time.
void check_cut_roads(const CutCase &k, const std::vector<Road> &roads = vcd_and_mkv, double within = 0.06);

// Writes a NUT file of raw pictures (640x480 unless told: 460 KB a packet,
// `fps` a second) over 8 kHz PCM sound in 0.1 s packets: the pictures last
// `seconds` and jump `by` seconds at `jump_at` (by 0: no jump), the sound
// ends at `sound_end` and each of its packets is stored `sound_lag`
// seconds after the pictures of its time (its times as they are); a flash
// and a beep every 2 s from 1 s.
bool write_raw_recording(const std::string &path, int fps, double seconds, double jump_at, double by, double sound_end,
                         double sound_lag = 0, int width = 640, int height = 480);

// Writes an FLV of `seconds` of grainy 320x240 pictures, 25 a second, each
// a key picture of about 40 KB (8 Mbit/s), with a flash and a beep every
// 2 s from 1 s: its header names both streams, but its sound (22050 Hz PCM
// in 0.1 s packets) begins only at `sound_from` seconds, silence but for
// the beeps.
bool write_grainy_flv(const std::string &path, double seconds, double sound_from);

// How many times `what` stands in text.
size_t count(const std::string &text, const std::string &what);
// The last 3000 characters of a run's error output, for a failure's message.
std::string tail(const std::string &text);
// The instants 1, 3, 5, ... from `from` up to `end` seconds: the flashes
// and beeps of an input that has them every 2 s.
std::vector<double> every_two_seconds(double end, double from = 1);
