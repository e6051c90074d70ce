// The AVI file services, checked with our RIFF walker and with ffprobe/ffmpeg as the reference
// readers: what the recorder writes (I420, DIB or the camera's JPEG pictures, IMA ADPCM sound),
// the failure codes it relies on, a writer killed mid-recording, and random write sequences
// with injected failures.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media/avi_file.h"
#include "media/avi_file_test_seams.h"
#include "media/byte_order.h"
#include "media/i420.h"
#include "platform/paths.h"
#include "tests/common/ffprobe.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/jpeg_scenes.h"
#include "tests/common/riff_walker.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

using test::AviView;
using test::WalkAvi;

// The 20-byte IMA ADPCM wave format the recorder gives its sound stream.
const uint8_t kImaFormat[20] = {0x11, 0, 1, 0, 0x11, 0x2B, 0, 0, 0xD4, 0x15,
                                0,    0, 0, 1, 4,    0,    2, 0, 0xF9, 1};

std::vector<uint8_t> Picture(int width, int height, int frame) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x * 3 + frame * 7);
      px[1] = static_cast<uint8_t>(y * 5 + frame);
      px[2] = static_cast<uint8_t>((x ^ y) + frame * 11);
    }
  }
  return p;
}

// A JPEG picture as such a camera sends it: the camera's segment after SOI, and no Huffman tables
// (the standard ones are meant).
std::vector<uint8_t> CameraJpeg(int width, int height, int frame) {
  const std::vector<uint8_t> jpeg =
      test::TurboCompress(Picture(width, height, frame), width, height, test::Chroma::k420, 75);
  return test::InsertAt(test::RemoveSegments(jpeg, 0xC4), 2, test::CameraSegment());
}

// The calls the recorder makes, in its order. Pictures go through a compressing stream; the
// camera's JPEG pictures ("MJPG") straight to the video stream, whose format names them.
struct Recording {
  AviFile* file = nullptr;
  AviStream* video = nullptr;
  AviStream* compressed = nullptr;
  AviStream* audio = nullptr;
  int width = 0;
  int height = 0;
  bool jpeg = false;
  int32_t frames = 0;
  int32_t audio_samples = 0;
  int64_t bytes = 0;

  HRESULT Open(const std::string& path, uint32_t handler, int w, int h, uint32_t rate,
               bool with_audio) {
    width = w;
    height = h;
    AVIFileInit();
    if (HRESULT hr =
            AVIFileOpenA(&file, path.c_str(), kOfCreate | kOfWrite | kOfShareDenyNone, nullptr);
        hr != 0) {
      return hr;
    }
    AviStreamInfo vi;
    vi.type = kStreamTypeVideo;
    vi.handler = handler;
    vi.scale = 1;
    vi.rate = rate;
    vi.quality = 0xFFFFFFFF;
    vi.frame = {0, 0, w, h};
    std::strcpy(vi.name, "Video Stream");
    if (HRESULT hr = AVIFileCreateStreamA(file, &video, &vi); hr != 0) return hr;
    if (handler == kHandlerMjpg) {
      jpeg = true;
      if (HRESULT hr = AVIStreamSetFormat(video, 0, BitmapInfo().data(), 40); hr != 0) return hr;
      return with_audio ? OpenAudio() : 0;
    }
    AviCompressOptions options;
    options.type = kStreamTypeVideo;
    options.handler = handler;
    options.key_frame_every = 1;
    options.quality = 0xFFFFFFFF;
    options.flags = kAviCompressKeyFrames | kAviCompressValid;
    if (HRESULT hr = AVIMakeCompressedStream(&compressed, video, &options, nullptr); hr != 0) {
      return hr;
    }
    return with_audio ? OpenAudio() : 0;
  }

  HRESULT OpenAudio() {
    AviStreamInfo ai;
    ai.type = kStreamTypeAudio;
    ai.scale = 256;
    ai.rate = 5588;
    ai.quality = 0xFFFFFFFF;
    ai.sample_size = 256;
    std::strcpy(ai.name, "Audio");
    if (HRESULT hr = AVIFileCreateStreamA(file, &audio, &ai); hr != 0) return hr;
    return AVIStreamSetFormat(audio, 0, kImaFormat, sizeof kImaFormat);
  }

  std::vector<uint8_t> BitmapInfo() const {
    std::vector<uint8_t> h(40, 0);
    const uint32_t fields[] = {40, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    for (int k = 0; k < 3; ++k) {
      for (int b = 0; b < 4; ++b) h[4 * k + b] = static_cast<uint8_t>(fields[k] >> (8 * b));
    }
    h[12] = 1;
    h[14] = 24;
    if (jpeg) std::memcpy(&h[16], "MJPG", 4);
    const uint32_t image = static_cast<uint32_t>(width) * height * 3;
    for (int b = 0; b < 4; ++b) h[20 + b] = static_cast<uint8_t>(image >> (8 * b));
    return h;
  }

  // A 24-bit picture, or in an "MJPG" recording a JPEG picture.
  HRESULT WriteVideo(const std::vector<uint8_t>& picture) {
    const std::vector<uint8_t> info = BitmapInfo();
    AviStream* stream = jpeg ? video : compressed;
    if (HRESULT hr = AVIStreamSetFormat(stream, frames, info.data(), 40); hr != 0) return hr;
    int32_t samples = 0;
    int32_t written = 0;
    const HRESULT hr =
        AVIStreamWrite(stream, frames, 1, picture.data(), static_cast<int32_t>(picture.size()),
                       kAviIfKeyFrame, &samples, &written);
    if (hr == 0) {
      ++frames;
      bytes += written;
    }
    return hr;
  }

  HRESULT WriteAudio(const uint8_t* data, int32_t length) {
    int32_t samples = 0;
    int32_t written = 0;
    const HRESULT hr = AVIStreamWrite(audio, audio_samples, length / 256, data, length,
                                      kAviIfKeyFrame, &samples, &written);
    if (hr == 0) {
      audio_samples += samples;
      bytes += written;
    }
    return hr;
  }

  void Close() {
    if (video != nullptr) AVIStreamRelease(video);
    if (compressed != nullptr) AVIStreamRelease(compressed);
    if (file != nullptr) AVIFileRelease(file);
    if (audio != nullptr) AVIStreamRelease(audio);
    AVIFileExit();
    video = compressed = audio = nullptr;
    file = nullptr;
  }
};

std::vector<uint8_t> SoundBlocks(int n) {
  std::vector<uint8_t> d(1024);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i % 256 < 4) ? 0 : i * 13 + n);
  return d;
}

class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg")) {
      GTEST_SKIP() << "ffprobe/ffmpeg missing (scripts/bootstrap installs them)";
    }
    saved_ = GetAviWriterPolicy();
    AviWriterPolicy p = saved_;
    p.sync = false;  // the crash test turns it on
    SetAviWriterPolicy(p);
  }
  void TearDown() override { SetAviWriterPolicy(saved_); }

  std::string Path(const std::string& name) const { return drive_.Path(name); }

  test::TempDriveC drive_;
  AviWriterPolicy saved_;
};

TEST_F(AviFileTest, RecordingOfPicturesAndSoundOpensInEveryReader) {
  struct Case {
    uint32_t handler;
    int width, height;
    const char* codec;
    const char* tag;
  };
  for (const Case c :
       {Case{kHandlerIyuv, 320, 240, "rawvideo", "IYUV"},
        Case{kHandlerDib, 320, 240, "rawvideo", ""}, Case{kHandlerDib, 174, 100, "rawvideo", ""},
        Case{kHandlerMjpg, 320, 240, "mjpeg", "MJPG"},
        Case{kHandlerMjpg, 174, 100, "mjpeg", "MJPG"}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.codec);
    const bool jpeg = c.handler == kHandlerMjpg;
    const std::string path = Path("rec.avi");
    Recording r;
    ASSERT_EQ(r.Open(path, c.handler, c.width, c.height, 5, true), 0);
    // 10 s at 5 frames per second, with 10 s of sound (5588 bytes a second, 1024 per write).
    int sound = 0;
    std::vector<std::vector<uint8_t>> pictures;
    for (int f = 0; f < 50; ++f) {
      pictures.push_back(jpeg ? CameraJpeg(c.width, c.height, f) : Picture(c.width, c.height, f));
      ASSERT_EQ(r.WriteVideo(pictures.back()), 0);
      while (sound * 1024 < (f + 1) * 5588 / 5) {
        const std::vector<uint8_t> blocks = SoundBlocks(sound);
        ASSERT_EQ(r.WriteAudio(blocks.data(), 1024), 0);
        ++sound;
      }
    }
    r.Close();

    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    AviView v;
    ASSERT_EQ(WalkAvi(bytes, true, &v), "");
    EXPECT_EQ(v.total_frames, 50u);
    ASSERT_EQ(v.streams.size(), 2u);
    EXPECT_EQ(v.streams[0].name, "Video Stream");
    EXPECT_EQ(v.streams[1].name, "Audio");
    EXPECT_EQ(v.micro_sec_per_frame, 200000u);
    EXPECT_EQ(v.streams[1].length, static_cast<uint32_t>(sound * 4));

    const test::Probe probe = test::ProbeFile(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
    const test::ProbedStream& video = probe.streams[0];
    EXPECT_EQ(video.codec_type, "video");
    EXPECT_EQ(video.codec_name, c.codec);
    if (c.tag[0] != '\0') {
      EXPECT_EQ(video.codec_tag, c.tag);
    }
    EXPECT_EQ(video.width, c.width);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(video.frame_rate, "5/1");
    EXPECT_EQ(video.frames, 50);
    const test::ProbedStream& audio = probe.streams[1];
    EXPECT_EQ(audio.codec_type, "audio");
    EXPECT_EQ(audio.codec_name, "adpcm_ima_wav");
    EXPECT_EQ(audio.sample_rate, 11025);
    EXPECT_NEAR(test::DecodedAudioSamples(path) / 11025.0, 10.0, 0.1);
    EXPECT_EQ(test::FfmpegErrors(path), "");

    // The pictures come back exactly: JPEG pictures as given, byte for byte (ffmpeg decoded
    // them all above, without Huffman tables of their own); I420 as our conversion made it, DIB
    // as given.
    if (jpeg) {
      EXPECT_EQ(test::IndexedChunks(bytes, v, 0), pictures);
      continue;
    }
    const std::string raw = Path("frames.raw");
    std::string out;
    const bool i420 = c.handler == kHandlerIyuv;
    ASSERT_EQ(test::RunCapture(
                  "ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:v -f rawvideo " +
                      (i420 ? "-pix_fmt yuv420p '" : "-pix_fmt bgr24 -vf vflip '") + raw + "'",
                  &out),
              0)
        << out;
    const std::vector<uint8_t> decoded = test::ReadWholeFile(raw);
    const size_t frame_bytes = i420 ? I420Size(c.width, c.height) : pictures[0].size();
    ASSERT_EQ(decoded.size(), frame_bytes * 50);
    for (int f : {0, 17, 49}) {
      std::vector<uint8_t> expected = pictures[f];
      if (i420) {
        expected.assign(frame_bytes, 0);
        ConvertBgrToI420(pictures[f].data(), c.width, c.height, expected.data());
      }
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin() + frame_bytes * f))
          << "frame " << f;
    }
  }
}

TEST_F(AviFileTest, RecordingWithoutSoundHasOneStreamAndAWindowsPathWorks) {
  ASSERT_TRUE(CreateDirectory("c:\\video"));
  Recording r;
  ASSERT_EQ(r.Open("c:\\video\\cam.avi", kHandlerIyuv, 160, 120, 10, false), 0);
  for (int f = 0; f < 25; ++f) ASSERT_EQ(r.WriteVideo(Picture(160, 120, f)), 0);
  EXPECT_EQ(r.bytes, 25 * static_cast<int64_t>(I420Size(160, 120)));  // bytes reported
  r.Close();
  const std::string path = Path("video/cam.avi");
  AviView v;
  ASSERT_EQ(WalkAvi(test::ReadWholeFile(path), true, &v), "");
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_EQ(probe.streams.size(), 1u) << probe.output;
  EXPECT_EQ(probe.streams[0].frames, 25);
  EXPECT_EQ(probe.streams[0].frame_rate, "10/1");
  EXPECT_EQ(test::FfmpegErrors(path), "");
}

TEST_F(AviFileTest, SoundBeforeTheFirstPictureTakesThePictureSizeFromTheFrame) {
  const std::string path = Path("sound_first.avi");
  Recording r;
  ASSERT_EQ(r.Open(path, kHandlerIyuv, 64, 48, 5, true), 0);
  const std::vector<uint8_t> blocks = SoundBlocks(0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(r.WriteAudio(blocks.data(), 1024), 0);
  Recording other_size = r;
  other_size.width = 32;
  EXPECT_EQ(other_size.WriteVideo(Picture(32, 48, 0)), kAviErrUnsupported);
  for (int f = 0; f < 5; ++f) ASSERT_EQ(r.WriteVideo(Picture(64, 48, f)), 0);
  r.Close();
  AviView v;
  ASSERT_EQ(WalkAvi(test::ReadWholeFile(path), true, &v), "");
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
  EXPECT_EQ(probe.streams[0].codec_tag, "IYUV");
  EXPECT_EQ(probe.streams[0].frames, 5);
  EXPECT_EQ(test::FfmpegErrors(path), "");
}

TEST_F(AviFileTest, FailureCodesTheRecorderActsOn) {
  const std::string path = Path("codes.avi");
  AviFile* file = nullptr;
  EXPECT_EQ(AVIFileOpenA(&file, Path("missing/x.avi").c_str(), kOfCreate | kOfWrite, nullptr),
            kAviErrFileOpen);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), kOfWrite, nullptr), kAviErrUnsupported);

  // A file another writer holds cannot be opened (and is left alone).
  Recording first;
  ASSERT_EQ(first.Open(path, kHandlerIyuv, 64, 48, 1, true), 0);
  ASSERT_EQ(first.WriteVideo(Picture(64, 48, 0)), 0);
  EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), kOfCreate | kOfWrite, nullptr), kAviErrFileOpen);

  // No compressor for an odd picture size in I420, nor for an unknown code, nor for JPEG (JPEG
  // pictures go straight to the video stream; nothing here makes them).
  AviStreamInfo vi;
  vi.type = kStreamTypeVideo;
  vi.scale = 1;
  vi.rate = 1;
  vi.frame = {0, 0, 175, 100};
  AviFile* other = nullptr;
  ASSERT_EQ(AVIFileOpenA(&other, Path("other.avi").c_str(), kOfCreate | kOfWrite, nullptr), 0);
  AviStream* raw = nullptr;
  ASSERT_EQ(AVIFileCreateStreamA(other, &raw, &vi), 0);
  AviStream* compressed = nullptr;
  AviCompressOptions options;
  options.type = kStreamTypeVideo;
  options.handler = kHandlerIyuv;
  EXPECT_EQ(AVIMakeCompressedStream(&compressed, raw, &options, nullptr), kAviErrNoCompressor);
  for (uint32_t handler : {MakeFourCc('X', 'V', 'I', 'D'), kHandlerMjpg}) {
    options.handler = handler;
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, raw, &options, nullptr), kAviErrNoCompressor);
  }
  options.handler = kHandlerDib;
  ASSERT_EQ(AVIMakeCompressedStream(&compressed, raw, &options, nullptr), 0);
  // Only 24-bit bottom-up pictures are taken.
  Recording shape;
  shape.width = 175;
  shape.height = -100;
  EXPECT_EQ(AVIStreamSetFormat(compressed, 0, shape.BitmapInfo().data(), 40), kAviErrBadFormat);
  EXPECT_EQ(AVIStreamRelease(compressed), 0u);
  EXPECT_EQ(AVIStreamRelease(raw), 0u);
  EXPECT_EQ(AVIFileRelease(other), 0u);

  // Once samples are written: same format only, no new streams, positions in order, whole
  // sound samples.
  Recording changed = first;
  changed.width = 32;
  EXPECT_EQ(AVIStreamSetFormat(first.compressed, 1, changed.BitmapInfo().data(), 40),
            kAviErrUnsupported);
  EXPECT_EQ(AVIStreamSetFormat(first.compressed, 1, first.BitmapInfo().data(), 40), 0);
  AviStream* late = nullptr;
  EXPECT_EQ(AVIFileCreateStreamA(first.file, &late, &vi), kAviErrUnsupported);
  const std::vector<uint8_t> picture = Picture(64, 48, 1);
  int32_t samples = -1;
  int32_t bytes = -1;
  EXPECT_EQ(AVIStreamWrite(first.compressed, 5, 1, picture.data(), 64 * 48 * 3, kAviIfKeyFrame,
                           &samples, &bytes),
            kAviErrBadParam);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(
      AVIStreamWrite(first.compressed, 1, 1, picture.data(), 100, kAviIfKeyFrame, &samples, &bytes),
      kAviErrBadSize);
  const std::vector<uint8_t> sound = SoundBlocks(0);
  EXPECT_EQ(AVIStreamWrite(first.audio, 0, 4, sound.data(), 1000, kAviIfKeyFrame, &samples, &bytes),
            kAviErrBadSize);
  EXPECT_EQ(AVIStreamWrite(first.audio, 0, 4, sound.data(), 1024, kAviIfKeyFrame, &samples, &bytes),
            0);
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(bytes, 1024);
  first.Close();
  AviView v;
  ASSERT_EQ(WalkAvi(test::ReadWholeFile(path), true, &v), "");
  EXPECT_EQ(v.total_frames, 1u);
  EXPECT_EQ(v.streams[1].length, 4u);
}

// Each case writes pictures, or the camera's JPEG pictures, (and sound) until killed: the file
// must hold, and show in ffprobe, every frame up to the last checkpoint.
TEST_F(AviFileTest, WriterKilledMidRecordingLeavesAPlayableFile) {
  struct Case {
    const char* what;
    uint64_t reserve;  // small: the index moves many times
    uint32_t handler;
  };
  for (const Case c : {Case{"I420, default room", 16u << 20, kHandlerIyuv},
                       Case{"I420, small room", 200000, kHandlerIyuv},
                       Case{"MJPG, default room", 16u << 20, kHandlerMjpg},
                       Case{"MJPG, small room", 20000, kHandlerMjpg}}) {
    SCOPED_TRACE(c.what);
    AviWriterPolicy p = GetAviWriterPolicy();
    p.sync = true;
    p.reserve_bytes = c.reserve;
    p.checkpoint_media_ms = 1000;
    SetAviWriterPolicy(p);
    const std::string path = Path("killed.avi");
    std::filesystem::remove(path);
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      Recording r;
      if (r.Open(path, c.handler, 320, 240, 10, true) != 0) _exit(2);
      const std::vector<uint8_t> picture = r.jpeg ? CameraJpeg(320, 240, 3) : Picture(320, 240, 3);
      const std::vector<uint8_t> blocks = SoundBlocks(1);
      for (int f = 0;; ++f) {
        if (r.WriteVideo(picture) != 0) _exit(3);
        if (f % 2 == 0 && r.WriteAudio(blocks.data(), 1024) != 0) _exit(4);
        const char tick = 1;
        if (write(progress[1], &tick, 1) != 1) _exit(5);  // one byte per frame written
        usleep(5000);
      }
    }
    close(progress[1]);
    // Kill it in the middle of its sixth second of pictures (10 frames a second).
    int written = 0;
    char ticks[64];
    while (written < 55) {
      pollfd p{progress[0], POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = read(progress[0], ticks, sizeof ticks);
      if (n <= 0) break;
      written += static_cast<int>(n);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    ASSERT_GE(written, 55);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    AviView v;
    ASSERT_EQ(WalkAvi(bytes, false, &v), "");
    // Every frame up to the last second mark is there.
    EXPECT_GE(v.total_frames, 50u);
    const test::Probe probe = test::ProbeFile(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
    // ffmpeg also plays the whole chunks written after the last checkpoint.
    EXPECT_GE(probe.streams[0].frames, v.streams[0].indexed_chunks);
    EXPECT_EQ(probe.streams[0].width, 320);
    const std::string errors = test::FfmpegErrors(path);
    std::printf(
        "[ %s ] %zu bytes, %u frames indexed; ffprobe: %lld frames, %.2f s of sound; "
        "ffmpeg says: \"%s\"\n",
        c.what, bytes.size(), v.total_frames, static_cast<long long>(probe.streams[0].frames),
        test::DecodedAudioSamples(path) / 11025.0, errors.c_str());
    EXPECT_EQ(errors, "");
  }
}

// The disk fails for good at each write in turn, through the close: the file plays as far as its
// last checkpoint, and nothing the failed writes left behind the index (index entries cut short
// look like a chunk) reaches a player.
TEST_F(AviFileTest, DiskFailingForGoodAtAnyWriteLeavesAFileThatPlaysWithoutErrors) {
  AviWriterPolicy p = GetAviWriterPolicy();
  p.checkpoint_chunks = 3;
  p.reserve_bytes = 20000;  // the index moves on as the pictures fill the room
  SetAviWriterPolicy(p);
  for (int k = 0; k < 64; ++k) {
    SCOPED_TRACE("failing from write " + std::to_string(k));
    const std::string path = Path("failing" + std::to_string(k) + ".avi");
    Recording r;
    ASSERT_EQ(r.Open(path, kHandlerIyuv, 64, 48, 5, true), 0);
    {
      AviWriteFailureForTest failure(k, -1);
      for (int i = 0; i < 20; ++i) {
        if (i % 3 == 0) {
          const std::vector<uint8_t> blocks = SoundBlocks(i);
          r.WriteAudio(blocks.data(), 256);
        }
        r.WriteVideo(Picture(64, 48, i));
      }
      r.Close();
    }
    if (r.frames == 0) continue;  // the headers may never have landed
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    AviView v;
    ASSERT_EQ(WalkAvi(bytes, false, &v), "");
    // Nothing behind what the headers say the file holds; every so often a player agrees.
    EXPECT_EQ(bytes.size(), 8 + size_t{ReadLe32(bytes.data() + 4)});
    if (k % 8 == 0) {
      EXPECT_EQ(test::FfmpegErrors(path), "");
    }
  }
}

// Random recordings: stream set-ups, picture sizes, write orders, checkpoint and room settings,
// and a window of failing writes, transient or lasting to the end (a full disk). Every file must
// walk cleanly and count exactly what was reported written; with a lasting failure it must
// still walk, counting no more than that. Some are checked by ffprobe as well.
TEST_F(AviFileTest, RandomWriteSequencesLeaveConsistentFiles) {
  std::mt19937 rng(20240612);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const int sizes[][2] = {{16, 16}, {34, 18}, {64, 48}, {90, 60}};
  for (int run = 0; run < 120; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    AviWriterPolicy p = GetAviWriterPolicy();
    p.reserve_bytes = static_cast<uint64_t>(pick(0, 3) == 0 ? 0 : pick(1, 40000));
    p.checkpoint_chunks = static_cast<uint32_t>(pick(1, 12));
    p.checkpoint_media_ms = static_cast<uint32_t>(pick(100, 3000));
    SetAviWriterPolicy(p);
    const auto& size = sizes[pick(0, 3)];
    const uint32_t handler =
        std::vector<uint32_t>{kHandlerIyuv, kHandlerDib, kHandlerMjpg}[pick(0, 2)];
    const bool with_audio = pick(0, 1) == 1;
    const uint32_t rate = static_cast<uint32_t>(std::vector<int>{1, 3, 5, 10}[pick(0, 3)]);
    const std::string path = Path("random" + std::to_string(run) + ".avi");
    const int failure_kind = pick(0, 2);  // none, transient, lasting
    Recording r;
    ASSERT_EQ(r.Open(path, handler, size[0], size[1], rate, with_audio), 0);
    {
      std::optional<AviWriteFailureForTest> failure;
      if (failure_kind != 0) failure.emplace(pick(0, 120), failure_kind == 1 ? pick(1, 6) : -1);
      const int writes = pick(0, 80);
      for (int k = 0; k < writes; ++k) {
        if (with_audio && pick(0, 2) == 0) {
          const std::vector<uint8_t> blocks = SoundBlocks(k);
          r.WriteAudio(blocks.data(), 256 * pick(1, 4));
        } else {
          r.WriteVideo(r.jpeg ? CameraJpeg(size[0], size[1], k) : Picture(size[0], size[1], k));
        }
      }
      if (failure_kind == 1) failure.reset();  // a lasting failure goes on through the close
      r.Close();
    }
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    AviView v;
    if (failure_kind == 2) {
      if (r.frames + r.audio_samples == 0) continue;  // the headers may never have landed
      ASSERT_EQ(WalkAvi(bytes, false, &v), "");
      EXPECT_LE(v.streams[0].indexed_chunks, static_cast<uint32_t>(r.frames));
      continue;
    }
    ASSERT_EQ(WalkAvi(bytes, true, &v), "");
    EXPECT_EQ(v.total_frames, static_cast<uint32_t>(r.frames));
    if (with_audio) {
      EXPECT_EQ(v.streams[1].length, static_cast<uint32_t>(r.audio_samples));
    }
    if (run % 10 == 0 && r.frames > 0) {
      const test::Probe probe = test::ProbeFile(path);
      ASSERT_TRUE(probe.ok) << probe.output;
      ASSERT_EQ(probe.streams.size(), with_audio ? 2u : 1u) << probe.output;
      EXPECT_EQ(probe.streams[0].codec_type, "video");
      EXPECT_EQ(probe.streams[0].frames, r.frames);
      EXPECT_EQ(probe.streams[0].width, size[0]);
      EXPECT_EQ(probe.streams[0].height, size[1]);
      EXPECT_EQ(probe.streams[0].frame_rate, std::to_string(rate) + "/1");
      if (with_audio) {
        EXPECT_EQ(probe.streams[1].codec_name, "adpcm_ima_wav");
      }
    }
  }
}

}  // namespace
}  // namespace ovix
