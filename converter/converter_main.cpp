// Run-mode choice. A child command line ends with CHILD_MODE_MARKER and the
// decimal handle of the window that receives the progress messages; any
// other command line with arguments is a plain transcoder run.
#include "converter/converter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transcoder/transcoder.h"

// True when every character is a decimal digit; the empty word counts too.
static bool is_number(const char *word) {
  for (const char *p = word; *p; p++)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

// The window named by a decimal handle. Handles fit 32 bits: a longer
// number names no window (rather than wrapping onto some other window).
static HWND handle_from_text(const char *word) {
  errno = 0;
  unsigned long long v = strtoull(word, nullptr, 10);
  if (errno || v == 0 || v > UINT32_MAX)
    return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

static int window_mode() {
  fprintf(stderr, "zantor: the converter window is not part of this build yet\n");
  exit(1);
}

int converter_main(int argc, char **argv) {
  if (argc < 2)
    return window_mode();

  if (!is_number(argv[argc - 1]))
    return app2_main(argc, argv);

  progress_window = handle_from_text(argv[argc - 1]);
  if (!progress_window || !IsWindow(progress_window)) {
    progress_window = nullptr;
    return CHILD_MODE_REJECTED;
  }
  argv[argc - 1] = nullptr;
  if (strcmp(argv[argc - 2], CHILD_MODE_MARKER) != 0) {
    progress_window = nullptr;
    return CHILD_MODE_REJECTED;
  }
  argv[argc - 2] = nullptr;

  progress_send(0, 0);
  int result = app2_main(argc - 2, argv);
  if (!progress_done_sent)
    progress_send(PROGRESS_DONE, 0);
  return result;
}
