// What the window tells of a batch: the reason each failed child gives, in
// plain words, and the end-of-batch report.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "toolkit/core/app.h"
#include "toolkit/drawing/font.h"
#include "toolkit/text/text.h"

namespace {

// The children's short texts for the window (the transcoder's failure
// hook), by the cause they stand for.
enum class Cause { not_media, output_exists, cannot_write, write_failed, nothing_encoded, no_streams, no_sound };

struct HookCause {
  const char *hook;
  Cause cause;
};

constexpr HookCause hook_causes[] = {
    {"Error while av open input file", Cause::not_media},
    {"could not find codec parameters", Cause::not_media},
    {"File already exists. Overwrite?[y/N]", Cause::output_exists},
    {"File already exists. Exiting.", Cause::output_exists},
    {"Not overwritting - exiting", Cause::output_exists},
    {"Could not open file(opt_output_file)", Cause::cannot_write},
    {"error while opening oc->filename(opt_output_file)", Cause::cannot_write},
    {"Error while writing output file", Cause::write_failed},
    {"Could not rename the output file into place", Cause::write_failed},
    {"Could not copy the output file into place", Cause::write_failed},
    {"Nothing could be encoded for the output file", Cause::nothing_encoded},
    {"No audio or video streams available", Cause::no_streams},
    {"Output file must have at least one audio or video stream", Cause::no_streams},
    {"Could not find input stream matching output stream", Cause::no_streams},
    {"The input has no sound for an audio-only output", Cause::no_sound},
};

bool starts_with(const std::string &text, const char *head) { return text.compare(0, strlen(head), head) == 0; }

// "Permission denied" -> "permission denied".
std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string trimmed(const std::string &text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// The system's reason at the end of a printed message about a file
// ("Could not open 'x': Permission denied"); empty when it names none.
std::string system_reason_of(const std::string &detail) {
  size_t at = detail.rfind("': ");
  return at == std::string::npos ? "" : trimmed(detail.substr(at + 3));
}

// The reason of a child that ended without finishing its run, as asked.
constexpr char stopped_reason[] = "the conversion was stopped";

// A failed write of the output, with the system's reason for it.
std::string writing_failure(const std::string &reason, const std::string &output) {
  return lower_first(reason) + " writing " + output;
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Why the output could not be written: the child's own words for it when
// it gave them, else what the output's folder says now.
std::string cannot_write(const ChildReport &report, const std::string &output) {
  std::string reason = system_reason_of(report.detail);
  if (reason.empty() && access(folder_of(output).c_str(), W_OK) != 0) reason = strerror(errno);
  if (reason.empty()) return "cannot write " + output;
  return writing_failure(reason, output);
}

std::string signal_reason(int sig) {
  const char *name = sigabbrev_np(sig);
  std::string text = "the conversion was killed by ";
  if (name) return text + "SIG" + name + " (signal " + std::to_string(sig) + ")";
  return text + "signal " + std::to_string(sig);
}

}  // namespace

bool converter_report_is_failure(const ChildReport &report) {
  if (report.hook.empty()) return !report.detail.empty();
  // The status line and the notes of help and version texts go to the
  // hook too; they tell of no failure.
  for (const char *note : {"frame=", "size=", "(show_version)", "the names of encoders"})
    if (starts_with(report.hook, note)) return false;
  return true;
}

std::string converter_failure_reason(const ChildOutcome &outcome, const std::string &input, const std::string &output) {
  DWORD code = outcome.exit_code;
  if (code > 128 && code < 128 + 65) return signal_reason(static_cast<int>(code - 128));
  if (outcome.cancelled) return stopped_reason;
  const ChildReport &report = outcome.report;
  for (const HookCause &h : hook_causes) {
    if (report.hook != h.hook) continue;
    switch (h.cause) {
      case Cause::not_media:
        if (access(input.c_str(), F_OK) != 0) return "the file does not exist";
        if (access(input.c_str(), R_OK) != 0) return "the file cannot be read";
        return "not a media file the libraries can open";
      case Cause::output_exists:
        return "the output file already exists";
      case Cause::cannot_write:
        return cannot_write(report, output);
      case Cause::write_failed: {
        std::string reason = system_reason_of(report.detail);
        size_t colon = report.detail.rfind(": ");
        if (reason.empty() && colon != std::string::npos) reason = trimmed(report.detail.substr(colon + 2));
        return reason.empty() ? "writing " + output + " failed" : writing_failure(reason, output);
      }
      case Cause::nothing_encoded:
        return "nothing in the file could be converted";
      case Cause::no_streams:
        return "the file has no audio or video to convert";
      case Cause::no_sound:
        // MP3 is the window's only output without pictures.
        return "the file has no sound to make an MP3 from";
    }
  }
  if (!report.detail.empty()) return trimmed(report.detail);
  if (!report.hook.empty()) return report.hook;
  // A child that failed without a report was stopped: a signal to a child
  // is a cancel, which reports nothing but its failed end.
  if (code == 1) return stopped_reason;
  if (!report.last_line.empty()) return trimmed(report.last_line);
  return "the conversion failed (status " + std::to_string(code) + ")";
}

std::string converter_batch_report(int converted, const std::vector<BatchFailure> &failures, ConverterFits fits) {
  std::string files = std::to_string(converted) + (converted == 1 ? " file" : " files") + " converted.";
  if (failures.empty()) return "Conversions completed.\n" + files;
  size_t count = failures.size();
  std::string text = files + "\n";
  text += count == 1 ? "This file could not be converted:"
                     : "These " + std::to_string(count) + " files could not be converted:";
  auto more = [](size_t n) { return "\nand " + std::to_string(n) + " more (all are named on the error stream)"; };
  for (size_t i = 0; i < count; i++) {
    std::string line = "\n" + failures[i].input + ": " + failures[i].reason;
    size_t left = count - i - 1;
    if (fits && !fits(text + line + (left ? more(left) : ""))) return text + more(count - i);
    text += line;
  }
  return text;
}

bool converter_fits_message(App *app, const std::string &text) {
  // The message dialog wraps its text at 380 pixels in its measuring font
  // ("menufont", else the default font) and shows at most 400 pixels of it.
  constexpr int dialog_wrap_width = 380, dialog_most_height = 400;
  if (!app || !app->gui) return true;
  Font *font = font_find(app, "menufont", 0, 16);
  bool release = font != nullptr;
  if (!font) font = font_default_borrowed(app);
  if (!font) return true;
  int height = text_wrapped_height(font, dialog_wrap_width, text.c_str(), static_cast<int>(text.size()));
  if (release) font_release(font);
  return height <= dialog_most_height;
}
