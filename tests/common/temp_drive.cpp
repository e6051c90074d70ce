/*
 * Gives a test a fresh directory as drive C. The constructor makes it under /tmp and points
 * OVIX_DRIVE_C at it. The destructor puts back the variable's earlier value, or unsets it, and
 * deletes the directory tree. ReadFile and WriteFile work on paths given by Path, and WriteFile
 * makes any missing parent directories first.
 */
#include "tests/common/temp_drive.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovix::test {

TempDriveC::TempDriveC() {
  char pattern[] = "/tmp/ovix-drive-c-XXXXXX";
  const char* dir = mkdtemp(pattern);
  // If mkdtemp fails, this fixed path is used instead.
  root_ = dir != nullptr ? dir : "/tmp/ovix-drive-c";
  if (const char* p = std::getenv("OVIX_DRIVE_C")) {
    previous_ = p;
    had_previous_ = true;
  }
  setenv("OVIX_DRIVE_C", root_.c_str(), 1);
}

TempDriveC::~TempDriveC() {
  if (had_previous_) {
    setenv("OVIX_DRIVE_C", previous_.c_str(), 1);
  } else {
    unsetenv("OVIX_DRIVE_C");
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string TempDriveC::ReadFile(const std::string& relative) const {
  // A file that cannot be opened reads as "".
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDriveC::WriteFile(const std::string& relative, const std::string& content) const {
  const std::filesystem::path p(Path(relative));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

}  // namespace ovix::test
