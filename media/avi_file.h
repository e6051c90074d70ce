#pragma once
// AVI file services with the calls and results of the platform's AVIFile family, over our own
// RIFF AVI writer. Write-only: a file is created, streams are added, formats set, samples
// appended; releasing the last reference finishes the file.
//
// File layout: RIFF 'AVI ' { LIST 'hdrl' { 'avih', one LIST 'strl' { 'strh', 'strf', 'strn' } per
// stream }, LIST 'movi' { chunks }, 'idx1' }. Chunk ids: "NNdb" for 24-bit DIB frames, "NNdc" for
// compressed frames (I420 "IYUV", or JPEG pictures "MJPG" written as they are), "NNwb" for sound,
// NN the stream's number. Index offsets are relative to the 'movi' four-character code. Every
// field is written byte by byte, little-endian.
//
// Nothing lost on a crash. The headers are written with the first sample. From then on every
// single write leaves a file that readers walk and index: the movi list holds the chunks of the
// last checkpoint; behind it, at the top level, lie the chunks written since, then a JUNK chunk
// that reserves room (AviWriterPolicy::reserve_bytes), then idx1. A new chunk goes into the room:
// its data first, then a JUNK header behind it for the rest of the room, its own header last,
// over the old JUNK header. At each checkpoint (after a second of media on any stream, or
// checkpoint_chunks chunks) the new entries are added to the end of idx1, its size is patched,
// and then in one write the headers: RIFF size, movi size (now over every chunk), the total
// frames in 'avih', each stream's length and buffer size in 'strh'. When the room runs out, the
// whole index is first written further on, then the JUNK header is pointed at it. With sync on,
// data and new entries are flushed to disk before the sizes that make them count. A process
// killed at any moment (or, with sync, a machine losing power) so leaves a file that readers open
// with every chunk up to the last checkpoint: at most about a second of media is lost; chunks
// written after it are not in the index, and readers that go by the index (ffprobe, ffmpeg) do
// not show them. Finishing writes the final index right behind the last chunk when it fits into
// the room and cuts the file there; otherwise the JUNK room stays between movi and idx1.
//
// Video given to a compressed stream ("IYUV" or "DIB ") is a 24-bit bottom-up picture with rows
// of exactly width x 3 bytes. "IYUV" converts it to I420 (even width and height only); "DIB "
// stores it as a DIB, rows padded to four bytes where width x 3 is not a multiple of four.
// Already compressed frames (JPEG pictures, "MJPG") go straight to a file stream whose format is
// a bitmap information header naming their compression: each write is one chunk, as given.
// Files stay below 4 GiB (32-bit RIFF sizes); a write that would pass that fails.
//
// One thread at a time per file. The write-failure seam and the policy are process-wide.
#include <cstdint>

#include "framework/com.h"

namespace ovix {

struct AviFile;    // an open AVI file
struct AviStream;  // a stream of an open file, or a compressing stream over one

constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t kStreamTypeVideo = MakeFourCc('v', 'i', 'd', 's');
constexpr uint32_t kStreamTypeAudio = MakeFourCc('a', 'u', 'd', 's');
constexpr uint32_t kHandlerIyuv = MakeFourCc('I', 'Y', 'U', 'V');
constexpr uint32_t kHandlerDib = MakeFourCc('D', 'I', 'B', ' ');
constexpr uint32_t kHandlerMjpg = MakeFourCc('M', 'J', 'P', 'G');

// Open modes (AVIFileOpenA): create and write are required; sharing is not enforced beyond one
// writer per file.
constexpr uint32_t kOfWrite = 0x0001;
constexpr uint32_t kOfShareDenyNone = 0x0040;
constexpr uint32_t kOfCreate = 0x1000;

// Sample flags (AVIStreamWrite), stored in the index.
constexpr uint32_t kAviIfKeyFrame = 0x10;

// Compression option flags.
constexpr uint32_t kAviCompressKeyFrames = 0x04;
constexpr uint32_t kAviCompressValid = 0x08;

// Results: 0, or one of these (all negative).
constexpr HRESULT MakeAviError(uint32_t n) {
  return MakeHresult(0x80044000u + n);
}
constexpr HRESULT kAviErrUnsupported = MakeAviError(101);  // not possible in this state
constexpr HRESULT kAviErrBadFormat = MakeAviError(102);    // format not accepted
constexpr HRESULT kAviErrMemory = MakeAviError(103);
constexpr HRESULT kAviErrBadParam = MakeAviError(106);  // null pointer, bad mode or position
constexpr HRESULT kAviErrBadSize = MakeAviError(107);   // buffer size does not fit the samples
constexpr HRESULT kAviErrFileWrite = MakeAviError(110);
constexpr HRESULT kAviErrFileOpen = MakeAviError(111);      // cannot create, or in use
constexpr HRESULT kAviErrNoCompressor = MakeAviError(113);  // unknown handler or picture size

struct AviRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The stream header a stream is created with (AVISTREAMINFOA). length and
// suggested_buffer_size are kept current by the writer.
struct AviStreamInfo {
  uint32_t type = 0;  // kStreamTypeVideo or kStreamTypeAudio
  uint32_t handler = 0;
  uint32_t flags = 0;
  uint32_t caps = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;  // rate / scale samples per second
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t initial_frames = 0;
  uint32_t suggested_buffer_size = 0;
  uint32_t quality = 0;      // 0xFFFFFFFF: default
  uint32_t sample_size = 0;  // 0: one chunk per sample (video); else bytes per sample
  AviRect frame;
  uint32_t edit_count = 0;
  uint32_t format_change_count = 0;
  char name[64] = {};
};

// AVICOMPRESSOPTIONS: only type and handler choose anything here; the other fields are taken as
// given (every "IYUV" and "DIB " frame is a key frame).
struct AviCompressOptions {
  uint32_t type = 0;  // kStreamTypeVideo or 0
  uint32_t handler = 0;
  uint32_t key_frame_every = 0;
  uint32_t quality = 0;
  uint32_t bytes_per_second = 0;
  uint32_t flags = 0;
  const void* format = nullptr;
  uint32_t format_size = 0;
  const void* parameters = nullptr;
  uint32_t parameters_size = 0;
  uint32_t interleave_every = 0;
};

// Library use count; the calls below also work without it.
void AVIFileInit();
void AVIFileExit();

// Creates (or empties) the file at path (Windows or POSIX path). kAviErrFileOpen when it
// cannot be created or another writer holds it; kAviErrUnsupported for a mode without create
// and write. handler must be null.
HRESULT AVIFileOpenA(AviFile** file, const char* path, uint32_t mode, const void* handler);
// Adds a stream (numbered in creation order). kAviErrUnsupported once samples were written.
HRESULT AVIFileCreateStreamA(AviFile* file, AviStream** stream, const AviStreamInfo* info);
// A stream that takes 24-bit pictures and writes them to source as options->handler says
// ("IYUV" or "DIB "). kAviErrNoCompressor for another handler, or "IYUV" with an odd frame size.
// Should samples of another stream come before the first picture, the stored format follows
// from source's frame rectangle, and pictures of another size are refused.
HRESULT AVIMakeCompressedStream(AviStream** compressed, AviStream* source,
                                const AviCompressOptions* options, const void* handler);
// Sets the stream's format (a BITMAPINFOHEADER for video, the wave format for sound). Once
// samples were written only the same format is accepted (kAviErrUnsupported otherwise).
HRESULT AVIStreamSetFormat(AviStream* stream, int32_t position, const void* format,
                           int32_t format_size);
// Appends samples: start must be the stream's length. Video: one sample per call. Sound:
// buffer_size = samples x sample size. Reports the samples and the bytes stored.
HRESULT AVIStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* buffer,
                       int32_t buffer_size, uint32_t flags, int32_t* samples_written,
                       int32_t* bytes_written);
// Return the remaining references; the file is finished when it and all its streams are gone.
uint32_t AVIStreamRelease(AviStream* stream);
uint32_t AVIFileRelease(AviFile* file);

// How often the index is made current and how much room is kept in front of it.
struct AviWriterPolicy {
  uint32_t checkpoint_media_ms = 1000;
  uint32_t checkpoint_chunks = 64;
  uint64_t reserve_bytes = 16u << 20;
  bool sync = true;  // flush data and entries before the headers that count them
};
AviWriterPolicy GetAviWriterPolicy();
void SetAviWriterPolicy(const AviWriterPolicy& policy);

}  // namespace ovix
