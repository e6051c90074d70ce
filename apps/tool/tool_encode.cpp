// ovix-tool encode IN.bmp OUT.jpg
// Encodes a 24-bit bottom-up BMP with the control's own JPEG encoder. Anything else (another
// depth, compression, top-down rows, a size the encoder does not take, a short file) is refused
// with a one-line reason.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/command_line/command_line.h"
#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "jpeg/jpeg_encoder.h"
#include "media/image_file.h"

namespace ovix::tool {
namespace {

int Fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "ovix-tool encode: %s: %s\n", path, why.c_str());
  return 1;
}

// The pixels of a 24-bit uncompressed bottom-up BMP of a size the encoder takes, as rows of
// exactly width * 3 bytes, or the reason it is not one.
bool ParseBmp(const std::vector<uint8_t>& f, std::vector<uint8_t>* pixels, int* width, int* height,
              std::string* why) {
  Bmp24Layout bmp;
  if (!ParseBmp24Header(f.data(), f.size(), &bmp, why)) return false;
  if (bmp.top_down) return *why = "top-down BMP (negative height), not bottom-up", false;
  const JpegEncodeStatus size = CheckJpegEncodeSize(bmp.width, bmp.height);
  if (size != JpegEncodeStatus::kOk) {
    return *why = std::to_string(bmp.width) + "x" + std::to_string(bmp.height) + ": " +
                  DescribeJpegEncodeStatus(size),
           false;
  }
  if (!CopyBmp24Rows(f.data(), f.size(), bmp, pixels, why)) return false;
  *width = bmp.width;
  *height = bmp.height;
  return true;
}

int RunEncode(const char* in, const char* out) {
  std::vector<uint8_t> bmp;
  std::string error;
  // A BMP of the largest picture the encoder takes (65520 x 1200) is about 236 MB.
  if (!ReadInputFile(in, size_t{256} << 20, &bmp, &error)) return Fail(in, error);
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  std::string why;
  if (!ParseBmp(bmp, &pixels, &width, &height, &why)) return Fail(in, why);
  std::vector<uint8_t> jpeg;
  const JpegEncodeStatus status = EncodePicture(pixels.data(), width, height, &jpeg);
  if (status != JpegEncodeStatus::kOk) return Fail(in, DescribeJpegEncodeStatus(status));
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return Fail(out, std::string("cannot write: ") + std::strerror(errno));
  const bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(out);
    return Fail(out, std::string("cannot write: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace

Command AddEncodeCommand(CLI::App* tool) {
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* cmd = tool->add_subcommand(
      "encode",
      "the control's JPEG encoder: a 24-bit bottom-up BMP (width a multiple of 16, height of 8, "
      "at most 1200 rows) to a baseline 4:2:2 JPEG");
  PrepareCommandLine(cmd, "IN.bmp OUT.jpg");
  cmd->add_option("IN.bmp", files->first, "the BMP file")->required();
  cmd->add_option("OUT.jpg", files->second, "the JPEG file written")->required();
  return {cmd, [files] { return RunEncode(files->first.c_str(), files->second.c_str()); }};
}

}  // namespace ovix::tool
