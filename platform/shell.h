#pragma once
// Starting the desktop's own programs for the user.
#include <string>

namespace ovix {

// Opens a picture file in the desktop's image program: the program named by $OVIX_IMAGE_PROGRAM,
// else "xdg-open", is started with the file's native path (see paths.h) as its one argument,
// directly, never through a shell, so no character of the path is interpreted. The call does
// not wait for the program; the child is reaped when it ends. False when it could not start.
bool OpenInImageProgram(const char* path);

}  // namespace ovix
