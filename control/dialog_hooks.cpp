#include "control/dialog_hooks.h"

namespace ovix {

// The dialogs and the background picture arrive with their own subsystems; until then the
// members that open them behave as if the user had closed them at once.
void ShowPictureSettingsDialog(ViewerState&) {}
void ShowRecordingDialog(ViewerState&) {}
void ShowMotionDetectionDialog(ViewerState&) {}
void LoadBackgroundPicture(ViewerState&) {}

}  // namespace ovix
