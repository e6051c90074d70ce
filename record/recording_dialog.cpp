#include "record/recording_dialog.h"

#include <cstdio>
#include <string>

#include "framework/dialog.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "record/recorder_status.h"
#include "record/recorder_thread.h"
#include "resources/dialogs.h"

namespace ovix {

namespace {

struct RateButton {
  int32_t id;
  int32_t rate;
};
// Left to right, as the handles are stored.
constexpr RateButton kRateButtons[4] = {
    {kRecordRate1, 1}, {kRecordRate3, 3}, {kRecordRate5, 5}, {kRecordRate10, 10}};

void StoreControls(ViewerState& vs, WindowHandle dialog) {
  RecorderState& rec = vs.recorder;
  for (int i = 0; i < 4; ++i) rec.record_rate_buttons[i] = GetDlgItem(dialog, kRateButtons[i].id);
  rec.record_path_box = GetDlgItem(dialog, kRecordPath);
  rec.record_status_box = GetDlgItem(dialog, kRecordStatus);
  rec.record_start_button = GetDlgItem(dialog, kRecordStart);
  rec.record_stop_button = GetDlgItem(dialog, kRecordStop);
  rec.record_cancel_button = GetDlgItem(dialog, kRecordCancel);
}

// The dialog shows the rate a recording will use: the one chosen earlier in this run, or 1.
void ShowRate(ViewerState& vs, WindowHandle dialog) {
  int32_t rate = vs.recorder.record_rate.load();
  bool known = false;
  for (const RateButton& b : kRateButtons) known = known || b.rate == rate;
  if (!known) {
    rate = 1;
    vs.recorder.record_rate.store(rate);
  }
  for (const RateButton& b : kRateButtons) {
    CheckDlgButton(dialog, b.id, b.rate == rate ? BST_CHECKED : BST_UNCHECKED);
  }
}

void Open(ViewerState& vs, WindowHandle dialog) {
  RecorderState& rec = vs.recorder;
  StoreControls(vs, dialog);
  EnableWindow(rec.record_stop_button, false);
  ShowRate(vs, dialog);
  SetWindowText(rec.record_path_box, rec.recorder_path);
  const BitmapInfo& info = vs.pictures[0].bitmap_info;
  const int32_t width = info.width.load();
  const int32_t height = info.height.load();
  rec.recorder_width.store(width);
  rec.recorder_height.store(height);
  int shown_width = 640, shown_height = 480;
  if (width == 160) {
    shown_width = 160;
    shown_height = 120;
  } else if (width < 640) {
    shown_width = width;
    shown_height = height;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d*%d pid %d\r\n", shown_width, shown_height,
                vs.instance_number);
  AppendStatus(rec.record_status_box, text);
}

// Whether the recording's file can be made: made and removed again (the recorder makes it
// later). A missing folder is seen without an attempt, which would make an unmapped drive's root.
bool CanMakeRecordingFile(const RecorderState& rec) {
  char folder[sizeof rec.recorder_drive + sizeof rec.recorder_dir];
  std::snprintf(folder, sizeof folder, "%s%s", rec.recorder_drive, rec.recorder_dir);
  if (folder[0] != 0 && !FileExists(folder)) return false;
  const char* path = rec.recorder_path;
  FILE* f = OpenFile(path, "wbx");
  if (f == nullptr) return false;
  std::fclose(f);
  DeleteFile(path);
  return true;
}

void StartRecording(ViewerState& vs, WindowHandle dialog) {
  // One recorder per viewer: a START while the last one still closes its file is ignored.
  if (vs.recorder_thread.load() != nullptr) return;
  RecorderState& rec = vs.recorder;
  StoreControls(vs, dialog);
  GetWindowText(rec.record_path_box, rec.recorder_path, sizeof rec.recorder_path);
  SplitRecorderPath(vs);
  rec.recorder_file_number = 0;
  // A file that cannot be made is said here, in the window: the recorder's thread has none to
  // show a message box in.
  if (!TakeFreeRecordingName(vs) || !CanMakeRecordingFile(rec)) {
    const std::string why = OpenFailureText(rec.recorder_path);
    ReportRecorderProblem(vs, why.c_str());
    AppendStatus(rec.record_status_box, "can't open file\r\n");
    MessageBoxA(vs.video_window, why.c_str(), "Warnning");
    return;
  }
  ShowBusyControls(vs);
  StartRecorderThread(vs);
}

void StopRecording(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  ShowIdleControls(vs);
  if (vs.recorder_thread.load() == nullptr) return;
  // The recorder closes its file on its own thread and gives START back when it is done; the
  // window (and every other camera's tile) goes on meanwhile.
  EnableWindow(rec.record_start_button, false);
  AppendStatus(rec.record_status_box, "finishing\r\n");
  if (Semaphore* s = rec.recorder_stop_sem.load()) s->Release();
  // A recorder that ended just before START went off has given it back already.
  if (vs.recorder_thread.load() == nullptr) ShowIdleControls(vs);
}

intptr_t Command(ViewerState& vs, WindowHandle dialog, int32_t id) {
  for (const RateButton& b : kRateButtons) {
    if (b.id == id) {
      vs.recorder.record_rate.store(b.rate);
      return 1;
    }
  }
  switch (id) {
    case kRecordStart:
      StartRecording(vs, dialog);
      return 1;
    case kRecordStop:
      StopRecording(vs);
      return 1;
    case kRecordCancel:
      EndDialog(dialog, kRecordCancel);
      return 1;
    case IDCANCEL:
      return 1;  // Escape does not close the dialog
    default:
      return 0;
  }
}

}  // namespace

intptr_t RunRecordingDialog(ViewerState& vs) {
  if (vs.stop_flag.load() != 0) return -1;
  return DialogBoxParam(
      kDialogRecording, vs.video_window,
      [&vs](WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        if (message == WM_INITDIALOG) {
          Open(vs, dialog);
          return 1;
        }
        if (message != WM_COMMAND || HiWord(wparam) != BN_CLICKED) return 0;
        return Command(vs, dialog, LoWord(wparam));
      },
      0);
}

}  // namespace ovix
