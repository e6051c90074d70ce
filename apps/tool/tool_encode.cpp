// ovix-tool encode IN.bmp OUT.jpg [--repeat N]
// Encodes a 24-bit bottom-up BMP with the control's own JPEG encoder. Anything else (another
// depth, compression, top-down rows, a size the encoder does not take, a short file) is refused
// with a one-line reason.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

struct EncodeArgs {
  std::string in, out;
  long repeat = 0;
};

int RunEncode(const EncodeArgs& args) {
  const char* in = args.in.c_str();
  const char* out = args.out.c_str();
  std::vector<uint8_t> bmp;
  std::string error;
  // A BMP of the largest picture the encoder takes (65520 x 1200) is about 236 MB.
  if (!ReadInputFile(in, size_t{256} << 20, &bmp, &error)) return Fail(in, error);
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  std::string why;
  if (!ParseBmp(bmp, &pixels, &width, &height, &why)) return Fail(in, why);
  std::vector<uint8_t> jpeg;
  JpegEncoder encoder;
  const JpegEncodeStatus status = encoder.EncodePicture(pixels.data(), width, height, &jpeg);
  if (status != JpegEncodeStatus::kOk) return Fail(in, DescribeJpegEncodeStatus(status));
  if (args.repeat > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < args.repeat; ++i)
      encoder.EncodePicture(pixels.data(), width, height, &jpeg);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%dx%d 4:2:2, %s: %.1f us per picture (%ld pictures)\n", width, height,
                JpegEncoderSimdName(encoder.simd()), us / static_cast<double>(args.repeat),
                args.repeat);
  }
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
  auto args = std::make_shared<EncodeArgs>();
  CLI::App* cmd = tool->add_subcommand(
      "encode",
      "the control's JPEG encoder: a 24-bit bottom-up BMP (width a multiple of 16, height of 8, "
      "at most 1200 rows) to a baseline 4:2:2 JPEG");
  PrepareCommandLine(cmd, "IN.bmp OUT.jpg [--repeat N]");
  cmd->add_option("IN.bmp", args->in, "the BMP file")->required();
  cmd->add_option("OUT.jpg", args->out, "the JPEG file written")->required();
  AddNumberOption(cmd, "--repeat", "N", &args->repeat, 1, 1000000000,
                  "encode N more times and print the time per picture");
  return {cmd, [args] { return RunEncode(*args); }};
}

}  // namespace ovix::tool
