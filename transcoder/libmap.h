// Translations from the transcoder's own numbering of library concepts to
// the constants of the installed libraries.
#pragma once

// The transcoder's verbosity scale (-1 quiet, 0 errors, 1 information,
// 2 and above debugging) to the library's log level.
int log_level_from_verbose(int level);
// The message format (one "%s" for the file name) for a failed open with a
// library error code. format_forced tells whether the input format was given.
const char *open_error_text(int err, bool format_forced);
// The encoder's private "motion_est" value name for a motion estimation
// method number (1 zero ... 9 iter), or NULL when no encoder method has that
// meaning.
const char *motion_est_name(int method);
