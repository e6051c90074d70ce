// libFuzzer target for the JPEG decoder: any bytes, decoded the control's way and again on the
// portable path with the one-bit-at-a-time entropy decoder, and checked against the camera
// profile, which walks the markers the same way. Nothing may be read or written outside the
// input and the output, and both decodes must give the same bytes.
// Seeds: fuzz/corpus/jpeg (written by the unit test JpegFuzzCorpus when OVIX_WRITE_JPEG_CORPUS
// is set).
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_profile.h"

namespace {

// The control decodes into a picture slot of 720 x 576 pixels.
constexpr uint32_t kCapacity = 720 * 576 * 3;

struct Buffers {
  std::vector<uint8_t> a = std::vector<uint8_t>(kCapacity);
  std::vector<uint8_t> b = std::vector<uint8_t>(kCapacity);
};

int Decode(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out, uint32_t used,
           uint8_t bottom_up, ovix::JpegSimd simd, ovix::JpegEntropyCoder coder,
           ovix::JpegArithmetic arithmetic) {
  std::memset(out.data(), 0xA5, used);
  ovix::SelectJpegSimd(simd);
  ovix::SelectJpegEntropyCoder(coder);
  ovix::SelectJpegArithmetic(arithmetic);
  return ovix::DecodeJpeg(data, size, out.data(), kCapacity, bottom_up, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Buffers* buffers = [] {
    ovix::AttachJpegDecoder();
    return new Buffers;
  }();
  if (size > 1u << 20) return 0;
  const uint32_t count = static_cast<uint32_t>(size);
  // The input in a heap block of exactly its size, so that any read past it is caught.
  std::vector<uint8_t> input(data, data + size);
  const uint8_t* in = input.data();
  ovix::JpegProfileDifferences(std::span<const uint8_t>(in, size));

  ovix::JpegHeaderInfo info;
  uint32_t used = 0;
  if (ovix::ParseJpegHeaders(in, count, &info) == 0) {
    const uint64_t need = static_cast<uint64_t>(info.width) * info.height * 3;
    if (info.scan_start < in || info.scan_start + info.scan_length != in + count) {
      __builtin_trap();
    }
    used = need <= kCapacity ? static_cast<uint32_t>(need) : 0;
  }
  const uint8_t bottom_up = size > 0 ? (data[size - 1] & 1) : 0;
  const ovix::JpegSimd best = ovix::BestJpegSimd();
  const int ra = Decode(in, count, buffers->a, used, bottom_up, best,
                        ovix::JpegEntropyCoder::kTable, ovix::JpegArithmetic::kVector);
  const int rb = Decode(in, count, buffers->b, used, bottom_up, ovix::JpegSimd::kPortable,
                        ovix::JpegEntropyCoder::kBitwise, ovix::JpegArithmetic::kVector);
  if (ra != rb || std::memcmp(buffers->a.data(), buffers->b.data(), used) != 0) {
    __builtin_trap();
  }
  // The other arithmetics only have to stay inside the buffers.
  Decode(in, count, buffers->b, used, !bottom_up, best, ovix::JpegEntropyCoder::kTable,
         ovix::JpegArithmetic::kScalar);
  Decode(in, count, buffers->b, used, bottom_up, best, ovix::JpegEntropyCoder::kTable,
         ovix::JpegArithmetic::kVectorNarrow);
  return 0;
}
