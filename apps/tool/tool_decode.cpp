// ovix-tool decode IN.jpg OUT.bmp [--unchecked] [--scalar] [--simd portable|sse2|avx2]
//                  [--repeat N]
// Decodes with the control's own JPEG decoder into a 24-bit bottom-up BMP: the decoder's buffer
// behind a 54-byte header. The file is checked against the camera profile first, since the
// decoder turns pictures outside it into wrong pixels without an error.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_profile.h"
#include "media/image_file.h"

namespace ovix::tool {
namespace {

int Fail(const char* in, const std::string& why) {
  std::fprintf(stderr, "ovix-tool decode: %s: %s\n", in, why.c_str());
  return 1;
}

// Far above any camera picture (a frame buffer holds 133,120 bytes), far below memory trouble.
constexpr size_t kMaxInputBytes = size_t{16} << 20;

bool ParseSimd(const char* name, JpegSimd* simd) {
  for (JpegSimd s : {JpegSimd::kPortable, JpegSimd::kSse2, JpegSimd::kAvx2}) {
    if (std::strcmp(name, JpegSimdName(s)) == 0) {
      *simd = s;
      return true;
    }
  }
  return false;
}

}  // namespace

int RunDecode(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  bool scalar = false;
  bool unchecked = false;
  long repeat = 0;
  const char* simd_name = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scalar") == 0) {
      scalar = true;
    } else if (std::strcmp(argv[i], "--unchecked") == 0) {
      unchecked = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      char* end = nullptr;
      repeat = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || repeat < 1) {
        std::fprintf(stderr, "ovix-tool decode: --repeat takes a count of at least 1\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--simd") == 0 && i + 1 < argc) {
      simd_name = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "ovix-tool decode: unknown option %s\n", argv[i]);
      return 2;
    } else if (in == nullptr) {
      in = argv[i];
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      in = nullptr;
      break;
    }
  }
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr,
                 "usage: ovix-tool decode IN.jpg OUT.bmp [--unchecked] [--scalar] "
                 "[--simd portable|sse2|avx2] [--repeat N]\n");
    return 2;
  }

  std::vector<uint8_t> jpeg;
  std::string error;
  if (!ReadInputFile(in, kMaxInputBytes, &jpeg, &error)) return Fail(in, error);
  const uint32_t count = static_cast<uint32_t>(jpeg.size());
  if (!unchecked) {
    const std::vector<std::string> differences = JpegProfileDifferences(jpeg);
    if (!differences.empty()) {
      return Fail(in, "outside the camera profile: " + JoinProfileDifferences(differences));
    }
  }

  AttachJpegDecoder();
  if (scalar) SelectJpegArithmetic(JpegArithmetic::kScalar);
  if (simd_name != nullptr) {
    JpegSimd simd;
    if (!ParseSimd(simd_name, &simd)) return Fail(in, std::string("no SIMD path ") + simd_name);
    if (!SelectJpegSimd(simd)) return Fail(in, std::string(simd_name) + " is not available here");
  }

  JpegHeaderInfo info;
  if (ParseJpegHeaders(jpeg.data(), count, &info) != 0) {
    return Fail(in, DescribeJpegStatus(LastJpegDecodeReport().status));
  }
  const uint64_t size = static_cast<uint64_t>(info.width) * info.height * 3;
  if (size == 0) return Fail(in, "picture has no pixels");
  if (size > UINT32_MAX) return Fail(in, "picture too large");
  std::vector<uint8_t> pixels(size);

  const auto decode = [&] {
    return DecodeJpeg(jpeg.data(), count, pixels.data(), static_cast<uint32_t>(size), 1, 0);
  };
  if (decode() != 0) return Fail(in, DescribeJpegStatus(LastJpegDecodeReport().status));
  const JpegDecodeReport report = LastJpegDecodeReport();
  if (report.failed_unit_rows > 0) {
    return Fail(in, std::string(DescribeJpegDataError(report.first_data_error)) + " (" +
                        std::to_string(report.failed_unit_rows) + " of " +
                        std::to_string(report.unit_rows) + " unit rows from row " +
                        std::to_string(report.first_failed_row) + " not decoded)");
  }
  if (repeat > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < repeat; ++i) decode();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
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

}  // namespace ovix::tool
