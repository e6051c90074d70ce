#include "control/dialog_hooks.h"

#include "camera/picture_settings_dialog.h"
#include "record/recording_dialog.h"

namespace ovix {

void ShowPictureSettingsDialog(ViewerState& vs) {
  RunPictureSettingsDialog(vs);
}

void ShowRecordingDialog(ViewerState& vs) {
  RunRecordingDialog(vs);
}

// The other dialogs and the background picture arrive with their own subsystems; until then the
// members that open them behave as if the user had closed them at once.
void ShowMotionDetectionDialog(ViewerState&) {}
void LoadBackgroundPicture(ViewerState&) {}

}  // namespace ovix
