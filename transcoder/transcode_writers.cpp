// Packet decoding and the stream writers: every packet the read loop hands
// over is decoded (or copied), and the audio, video and subtitle writers
// encode and write it to each output stream it feeds.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

int output_write_error = 0;

int check_output_write(AVFormatContext *s, int ret) {
  if (ret >= 0 || output_write_error < 0)
    return ret;
  output_write_error = ret;
  char reason[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(ret, reason, sizeof reason);
  fprintf(stderr, "Error while writing output file '%s': %s\n", s->url, reason);
  hook_message("Error while writing output file");
  return ret;
}

int write_output_packet(OutputFile *file, AVPacket *pkt) {
  // After a failed write nothing more goes to the outputs.
  if (output_write_error < 0)
    return output_write_error;
  int ret = check_output_write(file->ctx, av_interleaved_write_frame(file->ctx, pkt));
  if (ret >= 0)
    file->packets++;
  return ret;
}

namespace {

// Process-wide buffers, grown on demand and kept for the process.
std::vector<uint8_t> sample_buffer;     // decoded audio, 16-bit interleaved
std::vector<uint8_t> audio_work_buffer; // resampled audio
std::vector<uint8_t> silence_buffer;    // leading silence + chunk
std::vector<uint8_t> frame_buffer;      // one encoder frame from the queue

// The largest padding plus chunk the audio sync inserts at once.
constexpr int64_t MAX_SILENCE_BYTES = 131072;

// Output position of the input clock this output follows, in seconds.
double get_sync_ipts(const OutputStreamState *ost) {
  const InputStreamState *ist = ost->sync_input;
  return (double)(ist->current_timestamp + input_files[ist->file_index].ts_offset - start_time) /
         1000000.0;
}

// Reads the encoder's quality, picture type and squared errors that it
// attaches to every packet.
void note_quality_stats(OutputStreamState *ost, const AVPacket *pkt) {
  size_t size = 0;
  const uint8_t *sd = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!sd || size < 6)
    return;
  ost->has_stats = 1;
  ost->last_quality = (int)(sd[0] | sd[1] << 8 | sd[2] << 16 | (uint32_t)sd[3] << 24);
  ost->last_pict_type = sd[4];
  int count = sd[5];
  for (int i = 0; i < 3; i++) {
    ost->last_error[i] = 0;
    if (i < count && 8 + 8 * (size_t)i + 8 <= size) {
      uint64_t v = 0;
      for (int b = 7; b >= 0; b--)
        v = v << 8 | sd[8 + 8 * i + b];
      ost->last_error[i] = v;
    }
  }
}

// Takes every packet the encoder has ready and writes it; returns the bytes
// written.
int64_t receive_and_write(AVFormatContext *s, OutputStreamState *ost) {
  int64_t written = 0;
  AVPacket *pkt = av_packet_alloc();
  if (!pkt)
    return 0;
  while (avcodec_receive_packet(ost->enc, pkt) >= 0) {
    int size = pkt->size;
    if (write_encoded_packet(s, ost, pkt) >= 0)
      written += size;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return written;
}

// Encodes one frame of 16-bit interleaved samples (nb_samples per channel).
void encode_audio_frame(AVFormatContext *s, OutputStreamState *ost, const uint8_t *samples,
                        int nb_samples, int64_t pts) {
  AVCodecContext *enc = ost->enc;
  AVFrame *frame = av_frame_alloc();
  if (!frame)
    return;
  frame->nb_samples = nb_samples;
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return;
  }
  if (enc->sample_fmt == AV_SAMPLE_FMT_S16) {
    memcpy(frame->data[0], samples, (size_t)nb_samples * 2 * enc->ch_layout.nb_channels);
  } else {
    if (!ost->to_encoder) {
      swr_alloc_set_opts2(&ost->to_encoder, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                          &enc->ch_layout, AV_SAMPLE_FMT_S16, enc->sample_rate, 0, nullptr);
      if (!ost->to_encoder || swr_init(ost->to_encoder) < 0) {
        swr_free(&ost->to_encoder);
        av_frame_free(&frame);
        return;
      }
    }
    const uint8_t *in[1] = {samples};
    if (swr_convert(ost->to_encoder, frame->data, nb_samples, in, nb_samples) < 0) {
      av_frame_free(&frame);
      return;
    }
  }
  frame->pts = pts;
  if (avcodec_send_frame(enc, frame) >= 0)
    receive_and_write(s, ost);
  av_frame_free(&frame);
}

// Turns a decoded audio frame into 16-bit interleaved samples in
// sample_buffer; returns the byte size, or -1.
int audio_frame_to_s16(InputStreamState *ist, const AVFrame *frame) {
  if (!ist->to_s16 || ist->s16_format != frame->format || ist->s16_rate != frame->sample_rate ||
      av_channel_layout_compare(&ist->s16_layout, &frame->ch_layout)) {
    swr_free(&ist->to_s16);
    av_channel_layout_uninit(&ist->s16_layout);
    if (av_channel_layout_copy(&ist->s16_layout, &frame->ch_layout) < 0)
      return -1;
    if (ist->s16_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&ist->s16_layout, frame->ch_layout.nb_channels);
    ist->s16_rate = frame->sample_rate;
    ist->s16_format = frame->format;
    swr_alloc_set_opts2(&ist->to_s16, &ist->s16_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                        &ist->s16_layout, (AVSampleFormat)frame->format, frame->sample_rate, 0,
                        nullptr);
    if (!ist->to_s16 || swr_init(ist->to_s16) < 0) {
      swr_free(&ist->to_s16);
      return -1;
    }
  }
  int channels = ist->s16_layout.nb_channels;
  if (channels <= 0 || frame->nb_samples <= 0)
    return -1;
  size_t need = std::max<size_t>((size_t)frame->nb_samples * 2 * channels, 192000);
  if (sample_buffer.size() < need)
    sample_buffer.resize(need);
  uint8_t *out[1] = {sample_buffer.data()};
  int n = swr_convert(ist->to_s16, out, frame->nb_samples, (const uint8_t **)frame->extended_data,
                      frame->nb_samples);
  if (n < 0)
    return -1;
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
  if (!do_deinterlace && !using_vhook)
    return nullptr;
  AVFrame *copy = av_frame_alloc();
  if (!copy)
    return nullptr;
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

// Serves every output stream fed by this input with one decoded frame or
// chunk of audio.
void serve_outputs(InputStreamState *ist, int ist_index, OutputStreamState **ost_table,
                   int nb_ostreams, uint8_t *chunk, int chunk_size, AVFrame *picture,
                   AVSubtitle *sub, int64_t sub_pts) {
  if (start_time != 0 && ist->current_timestamp < start_time)
    return;
  for (int i = 0; i < nb_ostreams; i++) {
    OutputStreamState *ost = ost_table[i];
    if (ost->input_stream_index != ist_index || !ost->needs_encoding)
      continue;
    AVFormatContext *os = output_files[ost->file_index].ctx;
    switch (ost->enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (chunk)
        write_audio_output(os, ost, ist, chunk, chunk_size);
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (picture) {
        int frame_size = 0;
        write_video_output(os, ost, ist, picture, &frame_size);
      }
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (sub)
        write_subtitle_output(os, ost, ist, sub, sub_pts);
      break;
    default:
      av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1304);
      abort();
    }
  }
}

// Writes a packet of this input stream unchanged to every output that copies it.
void copy_packet(InputStreamState *ist, int ist_index, OutputStreamState **ost_table,
                 int nb_ostreams, const AVPacket *pkt) {
  if (start_time != 0 && ist->current_timestamp < start_time)
    return;
  int64_t offset = input_files[ist->file_index].ts_offset;
  for (int i = 0; i < nb_ostreams; i++) {
    OutputStreamState *ost = ost_table[i];
    if (ost->input_stream_index != ist_index || ost->needs_encoding)
      continue;
    AVPacket *opkt = av_packet_clone(pkt);
    if (!opkt)
      continue;
    AVRational tb = ost->stream->time_base;
    if (pkt->pts != AV_NOPTS_VALUE)
      opkt->pts =
          av_rescale_q(av_rescale_q(pkt->pts, ist->stream->time_base, AV_TIME_BASE_Q) + offset,
                       AV_TIME_BASE_Q, tb);
    int64_t dts = pkt->dts != AV_NOPTS_VALUE
                      ? av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q)
                      : ist->next_timestamp;
    opkt->dts =
        dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(dts + offset, AV_TIME_BASE_Q, tb);
    opkt->duration = av_rescale_q(pkt->duration, ist->stream->time_base, tb);
    opkt->stream_index = ost->index;
    if (ost->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio_bytes += pkt->size;
    } else if (ost->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video_bytes += pkt->size;
      ost->sync_position++;
    }
    int64_t end = (opkt->pts != AV_NOPTS_VALUE ? opkt->pts : opkt->dts);
    if (end != AV_NOPTS_VALUE)
      ost->end_pts = std::max(ost->end_pts, end + opkt->duration);
    OutputFile *file = &output_files[ost->file_index];
    if (ost->bsf) {
      if (av_bsf_send_packet(ost->bsf, opkt) >= 0) {
        while (av_bsf_receive_packet(ost->bsf, opkt) >= 0)
          write_output_packet(file, opkt);
      }
    } else {
      write_output_packet(file, opkt);
    }
    ost->frame_count++;
    av_packet_free(&opkt);
  }
}

// Hands one decoded frame to the outputs.
void handle_decoded_frame(InputStreamState *ist, int ist_index, OutputStreamState **ost_table,
                          int nb_ostreams, AVFrame *frame, bool first) {
  AVCodecParameters *par = ist->stream->codecpar;
  if (!first)
    ist->current_timestamp = ist->next_timestamp;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    int size = audio_frame_to_s16(ist, frame);
    if (size <= 0 || frame->sample_rate <= 0)
      return;
    ist->next_timestamp += 1000000LL * frame->nb_samples / frame->sample_rate;
    if (audio_volume != 256)
      apply_volume(sample_buffer.data(), size);
    serve_outputs(ist, ist_index, ost_table, nb_ostreams, sample_buffer.data(), size, nullptr,
                  nullptr, 0);
  } else {
    // Frame duration: the stream's rate, else the packet's own duration.
    AVRational rate = ist->decoder->ctx->framerate;
    if (rate.num <= 0 || rate.den <= 0)
      rate = ist->stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
      rate = ist->stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
      ist->next_timestamp += 1000000LL * rate.den / rate.num;
    else if (frame->pkt_duration > 0)
      ist->next_timestamp +=
          av_rescale_q(frame->pkt_duration, ist->stream->time_base, AV_TIME_BASE_Q);
    ist->quality = frame->quality;
    AVFrame *prepared = prepare_video_frame(ist, frame);
    if (ist->rate_emu) {
      AVRational tb = av_inv_q(rate.num > 0 ? rate : AVRational{25, 1});
      int64_t target = av_rescale((int64_t)ist->emulated_frames * tb.num, 1000000, tb.den);
      int64_t elapsed = av_gettime() - ist->emulation_start;
      if (target > elapsed)
        av_usleep((unsigned)(target - elapsed));
      ist->emulated_frames++;
    }
    serve_outputs(ist, ist_index, ost_table, nb_ostreams, nullptr, 0, prepared ? prepared : frame,
                  nullptr, 0);
    av_frame_free(&prepared);
  }
}

int decode_subtitle(InputStreamState *ist, int ist_index, OutputStreamState **ost_table,
                    int nb_ostreams, const AVPacket *pkt) {
  Decoder *dec = ist->decoder;
  if (!pkt && !(dec->kind->codec && (dec->kind->codec->capabilities & AV_CODEC_CAP_DELAY)))
    return 0;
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
  if (ret < 0)
    return -1;
  if (!got)
    return 0;
  serve_outputs(ist, ist_index, ost_table, nb_ostreams, nullptr, 0, nullptr, &sub, pts);
  avsubtitle_free(&sub);
  return 0;
}

} // namespace

int process_input_packet(InputStreamState *ist, int ist_index, OutputStreamState **ost_table,
                         int nb_ostreams, const AVPacket *pkt) {
  AVStream *st = ist->stream;
  if (!pkt) {
    ist->current_timestamp = ist->next_timestamp;
  } else if (pkt->dts != AV_NOPTS_VALUE) {
    ist->next_timestamp = ist->current_timestamp =
        av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q);
  }
  if (pkt && pkt->size <= 0)
    return 0;

  int result = 0;
  if (ist->needs_decoding) {
    AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      result = decode_subtitle(ist, ist_index, ost_table, nb_ostreams, pkt);
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      int ret = decoder_send_packet(ist->decoder, pkt);
      if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN))
        result = -1;
      // Every frame that came out, at the end of input all delayed ones.
      AVFrame *frame = av_frame_alloc();
      bool first = true;
      while (frame) {
        ret = decoder_receive_frame(ist->decoder, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
          break;
        if (ret < 0) {
          result = -1;
          break;
        }
        handle_decoded_frame(ist, ist_index, ost_table, nb_ostreams, frame, first);
        first = false;
        av_frame_unref(frame);
      }
      av_frame_free(&frame);
    } else {
      result = -1;
    }
  } else if (pkt) {
    AVCodecParameters *par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
      int64_t samples = par->frame_size > 0 ? par->frame_size : 0;
      if (!samples && pkt->duration > 0)
        samples = av_rescale_q(pkt->duration, st->time_base, AVRational{1, par->sample_rate});
      ist->next_timestamp += 1000000LL * samples / par->sample_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (rate.num > 0 && rate.den > 0)
        ist->next_timestamp += 1000000LL * rate.den / rate.num;
    }
  }
  // Copied outputs take the packet itself (never at the end of input).
  if (pkt)
    copy_packet(ist, ist_index, ost_table, nb_ostreams, pkt);

  if (!pkt) {
    for (int i = 0; i < nb_ostreams; i++) {
      OutputStreamState *ost = ost_table[i];
      if (ost->input_stream_index == ist_index && ost->needs_encoding)
        flush_output_stream(output_files[ost->file_index].ctx, ost);
    }
  }
  return result;
}

int write_encoded_packet(AVFormatContext *s, OutputStreamState *ost, AVPacket *pkt) {
  AVCodecContext *enc = ost->enc;
  note_quality_stats(ost, pkt);
  pkt->stream_index = ost->index;
  int64_t coded_pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  av_packet_rescale_ts(pkt, enc->time_base, ost->stream->time_base);
  int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (start != AV_NOPTS_VALUE)
    ost->end_pts = std::max(ost->end_pts, start + std::max<int64_t>(pkt->duration, 0));
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    audio_bytes += pkt->size;
  else if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    video_bytes += pkt->size;
  if (ost->pass_log && enc->stats_out)
    fputs(enc->stats_out, ost->pass_log);
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && pkt->size > 0) {
    ost->coded_frames++;
    ost->coded_pts = coded_pts != AV_NOPTS_VALUE ? coded_pts : ost->coded_frames - 1;
    // One line per coded picture, written when the encoder hands it over,
    // so that delayed pictures and the last one get their own lines.
    if (do_vstats)
      write_video_stats(s, ost, pkt->size);
  }
  return write_output_packet(&output_files[ost->file_index], pkt);
}

void write_audio_output(AVFormatContext *s, OutputStreamState *ost, InputStreamState *ist,
                        uint8_t *buf, int size) {
  AVCodecContext *enc = ost->enc;
  const int enc_channels = enc->ch_layout.nb_channels;
  const int dec_channels = ist->s16_layout.nb_channels;
  const int dec_rate = ist->s16_rate;
  if (enc_channels <= 0 || dec_channels <= 0 || dec_rate <= 0 || enc->sample_rate <= 0)
    return;
  const int64_t queued = ost->sample_fifo ? (int64_t)av_fifo_can_read(ost->sample_fifo) : 0;

  if (audio_sync_method) {
    double delta =
        get_sync_ipts(ost) * enc->sample_rate - ost->sync_position - queued / (2 * enc_channels);
    double idelta = delta * dec_rate / enc->sample_rate;
    int64_t byte_delta = (int64_t)idelta * dec_channels * 2;
    if (fabs(delta) > 50) {
      if (ist->at_start) {
        if (byte_delta < 0) {
          byte_delta = std::max<int64_t>(byte_delta, -size);
          size += (int)byte_delta;
          buf -= byte_delta;
          if (verbose > 2)
            fprintf(stderr, "discarding %d audio samples\n", (int)-delta);
          if (!size)
            return;
          ist->at_start = 0;
        } else {
          // Cap the padding before any memory is taken for it.
          if (byte_delta + size > MAX_SILENCE_BYTES) {
            byte_delta = std::max<int64_t>(MAX_SILENCE_BYTES - size, 0);
            byte_delta -= byte_delta % (dec_channels * 2);
          } else {
            ist->at_start = 0;
          }
          if (silence_buffer.size() < (size_t)(byte_delta + size))
            silence_buffer.resize(byte_delta + size);
          memset(silence_buffer.data(), 0, byte_delta);
          memcpy(silence_buffer.data() + byte_delta, buf, size);
          buf = silence_buffer.data();
          size += (int)byte_delta;
          if (verbose > 2)
            fprintf(stderr, "adding %d audio samples of silence\n", (int)delta);
        }
      } else if (audio_sync_method > 1) {
        int comp = std::clamp((int)delta, -audio_sync_method, audio_sync_method);
        if (verbose > 2)
          fprintf(stderr, "compensating audio timestamp drift:%f compensation:%d in:%d\n", delta,
                  comp, enc->sample_rate);
        if (ost->resampler)
          swr_set_compensation(ost->resampler, comp, enc->sample_rate);
      }
    }
  } else {
    ost->sync_position =
        lrintf((float)(get_sync_ipts(ost) * enc->sample_rate)) - queued / (2 * enc_channels);
  }

  // Channel and rate conversion, made for the parameters the decoder
  // really delivers (they may differ from what the container announced).
  bool resample =
      dec_channels != enc_channels || dec_rate != enc->sample_rate || audio_sync_method > 1;
  if (resample) {
    if (ost->resampler &&
        (ost->resample_in_rate != dec_rate || ost->resample_in_channels != dec_channels))
      swr_free(&ost->resampler);
    if (!ost->resampler) {
      swr_alloc_set_opts2(&ost->resampler, &enc->ch_layout, AV_SAMPLE_FMT_S16, enc->sample_rate,
                          &ist->s16_layout, AV_SAMPLE_FMT_S16, dec_rate, 0, nullptr);
      if (ost->resampler && audio_sync_method > 1)
        av_opt_set_int(ost->resampler, "flags", SWR_FLAG_RESAMPLE, 0);
      if (!ost->resampler || swr_init(ost->resampler) < 0) {
        swr_free(&ost->resampler);
        return;
      }
      ost->resample_in_rate = dec_rate;
      ost->resample_in_channels = dec_channels;
    }
    ost->needs_resample = 1;
    int in_samples = size / (dec_channels * 2);
    int cap = swr_get_out_samples(ost->resampler, in_samples);
    if (cap < 0)
      return;
    size_t need = (size_t)cap * enc_channels * 2;
    if (audio_work_buffer.size() < need)
      audio_work_buffer.resize(need);
    uint8_t *out[1] = {audio_work_buffer.data()};
    const uint8_t *in[1] = {buf};
    int n = swr_convert(ost->resampler, out, cap, in, in_samples);
    if (n < 0)
      return;
    buf = audio_work_buffer.data();
    size = n * enc_channels * 2;
  }

  if (enc->frame_size > 1) {
    if (av_fifo_write(ost->sample_fifo, buf, size) < 0)
      return;
    const size_t frame_bytes = (size_t)enc->frame_size * 2 * enc_channels;
    if (frame_buffer.size() < frame_bytes)
      frame_buffer.resize(frame_bytes);
    while (av_fifo_can_read(ost->sample_fifo) >= frame_bytes) {
      av_fifo_read(ost->sample_fifo, frame_buffer.data(), frame_bytes);
      encode_audio_frame(s, ost, frame_buffer.data(), enc->frame_size, ost->sync_position);
      ost->sync_position += enc->frame_size;
    }
  } else {
    int nb_samples = size / (2 * enc_channels);
    if (nb_samples <= 0)
      return;
    int64_t pts = ost->sync_position;
    ost->sync_position += nb_samples;
    encode_audio_frame(s, ost, buf, nb_samples, pts);
  }
}

void flush_output_stream(AVFormatContext *s, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    const int channels = enc->ch_layout.nb_channels;
    // Samples the resampler still holds.
    if (ost->resampler && channels > 0) {
      int cap = swr_get_out_samples(ost->resampler, 0);
      if (cap > 0) {
        size_t need = (size_t)cap * channels * 2;
        if (audio_work_buffer.size() < need)
          audio_work_buffer.resize(need);
        uint8_t *out[1] = {audio_work_buffer.data()};
        int n = swr_convert(ost->resampler, out, cap, nullptr, 0);
        if (n > 0 && enc->frame_size > 1)
          av_fifo_write(ost->sample_fifo, audio_work_buffer.data(), (size_t)n * channels * 2);
        else if (n > 0) {
          encode_audio_frame(s, ost, audio_work_buffer.data(), n, ost->sync_position);
          ost->sync_position += n;
        }
      }
    }
    // The last partial frame: sent short when the encoder allows it,
    // else completed with silence.
    if (enc->frame_size > 1 && ost->sample_fifo && channels > 0) {
      const size_t frame_bytes = (size_t)enc->frame_size * 2 * channels;
      if (frame_buffer.size() < frame_bytes)
        frame_buffer.resize(frame_bytes);
      while (av_fifo_can_read(ost->sample_fifo) >= frame_bytes) {
        av_fifo_read(ost->sample_fifo, frame_buffer.data(), frame_bytes);
        encode_audio_frame(s, ost, frame_buffer.data(), enc->frame_size, ost->sync_position);
        ost->sync_position += enc->frame_size;
      }
      size_t rest = av_fifo_can_read(ost->sample_fifo);
      if (rest >= (size_t)2 * channels) {
        av_fifo_read(ost->sample_fifo, frame_buffer.data(), rest);
        int samples = (int)(rest / (2 * channels));
        if (!(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
          memset(frame_buffer.data() + rest, 0, frame_bytes - rest);
          samples = enc->frame_size;
        }
        encode_audio_frame(s, ost, frame_buffer.data(), samples, ost->sync_position);
        ost->sync_position += samples;
      }
    }
  } else if (enc->codec_type != AVMEDIA_TYPE_VIDEO) {
    return;
  }
  if (avcodec_send_frame(enc, nullptr) >= 0)
    receive_and_write(s, ost);
}

void write_video_output(AVFormatContext *s, OutputStreamState *ost, InputStreamState *ist,
                        AVFrame *picture, int *frame_size) {
  AVCodecContext *enc = ost->enc;
  *frame_size = 0;
  int nb_frames = 1;
  double tb = av_q2d(enc->time_base);
  if (video_sync_method) {
    double vdelta = get_sync_ipts(ost) / tb - ost->sync_position;
    if (vdelta < -1.1)
      nb_frames = 0;
    else if (vdelta > 1.1)
      nb_frames = (int)lrintf((float)vdelta);
    if (nb_frames == 0) {
      drop_count++;
      if (verbose > 2)
        fprintf(stderr, "*** drop!\n");
    } else if (nb_frames > 1) {
      dup_count += nb_frames - 1;
      if (verbose > 2)
        fprintf(stderr, "*** %d dup!\n", nb_frames - 1);
    }
  } else {
    ost->sync_position = lrintf((float)(get_sync_ipts(ost) / tb));
  }
  nb_frames = std::min(nb_frames, max_frames[FRAMES_VIDEO] - ost->frame_count);
  if (nb_frames <= 0)
    return;

  // The source: the decoded picture, cropped by a view into it. Formats
  // that cannot be cropped by pointer are first turned into planar 4:2:0.
  AVFrame *converted = nullptr;
  AVFrame src_view{};
  const AVFrame *src = picture;
  if (ost->needs_crop) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)picture->format);
    if (!desc || (desc->flags &
                  (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) {
      converted = av_frame_alloc();
      if (!converted)
        return;
      converted->format = AV_PIX_FMT_YUV420P;
      converted->width = picture->width;
      converted->height = picture->height;
      ost->converter =
          sws_getCachedContext(ost->converter, picture->width, picture->height,
                               (AVPixelFormat)picture->format, picture->width, picture->height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (av_frame_get_buffer(converted, 0) < 0 || !ost->converter) {
        if (verbose >= 0)
          fprintf(stderr, "pixel format conversion not handled\n");
        av_frame_free(&converted);
        return;
      }
      sws_scale(ost->converter, picture->data, picture->linesize, 0, picture->height,
                converted->data, converted->linesize);
      src = converted;
    }
    crop_view(&src_view, src, src->format, ost->crop_band_top, ost->crop_band_left);
    src_view.width = src->width - crop_left - crop_right;
    src_view.height = src->height - crop_top - crop_bottom;
    src = &src_view;
  }

  // The destination: the encoder's picture, with the scaled picture placed
  // inside the pad bands.
  const AVFrame *final_picture = src;
  bool scale = ost->needs_resize || ost->needs_pad || src->format != enc->pix_fmt ||
               src->width != enc->width - ost->pad_band_left - ost->pad_band_right ||
               src->height != enc->height - ost->pad_band_top - ost->pad_band_bottom;
  if (scale) {
    AVFrame *work = ost->work_picture;
    if (av_frame_make_writable(work) < 0) {
      av_frame_free(&converted);
      return;
    }
    AVFrame inner{};
    crop_view(&inner, work, enc->pix_fmt, ost->pad_band_top, ost->pad_band_left);
    int iw = enc->width - ost->pad_band_left - ost->pad_band_right;
    int ih = enc->height - ost->pad_band_top - ost->pad_band_bottom;
    ost->resizer =
        sws_getCachedContext(ost->resizer, src->width, src->height, (AVPixelFormat)src->format, iw,
                             ih, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ost->resizer) {
      if (verbose >= 0)
        fprintf(stderr, "pixel format conversion not handled\n");
      av_frame_free(&converted);
      return;
    }
    sws_scale(ost->resizer, src->data, src->linesize, 0, src->height, inner.data, inner.linesize);
    if (ost->needs_pad) {
      const int colour[3] = {pad_colour_y, pad_colour_u, pad_colour_v};
      pad_picture(work, nullptr, enc->height, enc->width, enc->pix_fmt, ost->pad_band_top,
                  ost->pad_band_bottom, ost->pad_band_left, ost->pad_band_right, colour);
    }
    final_picture = work;
  }

  AVFrame *frame = av_frame_alloc();
  if (!frame) {
    av_frame_free(&converted);
    return;
  }
  for (int i = 0; i < nb_frames; i++) {
    if (final_picture == src && src != picture) {
      // A crop view without scaling: give the encoder its own copy.
      frame->format = enc->pix_fmt;
      frame->width = enc->width;
      frame->height = enc->height;
      if (av_frame_get_buffer(frame, 0) < 0)
        break;
      av_image_copy(frame->data, frame->linesize, (const uint8_t **)src->data, src->linesize,
                    enc->pix_fmt, enc->width, enc->height);
    } else if (av_frame_ref(frame, final_picture) < 0) {
      break;
    }
    frame->interlaced_frame = picture->interlaced_frame;
    if (default_codec_context && (default_codec_context->flags &
                                  (AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_INTERLACED_DCT)))
      frame->top_field_first = top_field_first == -1 ? picture->top_field_first : top_field_first;
    float q = same_quality && ist->quality > 0 ? ist->quality : ost->quality;
    frame->quality = (int)q;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->pts = ost->sync_position;
    frame->pkt_duration = 0;
    frame->width = enc->width;
    frame->height = enc->height;
    if (avcodec_send_frame(enc, frame) >= 0) {
      int64_t written = receive_and_write(s, ost);
      if (written > 0)
        *frame_size = (int)written;
    }
    av_frame_unref(frame);
    ost->sync_position++;
    ost->frame_count++;
  }
  av_frame_free(&frame);
  av_frame_free(&converted);
}

void write_subtitle_output(AVFormatContext *, OutputStreamState *ost, InputStreamState *ist,
                           AVSubtitle *sub, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    fprintf(stderr, "Subtitle packets must have a pts\n");
    return;
  }
  AVCodecContext *enc = ost->enc;
  constexpr int subtitle_buffer_size = 65536;
  std::vector<uint8_t> buffer(subtitle_buffer_size);
  int times = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  int64_t base = av_rescale_q(pts, ist->stream->time_base, AV_TIME_BASE_Q) +
                 input_files[ist->file_index].ts_offset;
  // The encoder wants the display start folded into the packet time.
  uint32_t start = sub->start_display_time;
  uint32_t end = sub->end_display_time;
  for (int i = 0; i < times; i++) {
    AVSubtitle copy = *sub;
    copy.start_display_time = 0;
    copy.end_display_time = end > start ? end - start : 0;
    if (i == 1)
      copy.num_rects = 0; // the packet that clears the picture
    int size = avcodec_encode_subtitle(enc, buffer.data(), subtitle_buffer_size, &copy);
    if (size < 0)
      continue;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
      return;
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
    write_output_packet(&output_files[ost->file_index], pkt);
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
    if (!src->data[i])
      continue;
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
    dst->data[i] =
        src->data[i] + (ptrdiff_t)(top >> shift_h) * src->linesize[i] + (left >> shift_w) * step;
    dst->linesize[i] = src->linesize[i];
  }
}

bool pad_format_supported(int format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  return desc &&
         !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) &&
         (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components >= 3;
}

int pad_picture(AVFrame *dst, const AVFrame *src, int height, int width, int format, int top,
                int bottom, int left, int right, const int colour[3]) {
  if (!pad_format_supported(format))
    return -1;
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
      if (src)
        memcpy(row + l, src->data[i] + (ptrdiff_t)(y - t) * src->linesize[i], w - l - r);
    }
  }
  return 0;
}

namespace {

// Interpolates one line from the five lines around it with the taps
// (-1, 4, 2, 4, -1) / 8.
void deinterlace_line(uint8_t *dst, const uint8_t *m2, const uint8_t *m1, const uint8_t *c,
                      const uint8_t *p1, const uint8_t *p2, int width) {
  for (int x = 0; x < width; x++) {
    int sum = -m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x];
    dst[x] = (uint8_t)std::clamp((sum + 4) >> 3, 0, 255);
  }
}

// Keeps the even lines and rebuilds every odd line from its neighbours.
void deinterlace_plane(uint8_t *dst, int dst_ls, const uint8_t *src, int src_ls, int width,
                       int height) {
  auto line = [&](int y) { return src + (ptrdiff_t)std::clamp(y, 0, height - 1) * src_ls; };
  for (int y = 0; y < height; y++) {
    uint8_t *d = dst + (ptrdiff_t)y * dst_ls;
    if (!(y & 1))
      memcpy(d, line(y), width);
    else
      deinterlace_line(d, line(y - 2), line(y - 1), line(y), line(y + 1), line(y + 2), width);
  }
}

} // namespace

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
  if ((width & 3) || (height & 3))
    return -1;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
  int planes = format == AV_PIX_FMT_GRAY8 ? 1 : 3;
  for (int i = 0; i < planes; i++) {
    int w = i ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
    int h = i ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    deinterlace_plane(dst->data[i], dst->linesize[i], src->data[i], src->linesize[i], w, h);
  }
  return 0;
}
