// Recording as a user of ovix-view does it: a script opens the recording dialog against the
// simulated camera with sound, records ten seconds at 5 frames per second and stops; and a
// viewer killed in the middle of a recording leaves a file that plays up to its last second.
// Both with ovix-view's own choice, the camera's JPEG pictures, and with I420 pictures.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/external_program.h"
#include "tests/common/ffprobe.h"
#include "tests/common/program_run.h"
#include "tests/common/riff_walker.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

struct ViewFormat {
  const char* name;
  std::vector<std::string> args;  // ovix-view's flags for it
  const char* codec_name;
  const char* codec_tag;
};

void PrintTo(const ViewFormat& format, std::ostream* out) {
  *out << format.name;
}

class RecordingView : public ::testing::TestWithParam<ViewFormat> {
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
  std::vector<std::string> Args() const {
    std::vector<std::string> args = GetParam().args;
    for (const char* a : {"--headless", "--script", "-"}) args.push_back(a);
    args.push_back(address_);
    return args;
  }
  bool Jpeg() const { return GetParam().args.empty(); }
  // The video: the format's codec; the camera's pictures byte for byte (their segment after
  // SOI names the simulated camera), nothing re-encoded.
  void ExpectVideo(const test::ProbedStream& video, const std::vector<uint8_t>& file,
                   const test::AviView& v) const {
    EXPECT_EQ(video.codec_name, GetParam().codec_name);
    EXPECT_EQ(video.codec_tag, GetParam().codec_tag);
    if (!Jpeg()) return;
    const auto chunks = test::IndexedChunks(file, v, 0);
    ASSERT_FALSE(chunks.empty());
    for (const std::vector<uint8_t>& jpeg : chunks) {
      ASSERT_GT(jpeg.size(), 16u);
      ASSERT_EQ(jpeg[0], 0xFF);
      ASSERT_EQ(jpeg[1], 0xD8);
      ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 13), "OvixCam");
    }
  }
  std::map<std::string, std::string> Env() const {
    return {{"OVIX_DRIVE_C", dir_.path().string()},
            {"XDG_CONFIG_HOME", (dir_.path() / "config").string()}};
  }

  test::TempDir dir_{"ovix-recording-view"};
  Camsim camera_;
  std::string address_;
  std::string script_head_;
};

TEST_P(RecordingView, TenSecondsAtFiveFramesWithSound) {
  const std::string script = script_head_ +
                             "sleep 10000\n"
                             "click 204\n"
                             "get 219\n"
                             "click 201\n";
  test::ProgramRun view(OVIX_VIEW_EXE, dir_.path().string(), Args(), Env(), script);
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
  const std::vector<uint8_t> file = test::ReadWholeFile(Path());
  test::AviView v;
  ASSERT_EQ(test::WalkAvi(file, true, &v), "");
  ExpectVideo(video, file, v);
  // The file is its pictures and sound and little more: chunk and list headers, the index.
  const uint64_t media = v.streams[0].indexed_bytes + v.streams[1].indexed_bytes;
  EXPECT_LE(file.size(), media + 25 * v.index.size() + 2048);

  // The status box: the size on opening, the file's open line, and STOP's word while the
  // recorder finishes the file (the script closes the dialog meanwhile; the viewer's end waits
  // for the recorder, so the file above is whole).
  const std::string out = view.out();
  EXPECT_NE(out.find("219 = \"320*240 pid 1\\u000D\\u000A320*240 5 f/s Pid 1\\u000D\\u000A"
                     "finishing\\u000D\\u000A"),
            std::string::npos)
      << out;
  std::printf("[ recording %s ] %lld frames, %.2f s of sound, %lld bytes (%llu of pictures)\n",
              GetParam().name, static_cast<long long>(video.frames), sound_s,
              static_cast<long long>(file.size()),
              static_cast<unsigned long long>(v.streams[0].indexed_bytes));
}

TEST_P(RecordingView, KilledMidRecordingLeavesAPlayableFile) {
  test::ProgramRun view(OVIX_VIEW_EXE, dir_.path().string(), Args(), Env(),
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
  EXPECT_EQ(probe.streams[1].codec_name, "adpcm_ima_wav");
  ExpectVideo(probe.streams[0], bytes, v);
  const std::string errors = test::FfmpegErrors(Path());
  EXPECT_EQ(errors, "");
  std::printf(
      "[ killed %s ] %zu bytes, %u frames in the headers, ffprobe %lld frames, %.2f s of "
      "sound\n",
      GetParam().name, bytes.size(), v.total_frames,
      static_cast<long long>(probe.streams[0].frames), test::DecodedAudioSamples(Path()) / 11025.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordingView,
    ::testing::Values(ViewFormat{"Mjpg", {}, "mjpeg", "MJPG"},
                      ViewFormat{"I420", {"--record-format", "i420"}, "rawvideo", "IYUV"}),
    [](const ::testing::TestParamInfo<ViewFormat>& info) { return info.param.name; });

}  // namespace
}  // namespace ovix
