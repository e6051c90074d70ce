// Recordings made as a user makes them, through the recording dialog, with a stand-in for the
// decode thread and the audio exchange offering pictures (or the camera's JPEG pictures) and
// sound, and checked with ffprobe, ffmpeg and our RIFF walker: follow-on files, the disk guard,
// a failed write, camera fields, files with and without sound, a path that cannot be opened, the
// dialog's look, and a Stop in the middle of a recording. What the file does not depend on is
// checked in both recording formats.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "control/viewer_lifecycle.h"
#include "framework/dialog.h"
#include "media/avi_file.h"
#include "media/avi_file_test_seams.h"
#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "record/avi_sink.h"
#include "record/recorder_reset.h"
#include "record/recorder_status.h"
#include "record/recorder_thread.h"
#include "record/recording_dialog.h"
#include "resources/dialogs.h"
#include "tests/common/external_program.h"
#include "tests/common/ffprobe.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/jpeg_scenes.h"
#include "tests/common/riff_walker.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {

// Test names and messages say which format (found by argument-dependent lookup, so beside the
// type rather than in the unnamed namespace).
void PrintTo(RecordingFormat format, std::ostream* out) {
  *out << (format == RecordingFormat::kCameraJpeg ? "Mjpg" : "I420");
}

namespace {

constexpr int kWaitMs = 20000;

std::string Text(WindowHandle dialog, int32_t id) {
  char text[5000];
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}
bool Enabled(WindowHandle dialog, int32_t id) {
  return IsWindowEnabled(GetDlgItem(dialog, id));
}
int64_t FileLength(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

std::vector<std::string> g_log;
void NoteLogLine(const char* line) {
  g_log.push_back(line);
}

// Offers pictures (or their JPEG pictures, as the recording asks) as the decode thread does,
// whenever the next slot is free, and, with sound, fills the mailbox as the audio exchange does.
class Feeder {
 public:
  Feeder(ViewerState& vs, bool sound) : vs_(vs), sound_(sound), thread_([this] { Run(); }) {}
  ~Feeder() {
    stop_.store(true);
    thread_.join();
  }
  int offered() const { return offered_.load(); }

 private:
  void Run() {
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (vs_.recorder.recorder_stop.load() != 0 || vs_.recorder.recording_state.load() != 1)
        continue;
      const int32_t i = vs_.recorder.recorder_video_index.load();
      RecorderVideoSlot& slot = vs_.recorder.recorder_video_slots[i];
      const PictureSlot& shown = vs_.pictures[0];
      const bool jpeg = vs_.recorder.recorder_format.load() == RecordingFormat::kCameraJpeg;
      const uint32_t size = jpeg ? shown.jpeg_length.load() : shown.bitmap_info.size_image.load();
      if (slot.full.load() == 0 && slot.size >= static_cast<int32_t>(size)) {
        {
          CsGuard guard(*vs_.recorder.recorder_lock);
          if (slot.buffer != nullptr) {
            std::memcpy(slot.buffer, jpeg ? shown.jpeg : shown.pixels, size);
            slot.length.store(static_cast<int32_t>(size));
          }
        }
        InterlockedIncrement(slot.full);
        if (Semaphore* s = vs_.recorder.recorder_video_sem.load()) s->Release();
        vs_.recorder.recorder_video_index.store((i + 1) % kRecorderVideoSlotCount);
        ++offered_;
      }
      RecorderAudioBox& box = vs_.recorder.recorder_audio_box;
      if (sound_ && box.full.load() == 0) {
        for (int b = 0; b < 4; ++b) {
          std::memset(box.data + 256 * b, 0, 4);  // predictor 0, step index 0
          std::memset(box.data + 256 * b + 4, 0x17 + b, 252);
        }
        box.length = 1024;
        InterlockedIncrement(box.full);
        if (Semaphore* s = vs_.recorder.recorder_audio_sem.load()) s->Release();
      }
    }
  }

  ViewerState& vs_;
  const bool sound_;
  std::atomic<bool> stop_{false};
  std::atomic<int> offered_{0};
  std::thread thread_;
};

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("OVIX_DRIVE_D", drive_.root() + "/d");
    std::filesystem::create_directories(drive_.root() + "/d/video");
    std::filesystem::create_directories(drive_.root() + "/tmp/webcam");
    vs_ = std::make_shared<ViewerState>();
    vs_->camera_id.Assign("CAM");
    vs_->instance_number = 3;
    ResetRecorder(*vs_);
    SetPicture(320, 240, 1);
    previous_sink_ = SetRecorderLogSink(NoteLogLine);
    g_log.clear();
  }
  void TearDown() override {
    SetRecorderLogSink(previous_sink_);
    // A recording a failed assertion left running ends with the viewer.
    vs_->stop_flag.store(1);
    test::WaitFor([&] { return vs_->recorder_thread.load() == nullptr; }, kWaitMs);
  }

  // The shown picture as the decode thread leaves it: rows of their own colour, bottom first,
  // and the camera's JPEG of it (with the camera's segment after SOI). Written under the
  // recorder's lock, under which the feeder copies it: a picture changed while a recording
  // waits for one is never copied half written.
  void SetPicture(int width, int height, uint16_t format) {
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    std::vector<uint8_t> pixels(bytes);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* px = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        px[0] = static_cast<uint8_t>(y * 7);
        px[1] = static_cast<uint8_t>(y * 3 + x / 16);
        px[2] = static_cast<uint8_t>(200 - y);
      }
    }
    jpeg_ = test::InsertAt(test::TurboCompress(pixels, width, height, test::Chroma::k420, 75), 2,
                           test::CameraSegment());
    ASSERT_LE(jpeg_.size(), kFramePayloadCapacity);
    CsGuard guard(*vs_->recorder.recorder_lock);
    PictureSlot& p = vs_->pictures[0];
    p.bitmap_info.width.store(width);
    p.bitmap_info.height.store(height);
    p.bitmap_info.size_image.store(static_cast<uint32_t>(bytes));
    std::memcpy(p.pixels, pixels.data(), bytes);
    std::memcpy(p.jpeg, jpeg_.data(), jpeg_.size());
    p.jpeg_length.store(static_cast<uint32_t>(jpeg_.size()));
    vs_->picture_format.store(format);
  }

  // Opens the dialog and runs body in it as the user; then the user waits for a recording to
  // finish its file and closes the dialog if it is open. A message box over it is read
  // ("caption: text" into boxes_) and closed with OK.
  void Dialog(const std::function<void(WindowHandle)>& body) {
    ScopedDialogRunner runner([&](WindowHandle dialog) {
      DialogView view;
      ASSERT_TRUE(GetDialogView(dialog, &view));
      if (view.resource_id != kDialogRecording) {
        boxes_.push_back(view.caption + ": " + view.controls.at(0).text);
        EXPECT_EQ(view.owner, vs_->video_window);
        ClickDialogItem(dialog, IDOK);
        return;
      }
      body(dialog);
      EXPECT_TRUE(WaitRecordingEnds());
      if (!IsDialogEnded(dialog) && Enabled(dialog, kRecordCancel)) {
        ClickDialogItem(dialog, kRecordCancel);
      }
    });
    RunRecordingDialog(*vs_);
  }
  // STOP, then the recorder finishes the file on its own thread.
  void StopAndWait(WindowHandle dialog) {
    ASSERT_EQ(ClickDialogItem(dialog, kRecordStop), DialogInputError::kNone);
    ASSERT_TRUE(WaitRecordingEnds());
  }

  // Types the path, picks the rate and presses START.
  void Start(WindowHandle dialog, const std::string& path, int32_t rate_button = kRecordRate5) {
    ASSERT_EQ(TypeDialogItemText(dialog, kRecordPath, path.c_str()), DialogInputError::kNone);
    ASSERT_EQ(ClickDialogItem(dialog, rate_button), DialogInputError::kNone);
    ASSERT_EQ(ClickDialogItem(dialog, kRecordStart), DialogInputError::kNone);
  }
  bool WaitRecordingEnds() {
    return test::WaitFor([&] { return vs_->recorder_thread.load() == nullptr; }, kWaitMs);
  }

  test::TempDriveC drive_;
  test::ScopedEnv env_;
  std::shared_ptr<ViewerState> vs_;
  RecorderLogSink previous_sink_ = nullptr;
  std::vector<uint8_t> jpeg_;       // the camera's JPEG of the shown picture
  std::vector<std::string> boxes_;  // message boxes shown, "caption: text"
};

bool HaveReaders() {
  return test::HaveProgram("ffprobe") && test::HaveProgram("ffmpeg");
}
#define REQUIRE_READERS() \
  if (!HaveReaders()) GTEST_SKIP() << "ffprobe/ffmpeg missing (scripts/bootstrap installs them)"

// The same recordings of the pictures (I420) and of the camera's JPEG pictures (MJPG).
class RecordingInEachFormat : public RecordingTest,
                              public ::testing::WithParamInterface<RecordingFormat> {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    vs_->recorder.record_format.store(GetParam());
  }
  bool Jpeg() const { return GetParam() == RecordingFormat::kCameraJpeg; }
  // Bytes one picture of w x h adds to the file (the chunk's data).
  int64_t FrameBytes(int w = 320, int h = 240) const {
    return Jpeg() ? static_cast<int64_t>(jpeg_.size()) : static_cast<int64_t>(w) * h * 3 / 2;
  }
  // What ffprobe calls the video of this format.
  void ExpectVideoCodec(const test::ProbedStream& video) const {
    EXPECT_EQ(video.codec_type, "video");
    EXPECT_EQ(video.codec_name, Jpeg() ? "mjpeg" : "rawvideo");
    EXPECT_EQ(video.codec_tag, Jpeg() ? "MJPG" : "IYUV");
  }
  // The camera's pictures are in the file byte for byte, nothing re-encoded.
  void ExpectCamerasJpegInFile(const std::string& path) const {
    if (!Jpeg()) return;
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    test::AviView v;
    ASSERT_EQ(test::WalkAvi(bytes, false, &v), "");
    ASSERT_EQ(v.streams[0].handler, kHandlerMjpg);
    const auto chunks = test::IndexedChunks(bytes, v, 0);
    ASSERT_FALSE(chunks.empty());
    for (size_t k = 0; k < chunks.size(); ++k) {
      ASSERT_EQ(chunks[k], jpeg_) << "frame " << k;
    }
  }
};

std::string FormatName(const ::testing::TestParamInfo<RecordingFormat>& info) {
  return ::testing::PrintToString(info.param);
}
INSTANTIATE_TEST_SUITE_P(Formats, RecordingInEachFormat,
                         ::testing::Values(RecordingFormat::kI420, RecordingFormat::kCameraJpeg),
                         FormatName);

// A file that reached the size limit is closed and reported, and the next one numbered.
TEST_P(RecordingInEachFormat, FollowOnFilesAreNumberedAndEachIsReported) {
  REQUIRE_READERS();
  // Three 320 x 240 pictures (I420: 115,200 bytes each) fill a file.
  vs_->hooks.recorder_file_limit.store(3 * FrameBytes());
  const std::string d = drive_.root() + "/d/video/";
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, false);
    Start(dialog, "d:\\video\\cam.avi");
    ASSERT_TRUE(test::WaitFor([&] { return FileLength(d + "cam03.avi") > 0; }, kWaitMs));
    StopAndWait(dialog);
    status = Text(dialog, kRecordStatus);
  });
  EXPECT_STREQ(vs_->recorder.recorder_drive, "d:");
  EXPECT_STREQ(vs_->recorder.recorder_dir, "\\video\\");
  EXPECT_STREQ(vs_->recorder.recorder_name, "cam");
  EXPECT_STREQ(vs_->recorder.recorder_ext, ".avi");
  std::string want = "320*240 pid 3\r\n";
  for (const char* name : {"cam.avi", "cam01.avi", "cam02.avi"}) {
    SCOPED_TRACE(name);
    const test::Probe probe = test::ProbeFile(d + name);
    ASSERT_TRUE(probe.ok) << probe.output;
    ASSERT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(probe.streams[0].frames, 3);
    ExpectVideoCodec(probe.streams[0]);
    EXPECT_EQ(probe.streams[0].frame_rate, "5/1");
    EXPECT_EQ(test::FfmpegErrors(d + name), "");
    ExpectCamerasJpegInFile(d + name);
    want += "320*240 5 f/s Pid 3\r\n3 frame , 0 sec ," + std::to_string(FileLength(d + name)) +
            " bytes\r\n";
  }
  EXPECT_EQ(status.rfind(want, 0), 0u) << status;
  test::AviView v;
  EXPECT_EQ(test::WalkAvi(test::ReadWholeFile(d + "cam03.avi"), true, &v), "");
}

// The free-space estimate falls under the 1 MiB reserve: the recording ends, the file holds
// every frame written, and the summary says why.
TEST_P(RecordingInEachFormat, DiskGuardEndsTheRecordingWithDiskFull) {
  REQUIRE_READERS();
  const std::string path = drive_.Path("tmp/webcam/aCAM.avi");
  {
    // Room for the reserve and two and a half pictures: the third leaves less than 1 MiB.
    DiskFreeSpaceOverride space(1048576 + (FrameBytes() + 8) * 5 / 2);
    std::string status;
    Dialog([&](WindowHandle dialog) {
      Feeder feeder(*vs_, false);
      EXPECT_EQ(Text(dialog, kRecordPath), "c:\\tmp\\webcam\\aCAM.avi");
      ASSERT_EQ(ClickDialogItem(dialog, kRecordStart), DialogInputError::kNone);
      ASSERT_TRUE(WaitRecordingEnds());
      // The recorder gave the controls back by itself.
      EXPECT_TRUE(Enabled(dialog, kRecordStart));
      EXPECT_FALSE(Enabled(dialog, kRecordStop));
      status = Text(dialog, kRecordStatus);
    });
    EXPECT_EQ(status, "320*240 pid 3\r\n320*240 1 f/s Pid 3\r\n3 frame , 3 sec ," +
                          std::to_string(FileLength(path)) + " bytes\r\nDiskFull, record stop");
    const test::Probe probe = test::ProbeFile(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    EXPECT_EQ(probe.streams[0].frames, 3);
    ExpectVideoCodec(probe.streams[0]);
    test::AviView v;
    EXPECT_EQ(test::WalkAvi(test::ReadWholeFile(path), true, &v), "");
  }
  {
    // Under 1 MiB before the first file: nothing is made, and the dialog says so and goes idle.
    std::filesystem::remove(path);
    DiskFreeSpaceOverride space(1048575);
    std::string status;
    Dialog([&](WindowHandle dialog) {
      ASSERT_EQ(ClickDialogItem(dialog, kRecordStart), DialogInputError::kNone);
      ASSERT_TRUE(WaitRecordingEnds());
      EXPECT_TRUE(Enabled(dialog, kRecordStart));
      EXPECT_FALSE(Enabled(dialog, kRecordStop));
      status = Text(dialog, kRecordStatus);
    });
    EXPECT_EQ(status, "320*240 pid 3\r\nDiskFull, record stop\r\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(vs_->recorder.recording_state.load(), 0);
  }
}

// A write that fails for good (the disk went away) ends the recording as a full disk does: the
// controls are given back, the file's summary is shown, and the file plays up to its last
// checkpoint.
TEST_P(RecordingInEachFormat, FailedWriteEndsTheRecordingWithAPlayableFile) {
  REQUIRE_READERS();
  vs_->audio_on.store(1);
  const std::string path = drive_.Path("tmp/webcam/failed.avi");
  std::optional<AviWriteFailureForTest> failure;
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, true);
    Start(dialog, "c:\\tmp\\webcam\\failed.avi");
    // Past the first checkpoints (a second of pictures each).
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 12; }, kWaitMs));
    failure.emplace(0, -1);
    ASSERT_TRUE(WaitRecordingEnds());
    EXPECT_TRUE(Enabled(dialog, kRecordStart));
    EXPECT_FALSE(Enabled(dialog, kRecordStop));
    status = Text(dialog, kRecordStatus);
  });
  failure.reset();
  const std::string summary = std::to_string(vs_->recorder.recorder_frames.load()) + " frame , " +
                              std::to_string(vs_->recorder.recorder_frames.load() / 5) + " sec ," +
                              std::to_string(FileLength(path)) + " bytes\r\n";
  EXPECT_EQ(status, "320*240 pid 3\r\n320*240 5 f/s Pid 3\r\n" + summary);
  test::AviView v;
  ASSERT_EQ(test::WalkAvi(test::ReadWholeFile(path), false, &v), "");
  EXPECT_GE(v.total_frames, 10u);
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_TRUE(probe.ok) << probe.output;
  ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
  ExpectVideoCodec(probe.streams[0]);
  EXPECT_GE(probe.streams[0].frames, static_cast<int64_t>(v.total_frames));
  EXPECT_EQ(probe.streams[1].codec_name, "adpcm_ima_wav");
  EXPECT_EQ(test::FfmpegErrors(path), "");
  ExpectCamerasJpegInFile(path);
}

// Camera fields (640 x 240, format 8): pictures are recorded at full height, each row twice;
// the camera's JPEG pictures as they came.
TEST_P(RecordingInEachFormat, FieldPictures) {
  REQUIRE_READERS();
  SetPicture(640, 240, 8);
  const std::string path = drive_.Path("tmp/webcam/field.avi");
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, false);
    Start(dialog, "c:\\tmp\\webcam\\field.avi", kRecordRate10);
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 4; }, kWaitMs));
    StopAndWait(dialog);
    status = Text(dialog, kRecordStatus);
  });
  const int height = Jpeg() ? 240 : 480;
  EXPECT_EQ(status.rfind("640*480 pid 3\r\n640*" + std::to_string(height) + " 10 f/s Pid 3\r\n", 0),
            0u)
      << status;
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_TRUE(probe.ok) << probe.output;
  ExpectVideoCodec(probe.streams[0]);
  EXPECT_EQ(probe.streams[0].width, 640);
  EXPECT_EQ(probe.streams[0].height, height);
  if (Jpeg()) {
    ExpectCamerasJpegInFile(path);
    return;
  }
  // The luma of the first picture, top row first: rows come in equal pairs, pairs differ.
  test::TempDir tmp;
  const std::string raw = (tmp.path() / "y.raw").string();
  ASSERT_EQ(test::RunCommand("ffmpeg -v error -i '" + path +
                             "' -frames:v 1 -f rawvideo -pix_fmt gray -y '" + raw + "'"),
            0);
  const std::vector<uint8_t> y = test::ReadFileBytes(raw);
  ASSERT_EQ(y.size(), 640u * 480u);
  for (int row = 0; row < 480; row += 2) {
    ASSERT_EQ(std::memcmp(&y[row * 640], &y[(row + 1) * 640], 640), 0) << "row " << row;
    if (row > 0) {
      EXPECT_NE(y[row * 640], y[(row - 2) * 640]) << "row " << row;
    }
  }
}

// With audio on the file gets an IMA ADPCM stream beside the video; without, video only.
TEST_P(RecordingInEachFormat, SoundStreamOnlyWithAudioOn) {
  REQUIRE_READERS();
  for (const uint8_t audio_on : {1, 0}) {
    SCOPED_TRACE(audio_on);
    vs_->audio_on.store(audio_on);
    vs_->recorder.recorder_frames = 0;  // the count of this recording, not the last one's
    // A name of its own each time: a recording never replaces a file.
    const std::string name = "sound" + std::to_string(audio_on) + ".avi";
    const std::string path = drive_.Path("tmp/webcam/" + name);
    Dialog([&](WindowHandle dialog) {
      Feeder feeder(*vs_, true);
      Start(dialog, "c:\\tmp\\webcam\\" + name);
      ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 10; }, kWaitMs));
      StopAndWait(dialog);
    });
    const test::Probe probe = test::ProbeFile(path);
    ASSERT_TRUE(probe.ok) << probe.output;
    ASSERT_EQ(probe.streams.size(), audio_on == 1 ? 2u : 1u) << probe.output;
    ExpectVideoCodec(probe.streams[0]);
    EXPECT_GE(probe.streams[0].frames, 10);
    if (audio_on == 1) {
      EXPECT_EQ(probe.streams[1].codec_name, "adpcm_ima_wav");
      EXPECT_EQ(probe.streams[1].sample_rate, 11025);
      EXPECT_GT(test::DecodedAudioSamples(path), 0);
    }
    EXPECT_EQ(test::FfmpegErrors(path), "");
    ExpectCamerasJpegInFile(path);
  }
}

// A file that cannot be made is said at START, in a message box over the camera's window, with
// a line in the status box and in the log; no recorder starts and the dialog stays idle. A drive
// with no folder behind it says so.
TEST_P(RecordingInEachFormat, PathThatCannotBeOpenedIsShownInAMessageBox) {
  env_.Unset("OVIX_DRIVE_Q");
  struct Case {
    const char* path;
    const char* why;
  } cases[] = {
      {"c:\\no such folder\\x.avi",
       "Cannot access c:\\no such folder\\x.avi , other application is opening this file. "},
      {"q:\\video\\cam.avi", "drive Q: is not mapped (set OVIX_DRIVE_Q or use a plain path)"},
      {"", "Cannot access  , other application is opening this file. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_log.clear();
    boxes_.clear();
    std::string status;
    Dialog([&](WindowHandle dialog) {
      Start(dialog, c.path);
      EXPECT_EQ(vs_->recorder_thread.load(), nullptr);
      EXPECT_TRUE(Enabled(dialog, kRecordStart));
      EXPECT_TRUE(Enabled(dialog, kRecordCancel));
      EXPECT_FALSE(Enabled(dialog, kRecordStop));
      status = Text(dialog, kRecordStatus);
    });
    EXPECT_EQ(boxes_, std::vector<std::string>{std::string("Warnning: ") + c.why});
    EXPECT_EQ(status, "320*240 pid 3\r\n" + std::string(c.why) + "\r\ncan't open file\r\n");
    EXPECT_EQ(g_log, std::vector<std::string>{c.why});
    EXPECT_EQ(vs_->recorder.recorder_stop.load(), 1);
  }
}

// A recording onto a file that exists goes on under the next free follow-on name, first file
// and follow-on files alike; the files there are left as they were. Plain paths work as drive
// paths do.
TEST_P(RecordingInEachFormat, ExistingFilesAreNeverReplaced) {
  REQUIRE_READERS();
  vs_->hooks.recorder_file_limit.store(3 * FrameBytes());
  const std::string d = drive_.root() + "/plain/";
  std::filesystem::create_directories(d);
  for (const char* name : {"cam.avi", "cam01.avi", "cam03.avi"}) {
    drive_.WriteFile(std::string("plain/") + name, std::string("kept ") + name);
  }
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, false);
    Start(dialog, d + "cam.avi");
    ASSERT_TRUE(test::WaitFor([&] { return FileLength(d + "cam04.avi") > 0; }, kWaitMs));
    StopAndWait(dialog);
    status = Text(dialog, kRecordStatus);
  });
  for (const char* name : {"cam.avi", "cam01.avi", "cam03.avi"}) {
    EXPECT_EQ(drive_.ReadFile(std::string("plain/") + name), std::string("kept ") + name);
  }
  const test::Probe probe = test::ProbeFile(d + "cam02.avi");
  ASSERT_TRUE(probe.ok) << probe.output;
  EXPECT_EQ(probe.streams[0].frames, 3);
  EXPECT_EQ(test::FfmpegErrors(d + "cam04.avi"), "");
  EXPECT_NE(status.find(d + "cam.avi exists, recording to " + d + "cam02.avi\r\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find(d + "cam03.avi exists, recording to " + d + "cam04.avi\r\n"),
            std::string::npos)
      << status;
}

// The picture changes its size before the first frame (the new one too large for the slots of
// the recorded size, so none is ever offered): the recording ends at once and says why.
TEST_P(RecordingInEachFormat, PictureSizeChangeSaysWhyTheRecordingEnds) {
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Start(dialog, "c:\\tmp\\webcam\\resized.avi");
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recording_state.load() == 1; }, kWaitMs));
    SetPicture(352, 288, 1);
    Feeder feeder(*vs_, false);
    ASSERT_TRUE(WaitRecordingEnds());
    status = Text(dialog, kRecordStatus);
    EXPECT_TRUE(Enabled(dialog, kRecordStart));
  });
  const std::string why = "picture size changed from 320*240 to 352*288, record stop";
  EXPECT_NE(status.find("0 frame , 0 sec ,"), std::string::npos) << status;
  EXPECT_NE(status.find(why + "\r\n"), std::string::npos) << status;
  EXPECT_EQ(g_log, std::vector<std::string>{why});
  EXPECT_EQ(vs_->recorder.recording_state.load(), 0);
  // A file of no frame is still one ffprobe reads without a word.
  if (HaveReaders()) {
    const test::Probe probe = test::ProbeFile(drive_.Path("tmp/webcam/resized.avi"));
    ASSERT_TRUE(probe.ok) << probe.output;
    ASSERT_EQ(probe.streams.size(), 1u);
    ExpectVideoCodec(probe.streams[0]);
    EXPECT_EQ(probe.streams[0].width, 320);
  }
}

// The sink of the platform, with a Close that waits until the test lets it go: the recorder's
// finish held as long as the test needs to look.
std::atomic<bool> g_hold_close{false};
std::atomic<bool> g_closing{false};
void HeldClose(ViewerState& vs) {
  g_closing.store(true);
  test::WaitFor([] { return !g_hold_close.load(); }, kWaitMs);
  PlatformAviSink().Close(vs);
}

// STOP gives the window back while the recorder finishes its file: "finishing" at once, START
// off until the summary is in, and nothing of the file lost.
TEST_P(RecordingInEachFormat, StopReturnsWhileTheRecorderFinishes) {
  REQUIRE_READERS();
  const AviSink& platform = PlatformAviSink();
  const AviSink held = {platform.Create, platform.WriteVideo, platform.WriteAudio, HeldClose};
  const std::string path = drive_.Path("tmp/webcam/held.avi");
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, false);
    vs_->recorder.avi_sink = &held;
    Start(dialog, "c:\\tmp\\webcam\\held.avi");
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 4; }, kWaitMs));
    g_closing.store(false);
    g_hold_close.store(true);
    ASSERT_EQ(ClickDialogItem(dialog, kRecordStop), DialogInputError::kNone);
    // Back in the window while the recorder is held in its finish.
    const bool held_then = vs_->recorder_thread.load() != nullptr;
    const std::string seen = Text(dialog, kRecordStatus);
    const bool start_then = Enabled(dialog, kRecordStart);
    g_hold_close.store(false);
    EXPECT_TRUE(held_then) << "STOP returned only after the recorder finished";
    EXPECT_EQ(seen.substr(seen.size() - 11), "finishing\r\n") << seen;
    EXPECT_FALSE(start_then);
    EXPECT_FALSE(Enabled(dialog, kRecordStop));
    EXPECT_TRUE(Enabled(dialog, kRecordCancel));
    ASSERT_TRUE(WaitRecordingEnds());
    EXPECT_TRUE(g_closing.load());
    EXPECT_TRUE(Enabled(dialog, kRecordStart));
    status = Text(dialog, kRecordStatus);
  });
  g_hold_close.store(false);
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_TRUE(probe.ok) << probe.output;
  const int frames = vs_->recorder.recorder_frames.load();
  EXPECT_GE(frames, 4);
  EXPECT_EQ(probe.streams[0].frames, frames);
  EXPECT_EQ(test::FfmpegErrors(path), "");
  const std::string summary = std::to_string(frames) + " frame , " + std::to_string(frames / 5) +
                              " sec ," + std::to_string(FileLength(path)) + " bytes\r\n";
  EXPECT_NE(status.find("finishing\r\n" + summary), std::string::npos) << status;
}

TEST_F(RecordingTest, OpeningLineAnnouncesTheRecordedSize) {
  struct Case {
    int width, height;
    const char* line;
  } cases[] = {{320, 240, "320*240 pid 3\r\n"},
               {720, 576, "640*480 pid 3\r\n"},
               {640, 240, "640*480 pid 3\r\n"},
               {160, 96, "160*120 pid 3\r\n"},
               {352, 288, "352*288 pid 3\r\n"}};
  for (const Case& c : cases) {
    SetPicture(c.width, c.height, 1);
    std::string status;
    Dialog([&](WindowHandle dialog) { status = Text(dialog, kRecordStatus); });
    EXPECT_EQ(status, c.line);
    EXPECT_EQ(vs_->recorder.recorder_width.load(), c.width);
    EXPECT_EQ(vs_->recorder.recorder_height.load(), c.height);
  }
}

// The dialog shows the rate a recording will use; while recording only STOP works, and
// neither Escape nor CANCEL closes it.
TEST_F(RecordingTest, DialogShowsTheRateAndKeepsItselfOpenWhileRecording) {
  Dialog([&](WindowHandle dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRecordRate1), BST_CHECKED);
    EXPECT_FALSE(Enabled(dialog, kRecordStop));
    ClickDialogItem(dialog, kRecordRate10);
  });
  EXPECT_EQ(vs_->recorder.record_rate.load(), 10);
  Dialog([&](WindowHandle dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRecordRate10), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRecordRate1), BST_UNCHECKED);
    Start(dialog, "c:\\tmp\\webcam\\open.avi", kRecordRate3);
    for (int32_t id : {kRecordRate1, kRecordRate3, kRecordRate5, kRecordRate10, kRecordPath,
                       kRecordStart, kRecordCancel}) {
      EXPECT_FALSE(Enabled(dialog, id)) << id;
    }
    EXPECT_TRUE(Enabled(dialog, kRecordStop));
    EXPECT_EQ(ClickDialogItem(dialog, kRecordCancel), DialogInputError::kDisabled);
    EXPECT_EQ(CancelDialog(dialog), DialogInputError::kNone);
    EXPECT_FALSE(IsDialogEnded(dialog));
    ClickDialogItem(dialog, kRecordStop);
    EXPECT_TRUE(Enabled(dialog, kRecordCancel));
    EXPECT_FALSE(Enabled(dialog, kRecordStop));
  });
  EXPECT_EQ(vs_->recorder.record_rate.load(), 3);
  EXPECT_EQ(vs_->recorder_thread.load(), nullptr);
}

// START before the viewer has shown a picture: the recording waits for the first one and takes
// its size; a STOP before any picture ends it without a file.
TEST_F(RecordingTest, RecordingStartedBeforeTheFirstPictureWaitsForIt) {
  REQUIRE_READERS();
  // The placeholder header the viewer starts with: 640 x 480, no image yet.
  vs_->pictures[0].bitmap_info.width.store(640);
  vs_->pictures[0].bitmap_info.height.store(480);
  vs_->pictures[0].bitmap_info.size_image.store(0);
  const std::string path = drive_.Path("tmp/webcam/early.avi");
  std::string status;
  Dialog([&](WindowHandle dialog) {
    Start(dialog, "c:\\tmp\\webcam\\never.avi");
    EXPECT_TRUE(test::HoldsFor([&] { return vs_->recorder_thread.load() != nullptr; }, 300));
    StopAndWait(dialog);

    Feeder feeder(*vs_, false);
    Start(dialog, "c:\\tmp\\webcam\\early.avi");
    EXPECT_TRUE(test::HoldsFor([&] { return vs_->recorder.recording_state.load() != 1; }, 300));
    SetPicture(352, 288, 1);
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 3; }, kWaitMs));
    StopAndWait(dialog);
    status = Text(dialog, kRecordStatus);
  });
  EXPECT_FALSE(std::filesystem::exists(drive_.Path("tmp/webcam/never.avi")));
  EXPECT_EQ(status.rfind("640*480 pid 3\r\nfinishing\r\n352*288 5 f/s Pid 3\r\n", 0), 0u) << status;
  const test::Probe probe = test::ProbeFile(path);
  ASSERT_TRUE(probe.ok) << probe.output;
  EXPECT_EQ(probe.streams[0].width, 352);
  EXPECT_EQ(probe.streams[0].height, 288);
}

// Stop while a recording runs: it counts the recorder among the workers it waits for, and the
// recorder ends at once, leaving a finished file.
TEST_P(RecordingInEachFormat, StopEndsARunningRecordingWithAFinishedFile) {
  const std::string path = drive_.Path("tmp/webcam/stopped.avi");
  Dialog([&](WindowHandle dialog) {
    Feeder feeder(*vs_, false);
    Start(dialog, "c:\\tmp\\webcam\\stopped.avi");
    ASSERT_TRUE(test::WaitFor([&] { return vs_->recorder.recorder_frames >= 2; }, kWaitMs));
    EXPECT_EQ(LiveWorkerCount(*vs_), 1);
    const auto before = std::chrono::steady_clock::now();
    Stop(*vs_);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(vs_->recorder_thread.load(), nullptr);
    EXPECT_FALSE(Enabled(dialog, kRecordStop)) << "the recording's end gives START back";
    EXPECT_TRUE(Enabled(dialog, kRecordStart));
  });
  test::AviView v;
  EXPECT_EQ(test::WalkAvi(test::ReadWholeFile(path), true, &v), "");
  EXPECT_GE(v.total_frames, 2u);
}

}  // namespace
}  // namespace ovix
