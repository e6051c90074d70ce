/*
 * Wraps POSIX descriptors for two kinds of writer. OpenSoleWriter gives a locked, emptied
 * descriptor that WriteFileAt, TruncateFile, SyncFile and CloseFile then work on. ReplaceFile
 * writes a whole file through a temporary beside it, which is flushed and renamed over the target.
 * Failures come back as -1 or false, and ReplaceFile's reason is built from errno.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ovix {

int OpenSoleWriter(const std::string& native_path) {
  if (native_path.empty()) return -1;
  const int fd = open(native_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // One writer per file: emptying a file that another writer is filling would ruin it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
    // Closing the descriptor also drops any lock just taken, so a failed truncate leaves the file
    // free.
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteFileAt(int fd, const void* data, size_t n, uint64_t pos) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t k = pwrite(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (k < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

bool TruncateFile(int fd, uint64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SyncFile(int fd) {
  return fsync(fd) == 0;
}

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

namespace {

void MakeFolders(const std::string& file_path) {
  // Each prefix that ends before a slash is made in turn. Starting at 1 skips the empty name
  // before an absolute path's leading slash. mkdir failures such as an existing folder are
  // ignored, and a real problem surfaces when open fails.
  for (size_t i = 1; i < file_path.size(); ++i) {
    if (file_path[i] == '/') mkdir(file_path.substr(0, i).c_str(), 0777);
  }
}

bool Fail(std::string* error, const std::string& what, int code) {
  if (error != nullptr) *error = what + ": " + std::strerror(code);
  return false;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view contents, uint32_t mode,
                 std::string* error) {
  if (path.empty()) return Fail(error, "cannot write a file without a name", ENOENT);
  MakeFolders(path);
  // The process id keeps two processes replacing the same path from sharing one temporary.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
  if (fd < 0) return Fail(error, "cannot write " + path, errno);
  // The mode given, whatever the process's umask left of it.
  errno = 0;
  // errno is cleared first because WriteFileAt can fail on a zero-byte write without setting it,
  // and EIO is reported then.
  int why = 0;
  if (fchmod(fd, mode & 07777) != 0 || !WriteFileAt(fd, contents.data(), contents.size(), 0) ||
      fsync(fd) != 0) {
    why = errno != 0 ? errno : EIO;
  }
  if (close(fd) != 0 && why == 0) why = errno;
  // The rename runs only after a clean write, flush and close, so path never names a partial file.
  // On any failure the temporary is unlinked.
  if (why == 0 && rename(temp.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) {
    unlink(temp.c_str());
    return Fail(error, "cannot write " + path, why);
  }
  return true;
}

std::string ConfigHome() {
  // XDG_CONFIG_HOME counts only when it is an absolute path; with HOME unset the result is
  // /tmp/.config.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.config";
}

}  // namespace ovix
