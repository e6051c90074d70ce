#pragma once
// Reading a command's input file whole, with a bound: a device such as /dev/zero or a file far
// larger than the command's format allows ends with a reason instead of growing memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovix::tool {

// Reads at most limit bytes of path into *data. False with a one-line reason (a directory, a
// file that cannot be opened or read, or more than limit bytes).
bool ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   std::string* error);

// "16 MiB", "512 KiB", "100 bytes".
std::string DescribeSize(size_t bytes);

}  // namespace ovix::tool
