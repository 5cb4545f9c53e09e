// The transcode: set-up, then the read loop that feeds the input which is
// furthest behind, reports progress to the converter window and tests for
// cancel; then the end of a complete run or the failure exit.
#include "transcoder/transcode.h"
#include "transcoder/formats.h"
#include "transcoder/reader.h"
#include "transcoder/time_rule.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/time.h>
}

namespace {

enum class LoopEnd { complete, interrupted, failed };

// Sends the percentage of the input consumed and tests for cancel.
// Returns false when the run must stop (window gone or disabled).
bool report_progress(TranscodeRun *run, const AVPacket *pkt, AVFormatContext *ic) {
  int64_t now = av_gettime();
  if (run->last_progress_time != -1 && now - run->last_progress_time < PROGRESS_INTERVAL_US) return true;
  int64_t size = ic->pb ? avio_size(ic->pb) : 0;
  if (size < 0) size = 0;
  float percent = (float)((double)(pkt->pos + 1) / (double)(size + 1) * 100.0);
  run->last_progress_time = now;
  if (!progress_window || !(percent > -1.0f && percent <= 100.0f)) return true;
  if (!IsWindow(progress_window)) return false;
  // Packets read out of file order (or of unknown position) never make
  // the bar go back.
  run->last_percent_sent = std::max(run->last_percent_sent, (int)percent);
  SendMessageA(progress_window, MSG_CONVERSION_PROGRESS, (WPARAM)run->last_percent_sent, 0);
  return IsWindowEnabled(progress_window) != 0;
}

// The output position of a stream in seconds. Encoded video and audio
// count what was handed to the encoder (in its time base), because an
// encoder may hold packets back (MP3 keeps several frames); other streams
// count what was written.
double output_position(const OutputStreamState *ost) {
  AVMediaType type = ost->enc->codec_type;
  if (ost->needs_encoding && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
    return ost->sync_position * av_q2d(ost->enc->time_base);
  return ost->end_pts * av_q2d(ost->stream->time_base);
}

// Where an input's next packet lies, in seconds of the output; minus
// infinity when that is not known (a packet without a time, or none yet).
double next_packet_position(TranscodeRun *run, int file_index) {
  int index = 0;
  int64_t time = 0;
  if (next_input_packet(run, file_index, &index, &time) < 0 || time == INT64_MIN) return -HUGE_VAL;
  return (double)(time + run->inputs[file_index].ts_offset - start_time) / AV_TIME_BASE;
}

// The input file to read next: the one behind the output that is furthest
// behind (with grabbing inputs, the one whose input clock is). Of several
// inputs, one whose next packet lies ahead of where its streams are (an
// input moved later with -itsoffset) counts as being there, so that the
// others are read up to it first. -1 when every source has ended or a
// stream has written its frame limit. *opts_min becomes the least output
// position, in seconds.
int choose_input_file(TranscodeRun *run, double *opts_min) {
  double ipts_min = 1e100;
  *opts_min = 1e100;
  int file_index = -1;
  // (Asked for every packet: with one input, nothing to allocate.)
  std::vector<double> behind(run->nb_inputs > 1 ? run->nb_inputs : 0, HUGE_VAL);
  for (const OutputStreamState *ost : run->ost) {
    const InputStreamState *ist = run->ist[ost->input_stream_index];
    double opts = output_position(ost);
    double ipts = (double)ist->current_timestamp;
    if (!run->files[ist->file_index].ended) {
      if (!behind.empty()) behind[ist->file_index] = std::min(behind[ist->file_index], opts);
      if (ipts < ipts_min) {
        ipts_min = ipts;
        if (grab_input_sync) file_index = ist->file_index;
      }
      if (opts < *opts_min) {
        *opts_min = opts;
        if (!grab_input_sync) file_index = ist->file_index;
      }
    }
    int type = ost->enc->codec_type;
    if (type >= 0 && type < 4 && ost->frame_count >= max_frames[type]) return -1;
  }
  if (grab_input_sync || file_index < 0 || behind.empty()) return file_index;
  int inputs = 0;
  for (double b : behind) inputs += !std::isinf(b);
  if (inputs < 2) return file_index;
  double least = HUGE_VAL;
  for (int i = 0; i < run->nb_inputs; i++) {
    if (std::isinf(behind[i])) continue;
    const double at = std::max(behind[i], next_packet_position(run, i));
    if (at < least) {
      least = at;
      file_index = i;
    }
  }
  return file_index;
}

// Whether the recording time or the file size limit has been reached.
bool limit_reached(const TranscodeRun *run, double opts_min) {
  if (recording_time > 0 && opts_min >= recording_time / 1000000.0) return true;
  AVIOContext *pb = run->outputs[0].ctx->pb;
  return limit_filesize && pb && (int64_t)limit_filesize * 1024 < avio_tell(pb);
}

enum class PacketEnd { handled, undecodable, failed };

// Decodes and writes one packet that was read from the file, after what is
// missing up to its time (`time`, as the input's order of time puts it)
// was filled; packets of unused streams (or of streams that appeared
// during the run) are passed over. A failed write fails the run at once,
// also one in the fill: the packet is then not handed on, or its writer
// would fill the rest of what the fill left; a packet that could not be
// decoded is reported and the run goes on.
PacketEnd handle_packet(TranscodeRun *run, int file_index, AVPacket *pkt, int64_t time) {
  const InputFileState &file = run->files[file_index];
  // The fill looks at the streams' next packets: the time rule judges this
  // one first.
  if (pkt->stream_index >= file.stream_count) return PacketEnd::handled;
  int index = file.first_stream + pkt->stream_index;
  auto fill = [&] {
    if (time != INT64_MIN)
      fill_behind_streams(run, (double)(time + run->inputs[file_index].ts_offset - start_time) / AV_TIME_BASE, index);
  };
  InputStreamState *ist = run->ist[index];
  if (ist->unmapped) {
    // Not converted, but its times tell where the input is.
    note_first_time(run, ist, pkt);
    judge_packet_time(run, ist, pkt);
    fill();
    return run->write_error < 0 ? PacketEnd::failed : PacketEnd::handled;
  }
  ist->packets_read++;
  judge_packet_time(run, ist, pkt);
  fill();
  if (run->write_error < 0) return PacketEnd::failed;
  // (Its times are mended now. Only pictures wait for those their decoder
  // holds back.)
  if (int64_t t = packet_time(pkt); t != AV_NOPTS_VALUE && ist->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    ist->taken_time = microseconds(t, ist->stream->time_base);
  int decoded = process_input_packet(run, index, pkt);
  if (run->write_error < 0) return PacketEnd::failed;
  if (decoded < 0) {
    if (verbose >= 0) fprintf(stderr, "Error while decoding stream #%d.%d\n", ist->file_index, ist->index);
    return PacketEnd::undecodable;
  }
  return PacketEnd::handled;
}

LoopEnd read_loop(TranscodeRun *run) {
  AVPacket *pkt = av_packet_alloc();
  if (!pkt) return LoopEnd::failed;
  LoopEnd end = LoopEnd::complete;
  // From here a plain run that is asked to stop finishes its files.
  interrupt_outputs_finish();
  for (;;) {
    // A stop signal on the plain command line ends the reading as if the
    // input had ended there; in child mode it cancels the run.
    if (interrupt_requested()) {
      end = progress_window ? LoopEnd::failed : LoopEnd::interrupted;
      break;
    }
    double opts_min = 0;
    int file_index = choose_input_file(run, &opts_min);
    if (file_index < 0) {
      // Every input has ended: a stream that ended before the others is
      // filled up to them.
      fill_behind_streams(run, HUGE_VAL, -1);
      if (run->write_error < 0) end = LoopEnd::failed;
      break;
    }
    if (limit_reached(run, opts_min)) break;
    AVFormatContext *ic = run->inputs[file_index].ctx;
    int64_t time = 0;
    int ret = read_in_time_order(run, file_index, pkt, &time);
    if (ret == AVERROR(EAGAIN)) {
      av_usleep(READ_RETRY_US);
      continue;
    }
    // A read that gave up for a stop signal is no end of the input.
    if (ret < 0 && interrupt_requested()) continue;
    // Sound or pictures the reader held and could not read back: no file
    // may pass for complete.
    if (ret < 0 && run->inputs[file_index].reader && run->inputs[file_index].reader->lost) {
      end = LoopEnd::failed;
      break;
    }
    if (ret < 0) {
      run->files[file_index].ended = 1;
      if (shortest) break;
      continue;
    }
    if (dump_packets) av_pkt_dump2(stdout, pkt, dump_payload, ic->streams[pkt->stream_index]);
    PacketEnd handled = handle_packet(run, file_index, pkt, time);
    if (handled == PacketEnd::undecodable) {
      av_packet_unref(pkt);
      continue;
    }
    if (handled == PacketEnd::failed || !report_progress(run, pkt, ic)) {
      end = LoopEnd::failed;
      break;
    }
    av_packet_unref(pkt);
    print_status(run, 0);
  }
  av_packet_free(&pkt);
  return end;
}

// What an output file holds once its trailer is written, from its start:
// the seconds of pictures and of sound (-1 for a kind it has no stream of),
// and the seconds of its other streams.
struct HeldMedia {
  double pictures = -1, sound = -1, other = 0;
  bool nothing = false;  // not one whole frame reached the file
};

// A raw DV file holds whole frames only, each with its picture and its
// sound: what the muxer could not complete (sound waiting for its picture,
// a picture whose sound is missing) is dropped at the trailer. The frames
// are counted from the bytes written; false when the profile is unknown.
bool held_dv_frames(const TranscodeRun *run, int file_index, HeldMedia *held) {
  const AVFormatContext *oc = run->outputs[file_index].ctx;
  if (!is_dv_stream(oc->oformat) || !oc->pb) return false;
  for (const OutputStreamState *ost : run->ost) {
    if (ost->file_index != file_index || ost->enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const AVCodecContext *enc = ost->enc;
    const AVDVProfile *profile = av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, av_inv_q(enc->time_base));
    if (!profile || profile->frame_size <= 0) return false;
    // The DV muxer only appends, so the position is the file's length.
    const int64_t frames = avio_tell(oc->pb) / profile->frame_size;
    held->pictures = held->sound = (double)frames * av_q2d(profile->time_base);
    held->nothing = frames == 0;
    return true;
  }
  return false;
}

// What output file_index holds after its trailer. A muxer writes out at
// the trailer every packet it was given, so each stream holds up to the
// end of its last packet; a raw DV file holds its whole frames.
HeldMedia held_media(const TranscodeRun *run, int file_index) {
  HeldMedia held;
  if (held_dv_frames(run, file_index, &held)) return held;
  held.nothing = run->outputs[file_index].packets == 0;
  for (const OutputStreamState *ost : run->ost) {
    if (ost->file_index != file_index) continue;
    const double end = std::max<double>(0, ost->end_pts * av_q2d(ost->stream->time_base));
    const AVMediaType type = ost->enc->codec_type;
    double *kind = type == AVMEDIA_TYPE_VIDEO ? &held.pictures : type == AVMEDIA_TYPE_AUDIO ? &held.sound : &held.other;
    *kind = std::max(*kind, end);
  }
  return held;
}

// The end of a run whose reading is complete or was stopped: drain every
// decoder (and the encoders it feeds), make sure each output received
// something, write the trailers, print the final status and close the
// files. Returns false when any of it failed (already reported). A stopped
// run keeps each file that holds something (its media in held) and leaves
// the others unfinished, so that a file already at their names stays as
// it was; it returns false, reporting nothing, when no file holds anything.
// On the plain command line a stop that comes once the reading has ended
// (in the last fill, the drain, the trailers), before the files are put in
// place, makes the run a stopped one too: *stopped becomes true.
bool finish_run(TranscodeRun *run, bool *stopped_run, std::vector<HeldMedia> *held) {
  const bool stopped = *stopped_run;
  // Audio last, so that the video it may have to cover (DV) is complete.
  // A failed write ends the drain at once.
  for (int audio = 0; audio < 2; audio++)
    for (int i = 0; i < (int)run->ist.size() && run->write_error >= 0; i++)
      if (run->ist[i]->needs_decoding &&
          (run->ist[i]->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) == (audio == 1))
        process_input_packet(run, i, nullptr);
  if (run->write_error < 0) return false;
  for (int i = 0; i < run->nb_outputs && !stopped; i++) {
    // A file with streams but no packet (an input that ends before its
    // first decodable picture, say) is no result.
    const OutputFile &file = run->outputs[i];
    if (file.ctx->nb_streams > 0 && file.packets == 0) {
      report_failure("Nothing could be encoded for the output file", "Nothing could be encoded for output file '%s'\n",
                     file.ctx->url);
      return false;
    }
  }
  // Nor is a file that lacks a stream whose input had packets (a video
  // stream whose every picture failed to decode or encode, say), or whose
  // input was read to its end without a packet of it (a stream that a
  // damaged index leaves empty): the line names that stream. A reading
  // that stopped earlier (-t, a stop signal) may just not have reached it.
  for (const OutputStreamState *ost : run->ost) {
    const InputStreamState *ist = run->ist[ost->input_stream_index];
    if (stopped) continue;
    // What a stream holds only by filling (silence, black) is no result.
    const AVMediaType type = ost->enc ? ost->enc->codec_type : AVMEDIA_TYPE_UNKNOWN;
    const bool only_filled =
        ost->needs_encoding && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) && ist->flow == 0;
    if (ost->packets > 0 && !only_filled) continue;
    if (ist->packets_read == 0 && !run->files[ist->file_index].ended) continue;
    const char *url = run->outputs[ost->file_index].ctx->url;
    if (ist->packets_read == 0)
      report_failure("Nothing could be encoded for stream",
                     "Stream #%d.%d of '%s' holds no packet: nothing could be encoded for stream #%d.%d of output file "
                     "'%s'\n",
                     ist->file_index, ist->index, run->inputs[ist->file_index].ctx->url, ost->file_index, ost->index,
                     url);
    else
      report_failure("Nothing could be encoded for stream",
                     "Nothing could be encoded for stream #%d.%d of output file '%s'\n", ost->file_index, ost->index,
                     url);
    return false;
  }
  for (const OutputStreamState *ost : run->ost) {
    // The two-pass log is a result of the run like the outputs.
    if (ost->pass_log && (fflush(ost->pass_log) != 0 || ferror(ost->pass_log))) {
      report_failure("Error while writing the two-pass log", "Error while writing the two-pass log: %s\n",
                     strerror(errno));
      return false;
    }
  }
  for (int i = 0; i < run->nb_outputs; i++)
    if (check_output_write(run->outputs[i].ctx, av_write_trailer(run->outputs[i].ctx)) < 0) return false;
  print_status(run, 1);
  if (!progress_window && interrupt_requested()) *stopped_run = true;
  bool kept = false;
  for (int i = 0; i < run->nb_outputs; i++) {
    held->push_back(held_media(run, i));
    if (*stopped_run && held->back().nothing) continue;
    if (finish_output_file(&run->outputs[i]) < 0) return false;
    kept = true;
  }
  return kept;
}

// Seconds as the stop line gives them.
std::string seconds_text(double seconds, const char *what) {
  char buf[64];
  if (seconds <= 0)
    snprintf(buf, sizeof buf, "no %s", what);
  else
    snprintf(buf, sizeof buf, "the first %.1f s of %s", seconds, what);
  return buf;
}

// The one line that tells what an interrupted run kept: each output and
// the seconds of media it holds, for pictures and sound apart when their
// lengths differ by more than a second (a stop inside a hole in one of
// them); an output that holds nothing was not kept.
void print_interrupted(const TranscodeRun *run, const std::vector<HeldMedia> &held) {
  fprintf(stderr, "Interrupted: ");
  for (int i = 0; i < run->nb_outputs; i++) {
    const HeldMedia &h = held[i];
    fprintf(stderr, "%s'%s' ", i ? "; " : "", run->outputs[i].ctx->url);
    if (h.nothing)
      fprintf(stderr, "was not written: nothing was converted");
    else if (h.pictures >= 0 && h.sound >= 0 && std::fabs(h.pictures - h.sound) > 1.0)
      fprintf(stderr, "holds %s and %s", seconds_text(h.pictures, "pictures").c_str(),
              seconds_text(h.sound, "sound").c_str());
    else
      fprintf(stderr, "holds the first %.1f s", std::max({h.pictures, h.sound, h.other}));
  }
  fprintf(stderr, "\n");
}

// What became of an output of a run that was stopped and could not finish.
enum class Fate {
  kept,         // put in place whole
  removed,      // the file it was written to was removed
  not_written,  // no file was made for it
  unfinished,   // written directly (a pipe, a device): what was written stays
};

// Each output's fate, read before the unfinished files are removed: the
// removal takes every regular file this run made for an output it did not
// finish.
std::vector<Fate> output_fates(const TranscodeRun *run) {
  std::vector<Fate> fates;
  for (int i = 0; i < run->nb_outputs; i++) {
    const OutputFile &f = run->outputs[i];
    if (f.finished)
      fates.push_back(Fate::kept);
    else if (!f.created_path.empty())
      fates.push_back(Fate::removed);
    else if (f.ctx && f.ctx->pb)
      fates.push_back(Fate::unfinished);
    else
      fates.push_back(Fate::not_written);
  }
  return fates;
}

// The line a stopped run ends with when it did not finish: a child's stop
// is a cancel, a plain run's an interruption. It says what became of each
// output, or that nothing was converted when no output received a whole
// frame (held: what the outputs held at their trailers, when the run got
// that far) and none was kept.
void print_stopped_failure(const TranscodeRun *run, const std::vector<Fate> &fates,
                           const std::vector<HeldMedia> &held) {
  bool anything = false;
  std::vector<bool> converted;
  for (int i = 0; i < run->nb_outputs; i++) {
    const bool some = i < (int)held.size() ? !held[i].nothing : run->outputs[i].packets > 0;
    converted.push_back(some);
    anything = anything || some || fates[i] == Fate::kept;
  }
  fprintf(stderr, "%s", progress_window ? "Cancelled: " : "Interrupted: ");
  if (!anything) {
    fprintf(stderr, "nothing was converted\n");
    return;
  }
  for (int i = 0; i < run->nb_outputs; i++) {
    fprintf(stderr, "%s'%s' ", i ? "; " : "", run->outputs[i].ctx->url);
    switch (fates[i]) {
      case Fate::kept:
        fprintf(stderr, "is complete");
        break;
      case Fate::removed:
        fprintf(
            stderr, "%s",
            converted[i] ? "was not kept: what was converted was removed" : "was not written: nothing was converted");
        break;
      case Fate::unfinished:
        fprintf(stderr, "is unfinished");
        break;
      case Fate::not_written:
        fprintf(stderr, "was not written");
        break;
    }
  }
  fprintf(stderr, "\n");
}

}  // namespace

int transcode(OutputFile *outputs, int nb_outputs, InputFile *inputs, int nb_inputs, StreamMap *maps, int nb_maps) {
  TranscodeRun run;
  run.outputs = outputs;
  run.nb_outputs = nb_outputs;
  run.inputs = inputs;
  run.nb_inputs = nb_inputs;
  int result = -12;
  LoopEnd end = LoopEnd::failed;
  // The metadata maps are settings, read once here like the stream maps.
  open_output_files();
  int set_up = setup_transcode(&run, maps, nb_maps, meta_data_maps, nb_meta_data_maps);
  std::vector<HeldMedia> held;
  if (set_up == 0) end = read_loop(&run);
  bool stopped = end == LoopEnd::interrupted;
  const bool finished = end != LoopEnd::failed && finish_run(&run, &stopped, &held);
  if (finished) {
    // A stop that came once the files were in place found the run done.
    result = stopped ? 1 : 0;
    if (stopped) print_interrupted(&run, held);
  } else {
    // The failure exit: no trailer, one done message with the failure mark
    // for the window, and no unfinished file left behind to block a retry.
    progress_send_failed();
  }
  // A failed run that was stopped (a child's by the window's Cancel or a
  // signal, a plain run's by a signal) says what became of its outputs,
  // once the unfinished ones are gone.
  const bool stopped_unfinished = !finished && (interrupt_requested() || progress_cancelled());
  std::vector<Fate> fates;
  if (stopped_unfinished) fates = output_fates(&run);
  cleanup_transcode(&run);
  // Also after a stop that kept some outputs: those that hold nothing go.
  remove_unfinished_outputs();
  if (stopped_unfinished) print_stopped_failure(&run, fates, held);
  return result;
}
