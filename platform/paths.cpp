#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace ovix {

namespace {

std::string DataHome() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share";
}

// The control expects a drive's root to exist; here it is a folder that may not have been made
// yet, so it is made on first use.
void EnsureDriveRoot(const char* path) {
  if (path == nullptr || path[0] == '\0' || path[1] != ':') return;
  std::string root = DriveRoot(path[0]);
  for (size_t i = 1; i <= root.size(); ++i) {
    if (i == root.size() || root[i] == '/') mkdir(root.substr(0, i).c_str(), 0777);
  }
}

// The part of a drive path after "X:", with "." and ".." resolved the way the drive's own system
// resolves them: ".." at the root stays at the root ("c:\.." is "c:\"). Parts of a mapped path
// (a camera identifier, say) can then never lead out of the drive's folder. The result is empty
// or begins with '/'; a trailing separator is kept.
std::string ResolveInsideDrive(const std::string& rest) {
  std::string out;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part == "..") {
      const size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (!rest.empty() && rest.back() == '/') out += '/';
  return out;
}

}  // namespace

std::string DriveRoot(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  const std::string var = std::string("OVIX_DRIVE_") + upper;
  if (const char* root = std::getenv(var.c_str()); root != nullptr && root[0] != '\0') {
    return root;
  }
  return DataHome() + "/ovix/drive_" + lower;
}

bool DriveMapped(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper == 'C') return true;
  const std::string var = std::string("OVIX_DRIVE_") + upper;
  const char* root = std::getenv(var.c_str());
  return root != nullptr && root[0] != '\0';
}

std::string NativePath(const char* path) {
  if (path == nullptr) return {};
  std::string p(path);
  const bool has_drive =
      p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) != 0;
  std::string rest = has_drive ? p.substr(2) : p;
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (!has_drive) return rest;
  return DriveRoot(p[0]) + ResolveInsideDrive(rest);
}

bool CreateDirectory(const char* path) {
  const std::string native = NativePath(path);
  if (native.empty()) return false;
  EnsureDriveRoot(path);
  return mkdir(native.c_str(), 0777) == 0;
}

bool FileExists(const char* path) {
  struct stat st {};
  const std::string native = NativePath(path);
  return !native.empty() && stat(native.c_str(), &st) == 0;
}

bool DeleteFile(const char* path) {
  const std::string native = NativePath(path);
  return !native.empty() && unlink(native.c_str()) == 0;
}

FILE* OpenFile(const char* path, const char* mode) {
  const std::string native = NativePath(path);
  if (native.empty()) return nullptr;
  if (mode != nullptr && mode[0] != 'r') EnsureDriveRoot(path);
  return std::fopen(native.c_str(), mode);
}

}  // namespace ovix
