#pragma once
// Windows-style paths of the control mapped onto this machine: "X:\a\b" lives under drive X's
// root folder; POSIX absolute paths pass unchanged. The control keeps its path texts verbatim.
#include <cstdint>
#include <cstdio>
#include <string>

namespace ovix {

// Root folder of a drive letter: $OVIX_DRIVE_<X> (upper case), else for c also $OVIX_DRIVE_C,
// else ${XDG_DATA_HOME:-$HOME/.local/share}/ovix/drive_<x>.
std::string DriveRoot(char letter);
// Whether the user gave the drive a folder: drive c always has one, any other letter when
// $OVIX_DRIVE_<X> names one.
bool DriveMapped(char letter);
std::string NativePath(const char* path);

// Like the system calls they stand for: false when the folder exists already or cannot be made.
bool CreateDirectory(const char* path);
bool FileExists(const char* path);
FILE* OpenFile(const char* path, const char* mode);
// False when there was no such file or it could not be removed.
bool DeleteFile(const char* path);

}  // namespace ovix
