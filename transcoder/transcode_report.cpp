// The status line on the standard error stream, the final summary and the
// video statistics files.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/time.h>
}

namespace {

// Kept for the process: a later run appends to the same file.
FILE *vstats_file = nullptr;

// Appends to the line, cut at the buffer's end.
void append(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void append(char *buf, size_t size, const char *fmt, ...) {
  size_t len = strlen(buf);
  if (len + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
}

// Bytes written to an output so far. After the trailer some muxers (AVI,
// FLV) have sought back to patch their header, so the file's size counts too.
int64_t output_bytes(const AVFormatContext *oc) {
  if (!oc || !oc->pb) return 0;
  int64_t pos = avio_tell(oc->pb);
  int64_t size = avio_size(oc->pb);
  return size > pos ? size : pos;
}

// Bytes written to all outputs: the totals of coded bytes count every
// output's streams, so the overhead compares them with every output's size.
int64_t all_output_bytes(const TranscodeRun *run) {
  int64_t total = 0;
  for (int i = 0; i < run->nb_outputs; i++) total += output_bytes(run->outputs[i].ctx);
  return total;
}

// The quality of the last coded frame in quantiser units, -1 without one.
double last_q(const OutputStreamState *ost) { return ost->has_stats ? ost->last_quality / (double)FF_QP2LAMBDA : -1.0; }

}  // namespace

double psnr(double d) {
  if (d == 0) return INFINITY;
  return -10.0 * log(d) / log(10.0);
}

namespace {

// The PSNR of each plane and of the whole, over the last picture or, at the
// end, over the whole run.
void append_psnr(char *buf, size_t size, const OutputStreamState *ost, int is_last) {
  const AVCodecContext *enc = ost->enc;
  double error_sum = 0, scale_sum = 0;
  append(buf, size, "PSNR=");
  for (int j = 0; j < 3; j++) {
    double error = is_last ? (double)enc->error[j] : (double)ost->last_error[j];
    double scale = enc->width * enc->height * 255.0 * 255.0;
    if (is_last) scale *= ost->frame_count;
    if (j) scale /= 4;
    error_sum += error;
    scale_sum += scale;
    append(buf, size, "%c:%2.2f ", "YUV"[j], psnr(error / scale));
  }
  append(buf, size, "*:%2.2f ", psnr(error_sum / scale_sum));
}

// The part of the first video stream: frames, quality, the quantiser
// histogram (which counts the last coded picture) and the PSNR.
void append_video_status(char *buf, size_t size, TranscodeRun *run, const OutputStreamState *ost, int is_last) {
  double q = last_q(ost);
  append(buf, size, "frame=%5d q=%3.1f ", ost->frame_count, q);
  if (is_last) append(buf, size, "L");
  if (qp_hist && ost->has_stats) {
    int qp = (int)lrint(q);
    if (qp >= 0 && qp < 52) run->qp_histogram[qp]++;
    for (int j = 0; j < 32; j++) append(buf, size, "%X", (int)lrintf((float)(log(run->qp_histogram[j] + 1) / log(2))));
  }
  if (ost->enc->flags & AV_CODEC_FLAG_PSNR) append_psnr(buf, size, ost, is_last);
}

}  // namespace

void format_status_line(char *buf, size_t size, TranscodeRun *run, int is_last) {
  int64_t total = output_bytes(run->outputs[0].ctx);
  buf[0] = 0;
  double ti = 1e10;
  bool video_seen = false;
  for (const OutputStreamState *ost : run->ost) {
    if (ost->enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (!video_seen)
        append_video_status(buf, size, run, ost, is_last);
      else
        append(buf, size, "q=%2.1f ", last_q(ost));
      video_seen = true;
    }
    double pts = ost->end_pts * av_q2d(ost->stream->time_base);
    if (pts > 0 && pts < ti) ti = pts;
  }
  // No stream has a time yet: the line shows 0.0, the rate is taken over
  // 0.01 s.
  if (ti == 1e10 || ti < 0.01) ti = 0.01;
  if (verbose || is_last) {
    double bitrate = total * 8 / ti / 1000.0;
    append(buf, size, "size=%8.0fkB time=%0.1f bitrate=%6.1fkbits/s", total / 1024.0, ti, bitrate);
    if (verbose > 1) append(buf, size, " dup=%d drop=%d", run->totals.dup_count, run->totals.drop_count);
  }
}

void print_status(TranscodeRun *run, int is_last) {
  if (!is_last) {
    int64_t now = av_gettime();
    if (run->last_status_time == -1) {
      run->last_status_time = now;
      return;
    }
    if (now - run->last_status_time < 500000) return;
    run->last_status_time = now;
  }
  char buf[1024];
  format_status_line(buf, sizeof buf, run, is_last);
  if ((verbose || is_last) && verbose >= 0) {
    fprintf(stderr, "%s    \r", buf);
    hook_message(buf);
  }
  fflush(stderr);
  if (is_last && verbose >= 0) {
    const RunTotals &t = run->totals;
    int64_t total = all_output_bytes(run);
    int64_t raw = t.video_bytes + t.audio_bytes + t.header_bytes;
    fprintf(stderr, "\n");
    fprintf(stderr, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\n", t.video_bytes / 1024.0,
            t.audio_bytes / 1024.0, t.header_bytes / 1024.0, raw > 0 ? 100.0 * (total - raw) / (double)raw : 0.0);
  }
}

void write_video_stats(TranscodeRun *run, OutputStreamState *ost, int frame_size) {
  if (!vstats_file) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char name[40];
    snprintf(name, sizeof name, "vstats_%02d%02d%02d.log", tm.tm_hour, tm.tm_min, tm.tm_sec);
    vstats_file = fopen(name, "w");
    if (!vstats_file) {
      perror("fopen");
      hook_message("fopen");
      run->write_error = AVERROR(EIO);
      return;
    }
  }
  AVCodecContext *enc = ost->enc;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  // The line describes the coded picture just handed over by the encoder:
  // its number in coding order, its quality, size, type and end time.
  fprintf(vstats_file, "frame= %5d q= %2.1f ", ost->coded_frames, ost->last_quality / (double)FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    fprintf(vstats_file, "PSNR= %6.2f ", psnr(ost->last_error[0] / (enc->width * enc->height * 255.0 * 255.0)));
  fprintf(vstats_file, "f_size= %6d ", frame_size);
  double ti = (ost->coded_pts + 1) * av_q2d(enc->time_base);
  if (ti < 0.01) ti = 0.01;
  double bitrate = frame_size * 8 / av_q2d(enc->time_base) / 1000.0;
  double avg = run->totals.video_bytes * 8 / ti / 1000.0;
  fprintf(vstats_file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
          run->totals.video_bytes / 1024.0, ti, bitrate, avg);
  fprintf(vstats_file, "type= %c\n", av_get_picture_type_char((AVPictureType)ost->last_pict_type));
  // Kept open for the process; flushed per line so nothing is lost when
  // the process ends abruptly, and so that a failed write shows at once.
  if (fflush(vstats_file) != 0 || ferror(vstats_file)) {
    report_failure("Error while writing the statistics file", "Error while writing the statistics file: %s\n",
                   strerror(errno));
    run->write_error = AVERROR(EIO);
  }
}
