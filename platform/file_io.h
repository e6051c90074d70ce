#pragma once
// Files as the writers above the platform need them: a file one writer holds and writes at
// offsets (a recording), and a whole file replaced in one step (a settings or list file), so
// that a crash or a full disk leaves the old file or the new one, never a cut one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

// Opens a file for reading and writing (made when missing), locks it against a second writer
// and empties it. -1 when it cannot be opened or another writer holds it.
int OpenSoleWriter(const std::string& native_path);
// Writes all n bytes at pos, going on after signals. False on an error (a full disk, say).
bool WriteFileAt(int fd, const void* data, size_t n, uint64_t pos);
bool TruncateFile(int fd, uint64_t size);
bool SyncFile(int fd);
void CloseFile(int fd);

// Writes the contents to a new file beside path, flushes it to the disk and renames it over
// path, making missing folders first. mode: the file's permission bits. False with a one-line
// reason; the old file is then untouched.
bool ReplaceFile(const std::string& path, std::string_view contents, uint32_t mode,
                 std::string* error);

// ${XDG_CONFIG_HOME:-$HOME/.config}: where per-user settings live.
std::string ConfigHome();

}  // namespace ovix
