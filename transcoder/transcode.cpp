// The transcode: set-up, then the read loop that feeds the input which is
// furthest behind, reports progress to the converter window and tests for
// cancel; then the end of a complete run or the failure exit.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

extern "C" {
#include <libavutil/time.h>
}

namespace {

enum class LoopEnd { complete, failed };

// Sends the percentage of the input consumed and tests for cancel.
// Returns false when the run must stop (window gone or disabled).
bool report_progress(const AVPacket *pkt, AVFormatContext *ic) {
  static int last_sent = 0;
  int64_t now = av_gettime();
  if (last_progress_time != -1 && now - last_progress_time < PROGRESS_INTERVAL_US)
    return true;
  int64_t size = ic->pb ? avio_size(ic->pb) : 0;
  if (size < 0)
    size = 0;
  float percent = (float)((double)(pkt->pos + 1) / (double)(size + 1) * 100.0);
  last_progress_time = now;
  if (!progress_window || !(percent > -1.0f && percent <= 100.0f))
    return true;
  if (!IsWindow(progress_window))
    return false;
  // Packets read out of file order (or of unknown position) never make
  // the bar go back.
  last_sent = std::max(last_sent, (int)percent);
  SendMessageA(progress_window, MSG_CONVERSION_PROGRESS, (WPARAM)last_sent, 0);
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

LoopEnd read_loop(TranscodeRun *run, OutputFile *outputs, InputFile *inputs) {
  OutputStreamState **ost_table = run->ost.data();
  int nb_ostreams = (int)run->ost.size();
  AVPacket *pkt = av_packet_alloc();
  if (!pkt)
    return LoopEnd::failed;
  for (;;) {
    // 1. The input that is furthest behind.
    double ipts_min = 1e100, opts_min = 1e100;
    int file_index = -1;
    for (OutputStreamState *ost : run->ost) {
      InputStreamState *ist = run->ist[ost->input_stream_index];
      double opts = output_position(ost);
      double ipts = (double)ist->current_timestamp;
      if (!run->files[ist->file_index].ended) {
        if (ipts < ipts_min) {
          ipts_min = ipts;
          if (grab_input_sync)
            file_index = ist->file_index;
        }
        if (opts < opts_min) {
          opts_min = opts;
          if (!grab_input_sync)
            file_index = ist->file_index;
        }
      }
      int type = ost->enc->codec_type;
      if (type >= 0 && type < 4 && ost->frame_count >= max_frames[type]) {
        file_index = -1;
        break;
      }
    }
    // 2-4. End conditions.
    if (file_index < 0)
      break;
    if (recording_time > 0 && opts_min >= recording_time / 1000000.0)
      break;
    if (limit_filesize && outputs[0].ctx->pb &&
        (int64_t)limit_filesize * 1024 < avio_tell(outputs[0].ctx->pb))
      break;

    // 5. Read.
    AVFormatContext *ic = inputs[file_index].ctx;
    int ret = av_read_frame(ic, pkt);
    if (ret == AVERROR(EAGAIN)) {
      av_usleep(10000);
      continue;
    }
    if (ret < 0) {
      run->files[file_index].ended = 1;
      if (shortest)
        break;
      continue;
    }
    if (dump_packets)
      av_pkt_dump2(stdout, pkt, dump_payload, ic->streams[pkt->stream_index]);

    // 7. Streams that are not used (or appeared during the run).
    const InputFileState &file = run->files[file_index];
    if (pkt->stream_index < file.stream_count &&
        !run->ist[file.first_stream + pkt->stream_index]->unmapped) {
      int index = file.first_stream + pkt->stream_index;
      InputStreamState *ist = run->ist[index];
      // 8. Timestamp discontinuity.
      if (pkt->dts != AV_NOPTS_VALUE && ist->next_timestamp != AV_NOPTS_VALUE && !copy_ts) {
        int64_t delta =
            av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q) - ist->next_timestamp;
        if (std::llabs(delta) > (int64_t)dts_delta_threshold * 1000000) {
          inputs[ist->file_index].ts_offset -= delta;
          if (verbose > 2)
            fprintf(stderr, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64 "\n", delta,
                    inputs[ist->file_index].ts_offset);
          for (int k = 0; k < file.stream_count; k++) {
            InputStreamState *other = run->ist[file.first_stream + k];
            if (other->next_timestamp != AV_NOPTS_VALUE)
              other->next_timestamp += delta;
            other->at_start = 1;
          }
        }
      }
      // 9. Decode and write. A failed write ends the run.
      int decoded = process_input_packet(ist, index, ost_table, nb_ostreams, pkt);
      if (output_write_error < 0) {
        av_packet_free(&pkt);
        return LoopEnd::failed;
      }
      if (decoded < 0) {
        if (verbose >= 0)
          fprintf(stderr, "Error while decoding stream #%d.%d\n", ist->file_index, ist->index);
        av_packet_unref(pkt);
        continue;
      }
    }
    // 10. Progress and cancel.
    if (!report_progress(pkt, ic)) {
      av_packet_free(&pkt);
      return LoopEnd::failed;
    }
    av_packet_unref(pkt);
    print_status(outputs, ost_table, nb_ostreams, 0);
  }
  av_packet_free(&pkt);
  return LoopEnd::complete;
}

// The end of a run whose reading is complete: drain every decoder (and the
// encoders it feeds), make sure each output received something, write the
// trailers, print the final status and close the files. Returns false when
// any of it failed (already reported).
bool finish_run(TranscodeRun *run, OutputFile *outputs, int nb_outputs) {
  OutputStreamState **ost_table = run->ost.data();
  for (int i = 0; i < (int)run->ist.size(); i++)
    if (run->ist[i]->needs_decoding)
      process_input_packet(run->ist[i], i, ost_table, (int)run->ost.size(), nullptr);
  if (output_write_error < 0)
    return false;
  for (int i = 0; i < nb_outputs; i++) {
    // A file with streams but no packet (an input that ends before its
    // first decodable picture, say) is no result.
    if (outputs[i].ctx->nb_streams > 0 && outputs[i].packets == 0) {
      fprintf(stderr, "Nothing could be encoded for output file '%s'\n", outputs[i].ctx->url);
      hook_message("Nothing could be encoded for the output file");
      return false;
    }
  }
  for (int i = 0; i < nb_outputs; i++)
    if (check_output_write(outputs[i].ctx, av_write_trailer(outputs[i].ctx)) < 0)
      return false;
  print_status(outputs, ost_table, (int)run->ost.size(), 1);
  for (int i = 0; i < nb_outputs; i++)
    if (finish_output_file(&outputs[i]) < 0)
      return false;
  return true;
}

} // namespace

int transcode(OutputFile *outputs, int nb_outputs, InputFile *inputs, int nb_inputs,
              StreamMap *maps, int nb_maps) {
  TranscodeRun run;
  int result = -12;
  if (setup_transcode(&run, outputs, nb_outputs, inputs, nb_inputs, maps, nb_maps) == 0 &&
      read_loop(&run, outputs, inputs) == LoopEnd::complete &&
      finish_run(&run, outputs, nb_outputs)) {
    result = 0;
  } else {
    // The failure exit: no trailer, one done message with the failure mark
    // for the window, and no unfinished file left behind to block a retry.
    progress_send_failed();
  }
  cleanup_transcode(&run);
  if (result < 0)
    remove_unfinished_outputs();
  return result;
}
