// Packet decoding and the stream writers: every packet the read loop hands
// over is decoded (or copied), and the audio, video and subtitle writers
// encode and write it to each output stream it feeds.
#include "transcoder/formats.h"
#include "transcoder/reader.h"
#include "transcoder/time_rule.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

int check_output_write(AVFormatContext *s, int ret) {
  if (ret >= 0) return ret;
  char reason[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(ret, reason, sizeof reason);
  report_failure("Error while writing output file", "Error while writing output file '%s': %s\n", s->url, reason);
  return ret;
}

int write_output_packet(TranscodeRun *run, OutputFile *file, AVPacket *pkt) {
  // After a failed write nothing more goes to the outputs.
  if (run->write_error < 0) return run->write_error;
  int ret = check_output_write(file->ctx, av_interleaved_write_frame(file->ctx, pkt));
  if (ret < 0)
    run->write_error = ret;
  else
    file->packets++;
  return ret;
}

int write_stream_packet(TranscodeRun *run, OutputStreamState *ost, AVPacket *pkt) {
  OutputFile *file = &run->outputs[ost->file_index];
  // Without a decoding time the muxer takes the presentation time.
  int64_t dts = packet_time(pkt);
  if (dts != AV_NOPTS_VALUE && ost->has_last_dts && dts <= ost->last_dts) {
    // A time that goes back or repeats (an input whose times glitch, carried
    // along by a copied stream) would make the muxer refuse the packet and
    // end the run; it is raised instead.
    int64_t mended = ost->last_dts + 1;
    if (verbose >= 0)
      fprintf(stderr,
              "Time stamp %" PRId64 " of stream #%d.%d of output file '%s' is not after the last one (%" PRId64
              "); raised to %" PRId64 "\n",
              dts, ost->file_index, ost->index, file->ctx->url, ost->last_dts, mended);
    pkt->dts = mended;
    if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < mended) pkt->pts = mended;
    dts = mended;
  }
  int ret = write_output_packet(run, file, pkt);
  if (ret >= 0) {
    ost->packets++;
    if (dts != AV_NOPTS_VALUE) {
      ost->last_dts = dts;
      ost->has_last_dts = 1;
    }
  }
  return ret;
}

int open_resampler(OutputStreamState *ost, AVChannelLayout *in_layout, int in_rate) {
  AVCodecContext *enc = ost->enc;
  swr_alloc_set_opts2(&ost->resampler, &enc->ch_layout, AV_SAMPLE_FMT_S16, enc->sample_rate, in_layout,
                      AV_SAMPLE_FMT_S16, in_rate, 0, nullptr);
  // Drift compensation needs the resampler to run even at equal rates.
  if (ost->resampler && audio_sync_method > 1) av_opt_set_int(ost->resampler, "flags", SWR_FLAG_RESAMPLE, 0);
  if (!ost->resampler || swr_init(ost->resampler) < 0) {
    swr_free(&ost->resampler);
    return -1;
  }
  ost->resample_in_rate = in_rate;
  ost->resample_in_channels = in_layout->nb_channels;
  return 0;
}

namespace {

// The most that one filling (silence, or a picture repeated) may add, in
// microseconds: the bound of a hole in that stream; and before a stream's
// first sound or picture also the offset the user gave its input
// (-itsoffset), which moves the whole input later, so that it is filled as
// asked.
int64_t fill_bound(const TranscodeRun *run, const InputStreamState *ist, bool first) {
  const int64_t bound = hole_fill_bound(ist);
  const int64_t asked = first ? std::max<int64_t>(run->inputs[ist->file_index].asked_offset, 0) : 0;
  return asked > INT64_MAX - bound ? INT64_MAX : bound + asked;
}

// Whether the stream's pictures are one still picture, stored once (the
// attached picture of a sound file: its cover art): no other picture of
// it ever comes, so it is repeated as long as the output goes on. Its time (none,
// or its container's start) says nothing of where it shows.
bool is_still_picture(const TranscodeRun *run, const OutputStreamState *ost) {
  return ost->enc->codec_type == AVMEDIA_TYPE_VIDEO &&
         stream_is_still_picture(run->ist[ost->input_stream_index]->stream);
}

// Real sound or pictures that come after their time of the output was
// filled (the input stores them further behind its other streams than its
// reader holds) are left out: counted per stream, and named in one line
// once the stream ends.
void note_late_media(OutputStreamState *ost, double seconds) { ost->late_seconds += seconds; }

void report_late_media(const TranscodeRun *run, OutputStreamState *ost) {
  // (Less than a tenth of a second is the timing noise the writers put
  // right anyway.)
  if (ost->late_seconds < 0.1 || verbose < 0) return;
  const InputStreamState *ist = run->ist[ost->input_stream_index];
  const bool sound = ost->enc->codec_type == AVMEDIA_TYPE_AUDIO;
  fprintf(stderr,
          "Stream #%d.%d: %.1f s of its %s came after that time of the output was filled with %s (the input stores "
          "them further behind its other streams than is read ahead): left out\n",
          ist->file_index, ist->index, ost->late_seconds, sound ? "sound" : "pictures", sound ? "silence" : "pictures");
  ost->late_seconds = 0;
}

// Output position of the input clock this output follows, in seconds.
double get_sync_ipts(const TranscodeRun *run, const OutputStreamState *ost) {
  const InputStreamState *ist = ost->sync_input;
  return (double)(ist->current_timestamp + run->inputs[ist->file_index].ts_offset - start_time) / 1000000.0;
}

// Reads the encoder's quality, picture type and squared errors that it
// attaches to every packet.
void note_quality_stats(OutputStreamState *ost, const AVPacket *pkt) {
  size_t size = 0;
  const uint8_t *sd = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!sd || size < 6) return;
  ost->has_stats = 1;
  ost->last_quality = (int)(sd[0] | sd[1] << 8 | sd[2] << 16 | (uint32_t)sd[3] << 24);
  ost->last_pict_type = sd[4];
  int count = sd[5];
  for (int i = 0; i < 3; i++) {
    ost->last_error[i] = 0;
    if (i < count && 8 + 8 * (size_t)i + 8 <= size) {
      uint64_t v = 0;
      for (int b = 7; b >= 0; b--) v = v << 8 | sd[8 + 8 * i + b];
      ost->last_error[i] = v;
    }
  }
}

// An encoder that refuses a frame (a two-pass log shorter than the input,
// say) fails the run like a failed write: the file would lack pictures.
// Reports the first such failure; returns ret.
int check_encoder(TranscodeRun *run, OutputStreamState *ost, int ret) {
  if (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF || run->write_error < 0) return ret;
  char reason[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(ret, reason, sizeof reason);
  report_failure("Error while encoding", "Error while encoding output stream #%d.%d: %s\n", ost->file_index, ost->index,
                 reason);
  run->write_error = ret;
  return ret;
}

// Hands a frame (NULL: the end) to the stream's encoder.
int send_to_encoder(TranscodeRun *run, OutputStreamState *ost, const AVFrame *frame) {
  return check_encoder(run, ost, avcodec_send_frame(ost->enc, frame));
}

// Takes every packet the encoder has ready and writes it; returns the bytes
// written.
int64_t receive_and_write(TranscodeRun *run, OutputStreamState *ost) {
  int64_t written = 0;
  AVPacket *pkt = av_packet_alloc();
  if (!pkt) return 0;
  int ret;
  while ((ret = avcodec_receive_packet(ost->enc, pkt)) >= 0) {
    int size = pkt->size;
    if (write_encoded_packet(run, ost, pkt) >= 0) written += size;
    av_packet_unref(pkt);
  }
  check_encoder(run, ost, ret);
  av_packet_free(&pkt);
  return written;
}

// Puts nb_samples of 16-bit interleaved samples into the frame in the
// encoder's sample format; returns false when that failed.
bool fill_audio_frame(OutputStreamState *ost, AVFrame *frame, const uint8_t *samples, int nb_samples) {
  AVCodecContext *enc = ost->enc;
  if (enc->sample_fmt == AV_SAMPLE_FMT_S16) {
    memcpy(frame->data[0], samples, (size_t)nb_samples * 2 * enc->ch_layout.nb_channels);
    return true;
  }
  if (!ost->to_encoder) {
    swr_alloc_set_opts2(&ost->to_encoder, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout,
                        AV_SAMPLE_FMT_S16, enc->sample_rate, 0, nullptr);
    if (!ost->to_encoder || swr_init(ost->to_encoder) < 0) {
      swr_free(&ost->to_encoder);
      return false;
    }
  }
  const uint8_t *in[1] = {samples};
  // Planar sound of more than 8 channels has its planes in extended_data.
  return swr_convert(ost->to_encoder, frame->extended_data, nb_samples, in, nb_samples) >= 0;
}

// Encodes one frame of 16-bit interleaved samples (nb_samples per channel).
void encode_audio_frame(TranscodeRun *run, OutputStreamState *ost, const uint8_t *samples, int nb_samples,
                        int64_t pts) {
  AVCodecContext *enc = ost->enc;
  AVFrame *frame = av_frame_alloc();
  if (!frame) return;
  frame->nb_samples = nb_samples;
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
  if (av_frame_get_buffer(frame, 0) >= 0 && fill_audio_frame(ost, frame, samples, nb_samples)) {
    frame->pts = pts;
    if (send_to_encoder(run, ost, frame) >= 0) receive_and_write(run, ost);
  }
  av_frame_free(&frame);
}

// The time stamp of the next nb_samples handed to the audio encoder, which
// then count as written. Audio time stamps count the samples from the
// stream's first one: taken from the input clock at every chunk (as the
// output position is without a sync method), they would jitter with the
// clock's rounding and the resampler's delay, and go back with it.
int64_t take_audio_pts(OutputStreamState *ost, int nb_samples) {
  int64_t pts = ost->audio_pts;
  ost->audio_pts += nb_samples;
  ost->audio_frames++;
  ost->sync_position += nb_samples;
  return pts;
}

// The DV muxer builds a frame from one picture and that frame's samples,
// which it takes from a queue of what it was given; it counts on that
// queue never holding less than the next frame's samples while it holds
// at least the current frame's (with NTSC's 1600 and 1602 it aborts).
// Sound in packets of exactly one frame's samples never leaves it so.
void find_dv_frame_samples(const TranscodeRun *run, OutputStreamState *ost) {
  ost->dv_frames_checked = 1;
  if (!is_dv_stream(run->outputs[ost->file_index].ctx->oformat)) return;
  const AVCodecContext *video = nullptr;
  for (const OutputStreamState *o : run->ost)
    if (o->file_index == ost->file_index && o->enc && o->enc->codec_type == AVMEDIA_TYPE_VIDEO) video = o->enc;
  if (!video) return;
  const AVDVProfile *profile =
      av_dv_codec_profile2(video->width, video->height, video->pix_fmt, av_inv_q(video->time_base));
  const int rate = ost->enc->sample_rate;
  for (int i = 0; i < 5; i++) {
    // The pattern is given for 48 kHz; at the other rates every frame of
    // a 25 fps profile holds the same count.
    int samples = profile && rate == 48000 ? profile->audio_samples_dist[i]
                                           : (int)av_rescale(rate, video->time_base.num, video->time_base.den);
    ost->dv_frame_samples[i] = samples > 0 ? samples : 0;
  }
  if (!ost->dv_frame_samples[0]) memset(ost->dv_frame_samples, 0, sizeof ost->dv_frame_samples);
}

// The samples of the next packet when the encoder takes whole frames from
// the queue (an encoder with a frame size, or sound for a DV file); 0 when
// it takes each chunk as it comes.
int queued_frame_samples(const TranscodeRun *run, OutputStreamState *ost) {
  if (ost->enc->frame_size > 1) return ost->enc->frame_size;
  if (!ost->dv_frames_checked) find_dv_frame_samples(run, ost);
  return ost->dv_frame_samples[ost->audio_frames % 5];
}

// Encodes and writes as many whole encoder frames as the queue holds,
// until a write fails.
void encode_queued_frames(TranscodeRun *run, OutputStreamState *ost) {
  const int channels = ost->enc->ch_layout.nb_channels;
  while (run->write_error >= 0) {
    const int samples = queued_frame_samples(run, ost);
    const size_t frame_bytes = (size_t)samples * 2 * channels;
    if (!samples || av_fifo_can_read(ost->sample_fifo) < frame_bytes) return;
    if (run->frame_buffer.size() < frame_bytes) run->frame_buffer.resize(frame_bytes);
    av_fifo_read(ost->sample_fifo, run->frame_buffer.data(), frame_bytes);
    encode_audio_frame(run, ost, run->frame_buffer.data(), samples, take_audio_pts(ost, samples));
  }
}

// Makes the stream's converter to 16-bit interleaved samples match the
// frame's format, rate and layout; returns false when it cannot be made.
bool ready_s16_converter(InputStreamState *ist, const AVFrame *frame) {
  // A frame without a channel order was given the default order of its
  // channel count, so only that count is compared for it.
  const bool same_layout = frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                               ? ist->s16_layout.nb_channels == frame->ch_layout.nb_channels
                               : !av_channel_layout_compare(&ist->s16_layout, &frame->ch_layout);
  if (ist->to_s16 && ist->s16_format == frame->format && ist->s16_rate == frame->sample_rate && same_layout)
    return true;
  swr_free(&ist->to_s16);
  av_channel_layout_uninit(&ist->s16_layout);
  if (av_channel_layout_copy(&ist->s16_layout, &frame->ch_layout) < 0) return false;
  if (ist->s16_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&ist->s16_layout, frame->ch_layout.nb_channels);
  ist->s16_rate = frame->sample_rate;
  ist->s16_format = frame->format;
  swr_alloc_set_opts2(&ist->to_s16, &ist->s16_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &ist->s16_layout,
                      (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr);
  if (!ist->to_s16 || swr_init(ist->to_s16) < 0) {
    swr_free(&ist->to_s16);
    return false;
  }
  return true;
}

// Turns a decoded audio frame into 16-bit interleaved samples in the run's
// sample buffer; returns the byte size, or -1.
int audio_frame_to_s16(TranscodeRun *run, InputStreamState *ist, const AVFrame *frame) {
  if (!ready_s16_converter(ist, frame)) return -1;
  int channels = ist->s16_layout.nb_channels;
  if (channels <= 0 || frame->nb_samples <= 0) return -1;
  size_t need = std::max<size_t>((size_t)frame->nb_samples * 2 * channels, 192000);
  if (run->sample_buffer.size() < need) run->sample_buffer.resize(need);
  uint8_t *out[1] = {run->sample_buffer.data()};
  int n = swr_convert(ist->to_s16, out, frame->nb_samples, (const uint8_t **)frame->extended_data, frame->nb_samples);
  if (n < 0) return -1;
  return n * 2 * channels;
}

void apply_volume(uint8_t *buf, int size) {
  auto *s = reinterpret_cast<int16_t *>(buf);
  for (int i = 0; i < size / 2; i++) {
    int v = (s[i] * audio_volume + 128) >> 8;
    s[i] = (int16_t)std::clamp(v, -32768, 32767);
  }
}

// Deinterlaces the decoded picture into a new frame when asked; returns the
// frame to use instead, or nullptr to go on with the decoded one.
AVFrame *prepare_video_frame(InputStreamState *, AVFrame *picture) {
  if (!do_deinterlace && !using_vhook) return nullptr;
  AVFrame *copy = av_frame_alloc();
  if (!copy) return nullptr;
  copy->format = picture->format;
  copy->width = picture->width;
  copy->height = picture->height;
  if (av_frame_get_buffer(copy, 0) < 0) {
    av_frame_free(&copy);
    return nullptr;
  }
  av_frame_copy_props(copy, picture);
  if (do_deinterlace) {
    if (deinterlace_picture(copy, picture, picture->format, picture->width, picture->height) < 0) {
      av_frame_free(&copy);
      return nullptr;
    }
  } else {
    av_frame_copy(copy, picture);
  }
  return copy;
}

// One decoded piece of an input stream: a chunk of 16-bit audio, a
// picture or a subtitle (the others are null).
struct Decoded {
  uint8_t *chunk = nullptr;
  int chunk_size = 0;
  AVFrame *picture = nullptr;
  AVSubtitle *sub = nullptr;
  int64_t sub_pts = 0;
};

// Serves every output stream this input encodes with one decoded piece.
void serve_outputs(TranscodeRun *run, int ist_index, const Decoded &d) {
  InputStreamState *ist = run->ist[ist_index];
  // A still picture comes once, at the input's start: before the output's
  // start (-ss after the input) it is still what the output shows.
  if (start_time != 0 && ist->current_timestamp < start_time && !stream_is_still_picture(ist->stream)) return;
  for (OutputStreamState *ost : run->ost) {
    if (ost->input_stream_index != ist_index || !ost->needs_encoding) continue;
    switch (ost->enc->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (d.chunk) write_audio_output(run, ost, ist, d.chunk, d.chunk_size);
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (d.picture) {
          int frame_size = 0;
          write_video_output(run, ost, ist, d.picture, &frame_size);
        }
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (d.sub) write_subtitle_output(run, ost, ist, d.sub, d.sub_pts);
        break;
      default:
        av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1304);
        abort();
    }
  }
}

// The input packet as the copying output stream writes it: its times moved
// by the input's offset into the output stream's time base.
AVPacket *copied_packet(const TranscodeRun *run, const InputStreamState *ist, const OutputStreamState *ost,
                        const AVPacket *pkt) {
  AVPacket *opkt = av_packet_clone(pkt);
  if (!opkt) return nullptr;
  int64_t offset = run->inputs[ist->file_index].ts_offset;
  AVRational tb = ost->stream->time_base;
  if (pkt->pts != AV_NOPTS_VALUE)
    opkt->pts =
        av_rescale_q(av_rescale_q(pkt->pts, ist->stream->time_base, AV_TIME_BASE_Q) + offset, AV_TIME_BASE_Q, tb);
  int64_t dts =
      pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q) : ist->next_timestamp;
  opkt->dts = dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(dts + offset, AV_TIME_BASE_Q, tb);
  opkt->duration = av_rescale_q(pkt->duration, ist->stream->time_base, tb);
  opkt->stream_index = ost->index;
  return opkt;
}

// Writes a packet of this input stream unchanged to every output that copies it.
void copy_packet(TranscodeRun *run, int ist_index, const AVPacket *pkt) {
  InputStreamState *ist = run->ist[ist_index];
  if (start_time != 0 && ist->current_timestamp < start_time) return;
  for (OutputStreamState *ost : run->ost) {
    if (ost->input_stream_index != ist_index || ost->needs_encoding) continue;
    AVPacket *opkt = copied_packet(run, ist, ost, pkt);
    if (!opkt) continue;
    if (ost->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      run->totals.audio_bytes += pkt->size;
    } else if (ost->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      run->totals.video_bytes += pkt->size;
      ost->sync_position++;
    }
    int64_t end = (opkt->pts != AV_NOPTS_VALUE ? opkt->pts : opkt->dts);
    if (end != AV_NOPTS_VALUE) ost->end_pts = std::max(ost->end_pts, end + opkt->duration);
    if (ost->bsf) {
      if (av_bsf_send_packet(ost->bsf, opkt) >= 0) {
        while (av_bsf_receive_packet(ost->bsf, opkt) >= 0) write_stream_packet(run, ost, opkt);
      }
    } else {
      write_stream_packet(run, ost, opkt);
    }
    ost->frame_count++;
    av_packet_free(&opkt);
  }
}

void handle_decoded_audio(TranscodeRun *run, int ist_index, AVFrame *frame) {
  InputStreamState *ist = run->ist[ist_index];
  int size = audio_frame_to_s16(run, ist, frame);
  if (size <= 0 || frame->sample_rate <= 0) return;
  ist->next_timestamp += 1000000LL * frame->nb_samples / frame->sample_rate;
  ist->flow += 1000000LL * frame->nb_samples / frame->sample_rate;
  if (audio_volume != 256) apply_volume(run->sample_buffer.data(), size);
  Decoded d;
  d.chunk = run->sample_buffer.data();
  d.chunk_size = size;
  serve_outputs(run, ist_index, d);
}

// Under rate emulation (-re), waits until the picture is due.
void wait_for_emulated_rate(InputStreamState *ist, AVRational rate) {
  AVRational tb = av_inv_q(rate.num > 0 ? rate : AVRational{25, 1});
  int64_t target = av_rescale((int64_t)ist->emulated_frames * tb.num, 1000000, tb.den);
  int64_t elapsed = av_gettime() - ist->emulation_start;
  if (target > elapsed) av_usleep((unsigned)(target - elapsed));
  ist->emulated_frames++;
}

void handle_decoded_picture(TranscodeRun *run, int ist_index, AVFrame *frame) {
  InputStreamState *ist = run->ist[ist_index];
  // Frame duration: the stream's rate, else the packet's own duration.
  AVRational rate = ist->decoder->ctx->framerate;
  if (rate.num <= 0 || rate.den <= 0) rate = ist->stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = ist->stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0)
    ist->next_timestamp += 1000000LL * rate.den / rate.num;
  else if (frame->pkt_duration > 0)
    ist->next_timestamp += av_rescale_q(frame->pkt_duration, ist->stream->time_base, AV_TIME_BASE_Q);
  // A picture counts as flow even without a rate: it is one more picture.
  ist->flow += rate.num > 0 && rate.den > 0 ? 1000000LL * rate.den / rate.num
               : frame->pkt_duration > 0    ? av_rescale_q(frame->pkt_duration, ist->stream->time_base, AV_TIME_BASE_Q)
                                            : 1;
  ist->quality = frame->quality;
  AVFrame *prepared = prepare_video_frame(ist, frame);
  if (ist->rate_emu) wait_for_emulated_rate(ist, rate);
  Decoded d;
  d.picture = prepared ? prepared : frame;
  serve_outputs(run, ist_index, d);
  av_frame_free(&prepared);
}

int decode_subtitle(TranscodeRun *run, int ist_index, const AVPacket *pkt) {
  Decoder *dec = run->ist[ist_index]->decoder;
  if (!pkt && !(dec->kind->codec && (dec->kind->codec->capabilities & AV_CODEC_CAP_DELAY))) return 0;
  AVPacket *empty = nullptr;
  if (!pkt) {
    empty = av_packet_alloc();
    pkt = empty;
  }
  AVSubtitle sub{};
  int got = 0;
  int ret = decoder_decode_subtitle(dec, &sub, &got, pkt);
  int64_t pts = pkt->pts;
  av_packet_free(&empty);
  if (ret < 0) return -1;
  if (!got) return 0;
  Decoded d;
  d.sub = &sub;
  d.sub_pts = pts;
  serve_outputs(run, ist_index, d);
  avsubtitle_free(&sub);
  return 0;
}

// Sends the packet (none: the end of input) to the audio or video decoder
// and hands every frame that comes out to the outputs. Returns 0, or -1
// when decoding failed.
int decode_frames(TranscodeRun *run, int ist_index, const AVPacket *pkt) {
  InputStreamState *ist = run->ist[ist_index];
  int result = 0;
  int ret = decoder_send_packet(ist->decoder, pkt);
  if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) result = -1;
  AVFrame *frame = av_frame_alloc();
  bool first = true;
  // After a failed write nothing more is handed on: the run ends.
  while (frame && run->write_error >= 0) {
    ret = decoder_receive_frame(ist->decoder, frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      result = -1;
      break;
    }
    // A picture takes the decoding time the decoder gives it (that of the
    // packet whose decoding handed it over): a decoder that works on
    // several frames at once hands a picture over packets after its own,
    // so the time of the packet sent last is not the picture's; with one
    // thread the two are the same. Without such a time (and for sound) the
    // first frame of a packet takes the packet's time, the others follow on.
    int64_t own = ist->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? frame->pkt_dts : AV_NOPTS_VALUE;
    if (own != AV_NOPTS_VALUE)
      ist->next_timestamp = ist->current_timestamp = microseconds(own, ist->stream->time_base);
    else if (!first)
      ist->current_timestamp = ist->next_timestamp;
    if (ist->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      handle_decoded_audio(run, ist_index, frame);
    else
      handle_decoded_picture(run, ist_index, frame);
    first = false;
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  return result;
}

// The clock of a stream that is only copied moves by the packet's length.
void advance_copied_clock(InputStreamState *ist, const AVPacket *pkt) {
  AVStream *st = ist->stream;
  AVCodecParameters *par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
    int64_t samples = par->frame_size > 0 ? par->frame_size : 0;
    if (!samples && pkt->duration > 0)
      samples = av_rescale_q(pkt->duration, st->time_base, AVRational{1, par->sample_rate});
    ist->next_timestamp += 1000000LL * samples / par->sample_rate;
  } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) ist->next_timestamp += 1000000LL * rate.den / rate.num;
  }
}

}  // namespace

int process_input_packet(TranscodeRun *run, int ist_index, const AVPacket *pkt) {
  InputStreamState *ist = run->ist[ist_index];
  if (!pkt) {
    ist->current_timestamp = ist->next_timestamp;
  } else if (pkt->dts != AV_NOPTS_VALUE) {
    ist->next_timestamp = ist->current_timestamp = microseconds(pkt->dts, ist->stream->time_base);
  }
  if (pkt && pkt->size <= 0) return 0;

  int result = 0;
  AVMediaType type = ist->stream->codecpar->codec_type;
  if (!ist->needs_decoding) {
    if (pkt) advance_copied_clock(ist, pkt);
  } else if (type == AVMEDIA_TYPE_SUBTITLE) {
    result = decode_subtitle(run, ist_index, pkt);
  } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
    result = decode_frames(run, ist_index, pkt);
  } else {
    result = -1;
  }
  // Copied outputs take the packet itself; at the end of input the
  // encoders fed from this stream are drained (none after a failed write:
  // nothing more reaches the files).
  if (pkt) {
    copy_packet(run, ist_index, pkt);
  } else {
    for (OutputStreamState *ost : run->ost)
      if (ost->input_stream_index == ist_index && ost->needs_encoding && run->write_error >= 0)
        flush_output_stream(run, ost);
  }
  return result;
}

int write_encoded_packet(TranscodeRun *run, OutputStreamState *ost, AVPacket *pkt) {
  AVCodecContext *enc = ost->enc;
  note_quality_stats(ost, pkt);
  pkt->stream_index = ost->index;
  int64_t coded_pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  av_packet_rescale_ts(pkt, enc->time_base, ost->stream->time_base);
  int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (start != AV_NOPTS_VALUE) ost->end_pts = std::max(ost->end_pts, start + std::max<int64_t>(pkt->duration, 0));
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    run->totals.audio_bytes += pkt->size;
  else if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    run->totals.video_bytes += pkt->size;
  if (ost->pass_log && enc->stats_out && fputs(enc->stats_out, ost->pass_log) == EOF) {
    report_failure("Error while writing the two-pass log", "Error while writing the two-pass log: %s\n",
                   strerror(errno));
    run->write_error = AVERROR(EIO);
  }
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && pkt->size > 0) {
    ost->coded_frames++;
    ost->coded_pts = coded_pts != AV_NOPTS_VALUE ? coded_pts : ost->coded_frames - 1;
    // One line per coded picture, written when the encoder hands it over,
    // so that delayed pictures and the last one get their own lines.
    if (do_vstats) write_video_stats(run, ost, pkt->size);
  }
  return write_stream_packet(run, ost, pkt);
}

namespace {

// A chunk of 16-bit interleaved audio on its way to the encoder.
struct AudioChunk {
  uint8_t *data;
  int size;  // bytes
};

// A gap or overlap between the sound already written and the clock up to
// this is timing noise and is left alone: times rounded to the
// millisecond, the resampler's delay, and packets whose times stray from
// the samples they hold (ASF packets carry several audio frames under one
// time; the WMV3 sample's stray by up to 70 ms either way). Anything larger
// is a hole or an overlap in the input's times, and the sound is put back
// on the clock there.
constexpr double AUDIO_GAP_SECONDS = 0.1;

// The output sample (at the encoder's rate) that the next input sample
// lands on: what was encoded, what waits in the queue, and what the
// resampler still holds.
int64_t audio_fed_position(const OutputStreamState *ost) {
  int64_t position = ost->audio_pts;
  if (ost->sample_fifo) position += (int64_t)av_fifo_can_read(ost->sample_fifo) / (2 * ost->enc->ch_layout.nb_channels);
  if (ost->resampler) position += swr_get_delay(ost->resampler, ost->enc->sample_rate);
  return position;
}

// Audio that starts late gets leading silence, audio that starts early
// loses its head, until the stream is aligned with the clock it follows.
// The silence (*silence samples at the input's rate) is sent piece by
// piece as a hole's is, up to the bound of one filling; the stream stays
// at its start until the rest has come. Returns false when nothing of the
// chunk is left.
bool align_audio_start(const TranscodeRun *run, const OutputStreamState *ost, InputStreamState *ist, AudioChunk *c,
                       double delta, int64_t byte_delta, int64_t *silence) {
  if (byte_delta < 0) {
    byte_delta = std::max<int64_t>(byte_delta, -c->size);
    c->size += (int)byte_delta;
    c->data -= byte_delta;
    if (verbose > 2) fprintf(stderr, "discarding %d audio samples\n", (int)-delta);
    if (!c->size) return false;
    ist->at_start = 0;
    return true;
  }
  const int64_t samples = byte_delta / (ist->s16_layout.nb_channels * 2);
  const int64_t most = av_rescale(fill_bound(run, ist, audio_fed_position(ost) == 0), ist->s16_rate, AV_TIME_BASE);
  if (samples <= most) ist->at_start = 0;
  *silence = std::min(samples, most);
  if (verbose > 2) fprintf(stderr, "adding %d audio samples of silence\n", (int)delta);
  return true;
}

// Puts a chunk where the clock says, when it does not follow on from the
// sound already written: a hole before it (a gap in a recording) asks for
// *silence input samples of silence first; an overlap (times that go back)
// loses the chunk's head. The stream's first sample goes exactly where the
// clock says, as the first picture does: sound that starts after the
// pictures starts with silence (a DV frame must carry the sound of its
// own time), sound from before the output's start is cut. Returns false
// when nothing of the chunk is left.
bool place_audio_chunk(const TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AudioChunk *c,
                       double ipts, int64_t *silence) {
  const int rate = ost->enc->sample_rate;
  const int64_t fed = audio_fed_position(ost);
  double delta = ipts * rate - (double)fed;
  // Sound of a time that a fill covered is no timing noise: the silence
  // there was written to the sample, and the sound goes on from its end
  // exactly, or all it keeps plays that much late.
  const bool after_fill = delta < 0 && ost->fill_end > ipts;
  if (fabs(delta) <= (fed == 0 || after_fill ? 0 : AUDIO_GAP_SECONDS * rate)) return true;
  int64_t samples = (int64_t)(delta * ist->s16_rate / rate);
  if (samples == 0) return true;
  if (samples > 0) {
    if (verbose > 2) fprintf(stderr, "adding %d audio samples of silence\n", (int)delta);
    // No more silence than the bound of a hole, whatever the times say;
    // before the first sample, the offset asked too.
    *silence = std::min<int64_t>(samples, av_rescale(fill_bound(run, ist, fed == 0), ist->s16_rate, AV_TIME_BASE));
    return true;
  }
  int64_t cut = std::min<int64_t>(-samples * ist->s16_layout.nb_channels * 2, c->size);
  if (verbose > 2) fprintf(stderr, "discarding %d audio samples\n", (int)-delta);
  // Sound of a time that a fill covered already.
  if (ost->fill_end > ipts + AUDIO_GAP_SECONDS)
    note_late_media(ost, (double)cut / (ist->s16_layout.nb_channels * 2) / ist->s16_rate);
  c->data += cut;
  c->size -= (int)cut;
  return c->size > 0;
}

// Keeps the audio output on the clock it follows. Without a sync method
// the output position is taken from the clock, and a chunk that does not
// follow on from the sound already written (a hole in the input's times,
// or times that go back) is put where the clock says: *silence becomes the
// samples of silence (at the input's rate) to send before it, and an
// overlap loses the chunk's head. With a sync method the start is aligned,
// then (above 1) the resampler makes up for drift. Returns false when
// nothing of the chunk is left.
bool sync_audio(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AudioChunk *c, int64_t *silence) {
  AVCodecContext *enc = ost->enc;
  const int enc_channels = enc->ch_layout.nb_channels;
  const int dec_channels = ist->s16_layout.nb_channels;
  const int64_t queued = ost->sample_fifo ? (int64_t)av_fifo_can_read(ost->sample_fifo) : 0;
  double ipts = get_sync_ipts(run, ost);
  if (!audio_sync_method) {
    ost->sync_position = lrintf((float)(ipts * enc->sample_rate)) - queued / (2 * enc_channels);
    return place_audio_chunk(run, ost, ist, c, ipts, silence);
  }
  double delta = ipts * enc->sample_rate - ost->sync_position - queued / (2 * enc_channels);
  if (fabs(delta) <= 50) return true;
  if (ist->at_start) {
    double idelta = delta * ist->s16_rate / enc->sample_rate;
    int64_t byte_delta = (int64_t)idelta * dec_channels * 2;
    return align_audio_start(run, ost, ist, c, delta, byte_delta, silence);
  }
  if (audio_sync_method > 1) {
    int comp = std::clamp((int)delta, -audio_sync_method, audio_sync_method);
    if (verbose > 2)
      fprintf(stderr, "compensating audio timestamp drift:%f compensation:%d in:%d\n", delta, comp, enc->sample_rate);
    if (ost->resampler) swr_set_compensation(ost->resampler, comp, enc->sample_rate);
  }
  return true;
}

// Channel and rate conversion into the run's work buffer, made for the
// parameters the decoder really delivers (they may differ from what the
// container announced). Returns false when the chunk cannot be converted.
bool resample_audio(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AudioChunk *c) {
  AVCodecContext *enc = ost->enc;
  const int enc_channels = enc->ch_layout.nb_channels;
  const int dec_channels = ist->s16_layout.nb_channels;
  const int dec_rate = ist->s16_rate;
  if (dec_channels == enc_channels && dec_rate == enc->sample_rate && audio_sync_method <= 1) return true;
  if (ost->resampler && (ost->resample_in_rate != dec_rate || ost->resample_in_channels != dec_channels))
    swr_free(&ost->resampler);
  if (!ost->resampler && open_resampler(ost, &ist->s16_layout, dec_rate) < 0) return false;
  ost->needs_resample = 1;
  int in_samples = c->size / (dec_channels * 2);
  int cap = swr_get_out_samples(ost->resampler, in_samples);
  if (cap < 0) return false;
  size_t need = (size_t)cap * enc_channels * 2;
  if (run->audio_work_buffer.size() < need) run->audio_work_buffer.resize(need);
  uint8_t *out[1] = {run->audio_work_buffer.data()};
  const uint8_t *in[1] = {c->data};
  int n = swr_convert(ost->resampler, out, cap, in, in_samples);
  if (n < 0) return false;
  c->data = run->audio_work_buffer.data();
  c->size = n * enc_channels * 2;
  return true;
}

// Encoders with a frame size take whole frames from the queue; the others
// (PCM) take the chunk as it is.
void encode_audio_chunk(TranscodeRun *run, OutputStreamState *ost, const AudioChunk &c) {
  AVCodecContext *enc = ost->enc;
  if (queued_frame_samples(run, ost)) {
    // The queue grows to a megabyte at most, less than the sound of one
    // long packet (PCM stored in packets of seconds): it takes the chunk a
    // piece at a time, its whole frames encoded after each.
    const size_t sample_bytes = 2 * (size_t)enc->ch_layout.nb_channels;
    const size_t piece = 65536 - 65536 % sample_bytes;
    for (size_t at = 0; at < (size_t)c.size && run->write_error >= 0; at += piece) {
      if (av_fifo_write(ost->sample_fifo, c.data + at, std::min(piece, (size_t)c.size - at)) < 0) return;
      encode_queued_frames(run, ost);
    }
    return;
  }
  int nb_samples = c.size / (2 * enc->ch_layout.nb_channels);
  if (nb_samples <= 0) return;
  encode_audio_frame(run, ost, c.data, nb_samples, take_audio_pts(ost, nb_samples));
}

// Past the recording time (-t) a stream takes no more sound, even while
// the other streams still need input. Returns false when nothing of the
// chunk (at the encoder's rate) is left.
bool cut_at_recording_time(const OutputStreamState *ost, AudioChunk *c) {
  if (recording_time <= 0) return true;
  const int channels = ost->enc->ch_layout.nb_channels;
  int64_t end = av_rescale_rnd(recording_time, ost->enc->sample_rate, AV_TIME_BASE, AV_ROUND_UP);
  int64_t queued = ost->sample_fifo ? (int64_t)av_fifo_can_read(ost->sample_fifo) / (2 * channels) : 0;
  int64_t room = end - ost->audio_pts - queued;
  if (room <= 0) return false;
  c->size = (int)std::min<int64_t>(c->size, room * 2 * channels);
  return true;
}

// Resamples one chunk of the input's samples, cuts it at the recording time
// and encodes it.
void feed_audio(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AudioChunk c) {
  if (resample_audio(run, ost, ist, &c) && cut_at_recording_time(ost, &c)) encode_audio_chunk(run, ost, c);
}

// Sends samples of silence at the input's rate and layout, piece by piece,
// through the same road as the sound; a stop request or a failed write
// ends it (a hole's silence may last the bound of a hole).
void feed_silence(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, int64_t samples) {
  constexpr int64_t piece = 4096;
  const int frame = ist->s16_layout.nb_channels * 2;
  std::vector<uint8_t> zeros((size_t)(std::min(samples, piece) * frame));
  for (; samples > 0 && !interrupt_requested() && run->write_error >= 0; samples -= piece)
    feed_audio(run, ost, ist, AudioChunk{zeros.data(), (int)(std::min(samples, piece) * frame)});
}

// Sends what the resampler still holds to the queue or the encoder.
void drain_resampler(TranscodeRun *run, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  const int channels = enc->ch_layout.nb_channels;
  int cap = swr_get_out_samples(ost->resampler, 0);
  if (cap <= 0) return;
  size_t need = (size_t)cap * channels * 2;
  if (run->audio_work_buffer.size() < need) run->audio_work_buffer.resize(need);
  uint8_t *out[1] = {run->audio_work_buffer.data()};
  int n = swr_convert(ost->resampler, out, cap, nullptr, 0);
  if (n > 0 && queued_frame_samples(run, ost)) {
    av_fifo_write(ost->sample_fifo, run->audio_work_buffer.data(), (size_t)n * channels * 2);
  } else if (n > 0) {
    encode_audio_frame(run, ost, run->audio_work_buffer.data(), n, take_audio_pts(ost, n));
  }
}

// Encodes the whole frames left in the queue, then the last partial one:
// sent short when the encoder allows it, else completed with silence.
void encode_queue_rest(TranscodeRun *run, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  const int channels = enc->ch_layout.nb_channels;
  encode_queued_frames(run, ost);
  const int frame_samples = queued_frame_samples(run, ost);
  const size_t frame_bytes = (size_t)frame_samples * 2 * channels;
  size_t rest = av_fifo_can_read(ost->sample_fifo);
  if (rest < (size_t)2 * channels) return;
  std::vector<uint8_t> &frame = run->frame_buffer;
  if (frame.size() < frame_bytes) frame.resize(frame_bytes);
  av_fifo_read(ost->sample_fifo, frame.data(), rest);
  int samples = (int)(rest / (2 * channels));
  if (!(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
    memset(frame.data() + rest, 0, frame_bytes - rest);
    samples = frame_samples;
  }
  encode_audio_frame(run, ost, frame.data(), samples, take_audio_pts(ost, samples));
}

// A DV frame carries the sound of its own time, so the muxer cannot make a
// frame whose sound never comes: audio that ends before the pictures (a
// shorter sound track, or a run stopped while the sound stored after those
// pictures was not read yet) is completed with silence up to the video's
// end. A stop request does not end this filling: it covers only pictures
// already encoded, so it is bounded by what was converted, and without it
// the muxer fails on those pictures and the whole file is lost. A failed
// write ends it: the file is lost then anyway.
void pad_audio_to_video(TranscodeRun *run, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  if (!is_dv_stream(run->outputs[ost->file_index].ctx->oformat)) return;
  const OutputStreamState *video = nullptr;
  for (const OutputStreamState *o : run->ost)
    if (o->file_index == ost->file_index && o->enc->codec_type == AVMEDIA_TYPE_VIDEO) video = o;
  if (!video) return;
  const int channels = enc->ch_layout.nb_channels;
  int64_t end = av_rescale_q(video->sync_position, video->enc->time_base, AVRational{1, enc->sample_rate});
  int64_t queued = ost->sample_fifo ? (int64_t)av_fifo_can_read(ost->sample_fifo) / (2 * channels) : 0;
  int64_t missing = end - ost->audio_pts - queued;
  if (missing <= 0) return;
  constexpr int64_t piece = 4096;
  std::vector<uint8_t> silence((size_t)std::min(missing, piece) * 2 * channels);
  for (; missing > 0 && run->write_error >= 0; missing -= piece) {
    AudioChunk c{silence.data(), (int)(std::min(missing, piece) * 2 * channels)};
    encode_audio_chunk(run, ost, c);
  }
}

// Sends samples of silence in the encoder's rate and layout straight to
// its queue, piece by piece: for a stream whose input has not delivered
// any sound yet, whose own rate and layout are still unknown.
void feed_encoder_silence(TranscodeRun *run, OutputStreamState *ost, int64_t samples) {
  constexpr int64_t piece = 4096;
  const int frame = ost->enc->ch_layout.nb_channels * 2;
  std::vector<uint8_t> zeros((size_t)(std::min(samples, piece) * frame));
  for (; samples > 0 && !interrupt_requested() && run->write_error >= 0; samples -= piece) {
    AudioChunk c{zeros.data(), (int)(std::min(samples, piece) * frame)};
    if (!cut_at_recording_time(ost, &c)) return;
    encode_audio_chunk(run, ost, c);
  }
}

// Where the sound of the stream has got to, in seconds of the output.
double audio_position(const OutputStreamState *ost) { return (double)audio_fed_position(ost) / ost->enc->sample_rate; }

// Fills the sound with silence up to `seconds` of the output: through the
// road the stream's own sound takes once its rate and layout are known.
void fill_audio_to(TranscodeRun *run, OutputStreamState *ost, double seconds) {
  const AVCodecContext *enc = ost->enc;
  const int64_t missing = std::llround(seconds * enc->sample_rate) - audio_fed_position(ost);
  if (missing <= 0) return;
  InputStreamState *ist = run->ist[ost->input_stream_index];
  if (ist->s16_rate > 0 && ist->s16_layout.nb_channels > 0)
    feed_silence(run, ost, ist, std::max<int64_t>(av_rescale(missing, ist->s16_rate, enc->sample_rate), 1));
  else
    feed_encoder_silence(run, ost, missing);
}

}  // namespace

void write_audio_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, uint8_t *buf, int size) {
  AVCodecContext *enc = ost->enc;
  if (enc->ch_layout.nb_channels <= 0 || ist->s16_layout.nb_channels <= 0 || ist->s16_rate <= 0 ||
      enc->sample_rate <= 0)
    return;
  AudioChunk chunk{buf, size};
  int64_t silence = 0;
  if (!sync_audio(run, ost, ist, &chunk, &silence)) return;
  if (silence > 0) feed_silence(run, ost, ist, silence);
  feed_audio(run, ost, ist, chunk);
}

void flush_output_stream(TranscodeRun *run, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  report_late_media(run, ost);
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    const int channels = enc->ch_layout.nb_channels;
    if (ost->resampler && channels > 0) drain_resampler(run, ost);
    if (channels > 0) pad_audio_to_video(run, ost);
    if (ost->sample_fifo && channels > 0 && queued_frame_samples(run, ost)) encode_queue_rest(run, ost);
  } else if (enc->codec_type != AVMEDIA_TYPE_VIDEO) {
    return;
  }
  if (send_to_encoder(run, ost, nullptr) >= 0) receive_and_write(run, ost);
}

namespace {

// How many output pictures the picture accounts for (0: dropped) to keep
// the video output on the clock it follows. Each output slot shows the
// picture nearest its time: a picture takes the slot nearest its own time
// unless that slot is taken already, or the input's next picture (of a
// faster input) will be nearer to it. When it comes after free slots (a
// hole, or a slower input), those slots hold the picture before it
// (*fills of them); then it takes its own slot. The first picture is the
// first one at or after the output's start (an input seeked to a point
// starts with the pictures before it). Counts drops and duplicates.
// Without a sync method the picture is written once at the clock's
// position.
int video_frame_count(TranscodeRun *run, OutputStreamState *ost, int *fills) {
  double tb = av_q2d(ost->enc->time_base);
  *fills = 0;
  // A still picture takes the next slot, the output's first: the fill
  // repeats it from there.
  if (is_still_picture(run, ost)) return 1;
  if (!video_sync_method) {
    int64_t position = lrintf((float)(get_sync_ipts(run, ost) / tb));
    // The encoder takes only increasing times: a picture whose input time
    // went back or repeats is left out.
    if (ost->frame_count > 0 && position < ost->sync_position) {
      run->totals.drop_count++;
      if (verbose > 2) fprintf(stderr, "*** drop!\n");
      return 0;
    }
    ost->sync_position = position;
    return 1;
  }
  // The picture's time in slots. Times rounded to whole milliseconds (or
  // any tick) may land a hair off a slot or half way between two: within
  // slot_tie they count as on it, and half way takes the earlier slot.
  const double at = get_sync_ipts(run, ost) / tb;
  const double slot_tie = 0.001;
  const double own = std::ceil(at - 0.5 - slot_tie);
  // A hole is filled up to the bound of a hole, no further, whatever the
  // times say; the offset asked before the first picture, as asked.
  const double most = (double)fill_bound(run, ost->sync_input, ost->frame_count == 0) / AV_TIME_BASE / tb;
  // The input's next picture is taken to come as far after this one as
  // this one came after the one before (the stated rates of some inputs,
  // FLV's among them, are their clock's).
  const double next = ost->previous_picture_seen ? at - ost->previous_picture_at : 0;
  ost->previous_picture_at = at;
  ost->previous_picture_seen = 1;
  int nb_frames = 0;
  if (ost->frame_count == 0 && at < -slot_tie) {
    nb_frames = 0;
  } else if (own < (double)ost->sync_position) {
    nb_frames = 0;
    // A picture of a time that a fill covered already.
    if (own < ost->fill_end / tb - 1) note_late_media(ost, next > 0 ? next * tb : tb);
  } else if (next > 0 && next < 1 && at < own - next / 2 - slot_tie)
    nb_frames = 0;
  else
    nb_frames =
        1 + (int)std::min({own - (double)ost->sync_position, std::ceil(most - 0.5 - slot_tie), (double)INT_MAX - 1});
  if (nb_frames == 0) {
    run->totals.drop_count++;
    if (verbose > 2) fprintf(stderr, "*** drop!\n");
  } else if (nb_frames > 1) {
    run->totals.dup_count += nb_frames - 1;
    if (verbose > 2) fprintf(stderr, "*** %d dup!\n", nb_frames - 1);
  }
  *fills = std::max(nb_frames - 1, 0);
  return nb_frames;
}

// The full-range ("JPEG") pixel formats are the same planes as their
// limited-range twins with another range. The scaler takes the twin and
// sets the range itself when handed one of them, and then no longer
// matches the cached context: the whole scaler would be built anew for
// every picture of a camera's MJPEG. Handing over the twin and the range
// keeps one context for the run.
AVPixelFormat limited_range_twin(AVPixelFormat format, bool *full_range) {
  struct Twin {
    AVPixelFormat full, limited;
  };
  static const Twin twins[] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                               {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                               {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                               {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                               {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
  for (const Twin &twin : twins)
    if (twin.full == format) {
      *full_range = true;
      return twin.limited;
    }
  *full_range = false;
  return format;
}

// A scaler from one picture shape and format to another, reusing cached
// when it already does that; nullptr when the libraries cannot do it. The
// range is set only on a context that does not have it yet.
SwsContext *cached_scaler(SwsContext *cached, int src_w, int src_h, AVPixelFormat src_format, int dst_w, int dst_h,
                          AVPixelFormat dst_format) {
  bool src_full = false, dst_full = false;
  src_format = limited_range_twin(src_format, &src_full);
  dst_format = limited_range_twin(dst_format, &dst_full);
  SwsContext *scaler = sws_getCachedContext(cached, src_w, src_h, src_format, dst_w, dst_h, dst_format, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr);
  if (!scaler || (!src_full && !dst_full)) return scaler;
  int *inv_table, *table, src_range, dst_range, brightness, contrast, saturation;
  if (sws_getColorspaceDetails(scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation) >= 0 &&
      (src_range < (int)src_full || dst_range < (int)dst_full))
    sws_setColorspaceDetails(scaler, inv_table, src_range | src_full, table, dst_range | dst_full, brightness, contrast,
                             saturation);
  return scaler;
}

// A planar 4:2:0 copy of a picture whose format cannot be cropped by
// pointer; nullptr after reporting when it cannot be made.
AVFrame *convert_for_crop(OutputStreamState *ost, const AVFrame *picture) {
  AVFrame *converted = av_frame_alloc();
  if (!converted) return nullptr;
  converted->format = AV_PIX_FMT_YUV420P;
  converted->width = picture->width;
  converted->height = picture->height;
  ost->converter = cached_scaler(ost->converter, picture->width, picture->height, (AVPixelFormat)picture->format,
                                 picture->width, picture->height, AV_PIX_FMT_YUV420P);
  if (av_frame_get_buffer(converted, 0) < 0 || !ost->converter) {
    if (verbose >= 0) fprintf(stderr, "pixel format conversion not handled\n");
    av_frame_free(&converted);
    return nullptr;
  }
  sws_scale(ost->converter, picture->data, picture->linesize, 0, picture->height, converted->data, converted->linesize);
  return converted;
}

// The cropped source: a view into the decoded picture, or into its planar
// 4:2:0 copy (kept in *converted, freed by the caller) for formats that
// cannot be cropped by pointer. Returns false when no source can be made.
bool crop_source(OutputStreamState *ost, const AVFrame *picture, AVFrame **converted, AVFrame *view) {
  const AVFrame *src = picture;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)picture->format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) {
    *converted = convert_for_crop(ost, picture);
    if (!*converted) return false;
    src = *converted;
  }
  crop_view(view, src, src->format, ost->crop_band_top, ost->crop_band_left);
  view->width = src->width - ost->crop_band_left - ost->crop_band_right;
  view->height = src->height - ost->crop_band_top - ost->crop_band_bottom;
  return true;
}

// Whether the source must be scaled or converted into the encoder's
// picture (the work picture) rather than handed over as it is.
bool needs_work_picture(const OutputStreamState *ost, const AVFrame *src) {
  const AVCodecContext *enc = ost->enc;
  return ost->needs_resize || ost->needs_pad || src->format != enc->pix_fmt ||
         src->width != enc->width - ost->pad_band_left - ost->pad_band_right ||
         src->height != enc->height - ost->pad_band_top - ost->pad_band_bottom;
}

// Gives the work picture pixels of its own to draw into: the encoder and
// the held picture may still refer to the ones it had. They come from the
// stream's pool, which takes back the buffers the encoder and the held
// picture let go, so that a run allocates a few of them in all, and nothing
// is copied (every pixel is drawn anew). False when out of memory.
bool fresh_work_picture(OutputStreamState *ost) {
  AVFrame *work = ost->work_picture;
  if (av_frame_is_writable(work)) return true;
  // Planes in buffers of their own: the libraries' copy.
  if (!work->buf[0] || work->buf[1]) return av_frame_make_writable(work) >= 0;
  if (!ost->work_pool) ost->work_pool = av_buffer_pool_init(work->buf[0]->size, av_buffer_allocz);
  AVBufferRef *pixels = ost->work_pool ? av_buffer_pool_get(ost->work_pool) : nullptr;
  if (!pixels) return false;
  // The same planes at the same places in the new buffer.
  for (int i = 0; i < AV_NUM_DATA_POINTERS && work->data[i]; i++)
    work->data[i] = pixels->data + (work->data[i] - work->buf[0]->data);
  av_buffer_unref(&work->buf[0]);
  work->buf[0] = pixels;
  return true;
}

// Scales the source into the work picture, inside the pad bands, and fills
// the bands; returns false after reporting when it cannot be done.
bool scale_into_work_picture(OutputStreamState *ost, const AVFrame *src) {
  AVCodecContext *enc = ost->enc;
  AVFrame *work = ost->work_picture;
  if (!fresh_work_picture(ost)) return false;
  AVFrame inner{};
  crop_view(&inner, work, enc->pix_fmt, ost->pad_band_top, ost->pad_band_left);
  int iw = enc->width - ost->pad_band_left - ost->pad_band_right;
  int ih = enc->height - ost->pad_band_top - ost->pad_band_bottom;
  ost->resizer = cached_scaler(ost->resizer, src->width, src->height, (AVPixelFormat)src->format, iw, ih, enc->pix_fmt);
  if (!ost->resizer) {
    if (verbose >= 0) fprintf(stderr, "pixel format conversion not handled\n");
    return false;
  }
  sws_scale(ost->resizer, src->data, src->linesize, 0, src->height, inner.data, inner.linesize);
  if (ost->needs_pad) {
    const int colour[3] = {pad_colour_y, pad_colour_u, pad_colour_v};
    pad_picture(work, nullptr, enc->height, enc->width, enc->pix_fmt, ost->pad_band_top, ost->pad_band_bottom,
                ost->pad_band_left, ost->pad_band_right, colour);
  }
  return true;
}

// Makes frame the picture handed to the encoder: a reference to the final
// picture, or an own copy of a crop view. Returns false when out of memory.
bool take_final_picture(AVFrame *frame, const AVFrame *final_picture, bool is_view, const AVCodecContext *enc) {
  if (!is_view) return av_frame_ref(frame, final_picture) >= 0;
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  if (av_frame_get_buffer(frame, 0) < 0) return false;
  av_image_copy(frame->data, frame->linesize, (const uint8_t **)final_picture->data, final_picture->linesize,
                enc->pix_fmt, enc->width, enc->height);
  return true;
}

// The frame's field order, quality, type and time as the encoder takes them.
void set_frame_properties(AVFrame *frame, const OutputStreamState *ost, const InputStreamState *ist,
                          const AVFrame *picture) {
  frame->interlaced_frame = picture->interlaced_frame;
  if (default_codec_context &&
      (default_codec_context->flags & (AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_INTERLACED_DCT)))
    frame->top_field_first = top_field_first == -1 ? picture->top_field_first : top_field_first;
  float q = same_quality && ist->quality > 0 ? ist->quality : ost->quality;
  frame->quality = (int)q;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  frame->pts = ost->sync_position;
  frame->pkt_duration = 0;
  frame->width = ost->enc->width;
  frame->height = ost->enc->height;
}

// Writes nb_frames output pictures: the first `fills` repeat the last
// picture handed to the encoder (this picture when there is none yet),
// the others are the final picture. A repeat is a new reference to the
// same pixels. A failed write ends it (the repeats that fill a hole may
// last the bound of a hole). *frame_size becomes the size of the last
// packet written.
void encode_picture(TranscodeRun *run, OutputStreamState *ost, const InputStreamState *ist, const AVFrame *picture,
                    const AVFrame *final_picture, bool is_view, int fills, int nb_frames, int *frame_size) {
  if (!ost->last_picture) ost->last_picture = av_frame_alloc();
  AVFrame *frame = ost->last_picture ? av_frame_alloc() : nullptr;
  if (!frame) return;
  bool taken = false;  // last_picture holds this picture
  for (int i = 0; i < nb_frames && run->write_error >= 0; i++) {
    // A stop request ends the repetition of a picture that fills a hole.
    if (i > 0 && interrupt_requested()) break;
    if (taken || (i < fills && ost->last_picture->buf[0])) {
      if (av_frame_ref(frame, ost->last_picture) < 0) break;
      frame->pict_type = AV_PICTURE_TYPE_NONE;
      frame->pts = ost->sync_position;
    } else {
      if (!take_final_picture(frame, final_picture, is_view, ost->enc)) break;
      set_frame_properties(frame, ost, ist, picture);
      av_frame_unref(ost->last_picture);
      if (av_frame_ref(ost->last_picture, frame) < 0) break;
      taken = true;
    }
    if (send_to_encoder(run, ost, frame) >= 0) {
      int64_t written = receive_and_write(run, ost);
      if (written > 0) *frame_size = (int)written;
    }
    av_frame_unref(frame);
    ost->sync_position++;
    ost->frame_count++;
  }
  av_frame_free(&frame);
}

// Makes the held picture black: what fills the pictures before the first
// one. Returns false when it cannot be made.
bool hold_black_picture(OutputStreamState *ost) {
  const AVCodecContext *enc = ost->enc;
  if (!ost->last_picture) ost->last_picture = av_frame_alloc();
  if (!ost->last_picture) return false;
  AVFrame *black = ost->last_picture;
  av_frame_unref(black);
  black->format = enc->pix_fmt;
  black->width = enc->width;
  black->height = enc->height;
  if (av_frame_get_buffer(black, 0) < 0) return false;
  ptrdiff_t linesizes[4];
  for (int i = 0; i < 4; i++) linesizes[i] = black->linesize[i];
  if (av_image_fill_black(black->data, linesizes, enc->pix_fmt, enc->color_range, enc->width, enc->height) < 0) {
    av_frame_unref(black);
    return false;
  }
  return true;
}

// Writes the held picture `count` times more (black before the first
// picture), within the frame limit and the recording time.
void repeat_held_picture(TranscodeRun *run, OutputStreamState *ost, int64_t count) {
  count = std::min<int64_t>(count, max_frames[FRAMES_VIDEO] - ost->frame_count);
  if (recording_time > 0)
    count = std::min(
        count, av_rescale_q_rnd(recording_time, AV_TIME_BASE_Q, ost->enc->time_base, AV_ROUND_UP) - ost->sync_position);
  if (count <= 0) return;
  if ((!ost->last_picture || !ost->last_picture->buf[0]) && !hold_black_picture(ost)) return;
  int frame_size = 0;
  encode_picture(run, ost, run->ist[ost->input_stream_index], ost->last_picture, ost->last_picture, false, (int)count,
                 (int)count, &frame_size);
}

}  // namespace

void write_video_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AVFrame *picture,
                        int *frame_size) {
  *frame_size = 0;
  int fills = 0;
  int nb_frames = video_frame_count(run, ost, &fills);
  nb_frames = std::min(nb_frames, max_frames[FRAMES_VIDEO] - ost->frame_count);
  if (recording_time > 0) {
    // Past the recording time the stream takes no more pictures, even
    // while the other streams still need input.
    int64_t end = av_rescale_q_rnd(recording_time, AV_TIME_BASE_Q, ost->enc->time_base, AV_ROUND_UP);
    nb_frames = (int)std::min<int64_t>(nb_frames, end - ost->sync_position);
  }
  if (nb_frames <= 0) return;
  AVFrame *converted = nullptr;
  AVFrame view{};
  const AVFrame *src = picture;
  if (ost->needs_crop) {
    if (!crop_source(ost, picture, &converted, &view)) return;
    src = &view;
  }
  // The encoder gets the work picture when the source must be scaled,
  // converted or padded, else the source itself.
  const AVFrame *final_picture = src;
  bool ready = true;
  if (needs_work_picture(ost, src)) {
    ready = scale_into_work_picture(ost, src);
    final_picture = ost->work_picture;
  }
  if (ready)
    encode_picture(run, ost, ist, picture, final_picture, final_picture == &view, fills, nb_frames, frame_size);
  av_frame_free(&converted);
}

namespace {

// Whether the stream is filled when it falls behind: encoded sound, and
// encoded pictures under a video sync method (without one each picture is
// written once, where its time says).
bool fillable(const OutputStreamState *ost) {
  if (!ost->needs_encoding) return false;
  if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO)
    return ost->enc->sample_rate > 0 && ost->enc->ch_layout.nb_channels > 0;
  return ost->enc->codec_type == AVMEDIA_TYPE_VIDEO && video_sync_method && av_q2d(ost->enc->time_base) > 0;
}

// Where the stream has got to, in seconds of the output.
double fill_position(const OutputStreamState *ost) {
  if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO) return audio_position(ost);
  return (double)ost->sync_position * av_q2d(ost->enc->time_base);
}

// How far behind the next real sound or picture of its input, or behind
// where the read loop has got to, a fill stops, in seconds: the writers put
// the last of it in place as they write what comes next (the first picture
// after a hole takes its own slot; the sound starts at its own sample), so
// that the fill never covers what is about to come.
constexpr double FILL_MARGIN_SECONDS = 0.5;

// At the end of the input, how much more than this sound or pictures must
// lag behind the output's other streams to be completed up to them, unless
// a fill had brought them where they are: what lies within it (a recording
// whose pictures stop a moment before its sound, an encoder's last frame)
// is left as the input has it.
constexpr double END_LAG_SOUND_SECONDS = 0.5;
constexpr double END_LAG_PICTURES_SECONDS = 1.0;

// How far a stream lags at the end of the input before it is completed.
double end_lag(const OutputStreamState *ost, double position) {
  if (ost->fill_end > 0 && ost->fill_end >= position - 1e-6) return 0;
  return ost->enc->codec_type == AVMEDIA_TYPE_AUDIO ? END_LAG_SOUND_SECONDS : END_LAG_PICTURES_SECONDS;
}

// The most one step of a fill adds to one stream, in seconds: the
// streams of an output advance together, so the muxer holds little.
constexpr double FILL_STEP_SECONDS = 0.5;

// Where the stream's next real sound or pictures are, in seconds of the
// output: its input's next held packet. With none held while its reader
// reached its bound or has nothing more, none comes for now (a gap, a
// stream that starts late or has ended): infinity; a still picture has no
// next one: infinity too. With none held otherwise, the reader reads it
// before anything else is handed on: where the stream is.
double next_real_time(TranscodeRun *run, const OutputStreamState *ost, double position) {
  InputStreamState *ist = run->ist[ost->input_stream_index];
  const InputFile &in = run->inputs[ist->file_index];
  const InputReader *reader = in.reader;
  if (is_still_picture(run, ost)) return HUGE_VAL;
  if (!reader) return position;
  int64_t t = 0;
  if (!held_order_time(run, ist, &t)) return reader->end || reader->bound_reached ? HUGE_VAL : position;
  return t == INT64_MIN ? position : (double)(t + in.ts_offset - start_time) / AV_TIME_BASE;
}

// Whether the stream's decoder still holds back pictures of packets it was
// handed (pictures stored out of their order, a decoder's threads): they
// come before anything that could fill after them, so the stream waits.
bool pictures_held_back(const TranscodeRun *run, const OutputStreamState *ost, double position) {
  const InputStreamState *ist = run->ist[ost->input_stream_index];
  if (ost->enc->codec_type != AVMEDIA_TYPE_VIDEO || ist->taken_time == AV_NOPTS_VALUE) return false;
  const double taken = (double)(ist->taken_time + run->inputs[ist->file_index].ts_offset - start_time) / AV_TIME_BASE;
  return taken >= position - av_q2d(ost->enc->time_base) / 2;
}

struct FillGoal {
  OutputStreamState *ost;
  double target;  // seconds of the output
};

// The streams of one output that must be filled, and how far: each up to
// where the read loop has got to (`now`, the time of the packet of input
// stream `source` about to be handed on), but never up to where its own
// next sound or pictures are. A still picture goes up to `now` itself: no
// picture of its own comes to take the last slots, and its pictures keep
// up with the sound, so that the muxer, which interleaves by time, never
// holds the sound back waiting for them. At the end of the input (now is
// infinite) a stream that ended before the others is completed up to them.
std::vector<FillGoal> fill_goals(TranscodeRun *run, int file_index, double now, int source) {
  // (Asked for every packet: the streams are walked twice rather than
  // gathered, and a goal is only allocated when there is one.)
  auto fillable_here = [&](const OutputStreamState *ost) { return ost->file_index == file_index && fillable(ost); };
  const double end = recording_time > 0 ? (double)recording_time / AV_TIME_BASE : HUGE_VAL;
  double lead = now;
  if (std::isinf(now)) {
    lead = -HUGE_VAL;
    for (const OutputStreamState *ost : run->ost)
      if (fillable_here(ost)) lead = std::max(lead, fill_position(ost));
  }
  std::vector<FillGoal> goals;
  for (OutputStreamState *ost : run->ost) {
    if (!fillable_here(ost)) continue;
    const double position = fill_position(ost);
    if (!std::isinf(now) && pictures_held_back(run, ost, position)) continue;
    // The packet about to be handed on is its stream's next real piece.
    const double next = ost->input_stream_index == source ? now : next_real_time(run, ost, position);
    double target = std::isinf(next) && (std::isinf(now) || is_still_picture(run, ost))
                        ? lead
                        : std::min(lead, next) - FILL_MARGIN_SECONDS;
    target = std::min(target, end);
    if (target > position + (std::isinf(now) ? end_lag(ost, position) : 0)) goals.push_back({ost, target});
  }
  return goals;
}

// Fills one stream by one step towards its target; returns false when it
// did not move (the frame limit, say).
bool fill_step(TranscodeRun *run, const FillGoal &goal) {
  OutputStreamState *ost = goal.ost;
  const double from = fill_position(ost);
  const double to = std::min(goal.target, from + FILL_STEP_SECONDS);
  if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    fill_audio_to(run, ost, to);
  } else {
    // Whole pictures only, none past the target: the picture that ends
    // the fill takes the slot it falls in.
    const int64_t count = (int64_t)std::floor(to / av_q2d(ost->enc->time_base) + 1e-6) - ost->sync_position;
    if (count <= 0) return false;
    repeat_held_picture(run, ost, count);
  }
  ost->fill_end = fill_position(ost);
  return ost->fill_end > from;
}

}  // namespace

void fill_behind_streams(TranscodeRun *run, double now, int source) {
  for (int i = 0; i < run->nb_outputs; i++) {
    // A packet tells the time of the outputs it feeds (an output of the
    // sound alone does not follow the input's pictures).
    bool fed = std::isinf(now);
    for (const OutputStreamState *ost : run->ost) fed |= ost->file_index == i && ost->input_stream_index == source;
    if (!fed) continue;
    std::vector<FillGoal> goals = fill_goals(run, i, now, source);
    // The stream furthest behind takes the next step, so that the streams
    // reach their targets together; a long fill shows its progress and
    // ends at a stop request.
    while (!goals.empty() && run->write_error >= 0 && !interrupt_requested()) {
      auto last = std::min_element(goals.begin(), goals.end(), [](const FillGoal &a, const FillGoal &b) {
        return fill_position(a.ost) < fill_position(b.ost);
      });
      if (!fill_step(run, *last) || fill_position(last->ost) >= last->target - 1e-9) goals.erase(last);
      print_status(run, 0);
    }
  }
}

void write_subtitle_output(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist, AVSubtitle *sub,
                           int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    fprintf(stderr, "Subtitle packets must have a pts\n");
    return;
  }
  AVCodecContext *enc = ost->enc;
  constexpr int subtitle_buffer_size = 65536;
  std::vector<uint8_t> buffer(subtitle_buffer_size);
  int times = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  int64_t base = av_rescale_q(pts, ist->stream->time_base, AV_TIME_BASE_Q) + run->inputs[ist->file_index].ts_offset;
  // The encoder wants the display start folded into the packet time.
  uint32_t start = sub->start_display_time;
  uint32_t end = sub->end_display_time;
  for (int i = 0; i < times; i++) {
    AVSubtitle copy = *sub;
    copy.start_display_time = 0;
    copy.end_display_time = end > start ? end - start : 0;
    if (i == 1) copy.num_rects = 0;  // the packet that clears the picture
    int size = avcodec_encode_subtitle(enc, buffer.data(), subtitle_buffer_size, &copy);
    if (size < 0) continue;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) return;
    if (av_new_packet(pkt, size) < 0) {
      av_packet_free(&pkt);
      return;
    }
    memcpy(pkt->data, buffer.data(), size);
    pkt->stream_index = ost->index;
    int64_t ms = i == 0 ? start : end;
    pkt->pts = av_rescale_q(base + ms * 1000, AV_TIME_BASE_Q, ost->stream->time_base);
    pkt->dts = pkt->pts;
    if (times == 1 && end > start)
      pkt->duration = av_rescale_q(end - start, AVRational{1, 1000}, ost->stream->time_base);
    write_stream_packet(run, ost, pkt);
    av_packet_free(&pkt);
  }
}

// ---- picture helpers --------------------------------------------------------

void crop_view(AVFrame *dst, const AVFrame *src, int format, int top, int left) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  *dst = AVFrame{};
  dst->format = format;
  dst->width = src->width - left;
  dst->height = src->height - top;
  for (int i = 0; i < 4 && desc; i++) {
    if (!src->data[i]) continue;
    int plane = i;
    int step = 0, shift_w = 0, shift_h = 0;
    for (int c = 0; c < desc->nb_components; c++) {
      if (desc->comp[c].plane == plane) {
        step = desc->comp[c].step;
        bool chroma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        shift_w = chroma ? desc->log2_chroma_w : 0;
        shift_h = chroma ? desc->log2_chroma_h : 0;
        break;
      }
    }
    dst->data[i] = src->data[i] + (ptrdiff_t)(top >> shift_h) * src->linesize[i] + (left >> shift_w) * step;
    dst->linesize[i] = src->linesize[i];
  }
}

bool pad_format_supported(int format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) &&
         (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components >= 3;
}

int pad_picture(AVFrame *dst, const AVFrame *src, int height, int width, int format, int top, int bottom, int left,
                int right, const int colour[3]) {
  if (!pad_format_supported(format)) return -1;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  for (int i = 0; i < 3; i++) {
    int sw = i ? desc->log2_chroma_w : 0, sh = i ? desc->log2_chroma_h : 0;
    int w = AV_CEIL_RSHIFT(width, sw), h = AV_CEIL_RSHIFT(height, sh);
    int t = top >> sh, b = bottom >> sh, l = left >> sw, r = right >> sw;
    uint8_t *p = dst->data[i];
    int ls = dst->linesize[i];
    for (int y = 0; y < h; y++) {
      uint8_t *row = p + (ptrdiff_t)y * ls;
      if (y < t || y >= h - b) {
        memset(row, colour[i], w);
        continue;
      }
      memset(row, colour[i], l);
      memset(row + w - r, colour[i], r);
      if (src) memcpy(row + l, src->data[i] + (ptrdiff_t)(y - t) * src->linesize[i], w - l - r);
    }
  }
  return 0;
}

namespace {

// Interpolates one line from the five lines around it with the taps
// (-1, 4, 2, 4, -1) / 8.
void deinterlace_line(uint8_t *dst, const uint8_t *m2, const uint8_t *m1, const uint8_t *c, const uint8_t *p1,
                      const uint8_t *p2, int width) {
  for (int x = 0; x < width; x++) {
    int sum = -m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x];
    dst[x] = (uint8_t)std::clamp((sum + 4) >> 3, 0, 255);
  }
}

// Keeps the even lines and rebuilds every odd line from its neighbours.
void deinterlace_plane(uint8_t *dst, int dst_ls, const uint8_t *src, int src_ls, int width, int height) {
  auto line = [&](int y) { return src + (ptrdiff_t)std::clamp(y, 0, height - 1) * src_ls; };
  for (int y = 0; y < height; y++) {
    uint8_t *d = dst + (ptrdiff_t)y * dst_ls;
    if (!(y & 1))
      memcpy(d, line(y), width);
    else
      deinterlace_line(d, line(y - 2), line(y - 1), line(y), line(y + 1), line(y + 2), width);
  }
}

}  // namespace

int deinterlace_picture(AVFrame *dst, const AVFrame *src, int format, int width, int height) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_GRAY8:
      break;
    default:
      return -1;
  }
  if ((width & 3) || (height & 3)) return -1;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  int planes = format == AV_PIX_FMT_GRAY8 ? 1 : 3;
  for (int i = 0; i < planes; i++) {
    int w = i ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
    int h = i ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    deinterlace_plane(dst->data[i], dst->linesize[i], src->data[i], src->linesize[i], w, h);
  }
  return 0;
}
