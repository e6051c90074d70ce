/*
 * Writes one recording to an AVI file through the platform's AVI services, exposing its four
 * operations through the table PlatformAviSink returns. Create clears the viewer's AviWriter,
 * picks the recorded size, opens the file and makes the video stream, a compressing stream unless
 * the pictures are JPEG, and an audio stream only when audio is on. WriteVideo and WriteAudio then
 * append key frames and whole sound blocks, keeping positions, totals and a free-space estimate.
 * Close releases what is set and empties the frame record.
 */
#include "record/avi_sink.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "media/byte_order.h"
#include "record/recorder_status.h"

namespace ovix {

const uint8_t kRecorderAudioFormat[20] = {
    0x11, 0x00,              // IMA ADPCM
    0x01, 0x00,              // mono
    0x11, 0x2B, 0x00, 0x00,  // 11025 samples per second
    0xD4, 0x15, 0x00, 0x00,  // 5588 bytes per second
    0x00, 0x01,              // 256-byte blocks
    0x04, 0x00,              // 4 bits per sample
    0x02, 0x00,              // 2 bytes of extra data:
    0xF9, 0x01,              // 505 samples per block
};

namespace {

constexpr uint32_t kBitmapInfoSize = 40;
constexpr uint32_t kAudioBlockAlign = 256;
constexpr uint32_t kAudioBytesPerSecond = 5588;
constexpr uint32_t kOpenCreateWriteShareDenyNone = kOfCreate | kOfWrite | kOfShareDenyNone;

// compression: 0 for the pictures handed to a compressing stream, or the JPEG code.
void FillBitmapInfo(uint8_t* h, int32_t width, int32_t height, uint32_t compression) {
  std::memset(h, 0, kBitmapInfoSize);
  WriteLe32(h, kBitmapInfoSize);
  WriteLe32(h + 4, static_cast<uint32_t>(width));
  WriteLe32(h + 8, static_cast<uint32_t>(height));  // positive: bottom-up
  WriteLe16(h + 12, 1);                             // planes
  WriteLe16(h + 14, 24);                            // bits per pixel
  WriteLe32(h + 16, compression);
  WriteLe32(h + 20, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3);
}

// Resets every field between recordings except audio_rate, so a writer whose earlier file had
// sound still shows 5588 after a later Create without sound.
void ClearWriter(AviWriter& w) {
  const uint32_t audio_rate = w.audio_rate;  // kept once an audio stream was made
  w = AviWriter{};
  w.audio_rate = audio_rate;
}

HRESULT Create(ViewerState& vs, uint32_t compressor) {
  RecorderState& rec = vs.recorder;
  AviWriter* w = rec.avi_writer;
  if (w == nullptr) return E_FAIL;
  ClearWriter(*w);
  const bool jpeg = compressor == kHandlerMjpg;
  const int32_t source_width = rec.recorder_width.load();
  const int32_t source_height = rec.recorder_height.load();
  int32_t width = source_width;
  int32_t height = source_height;
  // Size choice: JPEG keeps the source size. A picture-format-8 source at least 640 wide is
  // recorded as 640 x 480 (e.g. 720 x 576 becomes 640 x 480). A source 160 wide becomes 160 x 120
  // whatever its height. Any other source keeps its size.
  if (jpeg) {
    // The camera's pictures keep their own size: nothing is resampled.
  } else if (vs.picture_format.load() == 8 && source_width >= 640) {
    width = 640;
    height = 480;
    w->mode_640 = true;
  } else if (source_width == 160) {
    width = 160;
    height = 120;
  }
  // A picture the slots cannot hold gives no stream (and nothing to read past).
  if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0 ||
      static_cast<uint64_t>(source_width) * source_height * 3 > kPicturePixelBytes) {
    return E_FAIL;
  }
  w->compressor = compressor;
  w->width = width;
  w->height = height;
  w->source_width = source_width;
  w->source_height = source_height;
  w->picture_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;

  AviStreamInfo video;
  video.type = kStreamTypeVideo;
  video.handler = compressor;
  video.scale = 1;
  video.rate = static_cast<uint32_t>(rec.record_rate.load());
  video.quality = 0xFFFFFFFFu;
  video.frame = {0, 0, width, height};
  std::snprintf(video.name, sizeof video.name, "Video Stream");
  AviCompressOptions options;
  options.type = kStreamTypeVideo;
  options.handler = compressor;
  options.key_frame_every = 1;
  options.quality = 0xFFFFFFFFu;
  options.flags = kAviCompressKeyFrames | kAviCompressValid;
  try {
    // The header plus, except for JPEG, room for one recorded picture, e.g. 40 + 921600 bytes at
    // 640 x 480; a failed allocation returns before any file is opened.
    w->frame_record.assign(kBitmapInfoSize + (jpeg ? 0 : w->picture_bytes), 0);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  FillBitmapInfo(w->frame_record.data(), width, height, jpeg ? kHandlerMjpg : 0);

  AVIFileInit();
  // A refused open is reported to the viewer with the path, and E_ACCESSDENIED sets it apart from
  // a stream failure's E_FAIL.
  if (AVIFileOpenA(&w->file, rec.recorder_path, kOpenCreateWriteShareDenyNone, nullptr) != 0) {
    w->file = nullptr;
    ReportRecorderProblem(vs, OpenFailureText(rec.recorder_path).c_str());
    return E_ACCESSDENIED;
  }
  if (AVIFileCreateStreamA(w->file, &w->video, &video) != 0) {
    w->video = nullptr;
    // A failure after the open leaves the file and any streams already made in the writer, where
    // Close releases them.
    return E_FAIL;
  }
  if (jpeg) {
    // JPEG pictures go to the file's stream as they are; its format says what they are.
    if (AVIStreamSetFormat(w->video, 0, w->frame_record.data(), kBitmapInfoSize) != 0) {
      return E_FAIL;
    }
  } else if (AVIMakeCompressedStream(&w->compressed, w->video, &options, nullptr) != 0) {
    w->compressed = nullptr;
    return E_FAIL;
  }
  // Without sound a successful Create ends here with audio null, and WriteAudio then drops sound
  // instead of failing.
  if (vs.audio_on.load() != 1) return 0;

  AviStreamInfo audio;
  audio.type = kStreamTypeAudio;
  // Scale 256 over rate 5588 makes one sample a 256-byte block, about 21.8 blocks a second.
  audio.scale = kAudioBlockAlign;
  audio.rate = kAudioBytesPerSecond;
  audio.quality = 0xFFFFFFFFu;
  audio.sample_size = kAudioBlockAlign;
  std::snprintf(audio.name, sizeof audio.name, "Audio");
  if (AVIFileCreateStreamA(w->file, &w->audio, &audio) != 0) {
    w->audio = nullptr;
    return E_FAIL;
  }
  // Set as soon as the stream exists, before the format call can fail, and kept by ClearWriter
  // through later Creates.
  w->audio_rate = kAudioBytesPerSecond;
  if (AVIStreamSetFormat(w->audio, 0, kRecorderAudioFormat, sizeof kRecorderAudioFormat) != 0) {
    return E_FAIL;
  }
  w->audio_position = 0;
  return 0;
}

// Writes one frame to stream: one sample of length bytes, a key frame.
HRESULT WriteFrame(RecorderState& rec, AviWriter* w, AviStream* stream, const uint8_t* data,
                   int32_t length) {
  int32_t samples = 0;
  int32_t bytes = 0;
  if (AVIStreamWrite(stream, w->frame_count, 1, data, length, kAviIfKeyFrame, &samples, &bytes) !=
      0) {
    return E_FAIL;
  }
  rec.recorder_frames = w->frame_count + 1;
  w->total_samples += samples;
  w->total_bytes += bytes;
  ++w->frame_count;
  // Each written byte count comes off the free-space estimate; once it falls below kDiskReserve
  // the result is kept in last_result, and every later WriteVideo returns it without writing.
  rec.recorder_disk_free -= bytes;
  if (rec.recorder_disk_free < kDiskReserve) {
    w->last_result = kRecorderDiskFull;
    return kRecorderDiskFull;
  }
  return 0;
}

HRESULT WriteVideo(ViewerState& vs, const uint8_t* picture, int32_t length) {
  RecorderState& rec = vs.recorder;
  AviWriter* w = rec.avi_writer;
  if (w == nullptr || w->frame_record.empty() || picture == nullptr) return E_FAIL;
  if (w->last_result != 0) return w->last_result;
  if (w->compressor == kHandlerMjpg) {
    return length > 0 ? WriteFrame(rec, w, w->video, picture, length) : E_FAIL;
  }
  // The picture must hold at least source width x height x 3 bytes, e.g. 230400 for 320 x 240;
  // bytes beyond that are ignored.
  const uint64_t source_bytes = static_cast<uint64_t>(w->source_width) * w->source_height * 3;
  if (length < 0 || static_cast<uint64_t>(length) < source_bytes) return E_FAIL;
  // Resampled pictures go into the frame record; others are written from the picture itself.
  const uint8_t* data = picture;
  // In 640 mode resampling runs even when the sizes match, e.g. for a 640 x 480 source.
  if (w->mode_640 || w->width != w->source_width || w->height != w->source_height) {
    uint8_t* record = w->frame_record.data() + kBitmapInfoSize;
    ResamplePicture(record, picture, w->width, w->height, w->source_width, w->source_height);
    data = record;
  }
  if (AVIStreamSetFormat(w->compressed, w->frame_count, w->frame_record.data(), kBitmapInfoSize) !=
      0) {
    return E_FAIL;
  }
  return WriteFrame(rec, w, w->compressed, data, static_cast<int32_t>(w->picture_bytes));
}

HRESULT WriteAudio(ViewerState& vs, const uint8_t* data, int32_t length) {
  AviWriter* w = vs.recorder.avi_writer;
  if (w == nullptr || data == nullptr || length < 0) return E_FAIL;
  // Sound for a file made without a sound stream (audio switched on later) is dropped.
  if (w->audio == nullptr) return w->file != nullptr ? 0 : E_FAIL;
  // Only whole blocks are written: 600 bytes gives 2 blocks, 512 bytes written and 88 dropped;
  // under 256 bytes nothing is written and the result is still 0.
  const int32_t blocks = length / static_cast<int32_t>(kAudioBlockAlign);
  if (blocks == 0) return 0;
  int32_t samples = 0;
  int32_t bytes = 0;
  if (AVIStreamWrite(w->audio, w->audio_position, blocks, data,
                     blocks * static_cast<int32_t>(kAudioBlockAlign), kAviIfKeyFrame, &samples,
                     &bytes) != 0) {
    return E_FAIL;
  }
  w->audio_position += samples;
  w->total_bytes += bytes;
  return 0;
}

void Close(ViewerState& vs) {
  AviWriter* w = vs.recorder.avi_writer;
  if (w == nullptr) return;
  // Each handle is released only when set and all are cleared afterwards, so Close also follows a
  // Create that stopped part-way.
  if (w->video != nullptr) AVIStreamRelease(w->video);
  if (w->compressed != nullptr) AVIStreamRelease(w->compressed);
  if (w->file != nullptr) AVIFileRelease(w->file);
  if (w->audio != nullptr) AVIStreamRelease(w->audio);
  AVIFileExit();
  w->video = w->compressed = w->audio = nullptr;
  w->file = nullptr;
  // Swapping with an empty vector frees the memory, and the empty record makes WriteVideo refuse
  // until the next Create.
  std::vector<uint8_t>().swap(w->frame_record);
  // Clearing last_result keeps a disk-full stop from carrying into the next file.
  w->last_result = 0;
  w->frame_count = 0;
  w->mode_640 = false;
}

constexpr AviSink kPlatformSink = {Create, WriteVideo, WriteAudio, Close};

}  // namespace

const AviSink& PlatformAviSink() {
  return kPlatformSink;
}

void ResamplePicture(uint8_t* destination, const uint8_t* source, int32_t dw, int32_t dh,
                     int32_t sw, int32_t sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const size_t source_row = static_cast<size_t>(sw) * 3;
  // The column map is the same for every row; pictures are at most 720 wide.
  int32_t columns[kPictureMaxWidth];
  const int32_t width = dw < static_cast<int32_t>(kPictureMaxWidth) ? dw : kPictureMaxWidth;
  for (int32_t j = 0; j < width; ++j) {
    // Byte offsets, taken in 64 bits: going from 720 wide to 640, output column 639 reads source
    // column 639 x 720 / 640 = 718 (718.875 truncated), offset 2154.
    columns[j] = static_cast<int32_t>(static_cast<int64_t>(j) * sw / dw) * 3;
  }
  for (int32_t i = 0; i < dh; ++i) {
    // Going from 576 rows to 480, output row 479 reads source row 479 x 576 / 480 = 574 (574.8
    // truncated).
    const uint8_t* row =
        source + static_cast<size_t>(static_cast<int64_t>(i) * sh / dh) * source_row;
    uint8_t* out = destination + static_cast<size_t>(i) * dw * 3;
    for (int32_t j = 0; j < width; ++j) {
      const uint8_t* px = row + columns[j];
      out[3 * j] = px[0];
      out[3 * j + 1] = px[1];
      out[3 * j + 2] = px[2];
    }
  }
}

}  // namespace ovix
