// Arbitrary bytes as IMA ADPCM blocks (the last one zero-padded to 256 bytes), and as an
// adpcm-decode input file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "audio/adpcm_wav.h"
#include "audio/ima_adpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t block[ovix::kImaBlockBytes];
  uint8_t pcm[ovix::kImaDecodedBytes];
  // The block count is rounded up and is at least one. For example, 300 bytes give two blocks, the
  // second holding 44 bytes followed by zeros, and empty input still decodes one all-zero block.
  const size_t blocks =
      std::max<size_t>(1, (size + ovix::kImaBlockBytes - 1) / ovix::kImaBlockBytes);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t offset = b * ovix::kImaBlockBytes;
    const size_t n = std::min<size_t>(ovix::kImaBlockBytes, size - offset);
    std::memset(block, 0, sizeof block);
    if (n > 0) std::memcpy(block, data + offset, n);
    ovix::ImaDecodeState s{};
    s.source = block;
    s.output_length = ovix::kImaDecodedBytes;
    s.destination = pcm;
    if (ovix::DecodeImaBlock(&s) != 0) std::abort();
    // The first two output bytes must equal the block's first two bytes, and the step index must
    // stay within the table's range.
    if (pcm[0] != block[0] || pcm[1] != block[1]) std::abort();
    if (s.step_index < 0 || s.step_index > ovix::kImaMaxStepIndex) std::abort();
  }

  ovix::AdpcmSource src;
  std::string error;
  if (ovix::ParseAdpcmSource(std::span<const uint8_t>(data, size), &src, &error)) {
    const size_t end = src.data_offset + src.block_count * src.block_bytes;
    // A successful parse must give at least one block, and every block must end within the input.
    if (end > size || src.block_count == 0) std::abort();
    // A block of any size decodes through 256-byte windows without leaving its bounds.
    std::string pcm_out(2 * ovix::ImaSamplesPerBlock(src.block_bytes), '\0');
    ovix::DecodeAdpcmBlock(data + src.data_offset, src.block_bytes,
                           reinterpret_cast<uint8_t*>(pcm_out.data()));
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
