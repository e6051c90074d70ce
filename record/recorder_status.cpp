/*
 * Keeps the recorder dialog's status box as a bounded log and switches its controls between
 * recording and idle looks, using handles stored in the viewer state. Problems go both to a
 * replaceable log sink, stderr by default, and to the status box; OpenFailureText words why a file
 * path cannot be opened.
 */
#include "record/recorder_status.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/dialog.h"
#include "platform/paths.h"

namespace ovix {

namespace {

constexpr int32_t kStatusReadLimit = 4096;
constexpr size_t kStatusKeepAbove = 3072;
constexpr size_t kStatusKeep = 1024;

void LogToStderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}
std::atomic<RecorderLogSink> g_log_sink{LogToStderr};

void ShowControls(ViewerState& vs, bool busy) {
  RecorderState& rec = vs.recorder;
  for (WindowHandle b : rec.record_rate_buttons) EnableWindow(b, !busy);
  EnableWindow(rec.record_path_box, !busy);
  EnableWindow(rec.record_start_button, !busy);
  EnableWindow(rec.record_cancel_button, !busy);
  EnableWindow(rec.record_stop_button, busy);
}

}  // namespace

void AppendStatus(WindowHandle box, const char* text) {
  char log[kStatusReadLimit + 1];
  // A count of 0 or less is taken as an empty log; the extra byte in log leaves room for the
  // terminator.
  const int32_t n = GetWindowText(box, log, sizeof log);
  size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  log[length] = 0;
  const char* kept = log;
  // For example, a 3500-character log keeps its characters 2476 to 3499, while one of 3072 or
  // fewer is kept whole.
  if (length > kStatusKeepAbove) {
    kept = log + length - kStatusKeep;
    length = kStatusKeep;
  }
  const size_t add = text != nullptr ? std::strlen(text) : 0;
  std::string joined;
  joined.reserve(length + add);
  joined.append(kept, length);
  if (add != 0) joined.append(text, add);
  SetWindowText(box, joined.c_str());
}

void ShowBusyControls(ViewerState& vs) {
  ShowControls(vs, true);
}

void ShowIdleControls(ViewerState& vs) {
  ShowControls(vs, false);
}

RecorderLogSink SetRecorderLogSink(RecorderLogSink sink) {
  // A null sink restores stderr, so the sink loaded by ReportRecorderProblem is never null.
  return g_log_sink.exchange(sink != nullptr ? sink : LogToStderr);
}

void ReportRecorderProblem(ViewerState& vs, const char* text) {
  g_log_sink.load()(text);
  std::string line = text;
  line += "\r\n";
  AppendStatus(vs.recorder.record_status_box, line.c_str());
}

std::string OpenFailureText(const char* path) {
  char text[400];
  const char letter = path[0];
  const bool drive =
      ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) && path[1] == ':';
  if (drive && !DriveMapped(letter)) {
    // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so 'd' gives 'D'.
    const char upper = static_cast<char>(letter & ~0x20);
    std::snprintf(text, sizeof text,
                  "drive %c: is not mapped (set OVIX_DRIVE_%c or use a plain path)", upper, upper);
  } else {
    std::snprintf(text, sizeof text, "Cannot access %s , other application is opening this file. ",
                  path);
  }
  return text;
}

}  // namespace ovix
