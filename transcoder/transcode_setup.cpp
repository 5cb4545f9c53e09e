// The set-up of a transcode run: the per-run tables, the stream mapping,
// codec parameters and processing decisions, two-pass logs, encoders and
// decoders, metadata and the file headers.
#include "transcoder/formats.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace {

bool valid_stream(const std::vector<InputFileState> &files, int file, int stream) {
  return file >= 0 && file < (int)files.size() && stream >= 0 && stream < files[file].stream_count;
}

// Keeps the source's codec tag only where the output format accepts it.
unsigned copy_codec_tag(const AVOutputFormat *fmt, const AVCodecParameters *par) {
  if (!fmt->codec_tag) return par->codec_tag;
  if (av_codec_get_id(fmt->codec_tag, par->codec_tag) == par->codec_id) return par->codec_tag;
  return 0;
}

// The codecs that readers find in an MPEG program stream (and in its Video
// CD, SVCD and DVD forms). Its muxer writes whatever it is given, but a
// stream of any other codec reads back as something else or as nothing.
constexpr AVCodecID program_stream_codecs[] = {
    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4,  AV_CODEC_ID_CAVS,
    AV_CODEC_ID_MP1,        AV_CODEC_ID_MP2,        AV_CODEC_ID_MP3,  AV_CODEC_ID_AC3,    AV_CODEC_ID_DTS,
    AV_CODEC_ID_PCM_S16BE,  AV_CODEC_ID_PCM_DVD,    AV_CODEC_ID_MLP,  AV_CODEC_ID_TRUEHD, AV_CODEC_ID_DVD_SUBTITLE,
};

// Whether a file of the format can hold a copied stream of the codec: the
// format's own answer where it has one (its codec tables), the program
// stream's list, and otherwise yes (the muxer then decides). The format is
// asked at its loosest: Matroska holds any codec through its VFW and ACM
// forms but names only its native ones at normal strictness, and a Flash
// video copied into Matroska is read back by every player.
bool format_holds_codec(const AVOutputFormat *fmt, AVCodecID id) {
  int answer = avformat_query_codec(fmt, id, FF_COMPLIANCE_EXPERIMENTAL);
  if (answer >= 0) return answer > 0;
  if (!is_program_stream(fmt)) return true;
  for (AVCodecID held : program_stream_codecs)
    if (held == id) return true;
  return false;
}

// Gives the encoder the whole text of the first pass's log as its
// statistics input.
int read_pass_log(AVCodecContext *enc, const char *name) {
  // Binary mode, and the text ends where the read really ended.
  FILE *f = fopen(name, "rb");
  if (!f) {
    perror(name);
    hook_message("error when read logfilename");
    return -1;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    perror(name);
    fclose(f);
    hook_message("error when read logfilename");
    return -1;
  }
  char *text = static_cast<char *>(av_malloc(size + 1));
  if (!text) {
    fclose(f);
    return report_failure("Could not allocate log buffer", "Could not allocate log buffer\n");
  }
  size_t got = fread(text, 1, size, f);
  fclose(f);
  text[got] = 0;
  enc->stats_in = text;
  return 0;
}

// The two-pass log of the output stream at position index in the run: the
// first pass writes it, the second reads it.
int open_pass_log(OutputStreamState *ost, int index) {
  AVCodecContext *enc = ost->enc;
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
  char name[1024];
  snprintf(name, sizeof name, "%s-%d.log", pass_log_file ? pass_log_file : "zantor2pass", index);
  if (!(enc->flags & AV_CODEC_FLAG_PASS1)) return read_pass_log(enc, name);
  FILE *f = fopen(name, "w");
  if (!f) {
    perror(name);
    hook_message("error when write logfilename");
    return -1;
  }
  ost->pass_log = f;
  return 0;
}

// The encoder's buffer model goes to the stream, so that a muxer that
// announces it (the Video CD one does) announces the right one.
void copy_coded_side_data(AVStream *st, const AVCodecContext *enc) {
  for (int i = 0; i < enc->nb_coded_side_data; i++) {
    const AVPacketSideData &sd = enc->coded_side_data[i];
    uint8_t *dst = av_stream_new_side_data(st, sd.type, sd.size);
    if (dst) memcpy(dst, sd.data, sd.size);
  }
}

// Lower and upper quantiser limits that cross stop some encoders with an
// assertion: such a pair is a failure of the set-up instead.
int check_quantiser_limits(const OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  static const char *const pairs[][2] = {{"qmin", "qmax"}, {"lmin", "lmax"}, {"mblmin", "mblmax"}};
  for (const auto &pair : pairs) {
    int64_t lo = 0, hi = 0;
    if (av_opt_get_int(enc, pair[0], AV_OPT_SEARCH_CHILDREN, &lo) < 0 ||
        av_opt_get_int(enc, pair[1], AV_OPT_SEARCH_CHILDREN, &hi) < 0 || lo <= hi)
      continue;
    // A negative limit is the encoder's "not set" (libx264 and libvpx
    // start both at -1): it chooses that limit itself.
    if (lo < 0 || hi < 0) continue;
    return report_failure("Inconsistent quantiser limits",
                          "Inconsistent quantiser limits for output stream #%d.%d: %s %" PRId64 " is above %s %" PRId64
                          "\n",
                          ost->file_index, ost->index, pair[0], lo, pair[1], hi);
  }
  return 0;
}

void copy_metadata(AVFormatContext *out, AVFormatContext *in) {
  static const char *const keys[][2] = {{"title", nullptr},   {"artist", "author"}, {"copyright", nullptr},
                                        {"comment", nullptr}, {"album", nullptr},   {"date", "year"},
                                        {"track", nullptr},   {"genre", nullptr}};
  for (const auto &k : keys) {
    const AVDictionaryEntry *e = av_dict_get(in->metadata, k[0], nullptr, 0);
    if (!e && k[1]) e = av_dict_get(in->metadata, k[1], nullptr, 0);
    if (e) av_dict_set(&out->metadata, k[0], e->value, 0);
  }
}

// The tables of the input files and of their streams, every stream
// unmapped until an output takes it.
void build_input_tables(TranscodeRun *run) {
  int first = 0;
  for (int i = 0; i < run->nb_inputs; i++) {
    const InputFile &file = run->inputs[i];
    int count = (int)file.ctx->nb_streams;
    run->files.push_back(InputFileState{0, first, count});
    for (int j = 0; j < count; j++) {
      auto *ist = new InputStreamState{};
      ist->file_index = i;
      ist->index = j;
      ist->stream = file.ctx->streams[j];
      ist->decoder = j < (int)file.streams.size() ? file.streams[j].decoder : nullptr;
      ist->rate_emu = j < (int)file.streams.size() ? file.streams[j].rate_emu : 0;
      ist->unmapped = 1;
      if (ist->rate_emu) ist->emulation_start = av_gettime();
      run->ist.push_back(ist);
    }
    first += count;
  }
}

// The stream maps must name one existing source and sync stream for each
// output stream.
int check_stream_maps(const TranscodeRun *run, const StreamMap *maps, int nb_maps) {
  int nb_ostreams = 0;
  for (int i = 0; i < run->nb_outputs; i++) nb_ostreams += (int)run->outputs[i].streams.size();
  if (nb_maps > 0 && nb_maps != nb_ostreams)
    return report_failure("Number of stream maps must match number of output streams",
                          "Number of stream maps must match number of output streams\n");
  for (int i = 0; i < nb_maps; i++) {
    if (!valid_stream(run->files, maps[i].file, maps[i].stream))
      return report_failure("Could not find input stream fi,si", "Could not find input stream #%d.%d\n", maps[i].file,
                            maps[i].stream);
    if (!valid_stream(run->files, maps[i].sync_file, maps[i].sync_stream))
      return report_failure("Could not find sync stream fi,si", "Could not find sync stream #%d.%d\n",
                            maps[i].sync_file, maps[i].sync_stream);
  }
  return 0;
}

// The source of an output stream without maps: the first unmapped input
// stream of its kind, else the last of its kind even if already taken;
// -1 when the inputs have none.
int find_source_by_kind(const TranscodeRun *run, AVMediaType type) {
  for (int k = 0; k < (int)run->ist.size(); k++)
    if (run->ist[k]->unmapped && run->ist[k]->stream->codecpar->codec_type == type) return k;
  for (int k = (int)run->ist.size() - 1; k >= 0; k--)
    if (run->ist[k]->stream->codecpar->codec_type == type) return k;
  return -1;
}

// Picks the source and the sync stream of one output stream: the map at its
// position when there are maps, else the inputs' stream of its kind.
int choose_source(TranscodeRun *run, OutputStreamState *ost, const StreamMap *map) {
  AVMediaType type = ost->enc->codec_type;
  if (map) {
    int source = run->files[map->file].first_stream + map->stream;
    if (run->ist[source]->stream->codecpar->codec_type != type)
      return report_failure("Codec type mismatch for mapping ost->file_index,ost->index",
                            "Codec type mismatch for mapping #%d.%d -> #%d.%d\n", map->file, map->stream,
                            ost->file_index, ost->index);
    ost->input_stream_index = source;
    ost->sync_input = run->ist[run->files[map->sync_file].first_stream + map->sync_stream];
  } else {
    int found = find_source_by_kind(run, type);
    if (found < 0)
      return report_failure("Could not find input stream matching output stream",
                            "Could not find input stream matching output stream #%d.%d\n", ost->file_index, ost->index);
    ost->input_stream_index = found;
    ost->sync_input = run->ist[found];
  }
  run->ist[ost->input_stream_index]->unmapped = 0;
  return 0;
}

// One record per stream of every output, each with its source.
int map_output_streams(TranscodeRun *run, const StreamMap *maps, int nb_maps) {
  for (int i = 0, n = 0; i < run->nb_outputs; i++) {
    for (int j = 0; j < (int)run->outputs[i].streams.size(); j++, n++) {
      const OutputStreamSetup &setup = run->outputs[i].streams[j];
      auto *ost = new OutputStreamState{};
      run->ost.push_back(ost);
      ost->file_index = i;
      ost->index = j;
      ost->stream = setup.stream;
      ost->enc = setup.enc;
      ost->stream_copy = setup.stream_copy;
      ost->quality = setup.quality;
      if (choose_source(run, ost, nb_maps > 0 ? &maps[n] : nullptr) < 0) return -1;
    }
  }
  return 0;
}

// A copied stream takes the source's parameters and time base; a local
// header asks for the global header in front of key frames.
int set_up_copy(TranscodeRun *run, OutputStreamState *ost, InputStreamState *ist) {
  AVCodecParameters *src = ist->stream->codecpar;
  AVCodecParameters *par = ost->stream->codecpar;
  // A stream the file cannot hold would be written and then not be found
  // (or be taken for something else) by every reader.
  const AVOutputFormat *fmt = run->outputs[ost->file_index].ctx->oformat;
  if (!format_holds_codec(fmt, src->codec_id))
    return report_failure(
        "The output format cannot hold the codec of a copied stream",
        "Stream #%d.%d cannot be copied: the %s format cannot hold %s %s\n", ost->file_index, ost->index, fmt->name,
        avcodec_get_name(src->codec_id),
        av_get_media_type_string(src->codec_type) ? av_get_media_type_string(src->codec_type) : "data");
  unsigned tag = par->codec_tag;
  if (avcodec_parameters_copy(par, src) < 0) return -1;
  par->codec_tag = tag ? tag : copy_codec_tag(run->outputs[ost->file_index].ctx->oformat, src);
  ost->stream->time_base = ist->stream->time_base;
  ost->enc->codec_type = src->codec_type;
  ost->enc->codec_id = src->codec_id;
  if (src->codec_type != AVMEDIA_TYPE_VIDEO && src->codec_type != AVMEDIA_TYPE_AUDIO &&
      src->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1626);
    abort();
  }
  if (ost->enc->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER) {
    const AVBitStreamFilter *f = av_bsf_get_by_name("dump_extra");
    if (f && av_bsf_alloc(f, &ost->bsf) >= 0) {
      avcodec_parameters_copy(ost->bsf->par_in, src);
      ost->bsf->time_base_in = ost->stream->time_base;
      if (av_bsf_init(ost->bsf) < 0) av_bsf_free(&ost->bsf);
    }
  }
  return 0;
}

int set_up_audio(OutputStreamState *ost, InputStreamState *ist) {
  AVCodecContext *enc = ost->enc;
  AVCodecParameters *src = ist->stream->codecpar;
  ost->sample_fifo = av_fifo_alloc2(262144, 1, AV_FIFO_FLAG_AUTO_GROW);
  if (!ost->sample_fifo) return -1;
  int in_channels = src->ch_layout.nb_channels;
  int out_channels = enc->ch_layout.nb_channels;
  if (in_channels == out_channels) {
    ost->needs_resample = src->sample_rate != enc->sample_rate;
  } else if ((src->codec_id == AV_CODEC_ID_AC3 || src->codec_id == AV_CODEC_ID_DTS) && ist->decoder) {
    // These decoders can mix down themselves; the writer still checks
    // what they deliver.
    av_opt_set_chlayout(ist->decoder->ctx, "downmix", &enc->ch_layout, AV_OPT_SEARCH_CHILDREN);
    ost->needs_resample = src->sample_rate != enc->sample_rate;
  } else {
    ost->needs_resample = 1;
  }
  if (audio_sync_method > 1) ost->needs_resample = 1;
  if (ost->needs_resample && in_channels > 0 && src->sample_rate > 0) {
    AVChannelLayout in_layout{};
    if (src->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in_layout, in_channels);
    else
      av_channel_layout_copy(&in_layout, &src->ch_layout);
    int ret = open_resampler(ost, &in_layout, src->sample_rate);
    av_channel_layout_uninit(&in_layout);
    if (ret < 0) {
      printf("Can't resample.  Aborting.\n");
      hook_message("Can't resample. Aborting.");
      return -1;
    }
  }
  ist->needs_decoding = 1;
  ost->needs_encoding = 1;
  return 0;
}

// The crop and pad bands of the settings, and whether the picture between
// them must be rescaled to fill the encoder's size.
void choose_bands(OutputStreamState *ost, const AVCodecParameters *src) {
  const AVCodecContext *enc = ost->enc;
  ost->needs_crop = crop_top + crop_bottom + crop_left + crop_right != 0;
  ost->needs_pad = pad_top + pad_bottom + pad_left + pad_right != 0;
  ost->needs_resize = enc->width != src->width - (crop_left + crop_right) + (pad_left + pad_right) ||
                      enc->height != src->height - (crop_top + crop_bottom) + (pad_top + pad_bottom);
  if (ost->needs_crop) {
    ost->crop_band_top = crop_top;
    ost->crop_band_bottom = crop_bottom;
    ost->crop_band_left = crop_left;
    ost->crop_band_right = crop_right;
  }
  if (ost->needs_pad) {
    ost->pad_band_top = pad_top;
    ost->pad_band_bottom = pad_bottom;
    ost->pad_band_left = pad_left;
    ost->pad_band_right = pad_right;
  }
}

// The encoder's picture: scaled, converted and padded pictures land here.
int alloc_work_picture(OutputStreamState *ost) {
  const AVCodecContext *enc = ost->enc;
  ost->work_picture = av_frame_alloc();
  if (!ost->work_picture) return -1;
  if (enc->width > 0 && enc->height > 0 && enc->pix_fmt != AV_PIX_FMT_NONE) {
    ost->work_picture->format = enc->pix_fmt;
    ost->work_picture->width = enc->width;
    ost->work_picture->height = enc->height;
    if (av_frame_get_buffer(ost->work_picture, 0) < 0) return -1;
  }
  return 0;
}

int set_up_video(OutputStreamState *ost, InputStreamState *ist) {
  AVCodecContext *enc = ost->enc;
  AVCodecParameters *src = ist->stream->codecpar;
  // A damaged header can leave the input without a picture size; the crop
  // checks below would blame the bands.
  if (src->width <= 0 || src->height <= 0)
    return report_failure("Invalid picture size of the input", "Invalid picture size %dx%d of input stream #%d.%d\n",
                          src->width, src->height, ist->file_index, ist->index);
  // Bands given before the input was known must fit its picture.
  if (crop_left + crop_right >= src->width) return report_failure(HORIZONTAL_CROP_MSG, "%s", HORIZONTAL_CROP_MSG);
  if (crop_top + crop_bottom >= src->height) return report_failure(VERTICAL_CROP_MSG, "%s", VERTICAL_CROP_MSG);
  if (enc->width <= 0 || enc->height <= 0)
    return report_failure("Invalid output frame size", "Invalid output frame size %dx%d\n", enc->width, enc->height);
  choose_bands(ost, src);
  // The pad colour is a YUV triple: an encoder of another pixel format
  // would get its pictures unpadded, so the run stops instead.
  if (ost->needs_pad && !pad_format_supported(enc->pix_fmt))
    return report_failure("Padding needs an encoder with a planar YUV pixel format",
                          "Padding needs an encoder with a planar YUV pixel format, not %s\n",
                          av_get_pix_fmt_name(enc->pix_fmt) ? av_get_pix_fmt_name(enc->pix_fmt) : "none");
  if (alloc_work_picture(ost) < 0) return -1;
  ist->needs_decoding = 1;
  ost->needs_encoding = 1;
  return 0;
}

// What each output stream needs (copy, or decode, convert and encode) and
// its two-pass log.
int choose_processing(TranscodeRun *run) {
  for (int n = 0; n < (int)run->ost.size(); n++) {
    OutputStreamState *ost = run->ost[n];
    InputStreamState *ist = run->ist[ost->input_stream_index];
    if (ost->stream_copy) {
      if (set_up_copy(run, ost, ist) < 0) return -1;
      continue;
    }
    switch (ost->enc->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (set_up_audio(ost, ist) < 0) return -1;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (set_up_video(ost, ist) < 0) return -1;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ost->needs_encoding = 1;
        ist->needs_decoding = 1;
        break;
      default:
        av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", "zantor", 1715);
        abort();
    }
    if (open_pass_log(ost, n) < 0) return -1;
    // Let the description show the encoder's parameters.
    avcodec_parameters_from_context(ost->stream->codecpar, ost->enc);
  }
  return 0;
}

// Describes the outputs and, unless quiet, which input feeds which output.
void print_stream_mapping(const TranscodeRun *run) {
  for (int i = 0; i < run->nb_outputs; i++) av_dump_format(run->outputs[i].ctx, i, run->outputs[i].ctx->url, 1);
  if (verbose < 0) return;
  fprintf(stderr, "Stream mapping:\n");
  for (const OutputStreamState *ost : run->ost) {
    const InputStreamState *ist = run->ist[ost->input_stream_index];
    fprintf(stderr, "  Stream #%d.%d -> #%d.%d", ist->file_index, ist->index, ost->file_index, ost->index);
    if (ost->sync_input != ist) fprintf(stderr, " [sync #%d.%d]", ost->sync_input->file_index, ost->sync_input->index);
    fprintf(stderr, "\n");
  }
}

// A decoder that does not open is named, with the library's reason.
int open_input_decoder(InputStreamState *ist) {
  if (ist->decoder->opened) return 0;
  const int ret = decoder_open(ist->decoder, nullptr);
  if (ret >= 0) return 0;
  char why[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(ret, why, sizeof why);
  return report_failure("Error while opening codec for input stream",
                        "Error while opening codec for input stream #%d.%d (the %s decoder): %s\n", ist->file_index,
                        ist->index, ist->decoder->kind->name, why);
}

// Subtitles are timed in milliseconds; text encoders take the style header
// their decoder makes when it opens.
int prepare_subtitle_encoder(AVCodecContext *enc, InputStreamState *ist) {
  enc->time_base = AVRational{1, 1000};
  if (ist->decoder && open_input_decoder(ist) < 0) return -1;
  AVCodecContext *dec = ist->decoder ? ist->decoder->ctx : nullptr;
  if (dec && dec->subtitle_header && !enc->subtitle_header) {
    enc->subtitle_header = static_cast<uint8_t *>(av_mallocz(dec->subtitle_header_size + 1));
    if (!enc->subtitle_header) return -1;
    memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
    enc->subtitle_header_size = dec->subtitle_header_size;
  }
  return 0;
}

// The parameters an encoder is opened with, as a refusal names them:
// "320x240, yuv420p, 30000/1001 fps, 200 kbit/s" or "96001 Hz, 2 channels,
// 64 kbit/s", and ", pass 2" when it reads a two-pass log.
std::string stream_parameters(const AVCodecContext *enc) {
  char text[256] = "";
  const char *pix_fmt = av_get_pix_fmt_name(enc->pix_fmt);
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    snprintf(text, sizeof text, "%dx%d, %s, %d/%d fps, %g kbit/s", enc->width, enc->height, pix_fmt ? pix_fmt : "?",
             enc->time_base.den, enc->time_base.num, enc->bit_rate / 1000.0);
  else if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    snprintf(text, sizeof text, "%d Hz, %d channel%s, %g kbit/s", enc->sample_rate, enc->ch_layout.nb_channels,
             enc->ch_layout.nb_channels == 1 ? "" : "s", enc->bit_rate / 1000.0);
  else
    snprintf(text, sizeof text, "%s", av_get_media_type_string(enc->codec_type));
  return std::string(text) + (enc->flags & AV_CODEC_FLAG_PASS2 ? ", pass 2" : "");
}

int open_encoder(TranscodeRun *run, OutputStreamState *ost) {
  AVCodecContext *enc = ost->enc;
  const AVCodec *codec = enc->codec ? enc->codec : avcodec_find_encoder(enc->codec_id);
  if (!codec)
    return report_failure("Unsupported codec for output stream",
                          "Unsupported codec for output stream #%d.%d: the libraries have no %s encoder\n",
                          ost->file_index, ost->index, avcodec_get_name(enc->codec_id));
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && prepare_subtitle_encoder(enc, run->ist[ost->input_stream_index]) < 0)
    return -1;
  if (check_quantiser_limits(ost) < 0) return -1;
  // Described before the encoder opens: a failed open clears its layout.
  const std::string parameters = stream_parameters(enc);
  if (int ret = avcodec_open2(enc, codec, nullptr); ret < 0) {
    char why[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(ret, why, sizeof why);
    return report_failure("The encoder refused the output stream's parameters",
                          "Error while opening the encoder %s for output stream #%d.%d (%s): %s\n", codec->name,
                          ost->file_index, ost->index, parameters.c_str(), why);
  }
  avcodec_parameters_from_context(ost->stream->codecpar, enc);
  ost->stream->time_base = enc->time_base;
  copy_coded_side_data(ost->stream, enc);
  run->totals.header_bytes += enc->extradata_size;
  return 0;
}

int open_encoders(TranscodeRun *run) {
  for (OutputStreamState *ost : run->ost)
    if (ost->needs_encoding && open_encoder(run, ost) < 0) return -1;
  return 0;
}

// Whether an output's bytes go to this process's standard output: the pipe
// protocol on its default descriptor or on descriptor 1, or a local path
// that leads to the file standard output is (/dev/stdout, /dev/fd/1).
bool writes_standard_output(const char *url) {
  const char *rest = nullptr;
  if (av_strstart(url, "pipe:", &rest)) {
    char *end = nullptr;
    long fd = strtol(rest, &end, 10);
    return end == rest || fd == STDOUT_FILENO;
  }
  if (!output_is_local_file(url)) return false;
  av_strstart(url, "file:", &url);
  struct stat out, std_out;
  return stat(url, &out) == 0 && fstat(STDOUT_FILENO, &std_out) == 0 && out.st_dev == std_out.st_dev &&
         out.st_ino == std_out.st_ino;
}

// The decoders' own trace lines must not land among output data on
// standard output: they then go to the error stream.
void choose_decoder_trace_stream(const TranscodeRun *run) {
  bool on_stdout = false;
  for (int i = 0; i < run->nb_outputs; i++) {
    const AVFormatContext *oc = run->outputs[i].ctx;
    if (!(oc->oformat->flags & AVFMT_NOFILE) && writes_standard_output(oc->url)) on_stdout = true;
  }
  decoder_set_trace_stream(on_stdout ? stderr : stdout);
}

int open_decoders(TranscodeRun *run) {
  for (InputStreamState *ist : run->ist) {
    if (!ist->needs_decoding) continue;
    if (!ist->decoder)
      return report_failure("Unsupported codec for input stream", "Unsupported codec (id=%d) for input stream #%d.%d\n",
                            (int)ist->stream->codecpar->codec_id, ist->file_index, ist->index);
    if (open_input_decoder(ist) < 0) return -1;
  }
  return 0;
}

// Every input stream's clock starts at its stream's start time; an input
// with a timestamp offset takes its clock from its first packet.
void start_clocks(TranscodeRun *run) {
  for (InputStreamState *ist : run->ist) {
    ist->current_timestamp = 0;
    if (run->inputs[ist->file_index].ts_offset)
      ist->next_timestamp = AV_NOPTS_VALUE;
    else if (ist->stream->start_time != AV_NOPTS_VALUE)
      ist->next_timestamp = av_rescale_q(ist->stream->start_time, ist->stream->time_base, AV_TIME_BASE_Q);
    else
      ist->next_timestamp = 0;
    ist->at_start = 1;
  }
}

int copy_mapped_metadata(TranscodeRun *run, const MetaDataMap *meta_maps, int nb_meta_maps) {
  for (int i = 0; i < nb_meta_maps; i++) {
    const MetaDataMap &m = meta_maps[i];
    if (m.out_file < 0 || m.out_file >= run->nb_outputs)
      return report_failure(nullptr, "Invalid output file index %d map_meta_data(%d,%d)\n", m.out_file, m.out_file,
                            m.in_file);
    if (m.in_file < 0 || m.in_file >= run->nb_inputs)
      return report_failure(nullptr, "Invalid input file index %d map_meta_data(%d,%d)\n", m.in_file, m.out_file,
                            m.in_file);
    copy_metadata(run->outputs[m.out_file].ctx, run->inputs[m.in_file].ctx);
  }
  return 0;
}

// The clock the muxer gives each stream of the output: its time base once
// the header is written (Matroska and FLV count milliseconds, MPEG streams
// 90 kHz, AVI a rate of its own choosing), found by starting the same
// output in memory, so that nothing reaches the file. Empty when that
// start fails (the real one then reports it) or the format writes no file
// of its own.
std::vector<AVRational> muxer_clocks(const OutputFile &file) {
  std::vector<AVRational> clocks;
  const AVFormatContext *oc = file.ctx;
  AVFormatContext *dry = nullptr;
  if ((oc->oformat->flags & AVFMT_NOFILE) || avformat_alloc_output_context2(&dry, oc->oformat, nullptr, oc->url) < 0)
    return clocks;
  dry->flags = oc->flags;
  dry->packet_size = oc->packet_size;
  dry->max_delay = oc->max_delay;
  bool ok = avio_open_dyn_buf(&dry->pb) >= 0;
  for (unsigned i = 0; ok && i < oc->nb_streams; i++) {
    const AVStream *src = oc->streams[i];
    AVStream *st = avformat_new_stream(dry, nullptr);
    ok = st && avcodec_parameters_copy(st->codecpar, src->codecpar) >= 0;
    if (!ok) break;
    st->time_base = src->time_base;
    st->avg_frame_rate = src->avg_frame_rate;
    st->r_frame_rate = src->r_frame_rate;
    st->sample_aspect_ratio = src->sample_aspect_ratio;
  }
  if (ok) {
    AVDictionary *options = nullptr;
    av_dict_copy(&options, file.muxer_options, 0);
    // The real header says what the muxer has to say about the output.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    int ret = avformat_init_output(dry, &options);
    if (ret == AVSTREAM_INIT_IN_WRITE_HEADER) ret = avformat_write_header(dry, nullptr);
    av_log_set_level(level);
    av_dict_free(&options);
    if (ret >= 0)
      for (unsigned i = 0; i < dry->nb_streams; i++) clocks.push_back(dry->streams[i]->time_base);
  }
  if (dry->pb) {
    uint8_t *bytes = nullptr;
    avio_close_dyn_buf(dry->pb, &bytes);
    av_free(bytes);
    dry->pb = nullptr;
  }
  avformat_free_context(dry);
  return clocks;
}

// A picture rate the output's clock cannot count (one tick of it lasts
// longer than a picture, so pictures would share times and the file would
// play far longer than it is) is refused before anything is written.
int refuse_rates_beyond_clocks(const TranscodeRun *run) {
  for (int i = 0; i < run->nb_outputs; i++) {
    const OutputFile &file = run->outputs[i];
    std::vector<AVRational> clocks;
    for (const OutputStreamState *ost : run->ost) {
      if (ost->file_index != i || !ost->needs_encoding || ost->enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      if (clocks.empty()) clocks = muxer_clocks(file);
      if ((size_t)ost->index >= clocks.size()) break;
      const AVRational clock = clocks[ost->index], picture = ost->enc->time_base;
      if (clock.num <= 0 || clock.den <= 0 || picture.num <= 0 || av_cmp_q(clock, picture) <= 0) continue;
      return report_failure("The frame rate is beyond the output's clock",
                            "Frame rate %d/%d of output stream #%d.%d cannot be written: the %s format's clock "
                            "counts %.6g ticks a second\n",
                            picture.den, picture.num, ost->file_index, ost->index, file.ctx->oformat->name,
                            av_q2d(av_inv_q(clock)));
    }
  }
  return 0;
}

int write_headers(TranscodeRun *run) {
  for (int i = 0; i < run->nb_outputs; i++) {
    OutputFile &file = run->outputs[i];
    if (avformat_write_header(file.ctx, &file.muxer_options) < 0)
      return report_failure(nullptr, "Could not write header for output file #%d (incorrect codec parameters ?)\n", i);
  }
  return 0;
}

}  // namespace

int setup_transcode(TranscodeRun *run, const StreamMap *maps, int nb_maps, const MetaDataMap *meta_maps,
                    int nb_meta_maps) {
  // An output whose set-up failed is never written.
  for (int i = 0; i < run->nb_outputs; i++)
    if (!run->outputs[i].ready) return -1;
  if (check_generic_options_taken() < 0) return -1;
  build_input_tables(run);
  if (check_stream_maps(run, maps, nb_maps) < 0 || map_output_streams(run, maps, nb_maps) < 0 ||
      choose_processing(run) < 0)
    return -1;
  print_stream_mapping(run);
  choose_decoder_trace_stream(run);
  if (open_encoders(run) < 0 || open_decoders(run) < 0) return -1;
  start_clocks(run);
  if (copy_mapped_metadata(run, meta_maps, nb_meta_maps) < 0) return -1;
  if (refuse_rates_beyond_clocks(run) < 0) return -1;
  return write_headers(run);
}

void cleanup_transcode(TranscodeRun *run) {
  for (InputStreamState *ist : run->ist) {
    if (!ist) continue;
    swr_free(&ist->to_s16);
    av_channel_layout_uninit(&ist->s16_layout);
    delete ist;
  }
  run->ist.clear();
  for (OutputStreamState *ost : run->ost) {
    if (!ost) continue;
    if (ost->pass_log) fclose(ost->pass_log);
    // The pass-2 log text is ours, whether or not the run got going.
    if (ost->enc) av_freep(&ost->enc->stats_in);
    av_fifo_freep2(&ost->sample_fifo);
    av_frame_free(&ost->work_picture);
    av_frame_free(&ost->last_picture);
    av_buffer_pool_uninit(&ost->work_pool);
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
