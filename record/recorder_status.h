#pragma once
// What the recorder shows in its dialog: the status box log and the enabling of the controls,
// through the control handles the dialog stored in the viewer state. Callable from any thread;
// calls on the controls of a dialog that has ended do nothing.
#include <string>

#include "framework/window.h"
#include "state/viewer_state.h"

namespace ovix {

// Appends text to a status box; a box over 3072 characters is first cut to its last 1024, so
// it holds a scrolling log.
void AppendStatus(WindowHandle box, const char* text);

// Recording look: the rate buttons, the Save-as box, START and CANCEL disabled, STOP enabled.
void ShowBusyControls(ViewerState& vs);
// Idle look: the opposite.
void ShowIdleControls(ViewerState& vs);

// Where the recorder's problems are logged: one line without a newline. stderr unless set.
// Returns the sink it replaces.
using RecorderLogSink = void (*)(const char* line);
RecorderLogSink SetRecorderLogSink(RecorderLogSink sink);

// A problem the user must see: a line in the status box and a line in the log.
void ReportRecorderProblem(ViewerState& vs, const char* text);

// Why a recording file cannot be made at path: "drive D: is not mapped (set OVIX_DRIVE_D or use
// a plain path)" for a drive path whose drive the user gave no folder, else "Cannot access %s ,
// other application is opening this file. ".
std::string OpenFailureText(const char* path);

}  // namespace ovix
