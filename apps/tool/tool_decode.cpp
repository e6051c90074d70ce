// ovix-tool decode IN.jpg OUT.bmp [--unchecked] [--scalar] [--simd portable|sse2|avx2|avx512]
//                  [--repeat N]
// Decodes with the control's own JPEG decoder into a 24-bit bottom-up BMP: the decoder's buffer
// behind a 54-byte header. The file is checked against the camera profile first, since the
// decoder turns pictures outside it into wrong pixels without an error.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/command_line/command_line.h"
#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_profile.h"
#include "media/image_file.h"

namespace ovix::tool {
namespace {

// Prints the reason with the command's prefix and returns 1, so a caller can end with return
// Fail(...).
int Fail(const char* in, const std::string& why) {
  std::fprintf(stderr, "ovix-tool decode: %s: %s\n", in, why.c_str());
  return 1;
}

// Far above any camera picture (a frame buffer holds 133,120 bytes), far below memory trouble.
constexpr size_t kMaxInputBytes = size_t{16} << 20;

// The names --simd accepts; both its check and its callback compare the text against JpegSimdName
// of each entry.
constexpr JpegSimd kSimdPaths[] = {JpegSimd::kPortable, JpegSimd::kSse2, JpegSimd::kAvx2,
                                   JpegSimd::kAvx512};

// Filled in by CLI11. Because --repeat only takes 1 or more, a repeat of 0 means the option was
// left out and nothing is timed.
struct DecodeArgs {
  std::string in, out;
  bool scalar = false;
  bool unchecked = false;
  long repeat = 0;
  std::optional<JpegSimd> simd;
};

// Reads the file and checks it against the profile unless --unchecked is given. It then attaches
// the decoder and picks its arithmetic and SIMD path, parses the headers to size the pixel buffer,
// and decodes once to check the result. Optional timed runs follow, then the decoder is detached
// and the BMP written.
int RunDecode(const DecodeArgs& args) {
  const char* in = args.in.c_str();
  const char* out = args.out.c_str();
  const bool scalar = args.scalar;
  const long repeat = args.repeat;

  std::vector<uint8_t> jpeg;
  std::string error;
  if (!ReadInputFile(in, kMaxInputBytes, &jpeg, &error)) return Fail(in, error);
  // This fits in 32 bits, since the read is capped at 16 MiB.
  const uint32_t count = static_cast<uint32_t>(jpeg.size());
  if (!args.unchecked) {
    const std::vector<std::string> differences = JpegProfileDifferences(jpeg);
    if (!differences.empty()) {
      return Fail(in, "outside the camera profile: " + JoinProfileDifferences(differences));
    }
  }

  // The decoder is attached before the arithmetic or SIMD path is chosen and before any parse or
  // decode.
  AttachJpegDecoder();
  if (scalar) SelectJpegArithmetic(JpegArithmetic::kScalar);
  if (args.simd && !SelectJpegSimd(*args.simd)) {
    return Fail(in, std::string(JpegSimdName(*args.simd)) + " is not available here");
  }

  JpegHeaderInfo info;
  // The headers come first so that the output buffer can be sized from the picture's width and
  // height.
  if (ParseJpegHeaders(jpeg.data(), count, &info) != 0) {
    return Fail(in, DescribeJpegStatus(LastJpegDecodeReport().status));
  }
  // The product is taken in 64 bits so that it cannot overflow: 640x480 gives 921,600 bytes, three
  // per pixel.
  const uint64_t size = static_cast<uint64_t>(info.width) * info.height * 3;
  if (size == 0) return Fail(in, "picture has no pixels");
  // The decoder takes the output length as a 32-bit count.
  if (size > UINT32_MAX) return Fail(in, "picture too large");
  std::vector<uint8_t> pixels(size);

  // The same call serves the checked decode and the timed runs.
  const auto decode = [&] {
    return DecodeJpeg(jpeg.data(), count, pixels.data(), static_cast<uint32_t>(size), 1, 0);
  };
  if (decode() != 0) return Fail(in, DescribeJpegStatus(LastJpegDecodeReport().status));
  const JpegDecodeReport report = LastJpegDecodeReport();
  // A decode can return 0 and still leave unit rows undecoded; the report counts them, and any
  // such row fails the command.
  if (report.failed_unit_rows > 0) {
    return Fail(in, std::string(DescribeJpegDataError(report.first_data_error)) + " (" +
                        std::to_string(report.failed_unit_rows) + " of " +
                        std::to_string(report.unit_rows) + " unit rows from row " +
                        std::to_string(report.first_failed_row) + " not decoded)");
  }
  if (repeat > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    // The results of the timed decodes are not checked; the first decode already was.
    for (long i = 0; i < repeat; ++i) decode();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    // The layout flag only chooses the 4:2:0 or 4:2:2 label in the timing line.
    std::printf("%ux%u %s, %s arithmetic, %s: %.1f us per picture (%ld pictures)\n", info.width,
                info.height, (info.flags & kJpegFlagLayout420) ? "4:2:0" : "4:2:2",
                scalar ? "scalar" : "vector", JpegSimdName(SelectedJpegSimd()), us / repeat,
                repeat);
  }
  DetachJpegDecoder();
  if (!WriteBmp24(out, pixels.data(), static_cast<int32_t>(info.width),
                  static_cast<int32_t>(info.height), &error)) {
    return Fail(out, error);
  }
  return 0;
}

}  // namespace

Command AddDecodeCommand(CLI::App* tool) {
  // The arguments sit in shared storage so that the run callback and the --simd callback both see
  // what CLI11 writes into them.
  auto args = std::make_shared<DecodeArgs>();
  CLI::App* cmd = tool->add_subcommand(
      "decode",
      "the control's JPEG decoder, 24-bit BMP out; a picture outside the camera profile is "
      "refused with what differs (--unchecked decodes it as the control would)");
  PrepareCommandLine(
      cmd,
      "IN.jpg OUT.bmp [--unchecked] [--scalar] [--repeat N] [--simd portable|sse2|avx2|avx512]");
  cmd->add_option("IN.jpg", args->in, "the JPEG file")->required();
  cmd->add_option("OUT.bmp", args->out, "the BMP file written")->required();
  cmd->add_flag("--unchecked", args->unchecked,
                "decode a picture outside the camera profile as the control would");
  cmd->add_flag("--scalar", args->scalar, "the decoder's scalar arithmetic instead of vectors");
  AddNumberOption(cmd, "--repeat", "N", &args->repeat, 1, 1000000000,
                  "decode N more times and print the time per picture");
  // The check below refuses a name that matches no path, so a name that gets through matches an
  // entry in kSimdPaths and sets args->simd.
  cmd->add_option_function<std::string>(
         "--simd",
         [args](const std::string& name) {
           for (JpegSimd s : kSimdPaths) {
             if (name == JpegSimdName(s)) args->simd = s;
           }
         },
         "the SIMD path the decoder's vector arithmetic takes")
      ->option_text("portable|sse2|avx2|avx512")
      ->check(CLI::Validator(
          [](std::string& name) {
            for (JpegSimd s : kSimdPaths) {
              // An empty string tells CLI11 the value is valid; any other string is the error it
              // shows.
              if (name == JpegSimdName(s)) return std::string();
            }
            return "no SIMD path '" + name + "' (portable, sse2, avx2 or avx512)";
          },
          ""));
  return {cmd, [args] { return RunDecode(*args); }};
}

}  // namespace ovix::tool
