// adpcm-decode IN OUT.wav: IMA ADPCM blocks (raw 256-byte blocks or a mono IMA ADPCM WAV with
// 256-byte blocks) to a 16-bit PCM WAV, through the control's own block decoder.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/tool/commands.h"
#include "apps/tool/wav_io.h"
#include "audio/ima_adpcm.h"

namespace ovix::tool {

namespace {

constexpr long kMaxInputBytes = 1l << 30;  // 1 GiB of blocks is already past a WAV's 4 GiB

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *error = "cannot open " + std::string(path);
    return false;
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (!ok) {
    *error = "cannot read " + std::string(path);
  } else if (size > kMaxInputBytes) {
    *error = std::string(path) + " is too large (over 1 GiB)";
    ok = false;
  } else {
    bytes->resize(static_cast<size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    if (!ok) *error = "cannot read " + std::string(path);
  }
  std::fclose(f);
  return ok;
}

bool WriteWav(const char* path, const std::vector<uint8_t>& file, const AdpcmSource& src,
              std::string* error) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    *error = "cannot create " + std::string(path);
    return false;
  }
  const auto data_bytes = static_cast<uint32_t>(src.block_count * kImaDecodedBytes);
  const auto header = PcmWavHeader(src.sample_rate, data_bytes);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  uint8_t pcm[kImaDecodedBytes];
  for (size_t b = 0; ok && b < src.block_count; ++b) {
    ImaDecodeState state{};
    state.source = file.data() + src.data_offset + b * kImaBlockBytes;
    state.output_length = kImaDecodedBytes;
    state.destination = pcm;
    DecodeImaBlock(&state);
    ok = std::fwrite(pcm, 1, sizeof pcm, f) == sizeof pcm;
  }
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    *error = "cannot write " + std::string(path);
    std::remove(path);
  }
  return ok;
}

}  // namespace

int RunAdpcmDecode(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovix-tool %s IN OUT.wav\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> file;
  std::string error;
  AdpcmSource src;
  if (!ReadWholeFile(argv[1], &file, &error) || !ParseAdpcmSource(file, &src, &error)) {
    std::fprintf(stderr, "ovix-tool: %s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  if (src.missing_bytes != 0) {
    std::fprintf(stderr, "ovix-tool: %s: warning: data chunk is %zu bytes short of its size\n",
                 argv[0], src.missing_bytes);
  }
  if (src.trailing_bytes != 0) {
    std::fprintf(stderr,
                 "ovix-tool: %s: warning: ignoring %zu trailing bytes (not a whole 256-byte "
                 "block)\n",
                 argv[0], src.trailing_bytes);
  }
  if (!WriteWav(argv[2], file, src, &error)) {
    std::fprintf(stderr, "ovix-tool: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::printf("%zu blocks, %zu samples at %u Hz -> %s\n", src.block_count,
              src.block_count * kImaSamplesPerBlock, src.sample_rate, argv[2]);
  return 0;
}

}  // namespace ovix::tool
