// The set-up of a transcode run: the per-run tables, the stream mapping,
// codec parameters and processing decisions, two-pass logs, encoders and
// decoders, metadata and the file headers.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

int64_t video_bytes = 0, audio_bytes = 0, header_bytes = 0;
int dup_count = 0, drop_count = 0;
int64_t last_progress_time = -1;

namespace {

// Reports a failure on the standard error stream and to the hook.
int fail(const char *hook, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int fail(const char *hook, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  if (hook)
    hook_message(hook);
  return -1;
}

bool valid_stream(const std::vector<InputFileState> &files, int file, int stream) {
  return file >= 0 && file < (int)files.size() && stream >= 0 && stream < files[file].stream_count;
}

// Keeps the source's codec tag only where the output format accepts it.
unsigned copy_codec_tag(const AVOutputFormat *fmt, const AVCodecParameters *par) {
  if (!fmt->codec_tag)
    return par->codec_tag;
  if (av_codec_get_id(fmt->codec_tag, par->codec_tag) == par->codec_id)
    return par->codec_tag;
  return 0;
}

int open_pass_log(OutputStreamState *ost, int index) {
  AVCodecContext *enc = ost->enc;
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
    return 0;
  char name[1024];
  snprintf(name, sizeof name, "%s-%d.log", pass_log_file ? pass_log_file : "zantor2pass", index);
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    FILE *f = fopen(name, "w");
    if (!f) {
      perror(name);
      hook_message("error when write logfilename");
      return -1;
    }
    ost->pass_log = f;
    return 0;
  }
  // Binary mode, and the text ends where the read really ended.
  FILE *f = fopen(name, "rb");
  if (!f) {
    perror(name);
    hook_message("error when read logfilename");
    return -1;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0)
    size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    perror(name);
    fclose(f);
    hook_message("error when read logfilename");
    return -1;
  }
  char *text = static_cast<char *>(av_malloc(size + 1));
  if (!text) {
    fclose(f);
    return fail("Could not allocate log buffer", "Could not allocate log buffer\n");
  }
  size_t got = fread(text, 1, size, f);
  fclose(f);
  text[got] = 0;
  enc->stats_in = text;
  return 0;
}

// The encoder's buffer model goes to the stream, so that a muxer that
// announces it (the Video CD one does) announces the right one.
void copy_coded_side_data(AVStream *st, const AVCodecContext *enc) {
  for (int i = 0; i < enc->nb_coded_side_data; i++) {
    const AVPacketSideData &sd = enc->coded_side_data[i];
    uint8_t *dst = av_stream_new_side_data(st, sd.type, sd.size);
    if (dst)
      memcpy(dst, sd.data, sd.size);
  }
}

int set_up_audio(OutputStreamState *ost, InputStreamState *ist) {
  AVCodecContext *enc = ost->enc;
  AVCodecParameters *src = ist->stream->codecpar;
  ost->sample_fifo = av_fifo_alloc2(262144, 1, AV_FIFO_FLAG_AUTO_GROW);
  if (!ost->sample_fifo)
    return -1;
  int in_channels = src->ch_layout.nb_channels;
  int out_channels = enc->ch_layout.nb_channels;
  if (in_channels == out_channels) {
    ost->needs_resample = src->sample_rate != enc->sample_rate;
  } else if ((src->codec_id == AV_CODEC_ID_AC3 || src->codec_id == AV_CODEC_ID_DTS) &&
             ist->decoder) {
    // These decoders can mix down themselves; the writer still checks
    // what they deliver.
    av_opt_set_chlayout(ist->decoder->ctx, "downmix", &enc->ch_layout, AV_OPT_SEARCH_CHILDREN);
    ost->needs_resample = src->sample_rate != enc->sample_rate;
  } else {
    ost->needs_resample = 1;
  }
  if (audio_sync_method > 1)
    ost->needs_resample = 1;
  if (ost->needs_resample && in_channels > 0 && src->sample_rate > 0) {
    AVChannelLayout in_layout{};
    if (src->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in_layout, in_channels);
    else
      av_channel_layout_copy(&in_layout, &src->ch_layout);
    swr_alloc_set_opts2(&ost->resampler, &enc->ch_layout, AV_SAMPLE_FMT_S16, enc->sample_rate,
                        &in_layout, AV_SAMPLE_FMT_S16, src->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    if (ost->resampler && audio_sync_method > 1)
      av_opt_set_int(ost->resampler, "flags", SWR_FLAG_RESAMPLE, 0);
    if (!ost->resampler || swr_init(ost->resampler) < 0) {
      swr_free(&ost->resampler);
      printf("Can't resample.  Aborting.\n");
      hook_message("Can't resample. Aborting.");
      return -1;
    }
    ost->resample_in_rate = src->sample_rate;
    ost->resample_in_channels = in_channels;
  }
  ist->needs_decoding = 1;
  ost->needs_encoding = 1;
  return 0;
}

int set_up_video(OutputStreamState *ost, InputStreamState *ist) {
  AVCodecContext *enc = ost->enc;
  AVCodecParameters *src = ist->stream->codecpar;
  // Bands given before the input was known must fit its picture.
  if (crop_left + crop_right >= src->width)
    return fail(HORIZONTAL_CROP_MSG, "%s", HORIZONTAL_CROP_MSG);
  if (crop_top + crop_bottom >= src->height)
    return fail(VERTICAL_CROP_MSG, "%s", VERTICAL_CROP_MSG);
  if (enc->width <= 0 || enc->height <= 0)
    return fail("Invalid output frame size", "Invalid output frame size %dx%d\n", enc->width,
                enc->height);
  ost->needs_crop = crop_top + crop_bottom + crop_left + crop_right != 0;
  ost->needs_pad = pad_top + pad_bottom + pad_left + pad_right != 0;
  ost->needs_resize =
      enc->width != src->width - (crop_left + crop_right) + (pad_left + pad_right) ||
      enc->height != src->height - (crop_top + crop_bottom) + (pad_top + pad_bottom);
  if (ost->needs_crop) {
    ost->crop_band_top = crop_top;
    ost->crop_band_left = crop_left;
  }
  // The pad colour is a YUV triple: an encoder of another pixel format
  // would get its pictures unpadded, so the run stops instead.
  if (ost->needs_pad && !pad_format_supported(enc->pix_fmt))
    return fail("Padding needs an encoder with a planar YUV pixel format",
                "Padding needs an encoder with a planar YUV pixel format, not %s\n",
                av_get_pix_fmt_name(enc->pix_fmt) ? av_get_pix_fmt_name(enc->pix_fmt) : "none");
  if (ost->needs_pad) {
    ost->pad_band_top = pad_top;
    ost->pad_band_bottom = pad_bottom;
    ost->pad_band_left = pad_left;
    ost->pad_band_right = pad_right;
  }
  // The encoder's picture: scaled, converted and padded pictures land here.
  ost->work_picture = av_frame_alloc();
  if (!ost->work_picture)
    return -1;
  if (enc->width > 0 && enc->height > 0 && enc->pix_fmt != AV_PIX_FMT_NONE) {
    ost->work_picture->format = enc->pix_fmt;
    ost->work_picture->width = enc->width;
    ost->work_picture->height = enc->height;
    if (av_frame_get_buffer(ost->work_picture, 0) < 0)
      return -1;
  }
  ist->needs_decoding = 1;
  ost->needs_encoding = 1;
  return 0;
}

// Lower and upper quantiser limits that cross stop some encoders with an
// assertion: such a pair is a failure of the set-up instead.
int check_quantiser_limits(const OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO)
    return 0;
  static const char *const pairs[][2] = {{"qmin", "qmax"}, {"lmin", "lmax"}, {"mblmin", "mblmax"}};
  for (const auto &pair : pairs) {
    int64_t lo = 0, hi = 0;
    if (av_opt_get_int(enc, pair[0], AV_OPT_SEARCH_CHILDREN, &lo) < 0 ||
        av_opt_get_int(enc, pair[1], AV_OPT_SEARCH_CHILDREN, &hi) < 0 || lo <= hi)
      continue;
    return fail("Inconsistent quantiser limits",
                "Inconsistent quantiser limits for output stream #%d.%d: %s %" PRId64
                " is above %s %" PRId64 "\n",
                ost->file_index, ost->index, pair[0], lo, pair[1], hi);
  }
  return 0;
}

void copy_metadata(AVFormatContext *out, AVFormatContext *in) {
  static const char *const keys[][2] = {
      {"title", nullptr}, {"artist", "author"}, {"copyright", nullptr}, {"comment", nullptr},
      {"album", nullptr}, {"date", "year"},     {"track", nullptr},     {"genre", nullptr}};
  for (const auto &k : keys) {
    const AVDictionaryEntry *e = av_dict_get(in->metadata, k[0], nullptr, 0);
    if (!e && k[1])
      e = av_dict_get(in->metadata, k[1], nullptr, 0);
    if (e)
      av_dict_set(&out->metadata, k[0], e->value, 0);
  }
}

} // namespace

int setup_transcode(TranscodeRun *run, OutputFile *outputs, int nb_outputs, InputFile *inputs,
                    int nb_inputs, StreamMap *maps, int nb_maps) {
  // An output whose set-up failed is never written.
  for (int i = 0; i < nb_outputs; i++)
    if (!outputs[i].ready)
      return -1;
  if (check_generic_options_taken() < 0)
    return -1;

  // 1. Input files and streams.
  int first = 0;
  for (int i = 0; i < nb_inputs; i++) {
    int count = (int)inputs[i].ctx->nb_streams;
    run->files.push_back(InputFileState{0, first, count});
    for (int j = 0; j < count; j++) {
      auto *ist = new InputStreamState{};
      ist->file_index = i;
      ist->index = j;
      ist->stream = inputs[i].ctx->streams[j];
      ist->decoder = j < (int)inputs[i].streams.size() ? inputs[i].streams[j].decoder : nullptr;
      ist->rate_emu = j < (int)inputs[i].streams.size() ? inputs[i].streams[j].rate_emu : 0;
      ist->unmapped = 1;
      if (ist->rate_emu)
        ist->emulation_start = av_gettime();
      run->ist.push_back(ist);
    }
    first += count;
  }

  // 2, 3. Output streams and the stream maps.
  int nb_ostreams = 0;
  for (int i = 0; i < nb_outputs; i++)
    nb_ostreams += (int)outputs[i].streams.size();
  if (nb_maps > 0 && nb_maps != nb_ostreams)
    return fail("Number of stream maps must match number of output streams",
                "Number of stream maps must match number of output streams\n");
  for (int i = 0; i < nb_maps; i++) {
    if (!valid_stream(run->files, maps[i].file, maps[i].stream))
      return fail("Could not find input stream fi,si", "Could not find input stream #%d.%d\n",
                  maps[i].file, maps[i].stream);
    if (!valid_stream(run->files, maps[i].sync_file, maps[i].sync_stream))
      return fail("Could not find sync stream fi,si", "Could not find sync stream #%d.%d\n",
                  maps[i].sync_file, maps[i].sync_stream);
  }

  // 4. Each output stream's source.
  for (int i = 0, n = 0; i < nb_outputs; i++) {
    for (int j = 0; j < (int)outputs[i].streams.size(); j++, n++) {
      OutputStreamSetup &setup = outputs[i].streams[j];
      auto *ost = new OutputStreamState{};
      run->ost.push_back(ost);
      ost->file_index = i;
      ost->index = j;
      ost->stream = setup.stream;
      ost->enc = setup.enc;
      ost->stream_copy = setup.stream_copy;
      ost->quality = setup.quality;
      ost->end_pts = 0;
      AVMediaType type = setup.enc->codec_type;
      if (nb_maps > 0) {
        const StreamMap &m = maps[n];
        int source = run->files[m.file].first_stream + m.stream;
        if (run->ist[source]->stream->codecpar->codec_type != type)
          return fail("Codec type mismatch for mapping ost->file_index,ost->index",
                      "Codec type mismatch for mapping #%d.%d -> #%d.%d\n", m.file, m.stream, i, j);
        ost->input_stream_index = source;
        ost->sync_input = run->ist[run->files[m.sync_file].first_stream + m.sync_stream];
      } else {
        int found = -1;
        for (int k = 0; k < (int)run->ist.size() && found < 0; k++)
          if (run->ist[k]->unmapped && run->ist[k]->stream->codecpar->codec_type == type)
            found = k;
        for (int k = (int)run->ist.size() - 1; k >= 0 && found < 0; k--)
          if (run->ist[k]->stream->codecpar->codec_type == type)
            found = k;
        if (found < 0)
          return fail("Could not find input stream matching output stream",
                      "Could not find input stream matching output stream #%d.%d\n", i, j);
        ost->input_stream_index = found;
        ost->sync_input = run->ist[found];
      }
      run->ist[ost->input_stream_index]->unmapped = 0;
    }
  }

  // 5. Codec parameters and the processing each stream needs.
  for (int n = 0; n < (int)run->ost.size(); n++) {
    OutputStreamState *ost = run->ost[n];
    InputStreamState *ist = run->ist[ost->input_stream_index];
    AVCodecContext *enc = ost->enc;
    AVCodecParameters *src = ist->stream->codecpar;
    if (ost->stream_copy) {
      AVCodecParameters *par = ost->stream->codecpar;
      unsigned tag = par->codec_tag;
      if (avcodec_parameters_copy(par, src) < 0)
        return -1;
      par->codec_tag = tag ? tag : copy_codec_tag(outputs[ost->file_index].ctx->oformat, src);
      ost->stream->time_base = ist->stream->time_base;
      enc->codec_type = src->codec_type;
      enc->codec_id = src->codec_id;
      if (src->codec_type != AVMEDIA_TYPE_VIDEO && src->codec_type != AVMEDIA_TYPE_AUDIO &&
          src->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1626);
        abort();
      }
      if (enc->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER) {
        // Repeat the global header in front of key frames.
        const AVBitStreamFilter *f = av_bsf_get_by_name("dump_extra");
        if (f && av_bsf_alloc(f, &ost->bsf) >= 0) {
          avcodec_parameters_copy(ost->bsf->par_in, src);
          ost->bsf->time_base_in = ost->stream->time_base;
          if (av_bsf_init(ost->bsf) < 0)
            av_bsf_free(&ost->bsf);
        }
      }
    } else {
      switch (enc->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (set_up_audio(ost, ist) < 0)
          return -1;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (set_up_video(ost, ist) < 0)
          return -1;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ost->needs_encoding = 1;
        ist->needs_decoding = 1;
        break;
      default:
        av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1715);
        abort();
      }
      if (open_pass_log(ost, n) < 0)
        return -1;
      // Let the description show the encoder's parameters.
      avcodec_parameters_from_context(ost->stream->codecpar, enc);
    }
  }

  // 7. Describe the outputs.
  for (int i = 0; i < nb_outputs; i++)
    av_dump_format(outputs[i].ctx, i, outputs[i].ctx->url, 1);

  // 8. The mapping.
  if (verbose >= 0) {
    fprintf(stderr, "Stream mapping:\n");
    for (OutputStreamState *ost : run->ost) {
      InputStreamState *ist = run->ist[ost->input_stream_index];
      fprintf(stderr, "  Stream #%d.%d -> #%d.%d", ist->file_index, ist->index, ost->file_index,
              ost->index);
      if (ost->sync_input != ist)
        fprintf(stderr, " [sync #%d.%d]", ost->sync_input->file_index, ost->sync_input->index);
      fprintf(stderr, "\n");
    }
  }

  // 9. Encoders.
  for (OutputStreamState *ost : run->ost) {
    if (!ost->needs_encoding)
      continue;
    AVCodecContext *enc = ost->enc;
    const AVCodec *codec = enc->codec ? enc->codec : avcodec_find_encoder(enc->codec_id);
    if (!codec)
      return fail("Unsupported codec for output stream",
                  "Unsupported codec for output stream #%d.%d\n", ost->file_index, ost->index);
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      // Subtitles are timed in milliseconds; text encoders take the
      // style header their decoder makes when it opens.
      enc->time_base = AVRational{1, 1000};
      InputStreamState *ist = run->ist[ost->input_stream_index];
      if (ist->decoder && !ist->decoder->opened && decoder_open(ist->decoder, nullptr) < 0)
        return fail("Error while opening codec for input stream",
                    "Error while opening codec for input stream #%d.%d\n", ist->file_index,
                    ist->index);
      AVCodecContext *dec = ist->decoder ? ist->decoder->ctx : nullptr;
      if (dec && dec->subtitle_header && !enc->subtitle_header) {
        enc->subtitle_header = static_cast<uint8_t *>(av_mallocz(dec->subtitle_header_size + 1));
        if (!enc->subtitle_header)
          return -1;
        memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
        enc->subtitle_header_size = dec->subtitle_header_size;
      }
    }
    if (check_quantiser_limits(ost) < 0)
      return -1;
    if (avcodec_open2(enc, codec, nullptr) < 0)
      return fail(
          "Error while opening codec for output stream - maybe incorrect parameters such as "
          "bit_rate, rate, width or height",
          "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as "
          "bit_rate, rate, width or height\n",
          ost->file_index, ost->index);
    avcodec_parameters_from_context(ost->stream->codecpar, enc);
    ost->stream->time_base = enc->time_base;
    copy_coded_side_data(ost->stream, enc);
    header_bytes += enc->extradata_size;
  }

  // 10. Decoders.
  for (InputStreamState *ist : run->ist) {
    if (!ist->needs_decoding)
      continue;
    if (!ist->decoder)
      return fail("Unsupported codec for input stream",
                  "Unsupported codec (id=%d) for input stream #%d.%d\n",
                  (int)ist->stream->codecpar->codec_id, ist->file_index, ist->index);
    if (!ist->decoder->opened && decoder_open(ist->decoder, nullptr) < 0)
      return fail("Error while opening codec for input stream",
                  "Error while opening codec for input stream #%d.%d\n", ist->file_index,
                  ist->index);
  }

  // 11. Input clocks.
  for (InputStreamState *ist : run->ist) {
    ist->current_timestamp = 0;
    if (inputs[ist->file_index].ts_offset)
      ist->next_timestamp = AV_NOPTS_VALUE;
    else if (ist->stream->start_time != AV_NOPTS_VALUE)
      ist->next_timestamp =
          av_rescale_q(ist->stream->start_time, ist->stream->time_base, AV_TIME_BASE_Q);
    else
      ist->next_timestamp = 0;
    ist->at_start = 1;
  }

  // 12. Metadata maps.
  for (int i = 0; i < nb_meta_data_maps; i++) {
    const MetaDataMap &m = meta_data_maps[i];
    if (m.out_file < 0 || m.out_file >= nb_outputs)
      return fail(nullptr, "Invalid output file index %d map_meta_data(%d,%d)\n", m.out_file,
                  m.out_file, m.in_file);
    if (m.in_file < 0 || m.in_file >= nb_inputs)
      return fail(nullptr, "Invalid input file index %d map_meta_data(%d,%d)\n", m.in_file,
                  m.out_file, m.in_file);
    copy_metadata(outputs[m.out_file].ctx, inputs[m.in_file].ctx);
  }

  // 13. Headers.
  for (int i = 0; i < nb_outputs; i++) {
    if (avformat_write_header(outputs[i].ctx, &outputs[i].muxer_options) < 0)
      return fail(nullptr,
                  "Could not write header for output file #%d (incorrect codec parameters ?)\n", i);
  }
  return 0;
}

void cleanup_transcode(TranscodeRun *run) {
  for (InputStreamState *ist : run->ist) {
    if (!ist)
      continue;
    swr_free(&ist->to_s16);
    av_channel_layout_uninit(&ist->s16_layout);
    delete ist;
  }
  run->ist.clear();
  for (OutputStreamState *ost : run->ost) {
    if (!ost)
      continue;
    if (ost->pass_log)
      fclose(ost->pass_log);
    // The pass-2 log text is ours, whether or not the run got going.
    if (ost->enc)
      av_freep(&ost->enc->stats_in);
    av_fifo_freep2(&ost->sample_fifo);
    av_frame_free(&ost->work_picture);
    sws_freeContext(ost->resizer);
    sws_freeContext(ost->converter);
    swr_free(&ost->resampler);
    swr_free(&ost->to_encoder);
    av_bsf_free(&ost->bsf);
    delete ost;
  }
  run->ost.clear();
  run->files.clear();
}
