// adpcm-decode IN OUT.wav: IMA ADPCM sound (the camera's raw 256-byte blocks, or a mono IMA
// ADPCM WAV with blocks of any size) to a 16-bit PCM WAV, through the control's own block
// decoder.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/command_line/command_line.h"
#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "audio/adpcm_wav.h"
#include "audio/wave_file.h"

namespace ovix::tool {

namespace {

// 64 MiB of blocks is over three hours of the camera's sound and decodes to four times as much.
constexpr size_t kMaxInputBytes = size_t{64} << 20;

// Writes the header first, sized from the block count, then decodes each block into one reused
// buffer and appends it. On any failure the partial output is deleted and error names the path.
bool WriteWav(const char* path, const std::vector<uint8_t>& file, const AdpcmSource& src,
              std::string* error) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    *error = "cannot create " + std::string(path);
    return false;
  }
  // Each decoded sample takes two bytes of 16-bit PCM, so a block of n samples needs 2n bytes.
  const size_t block_pcm_bytes = 2 * ImaSamplesPerBlock(src.block_bytes);
  // Narrowed to the 32-bit size field of the WAV header.
  const auto data_bytes = static_cast<uint32_t>(src.block_count * block_pcm_bytes);
  const auto header = PcmWavHeader(src.sample_rate, data_bytes);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<uint8_t> pcm(block_pcm_bytes);
  // The loop stops at the first short write, because ok is part of its condition.
  for (size_t b = 0; ok && b < src.block_count; ++b) {
    DecodeAdpcmBlock(file.data() + src.data_offset + b * src.block_bytes, src.block_bytes,
                     pcm.data());
    ok = std::fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
  }
  // fclose always runs, and its failure counts even when every write succeeded, since buffered
  // bytes may only reach the file here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    *error = "cannot write " + std::string(path);
    std::remove(path);
  }
  return ok;
}

// Reads the whole input up to the limit, finds its blocks, warns about a short data chunk or
// leftover bytes, then writes the WAV. Returns 0 on success and 1 after printing a one-line error.
int RunAdpcmDecode(const char* in, const char* out) {
  const char* command = "adpcm-decode";
  std::vector<uint8_t> file;
  std::string error;
  AdpcmSource src;
  // Parsing runs only when reading succeeded; both failures print the same message shape naming
  // the input.
  if (!ReadInputFile(in, kMaxInputBytes, &file, &error) || !ParseAdpcmSource(file, &src, &error)) {
    std::fprintf(stderr, "ovix-tool: %s: %s: %s\n", command, in, error.c_str());
    return 1;
  }
  // The warnings do not stop the run: only whole blocks are decoded either way.
  if (src.missing_bytes != 0) {
    std::fprintf(stderr, "ovix-tool: %s: warning: data chunk is %zu bytes short of its size\n",
                 command, src.missing_bytes);
  }
  if (src.trailing_bytes != 0) {
    std::fprintf(stderr,
                 "ovix-tool: %s: warning: ignoring %zu trailing bytes (not a whole %zu-byte "
                 "block)\n",
                 command, src.trailing_bytes, src.block_bytes);
  }
  if (!WriteWav(out, file, src, &error)) {
    std::fprintf(stderr, "ovix-tool: %s: %s\n", command, error.c_str());
    return 1;
  }
  std::printf("%zu blocks of %zu bytes, %zu samples at %u Hz -> %s\n", src.block_count,
              src.block_bytes, src.block_count * ImaSamplesPerBlock(src.block_bytes),
              src.sample_rate, out);
  return 0;
}

}  // namespace

Command AddAdpcmDecodeCommand(CLI::App* tool) {
  // The paths live in a shared pair so that the run callback, which outlives this function, sees
  // the values CLI11 fills in when it parses.
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* cmd = tool->add_subcommand(
      "adpcm-decode", "camera sound blocks or a mono IMA ADPCM WAV to 16-bit PCM WAV");
  PrepareCommandLine(cmd, "IN OUT.wav");
  cmd->add_option("IN", files->first, "the sound file")->required();
  cmd->add_option("OUT.wav", files->second, "the WAV file written")->required();
  return {cmd, [files] { return RunAdpcmDecode(files->first.c_str(), files->second.c_str()); }};
}

}  // namespace ovix::tool
