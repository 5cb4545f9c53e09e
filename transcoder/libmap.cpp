// Translations from the transcoder's own numbering of library concepts
// (verbosity, open failures, motion estimation methods) to the constants of
// the installed libraries. The libraries renumbered these over time, so the
// program never writes their values as numbers.
#include "transcoder/libmap.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

int log_level_from_verbose(int level) {
  if (level < 0) return AV_LOG_QUIET;
  if (level == 0) return AV_LOG_ERROR;
  if (level == 1) return AV_LOG_INFO;
  return AV_LOG_DEBUG;
}

const char *open_error_text(int err, bool format_forced) {
  if (err == AVERROR(EIO) || err == AVERROR_EOF)
    return "%s: I/O error occured\n"
           "Usually that means that input file is truncated and/or corrupted.\n";
  if (err == AVERROR(ENOMEM)) return "%s: memory allocation error occured\n";
  if (err == AVERROR_DEMUXER_NOT_FOUND) return "%s: Unknown format\n";
  // Probing that finds no demuxer reports invalid data; with a forced
  // format the same code means the header could not be parsed.
  if (err == AVERROR_INVALIDDATA) return format_forced ? "%s: Error while parsing header\n" : "%s: Unknown format\n";
  return "%s: Error while opening file\n";
}

const char *motion_est_name(int method) {
  // The method list is zero, full, log, phods, epzs, x1, hex, umh, iter
  // (1..9); the encoders know only zero, epzs and x1 (named "xone").
  switch (method) {
    case 1:
      return "zero";
    case 5:
      return "epzs";
    case 6:
      return "xone";
    default:
      return nullptr;
  }
}
