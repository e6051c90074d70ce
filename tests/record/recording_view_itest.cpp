// Recording as a user of ovix-view does it: a script opens the recording dialog against the
// simulated camera with sound, records ten seconds at 5 frames per second and stops; and a
// viewer killed in the middle of a recording leaves a file that plays up to its last second.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "apps/camsim/camsim.h"
#include "tests/common/external_program.h"
#include "tests/common/ffprobe.h"
#include "tests/common/program_run.h"
#include "tests/common/riff_walker.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

class RecordingView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg")) {
      GTEST_SKIP() << "ffprobe/ffmpeg missing (scripts/bootstrap installs them)";
    }
    CamsimOptions options;
    options.width = 320;
    options.height = 240;
    options.audio_port = 0;
    std::string error;
    ASSERT_TRUE(camera_.Start(options, &error)) << error;
    address_ = "http://127.0.0.1:" + std::to_string(camera_.port()) +
               "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera_.audio_port());
    // The recording starts once the viewer shows pictures of the camera's size. The dialog takes
    // the size from the picture slot the second picture fills, so two have to be shown.
    script_head_ =
        "wait img_width == 320 20000\n"
        "wait pictures >= 2 20000\n"
        "Record_html()\n"
        "click 214\n"
        "set 211 \"c:\\\\tmp\\\\webcam\\\\rec.avi\"\n"
        "click 202\n";
  }
  std::string Path() const { return (dir_.path() / "tmp/webcam/rec.avi").string(); }
  std::map<std::string, std::string> Env() const {
    return {{"OVIX_DRIVE_C", dir_.path().string()},
            {"XDG_CONFIG_HOME", (dir_.path() / "config").string()}};
  }

  test::TempDir dir_{"ovix-recording-view"};
  Camsim camera_;
  std::string address_;
  std::string script_head_;
};

TEST_F(RecordingView, TenSecondsAtFiveFramesWithSound) {
  const std::string script = script_head_ +
                             "sleep 10000\n"
                             "click 204\n"
                             "get 219\n"
                             "click 201\n";
  test::ProgramRun view(OVIX_VIEW_EXE, dir_.path().string(),
                        {"--headless", "--script", "-", address_}, Env(), script);
  ASSERT_TRUE(view.started());
  ASSERT_TRUE(view.Wait(60000)) << view.err();
  EXPECT_EQ(view.exit_code(), 0) << view.err();

  const test::Probe probe = test::ProbeFile(Path());
  ASSERT_TRUE(probe.ok) << probe.output;
  ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
  const test::ProbedStream& video = probe.streams[0];
  EXPECT_EQ(video.codec_type, "video");
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  EXPECT_EQ(video.frame_rate, "5/1");
  EXPECT_GE(video.frames, 47);
  EXPECT_LE(video.frames, 53);
  EXPECT_EQ(probe.streams[1].codec_name, "adpcm_ima_wav");
  const double sound_s = test::DecodedAudioSamples(Path()) / 11025.0;
  EXPECT_GE(sound_s, 8.5);
  EXPECT_LE(sound_s, 11.5);
  EXPECT_EQ(test::FfmpegErrors(Path()), "");

  // The status box: the size on opening, the file's open line and its summary.
  const std::string out = view.out();
  const int64_t length = static_cast<int64_t>(test::ReadFileBytes(Path()).size());
  const std::string summary = std::to_string(video.frames) + " frame , " +
                              std::to_string(video.frames / 5) + " sec ," + std::to_string(length) +
                              " bytes";
  EXPECT_NE(out.find("219 = \"320*240 pid 1\\u000D\\u000A320*240 5 f/s Pid 1\\u000D\\u000A" +
                     summary + "\\u000D\\u000A\""),
            std::string::npos)
      << out;
  std::printf("[ recording ] %lld frames, %.2f s of sound, %lld bytes\n",
              static_cast<long long>(video.frames), sound_s, static_cast<long long>(length));
}

TEST_F(RecordingView, KilledMidRecordingLeavesAPlayableFile) {
  test::ProgramRun view(OVIX_VIEW_EXE, dir_.path().string(),
                        {"--headless", "--script", "-", address_}, Env(),
                        script_head_ + "sleep 60000\n");
  ASSERT_TRUE(view.started());
  // Kill it once the file's headers count 20 frames (about four seconds of pictures).
  test::AviView seen;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        test::AviView v;
        if (test::WalkAvi(test::ReadWholeFile(Path()), false, &v) != "") return false;
        seen = v;
        return v.total_frames >= 20;
      },
      30000))
      << view.err();
  view.Signal(SIGKILL);
  ASSERT_TRUE(view.Wait(10000));

  const std::vector<uint8_t> bytes = test::ReadWholeFile(Path());
  test::AviView v;
  ASSERT_EQ(test::WalkAvi(bytes, false, &v), "");
  EXPECT_GE(v.total_frames, seen.total_frames);
  const test::Probe probe = test::ProbeFile(Path());
  ASSERT_TRUE(probe.ok) << probe.output;
  ASSERT_EQ(probe.streams.size(), 2u) << probe.output;
  EXPECT_GE(probe.streams[0].frames, static_cast<int64_t>(v.total_frames));
  EXPECT_EQ(probe.streams[0].width, 320);
  const std::string errors = test::FfmpegErrors(Path());
  EXPECT_EQ(errors, "");
  std::printf(
      "[ killed ] %zu bytes, %u frames in the headers, ffprobe %lld frames, %.2f s of "
      "sound\n",
      bytes.size(), v.total_frames, static_cast<long long>(probe.streams[0].frames),
      test::DecodedAudioSamples(Path()) / 11025.0);
}

}  // namespace
}  // namespace ovix
