#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace ovix {

bool OpenInImageProgram(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  const char* program = std::getenv("OVIX_IMAGE_PROGRAM");
  if (program == nullptr || program[0] == 0) program = "xdg-open";
  std::string file = NativePath(path);
  std::string name = program;
  char* argv[] = {name.data(), file.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  // Reaped by a watcher of its own, so that a viewer left open leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace ovix
