/*
 * Checks a RIFF AVI file byte by byte and fills an AviView with what its headers and index say.
 * WalkAvi checks the RIFF header and walks the top-level chunks up to the first movi list. It
 * hands hdrl to ReadHeaderList, which hands each strl list to ReadStreamList. Then it lists the
 * movi data chunks, finds idx1 and matches every index entry against the chunk it points at. The
 * Walk record shares the file and keeps the first fault the nested readers report, which WalkAvi
 * returns; IndexedChunks later uses a filled view to copy out one stream's chunk data.
 */
#include "tests/common/riff_walker.h"

#include <fstream>
#include <iterator>

#include "media/byte_order.h"

namespace ovix::test {

namespace {

// Turns a chunk code back into its four characters, lowest byte first, for fault messages.
std::string Code(uint32_t id) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(id >> (8 * i));
  return s;
}

// Reads the four characters with ReadLe32, so the result compares directly with codes read by
// Walk::U32.
uint32_t Id(const char* s) {
  return ReadLe32(reinterpret_cast<const uint8_t*>(s));
}

struct Walk {
  const std::vector<uint8_t>& f;
  std::string fault;

  // Keeps only the first reason and returns false, so callers can write return w.Fail(...).
  bool Fail(const std::string& why) {
    if (fault.empty()) fault = why;
    return false;
  }
  // Checks for n bytes at offset at without computing at + n, so huge sizes cannot wrap: with 100
  // bytes, Has(96, 8) is false because 8 > 100 - 96.
  bool Has(uint64_t at, uint64_t n) const { return at <= f.size() && n <= f.size() - at; }
  uint32_t U32(uint64_t at) const { return ReadLe32(f.data() + at); }
  uint16_t U16(uint64_t at) const { return ReadLe16(f.data() + at); }
};

bool ReadStreamList(Walk& w, uint64_t at, uint64_t end, AviStreamView* s) {
  bool have_strh = false;
  bool have_strf = false;
  while (at + 8 <= end) {
    const uint32_t id = w.U32(at);
    const uint32_t size = w.U32(at + 4);
    // Each child must fit before end; its data starts 8 bytes in, past the code and the size.
    if (at + 8 + size > end) return w.Fail("strl child " + Code(id) + " overruns its list");
    const uint64_t d = at + 8;
    if (id == Id("strh")) {
      // The fields read reach offset 56, since the four 16-bit frame values sit at 48 to 55.
      if (size < 56) return w.Fail("short strh");
      s->type = w.U32(d);
      s->handler = w.U32(d + 4);
      s->scale = w.U32(d + 20);
      s->rate = w.U32(d + 24);
      s->length = w.U32(d + 32);
      s->suggested_buffer_size = w.U32(d + 36);
      s->quality = w.U32(d + 40);
      s->sample_size = w.U32(d + 44);
      for (int k = 0; k < 4; ++k) s->frame[k] = static_cast<int16_t>(w.U16(d + 48 + 2 * k));
      have_strh = true;
    } else if (id == Id("strf")) {
      s->format.assign(w.f.begin() + d, w.f.begin() + d + size);
      have_strf = true;
    } else if (id == Id("strn")) {
      s->name.assign(reinterpret_cast<const char*>(w.f.data() + d), size);
      // The name ends at its first NUL, or takes all size bytes if there is none.
      s->name.resize(s->name.find('\0') == std::string::npos ? size : s->name.find('\0'));
    }
    // Children start on even offsets, so a size of 5 steps 6 bytes past the data. An odd last
    // child whose pad byte lies beyond end takes at past end and fails the check below.
    at = d + size + (size & 1);
  }
  if (at != end) return w.Fail("strl children do not fill it");
  if (!have_strh || !have_strf) return w.Fail("strl without strh or strf");
  return true;
}

bool ReadHeaderList(Walk& w, uint64_t at, uint64_t end, AviView* v) {
  // avih must be the first child and hold at least 56 bytes; after it only LIST strl children are
  // read, and other chunks are stepped over.
  if (at + 8 + 56 > end || w.U32(at) != Id("avih") || w.U32(at + 4) < 56) {
    return w.Fail("hdrl does not start with avih");
  }
  const uint64_t d = at + 8;
  v->micro_sec_per_frame = w.U32(d);
  v->flags = w.U32(d + 12);
  v->total_frames = w.U32(d + 16);
  v->streams_declared = w.U32(d + 24);
  v->width = w.U32(d + 32);
  v->height = w.U32(d + 36);
  at = d + w.U32(at + 4);
  while (at + 8 <= end) {
    const uint32_t size = w.U32(at + 4);
    if (at + 8 + size > end) return w.Fail("hdrl child overruns its list");
    if (w.U32(at) == Id("LIST") && size >= 4 && w.U32(at + 8) == Id("strl")) {
      v->streams.emplace_back();
      if (!ReadStreamList(w, at + 12, at + 8 + size, &v->streams.back())) return false;
    }
    at += 8 + size + (size & 1);
  }
  if (at != end) return w.Fail("hdrl children do not fill it");
  // The number of strl lists found must equal the number avih declares.
  if (v->streams.size() != v->streams_declared) return w.Fail("avih stream count differs");
  return true;
}

// Maps the first two characters of a chunk code, which must be decimal digits, to a stream number:
// "01wb" gives 1, "12dc" gives 12 and "JUNK" gives -1.
int StreamOf(uint32_t id) {
  const int a = static_cast<int>(id & 0xFF) - '0';
  const int b = static_cast<int>((id >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WalkAvi(const std::vector<uint8_t>& file, bool strict, AviView* v) {
  *v = AviView{};
  Walk w{file, {}};
  if (!w.Has(0, 12) || w.U32(0) != Id("RIFF") || w.U32(8) != Id("AVI ")) return "not RIFF AVI";
  v->riff_size = w.U32(4);
  // Widening to uint64_t keeps riff_size + 8 from wrapping.
  if (strict && uint64_t{v->riff_size} + 8 != file.size()) return "RIFF size is not the file's";
  // Top level: hdrl, then movi, then (past anything else) idx1.
  uint64_t at = 12;
  bool have_hdrl = false;
  // The loop ends at the first movi list found, and hdrl must have been seen by then or the walk
  // fails.
  while (w.Has(at, 12) && v->movi_offset == 0) {
    const uint32_t size = w.U32(at + 4);
    if (!w.Has(at + 8, size)) return "top-level " + Code(w.U32(at)) + " overruns the file";
    if (w.U32(at) == Id("LIST") && w.U32(at + 8) == Id("hdrl")) {
      if (!ReadHeaderList(w, at + 12, at + 8 + size, v)) return w.fault;
      have_hdrl = true;
    } else if (w.U32(at) == Id("LIST") && w.U32(at + 8) == Id("movi")) {
      // movi_offset points at the 'movi' code, 4 bytes before the first chunk, because index
      // offsets count from there.
      v->movi_offset = at + 8;
      v->movi_end = at + 8 + size;
    }
    at += 8 + size + (size & 1);
  }
  if (!have_hdrl || v->movi_offset == 0) return "no hdrl or movi list";
  // Chunks of movi must fill it exactly.
  std::vector<uint64_t> data_chunks;
  for (uint64_t c = v->movi_offset + 4; c < v->movi_end;) {
    if (c + 8 > v->movi_end) return "movi ends inside a chunk header";
    const uint32_t size = w.U32(c + 4);
    if (c + 8 + size > v->movi_end) return "movi chunk " + Code(w.U32(c)) + " overruns movi";
    if (w.U32(c) != Id("JUNK")) data_chunks.push_back(c);
    c += 8 + size + (size & 1);
  }
  v->movi_chunks = static_cast<uint32_t>(data_chunks.size());
  // The index: the first idx1 behind movi, stepping over other chunks as readers do.
  at = v->movi_end + (v->movi_end & 1);
  bool only_junk_before = true;
  while (w.Has(at, 8) && w.U32(at) != Id("idx1")) {
    only_junk_before = only_junk_before && w.U32(at) == Id("JUNK");
    at += 8 + w.U32(at + 4) + (w.U32(at + 4) & 1);
  }
  if (!w.Has(at, 8)) return "no idx1 behind movi";
  const uint32_t index_size = w.U32(at + 4);
  // Each idx1 entry is 16 bytes: id, flags, offset and size.
  if (index_size % 16 != 0 || !w.Has(at + 8, index_size)) return "idx1 size is wrong";
  v->index_offset = at;
  if (strict && at + 8 + index_size != file.size()) return "idx1 is not the last chunk";
  if (strict && !only_junk_before) return "something but JUNK lies between movi and idx1";
  for (uint64_t e = at + 8; e < at + 8 + index_size; e += 16) {
    const AviIndexEntry entry{w.U32(e), w.U32(e + 4), w.U32(e + 8), w.U32(e + 12)};
    // An entry offset of 4 lands on the first chunk inside movi; smaller offsets fail the check
    // below.
    const uint64_t c = v->movi_offset + entry.offset;
    const int stream = StreamOf(entry.id);
    if (stream < 0 || stream >= static_cast<int>(v->streams.size())) {
      return "index entry for no stream: " + Code(entry.id);
    }
    // A file cut off between its index and its headers indexes chunks behind movi.
    const uint64_t limit = strict ? v->movi_end : v->index_offset;
    if (c < v->movi_offset + 4 || c + 8 + entry.size > limit) {
      return "index entry outside movi at " + std::to_string(entry.offset);
    }
    if (w.U32(c) != entry.id || w.U32(c + 4) != entry.size) {
      return "index entry " + std::to_string(v->index.size()) + " does not match its chunk";
    }
    // In strict mode entry n must point at the nth non-JUNK chunk of movi, so reordered, skipped
    // and extra entries all fail.
    if (strict && (v->index.size() >= data_chunks.size() || data_chunks[v->index.size()] != c)) {
      return "index does not list the movi chunks in order";
    }
    AviStreamView& s = v->streams[stream];
    ++s.indexed_chunks;
    s.indexed_bytes += entry.size;
    v->index.push_back(entry);
  }
  if (strict && v->index.size() != data_chunks.size()) return "movi holds chunks not indexed";
  // The headers count what the index holds (a file cut off while its headers were being patched
  // may count less).
  for (size_t k = 0; k < v->streams.size(); ++k) {
    const AviStreamView& s = v->streams[k];
    // A stream with a fixed sample size counts samples from bytes, so 4000 indexed bytes at 4
    // bytes per sample make 1000; otherwise each chunk is one sample.
    const uint64_t samples =
        s.sample_size != 0 ? s.indexed_bytes / s.sample_size : s.indexed_chunks;
    if (strict ? samples != s.length : samples < s.length) {
      return "stream " + std::to_string(k) + " length " + std::to_string(s.length) +
             " but the index holds " + std::to_string(samples);
    }
  }
  for (const AviStreamView& s : v->streams) {
    // Only the first video stream is compared with avih's total frames.
    if (s.type == Id("vids")) {
      if (strict ? v->total_frames != s.length : v->total_frames > s.indexed_chunks)
        return "avih total frames differ from the video length";
      break;
    }
  }
  return {};
}

std::vector<std::vector<uint8_t>> IndexedChunks(const std::vector<uint8_t>& file,
                                                const AviView& view, int stream) {
  std::vector<std::vector<uint8_t>> chunks;
  for (const AviIndexEntry& e : view.index) {
    if (StreamOf(e.id) != stream) continue;
    // The 8 bytes skipped are the chunk's code and size. The offsets are not checked again here,
    // so view must come from a WalkAvi of this same file.
    const auto data = file.begin() + static_cast<std::ptrdiff_t>(view.movi_offset + e.offset + 8);
    chunks.emplace_back(data, data + e.size);
  }
  return chunks;
}

}  // namespace ovix::test
