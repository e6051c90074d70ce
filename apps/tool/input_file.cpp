#include "apps/tool/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace ovix::tool {

std::string DescribeSize(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   std::string* error) {
  data->clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "is a directory";
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
  if (f == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  // Reads in steps up to one byte past the limit, which tells a file of exactly the limit from
  // a longer one without trusting a size the file system reports (devices and pipes have none).
  constexpr size_t kStep = 1 << 16;
  for (;;) {
    const size_t want = std::min(kStep, limit + 1 - data->size());
    const size_t old = data->size();
    data->resize(old + want);
    const size_t got = std::fread(data->data() + old, 1, want, f.get());
    data->resize(old + got);
    if (data->size() > limit) {
      *error = "larger than " + DescribeSize(limit) + ", more than this command reads";
      data->clear();
      return false;
    }
    if (got < want) break;
  }
  if (std::ferror(f.get()) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    data->clear();
    return false;
  }
  return true;
}

}  // namespace ovix::tool
