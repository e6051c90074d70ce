/*
 * Tests the saving of still pictures: the size table StillSize, the scaled JPEG encoder, and
 * SaveSnapshot and SaveMotionPicture writing numbered files into tmp/webcam and tmp/webmd on a
 * temporary drive. Helpers fill the shown picture slot with one colour, decode written files with
 * libjpeg-turbo to check their size and mean colour, and read counters by setting name. The Stills
 * fixture parses the default settings text and creates both folders before each test. Each test
 * then sets counters or requests, calls a save function, and checks files, counters and status
 * text. Disk-full cases use scoped overrides that must go out of scope before a later save expects
 * room again.
 */
#include "view/still_files.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/frame.h"
#include "control/settings_file.h"
#include "jpeg/jpeg_decoder.h"
#include "platform/disk_space.h"
#include "state/free_mark.h"
#include "state/settings_store.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/settings_gap.h"
#include "tests/common/temp_drive.h"
#include "video/frame_decoder.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

// Three bytes in blue, green, red order, copied as one pixel by memcpy in ShowPicture and compared
// channel by channel with decoded means.
struct Bgr {
  uint8_t b, g, r;
};

// A picture of one colour in the shown slot.
void ShowPicture(ViewerState& vs, int32_t width, int32_t height, Bgr colour) {
  // Only slot 0 is filled; its size and pixels are set before shown_picture names it.
  PictureSlot& slot = vs.pictures[0];
  slot.bitmap_info.width.store(width);
  slot.bitmap_info.height.store(height);
  // The pixel count is taken in size_t so width * height cannot overflow int; a 0 x 0 picture
  // copies nothing.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    std::memcpy(slot.pixels + i * 3, &colour, 3);
  }
  vs.shown_picture.store(0);
}

// A file read back by libjpeg-turbo: its size and its average colour.
struct Decoded {
  int width = 0, height = 0;
  Bgr mean{};
  // Stays false when the file is missing or empty, or when the decode gives no pixels, so callers
  // assert ok before using the size or the mean.
  bool ok = false;
};
Decoded DecodeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  Decoded d;
  if (jpeg.empty()) return d;
  // Row order does not matter here, because only the size and the per-channel mean are used.
  const std::vector<uint8_t> bgr = test::TurboDecode(jpeg, TJFLAG_BOTTOMUP, &d.width, &d.height);
  if (bgr.empty()) return d;
  uint64_t sum[3] = {};
  // Byte i belongs to channel i % 3, so sum[0] gathers blue, sum[1] green and sum[2] red.
  for (size_t i = 0; i < bgr.size(); ++i) sum[i % 3] += bgr[i];
  const uint64_t n = bgr.size() / 3;
  d.mean = {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
            static_cast<uint8_t>(sum[2] / n)};
  d.ok = true;
  return d;
}

bool Near(Bgr a, Bgr b) {
  // The channels are promoted to int before subtracting, so abs sees negative differences; a
  // tolerance of 3 absorbs JPEG rounding of a flat colour, e.g. red decoded as {21, 29, 198} still
  // matches kRed.
  return std::abs(a.b - b.b) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.r - b.r) <= 3;
}

int Setting(const ViewerState& vs, const char* name) {
  const int i = FindSetting(vs, name);
  // Gives -1 when FindSetting finds no such name; no counter checked in these tests is expected to
  // be negative.
  return i >= 0 ? vs.settings_values[i].load() : -1;
}

// Files left in a folder under a name other than the ones asked for (temporaries).
std::vector<std::string> Leftovers(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      names.push_back(name);
    }
  }
  return names;
}

// Written in Bgr order, so kRed has 200 in its last (red) byte and kBlue 200 in its first.
constexpr Bgr kRed{20, 30, 200};
constexpr Bgr kBlue{200, 40, 30};

// A viewer as the settings step leaves it, on a temporary drive with the working folders.
class Stills : public ::testing::Test {
 protected:
  void SetUp() override {
    // Camera id "CAM" gives names such as 0CAM.jpg and 0CAMmd.jpg; the default settings supply the
    // "count" and "countmd" rows, which start at 0.
    vs_->camera_id.Assign("CAM");
    ParseSettingsText(*vs_, DefaultSettingsText());
    // The folders are made here because the save functions are expected not to create them (see
    // the removed tmp/webmd below).
    fs::create_directories(drive_.Path("tmp/webcam"));
    fs::create_directories(drive_.Path("tmp/webmd"));
  }
  std::string Webcam(const std::string& name) const { return drive_.Path("tmp/webcam/" + name); }

  test::TempDriveC drive_;
  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
};

// The cases show that only 240-line pictures 640 to 720 wide (to 640 x 480) and 160 x 112 (to 160
// x 120) change; 320 x 112 and 624 x 240 keep their size.
TEST(StillSize, FieldAndShortPicturesGrowOthersStay) {
  struct Case {
    int32_t w, h, out_w, out_h;
  } cases[] = {
      {160, 112, 160, 120}, {704, 240, 640, 480}, {640, 240, 640, 480},
      {720, 240, 640, 480}, {320, 240, 320, 240}, {160, 120, 160, 120},
      {704, 576, 704, 576}, {320, 112, 320, 112}, {624, 240, 624, 240},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    StillSize(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
  }
}

// The resampling, checked against the same encoder run on a picture resampled here with exact
// integer arithmetic: the files must be identical byte for byte.
TEST(EncodeScaledPicture, NearestRowsAndColumnsThenTheEncoder) {
  struct Case {
    int32_t in_w, in_h, out_w, out_h;
  } cases[] = {{704, 240, 640, 480}, {640, 240, 640, 480}, {160, 112, 160, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in_w) + "x" + std::to_string(c.in_h));
    std::vector<uint8_t> in(static_cast<size_t>(c.in_w) * c.in_h * 3);
    // Index-dependent bytes, so any wrong source row or column changes the encoded file.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> want(static_cast<size_t>(c.out_w) * c.out_h * 3);
    for (int32_t i = 0; i < c.out_h; ++i) {
      for (int32_t j = 0; j < c.out_w; ++j) {
        // Nearest source pixel by floored division: for 704 x 240 to 640 x 480, output row 5 reads
        // row 5 * 240 / 480 = 2 and column 7 reads column 4928 / 640 = 7.
        const size_t from = (static_cast<size_t>(i * c.in_h / c.out_h) * c.in_w +
                             static_cast<size_t>(j * c.in_w / c.out_w)) *
                            3;
        std::memcpy(&want[(static_cast<size_t>(i) * c.out_w + j) * 3], &in[from], 3);
      }
    }
    std::vector<uint8_t> scaled, reference;
    // The output size comes before the input size in this argument list.
    ASSERT_EQ(EncodeScaledPicture(in.data(), c.out_w, c.out_h, c.in_w, c.in_h, &scaled),
              JpegEncodeStatus::kOk);
    ASSERT_EQ(EncodePicture(want.data(), c.out_w, c.out_h, &reference), JpegEncodeStatus::kOk);
    EXPECT_EQ(scaled, reference);
    std::vector<uint8_t> via_still;
    // Given only the input size, the still size table must choose the same output size as the case
    // lists.
    ASSERT_EQ(EncodeStillPicture(in.data(), c.in_w, c.in_h, &via_still), JpegEncodeStatus::kOk);
    EXPECT_EQ(via_still, reference) << "the still size table picks the same output";
    int w = 0, h = 0;
    EXPECT_FALSE(test::TurboDecode(scaled, 0, &w, &h).empty());
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
  std::vector<uint8_t> file;
  const uint8_t pixel[3] = {};
  // A width of 100 is rejected as not a multiple of 16, and a 0-wide input as having no pixels.
  EXPECT_EQ(EncodeScaledPicture(pixel, 100, 120, 1, 1, &file), JpegEncodeStatus::kWidthNotBy16);
  EXPECT_EQ(EncodeScaledPicture(pixel, 160, 120, 0, 1, &file), JpegEncodeStatus::kNoPixels);
}

// Counters run over 48 names: 48 saves write 0..47 and bring count back to 0, and the 49th
// overwrites 0CAM.jpg and leaves 1.
TEST_F(Stills, FortyNineSnapshotsWrapToFileZeroAndCountOne) {
  ShowPicture(*vs_, 320, 240, kRed);
  for (int i = 0; i < 48; ++i) {
    vs_->snapshot_request.store(1);
    SaveSnapshot(*vs_);
    // Each save clears the request flag.
    EXPECT_EQ(vs_->snapshot_request.load(), 0);
  }
  EXPECT_EQ(Setting(*vs_, "count"), 0);
  ShowPicture(*vs_, 160, 112, kBlue);
  vs_->snapshot_request.store(1);
  SaveSnapshot(*vs_);
  EXPECT_EQ(Setting(*vs_, "count"), 1);
  EXPECT_EQ(Setting(*vs_, "countmd"), 0);
  // Files 1..47 must still hold the first, red pictures; only file 0 was replaced.
  for (int n = 1; n < 48; ++n) {
    const Decoded d = DecodeFile(Webcam(std::to_string(n) + "CAM.jpg"));
    ASSERT_TRUE(d.ok) << n;
    EXPECT_EQ(d.width, 320);
    EXPECT_TRUE(Near(d.mean, kRed)) << n;
  }
  // The 49th replaced the first, at the size a 160 x 112 picture is saved at.
  const Decoded first = DecodeFile(Webcam("0CAM.jpg"));
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.width, 160);
  EXPECT_EQ(first.height, 120);
  EXPECT_TRUE(Near(first.mean, kBlue));
  EXPECT_FALSE(fs::exists(Webcam("48CAM.jpg")));
  EXPECT_FALSE(fs::exists(Webcam("0CAM(org).jpg"))) << "no source copy was asked for";
  // No temporary or source-copy file may remain in the folder.
  EXPECT_TRUE(Leftovers(drive_.Path("tmp/webcam"), "CAM.jpg").empty());
}

TEST_F(Stills, CountFromAHandEditedFileStillNamesOneOfTheFortyEight) {
  struct Case {
    int32_t count;
    const char* file;
    int32_t next;
  } cases[] = {{50, "2CAM.jpg", 3}, {-1, "47CAM.jpg", 0}, {47, "47CAM.jpg", 0}};
  ShowPicture(*vs_, 320, 240, kRed);
  for (const Case& c : cases) {
    // No snapshot_request is set here, yet each case expects its file to be written.
    vs_->settings_values[FindSetting(*vs_, "count")].store(c.count);
    SaveSnapshot(*vs_);
    EXPECT_TRUE(fs::exists(Webcam(c.file))) << c.count;
    EXPECT_EQ(Setting(*vs_, "count"), c.next) << c.count;
  }
}

// The camera's JPEG is kept with the decoded picture, so a snapshot with source still holds it
// after the receiver has refilled the frame buffer with the next frame.
TEST_F(Stills, SourceCopyIsTheShownPicturesJpegAfterTheBufferIsRefilled) {
  // The decoder is attached only around DecodeIntoSlot and detached before the buffer is reused.
  vs_->jpeg_decoder = MakeJpegDecoder();
  AttachJpegDecoder(*vs_->jpeg_decoder);
  camsim::FrameBuilder builder;
  std::string error;
  ASSERT_TRUE(builder.Init(320, 240, 422, 80, 0, &error)) << error;
  std::vector<uint8_t> frame, next;
  ASSERT_TRUE(builder.Build(camsim::Scene{}, camsim::FrameInfo{}, &frame));
  camsim::Scene later;
  later.time_ms = 5000;
  later.pan = 40;
  ASSERT_TRUE(builder.Build(later, camsim::FrameInfo{}, &next));
  uint8_t* buffer = vs_->frame_buffers[0];
  std::memcpy(buffer, frame.data(), frame.size());
  vs_->current_frame.store(buffer);
  // Slot 1 is shown during the decode and slot 0 for the save; the assert expects DecodeIntoSlot
  // to return 0.
  vs_->shown_picture.store(1);
  const int decoded = DecodeIntoSlot(*vs_);
  vs_->shown_picture.store(0);
  DetachJpegDecoder(*vs_->jpeg_decoder);
  ASSERT_EQ(decoded, 0);
  // The decode thread gives the buffer back; the receiver fills it with the next frame.
  MarkFree(buffer);
  std::memcpy(buffer, next.data(), next.size());
  // Guards the test: if the next frame matched the first, a copy taken from the buffer would also
  // pass.
  ASSERT_NE(std::vector<uint8_t>(buffer, buffer + frame.size()), frame);

  vs_->settings_values[FindSetting(*vs_, "count")].store(7);
  vs_->snapshot_request.store(1);
  vs_->snapshot_with_source.store(1);
  SaveSnapshot(*vs_);
  const std::string org = drive_.ReadFile("tmp/webcam/7CAM(org).jpg");
  // The source copy must be exactly the JPEG bytes that follow the frame header, with the length
  // the header gives.
  const uint32_t length = StreamFrameHeader(frame.data()).JpegLength();
  ASSERT_EQ(org.size(), length);
  EXPECT_EQ(std::memcmp(org.data(), frame.data() + kFrameHeaderSize, length), 0);
  // The re-encoded snapshot is the same picture.
  const std::string shot = drive_.ReadFile("tmp/webcam/7CAM.jpg");
  const auto a = test::TurboDecode(std::vector<uint8_t>(org.begin(), org.end()), 0);
  const auto b = test::TurboDecode(std::vector<uint8_t>(shot.begin(), shot.end()), 0);
  // The re-encoded snapshot is lossy, so it is compared with the source by PSNR rather than byte
  // for byte.
  EXPECT_GT(test::Psnr(a, b), 30.0);
  EXPECT_EQ(vs_->snapshot_request.load(), 0);
  EXPECT_EQ(vs_->snapshot_with_source.load(), 0);
  // One save with source moves count from 7 to 8 and clears both request flags.
  EXPECT_EQ(Setting(*vs_, "count"), 8);
}

TEST_F(Stills, MotionPicturesAreNumberedAndCountedWithOrWithoutTheirFolder) {
  // With an empty camera id, motion files are named like 41md.jpg.
  vs_->camera_id.Assign("");
  ShowPicture(*vs_, 704, 240, kBlue);
  vs_->settings_values[FindSetting(*vs_, "countmd")].store(41);
  // Two saves from 41 write 41md.jpg and 42md.jpg and leave countmd at 43, with count untouched.
  SaveMotionPicture(*vs_);
  SaveMotionPicture(*vs_);
  const Decoded d = DecodeFile(drive_.Path("tmp/webmd/41md.jpg"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
  EXPECT_TRUE(Near(d.mean, kBlue));
  EXPECT_TRUE(fs::exists(drive_.Path("tmp/webmd/42md.jpg")));
  EXPECT_EQ(Setting(*vs_, "countmd"), 43);
  EXPECT_EQ(Setting(*vs_, "count"), 0);

  // With the folder gone the counter still moves, and the folder is not created again.
  fs::remove_all(drive_.Path("tmp/webmd"));
  SaveMotionPicture(*vs_);
  EXPECT_EQ(Setting(*vs_, "countmd"), 44) << "counted although nothing could be written";
  EXPECT_FALSE(fs::exists(drive_.Path("tmp/webmd")));
}

TEST_F(Stills, CountersAfterAnEmptyRowAreFoundAndCounted) {
  vs_->settings_values[FindSetting(*vs_, kSettingCount)].store(5);
  vs_->settings_values[FindSetting(*vs_, kSettingCountMd)].store(9);
  // After the gap, row 0 holds no counter name; the value 33 stored there must survive both saves.
  test::OpenGapAtFirstRow(*vs_);
  vs_->settings_values[0].store(33);
  ShowPicture(*vs_, 320, 240, kRed);
  vs_->snapshot_request.store(1);
  SaveSnapshot(*vs_);
  SaveMotionPicture(*vs_);
  EXPECT_TRUE(fs::exists(Webcam("5CAM.jpg")));
  EXPECT_TRUE(fs::exists(drive_.Path("tmp/webmd/9CAMmd.jpg")));
  EXPECT_EQ(Setting(*vs_, kSettingCount), 6);
  EXPECT_EQ(Setting(*vs_, kSettingCountMd), 10);
  EXPECT_EQ(vs_->settings_values[0].load(), 33) << "the empty row is no counter";
}

TEST_F(Stills, WithoutCountersTheFilesAreNumberZero) {
  // The table was never loaded (video_on other than 1).
  for (auto& name : vs_->settings_names) std::memset(name, 0, kSettingsNameSize);
  ShowPicture(*vs_, 320, 240, kRed);
  vs_->snapshot_request.store(1);
  SaveSnapshot(*vs_);
  SaveMotionPicture(*vs_);
  EXPECT_TRUE(fs::exists(Webcam("0CAM.jpg")));
  EXPECT_TRUE(fs::exists(drive_.Path("tmp/webmd/0CAMmd.jpg")));
  EXPECT_EQ(vs_->settings_names[0][0], 0) << "no counter appears";
}

// No file, no number used: the snapshot keeps its number; a motion picture counts as its
// folder's absence does.
TEST_F(Stills, PictureTheEncoderCannotTakeLeavesNoFile) {
  // A 0 x 0 picture cannot be encoded: the status names the path and count stays 0.
  ShowPicture(*vs_, 0, 0, kRed);
  SaveSnapshot(*vs_);
  EXPECT_EQ(vs_->status_text.Str(), "snapshot not saved: c:\\tmp\\webcam\\0CAM.jpg");
  // The motion picture is not written either, yet countmd moves to 1.
  ShowPicture(*vs_, 328, 240, kRed);  // not a multiple of 16 wide
  SaveMotionPicture(*vs_);
  EXPECT_EQ(Setting(*vs_, "count"), 0);
  EXPECT_EQ(Setting(*vs_, "countmd"), 1);
  EXPECT_FALSE(fs::exists(Webcam("0CAM.jpg")));
  EXPECT_FALSE(fs::exists(drive_.Path("tmp/webmd/0CAMmd.jpg")));
}

TEST_F(Stills, FullDiskOrUnwritableNameKeepsTheOldFileTheNumberAndSaysSo) {
  ShowPicture(*vs_, 640, 480, kRed);
  drive_.WriteFile("tmp/webcam/0CAM.jpg", "the earlier snapshot");
  {
    // Both limits last only for this block: each file is capped at 2000 bytes and free space reads
    // as 4096.
    test::FileSizeLimit full(2000);
    ASSERT_TRUE(full.ok());
    DiskFreeSpaceOverride no_room(4096);
    vs_->snapshot_request.store(1);
    SaveSnapshot(*vs_);
    const uint8_t big[4000] = {};
    // A 4000-byte write beyond the cap must report 0 bytes and leave no file behind.
    EXPECT_EQ(WriteWholeFile("c:\\tmp\\webcam\\big", big, sizeof big), 0u);
  }
  // The failed save must not truncate the existing file under the same name.
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/0CAM.jpg"), "the earlier snapshot");
  EXPECT_FALSE(fs::exists(Webcam("big")));
  EXPECT_EQ(Setting(*vs_, "count"), 0) << "the number of a file never written is used again";
  EXPECT_EQ(vs_->status_text.Str(), "snapshot not saved: the disk is full");

  // With room again the same number is written.
  SaveSnapshot(*vs_);
  EXPECT_TRUE(DecodeFile(Webcam("0CAM.jpg")).ok);
  EXPECT_EQ(Setting(*vs_, "count"), 1);

  // A name taken by a folder cannot be replaced by a file.
  fs::create_directories(Webcam("1CAM.jpg"));
  SaveSnapshot(*vs_);
  EXPECT_TRUE(fs::is_directory(Webcam("1CAM.jpg")));
  EXPECT_EQ(Setting(*vs_, "count"), 1);
  EXPECT_EQ(vs_->status_text.Str(), "snapshot not saved: c:\\tmp\\webcam\\1CAM.jpg");
  EXPECT_TRUE(Leftovers(drive_.Path("tmp/webcam"), "CAM.jpg").empty())
      << Leftovers(drive_.Path("tmp/webcam"), "CAM.jpg")[0];

  const uint8_t data[3] = {1, 2, 3};
  // WriteWholeFile returns the number of bytes written, which is 0 when the folder does not exist.
  EXPECT_EQ(WriteWholeFile("c:\\tmp\\nowhere\\x.jpg", data, sizeof data), 0u);
  EXPECT_EQ(WriteWholeFile("c:\\tmp\\webcam\\x.jpg", data, sizeof data), 3u);
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/x.jpg"), std::string("\1\2\3"));
}

// A viewer killed without Stop: the next one goes on after the last files instead of writing
// over them, because each counter reached the settings file when it moved.
TEST_F(Stills, CountersReachTheSettingsFileAsTheyMove) {
  vs_->video_on.store(1);
  // With video_on set to 1, the settings file is loaded and settings_loaded becomes true.
  LoadOrSaveSettings(*vs_);
  ASSERT_TRUE(vs_->settings_loaded);
  ShowPicture(*vs_, 320, 240, kRed);
  vs_->settings_values[FindSetting(*vs_, "count")].store(46);
  // From 46, three saves write 46, 47 and 0 and leave count at 1; the one motion save leaves
  // countmd at 1.
  for (int i = 0; i < 3; ++i) SaveSnapshot(*vs_);
  SaveMotionPicture(*vs_);
  const std::string file = drive_.ReadFile("tmp/webcam/CAMindex");
  EXPECT_NE(file.find("count=1&\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("countmd=1&\r\n"), std::string::npos) << file;

  // A fresh viewer reading the same settings file must resume at the stored counters.
  auto next = std::make_shared<ViewerState>();
  next->camera_id.Assign("CAM");
  next->video_on.store(1);
  LoadOrSaveSettings(*next);
  EXPECT_EQ(Setting(*next, "count"), 1);
  EXPECT_EQ(Setting(*next, "countmd"), 1);
}

// Frames marked for motion stop making pictures below the disk reserve (counted as none),
// said once, and go on when there is room again.
TEST_F(Stills, MotionPicturesStopBeforeTheDiskIsFullAndSaySoOnce) {
  ShowPicture(*vs_, 320, 240, kBlue);
  {
    // One byte less free space than in the block below, where motion pictures go on again.
    DiskFreeSpaceOverride nearly_full(1048575);
    SaveMotionPicture(*vs_);
    EXPECT_EQ(vs_->status_text.Str(), "motion pictures stopped: the disk is nearly full");
    // The status is replaced so that a repeated warning would show up.
    vs_->status_text.Assign("fps=5");
    for (int i = 0; i < 5; ++i) SaveMotionPicture(*vs_);
    EXPECT_EQ(vs_->status_text.Str(), "fps=5") << "said once";
    EXPECT_FALSE(fs::exists(drive_.Path("tmp/webmd/0CAMmd.jpg")));
    // Skipped pictures do not move the counter.
    EXPECT_EQ(Setting(*vs_, "countmd"), 0);
  }
  {
    DiskFreeSpaceOverride room(1048576);
    SaveMotionPicture(*vs_);
  }
  EXPECT_TRUE(DecodeFile(drive_.Path("tmp/webmd/0CAMmd.jpg")).ok);
  EXPECT_EQ(Setting(*vs_, "countmd"), 1);
  {
    // After pictures had gone on, running out of room again must repeat the warning.
    DiskFreeSpaceOverride full_again(0);
    SaveMotionPicture(*vs_);
    EXPECT_EQ(vs_->status_text.Str(), "motion pictures stopped: the disk is nearly full")
        << "said again after pictures had gone on";
  }
}

}  // namespace
}  // namespace ovix
