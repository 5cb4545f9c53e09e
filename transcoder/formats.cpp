// Output formats told apart by their properties (formats.h).
#include "transcoder/formats.h"

#include <cstring>

namespace {

bool has_mime_type(const AVOutputFormat *fmt, const char *type) {
  return fmt->mime_type && !strcmp(fmt->mime_type, type);
}

}  // namespace

// The elementary MPEG video streams share the program stream's MIME type
// but hold no sound (and no clock of their own).
bool is_program_stream(const AVOutputFormat *fmt) {
  return has_mime_type(fmt, "video/mpeg") && fmt->video_codec != AV_CODEC_ID_NONE &&
         fmt->audio_codec != AV_CODEC_ID_NONE;
}

// Containers that hold DV video have codec tables; the raw DV stream has
// none.
bool is_dv_stream(const AVOutputFormat *fmt) { return fmt->video_codec == AV_CODEC_ID_DVVIDEO && !fmt->codec_tag; }

bool clock_wraps_at_33_bits(const AVOutputFormat *fmt) {
  return is_program_stream(fmt) || has_mime_type(fmt, "video/MP2T");
}
