#pragma once
// A small RIFF AVI reader of our own for tests: walks the chunk tree the way a player does and
// checks that the sizes nest, that the index lies behind the movi list (past any other chunks)
// and that every index entry names a real chunk of its stream with its size.
#include <cstdint>
#include <string>
#include <vector>

namespace ovix::test {

struct AviIndexEntry {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;  // from the 'movi' code
  uint32_t size = 0;
};

struct AviStreamView {
  uint32_t type = 0;
  uint32_t handler = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t length = 0;  // strh length
  uint32_t suggested_buffer_size = 0;
  uint32_t quality = 0;
  uint32_t sample_size = 0;
  int16_t frame[4] = {};
  std::vector<uint8_t> format;
  std::string name;
  uint32_t indexed_chunks = 0;
  uint64_t indexed_bytes = 0;
};

struct AviView {
  uint32_t riff_size = 0;
  uint32_t micro_sec_per_frame = 0;
  uint32_t flags = 0;
  uint32_t total_frames = 0;
  uint32_t streams_declared = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<AviStreamView> streams;
  uint64_t movi_offset = 0;  // of the 'movi' code
  uint64_t movi_end = 0;
  uint32_t movi_chunks = 0;  // data chunks (not JUNK) inside movi
  uint64_t index_offset = 0;
  std::vector<AviIndexEntry> index;
};

// Reads a whole file; empty when it cannot.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Walks file into *view. strict: the file was finished cleanly, so in addition the RIFF size
// is the file's, idx1 is its last chunk with at most JUNK between it and movi, every data chunk
// in movi is indexed in order, every indexed chunk lies in movi, and each
// stream's length and the total frames agree with the index; otherwise they may count less
// than the index (a file cut off between the index and the headers). Returns "" or the first
// fault.
std::string WalkAvi(const std::vector<uint8_t>& file, bool strict, AviView* view);

// The data of the indexed chunks of stream number `stream`, in index order, from a file that
// WalkAvi walked into view.
std::vector<std::vector<uint8_t>> IndexedChunks(const std::vector<uint8_t>& file,
                                                const AviView& view, int stream);

}  // namespace ovix::test
