#include "record/recording_dialog.h"

#include <cstdio>

#include "framework/dialog.h"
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

void StartRecording(ViewerState& vs, WindowHandle dialog) {
  // One recorder per viewer: a START while the last one still closes its file is ignored.
  if (vs.recorder_thread.load() != nullptr) return;
  StoreControls(vs, dialog);
  GetWindowText(vs.recorder.record_path_box, vs.recorder.recorder_path,
                sizeof vs.recorder.recorder_path);
  SplitRecorderPath(vs);
  vs.recorder.recorder_file_number = 0;
  ShowBusyControls(vs);
  StartRecorderThread(vs);
}

void StopRecording(ViewerState& vs) {
  ShowIdleControls(vs);
  if (Semaphore* s = vs.recorder.recorder_stop_sem.load()) s->Release();
  for (uint32_t waited = 0; vs.recorder_thread.load() != nullptr && waited < kRecordingStopWaitMs;
       waited += 10) {
    Sleep(10);
  }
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
