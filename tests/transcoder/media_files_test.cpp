// Inputs and outputs: opening inputs, the settings they hand on, the output
// streams an output name gets, and the existing-file protection. Each case
// runs in a forked child because the modules work on process-wide settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "transcoder/formats.h"
#include "transcoder/temporary_names.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

std::string fixture(const char *name) { return std::string(ZANTOR_FIXTURES) + "/" + name; }

std::string temp_path(const char *name) {
  return (std::filesystem::temp_directory_path() / ("zantor_media_" + std::to_string(getpid()) + "_" + name)).string();
}

void prepare() {
  if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);
  verbose = -1;
}

// One line describing every stream of the last output file.
void print_streams(const OutputFile &f) {
  for (const OutputStreamSetup &s : f.streams) {
    printf("%s:%s ", av_get_media_type_string(s.enc->codec_type), avcodec_get_name(s.enc->codec_id));
  }
  printf("ready=%d\n", f.ready);
}

}  // namespace

TEST(MediaInput, OpensAnInputAndTakesItsParameters) {
  Captured c = run_captured([] {
    prepare();
    opt_input_file(fixture("ntsc.flv").c_str());
    const InputFile &in = input_files[0];
    printf("%d %d %dx%d %d/%d ch=%d sr=%d offset=%lld decoders=%d,%d\n", nb_input_files, (int)in.streams.size(),
           frame_width, frame_height, frame_rate, frame_rate_base, audio_channels, audio_sample_rate,
           (long long)in.ts_offset, in.streams[0].decoder != nullptr, in.streams[1].decoder != nullptr);
    // Local files and pipes only.
    printf("whitelist=%s\n", in.ctx->protocol_whitelist ? in.ctx->protocol_whitelist : "(none)");
    close_input_files();
    return 0;
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "1 2 320x240 30000/1001 ch=2 sr=44100 offset=0 decoders=1,1\nwhitelist=file,pipe\n");
}

// The display aspect an input gives its outputs: a picture that states no
// pixel shape (FLV never does) has square pixels, a stated shape counts.
TEST(MediaInput, TakesThePicturesDisplayAspect) {
  const struct {
    const char *input;
    const char *aspect;
  } cases[] = {{"ntsc.flv", "1.333"}, {"unstated.mp4", "1.750"}, {"shaped.avi", "1.778"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.input);
    Captured c = run_captured([&] {
      prepare();
      opt_input_file(fixture(k.input).c_str());
      printf("%.3f", frame_aspect_ratio);
      close_input_files();
      return 0;
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, k.aspect);
  }
}

// Pictures that start 12 s after the sound, in Matroska stating no frame
// rate and in MP4; the sound stored whole before the pictures, from 20 s
// on: the input is read on to its first pictures, which give the rate,
// size and format, and the input starts with them.
TEST(MediaInput, LatePicturesGiveTheirOwnParameters) {
  for (const char *input : {"late_picture_12.mkv", "late_picture_12.mp4", "sound_first_20.mkv"}) {
    SCOPED_TRACE(input);
    Captured c = run_captured([&] {
      prepare();
      opt_input_file(fixture(input).c_str());
      printf("%dx%d %d/%d %s offset=%lld", frame_width, frame_height, frame_rate, frame_rate_base,
             frame_pix_fmt >= 0 ? av_get_pix_fmt_name((AVPixelFormat)frame_pix_fmt) : "none",
             (long long)input_files[0].ts_offset);
      close_input_files();
      return 0;
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "64x48 25/1 yuv420p offset=0");
  }
}

TEST(MediaInput, FailedOpensRegisterNothing) {
  // Missing file, a directory, an empty file, a text file.
  std::string dir = std::filesystem::temp_directory_path().string();
  for (std::string name : {fixture("missing.flv"), dir, fixture("empty.flv"), fixture("not_media.txt")}) {
    SCOPED_TRACE(name);
    Captured c = run_captured([&] {
      prepare();
      verbose = 0;
      opt_input_file(name.c_str());
      printf("%d\n", nb_input_files);
      return 0;
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "0\n");
    // The user learns which file failed.
    EXPECT_NE(c.err.find(name), std::string::npos) << c.err;
  }
}

TEST(MediaInput, StandardInputNames) {
  struct Case {
    const char *name;
    int from_stdin;
  } cases[] = {{"-", 1}, {"pipe:0", 1}, {"/dev/stdin", 1}, {"/dev/stdin2", 0}, {"pipes.flv", 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Captured c = run_captured([&] {
      prepare();
      freopen("/dev/null", "r", stdin);
      opt_input_file(k.name);
      return input_from_stdin;
    });
    EXPECT_EQ(c.status, k.from_stdin);
  }
}

TEST(MediaInput, DisableOptionsDiscardStreams) {
  Captured c = run_captured([] {
    prepare();
    audio_disable = 1;
    opt_input_file(fixture("ntsc.flv").c_str());
    AVFormatContext *ic = input_files[0].ctx;
    printf("%d %d\n", ic->streams[0]->discard == AVDISCARD_ALL, ic->streams[1]->discard == AVDISCARD_ALL);
    return 0;
  });
  EXPECT_EQ(c.out, "0 1\n");
}

TEST(MediaOutput, StreamsByOutputKind) {
  struct Case {
    const char *input;
    const char *output;
    const char *setup;  // options given before the output name
    const char *streams;
  } cases[] = {
      // The MP3 format's default video codec is cover art only: audio only.
      {"ntsc.flv", "a.mp3", "", "audio:mp3 ready=1\n"},
      {"ntsc.flv", "a.mpg", "vcd", "video:mpeg1video audio:mp2 ready=1\n"},
      {"audio_only.flv", "a.mpg", "vcd", "audio:mp2 ready=1\n"},
      {"video_only.flv", "a.mpg", "vcd", "video:mpeg1video ready=1\n"},
      {"ntsc.flv", "a.mpg", "an", "video:mpeg1video ready=1\n"},
      {"video_only.flv", "a.mp3", "", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.input) + " -> " + k.output + " " + k.setup);
    std::string out = temp_path(k.output);
    Captured c = run_captured([&] {
      prepare();
      file_overwrite = 1;
      opt_input_file(fixture(k.input).c_str());
      if (!strcmp(k.setup, "vcd")) opt_target("ntsc-vcd");
      if (!strcmp(k.setup, "an")) audio_disable = 1;
      opt_output_file(out.c_str());
      if (nb_output_files) print_streams(output_files[0]);
      // The per-stream switch applies to one output only.
      printf("an=%d\n", audio_disable);
      close_output_files();
      close_input_files();
      return 0;
    });
    unlink(out.c_str());
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, std::string(k.streams) + "an=0\n");
  }
}

// What is given before an output name is that output's own, even when the
// output cannot be made: the next output guesses its format from its own
// name and gets the streams its format wants.
TEST(MediaOutput, OutputThatCannotBeMadeLeavesNothingToTheNext) {
  struct Case {
    const char *input;
    const char *setup;  // options given before the first output name
    const char *first;  // an output that cannot be made
    const char *streams;
  } cases[] = {
      // No sound for an MP3: the guessed MP3 format was kept for b.mpg.
      {"video_only.flv", "", "a.mp3", "mpeg video:mpeg1video ready=1\n"},
      {"video_only.flv", "f mp3", "a.mpg", "mpeg video:mpeg1video ready=1\n"},
      // No format for the name: -an was kept for b.mpg.
      {"ntsc.flv", "an", "a.nosuchformat", "mpeg video:mpeg1video audio:mp2 ready=1\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.input) + " " + k.setup + " " + k.first);
    std::string first = temp_path(k.first), second = temp_path("b.mpg");
    Captured c = run_captured([&] {
      prepare();
      file_overwrite = 1;
      opt_input_file(fixture(k.input).c_str());
      if (!strcmp(k.setup, "f mp3")) opt_format("mp3");
      if (!strcmp(k.setup, "an")) audio_disable = 1;
      opt_output_file(first.c_str());
      opt_output_file(second.c_str());
      if (nb_output_files != 1) return 1;
      printf("%s ", output_files[0].ctx->oformat->name);
      print_streams(output_files[0]);
      close_output_files();
      close_input_files();
      return 0;
    });
    unlink(first.c_str());
    unlink(second.c_str());
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, k.streams) << c.err;
    EXPECT_EQ(c.err.find("b.mpg"), std::string::npos) << c.err;
  }
}

TEST(MediaOutput, VideoCdEncoderSettings) {
  std::string out = temp_path("vcd.mpg");
  Captured c = run_captured([&] {
    prepare();
    file_overwrite = 1;
    opt_input_file(fixture("pal.flv").c_str());
    opt_target("pal-vcd");
    opt_output_file(out.c_str());
    const OutputFile &f = output_files[0];
    const AVCodecContext *v = f.streams[0].enc;
    const AVCodecContext *a = f.streams[1].enc;
    printf("%dx%d tb=%d/%d gop=%d br=%lld max=%lld min=%lld buf=%d occ=%d\n", v->width, v->height, v->time_base.num,
           v->time_base.den, v->gop_size, (long long)v->bit_rate, (long long)v->rc_max_rate, (long long)v->rc_min_rate,
           v->rc_buffer_size, v->rc_initial_buffer_occupancy);
    // The Video CD preset writes stereo, whatever the input has (mono here).
    printf("sr=%d ch=%d br=%lld fmt=%s packet=%u\n", a->sample_rate, a->ch_layout.nb_channels, (long long)a->bit_rate,
           av_get_sample_fmt_name(a->sample_fmt), f.ctx->packet_size);
    close_output_files();
    return 0;
  });
  unlink(out.c_str());
  EXPECT_EQ(c.out,
            "352x288 tb=1/25 gop=15 br=1150000 max=1150000 min=1150000 buf=327680 occ=245760\n"
            "sr=44100 ch=2 br=224000 fmt=s16 packet=2324\n");
}

TEST(MediaOutput, AudioChannelLimitByCodec) {
  // The encoder's own limits decide: its layouts when it lists any (MP2
  // codes at most 2 channels, AC-3 6), else the counts it opens with
  // (libvorbis and AAC code 6, WMA 2).
  struct Case {
    const char *codec;
    int channels;
  } cases[] = {{"mp2", 2}, {"ac3", 6}, {"libvorbis", 6}, {"aac", 6}, {"wmav2", 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.codec);
    std::string out = temp_path("six.mkv");
    Captured c = run_captured([&] {
      prepare();
      file_overwrite = 1;
      audio_channels = 6;
      audio_sample_rate = 48000;
      opt_audio_codec(k.codec);
      opt_output_file(out.c_str());
      for (const OutputStreamSetup &s : output_files[0].streams)
        if (s.enc->codec_type == AVMEDIA_TYPE_AUDIO) return s.enc->ch_layout.nb_channels;
      return 99;
    });
    unlink(out.c_str());
    EXPECT_EQ(c.status, k.channels);
  }
}

TEST(MediaOutput, EachEncoderOwnsItsMatrixAndAspect) {
  std::string out = temp_path("m.mpg");
  Captured c = run_captured([&] {
    prepare();
    file_overwrite = 1;
    intra_matrix = static_cast<uint16_t *>(av_mallocz(64 * sizeof(uint16_t)));
    for (int i = 0; i < 64; i++) intra_matrix[i] = 16;
    // No picture size known: the sample aspect must not become 0/0.
    frame_aspect_ratio = 4.0f / 3;
    opt_video_codec("mpeg1video");
    opt_output_file(out.c_str());
    opt_new_video_stream(nullptr);
    const OutputFile &f = output_files[0];
    AVCodecContext *e0 = f.streams[0].enc, *e1 = f.streams[1].enc;
    printf("%d %d %d %d/%d\n", e0->intra_matrix != intra_matrix, e1->intra_matrix != e0->intra_matrix,
           e0->intra_matrix && e0->intra_matrix[5] == 16, e0->sample_aspect_ratio.num, e0->sample_aspect_ratio.den);
    // Freeing the contexts and the setting must not free anything twice.
    close_output_files();
    av_freep(&intra_matrix);
    return 0;
  });
  unlink(out.c_str());
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, "1 1 1 0/1\n");
}

// -newvideo, -newaudio and -newsubtitle: the stream takes the settings of
// its kind (codec or copy, tag, header placement, language) and leaves them
// reset for the next stream; settings of the other kinds stay.
TEST(MediaOutput, NewStreamsTakeTheirKindsSettingsThenResetThem) {
  struct Case {
    std::vector<const char *> words;  // after the output name
    const char *stream;               // the stream that was added
    const char *left;                 // the kinds' settings afterwards
  } cases[] = {
      {{"-vcodec", "copy", "-vtag", "XVID", "-newvideo"},
       "video:none copy=1 tag=44495658 global=1 local=0 lang=-",
       "v=0/0 a=0/0 s=0/0"},
      {{"-vcodec", "mpeg4", "-vglobal", "2", "-newvideo"},
       "video:mpeg4 copy=0 tag=0 global=0 local=1 lang=-",
       "v=0/0 a=0/0 s=0/0"},
      {{"-acodec", "mp2", "-atag", "80", "-alang", "english", "-newaudio"},
       "audio:mp2 copy=0 tag=50 global=1 local=0 lang=eng",
       "v=0/0 a=0/0 s=0/0"},
      {{"-acodec", "copy", "-scodec", "copy", "-newaudio"},
       "audio:none copy=1 tag=0 global=1 local=0 lang=-",
       "v=0/0 a=0/0 s=0/1"},
      {{"-scodec", "copy", "-slang", "fre", "-newsubtitle"},
       "subtitle:none copy=1 tag=0 global=0 local=0 lang=fre",
       "v=0/0 a=0/0 s=0/0"},
      {{"-scodec", "subrip", "-vcodec", "copy", "-newsubtitle"},
       "subtitle:subrip copy=0 tag=0 global=0 local=0 lang=-",
       "v=0/1 a=0/0 s=0/0"},
  };
  for (const Case &k : cases) {
    std::string out = temp_path("new.mkv");
    Captured c = run_captured([&] {
      prepare();
      std::vector<const char *> argv = {"zantor", out.c_str()};
      argv.insert(argv.end(), k.words.begin(), k.words.end());
      parse_command_line((int)argv.size(), const_cast<char **>(argv.data()), option_table);
      const OutputStreamSetup &s = output_files[0].streams.back();
      const char *lang = nullptr;
      if (AVDictionaryEntry *e = av_dict_get(s.stream->metadata, "language", nullptr, 0)) lang = e->value;
      printf("%s:%s copy=%d tag=%x global=%d local=%d lang=%s\n", av_get_media_type_string(s.enc->codec_type),
             s.stream_copy ? "none" : avcodec_get_name(s.enc->codec_id), s.stream_copy, s.enc->codec_tag,
             !!(s.enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER), !!(s.enc->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER),
             lang ? lang : "-");
      printf("v=%d/%d a=%d/%d s=%d/%d\n", video_codec_id != AV_CODEC_ID_NONE || video_codec, video_stream_copy,
             audio_codec_id != AV_CODEC_ID_NONE || audio_codec, audio_stream_copy,
             subtitle_codec_id != AV_CODEC_ID_NONE || subtitle_codec, subtitle_stream_copy);
      close_output_files();
      return 0;
    });
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, std::string(k.stream) + "\n" + k.left + "\n") << k.words.back() << " " << k.stream;
  }
}

TEST(MediaOutput, ExistingFileQuestion) {
  struct Case {
    const char *name;    // relative to a fresh directory
    const char *answer;  // standard input; nullptr: end of input
    int overwrite_option;
    bool overwritten;
    bool asked;
  } cases[] = {
      {"x.mp3", "n\n", 0, false, true},
      {"x.mp3", "y\n", 0, true, true},
      {"x.mp3", "Y\n", 0, true, true},
      {"x.mp3", nullptr, 0, false, true},
      {"x.mp3", nullptr, 1, true, false},
      // A local name with a colon is still a local file.
      {"./a:b.mp3", nullptr, 0, false, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + " " + (k.answer ? k.answer : "EOF"));
    std::string dir = temp_path("q");
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + k.name;
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("old", f);
    fclose(f);
    std::string answer_path = dir + "/answer";
    f = fopen(answer_path.c_str(), "w");
    fputs(k.answer ? k.answer : "", f);
    fclose(f);
    Captured c = run_captured([&] {
      prepare();
      freopen(answer_path.c_str(), "r", stdin);
      file_overwrite = k.overwrite_option;
      if (chdir(dir.c_str()) != 0) return 2;
      opt_output_file(k.name);
      // The question comes once the command line is known to run.
      confirm_output_files();
      return output_files[0].ready;
    });
    EXPECT_EQ(c.status, k.overwritten ? 1 : 0);
    EXPECT_EQ(c.err.find("already exists. Overwrite ? [y/N] ") != std::string::npos, k.asked) << c.err;
    EXPECT_EQ(c.err.find("Not overwriting - exiting\n") != std::string::npos, !k.overwritten) << c.err;
    // A refused file keeps its content.
    if (!k.overwritten) {
      EXPECT_EQ(read_file(path.c_str()), "old");
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(MediaOutput, ExistingFileWithStandardInputAsInput) {
  std::string path = temp_path("stdin.mp3");
  FILE *f = fopen(path.c_str(), "w");
  fputs("old", f);
  fclose(f);
  Captured c = run_captured([&] {
    prepare();
    input_from_stdin = 1;
    opt_output_file(path.c_str());
    confirm_output_files();
    return output_files[0].ready;
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.err.find("already exists. Exiting.\n"), std::string::npos) << c.err;
  EXPECT_EQ(read_file(path.c_str()), "old");
  unlink(path.c_str());
}

TEST(MediaOutput, NearestFrameRate) {
  static const AVRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {0, 0}};
  struct Case {
    AVRational asked, chosen;
  } cases[] = {
      {{30000, 1001}, {30000, 1001}}, {{25, 1}, {25, 1}}, {{15, 1}, {24000, 1001}}, {{60, 1}, {30, 1}},
      {{2997, 100}, {30000, 1001}},
  };
  for (const Case &k : cases) {
    AVRational r = nearest_frame_rate(rates, k.asked);
    EXPECT_EQ(r.num, k.chosen.num) << k.asked.num << "/" << k.asked.den;
    EXPECT_EQ(r.den, k.chosen.den) << k.asked.num << "/" << k.asked.den;
  }
  // Equal distance: the first entry wins.
  static const AVRational tie[] = {{20, 1}, {30, 1}, {0, 0}};
  EXPECT_EQ(nearest_frame_rate(tie, AVRational{25, 1}).num, 20);
}

// The rates an MPEG encoder is offered at normal strictness: MPEG-1 only
// its eight standard rates (15 fps becomes 24000/1001), MPEG-2 every rate it
// codes (15 and 25 fps stay as they are).
TEST(MediaOutput, MpegEncoderFrameRates) {
  struct Case {
    const char *encoder;
    AVRational asked, chosen;
  } cases[] = {
      {"mpeg1video", {15, 1}, {24000, 1001}},
      {"mpeg1video", {25, 1}, {25, 1}},
      {"mpeg2video", {15, 1}, {15, 1}},
      {"mpeg2video", {25, 1}, {25, 1}},
      {"mpeg2video", {30000, 1001}, {30000, 1001}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.encoder);
    const AVCodec *codec = avcodec_find_encoder_by_name(k.encoder);
    ASSERT_NE(codec, nullptr);
    std::vector<AVRational> rates = encoder_frame_rates(codec, FF_COMPLIANCE_NORMAL);
    ASSERT_EQ(rates.back().den, 0);
    AVRational r = nearest_frame_rate(rates.data(), k.asked);
    EXPECT_EQ(av_cmp_q(r, k.chosen), 0) << k.asked.num << "/" << k.asked.den << " gave " << r.num << "/" << r.den;
  }
  // With unofficial rates allowed, MPEG-1 keeps its 15 fps.
  const AVCodec *mpeg1 = avcodec_find_encoder_by_name("mpeg1video");
  AVRational r = nearest_frame_rate(encoder_frame_rates(mpeg1, FF_COMPLIANCE_UNOFFICIAL).data(), AVRational{15, 1});
  EXPECT_EQ(av_cmp_q(r, AVRational{15, 1}), 0);
}

TEST(MediaOutput, RateControlOverrides) {
  AVCodecContext *enc = avcodec_alloc_context3(nullptr);
  ASSERT_EQ(parse_rc_override(enc, "0,100,2/101,200,-50"), 0);
  ASSERT_EQ(enc->rc_override_count, 2);
  EXPECT_EQ(enc->rc_override[0].start_frame, 0);
  EXPECT_EQ(enc->rc_override[0].end_frame, 100);
  // In the rate control's lagrange units.
  EXPECT_EQ(enc->rc_override[0].qscale, 2 * FF_QP2LAMBDA);
  EXPECT_FLOAT_EQ(enc->rc_override[0].quality_factor, 1.0f);
  EXPECT_EQ(enc->rc_override[1].qscale, 0);
  EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
  avcodec_free_context(&enc);

  // A malformed item stops the list; the items before it stay.
  enc = avcodec_alloc_context3(nullptr);
  EXPECT_EQ(parse_rc_override(enc, "1,2,3/oops"), -1);
  EXPECT_EQ(enc->rc_override_count, 1);
  avcodec_free_context(&enc);

  // An encoder of the MPEG rate control codes pictures with qmin..qmax
  // within lmin..lmax: a quantiser outside is refused and none is kept.
  const struct {
    int qmin, qmax, lmin_q, lmax_q;
    const char *text;
    int result, kept;
  } cases[] = {
      {2, 31, 2, 31, "0,10,2/11,20,31/21,30,-100", 0, 3},
      {2, 31, 2, 31, "0,10,1", -2, 0},
      {2, 31, 2, 31, "0,10,5/11,20,32", -2, 0},
      {1, 31, 1, 31, "0,10,1", 0, 1},
      {1, 31, 2, 31, "0,10,1", -2, 0},
      {2, 20, 2, 31, "0,10,21", -2, 0},
      {2, 31, 2, 20, "0,10,21", -2, 0},
      {2, 31, 2, 31, "0,10,2147483647", -2, 0},
      // Above 31 the MPEG encoders code 31, whatever the limits say.
      {2, 51, 2, 51, "0,10,32", -2, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    enc = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO));
    enc->codec_id = AV_CODEC_ID_MPEG1VIDEO;
    enc->qmin = k.qmin;
    enc->qmax = k.qmax;
    av_opt_set_int(enc->priv_data, "lmin", k.lmin_q * FF_QP2LAMBDA, 0);
    av_opt_set_int(enc->priv_data, "lmax", k.lmax_q * FF_QP2LAMBDA, 0);
    EXPECT_EQ(parse_rc_override(enc, k.text), k.result);
    EXPECT_EQ(enc->rc_override_count, k.kept);
    avcodec_free_context(&enc);
  }
}

TEST(MediaOutput, LocalFileNames) {
  struct Case {
    const char *name;
    int local;
  } cases[] = {{"out.mpg", 1},      {"./a:b.mpg", 1}, {"/tmp/a:b.mpg", 1},
               {"file:out.mpg", 1}, {"pipe:1", 0},    {"http://example.invalid/x.mpg", 0}};
  for (const Case &k : cases) EXPECT_EQ(output_is_local_file(k.name), k.local) << k.name;
}

namespace {

std::string repeat(const std::string &piece, int times) {
  std::string s;
  for (int i = 0; i < times; i++) s += piece;
  return s;
}

}  // namespace

// The temporary file sits beside the output, named after it and the
// writing process; a long name is cut, on a character boundary, so that
// the temporary name fits the folder's limit on names.
TEST(MediaOutput, TemporaryNames) {
  const std::string cjk = "\xe8\xa6\x96";                  // one character, three bytes
  const std::string long_name = repeat(cjk, 82) + ".mpg";  // 250 bytes
  struct Case {
    std::string final_path;
    long pid;
    long name_max;
    std::string temp;
    int n = 1;  // the try: the first, or a numbered one after a taken name
  } cases[] = {{"out.mpg", 42, 255, ".out.mpg.42.part"},
               {"dir/sub/out.mpg", 1234, 255, "dir/sub/.out.mpg.1234.part"},
               {"/abs/a b.c.mp3", 7, 255, "/abs/.a b.c.mp3.7.part"},
               // Exactly 255 bytes: 81 whole characters fit.
               {"d/" + long_name, 12345, 255, "d/." + repeat(cjk, 81) + ".12345.part"},
               // 241 bytes are left for the name: 80 characters, not a part of the 81st.
               {"d/" + long_name, 1234567, 255, "d/." + repeat(cjk, 80) + ".1234567.part"},
               {repeat("a", 250), 42, 255, "." + repeat("a", 246) + ".42.part"},
               // A name that just fits is kept whole.
               {repeat("a", 246), 42, 255, "." + repeat("a", 246) + ".42.part"},
               {"out.mpg", 42, 12, ".out.42.part"},
               {"dir/out.mpg", 42, 255, "dir/.out.mpg.42-2.part", 2},
               {"out.mpg", 42, 14, ".out.42-2.part", 2},
               {"out.mpg", 42, 255, ".out.mpg.42-100.part", TEMPORARY_NAME_TRIES}};
  for (const Case &k : cases) {
    std::string temp = output_temporary_path(k.final_path, k.pid, k.name_max, k.n);
    EXPECT_EQ(temp, k.temp) << k.final_path;
    EXPECT_LE((long)(temp.size() - (temp.rfind('/') + 1)), k.name_max);
  }
}

// A child that cannot clean up may have left its temporary file beside the
// output or in the temporary folder (TMPDIR, else /tmp), under its first
// name or a numbered one.
TEST(MediaOutput, LeftoverPaths) {
  const char *before = getenv("TMPDIR");
  std::string saved = before ? before : "";
  struct Case {
    const char *tmpdir;  // nullptr: not set
    std::vector<std::string> paths;
  } cases[] = {{"/var/tmp/own", {"/x/.y z.mpg.42.part", "/var/tmp/own/.y z.mpg.42.part"}},
               {"/var/tmp/own/", {"/x/.y z.mpg.42.part", "/var/tmp/own/.y z.mpg.42.part"}},
               {"", {"/x/.y z.mpg.42.part", "/tmp/.y z.mpg.42.part"}},
               {nullptr, {"/x/.y z.mpg.42.part", "/tmp/.y z.mpg.42.part"}}};
  for (const Case &k : cases) {
    if (k.tmpdir)
      setenv("TMPDIR", k.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    std::vector<std::string> got = output_leftover_paths("/x/y z.mpg", 42);
    ASSERT_EQ(got.size(), 2u * TEMPORARY_NAME_TRIES);
    std::string aside = k.paths[1].substr(0, k.paths[1].rfind('/') + 1);
    for (const std::string &name : {k.paths[0], k.paths[1], std::string("/x/.y z.mpg.42-2.part"),
                                    aside + ".y z.mpg.42-2.part", aside + ".y z.mpg.42-100.part"})
      EXPECT_EQ(std::count(got.begin(), got.end(), name), 1)
          << name << " with TMPDIR " << (k.tmpdir ? k.tmpdir : "unset");
  }
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

namespace {

// A Matroska file with one second of silence and a font attachment.
bool write_file_with_attachment(const std::string &path) {
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return false;
  AVStream *a = avformat_new_stream(oc, nullptr);
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->codecpar->sample_rate = 8000;
  av_channel_layout_default(&a->codecpar->ch_layout, 1);
  a->time_base = AVRational{1, 8000};
  AVStream *t = avformat_new_stream(oc, nullptr);
  t->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
  t->codecpar->codec_id = AV_CODEC_ID_TTF;
  static const char font[] = "not really a font";
  t->codecpar->extradata = static_cast<uint8_t *>(av_mallocz(sizeof font + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(t->codecpar->extradata, font, sizeof font);
  t->codecpar->extradata_size = sizeof font;
  av_dict_set(&t->metadata, "filename", "font.ttf", 0);
  av_dict_set(&t->metadata, "mimetype", "application/x-truetype-font", 0);
  bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  for (int i = 0; ok && i < 10; i++) {
    AVPacket *pkt = av_packet_alloc();
    av_new_packet(pkt, 1600);
    memset(pkt->data, 0, 1600);
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = i * 800;
    pkt->duration = 800;
    av_packet_rescale_ts(pkt, AVRational{1, 8000}, a->time_base);
    ok = av_interleaved_write_frame(oc, pkt) >= 0;
    av_packet_free(&pkt);
  }
  ok = ok && av_write_trailer(oc) >= 0;
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

}  // namespace

TEST(MediaInput, AttachmentStreamsAreIgnored) {
  std::string in = temp_path("attached.mkv"), out = temp_path("attached.mp3");
  ASSERT_TRUE(write_file_with_attachment(in));
  Captured c = run_captured([&] {
    prepare();
    file_overwrite = 1;
    opt_input_file(in.c_str());
    AVFormatContext *ic = input_files[0].ctx;
    printf("kinds=%d,%d\n", ic->streams[0]->codecpar->codec_type, ic->streams[1]->codecpar->codec_type);
    opt_output_file(out.c_str());
    print_streams(output_files[0]);
    return transcode(output_files, nb_output_files, input_files, nb_input_files, nullptr, 0) == 0 ? 0 : 1;
  });
  unlink(in.c_str());
  unlink(out.c_str());
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, "kinds=1,4\naudio:mp3 ready=1\n");
}

// Threads go only to codecs that gain from them: decoders with frame or
// slice threads and encoders with frame threads or threads of their own;
// the MPEG family's slice-threaded encoders and thread-less codecs keep one.
TEST(MediaThreads, OnlyCodecsThatGainGetThreads) {
  struct Case {
    const char *name;
    bool encoder;
    int requested, expected;
  } cases[] = {
      {"mpeg1video", true, 4, 1}, {"mpeg2video", true, 4, 1}, {"mp2", true, 4, 1},       {"libx264", true, 4, 4},
      {"h264", false, 4, 4},      {"flv", false, 4, 1},       {"mp3float", false, 4, 1}, {"h264", false, 1, 1},
  };
  for (const Case &k : cases) {
    const AVCodec *codec = k.encoder ? avcodec_find_encoder_by_name(k.name) : avcodec_find_decoder_by_name(k.name);
    if (!codec) continue;  // not in this build of the libraries
    EXPECT_EQ(codec_thread_count(codec, k.requested), k.expected) << k.name;
  }
  EXPECT_EQ(codec_thread_count(nullptr, 4), 1);
}

// Every muxer of the installed libraries is told apart by its properties:
// the program stream and its disc forms, the raw DV stream, and the two
// MPEG systems whose clock wraps; nothing else is taken for one of them.
TEST(OutputFormats, KindsComeFromTheFormatsProperties) {
  const std::vector<std::string> program = {"mpeg", "vcd", "svcd", "dvd", "vob"};
  void *it = nullptr;
  int seen = 0;
  while (const AVOutputFormat *fmt = av_muxer_iterate(&it)) {
    SCOPED_TRACE(fmt->name);
    const std::string name = fmt->name;
    const bool is_program = std::find(program.begin(), program.end(), name) != program.end();
    EXPECT_EQ(is_program_stream(fmt), is_program);
    EXPECT_EQ(is_dv_stream(fmt), name == "dv");
    EXPECT_EQ(clock_wraps_at_33_bits(fmt), is_program || name == "mpegts");
    seen += is_program || name == "dv" || name == "mpegts";
  }
  EXPECT_EQ(seen, 7);
}
