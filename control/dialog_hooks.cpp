/*
 * Forwards the control's menu commands and script methods to the run functions of the three modal
 * dialogs, dropping each dialog's result.
 */
#include "control/dialog_hooks.h"

#include "camera/picture_settings_dialog.h"
#include "record/recording_dialog.h"
#include "view/motion_dialog.h"

namespace ovix {

void ShowPictureSettingsDialog(ViewerState& vs) {
  RunPictureSettingsDialog(vs);
}

void ShowRecordingDialog(ViewerState& vs) {
  RunRecordingDialog(vs);
}

void ShowMotionDetectionDialog(ViewerState& vs) {
  RunMotionDialog(vs);
}

}  // namespace ovix
