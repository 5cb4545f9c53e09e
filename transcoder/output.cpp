// The transcoder's outputs: every output name creates its output context,
// its video and audio streams with the program's own encoder contexts
// configured from the settings, protects an existing file and opens it.
#include "transcoder/formats.h"
#include "transcoder/temporary_names.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include <cerrno>
#include <cstdlib>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Streams one output file may hold (the muxers themselves have no limit).
constexpr size_t MAX_STREAMS_PER_FILE = 20;

// The encoder for an id: the one named on the command line when it serves
// that id, else the library's default encoder.
const AVCodec *encoder_for(AVCodecID id, const AVCodec *named) {
  if (named && named->id == id && av_codec_is_encoder(named)) return named;
  return avcodec_find_encoder(id);
}

// A format whose default video codec it only takes as cover art (an
// attached picture, as MP3 does with PNG) gets no video stream by default.
bool default_video_is_cover_art(const AVOutputFormat *fmt) {
  return avformat_query_codec(fmt, fmt->video_codec, FF_COMPLIANCE_NORMAL) == (int)MKTAG('A', 'P', 'I', 'C');
}

OutputStreamSetup *add_stream(OutputFile *file, const AVCodec *codec, const char *hook) {
  AVFormatContext *oc = file->ctx;
  AVStream *st = file->streams.size() < MAX_STREAMS_PER_FILE ? avformat_new_stream(oc, nullptr) : nullptr;
  AVCodecContext *enc = st ? avcodec_alloc_context3(codec) : nullptr;
  if (!enc) {
    report_failure(hook, "Could not alloc stream\n");
    return nullptr;
  }
  st->id = (int)oc->nb_streams - 1;
  file->streams.push_back(OutputStreamSetup{st, enc, 0, 0.0f});
  return &file->streams.back();
}

// Private encoder options that stand for old generic fields; an encoder
// that lacks one simply does not use it.
void set_private(AVCodecContext *enc, const char *name, const char *value) {
  av_opt_set(enc, name, value, AV_OPT_SEARCH_CHILDREN);
}

void set_private_int(AVCodecContext *enc, const char *name, int64_t value) {
  av_opt_set_int(enc, name, value, AV_OPT_SEARCH_CHILDREN);
}

void set_private_double(AVCodecContext *enc, const char *name, double value) {
  av_opt_set_double(enc, name, value, AV_OPT_SEARCH_CHILDREN);
}

void set_language(AVStream *st, const char **language) {
  if (!*language) return;
  char code[4];
  av_strlcpy(code, *language, sizeof code);
  av_dict_set(&st->metadata, "language", code, 0);
  av_freep(language);
}

// The nearest rate the encoder accepts, when it lists any.
int nearest_sample_rate(const AVCodec *codec, int rate) {
  if (!codec || !codec->supported_samplerates) return rate;
  int best = 0;
  for (const int *r = codec->supported_samplerates; *r; r++) {
    if (*r == rate) return rate;
    // In 64 bits: any int may come from the command line.
    if (!best || std::llabs((int64_t)*r - rate) < std::llabs((int64_t)best - rate)) best = *r;
  }
  return best ? best : rate;
}

// The bit rate the encoder codes when it opens for sound of the stream's
// sample format, channels and quality mode at the rate and bit rate given
// (some, as AC-3, take their nearest one themselves); -1 when it does not
// open. Its complaints are kept quiet: the caller says what it chooses.
int64_t bit_rate_coded(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t bit_rate) {
  AVCodecContext *probe = avcodec_alloc_context3(codec);
  if (!probe) return -1;
  probe->sample_fmt = like->sample_fmt;
  probe->sample_rate = sample_rate;
  probe->time_base = AVRational{1, sample_rate};
  probe->strict_std_compliance = like->strict_std_compliance;
  probe->flags = like->flags & AV_CODEC_FLAG_QSCALE;
  probe->global_quality = like->global_quality;
  probe->bit_rate = bit_rate;
  probe->thread_count = 1;
  int64_t coded = -1;
  // Quiet until the trial encoder is gone: some speak as they close (the
  // AAC encoder's "Qavg: nan" of no samples coded).
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  if (av_channel_layout_copy(&probe->ch_layout, &like->ch_layout) >= 0 && avcodec_open2(probe, codec, nullptr) >= 0)
    coded = probe->bit_rate > 0 ? probe->bit_rate : bit_rate;
  avcodec_free_context(&probe);
  av_log_set_level(level);
  return coded;
}

// The bit rates of MPEG audio, in kbit/s: a frame names its bit rate by an
// index into the list of its layer and MPEG version, and the sample rate
// decides the version (MPEG-1 at 32, 44.1 and 48 kHz, MPEG-2 at the half
// rates, MPEG-2.5, Layer III only, at the quarter rates 8 to 12 kHz).
constexpr int MPEG1_LAYER2_KBITS[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int MPEG1_LAYER3_KBITS[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int MPEG2_KBITS[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// At the quarter rates libmp3lame writes the first eight of MPEG-2's list
// only (8 to 64 kbit/s).
constexpr size_t MPEG25_KBITS = 8;

// The bit rates (kbit/s, ascending) that the MPEG audio frames of the codec
// can name at the sample rate; empty for other codecs.
std::vector<int> mpeg_audio_kbits(AVCodecID id, int sample_rate) {
  auto list = [](const int *begin, size_t count) { return std::vector<int>(begin, begin + count); };
  if (id != AV_CODEC_ID_MP2 && id != AV_CODEC_ID_MP3) return {};
  if (sample_rate >= 32000)
    return id == AV_CODEC_ID_MP2 ? list(MPEG1_LAYER2_KBITS, std::size(MPEG1_LAYER2_KBITS))
                                 : list(MPEG1_LAYER3_KBITS, std::size(MPEG1_LAYER3_KBITS));
  if (sample_rate >= 16000) return list(MPEG2_KBITS, std::size(MPEG2_KBITS));
  return id == AV_CODEC_ID_MP3 ? list(MPEG2_KBITS, MPEG25_KBITS) : std::vector<int>{};
}

// Of the listed bit rates (kbit/s), the one nearest to `asked` (the lower
// of two as near) at which the encoder opens; -1 when it opens at none.
// An MPEG audio encoder codes nothing else: libmp3lame takes any bit rate
// and writes the nearest listed one without a word, the others refuse a
// rate that is not listed (twolame also one that the channels forbid).
int64_t nearest_listed_bit_rate(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t asked,
                                std::vector<int> kbits) {
  std::stable_sort(kbits.begin(), kbits.end(), [asked](int a, int b) {
    return std::llabs(a * INT64_C(1000) - asked) < std::llabs(b * INT64_C(1000) - asked);
  });
  for (int k : kbits)
    if (bit_rate_coded(codec, like, sample_rate, k * INT64_C(1000)) >= 0) return k * INT64_C(1000);
  return -1;
}

// The highest bit rate searched above the asked one, in kbit/s: more than
// any encoder of compressed sound codes for the 24 channels of the largest
// layout.
constexpr int64_t BIT_RATE_SEARCH_TOP_KBITS = INT64_C(1) << 16;

// Opens the encoder at whole kbit/s for one stream's sound.
struct BitRateProbe {
  const AVCodec *codec;
  const AVCodecContext *like;
  int sample_rate;
  int64_t coded_at(int64_t kbits) const { return bit_rate_coded(codec, like, sample_rate, kbits * 1000); }
};

// Between a rate that opens the encoder (kbit/s, coding `coded`) and one
// that does not, the bit rate coded at the last rate that opens it, found
// by halving the distance.
int64_t span_edge(const BitRateProbe &probe, int64_t opens, int64_t coded, int64_t shut) {
  while (std::llabs(shut - opens) > 1) {
    const int64_t middle = opens + (shut - opens) / 2;
    if (const int64_t at = probe.coded_at(middle); at >= 0) {
      opens = middle;
      coded = at;
    } else {
      shut = middle;
    }
  }
  return coded;
}

// The bit rate nearest to `asked` that an encoder which names no list
// codes. Each codes one span for given sound (libvorbis 8 to 42 kbit/s for
// 8 kHz mono, 84 to 1440 for 6 channels at 48 kHz) or takes its nearest
// rate itself (AC-3, AAC), and an open costs up to tens of milliseconds.
// So the distance from the asked rate doubles, below and above in turn,
// until a rate opens the encoder, each step going down by at most a third
// or up by at most a half, so that no span of 2:3 or wider is passed over;
// the edge of the span towards the asked rate is then found by halving.
// In whole kbit/s; -1 when none opens.
int64_t search_bit_rate(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t asked) {
  const BitRateProbe probe{codec, like, sample_rate};
  const int64_t centre = std::max<int64_t>(1, (asked + 500) / 1000);
  int64_t coded = centre * 1000 == asked ? -1 : probe.coded_at(centre);
  if (coded >= 0) return coded;
  // The nearest rates known not to open it, below and above.
  int64_t below = centre, above = centre;
  while (below > 1 || above < BIT_RATE_SEARCH_TOP_KBITS) {
    if (below > 1) {
      const int64_t kbits = std::max<int64_t>({1, 2 * below - centre - 1, below * 2 / 3});
      if ((coded = probe.coded_at(kbits)) >= 0) return span_edge(probe, kbits, coded, below);
      below = kbits;
    }
    if (above < BIT_RATE_SEARCH_TOP_KBITS) {
      const int64_t kbits =
          std::min(BIT_RATE_SEARCH_TOP_KBITS, std::max(above + 1, std::min(2 * above - centre + 1, above * 3 / 2)));
      if ((coded = probe.coded_at(kbits)) >= 0) return span_edge(probe, kbits, coded, above);
      above = kbits;
    }
  }
  return -1;
}

// What the search found last. The channel choice and the bit rate choice
// of a stream ask the same question, and each search opens the encoder
// dozens of times.
struct SearchedBitRate {
  const AVCodec *codec = nullptr;
  AVSampleFormat sample_fmt = AV_SAMPLE_FMT_NONE;
  int sample_rate = 0, strictness = 0, channels = 0;
  AVChannelOrder order = AV_CHANNEL_ORDER_UNSPEC;
  uint64_t mask = 0;
  int64_t asked = 0, found = -1;
};

int64_t searched_bit_rate(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t asked) {
  static SearchedBitRate last;
  const AVChannelLayout &layout = like->ch_layout;
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  const SearchedBitRate now{
      codec, like->sample_fmt, sample_rate, like->strict_std_compliance, layout.nb_channels, layout.order, mask, asked};
  if (last.codec != now.codec || last.sample_fmt != now.sample_fmt || last.sample_rate != now.sample_rate ||
      last.strictness != now.strictness || last.channels != now.channels || last.order != now.order ||
      last.mask != now.mask || last.asked != now.asked) {
    last = now;
    last.found = search_bit_rate(codec, like, sample_rate, asked);
  }
  return last.found;
}

// The bit rate nearest to `asked` (the lower of two as near) that the
// encoder codes for the stream's sound: `asked` itself, or the one the
// encoder chooses, when it opens at it; -1 when it opens at none.
int64_t nearest_bit_rate(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t asked) {
  if (std::vector<int> kbits = mpeg_audio_kbits(codec->id, sample_rate); !kbits.empty())
    return nearest_listed_bit_rate(codec, like, sample_rate, asked, std::move(kbits));
  const int64_t coded = bit_rate_coded(codec, like, sample_rate, asked);
  return coded >= 0 ? coded : searched_bit_rate(codec, like, sample_rate, asked);
}

// Whether the encoder writes exactly this bit rate for the stream's sound.
bool codes_bit_rate(const AVCodec *codec, const AVCodecContext *like, int sample_rate, int64_t bit_rate) {
  if (std::vector<int> kbits = mpeg_audio_kbits(codec->id, sample_rate); !kbits.empty())
    return nearest_listed_bit_rate(codec, like, sample_rate, bit_rate, std::move(kbits)) == bit_rate;
  return bit_rate_coded(codec, like, sample_rate, bit_rate) == bit_rate;
}

// Whether the encoder opens for the stream's sound as set, or else at
// some bit rate (quality mode and lossless sound have none to change).
bool encoder_opens(const AVCodec *codec, const AVCodecContext *enc) {
  if (bit_rate_coded(codec, enc, enc->sample_rate, enc->bit_rate) >= 0) return true;
  return !(enc->flags & AV_CODEC_FLAG_QSCALE) && enc->bit_rate > 0 &&
         nearest_bit_rate(codec, enc, enc->sample_rate, enc->bit_rate) > 0;
}

// Whether the encoder opens for the stream's sound at sample rate `rate`,
// with its bit rate or else some other (lossless sound has none to
// search: its samples make its bit rate).
bool opens_at_rate(const AVCodec *codec, AVCodecContext *enc, int rate) {
  enc->sample_rate = rate;
  const AVCodecDescriptor *desc = avcodec_descriptor_get(codec->id);
  if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS)) return bit_rate_coded(codec, enc, rate, enc->bit_rate) >= 0;
  return encoder_opens(codec, enc);
}

// The common sample rates, from telephone to studio sound.
constexpr int COMMON_SAMPLE_RATES[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100,  48000,
                                       64000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

// From `from`, a rate the encoder opens at, toward `asked`, one it does
// not: the last rate before the edge, halving the way on multiples of 10
// (FLAC codes rates above 65534 Hz only in tens), then in single Hz.
int rate_edge_toward(const AVCodec *codec, AVCodecContext *enc, int from, int asked) {
  const int dir = asked > from ? 1 : -1;
  int good = from, bad = asked;
  while ((int64_t)(bad - good) * dir > 10) {
    int mid = good + (bad - good) / 2;
    mid -= mid % 10;
    if ((int64_t)(mid - good) * dir <= 0 || (int64_t)(bad - mid) * dir <= 0) break;
    if (opens_at_rate(codec, enc, mid))
      good = mid;
    else
      bad = mid;
  }
  for (int r = good + dir; r != bad && opens_at_rate(codec, enc, r); r += dir) good = r;
  return good;
}

// For an encoder that lists no sample rates: the rate nearest to `asked`
// (the lower of two as near) at which it opens for the stream's sound (as
// set in enc, sample format, bit rate and quality mode, with the layout of
// up to two of the channels: a count it cannot take is the channel
// search's), or `asked` when it opens there or at none. FLAC codes 1 to
// 65534 Hz and multiples of 10 up to 655340 Hz; libvorbis at 64 kbit/s no
// rate below 8000 Hz nor 96000 Hz.
int nearest_openable_sample_rate(const AVCodec *codec, AVCodecContext *enc, int asked) {
  if (!codec || codec->supported_samplerates || asked <= 0) return asked;
  av_channel_layout_uninit(&enc->ch_layout);
  av_channel_layout_default(&enc->ch_layout, std::clamp(audio_channels, 1, 2));
  int best = asked;
  if (!opens_at_rate(codec, enc, asked)) {
    std::vector<int> candidates(std::begin(COMMON_SAMPLE_RATES), std::end(COMMON_SAMPLE_RATES));
    for (int step : {1, 10, 100, 1000}) {
      const int below = asked - asked % step;
      candidates.push_back(below == asked ? asked - step : below);
      candidates.push_back(below + step);
    }
    int64_t best_distance = INT64_MAX;
    for (int r : candidates) {
      const int64_t distance = std::llabs((int64_t)r - asked);
      if (r <= 0 || distance > best_distance || (distance == best_distance && r > best)) continue;
      if (opens_at_rate(codec, enc, r)) {
        best = r;
        best_distance = distance;
      }
    }
    if (best != asked) best = rate_edge_toward(codec, enc, best, asked);
  }
  enc->sample_rate = best;
  av_channel_layout_uninit(&enc->ch_layout);
  return best;
}

// The most channels that a channel layout of the libraries has.
int most_layout_channels() {
  int most = 0;
  void *it = nullptr;
  while (const AVChannelLayout *layout = av_channel_layout_standard(&it)) most = std::max(most, layout->nb_channels);
  return most;
}

// Vorbis, Opus and FLAC list no layouts but fix one for each channel
// count: 3 channels are left, right and centre (3.0) and 4 the front and
// back pairs (quad), where the libraries' defaults are 2.1 and 4.0, whose
// third channel is a low-frequency one and whose fourth a back centre.
// Their other counts are the defaults. Given a default, such an encoder
// writes the channels as its own layout's, each where another belongs.
// The mask of that layout, 0 when the encoder takes the default.
uint64_t counted_layout(AVCodecID id, int n) {
  if (id != AV_CODEC_ID_VORBIS && id != AV_CODEC_ID_OPUS && id != AV_CODEC_ID_FLAC) return 0;
  return n == 3 ? AV_CH_LAYOUT_SURROUND : n == 4 ? AV_CH_LAYOUT_QUAD : 0;
}

// The layout the encoder is given for n channels: the libraries' default
// one of the count when the encoder lists it or lists none (or the one
// its format fixes for the count), else the first one it lists with the
// count (ALAC lists 3.0, 6.1 and 7.1, not the defaults 2.1, 6.1 with a
// front centre and 7.1 with side channels). False when it lists none with
// the count, or the count has no layout that the resampler mixes into.
bool encoder_layout(const AVCodec *codec, int n, AVChannelLayout *layout) {
  av_channel_layout_uninit(layout);
  av_channel_layout_default(layout, n);
  if (!codec || !codec->ch_layouts) {
    if (const uint64_t fixed = codec ? counted_layout(codec->id, n) : 0)
      return av_channel_layout_from_mask(layout, fixed) >= 0;
    return layout->order == AV_CHANNEL_ORDER_NATIVE;
  }
  const AVChannelLayout *first = nullptr;
  for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; l++) {
    if (l->nb_channels != n) continue;
    if (!av_channel_layout_compare(l, layout)) return true;
    if (!first) first = l;
  }
  av_channel_layout_uninit(layout);
  return first && av_channel_layout_copy(layout, first) >= 0;
}

// Sets enc's layout to the one of the channel count nearest to `asked`
// (the smaller of two as near) with which the encoder opens for the
// stream's sound: MP2 and MP3 list 1 or 2 channels, ALAC up to 8, TrueHD
// 2, 5 and 6; libvorbis, FLAC and AAC list none and code up to 8, WMA 2.
// False when it opens with none (TrueHD without -strict -2): enc then has
// the default layout of `asked`, and the encoder's own refusal fails the
// set-up before anything is written.
bool encoder_channel_count(const AVCodec *codec, AVCodecContext *enc, int asked) {
  auto opens_with = [&](int n) { return encoder_layout(codec, n, &enc->ch_layout) && encoder_opens(codec, enc); };
  if (codec) {
    const int most = std::max(asked, most_layout_channels());
    for (int distance = 0; asked - distance >= 1 || asked + distance <= most; distance++) {
      if (asked - distance >= 1 && opens_with(asked - distance)) return true;
      if (distance > 0 && asked + distance <= most && opens_with(asked + distance)) return true;
    }
  }
  av_channel_layout_uninit(&enc->ch_layout);
  av_channel_layout_default(&enc->ch_layout, asked);
  return false;
}

// The sample rates of the encoder's list at which it codes the bit rate,
// as "32000, 44100 or 48000 Hz".
std::string rates_for_bit_rate(const AVCodec *codec, const AVCodecContext *like, int64_t bit_rate) {
  std::vector<int> rates;
  for (const int *r = codec->supported_samplerates; r && *r; r++)
    if (codes_bit_rate(codec, like, *r, bit_rate)) rates.push_back(*r);
  std::sort(rates.begin(), rates.end());
  std::string text;
  for (size_t i = 0; i < rates.size(); i++)
    text += (i == 0 ? "" : i + 1 == rates.size() ? " or " : ", ") + std::to_string(rates[i]);
  return rates.empty() ? "another sample rate" : text + " Hz";
}

// An audio bit rate the encoder cannot code at the stream's rate and
// channels becomes the nearest one it can (enc->bit_rate; the asked one
// stays in audio_bit_rate). On the output of a disc target (target, its
// name), the target's bit rate is part of the disc's format: a rate that
// cannot carry it is refused, naming the rates that can; false then.
bool take_codable_bit_rate(AVCodecContext *enc, const AVCodec *codec, const char *target) {
  const int sample_rate = enc->sample_rate;
  // Lossless sound (PCM, FLAC) has the bit rate its samples make.
  const AVCodecDescriptor *desc = codec ? avcodec_descriptor_get(codec->id) : nullptr;
  if (!codec || (desc && (desc->props & AV_CODEC_PROP_LOSSLESS)) || enc->bit_rate <= 0 || sample_rate <= 0 ||
      (enc->flags & AV_CODEC_FLAG_QSCALE))
    return true;
  const int64_t asked = enc->bit_rate;
  if (!target || !audio_bit_rate_target) {
    // None found: the encoder's own refusal fails the set-up.
    if (int64_t best = nearest_bit_rate(codec, enc, sample_rate, asked); best > 0) enc->bit_rate = best;
    return true;
  }
  if (codes_bit_rate(codec, enc, sample_rate, asked)) return true;
  refuse_option_value("The sample rate does not fit the target",
                      "The sample rate %d Hz does not fit the %s target: its %g kbit/s %s sound needs %s\n",
                      audio_sample_rate, target, asked / 1000.0, codec->name,
                      rates_for_bit_rate(codec, enc, asked).c_str());
  return false;
}

// The file has other sound than asked for (or than the input's): one line
// for each of the rate, the channel count and the bit rate that changed.
void print_sound_changes(const AVCodecContext *enc, const char *name) {
  if (verbose < 0) return;
  const int channels = enc->ch_layout.nb_channels;
  if (enc->sample_rate != audio_sample_rate && audio_sample_rate > 0)
    fprintf(stderr, "%s cannot code the sample rate %d Hz: using %d Hz, the nearest it can\n", name, audio_sample_rate,
            enc->sample_rate);
  if (channels != audio_channels && audio_channels > 0)
    fprintf(stderr, "%s: writing %d audio channel%s instead of %d\n", name, channels, channels == 1 ? "" : "s",
            audio_channels);
  if (enc->bit_rate != audio_bit_rate && enc->bit_rate > 0)
    fprintf(stderr,
            "%s cannot code the bit rate %g kbit/s for %d channel%s at %d Hz: using %g kbit/s, the nearest it can\n",
            name, audio_bit_rate / 1000.0, channels, channels == 1 ? "" : "s", enc->sample_rate,
            enc->bit_rate / 1000.0);
}

// The fixed-quality scales of the encoders that take one for sound (the
// quality given with -aq): a value beyond the scale is refused, not cut.
struct QualityScale {
  const char *encoder;
  double lo, hi;
};
constexpr QualityScale quality_scales[] = {
    {"libmp3lame", 0, 9.999},  // LAME's VBR quality, 0 best
    {"libvorbis", -1, 10},     // tenths of Vorbis quality
};

void refuse_quality_outside_scale(const AVCodec *codec, float quality) {
  if (!codec) return;
  for (const QualityScale &s : quality_scales)
    if (!strcmp(codec->name, s.encoder) && !(quality >= s.lo && quality <= s.hi))
      refuse_option_value(OUT_OF_RANGE_HOOK, "Value %g of option '-aq' is out of range for %s (%g to %g)\n",
                          (double)quality, s.encoder, s.lo, s.hi);
}

// The sample format the encoder takes; 16-bit when it can.
AVSampleFormat encoder_sample_format(const AVCodec *codec) {
  if (!codec || !codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  AVSampleFormat format = codec->sample_fmts[0];
  for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; f++)
    if (*f == AV_SAMPLE_FMT_S16) format = AV_SAMPLE_FMT_S16;
  return format;
}

// The path a local output name stands for (without a "file:" prefix).
const char *local_path(const char *name) {
  const char *path = name;
  av_strstart(name, "file:", &path);
  return path;
}

// The regular file a local output finally lands in: the path itself when
// it is a regular file or nothing yet, the file a symbolic link leads to
// (renaming then replaces that file, and the link stays). Empty when the
// path leads to something written directly: a FIFO, a device, a dangling
// link, a directory (whose open then fails with its reason).
std::string final_file_path(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? path : "";
  if (S_ISREG(st.st_mode)) return path;
  if (!S_ISLNK(st.st_mode)) return "";
  char *real = realpath(path, nullptr);
  if (!real) return "";
  std::string target = real;
  free(real);
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return target;
}

// Whether another output of this run writes to `path`.
bool held_by_another_output(const OutputFile *file, const std::string &path) {
  for (int i = 0; i < nb_output_files; i++)
    if (&output_files[i] != file && output_files[i].created_path == path) return true;
  return false;
}

// Creates a new, empty temporary file for `file`, named after `target` in
// the folder of `target`, with `mode` (before the umask), or the owner and
// permissions of `like` when given; its path, or "" with errno telling why
// no file can be made there. A name that another output of this run writes
// to, or that a file of someone else's holds, gets a number after the
// process id.
std::string create_temporary_file(const OutputFile *file, const std::string &target, mode_t mode,
                                  const struct stat *like) {
  long name_max = name_limit_for(target);
  for (int n = 1; n <= TEMPORARY_NAME_TRIES; n++) {
    std::string temp = output_temporary_path(target, (long)getpid(), name_max, n);
    if (held_by_another_output(file, temp)) continue;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
      // Left by an earlier process that had this id and died before its end.
      unlink(temp.c_str());
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd < 0 && errno == EEXIST && n < TEMPORARY_NAME_TRIES) continue;
    if (fd < 0) return "";
    if (like) {
      // The owner first, as a change of owner clears the set-id bits. Only
      // the superuser may give a file away: for others it stays theirs.
      int given = fchown(fd, like->st_uid, like->st_gid);
      (void)given;
      fchmod(fd, like->st_mode & 07777);
    }
    close(fd);
    return temp;
  }
  errno = EEXIST;
  return "";
}

// Remembers the regular file an output is written to, so that a run that
// fails can take it away again. Pipes and devices are not remembered.
void note_created_file(OutputFile *file, const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  file->created_path = path;
  file->created_dev = st.st_dev;
  file->created_ino = st.st_ino;
}

// Header placement is also recorded on the generic codec context, where
// later streams and the writers read it.
void add_default_flags(int flags, int flags2) {
  if (default_codec_context) {
    default_codec_context->flags |= flags;
    default_codec_context->flags2 |= flags2;
  }
}

// The rate-control settings start at the classic MPEG encoders' own
// defaults. An encoder with other defaults of its own (libx264 refuses the
// classic set) keeps them unless the user changed the setting.
template <typename T>
void set_if_changed(T *field, T value, T start) {
  if (value != start) *field = value;
}

}  // namespace

int codec_thread_count(const AVCodec *codec, int requested) {
  if (!codec || requested <= 1) return 1;
  int caps = codec->capabilities;
  // Decoders split frames or slices among threads and gain from them. Of
  // the encoders only those with frame threads or threads of their own
  // (libx264 and the like) gain: the slice threads of the MPEG family cut
  // each picture into slices with their own contexts, which costs more
  // time and CPU than it saves at the sizes these roads encode.
  int useful = av_codec_is_encoder(codec)
                   ? AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS
                   : AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
  return caps & useful ? requested : 1;
}

int output_is_local_file(const char *name) {
  const char *protocol = avio_find_protocol_name(name);
  return protocol && !strcmp(protocol, "file");
}

std::vector<AVRational> encoder_frame_rates(const AVCodec *codec, int strictness) {
  // The MPEG-1 video encoder lists the eight rates of the standard's frame
  // rate codes first, then unofficial ones (15, 12, 10, 5 fps) that it
  // refuses unless the strictness allows unofficial extensions. The MPEG-2
  // encoder codes every rate of its list (from 1/1 up, with the frame rate
  // extension), so its list stays whole.
  constexpr size_t MPEG1_STANDARD_RATES = 8;
  std::vector<AVRational> rates;
  for (const AVRational *p = codec->supported_framerates; p && p->den; p++) rates.push_back(*p);
  if (codec->id == AV_CODEC_ID_MPEG1VIDEO && strictness > FF_COMPLIANCE_UNOFFICIAL &&
      rates.size() > MPEG1_STANDARD_RATES)
    rates.resize(MPEG1_STANDARD_RATES);
  rates.push_back(AVRational{0, 0});
  return rates;
}

AVRational nearest_frame_rate(const AVRational *supported, AVRational requested) {
  AVRational best = supported[0];
  AVRational best_error = {INT_MAX, 1};
  for (const AVRational *p = supported; p->den; p++) {
    AVRational error = av_sub_q(requested, *p);
    if (error.num < 0) error.num = -error.num;
    if ((int64_t)error.num * best_error.den < (int64_t)best_error.num * error.den) {
      best_error = error;
      best = *p;
    }
  }
  return best;
}

// The largest quantiser of the encoders of the MPEG rate control: their
// bit streams code it in 5 bits, and a higher -qmax or -lmax codes as 31.
constexpr int MPEG_QUANTISER_MAX = 31;

// The quantisers the encoder codes pictures with, lo..hi: its qmin..qmax
// within its lagrange limits (lmin..lmax). False for an encoder without
// such limits: only the encoders of the MPEG rate control have them, and
// only they read overrides.
static bool picture_quantiser_range(const AVCodecContext *enc, int *lo, int *hi) {
  int64_t lmin = 0, lmax = 0;
  if (!enc->priv_data || av_opt_get_int(enc->priv_data, "lmin", 0, &lmin) < 0 ||
      av_opt_get_int(enc->priv_data, "lmax", 0, &lmax) < 0)
    return false;
  *lo = (int)std::max<int64_t>(enc->qmin, (lmin + FF_QP2LAMBDA - 1) / FF_QP2LAMBDA);
  *hi = (int)std::min<int64_t>({enc->qmax, lmax / FF_QP2LAMBDA, MPEG_QUANTISER_MAX});
  return *lo <= *hi;
}

int parse_rc_override(AVCodecContext *enc, const char *text) {
  std::vector<RcOverrideItem> items;
  const bool read = read_rc_override(text, &items);
  if (items.empty()) return -1;
  // A quantiser the encoder does not code pictures with would be moved to
  // the nearest one it does without a word: it is refused.
  int lo = 0, hi = 0;
  if (picture_quantiser_range(enc, &lo, &hi)) {
    for (const RcOverrideItem &item : items) {
      if (item.q > 0 && (item.q < lo || item.q > hi)) {
        refuse_option_value("Rate control override out of range",
                            "Quantiser %d of option '-rc_override' is outside the range %d to %d that %s codes "
                            "with -qmin, -qmax, -lmin and -lmax as given\n",
                            item.q, lo, hi, avcodec_get_name(enc->codec_id));
        return -2;
      }
    }
  }
  auto *overrides = static_cast<RcOverride *>(av_calloc(items.size(), sizeof(RcOverride)));
  if (!overrides) return -1;
  for (size_t i = 0; i < items.size(); i++) {
    const RcOverrideItem &item = items[i];
    overrides[i].start_frame = item.start;
    overrides[i].end_frame = item.end;
    if (item.q > 0) {
      // The rate control takes the quantiser in lagrange units (in 64 bits:
      // an encoder that reads no overrides has no range for it).
      overrides[i].qscale = (int)std::min<int64_t>((int64_t)item.q * FF_QP2LAMBDA, INT_MAX);
      overrides[i].quality_factor = 1.0f;
    } else {
      overrides[i].qscale = 0;
      // In 64 bits: -INT_MIN does not fit an int.
      overrides[i].quality_factor = (float)(-(int64_t)item.q / 100.0);
    }
  }
  av_freep(&enc->rc_override);
  enc->rc_override = overrides;
  enc->rc_override_count = (int)items.size();
  return read ? 0 : -1;
}

void scan_input_kinds(int *has_video, int *has_audio) {
  *has_video = *has_audio = 0;
  for (int i = 0; i < nb_input_files; i++) {
    AVFormatContext *ic = input_files[i].ctx;
    for (unsigned j = 0; j < ic->nb_streams; j++) {
      switch (ic->streams[j]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          *has_video = 1;
          break;
        case AVMEDIA_TYPE_AUDIO:
          *has_audio = 1;
          break;
        default:
          // Data, subtitles, attachments: not a kind that decides.
          break;
      }
    }
  }
}

namespace {

// Codec tag and where the stream's headers go: globally when asked (bit 0
// of global_header) or, when nothing is asked, when the format wants it;
// locally in every keyframe when asked (bit 1).
void set_stream_headers(AVCodecContext *enc, const AVFormatContext *oc, int tag, int global_header) {
  if (tag) enc->codec_tag = tag;
  if ((global_header & 1) || (!global_header && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    add_default_flags(AV_CODEC_FLAG_GLOBAL_HEADER, 0);
  }
  if (global_header & 2) {
    enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    add_default_flags(0, AV_CODEC_FLAG2_LOCAL_HEADER);
  }
}

// The frame size with the pad bands. Pad bands that make a picture the
// scaler and encoders cannot take (or that overflow) leave the size 0:
// the set-up refuses the stream.
void set_padded_size(AVCodecContext *enc) {
  int64_t width = (int64_t)frame_width + pad_right + pad_left;
  int64_t height = (int64_t)frame_height + pad_top + pad_bottom;
  if (width > 0 && height > 0 &&
      (width > INT_MAX || height > INT_MAX || av_image_check_size((unsigned)width, (unsigned)height, 0, nullptr) < 0)) {
    report_failure("Padded frame size is too large", "Padded frame size %" PRId64 "x%" PRId64 " is too large\n", width,
                   height);
    width = height = 0;
  }
  enc->width = (int)width;
  enc->height = (int)height;
}

// MPEG-1 video codes a pixel's height over its width as one of 14 values
// (here in ten-thousandths); MPEG-2 video codes square pixels or one of the
// display aspects 4:3, 16:9 and 2.21:1 of the whole picture; DV marks its
// picture 4:3 or 16:9 (wide from 1.7 up); Flash video states no shape, so
// its pixels are shown square.
const int mpeg1_pixel_heights[] = {10000, 6735, 7031,  7615,  8055,  8437,  8935,
                                   9157,  9815, 10255, 10695, 10950, 11575, 12015};
const AVRational mpeg2_display_aspects[] = {{4, 3}, {16, 9}, {221, 100}};
const AVRational dv_display_aspects[] = {{4, 3}, {16, 9}};

// The sample aspect that shows a width x height picture at a display aspect.
AVRational sample_aspect_for(AVRational display, int width, int height) {
  AVRational sar;
  av_reduce(&sar.num, &sar.den, (int64_t)display.num * height, (int64_t)display.den * width, INT_MAX);
  return sar;
}

// The sample aspects an encoder can write for a width x height picture;
// none for the encoders that write any.
std::vector<AVRational> codable_sample_aspects(AVCodecID codec, int width, int height) {
  std::vector<AVRational> codable;
  AVRational sar;
  if (codec == AV_CODEC_ID_MPEG1VIDEO) {
    for (int pixel_height : mpeg1_pixel_heights) {
      av_reduce(&sar.num, &sar.den, 10000, pixel_height, INT_MAX);
      codable.push_back(sar);
    }
  } else if (codec == AV_CODEC_ID_MPEG2VIDEO) {
    codable.push_back(AVRational{1, 1});
    for (AVRational display : mpeg2_display_aspects) codable.push_back(sample_aspect_for(display, width, height));
  } else if (codec == AV_CODEC_ID_DVVIDEO) {
    for (AVRational display : dv_display_aspects) codable.push_back(sample_aspect_for(display, width, height));
  } else if (codec == AV_CODEC_ID_FLV1) {
    codable.push_back(AVRational{1, 1});
  }
  return codable;
}

// An encoder that codes a few pixel shapes only writes the nearest one it
// has: the stream takes that one, so that the container says what the
// pictures say, and a picture whose shape changes visibly (more than 3 %;
// a 16:9 picture on an NTSC Video CD loses 2 %) gets a line naming the
// shape written. An encoder that codes any shape writes the one asked,
// without a word. An aspect that does not fit the picture at all is left
// for the refusal. `asked` is the pixel shape asked for as it was given:
// the stream's own is its nearest fraction of terms up to 255, and the
// line names the aspect asked, not that fraction's (256:1 is no 255).
void take_codable_aspect(AVCodecContext *enc, const AVCodec *codec, double asked) {
  const AVRational stored = enc->sample_aspect_ratio;
  if (!(asked > 0) || stored.num <= 0 || stored.den <= 0 || enc->width <= 0 || enc->height <= 0 ||
      av_image_check_sar((unsigned)enc->width, (unsigned)enc->height, stored) < 0)
    return;
  const std::vector<AVRational> codable = codable_sample_aspects(enc->codec_id, enc->width, enc->height);
  if (codable.empty()) return;
  double best_error = INFINITY;
  for (AVRational sar : codable) {
    // Measured by the shape of the picture: 2 % wider counts as 2 % narrower.
    const double error = std::fabs(std::log(av_q2d(sar) / asked));
    if (error < best_error) {
      best_error = error;
      enc->sample_aspect_ratio = sar;
    }
  }
  if (best_error > std::log(1.03) && verbose >= 0) {
    const double picture = (double)enc->width / enc->height;
    fprintf(stderr, "%s cannot code the display aspect %.3g: using %.3g, the nearest it can\n",
            codec ? codec->name : avcodec_get_name(enc->codec_id), asked * picture,
            av_q2d(enc->sample_aspect_ratio) * picture);
  }
}

// A pixel's shape is stored as width and height of at most 255 each (as
// MPEG-4 part 2 and H.263 code it, and as the nearest fraction is taken
// here for every encoder): the nearest such shape to sar, or 1:0, which no
// picture fits, when sar lies beyond 255:1 or 1:255 (by more than a float's
// rounding), so that the aspect is refused rather than cut to 255:1.
AVRational storable_sample_aspect(double sar) {
  constexpr double MOST = 255 * (1 + 1e-6);
  if (!(sar <= MOST && sar * MOST >= 1)) return AVRational{1, 0};
  return av_d2q(sar, 255);
}

// The pixel format: the one of the pictures (or -pix_fmt), else the first
// the encoder lists. Pictures are converted to it anyway; a format the
// user asked for with -pix_fmt that the file does not get is named in one
// line, with the formats the encoder codes.
void take_codable_pixel_format(AVCodecContext *enc, const AVCodec *codec) {
  enc->pix_fmt = (AVPixelFormat)frame_pix_fmt;
  if (!codec || !codec->pix_fmts) return;
  const AVPixelFormat *p = codec->pix_fmts;
  while (*p != AV_PIX_FMT_NONE && *p != enc->pix_fmt) p++;
  if (*p != AV_PIX_FMT_NONE) return;
  enc->pix_fmt = codec->pix_fmts[0];
  if (frame_pix_fmt != pix_fmt_option_value || frame_pix_fmt == AV_PIX_FMT_NONE || verbose < 0) return;
  std::string codable;
  for (p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
    if (const char *name = av_get_pix_fmt_name(*p)) codable += (codable.empty() ? "" : ", ") + std::string(name);
  const char *asked = av_get_pix_fmt_name((AVPixelFormat)frame_pix_fmt);
  fprintf(stderr, "%s cannot code the pixel format %s, only %s: using %s\n", codec->name, asked ? asked : "?",
          codable.c_str(), av_get_pix_fmt_name(enc->pix_fmt));
}

// Frame rate, size, aspect and pixel format, each one the encoder takes.
void set_video_picture(OutputStreamSetup *ost, const AVCodec *codec) {
  AVCodecContext *enc = ost->enc;
  enc->time_base = AVRational{frame_rate_base, frame_rate};
  const AVRational asked = {frame_rate, frame_rate_base};
  // The MPEG-4 encoder counts time in at most 16 bits per second (a time
  // base denominator below 65536): a rate such as 1000000/66667 becomes the
  // nearest one with a smaller clock (15/1).
  constexpr int MPEG4_CLOCK_MAX = 65535;
  bool clock_too_fine = codec && codec->id == AV_CODEC_ID_MPEG4 && frame_rate > MPEG4_CLOCK_MAX && frame_rate_base > 0;
  if (codec && (codec->supported_framerates || clock_too_fine)) {
    AVRational best = asked;
    if (codec->supported_framerates)
      best = nearest_frame_rate(encoder_frame_rates(codec, strict).data(), asked);
    else
      av_reduce(&best.num, &best.den, asked.num, asked.den, MPEG4_CLOCK_MAX);
    enc->time_base = AVRational{best.den, best.num};
    // The file then plays at another rate than the one asked for (or the
    // input's): say so, once per stream.
    if (asked.num > 0 && asked.den > 0 && av_cmp_q(best, asked) != 0 && verbose >= 0)
      fprintf(stderr, "%s cannot code the frame rate %d/%d: using %d/%d, the nearest it can\n", codec->name, asked.num,
              asked.den, best.num, best.den);
  }
  set_padded_size(enc);
  // Without a known width there is no aspect to speak of.
  const double asked_sar =
      frame_width > 0 && frame_aspect_ratio > 0 ? (double)frame_aspect_ratio * frame_height / frame_width : 0;
  enc->sample_aspect_ratio = asked_sar > 0 ? storable_sample_aspect(asked_sar) : AVRational{0, 1};
  take_codable_aspect(enc, codec, asked_sar);
  ost->stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  take_codable_pixel_format(enc, codec);
}

// The quantisers that the encoders of the MPEG rate control code a fixed
// quality (-qscale) with: qmin..qmax, at most 31; their lagrange limits
// bind the rate control only. False for the other encoders (those without
// lagrange limits), whose scales differ.
bool fixed_quantiser_range(const AVCodecContext *enc, int *lo, int *hi) {
  int64_t lmin = 0;
  if (!enc->priv_data || av_opt_get_int(enc->priv_data, "lmin", 0, &lmin) < 0) return false;
  *lo = enc->qmin;
  *hi = std::min(enc->qmax, MPEG_QUANTISER_MAX);
  return *lo <= *hi;
}

// A fixed quality beyond the quantisers the encoder codes with would be
// coded with the nearest one while the status line shows the value asked:
// the stream takes that nearest one, named in one line. (A value within
// half a step of the range rounds into it.)
void take_codable_quality(OutputStreamSetup *ost, const AVCodec *codec) {
  AVCodecContext *enc = ost->enc;
  int lo = 0, hi = 0;
  if (!(video_qscale > 0) || !fixed_quantiser_range(enc, &lo, &hi)) return;
  const double half_step = 0.5;
  int used = 0;
  if (video_qscale >= hi + half_step)
    used = hi;
  else if (video_qscale < lo - half_step)
    used = lo;
  else
    return;
  ost->quality = (float)(FF_QP2LAMBDA * used);
  enc->global_quality = (int)ost->quality;
  if (verbose >= 0)
    fprintf(stderr, "%s cannot code the quantiser scale %g, only %d to %d: using %d, the nearest it can\n",
            codec ? codec->name : avcodec_get_name(enc->codec_id), (double)video_qscale, lo, hi, used);
}

// Group of pictures, fixed quality, matrices and the quantiser limits.
void set_video_quantizers(OutputStreamSetup *ost, const AVCodec *codec) {
  AVCodecContext *enc = ost->enc;
  if (intra_only)
    enc->gop_size = 0;
  else
    set_if_changed(&enc->gop_size, gop_size, 12);
  if (video_qscale || same_quality) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    ost->quality = FF_QP2LAMBDA * video_qscale;
    enc->global_quality = (int)ost->quality;
  }
  // The library frees the matrices with the context: each gets a copy.
  if (intra_matrix) enc->intra_matrix = static_cast<uint16_t *>(av_memdup(intra_matrix, 64 * sizeof(uint16_t)));
  if (inter_matrix) enc->inter_matrix = static_cast<uint16_t *>(av_memdup(inter_matrix, 64 * sizeof(uint16_t)));
  set_private_int(enc, "mepre", pre_me);
  if (b_frames) enc->max_b_frames = b_frames;
  set_if_changed(&enc->qmin, video_qmin, 2);
  set_if_changed(&enc->qmax, video_qmax, 31);
  set_private_int(enc, "lmin", video_lmin);
  set_private_int(enc, "lmax", video_lmax);
  set_private_double(enc, "qsquish", video_qsquish);
  enc->mb_lmin = video_mb_lmin;
  enc->mb_lmax = video_mb_lmax;
  set_if_changed(&enc->max_qdiff, video_qdiff, 3);
  set_if_changed(&enc->qblur, video_qblur, 0.5f);
  set_if_changed(&enc->qcompress, video_qcomp, 0.5f);
  if (video_rc_eq) set_private(enc, "rc_eq", video_rc_eq);
  enc->workaround_bugs = workaround_bugs;
  enc->thread_count = codec_thread_count(codec, thread_count);
  take_codable_quality(ost, codec);
}

// The bits of the largest rate-control buffer a video bit stream names:
// MPEG-1 names it in 10 bits of 16384-bit units (2046 kByte), and a larger
// one would be written cut to its low bits. The others name larger ones
// than the option reaches (MPEG-2 and MPEG-4 in 18 bits of such units).
int largest_coded_buffer(AVCodecID id) {
  constexpr int MPEG1_BUFFER_UNITS = 1023, BUFFER_UNIT_BITS = 16384;
  return id == AV_CODEC_ID_MPEG1VIDEO ? MPEG1_BUFFER_UNITS * BUFFER_UNIT_BITS : INT_MAX;
}

// The rate control's buffer, limits and quantiser factors. A buffer the
// bit stream cannot name becomes the largest it can, with a line.
void set_video_rate_control(AVCodecContext *enc) {
  enc->rc_max_rate = video_rc_max_rate;
  enc->rc_min_rate = video_rc_min_rate;
  enc->rc_buffer_size = std::min(video_rc_buffer_size, largest_coded_buffer(enc->codec_id));
  if (enc->rc_buffer_size != video_rc_buffer_size && verbose >= 0)
    fprintf(stderr, "%s cannot code the buffer size %d kByte: using %d kByte, the nearest it can\n",
            avcodec_get_name(enc->codec_id), video_rc_buffer_size / 8192, enc->rc_buffer_size / 8192);
  // In 64 bits: three times a buffer of more than 682 MB overflows 32.
  enc->rc_initial_buffer_occupancy = (int)((int64_t)enc->rc_buffer_size * 3 / 4);
  set_if_changed(&enc->i_quant_factor, video_i_qfactor, -0.8f);
  set_private_double(enc, "rc_buf_aggressivity", video_rc_buffer_aggressivity);
  set_private_double(enc, "rc_init_cplx", video_rc_initial_cplx);
  set_if_changed(&enc->b_quant_factor, video_b_qfactor, 1.25f);
  set_if_changed(&enc->i_quant_offset, video_i_qoffset, 0.0f);
  set_if_changed(&enc->b_quant_offset, video_b_qoffset, 1.25f);
  enc->intra_dc_precision = intra_dc_precision - 8;
  enc->strict_std_compliance = strict;
}

// Motion estimation, frame skipping, packet size and the pass.
void set_video_search_and_pass(AVCodecContext *enc) {
  set_private_int(enc, "error_rate", error_rate);
  set_private_int(enc, "sc_threshold", sc_threshold);
  set_if_changed(&enc->me_range, me_range, 0);
  set_private_int(enc, "mepc", me_penalty_compensation);
  set_private_int(enc, "skip_threshold", frame_skip_threshold);
  set_private_int(enc, "skip_factor", frame_skip_factor);
  set_private_int(enc, "skip_exp", frame_skip_exp);
  if (packet_size) set_private_int(enc, "ps", packet_size);
  if (video_scan_offset) set_private_int(enc, "scan_offset", 1);
  if (do_psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
  if (const char *me = motion_est_name(me_method)) set_private(enc, "motion_est", me);
  if (pass_number == 1)
    enc->flags |= AV_CODEC_FLAG_PASS1;
  else if (pass_number)
    enc->flags |= AV_CODEC_FLAG_PASS2;
}

// The encoder context from the video settings. False when the rate-control
// overrides do not parse or are out of range (the failure is reported).
bool configure_video_encoder(OutputStreamSetup *ost, AVCodecID id, const AVCodec *codec) {
  AVCodecContext *enc = ost->enc;
  enc->codec_id = id;
  apply_generic_options(enc, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  enc->bit_rate = video_bit_rate;
  enc->bit_rate_tolerance = video_bit_rate_tolerance;
  set_video_picture(ost, codec);
  set_video_quantizers(ost, codec);
  if (int parsed = video_rc_override ? parse_rc_override(enc, video_rc_override) : 0) {
    if (parsed == -1) report_failure("error parsing rc_override", "error parsing rc_override\n");
    return false;
  }
  set_video_rate_control(enc);
  set_video_search_and_pass(enc);
  return true;
}

// A seekable file in memory that a trial muxer writes and its demuxer
// reads back (AVI fills in its header's sizes at the end).
struct MemoryFile {
  std::vector<uint8_t> data;
  size_t at = 0;
};

int memory_read(void *opaque, uint8_t *buf, int size) {
  auto *m = static_cast<MemoryFile *>(opaque);
  const size_t n = std::min((size_t)size, m->data.size() - std::min(m->at, m->data.size()));
  if (n == 0) return AVERROR_EOF;
  memcpy(buf, m->data.data() + m->at, n);
  m->at += n;
  return (int)n;
}

int memory_write(void *opaque, uint8_t *buf, int size) {
  auto *m = static_cast<MemoryFile *>(opaque);
  if (m->data.size() < m->at + size) m->data.resize(m->at + size);
  memcpy(m->data.data() + m->at, buf, size);
  m->at += size;
  return size;
}

int64_t memory_seek(void *opaque, int64_t offset, int whence) {
  auto *m = static_cast<MemoryFile *>(opaque);
  if (whence == AVSEEK_SIZE) return (int64_t)m->data.size();
  whence &= ~AVSEEK_FORCE;
  const int64_t to = whence == SEEK_CUR   ? (int64_t)m->at + offset
                     : whence == SEEK_END ? (int64_t)m->data.size() + offset
                                          : offset;
  if (to < 0) return AVERROR(EINVAL);
  m->at = (size_t)to;
  return to;
}

// A byte stream over the memory file, for writing or for reading.
AVIOContext *memory_stream(MemoryFile *file, bool writing) {
  constexpr int BUFFER = 4096;
  auto *buffer = static_cast<uint8_t *>(av_malloc(BUFFER));
  AVIOContext *pb = buffer ? avio_alloc_context(buffer, BUFFER, writing, file, writing ? nullptr : memory_read,
                                                writing ? memory_write : nullptr, memory_seek)
                           : nullptr;
  if (!pb) av_free(buffer);
  return pb;
}

void memory_stream_free(AVIOContext **pb) {
  if (*pb) av_freep(&(*pb)->buffer);
  avio_context_free(pb);
}

// Writes one black picture of a small raw picture stream of pixel format
// f, tagged as the raw video encoder tags it (its raw fourcc, or none, and
// its bits per pixel), in format into file. False when the muxer refuses.
bool write_raw_trial(const AVOutputFormat *format, AVPixelFormat f, MemoryFile *file) {
  constexpr int SIDE = 16;
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, format, nullptr, nullptr) < 0) return false;
  AVStream *st = avformat_new_stream(oc, nullptr);
  oc->pb = st ? memory_stream(file, true) : nullptr;
  AVPacket *pkt = av_packet_alloc();
  const int size = av_image_get_buffer_size(f, SIDE, SIDE, 1);
  bool written = false;
  if (oc->pb && pkt && size > 0 && av_new_packet(pkt, size) >= 0) {
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = f;
    par->width = par->height = SIDE;
    par->codec_tag = avcodec_pix_fmt_to_codec_tag(f);
    par->bits_per_coded_sample = av_get_bits_per_pixel(av_pix_fmt_desc_get(f));
    st->time_base = AVRational{1, 25};
    memset(pkt->data, 0, size);
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->pts = pkt->dts = 0;
    pkt->duration = 1;
    written = avformat_write_header(oc, nullptr) >= 0 && av_write_frame(oc, pkt) >= 0 && av_write_trailer(oc) >= 0;
    avio_flush(oc->pb);
  }
  av_packet_free(&pkt);
  memory_stream_free(&oc->pb);
  avformat_free_context(oc);
  return written;
}

// The pixel format that format's demuxer reads back from the raw picture
// stream of pixel format f that its muxer writes (write_raw_trial);
// AV_PIX_FMT_NONE when either refuses (a muxer that knows no demuxer of
// its name, say). A trial only: the caller keeps it quiet.
AVPixelFormat raw_format_read_back(const AVOutputFormat *format, AVPixelFormat f) {
  const AVInputFormat *demuxer = av_find_input_format(format->name);
  MemoryFile file;
  if (!demuxer || !write_raw_trial(format, f, &file)) return AV_PIX_FMT_NONE;
  file.at = 0;
  AVPixelFormat back = AV_PIX_FMT_NONE;
  AVIOContext *pb = memory_stream(&file, false);
  AVFormatContext *ic = pb ? avformat_alloc_context() : nullptr;
  if (ic) {
    ic->pb = pb;
    if (avformat_open_input(&ic, nullptr, demuxer, nullptr) >= 0) {
      if (avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams == 1)
        back = (AVPixelFormat)ic->streams[0]->codecpar->format;
      avformat_close_input(&ic);
    }
  }
  memory_stream_free(&pb);
  return back;
}

// A muxer that knows no tag for raw pictures of a pixel format writes them
// anyway, with a warning that the file will be unreadable, and the file
// reads back as another format (AVI stores 4:2:0, 4:2:2, packed YUV, grey,
// BGR and RGBA, not 4:4:4, planar RGB or 10-bit). Raw pictures then take
// the nearest format that the output stores and the scaler makes, with a
// line when the user asked for the format; none found keeps the format.
void take_storable_raw_format(AVCodecContext *enc, const AVOutputFormat *format) {
  if (enc->codec_id != AV_CODEC_ID_RAWVIDEO || enc->pix_fmt == AV_PIX_FMT_NONE || enc->codec_tag) return;
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  const AVPixelFormat asked = enc->pix_fmt;
  std::vector<AVPixelFormat> stored;
  // A trial that does not run (MOV and Matroska refuse some formats
  // themselves, with their reason) leaves the format to the real muxer.
  if (const AVPixelFormat back = raw_format_read_back(format, asked); back != asked && back != AV_PIX_FMT_NONE) {
    for (const AVPixFmtDescriptor *d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d)) {
      const AVPixelFormat f = av_pix_fmt_desc_get_id(d);
      if (f != asked && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL) && sws_isSupportedOutput(f) &&
          raw_format_read_back(format, f) == f)
        stored.push_back(f);
    }
  }
  av_log_set_level(level);
  if (stored.empty()) return;
  stored.push_back(AV_PIX_FMT_NONE);
  enc->pix_fmt = avcodec_find_best_pix_fmt_of_list(stored.data(), asked, 0, nullptr);
  if (asked == pix_fmt_option_value && verbose >= 0)
    fprintf(stderr, "%s cannot store raw pictures in the pixel format %s: using %s, the nearest it can\n", format->name,
            av_get_pix_fmt_name(asked), av_get_pix_fmt_name(enc->pix_fmt));
}

// The video steps after the stream is made: headers, then the encoder
// unless the stream is copied. False when the stream is refused (reported).
bool set_up_video_stream(OutputStreamSetup *ost, const OutputFile *file, AVCodecID id, const AVCodec *codec) {
  set_stream_headers(ost->enc, file->ctx, video_codec_tag, video_global_header);
  if (ost->stream_copy) return true;
  if (!configure_video_encoder(ost, id, codec)) return false;
  take_storable_raw_format(ost->enc, file->ctx->oformat);
  return true;
}

// The audio steps: headers, the encoder's channels, sample format and
// rate (a copied stream keeps the settings' channels and rate), language.
bool set_up_audio_stream(OutputStreamSetup *ost, const OutputFile *file, AVCodecID id, const AVCodec *codec) {
  AVCodecContext *enc = ost->enc;
  // Audio has no header setting of its own: the format decides.
  set_stream_headers(enc, file->ctx, audio_codec_tag, 0);
  int sample_rate = audio_sample_rate;
  if (ost->stream_copy) {
    av_channel_layout_default(&enc->ch_layout, audio_channels);
  } else {
    apply_generic_options(enc, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    enc->codec_id = id;
    enc->bit_rate = audio_bit_rate;
    if (audio_qscale != -99999.0f) {
      refuse_quality_outside_scale(codec, audio_qscale);
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      ost->quality = FF_QP2LAMBDA * audio_qscale;
      enc->global_quality = (int)ost->quality;
    }
    enc->strict_std_compliance = strict;
    enc->sample_fmt = encoder_sample_format(codec);
    // A rate the encoder cannot take becomes the nearest one it can
    // (an FLV may carry 5512 Hz, which no MP3 encoder accepts).
    sample_rate = nearest_sample_rate(codec, audio_sample_rate);
    sample_rate = nearest_openable_sample_rate(codec, enc, sample_rate);
  }
  enc->sample_rate = sample_rate;
  enc->time_base = AVRational{1, sample_rate > 0 ? sample_rate : 1};
  // The channels once the rest of the sound is set: whether the encoder
  // opens with a count may depend on the rate and the bit rate.
  // The lines name what is written: none when the encoder opens with no
  // channel count, as then nothing is. (A target's checks run either way.)
  if (!ost->stream_copy) {
    const bool opens = encoder_channel_count(codec, enc, std::max(audio_channels, 1));
    if (take_codable_bit_rate(enc, codec, file->target) && opens)
      print_sound_changes(enc, codec ? codec->name : avcodec_get_name(id));
  }
  set_language(ost->stream, &audio_language);
  return true;
}

// The subtitle steps: the generic options and the codec unless the stream
// is copied, then the language.
bool set_up_subtitle_stream(OutputStreamSetup *ost, const OutputFile *, AVCodecID id, const AVCodec *) {
  if (!ost->stream_copy) {
    apply_generic_options(ost->enc, AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ost->enc->codec_id = id;
  }
  set_language(ost->stream, &subtitle_language);
  return true;
}

// The steps of one kind of output stream after the stream is made; false
// when the stream is refused (reported).
typedef bool (*StreamSetUp)(OutputStreamSetup *ost, const OutputFile *file, AVCodecID id, const AVCodec *codec);

// What sets one kind of output stream apart: the settings that choose its
// codec (reset once a stream has taken them) and its own steps.
struct StreamKind {
  AVMediaType type;
  AVCodecID *codec_id;
  const AVCodec **codec;
  int *stream_copy;
  int *disable;              // NULL: the kind cannot be disabled
  bool format_default;       // without a codec id, the format's default for the kind
  const char *failure_hook;  // when the stream cannot be made
  StreamSetUp set_up;
};

// A StreamKind from its fields in order (a call keeps the tables below
// short).
constexpr StreamKind stream_kind(AVMediaType type, AVCodecID *codec_id, const AVCodec **codec, int *stream_copy,
                                 int *disable, bool format_default, const char *failure_hook, StreamSetUp set_up) {
  return StreamKind{type, codec_id, codec, stream_copy, disable, format_default, failure_hook, set_up};
}

const StreamKind VIDEO_STREAM = stream_kind(AVMEDIA_TYPE_VIDEO, &video_codec_id, &video_codec, &video_stream_copy,
                                            &video_disable, true, "Could not alloc stream", set_up_video_stream);
const StreamKind AUDIO_STREAM =
    stream_kind(AVMEDIA_TYPE_AUDIO, &audio_codec_id, &audio_codec, &audio_stream_copy, &audio_disable, true,
                "Could not alloc stream(new_audio_stream)", set_up_audio_stream);
const StreamKind SUBTITLE_STREAM =
    stream_kind(AVMEDIA_TYPE_SUBTITLE, &subtitle_codec_id, &subtitle_codec, &subtitle_stream_copy, nullptr, false,
                "Could not alloc stream(opt_new_subtitle_stream)", set_up_subtitle_stream);

// Adds a stream of the kind to the output with its encoder context set up
// from the settings, then resets the kind's codec settings for the next
// stream. A stream that cannot be made or is refused leaves them as they
// are.
void new_output_stream(OutputFile *file, const StreamKind &kind) {
  AVFormatContext *oc = file->ctx;
  AVCodecID id = AV_CODEC_ID_NONE;
  const AVCodec *codec = nullptr;
  if (!*kind.stream_copy) {
    id = *kind.codec_id;
    const AVCodec *named = *kind.codec;
    if (id == AV_CODEC_ID_NONE && kind.format_default) {
      // The codec of the output's target, else the format's.
      named = kind.type == AVMEDIA_TYPE_VIDEO   ? file->target_video_codec
              : kind.type == AVMEDIA_TYPE_AUDIO ? file->target_audio_codec
                                                : nullptr;
      id = named ? named->id : av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, kind.type);
    }
    codec = encoder_for(id, named);
  }
  OutputStreamSetup *ost = add_stream(file, codec, kind.failure_hook);
  if (!ost) return;
  ost->enc->codec_type = kind.type;
  ost->enc->thread_count = codec_thread_count(codec, thread_count);
  ost->stream_copy = *kind.stream_copy ? 1 : 0;
  if (!kind.set_up(ost, file, id, codec)) return;
  if (kind.disable) *kind.disable = 0;
  *kind.codec_id = AV_CODEC_ID_NONE;
  *kind.codec = nullptr;
  *kind.stream_copy = 0;
}

// The output that -newvideo, -newaudio and -newsubtitle add to: the last
// one given; NULL (reported with hook) before the first.
OutputFile *last_output_file(const char *hook) {
  if (nb_output_files <= 0) {
    report_failure(hook, "At least one output file must be specified\n");
    return nullptr;
  }
  return &output_files[nb_output_files - 1];
}

}  // namespace

void new_video_stream(OutputFile *file) { new_output_stream(file, VIDEO_STREAM); }

void new_audio_stream(OutputFile *file) { new_output_stream(file, AUDIO_STREAM); }

// The encoders ignore a sample aspect ratio that leaves less than one
// pixel of the picture's other side ("ignoring invalid SAR"): an aspect
// that gives one, or a pixel shape beyond 255:1 either way (set as 1:0),
// is refused like any other value that cannot be used.
static void refuse_unusable_aspect(const OutputFile *file, size_t first_stream) {
  for (size_t i = first_stream; i < file->streams.size(); i++) {
    const AVCodecContext *enc = file->streams[i].enc;
    // A stream without a picture size has no shape to check (a padded size
    // too large for a picture was reported already).
    if (file->streams[i].stream_copy || enc->codec_type != AVMEDIA_TYPE_VIDEO || enc->sample_aspect_ratio.num == 0 ||
        enc->width <= 0 || enc->height <= 0)
      continue;
    if (av_image_check_sar((unsigned)enc->width, (unsigned)enc->height, enc->sample_aspect_ratio) < 0)
      refuse_option_value("The aspect ratio does not fit the picture.",
                          "Aspect ratio %g does not fit a %dx%d picture\n", (double)frame_aspect_ratio, enc->width,
                          enc->height);
  }
}

void opt_new_video_stream(const char *) {
  if (OutputFile *file = last_output_file("At least one output file must be specified(opt_new_video_stream)")) {
    size_t before = file->streams.size();
    new_video_stream(file);
    refuse_unusable_aspect(file, before);
  }
}

void opt_new_audio_stream(const char *) {
  if (OutputFile *file = last_output_file("At least one output file must be specified(opt_new_audio_stream)"))
    new_audio_stream(file);
}

void opt_new_subtitle_stream(const char *) {
  if (OutputFile *file = last_output_file("At least one output file must be specified"))
    new_output_stream(file, SUBTITLE_STREAM);
}

namespace {

// The output context for a name, in the forced format or the one the name
// suggests; null when there is none (the failure is reported). The guess
// is this output's own: the next output guesses from its own name.
AVFormatContext *new_output_context(const char *name) {
  const AVOutputFormat *format = forced_output_format ? forced_output_format : av_guess_format(nullptr, name, nullptr);
  if (!format) {
    report_failure("Unable for find a suitable output format", "Unable for find a suitable output format for '%s'\n",
                   name);
    return nullptr;
  }
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, format, nullptr, name) < 0 || !oc) {
    report_failure("Unable for find a suitable output format", "Unable for find a suitable output format for '%s'\n",
                   name);
    return nullptr;
  }
  // An output that blocks (a FIFO nobody reads) gives up on a stop signal.
  oc->interrupt_callback = interrupt_output_callback();
  return oc;
}

void reset_output_file(OutputFile *file, AVFormatContext *oc) {
  file->ctx = oc;
  file->streams.clear();
  file->ready = 0;
  file->muxer_options = nullptr;
  file->packets = 0;
  file->finished = 0;
  file->created_path.clear();
  file->final_path.clear();
  file->copy_over_fd = -1;
  file->target = nullptr;
  file->target_video_codec = file->target_audio_codec = nullptr;
}

// A video and an audio stream when the format and the settings want them
// and the inputs have that kind.
void add_default_streams(OutputFile *file) {
  const AVOutputFormat *fmt = file->ctx->oformat;
  int use_video = (fmt->video_codec != AV_CODEC_ID_NONE && !default_video_is_cover_art(fmt)) || video_stream_copy ||
                  video_codec_id != AV_CODEC_ID_NONE;
  int use_audio = fmt->audio_codec != AV_CODEC_ID_NONE || audio_stream_copy || audio_codec_id != AV_CODEC_ID_NONE;
  if (nb_input_files > 0) {
    int has_video, has_audio;
    scan_input_kinds(&has_video, &has_audio);
    if (!has_video) use_video = 0;
    if (!has_audio) use_audio = 0;
  }
  if (audio_disable) use_audio = 0;
  if (video_disable) use_video = 0;
  if (use_video) new_video_stream(file);
  if (use_audio) new_audio_stream(file);
}

// Frees an output that got no stream, encoders and context.
void discard_output_file(OutputFile *file) {
  for (auto &s : file->streams) avcodec_free_context(&s.enc);
  file->streams.clear();
  avformat_free_context(file->ctx);
  file->ctx = nullptr;
}

void set_output_metadata(AVFormatContext *oc) {
  if (recording_timestamp) {
    char when[32];
    time_t t = (time_t)recording_timestamp;
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    av_dict_set(&oc->metadata, "creation_time", when, 0);
  }
  auto set_text = [oc](const char *key, const char *value) {
    if (value) {
      char text[512];
      av_strlcpy(text, value, sizeof text);
      av_dict_set(&oc->metadata, key, text, 0);
    }
  };
  set_text("title", title);
  set_text("artist", author);
  set_text("copyright", copyright);
  set_text("comment", comment);
}

// While the question waits, a stop signal ends the run at once: nothing
// was opened for writing yet, so nothing is lost.
void on_signal_at_question(int) {
  static const char line[] = "\nInterrupted: nothing was converted\n";
  ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
  (void)written;
  _exit(1);
}

// The answer to the existing-file question: its first character, EOF when
// standard input ends.
int read_answer() {
  static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction at_question, before[3];
  memset(&at_question, 0, sizeof at_question);
  at_question.sa_handler = on_signal_at_question;
  sigemptyset(&at_question.sa_mask);
  for (int i = 0; i < 3; i++) {
    sigaction(stop_signals[i], nullptr, &before[i]);
    // A signal ignored from the start stays ignored here too.
    if (!interrupt_signal_ignored(stop_signals[i])) sigaction(stop_signals[i], &at_question, nullptr);
  }
  // A stop signal that came before the question is its answer.
  int c = interrupt_requested() ? EOF : getchar();
  for (int i = 0; i < 3; i++) sigaction(stop_signals[i], &before[i], nullptr);
  return c;
}

// Whether the output may be written: always, unless it names an existing
// local file and the user, asked, does not say yes. Every name the
// libraries would write as a local file is protected, colons and all.
bool may_write_output(const char *name) {
  if (file_overwrite || !output_is_local_file(name) || avio_check(name, 0) < 0) return true;
  if (input_from_stdin) {
    report_failure("File already exists. Exiting.", "File '%s' already exists. Exiting.\n", name);
    return false;
  }
  fprintf(stderr, "File '%s' already exists. Overwrite ? [y/N] ", name);
  hook_message("File already exists. Overwrite?[y/N]");
  fflush(stderr);
  int c = read_answer();
  if (c == EOF || toupper(c) != 'Y') {
    report_failure("Not overwritting - exiting", "Not overwriting - exiting\n");
    return false;
  }
  return true;
}

// Closes the output's byte stream; the close error (negative) or 0.
int close_output_io(OutputFile *file) {
  AVFormatContext *oc = file->ctx;
  if (!oc || (oc->oformat->flags & AVFMT_NOFILE)) return 0;
  return avio_closep(&oc->pb);
}

// Opens the byte stream of an output on `target` (a local path when
// is_path, else the name as given); false after reporting why it failed.
bool open_output_stream(OutputFile *file, const char *name, const std::string &target, bool is_path) {
  // Outputs, like inputs, are local files and pipes only.
  AVDictionary *protocols = nullptr;
  av_dict_set(&protocols, "protocol_whitelist", "file,pipe", 0);
  // A path is opened through the file protocol whatever it looks like (a
  // colon in it names no protocol).
  std::string url = is_path ? "file:" + target : target;
  int opened = avio_open2(&file->ctx->pb, url.c_str(), AVIO_FLAG_WRITE, &file->ctx->interrupt_callback, &protocols);
  av_dict_free(&protocols);
  if (opened < 0) {
    char reason[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(opened, reason, sizeof reason);
    report_failure("Could not open file(opt_output_file)", "Could not open '%s': %s\n", name, reason);
    return false;
  }
  return true;
}

// Opens the output's byte stream on its new temporary file, which a stop
// signal that ends the process at once removes too.
bool open_temporary(OutputFile *file, const char *name, const std::string &temp, const std::string &final_path) {
  int slot = (int)(file - output_files);
  interrupt_note_temporary(slot, temp.c_str());
  if (!open_output_stream(file, name, temp, true)) {
    unlink(temp.c_str());
    interrupt_forget_temporary(slot);
    return false;
  }
  note_created_file(file, temp.c_str());
  file->final_path = final_path;
  return true;
}

// Where its folder takes no new file (`refused`: the reason), the file at
// the output's name is written over only once the output is complete: the
// output goes to a temporary file in the temporary folder and is copied
// over the file at the end, so the file keeps its owner, its mode and,
// until then, every byte. A file that cannot be written, or a temporary
// folder that takes no new file either, refuses the output before anything
// is touched.
bool open_for_copy_over(OutputFile *file, const char *name, const std::string &final_path, int refused) {
  int fd = open(final_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    // No file there: nothing can be made where the folder refuses.
    report_failure("Could not open file(opt_output_file)", "Could not open '%s': %s\n", name,
                   strerror(errno == ENOENT ? refused : errno));
    return false;
  }
  std::string folder = temporary_folder();
  std::string temp = create_temporary_file(file, path_in(folder, file_name_of(final_path)), 0600, nullptr);
  if (temp.empty()) {
    int err = errno;
    close(fd);
    report_failure("Could not open file(opt_output_file)",
                   "Could not open '%s': its folder takes no new file, and neither does the temporary folder '%s': "
                   "%s\n",
                   name, folder.c_str(), strerror(err));
    return false;
  }
  if (!open_temporary(file, name, temp, final_path)) {
    close(fd);
    return false;
  }
  file->copy_over_fd = fd;
  fprintf(stderr,
          "The folder of '%s' takes no new file: the output is written in '%s' first and copied over the file when "
          "complete\n",
          name, folder.c_str());
  return true;
}

// Opens the output's file for writing; false when it may not or cannot be
// (the failure is reported). A regular file is written under its temporary
// name beside it and renamed when complete, so that its name never holds a
// half-written file; where its folder takes no new file, it is written in
// the temporary folder and copied over the file when complete. Pipes and
// devices are written directly.
bool open_output_io(OutputFile *file, const char *name) {
  if (!output_is_local_file(name)) return open_output_stream(file, name, name, false);
  const char *path = local_path(name);
  std::string final_path = final_file_path(path);
  if (final_path.empty()) {
    // A FIFO, a device, a dangling link, a directory (whose open fails
    // with its reason): opened as it is.
    if (!open_output_stream(file, name, path, true)) return false;
    note_created_file(file, path);
    return true;
  }
  struct stat st;
  bool exists = stat(final_path.c_str(), &st) == 0;
  std::string temp = create_temporary_file(file, final_path, 0666, exists ? &st : nullptr);
  if (!temp.empty()) return open_temporary(file, name, temp, final_path);
  int err = errno;
  if (err == EACCES || err == EPERM || err == EROFS) return open_for_copy_over(file, name, final_path, err);
  report_failure("Could not open file(opt_output_file)", "Could not open '%s': %s\n", name, strerror(err));
  return false;
}

// An input offset (-itsoffset) that carries the output past the end of
// that clock (the input's end, moved by the offset, or the recording time
// when that comes first, and the muxer's preload) is refused before
// anything is written: such a file could only be written with its times
// wrapped.
void refuse_offset_past_clock(const AVOutputFormat *fmt) {
  if (!clock_wraps_at_33_bits(fmt)) return;
  constexpr double clock_end = 8589934592.0 / 90000;
  for (int i = 0; i < nb_input_files; i++) {
    const InputFile &in = input_files[i];
    if (in.asked_offset <= 0) continue;
    const AVFormatContext *ic = in.ctx;
    double end = (double)(in.ts_offset - start_time) / AV_TIME_BASE;
    if (ic->start_time != AV_NOPTS_VALUE) end += (double)ic->start_time / AV_TIME_BASE;
    if (ic->duration != AV_NOPTS_VALUE) end += (double)ic->duration / AV_TIME_BASE;
    if (recording_time > 0) end = std::min(end, (double)recording_time / AV_TIME_BASE);
    end += mux_preload;
    if (end < clock_end) continue;
    refuse_option_value(
        "The input offset goes past the output's clock",
        "-itsoffset %.15g carries '%s' to %.1f s, past the %lld s that the %s format's clock counts (33 "
        "bits at 90 kHz)\n",
        (double)in.asked_offset / AV_TIME_BASE, ic->url, end, (long long)clock_end, fmt->name);
  }
}

void set_muxer_options(OutputFile *file) {
  AVFormatContext *oc = file->ctx;
  oc->packet_size = mux_packet_size;
  if (mux_rate) av_dict_set_int(&file->muxer_options, "muxrate", mux_rate, 0);
  if (oc->priv_data && av_opt_find(oc->priv_data, "preload", nullptr, 0, 0))
    av_dict_set_int(&file->muxer_options, "preload", (int64_t)(mux_preload * 1000000), 0);
  oc->max_delay = (int)(mux_max_delay * 1000000);
  if (oc->priv_data && av_opt_find(oc->priv_data, "loop", nullptr, 0, 0))
    av_dict_set_int(&file->muxer_options, "loop", loop_output, 0);
}

// Registers the output named by name, or reports why it cannot be made.
void add_output_file(const char *name) {
  if (nb_output_files >= MAX_FILES) {
    report_failure("Too many output files", "Too many output files (at most %d)\n", MAX_FILES);
    output_files_unmade++;
    return;
  }
  AVFormatContext *oc = new_output_context(name);
  if (!oc) {
    output_files_unmade++;
    return;
  }
  const AVOutputFormat *fmt = oc->oformat;
  OutputFile &file = output_files[nb_output_files];
  reset_output_file(&file, oc);
  file.target = output_target();
  file.target_video_codec = output_target_codec(AVMEDIA_TYPE_VIDEO);
  file.target_audio_codec = output_target_codec(AVMEDIA_TYPE_AUDIO);
  add_default_streams(&file);
  refuse_unusable_aspect(&file, 0);
  if (oc->nb_streams == 0) {
    // The usual cause: sound asked of a file that has none.
    int has_video = 0, has_audio = 0;
    scan_input_kinds(&has_video, &has_audio);
    bool audio_only = fmt->audio_codec != AV_CODEC_ID_NONE &&
                      (fmt->video_codec == AV_CODEC_ID_NONE || default_video_is_cover_art(fmt));
    if (nb_input_files > 0 && !has_audio && audio_only) {
      std::string inputs =
          nb_input_files == 1 ? "'" + std::string(input_files[0].ctx->url) + "' has" : "The inputs have";
      report_failure(NO_SOUND_FOR_AUDIO_OUTPUT_HOOK, "%s no sound to write to the audio-only output '%s'\n",
                     inputs.c_str(), name);
    } else {
      report_failure("No audio or video streams available", "No audio or video streams available\n");
    }
    output_files_failed++;
    discard_output_file(&file);
    return;
  }
  set_output_metadata(oc);
  refuse_offset_past_clock(fmt);

  nb_output_files++;

  if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(oc->url)) {
    hook_message("error while opening oc->filename(opt_output_file)");
    return;
  }
  // The file itself is opened when the run starts (open_output_files), and
  // an existing one is asked about once the whole command line is known
  // (confirm_output_files): a command line with a refused value neither
  // asks nor opens anything.
  set_muxer_options(&file);
  file.ready = 1;
}

}  // namespace

void opt_output_file(const char *name) {
  if (!strcmp(name, "-")) name = "pipe:";
  // The norm of a target given for this output is the one it has now.
  settle_target();
  add_output_file(name);
  // The formats forced before an output name (a target's too), -an and -vn
  // are that output's alone, whether or not it could be made: the next
  // output starts without them. The other settings stay for every later
  // output, a target's as well.
  end_target();
  forced_output_format = nullptr;
  forced_input_format = nullptr;
  forced_image_format = nullptr;
  audio_disable = 0;
  video_disable = 0;
}

int confirm_output_files() {
  int result = 0;
  for (int i = 0; i < nb_output_files; i++) {
    OutputFile &f = output_files[i];
    if (!f.ready || (f.ctx->oformat->flags & AVFMT_NOFILE) || may_write_output(f.ctx->url)) continue;
    f.ready = 0;
    result = -1;
  }
  return result;
}

int open_output_files() {
  int result = 0;
  for (int i = 0; i < nb_output_files; i++) {
    OutputFile &f = output_files[i];
    if (!f.ready || (f.ctx->oformat->flags & AVFMT_NOFILE) || f.ctx->pb) continue;
    if (!open_output_io(&f, f.ctx->url)) {
      f.ready = 0;
      result = -1;
    }
  }
  return result;
}

namespace {

// Writes all of `size` bytes; 0, or the errno of the failed write.
int write_all(int fd, const char *buf, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    buf += n;
    size -= (size_t)n;
  }
  return 0;
}

// Copies the bytes of `from` over the file `to` from its start and cuts it
// to their length; 0, or the errno of the failure. The room is reserved
// first where the file system can, so a disk too full for it fails before
// the file changes.
int copy_file_over(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return errno;
  if (st.st_size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return errno;
  if (lseek(to, 0, SEEK_SET) != 0) return errno;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (int err = write_all(to, buf.data(), (size_t)n)) return err;
  }
  return ftruncate(to, st.st_size) != 0 ? errno : 0;
}

// Copies the complete output from its temporary file over the file at its
// name, which keeps its owner and mode, and removes the temporary file;
// 0, or a negative error after reporting why the copy failed. Stop signals
// wait until the copy is done: a file left half-copied would be lost.
int copy_over(OutputFile *file) {
  int to = file->copy_over_fd;
  file->copy_over_fd = -1;
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &before);
  int from = open(file->created_path.c_str(), O_RDONLY | O_CLOEXEC);
  int err = from < 0 ? errno : copy_file_over(from, to);
  if (close(to) != 0 && !err) err = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (from >= 0) close(from);
  if (err) {
    report_failure("Could not copy the output file into place", "Could not copy '%s' over '%s': %s\n",
                   file->created_path.c_str(), file->final_path.c_str(), strerror(err));
    return AVERROR(err);
  }
  unlink(file->created_path.c_str());
  file->created_path.clear();
  return 0;
}

// Closes the file at the output's name when it was held open for a copy.
void release_copy_over(OutputFile *file) {
  if (file->copy_over_fd >= 0) close(file->copy_over_fd);
  file->copy_over_fd = -1;
}

}  // namespace

int finish_output_file(OutputFile *file) {
  AVFormatContext *oc = file->ctx;
  if (!(oc->oformat->flags & AVFMT_NOFILE) && oc->pb) {
    // The last buffered bytes reach the file here: a full disk may only
    // show now, or when the file is closed.
    avio_flush(oc->pb);
    int ret = check_output_write(oc, oc->pb->error);
    int closed = close_output_io(file);
    if (ret < 0 || check_output_write(oc, closed) < 0) return ret < 0 ? ret : closed;
  }
  // A cancelled child run never puts its output in place, however far it
  // got: the window may have been cancelled while the run sent no report.
  if (progress_window && (progress_cancelled() || interrupt_requested()))
    return report_failure("Conversion cancelled", "The conversion was cancelled: '%s' was not kept\n", oc->url);
  if (file->copy_over_fd >= 0) {
    int err = copy_over(file);
    if (err < 0) return err;
  } else if (!file->final_path.empty() && rename(file->created_path.c_str(), file->final_path.c_str()) != 0) {
    int err = AVERROR(errno);
    report_failure("Could not rename the output file into place", "Could not rename '%s' to '%s': %s\n",
                   file->created_path.c_str(), file->final_path.c_str(), strerror(errno));
    return err;
  }
  interrupt_forget_temporary((int)(file - output_files));
  file->finished = 1;
  return 0;
}

void remove_unfinished_outputs() {
  for (int i = 0; i < nb_output_files; i++) {
    OutputFile &f = output_files[i];
    if (f.finished || !f.ctx) continue;
    close_output_io(&f);
    release_copy_over(&f);
    if (f.created_path.empty()) continue;
    // Only the very file this run opened: the name may have been taken
    // over by something else since.
    struct stat st;
    if (lstat(f.created_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == f.created_dev &&
        st.st_ino == f.created_ino)
      unlink(f.created_path.c_str());
    f.created_path.clear();
    interrupt_forget_temporary(i);
  }
}

void close_output_files() {
  for (int i = 0; i < nb_output_files; i++) {
    OutputFile &f = output_files[i];
    for (auto &s : f.streams) avcodec_free_context(&s.enc);
    f.streams.clear();
    av_dict_free(&f.muxer_options);
    release_copy_over(&f);
    if (f.ctx) {
      close_output_io(&f);
      avformat_free_context(f.ctx);
      f.ctx = nullptr;
    }
    f.ready = 0;
  }
  nb_output_files = 0;
}
