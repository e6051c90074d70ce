#pragma once
// File reading shared by the tool's commands.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ovix::tool {

// Appends the whole file to *data; false when it cannot be opened or read (errno says why).
inline bool ReadFile(const char* path, std::vector<uint8_t>* data) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data->insert(data->end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace ovix::tool
