#include "media/avi_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/avi_file_test_seams.h"
#include "media/byte_order.h"
#include "media/i420.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace ovix {

namespace {

constexpr uint32_t kFourCcRiff = MakeFourCc('R', 'I', 'F', 'F');
constexpr uint32_t kFourCcList = MakeFourCc('L', 'I', 'S', 'T');
constexpr uint32_t kFourCcJunk = MakeFourCc('J', 'U', 'N', 'K');
constexpr uint32_t kFourCcIdx1 = MakeFourCc('i', 'd', 'x', '1');
constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;  // RIFF sizes and index offsets are 32-bit
constexpr size_t kEntryBytes = 16;
constexpr int kMaxStreams = 100;  // two-digit chunk numbers
constexpr int32_t kMaxSide = 32768;

std::mutex g_policy_lock;
AviWriterPolicy g_policy;
std::atomic<int> g_init_count{0};
// Write-failure seam: -1 = off; otherwise successful writes left, then failing writes left
// (negative: fail for ever).
std::atomic<int64_t> g_writes_before{-1};
std::atomic<int64_t> g_writes_failing{0};

// Seam check for one write: true to go ahead; false to fail after storing *partial bytes.
bool SeamAllows(size_t n, size_t* partial) {
  int64_t before = g_writes_before.load();
  if (before < 0) return true;
  if (before > 0) {
    g_writes_before.store(before - 1);
    return true;
  }
  const int64_t failing = g_writes_failing.load();
  if (failing == 0) return true;
  if (failing > 0) g_writes_failing.store(failing - 1);
  // A full disk cuts a long write short; rewriting a header in place cannot run out of space.
  *partial = n > 16 ? n / 2 : 0;
  return false;
}

bool WriteAt(int fd, const void* data, size_t n, uint64_t pos) {
  size_t partial = n;
  const bool allowed = SeamAllows(n, &partial);
  return WriteFileAt(fd, data, partial, pos) && allowed;
}

bool WriteHeader8(int fd, uint32_t id, uint32_t size, uint64_t pos) {
  uint8_t h[8];
  WriteLe32(h, id);
  WriteLe32(h + 4, size);
  return WriteAt(fd, h, sizeof h, pos);
}

// A 40-byte BITMAPINFOHEADER.
std::vector<uint8_t> BitmapHeader(int32_t width, int32_t height, uint16_t bits,
                                  uint32_t compression, uint32_t image_size) {
  std::vector<uint8_t> h;
  AppendLe32(h, 40);
  AppendLe32(h, static_cast<uint32_t>(width));
  AppendLe32(h, static_cast<uint32_t>(height));
  AppendLe16(h, 1);
  AppendLe16(h, bits);
  AppendLe32(h, compression);
  AppendLe32(h, image_size);
  h.resize(40, 0);  // resolutions, colours used, colours important
  return h;
}

uint32_t DibStride(int width) {
  return (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
}

// The format a compressing stream stores for width x height pictures, and the size of the
// buffer it converts into (0: it writes the caller's picture as it is).
std::vector<uint8_t> StoredFormat(uint32_t codec, int32_t width, int32_t height, size_t* scratch) {
  if (codec == kHandlerIyuv) {
    *scratch = I420Size(width, height);
    return BitmapHeader(width, height, 12, kHandlerIyuv, static_cast<uint32_t>(*scratch));
  }
  const uint32_t stride = DibStride(width);
  *scratch = stride != static_cast<uint32_t>(width) * 3 ? static_cast<size_t>(stride) * height : 0;
  return BitmapHeader(width, height, 24, 0, stride * static_cast<uint32_t>(height));
}

char Digit(int n) {
  return static_cast<char>('0' + n);
}

}  // namespace

struct AviStream {
  AviFile* file = nullptr;
  uint32_t refs = 1;
  // A compressing stream writes converted pictures to target; a file stream has none.
  AviStream* target = nullptr;
  uint32_t codec = 0;  // of a compressing stream, and of the file stream it writes to
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> scratch;  // converted picture
  // File stream.
  int number = 0;
  AviStreamInfo info;
  std::vector<uint8_t> format;
  bool has_format = false;
  uint32_t chunk_id = 0;
  uint32_t indexed_length = 0;  // length as of the last checkpoint (what the headers say)
  uint32_t max_chunk = 0;
};

struct AviFile {
  int fd = -1;
  uint32_t refs = 1;
  AviWriterPolicy policy;
  std::vector<std::unique_ptr<AviStream>> streams;
  bool committed = false;
  uint64_t movi_list = 0;  // position of the movi LIST header
  uint64_t data_end = 0;   // end of the last chunk; the reserved room (JUNK) starts here
  uint64_t index_pos = 0;  // position of the idx1 chunk
  std::vector<uint8_t> entries;
  size_t entries_on_disk = 0;
  uint64_t riff_end_on_disk = 0;  // where the headers last written say the file ends
  uint32_t chunks_since_checkpoint = 0;
  uint64_t media_ms_at_checkpoint = 0;

  uint64_t MoviOrigin() const { return movi_list + 8; }  // index offsets count from 'movi'
  uint64_t IndexEnd() const { return index_pos + 8 + entries_on_disk; }
};

namespace {

// Room in front of the index, even so that every chunk stays on a 2-byte boundary.
uint64_t Reserve(const AviFile& f) {
  return (f.policy.reserve_bytes + 1) & ~uint64_t{1};
}

uint64_t MediaMs(const AviStream& s) {
  if (s.info.rate == 0) return 0;
  return static_cast<uint64_t>(s.info.length) * s.info.scale * 1000 / s.info.rate;
}

uint64_t MaxMediaMs(const AviFile& f) {
  uint64_t ms = 0;
  for (const auto& s : f.streams) ms = std::max(ms, MediaMs(*s));
  return ms;
}

const AviStream* FirstVideo(const AviFile& f) {
  for (const auto& s : f.streams) {
    if (s->info.type == kStreamTypeVideo) return s.get();
  }
  return nullptr;
}

void PutStreamHeader(std::vector<uint8_t>& out, const AviStream& s) {
  const AviStreamInfo& i = s.info;
  AppendLe32(out, MakeFourCc('s', 't', 'r', 'h'));
  AppendLe32(out, 56);
  AppendLe32(out, i.type);
  AppendLe32(out, i.handler);
  AppendLe32(out, i.flags);
  AppendLe16(out, i.priority);
  AppendLe16(out, i.language);
  AppendLe32(out, i.initial_frames);
  AppendLe32(out, i.scale);
  AppendLe32(out, i.rate);
  AppendLe32(out, i.start);
  AppendLe32(out, s.indexed_length);
  AppendLe32(out, s.max_chunk);
  AppendLe32(out, i.quality);
  AppendLe32(out, i.sample_size);
  AppendLe16(out, static_cast<uint16_t>(i.frame.left));
  AppendLe16(out, static_cast<uint16_t>(i.frame.top));
  AppendLe16(out, static_cast<uint16_t>(i.frame.right));
  AppendLe16(out, static_cast<uint16_t>(i.frame.bottom));
}

void PutPadded(std::vector<uint8_t>& out, uint32_t id, const uint8_t* data, size_t n) {
  AppendLe32(out, id);
  AppendLe32(out, static_cast<uint32_t>(n));
  out.insert(out.end(), data, data + n);
  if (n % 2 != 0) out.push_back(0);
}

void PutMainHeader(std::vector<uint8_t>& out, const AviFile& f) {
  const AviStream* video = FirstVideo(f);
  uint32_t max_chunk = 0;
  uint64_t bytes_per_sec = 0;
  for (const auto& s : f.streams) {
    max_chunk = std::max(max_chunk, s->max_chunk);
    if (s->info.scale == 0) continue;
    const uint64_t per_sample = s->info.sample_size != 0 ? s->info.sample_size : s->max_chunk;
    bytes_per_sec += per_sample * s->info.rate / s->info.scale;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (video != nullptr && video->format.size() >= 12) {
    width = static_cast<int32_t>(ReadLe32(video->format.data() + 4));
    height = std::abs(static_cast<int32_t>(ReadLe32(video->format.data() + 8)));
  }
  AppendLe32(out, MakeFourCc('a', 'v', 'i', 'h'));
  AppendLe32(out, 56);
  AppendLe32(out, video != nullptr && video->info.rate != 0
                      ? static_cast<uint32_t>(1000000ull * video->info.scale / video->info.rate)
                      : 0);
  AppendLe32(out, static_cast<uint32_t>(std::min<uint64_t>(bytes_per_sec, UINT32_MAX)));
  AppendLe32(out, 0);  // padding granularity
  AppendLe32(out, kAvihHasIndex);
  AppendLe32(out, video != nullptr ? video->indexed_length : 0);
  AppendLe32(out, 0);  // initial frames
  AppendLe32(out, static_cast<uint32_t>(f.streams.size()));
  AppendLe32(out, max_chunk);
  AppendLe32(out, static_cast<uint32_t>(width));
  AppendLe32(out, static_cast<uint32_t>(height));
  for (int k = 0; k < 4; ++k) AppendLe32(out, 0);
}

// Everything in front of the first chunk, with the counts of the last checkpoint: the movi list
// ends at movi_end, the RIFF at riff_end.
std::vector<uint8_t> BuildHeaders(const AviFile& f, uint64_t movi_end, uint64_t riff_end) {
  std::vector<uint8_t> out;
  AppendLe32(out, kFourCcRiff);
  AppendLe32(out, static_cast<uint32_t>(riff_end - 8));
  AppendLe32(out, MakeFourCc('A', 'V', 'I', ' '));
  AppendLe32(out, kFourCcList);
  const size_t hdrl_size_at = out.size();
  AppendLe32(out, 0);
  AppendLe32(out, MakeFourCc('h', 'd', 'r', 'l'));
  PutMainHeader(out, f);
  for (const auto& s : f.streams) {
    AppendLe32(out, kFourCcList);
    const size_t strl_size_at = out.size();
    AppendLe32(out, 0);
    AppendLe32(out, MakeFourCc('s', 't', 'r', 'l'));
    PutStreamHeader(out, *s);
    PutPadded(out, MakeFourCc('s', 't', 'r', 'f'), s->format.data(), s->format.size());
    const size_t name_length = strnlen(s->info.name, sizeof s->info.name - 1);
    std::vector<uint8_t> name(s->info.name, s->info.name + name_length);
    name.push_back(0);
    PutPadded(out, MakeFourCc('s', 't', 'r', 'n'), name.data(), name.size());
    WriteLe32(out.data() + strl_size_at, static_cast<uint32_t>(out.size() - strl_size_at - 4));
  }
  WriteLe32(out.data() + hdrl_size_at, static_cast<uint32_t>(out.size() - hdrl_size_at - 4));
  const uint64_t movi_list = out.size();
  AppendLe32(out, kFourCcList);
  AppendLe32(out, static_cast<uint32_t>(movi_end - movi_list - 8));
  AppendLe32(out, MakeFourCc('m', 'o', 'v', 'i'));
  return out;
}

bool WriteHeaders(AviFile& f, uint64_t movi_end, uint64_t riff_end) {
  const std::vector<uint8_t> h = BuildHeaders(f, movi_end, riff_end);
  if (!WriteAt(f.fd, h.data(), h.size(), 0)) return false;
  f.riff_end_on_disk = riff_end;
  return true;
}

void Sync(const AviFile& f) {
  if (f.policy.sync) fdatasync(f.fd);
}

// Counts every chunk written so far in the headers that readers trust.
void MarkIndexed(AviFile& f) {
  for (auto& s : f.streams) s->indexed_length = s->info.length;
  f.entries_on_disk = f.entries.size();
  f.chunks_since_checkpoint = 0;
  f.media_ms_at_checkpoint = MaxMediaMs(f);
}

// Adds the new entries to the end of idx1, then patches its size and the headers.
bool Checkpoint(AviFile& f) {
  const size_t fresh = f.entries.size() - f.entries_on_disk;
  if (fresh > 0 && !WriteAt(f.fd, f.entries.data() + f.entries_on_disk, fresh,
                            f.index_pos + 8 + f.entries_on_disk)) {
    return false;
  }
  Sync(f);
  if (!WriteHeader8(f.fd, kFourCcIdx1, static_cast<uint32_t>(f.entries.size()), f.index_pos)) {
    return false;
  }
  MarkIndexed(f);
  return WriteHeaders(f, f.data_end, f.IndexEnd());
}

// Writes the whole index at new_pos (beyond the old one), then points the JUNK room at it: until
// that one 8-byte write, readers find the old index, afterwards the new one.
bool MoveIndex(AviFile& f, uint64_t new_pos) {
  std::vector<uint8_t> idx;
  idx.reserve(8 + f.entries.size());
  AppendLe32(idx, kFourCcIdx1);
  AppendLe32(idx, static_cast<uint32_t>(f.entries.size()));
  idx.insert(idx.end(), f.entries.begin(), f.entries.end());
  if (!WriteAt(f.fd, idx.data(), idx.size(), new_pos)) return false;
  Sync(f);
  if (!WriteHeader8(f.fd, kFourCcJunk, static_cast<uint32_t>(new_pos - f.data_end - 8),
                    f.data_end)) {
    return false;
  }
  f.index_pos = new_pos;
  MarkIndexed(f);
  return WriteHeaders(f, f.data_end, f.IndexEnd());
}

HRESULT Commit(AviFile& f) {
  if (f.streams.empty()) return kAviErrUnsupported;
  for (auto& s : f.streams) {
    // Sound may come before the first picture: a compressed video stream's format follows from
    // its frame rectangle, and the first picture must match it.
    const int32_t w = s->info.frame.right - s->info.frame.left;
    const int32_t h = s->info.frame.bottom - s->info.frame.top;
    if (!s->has_format && s->codec != 0 && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) {
      size_t unused = 0;
      s->format = StoredFormat(s->codec, w, h, &unused);
      s->info.handler = s->codec;
      s->has_format = true;
    }
    if (!s->has_format) return kAviErrBadFormat;
    const char* suffix = "dc";
    if (s->info.type == kStreamTypeAudio) {
      suffix = "wb";
    } else if (s->format.size() >= 20 && ReadLe32(s->format.data() + 16) == 0) {
      suffix = "db";
    }
    s->chunk_id = MakeFourCc(Digit(s->number / 10), Digit(s->number % 10), suffix[0], suffix[1]);
  }
  const uint64_t header_size = BuildHeaders(f, 12, 12).size();
  f.movi_list = header_size - 12;
  f.data_end = header_size;
  f.index_pos = header_size + std::max<uint64_t>(Reserve(f), 8);
  if (!WriteHeader8(f.fd, kFourCcIdx1, 0, f.index_pos) ||
      !WriteHeader8(f.fd, kFourCcJunk, static_cast<uint32_t>(f.index_pos - f.data_end - 8),
                    f.data_end) ||
      !WriteHeaders(f, f.data_end, f.IndexEnd())) {
    return kAviErrFileWrite;
  }
  f.committed = true;
  return 0;
}

// Appends one chunk: data first, then the JUNK header of the room left behind it, then the
// chunk's own header over the old JUNK header.
HRESULT WriteChunk(AviStream& s, const uint8_t* data, uint32_t size, uint32_t samples,
                   uint32_t flags) {
  AviFile& f = *s.file;
  if (!f.committed) {
    if (const HRESULT hr = Commit(f); hr != 0) return hr;
  }
  const uint64_t start = f.data_end;
  const uint64_t end = start + 8 + size + (size & 1);
  const uint64_t index_after = kEntryBytes * (f.entries.size() + 1) + 8;
  if (end + 8 + index_after > kMaxFileBytes) return kAviErrFileWrite;
  if (end != f.index_pos && end + 8 > f.index_pos) {
    uint64_t new_pos = std::max(end + 8 + Reserve(f), f.IndexEnd());
    if (new_pos + index_after > kMaxFileBytes) new_pos = std::max(end + 8, f.IndexEnd());
    if (new_pos + index_after > kMaxFileBytes) return kAviErrFileWrite;
    if (!MoveIndex(f, new_pos)) return kAviErrFileWrite;
  }
  uint8_t tail[9] = {};
  size_t tail_size = size & 1;
  if (end < f.index_pos) {
    WriteLe32(tail + tail_size, kFourCcJunk);
    WriteLe32(tail + tail_size + 4, static_cast<uint32_t>(f.index_pos - end - 8));
    tail_size += 8;
  }
  if ((size > 0 && !WriteAt(f.fd, data, size, start + 8)) ||
      (tail_size > 0 && !WriteAt(f.fd, tail, tail_size, start + 8 + size)) ||
      !WriteHeader8(f.fd, s.chunk_id, size, start)) {
    return kAviErrFileWrite;
  }
  f.data_end = end;
  const uint32_t entry[4] = {s.chunk_id, flags & kAviIfKeyFrame,
                             static_cast<uint32_t>(start - f.MoviOrigin()), size};
  for (uint32_t v : entry) AppendLe32(f.entries, v);
  s.info.length += samples;
  s.max_chunk = std::max(s.max_chunk, size);
  ++f.chunks_since_checkpoint;
  // The chunk is stored; a checkpoint that fails is made good by the next one, and a disk that
  // keeps failing fails the next chunk.
  if (f.chunks_since_checkpoint >= f.policy.checkpoint_chunks ||
      MaxMediaMs(f) - f.media_ms_at_checkpoint >= f.policy.checkpoint_media_ms) {
    Checkpoint(f);
  }
  return 0;
}

// Writes the final index right behind the last chunk when it fits into the room (its header
// last, over the JUNK header) and cuts the file behind the index.
void Finish(AviFile& f) {
  if (!f.committed) {
    if (f.streams.empty() || Commit(f) != 0) return;
  }
  // A disk that fails now leaves the file as of its last checkpoint; what the failed writes left
  // behind the index (index entries cut short look like a chunk to a player) is cut off, as far
  // as the disk still lets the file be cut.
  const auto cut_behind_index = [&f] {
    TruncateFile(f.fd, std::max(f.IndexEnd(), f.riff_end_on_disk));
  };
  if (!Checkpoint(f)) {
    cut_behind_index();
    return;
  }
  const uint64_t n = f.entries.size();
  if (f.data_end < f.index_pos && f.data_end + 8 + n <= f.index_pos) {
    if ((n > 0 && !WriteAt(f.fd, f.entries.data(), n, f.data_end + 8)) ||
        !WriteHeader8(f.fd, kFourCcIdx1, static_cast<uint32_t>(n), f.data_end)) {
      cut_behind_index();
      return;
    }
    f.index_pos = f.data_end;
    if (!WriteHeaders(f, f.data_end, f.IndexEnd())) {
      cut_behind_index();
      return;
    }
  }
  // Also drops what failed writes may have left beyond the index.
  if (!TruncateFile(f.fd, f.IndexEnd())) return;
  if (f.policy.sync) SyncFile(f.fd);
}

void SetFileStreamFormat(AviStream& s, std::vector<uint8_t> format, HRESULT* result) {
  if (s.file->committed) {
    *result = format == s.format ? 0 : kAviErrUnsupported;
    return;
  }
  s.format = std::move(format);
  s.has_format = true;
  *result = 0;
}

HRESULT SetCompressedFormat(AviStream& c, const uint8_t* p, int32_t size) {
  if (size < 40 || ReadLe32(p) < 40) return kAviErrBadFormat;
  const auto width = static_cast<int32_t>(ReadLe32(p + 4));
  const auto height = static_cast<int32_t>(ReadLe32(p + 8));
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || ReadLe16(p + 12) != 1 ||
      ReadLe16(p + 14) != 24 || ReadLe32(p + 16) != 0) {
    return kAviErrBadFormat;
  }
  if (c.codec == kHandlerIyuv && (width % 2 != 0 || height % 2 != 0)) return kAviErrBadFormat;
  size_t scratch = 0;
  std::vector<uint8_t> out = StoredFormat(c.codec, width, height, &scratch);
  HRESULT hr = 0;
  SetFileStreamFormat(*c.target, std::move(out), &hr);
  if (hr != 0) return hr;
  c.target->info.handler = c.codec;
  c.width = width;
  c.height = height;
  if (c.scratch.size() != scratch) c.scratch.assign(scratch, 0);
  return 0;
}

HRESULT WriteCompressed(AviStream& c, const uint8_t* picture, int32_t size, uint32_t flags,
                        int32_t* bytes) {
  if (c.width == 0) return kAviErrBadFormat;
  const size_t stride = static_cast<size_t>(c.width) * 3;
  if (static_cast<size_t>(size) < stride * c.height) return kAviErrBadSize;
  const uint8_t* data = picture;
  size_t n = stride * c.height;
  if (c.codec == kHandlerIyuv) {
    ConvertBgrToI420(picture, c.width, c.height, c.scratch.data());
    data = c.scratch.data();
    n = c.scratch.size();
  } else if (!c.scratch.empty()) {
    const size_t padded = DibStride(c.width);
    for (int32_t row = 0; row < c.height; ++row) {
      std::memcpy(c.scratch.data() + padded * row, picture + stride * row, stride);
    }
    data = c.scratch.data();
    n = c.scratch.size();
  }
  const HRESULT hr = WriteChunk(*c.target, data, static_cast<uint32_t>(n), 1, flags);
  if (hr == 0) *bytes = static_cast<int32_t>(n);
  return hr;
}

void ReleaseFile(AviFile* f) {
  if (--f->refs > 0) return;
  Finish(*f);
  CloseFile(f->fd);
  delete f;
}

}  // namespace

void AVIFileInit() {
  g_init_count.fetch_add(1);
}

void AVIFileExit() {
  g_init_count.fetch_sub(1);
}

HRESULT AVIFileOpenA(AviFile** file, const char* path, uint32_t mode, const void* handler) {
  if (file == nullptr) return kAviErrBadParam;
  *file = nullptr;
  if (path == nullptr || handler != nullptr) return kAviErrBadParam;
  if ((mode & (kOfCreate | kOfWrite)) != (kOfCreate | kOfWrite)) return kAviErrUnsupported;
  const std::string native = NativePath(path);
  if (native.empty()) return kAviErrFileOpen;
  // One writer per file: emptying a file that another recording is writing would ruin it.
  const int fd = OpenSoleWriter(native);
  if (fd < 0) return kAviErrFileOpen;
  auto* f = new AviFile;
  f->fd = fd;
  f->policy = GetAviWriterPolicy();
  f->entries.reserve(kEntryBytes * 4096);
  *file = f;
  return 0;
}

HRESULT AVIFileCreateStreamA(AviFile* file, AviStream** stream, const AviStreamInfo* info) {
  if (stream == nullptr) return kAviErrBadParam;
  *stream = nullptr;
  if (file == nullptr || info == nullptr) return kAviErrBadParam;
  if (file->committed || file->streams.size() >= kMaxStreams) return kAviErrUnsupported;
  auto s = std::make_unique<AviStream>();
  s->file = file;
  s->number = static_cast<int>(file->streams.size());
  s->info = *info;
  s->info.length = 0;
  s->info.name[sizeof s->info.name - 1] = '\0';
  *stream = s.get();
  file->streams.push_back(std::move(s));
  ++file->refs;
  return 0;
}

HRESULT AVIMakeCompressedStream(AviStream** compressed, AviStream* source,
                                const AviCompressOptions* options, const void* /*handler*/) {
  if (compressed == nullptr) return kAviErrBadParam;
  *compressed = nullptr;
  if (source == nullptr || options == nullptr || source->target != nullptr) return kAviErrBadParam;
  if (source->info.type != kStreamTypeVideo ||
      (options->type != 0 && options->type != kStreamTypeVideo)) {
    return kAviErrNoCompressor;
  }
  const AviRect& r = source->info.frame;
  if (options->handler == kHandlerIyuv) {
    if ((r.right - r.left) % 2 != 0 || (r.bottom - r.top) % 2 != 0) return kAviErrNoCompressor;
  } else if (options->handler != kHandlerDib) {
    return kAviErrNoCompressor;
  }
  auto* c = new AviStream;
  c->file = source->file;
  c->target = source;
  c->codec = options->handler;
  source->codec = options->handler;
  ++source->refs;
  *compressed = c;
  return 0;
}

HRESULT AVIStreamSetFormat(AviStream* stream, int32_t /*position*/, const void* format,
                           int32_t format_size) {
  if (stream == nullptr || format == nullptr || format_size <= 0) return kAviErrBadParam;
  const auto* p = static_cast<const uint8_t*>(format);
  if (stream->target != nullptr) return SetCompressedFormat(*stream, p, format_size);
  HRESULT hr = 0;
  SetFileStreamFormat(*stream, std::vector<uint8_t>(p, p + format_size), &hr);
  return hr;
}

HRESULT AVIStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* buffer,
                       int32_t buffer_size, uint32_t flags, int32_t* samples_written,
                       int32_t* bytes_written) {
  if (samples_written != nullptr) *samples_written = 0;
  if (bytes_written != nullptr) *bytes_written = 0;
  if (stream == nullptr || buffer == nullptr || buffer_size < 0 || samples <= 0) {
    return kAviErrBadParam;
  }
  AviStream& file_stream = stream->target != nullptr ? *stream->target : *stream;
  if (start != static_cast<int32_t>(file_stream.info.length)) return kAviErrBadParam;
  const auto* data = static_cast<const uint8_t*>(buffer);
  int32_t bytes = 0;
  HRESULT hr = 0;
  if (stream->target != nullptr) {
    if (samples != 1) return kAviErrBadSize;
    hr = WriteCompressed(*stream, data, buffer_size, flags, &bytes);
  } else {
    const uint32_t sample_size = stream->info.sample_size;
    if (sample_size == 0
            ? samples != 1
            : static_cast<uint64_t>(samples) * sample_size != static_cast<uint64_t>(buffer_size)) {
      return kAviErrBadSize;
    }
    hr = WriteChunk(*stream, data, static_cast<uint32_t>(buffer_size),
                    static_cast<uint32_t>(samples), flags);
    bytes = buffer_size;
  }
  if (hr != 0) return hr;
  if (samples_written != nullptr) *samples_written = samples;
  if (bytes_written != nullptr) *bytes_written = bytes;
  return 0;
}

uint32_t AVIStreamRelease(AviStream* stream) {
  if (stream == nullptr || stream->refs == 0) return 0;
  if (--stream->refs > 0) return stream->refs;
  if (AviStream* target = stream->target) {
    delete stream;
    AVIStreamRelease(target);
  } else {
    ReleaseFile(stream->file);  // the file keeps the stream's record until it is finished
  }
  return 0;
}

uint32_t AVIFileRelease(AviFile* file) {
  if (file == nullptr) return 0;
  const uint32_t left = file->refs - 1;
  ReleaseFile(file);
  return left;
}

AviWriterPolicy GetAviWriterPolicy() {
  std::lock_guard<std::mutex> hold(g_policy_lock);
  return g_policy;
}

void SetAviWriterPolicy(const AviWriterPolicy& policy) {
  std::lock_guard<std::mutex> hold(g_policy_lock);
  g_policy = policy;
}

AviWriteFailureForTest::AviWriteFailureForTest(int64_t writes_before, int64_t failing)
    : previous_before_(g_writes_before.exchange(writes_before < 0 ? 0 : writes_before)),
      previous_failing_(g_writes_failing.exchange(failing)) {}

AviWriteFailureForTest::~AviWriteFailureForTest() {
  g_writes_before.store(previous_before_);
  g_writes_failing.store(previous_failing_);
}

}  // namespace ovix
