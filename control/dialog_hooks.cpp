#include "control/dialog_hooks.h"

#include "camera/picture_settings_dialog.h"

namespace ovix {

void ShowPictureSettingsDialog(ViewerState& vs) {
  RunPictureSettingsDialog(vs);
}

// The other dialogs arrive with their own subsystems; until then the members that open them
// behave as if the user had closed them at once.
void ShowRecordingDialog(ViewerState&) {}
void ShowMotionDetectionDialog(ViewerState&) {}

}  // namespace ovix
