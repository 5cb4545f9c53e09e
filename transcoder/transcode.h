// The transcoder's inputs and outputs and the records of one transcode run.
//
// Inputs and outputs are set up while the command line is parsed
// (input.cpp, output.cpp, into the file tables of shared.h); transcode()
// then builds the per-run records, reads, decodes, encodes and writes
// (transcode*.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "codecs/decoder.h"
#include "transcoder/interrupt.h"
#include "transcoder/settings.h"
#include "transcoder/shared.h"

// ---- Inputs (input.cpp) --------------------------------------------------

void opt_input_file(const char *name);
void opt_grab(const char *format);
void open_grab_inputs();
// Frees every registered input (decoders and format contexts).
void close_input_files();

// ---- Outputs (output.cpp) ------------------------------------------------

void opt_output_file(const char *name);
void scan_input_kinds(int *has_video, int *has_audio);
void new_video_stream(OutputFile *file);
void new_audio_stream(OutputFile *file);
void opt_new_video_stream(const char *arg);
void opt_new_audio_stream(const char *arg);
void opt_new_subtitle_stream(const char *arg);
// Opens the file of every output that may be written and is not open yet
// (a regular file under its temporary name); 0, or -1 when one could not be
// opened (reported; that output is no longer ready).
int open_output_files();
// Closes every registered output (byte streams, encoders, contexts).
void close_output_files();
// Flushes and closes the byte stream of a complete output, renames its
// temporary file into place (or copies it over the file at the output's
// name) and marks it finished; returns 0, or a negative error after
// reporting a failed write, rename or copy.
int finish_output_file(OutputFile *file);
// Closes the byte stream of every output that was not finished and removes
// the regular file this run created for it (its temporary file, or the
// output written directly), when the name still leads to that same file.
// Pipes and devices are never removed.
void remove_unfinished_outputs();

// The threads worth giving a codec when the user asks for `requested`:
// 1 for codecs whose threads do not pay.
int codec_thread_count(const AVCodec *codec, int requested);

// Helpers shared with the tests.
// 1 when the name would be written through libavformat's file protocol.
int output_is_local_file(const char *name);
// Puts an override list "start,end,q/..." into the encoder context;
// returns 0, -1 when an item does not read (read_rc_override; the items
// before it are kept), or -2 when a quantiser q is outside the ones the
// encoder codes pictures with (refused with its reason, nothing is kept).
int parse_rc_override(AVCodecContext *enc, const char *text);
// The frame rates an encoder accepts at the given strictness, ended by
// {0, 0}.
std::vector<AVRational> encoder_frame_rates(const AVCodec *codec, int strictness);
// The supported frame rate nearest to the requested one (the first wins ties).
AVRational nearest_frame_rate(const AVRational *supported, AVRational requested);

// ---- Signals: transcoder/interrupt.h -----------------------------------------

// ---- Per-run records (transcode_setup.cpp) -------------------------------

struct InputFileState {
  int ended;
  int first_stream;
  int stream_count;
  // The time of the file's first sound or picture read (microseconds, once
  // has_first_time is set): where a stream whose own first time is broken
  // starts.
  int has_first_time = 0;
  int64_t first_time = 0;
  // How much of a gap that every stream jumps over is kept when the file
  // was seeked into it (microseconds, AV_NOPTS_VALUE until then): the
  // streams go on from the seek point, the same for each.
  int64_t seek_keep = AV_NOPTS_VALUE;
};

struct InputStreamState {
  int file_index;
  int index;
  AVStream *stream;
  Decoder *decoder;
  int unmapped;
  int needs_decoding;
  int rate_emu;
  int64_t emulation_start;
  unsigned emulated_frames;
  int64_t next_timestamp;
  int64_t current_timestamp;
  int at_start;
  float quality;
  int64_t packets_read;  // packets of the stream read from its file by this run
  // What is added to the times of the stream's packets (in its time base)
  // since a broken time: the jump taken out again.
  int64_t time_correction;
  int time_seen;  // a packet with a time has been read
  // The longest hole (microseconds) found in the stream's times next to
  // the input's other streams: what the writers may fill at once.
  int64_t longest_hole;
  // Decoded audio is turned into 16-bit interleaved samples here.
  SwrContext *to_s16;
  AVChannelLayout s16_layout;
  int s16_rate;
  int s16_format;
  // Microseconds of sound or pictures decoded from the input so far: how
  // far the stream has flowed, holes and jumps not counted.
  int64_t flow;
  // The time of the stream's last packet handed to its decoder
  // (microseconds, as mended; AV_NOPTS_VALUE before the first): pictures
  // the decoder still holds back lie up to there.
  int64_t taken_time = AV_NOPTS_VALUE;
  // The time rule's judgement of the jump of the stream's next packet to
  // judged_for from judged_from (microseconds): made once, when the packet
  // comes first in line.
  int64_t judged_for = AV_NOPTS_VALUE;
  int64_t judged_from = AV_NOPTS_VALUE;
  int judged = 0;
  // With that judgement, how much is taken out of the times of a stream
  // whose first packet lies past a jump of the input's other streams
  // (microseconds).
  int64_t judged_shift = 0;
  // With a judgement of a bad stamp, how many packets in a row (this one
  // first) leave the stream's flow; and how many of a run already named
  // are still to come (one line names the run).
  int judged_run = 0;
  int bad_run_left = 0;
  // Where the stream's times last jumped with the input's other streams
  // (microseconds, as mended, once jump_sign is set) and which way (1
  // forward, -1 back, 0 never): another stream that jumps the same way
  // there, by any amount, jumps with them.
  int64_t jump_place = 0;
  int jump_sign = 0;
  // Where the stream's last packet judged by the time rule ends
  // (microseconds, as mended; AV_NOPTS_VALUE before the first): where its
  // next packet is expected, to the precision of the packets' own times,
  // whatever the decoder still holds.
  int64_t packet_flow = AV_NOPTS_VALUE;
};

struct OutputStreamState {
  int file_index;
  int index;
  int input_stream_index;
  AVStream *stream;
  AVCodecContext *enc;
  int stream_copy;
  float quality;
  int needs_encoding;
  int frame_count;
  InputStreamState *sync_input;
  int64_t sync_position;
  // video
  int needs_resize;
  AVFrame *work_picture;
  // A reference to the last picture handed to the encoder: what a hole in
  // the pictures, or the slots between two pictures of a slower input,
  // repeats (empty before the first picture).
  AVFrame *last_picture;
  // Where the work picture takes new pixels while the encoder or the held
  // picture still refer to its last ones (created on first need).
  AVBufferPool *work_pool;
  // The time of the last picture the stream was given, in output slots
  // (once previous_picture_seen is set).
  double previous_picture_at;
  int previous_picture_seen;
  SwsContext *resizer;
  SwsContext *converter;
  int needs_crop;
  int crop_band_top, crop_band_bottom, crop_band_left, crop_band_right;
  int needs_pad;
  int pad_band_top, pad_band_bottom, pad_band_left, pad_band_right;
  // audio
  int needs_resample;
  SwrContext *resampler;
  int resample_in_rate, resample_in_channels;
  AVFifo *sample_fifo;
  SwrContext *to_encoder;  // 16-bit interleaved -> the encoder's format
  // time stamp of the next sample to encode: the samples handed to the
  // encoder since the output's start (silence for holes included)
  int64_t audio_pts;
  // Sound for a DV file goes to the muxer in packets of exactly one DV
  // frame's samples (NTSC's sizes follow a pattern of five frames); 0 for
  // other outputs. Looked up on the stream's first sound.
  int dv_frame_samples[5];
  int dv_frames_checked;
  int64_t audio_frames;  // packets of sound handed to the encoder
  // copy
  AVBSFContext *bsf;
  FILE *pass_log;
  // encoder statistics of the last packet (quality side data)
  int has_stats;
  int last_quality;
  int last_pict_type;
  uint64_t last_error[3];
  // coded video pictures written so far, and the last one's time stamp in
  // the encoder's time base (what a statistics line describes)
  int coded_frames;
  int64_t coded_pts;
  // end of the last written packet, in the stream's time base
  int64_t end_pts;
  // packets written to the stream, and the last decoding time stamp
  // written, in the stream's time base (when has_last_dts)
  int64_t packets;
  int has_last_dts;
  int64_t last_dts;
  // Where the last fill of the stream ended, in seconds of the output (0
  // before any), and the seconds of its input's sound or pictures that came
  // after a fill had covered their time (left out; named once at its end).
  double fill_end;
  double late_seconds;
};

// What the status line and the summary count over one run.
struct RunTotals {
  int64_t video_bytes;   // encoded or copied video
  int64_t audio_bytes;   // encoded or copied audio
  int64_t header_bytes;  // the encoders' extra data
  int dup_count;         // video frames written again by the video sync
  int drop_count;        // video frames left out by the video sync
};

// Everything one transcode works on: the files it was given, its tables,
// its totals, its clocks and its working buffers. Nothing of a run outlives
// it, so a second run in the same process starts clean.
struct TranscodeRun {
  OutputFile *outputs = nullptr;  // not owned
  int nb_outputs = 0;
  InputFile *inputs = nullptr;  // not owned; their timestamp offsets move
  int nb_inputs = 0;
  std::vector<InputFileState> files;
  std::vector<InputStreamState *> ist;   // owned
  std::vector<OutputStreamState *> ost;  // owned
  RunTotals totals{};
  int write_error = 0;              // the first failed write to an output, or 0
  int64_t last_progress_time = -1;  // of the last progress report, microseconds
  int last_percent_sent = 0;        // the bar never goes back
  int64_t last_status_time = -1;    // of the last status line, microseconds
  int qp_histogram[52] = {};        // coded video pictures per quantiser
  // Working buffers, grown on demand.
  std::vector<uint8_t> sample_buffer;      // decoded audio, 16-bit interleaved
  std::vector<uint8_t> audio_work_buffer;  // resampled audio
  std::vector<uint8_t> frame_buffer;       // one encoder frame from the queue
};

// Builds the tables of a run whose files are set, maps the streams (by the
// stream maps when there are any), opens the codecs, copies the metadata
// the metadata maps name and writes the headers; returns 0, or -1 after
// reporting the failure.
int setup_transcode(TranscodeRun *run, const StreamMap *maps, int nb_maps, const MetaDataMap *meta_maps,
                    int nb_meta_maps);
// Frees the run's tables; works on a partly built run.
void cleanup_transcode(TranscodeRun *run);

// The run: 0 when it converted everything, 1 when a stop ended it with its
// files kept and their line printed, negative when it failed.
int transcode(OutputFile *outputs, int nb_outputs, InputFile *inputs, int nb_inputs, StreamMap *maps, int nb_maps);

// ---- transcode_writers.cpp -----------------------------------------------

// Decodes (or copies) one packet of input stream ist_index and serves every
// output stream it feeds; without a packet, drains the decoder and the
// encoders it feeds. Returns 0, or -1 when decoding failed.
int process_input_packet(TranscodeRun *run, int ist_index, const AVPacket *pkt);
// Syncs, resamples, encodes and writes one chunk of 16-bit interleaved
// samples of ist (size bytes) to ost.
void write_audio_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, uint8_t *buf, int size);
// Writes a decoded picture of ist to ost as often as the video sync asks
// (cropped, scaled, padded, encoded); *frame_size becomes the size of the
// last packet written, 0 when none was.
void write_video_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AVFrame *picture,
                        int *frame_size);
// Encodes and writes one decoded subtitle whose packet time pts is in
// ist's time base.
void write_subtitle_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AVSubtitle *sub,
                           int64_t pts);
// Sends the rest of the audio queue and drains the encoder at end of input.
void flush_output_stream(TranscodeRun *run, OutputStreamState *ost);
// The one place that decides what is missing: fills the encoded streams of
// every output up to where the read loop has got to (`now`, seconds of the
// output: the time of the packet it is about to hand on), each short of its
// input's next real sound or pictures (the next packet its input's reader
// holds): a gap, a stream that starts late, an input moved later
// (-itsoffset), a stream the reader has none of within its bound. Silence;
// the last picture repeated, black before the first one. All the streams of
// an output go in step, piece by piece; a stop request ends it. With `now`
// infinite (every input has ended) a stream that ended before the others
// is completed up to them. The writers only put the last bit in place.
// `source` is the input stream (index in the run) of the packet that gives
// `now`: only the outputs it feeds are filled (-1 with `now` infinite).
void fill_behind_streams(TranscodeRun *run, double now, int source);
// Writes one encoded packet: rescales its times, counts bytes, notes stats.
int write_encoded_packet(TranscodeRun *run, OutputStreamState *ost, AVPacket *pkt);
// Writes a packet to an output file through the interleaver and counts it.
// The first failed write is reported (file name and system reason) and
// kept in the run's write_error; the run ends through its failure exit, and
// nothing more is written after it.
int write_output_packet(TranscodeRun *run, OutputFile *file, AVPacket *pkt);
// Writes a packet of the output stream ost: a decoding time stamp that does
// not come after the stream's last one is first raised to one tick after
// it (muxers take each stream's times only strictly increasing), with one
// warning line naming the stream.
int write_stream_packet(TranscodeRun *run, OutputStreamState *ost, AVPacket *pkt);
// Checks the result of a write to an output (header, trailer, packet):
// reports a failure; returns ret.
int check_output_write(AVFormatContext *s, int ret);
// Opens the stream's resampler from 16-bit interleaved samples of the
// given layout and rate to the encoder's layout and rate, and notes what it
// was made for; returns 0, or -1 (nothing is kept) when it cannot be made.
int open_resampler(OutputStreamState *ost, AVChannelLayout *in_layout, int in_rate);

// Picture helpers (the program's own crop, pad and deinterlace).
// A view of `src` starting `top` rows and `left` columns in.
void crop_view(AVFrame *dst, const AVFrame *src, int format, int top, int left);
// Whether pad_picture can pad pictures of the format: planar YUV with three
// planes (the pad colour is given as Y, U and V).
bool pad_format_supported(int format);
// Fills the bands of dst with the colour and copies src (if any) inside them.
int pad_picture(AVFrame *dst, const AVFrame *src, int height, int width, int format, int top, int bottom, int left,
                int right, const int colour[3]);
// One-in, one-out field deinterlacer for planar YUV with width and height
// multiples of 4; returns -1 for pictures it cannot handle.
int deinterlace_picture(AVFrame *dst, const AVFrame *src, int format, int width, int height);

// ---- transcode_report.cpp ------------------------------------------------

// Prints the status line, at most every half second unless is_last; the
// last call adds the summary of the run's totals.
void print_status(TranscodeRun *run, int is_last);
// Appends the line of the coded picture just written to the statistics
// file, opened on first use and kept for the process.
void write_video_stats(TranscodeRun *run, OutputStreamState *ost, int frame_size);
// The status line as print_status would build it (for tests); counts the
// last coded picture's quantiser in the run's histogram when it is asked for.
void format_status_line(char *buf, size_t size, TranscodeRun *run, int is_last);
double psnr(double d);
