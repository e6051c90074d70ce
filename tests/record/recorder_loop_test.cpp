// The recorder's loop, pass by pass, against a sink that notes every write instead of making a
// file and a clock the test sets: the video clock that repeats a picture after a stall, the
// sound hold-back and the silence that makes up for missing sound, waits without pictures, a
// changed picture size, a failed write and a Stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record/avi_sink.h"
#include "record/recorder_reset.h"
#include "record/recorder_thread.h"

namespace ovix {
namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 4;

// One write the recorder made: 'V' a picture (its first byte tells which), 'A' sound.
struct Write {
  char kind;
  uint8_t first;
  int32_t length;
};

std::vector<Write> g_writes;
int g_fail_at = -1;  // index of the write that fails, or -1
uint32_t g_now = 0;

HRESULT NoteWrite(char kind, const uint8_t* data, int32_t length) {
  if (static_cast<int>(g_writes.size()) == g_fail_at) return E_FAIL;
  g_writes.push_back({kind, data[0], length});
  return 0;
}
HRESULT CreateNothing(ViewerState&, uint32_t) {
  return 0;
}
HRESULT WriteVideoNoted(ViewerState&, const uint8_t* picture, int32_t length) {
  return NoteWrite('V', picture, length);
}
HRESULT WriteAudioNoted(ViewerState&, const uint8_t* data, int32_t length) {
  return NoteWrite('A', data, length);
}
void CloseNothing(ViewerState&) {}
constexpr AviSink kNotingSink = {CreateNothing, WriteVideoNoted, WriteAudioNoted, CloseNothing};

uint32_t TestClock() {
  return g_now;
}

class RecorderLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_writes.clear();
    g_fail_at = -1;
    g_now = 1000;
    if (vs_) ReleaseRecorderSlots(*vs_);
    vs_ = std::make_shared<ViewerState>();
    ResetRecorder(*vs_);
    vs_->recorder.avi_sink = &kNotingSink;
    vs_->recorder.avi_writer = &writer_;
    vs_->pictures[0].bitmap_info.width.store(kWidth);
    vs_->pictures[0].bitmap_info.height.store(kHeight);
    vs_->recorder.recorder_width.store(kWidth);
    vs_->recorder.recorder_height.store(kHeight);
    vs_->recorder.recorder_stop_sem.store(&vs_->recorder.recorder_semaphores[0]);
    vs_->recorder.recorder_video_sem.store(&vs_->recorder.recorder_semaphores[1]);
    vs_->recorder.recorder_audio_sem.store(&vs_->recorder.recorder_semaphores[2]);
    PrepareRecorderSlots(*vs_);
    vs_->recorder.recording_state.store(1);
    vs_->recorder.recorder_stop.store(0);
  }
  void TearDown() override { ReleaseRecorderSlots(*vs_); }

  // The decode thread's offer: picture number n into the next slot.
  void Offer(uint8_t n) {
    const int32_t i = vs_->recorder.recorder_video_index.load();
    RecorderVideoSlot& slot = vs_->recorder.recorder_video_slots[i];
    ASSERT_EQ(slot.full.load(), 0) << "slot " << i << " still full";
    std::memset(slot.buffer, n, slot.size);
    slot.full.store(1);
    vs_->recorder.recorder_video_sem.load()->Release();
    vs_->recorder.recorder_video_index.store((i + 1) % kRecorderVideoSlotCount);
  }
  // The audio exchange's offer: one answer's four blocks, every byte n.
  void OfferSound(uint8_t n) {
    RecorderAudioBox& box = vs_->recorder.recorder_audio_box;
    ASSERT_EQ(box.full.load(), 0);
    std::memset(box.data, n, 1024);
    box.length = 1024;
    box.full.store(1);
    vs_->recorder.recorder_audio_sem.load()->Release();
  }
  std::string Kinds() const {
    std::string s;
    for (const Write& w : g_writes) s += w.kind;
    return s;
  }
  int Count(char kind) const {
    int n = 0;
    for (const Write& w : g_writes) n += w.kind == kind ? 1 : 0;
    return n;
  }

  std::shared_ptr<ViewerState> vs_;
  AviWriter writer_;
};

TEST(RecorderTimes, WaitTimeAndHoldBackFollowTheRate) {
  struct Case {
    int32_t rate;
    uint32_t wait_ms;
    int32_t hold_back;
  } cases[] = {{1, 2000, 1}, {3, 666, 4}, {5, 400, 7}, {10, 200, 15}, {0, 2000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RecorderWaitTime(c.rate), c.wait_ms) << c.rate;
    EXPECT_EQ(RecorderSoundHoldBack(c.rate > 0 ? c.rate : 1), c.hold_back) << c.rate;
  }
}

// After a stall the next picture is written once more for every second the video fell behind,
// when that is two seconds or more.
TEST_F(RecorderLoopTest, VideoClockRepeatsAPictureAfterAStall) {
  struct Case {
    int32_t rate;
    int frames_before;
    uint32_t stall_ms;
    int repeats;
  } cases[] = {
      {5, 40, 10000, 2},  // 40 frames = 8 s of video after 10 s: written 1 + 2 times
      {5, 40, 9999, 0},   // 9 s elapsed: one second behind is not made up
      {1, 3, 10000, 7},  {10, 0, 2000, 2}, {10, 25, 3999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + ", stall " + std::to_string(c.stall_ms));
    SetUp();
    RecorderLoop loop(*vs_, c.rate, TestClock);
    for (int f = 0; f < c.frames_before; ++f) {
      Offer(static_cast<uint8_t>(f % 200));
      ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
    }
    g_now += c.stall_ms;
    Offer(222);
    ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
    ASSERT_EQ(static_cast<int>(g_writes.size()), c.frames_before + 1 + c.repeats);
    for (int k = c.frames_before; k < c.frames_before + 1 + c.repeats; ++k) {
      EXPECT_EQ(g_writes[k].first, 222) << "write " << k;
    }
    EXPECT_EQ(loop.frames_written(), c.frames_before + 1 + c.repeats);
    TearDown();
  }
}

// The first sound is written on pass rate x 15 / 10 of those that find the mailbox full (they
// do not wait); later sound on the first pass that finds it.
TEST_F(RecorderLoopTest, HoldBackWritesTheFirstSoundOnTheRightPass) {
  struct Case {
    int32_t rate;
    int pass;
  } cases[] = {{1, 1}, {3, 4}, {5, 7}, {10, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    SetUp();
    RecorderLoop loop(*vs_, c.rate, TestClock);
    OfferSound(1);
    int passes = 0;
    while (Count('A') == 0 && passes < 100) {
      ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
      ++passes;
    }
    EXPECT_EQ(passes, c.pass);
    EXPECT_EQ(g_writes.back().length, 1024);
    EXPECT_EQ(vs_->recorder.recorder_audio_box.full.load(), 0);
    OfferSound(2);
    ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
    EXPECT_EQ(Count('A'), 2);
    EXPECT_EQ(g_writes.back().first, 2);
    TearDown();
  }
}

// Pictures in the slots are written on the passes that hold the sound back.
TEST_F(RecorderLoopTest, PicturesGoOnWhileTheSoundIsHeldBack) {
  RecorderLoop loop(*vs_, 5, TestClock);
  for (uint8_t f = 0; f < 6; ++f) Offer(f);
  OfferSound(9);
  for (int pass = 0; pass < 7; ++pass) ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
  EXPECT_EQ(Kinds(), "VVVVVVA");
}

// Sound that falls two seconds or more behind the clock is made up with silence blocks.
TEST_F(RecorderLoopTest, SilenceMakesUpForMissingSound) {
  writer_.audio_rate = 5588;  // the file has a sound stream
  RecorderLoop loop(*vs_, 1, TestClock);
  OfferSound(7);
  ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);  // hold-back 1: written at once
  EXPECT_EQ(Kinds(), "A");
  // Five seconds later the recorder wakes for sound; the answer is in the mailbox on the
  // pass after the wake-up.
  g_now += 5000;
  vs_->recorder.recorder_audio_sem.load()->Release();
  ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
  OfferSound(8);
  ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
  // 1024 bytes = 0 s of sound counted, 5 s elapsed: the answer, then 5 silence blocks.
  ASSERT_EQ(Kinds(), "AAAAAAA");
  EXPECT_EQ(g_writes[1].first, 8);
  for (size_t k = 2; k < g_writes.size(); ++k) {
    EXPECT_EQ(g_writes[k].first, 0);
    EXPECT_EQ(g_writes[k].length, 1024);
  }
  EXPECT_EQ(loop.sound_bytes_written(), 7 * 1024);
}

// Pictures fill slots of the recorded size and go to the sink with the buffer's size; the
// camera's JPEG pictures have slots for the largest a frame carries and go with their length,
// repeats included.
TEST_F(RecorderLoopTest, EachFormatGivesTheSinkItsBytes) {
  struct Case {
    RecordingFormat format;
    int32_t slot_size;
    int32_t offered;  // bytes the decode thread put in
    int32_t written;  // bytes the sink is given
  } cases[] = {
      {RecordingFormat::kI420, kWidth * kHeight * 3, kWidth * kHeight * 3, kWidth * kHeight * 3},
      {RecordingFormat::kCameraJpeg, static_cast<int32_t>(kFramePayloadCapacity), 4321, 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    SetUp();
    vs_->recorder.recorder_format.store(c.format);
    PrepareRecorderSlots(*vs_);
    for (const RecorderVideoSlot& slot : vs_->recorder.recorder_video_slots) {
      ASSERT_EQ(slot.size.load(), c.slot_size);
      ASSERT_NE(slot.buffer, nullptr);
    }
    RecorderLoop loop(*vs_, 1, TestClock);
    Offer(1);
    vs_->recorder.recorder_video_slots[0].length.store(c.offered);
    g_now += 3000;  // three seconds behind: written 1 + 3 times
    ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
    ASSERT_EQ(Kinds(), "VVVV");
    for (const Write& w : g_writes) EXPECT_EQ(w.length, c.written);
    TearDown();
  }
}

// A wait that ends without anything owes the decode thread's next picture at once.
TEST_F(RecorderLoopTest, AnEmptyWaitOwesTheNextPicture) {
  RecorderLoop loop(*vs_, 10, TestClock);
  ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
  EXPECT_EQ(vs_->recorder.recorder_frames_owed.load(), 1);
  EXPECT_TRUE(g_writes.empty());
}

TEST_F(RecorderLoopTest, ChangedPictureWidthEndsTheRecordingButNot704) {
  RecorderLoop loop(*vs_, 5, TestClock);
  vs_->pictures[0].bitmap_info.width.store(704);
  Offer(1);
  ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
  EXPECT_EQ(vs_->recorder.recording_state.load(), 1);
  vs_->pictures[0].bitmap_info.width.store(kWidth * 2);
  Offer(2);
  EXPECT_EQ(loop.RunPass(), RecorderLoop::Pass::kEnd);
  EXPECT_EQ(vs_->recorder.recording_state.load(), 0);
  EXPECT_EQ(Kinds(), "V");
}

TEST_F(RecorderLoopTest, AFailedWriteEndsTheLoopAndStopEndsItAtOnce) {
  {
    RecorderLoop loop(*vs_, 5, TestClock);
    g_fail_at = 1;
    Offer(1);
    ASSERT_EQ(loop.RunPass(), RecorderLoop::Pass::kGoOn);
    Offer(2);
    EXPECT_EQ(loop.RunPass(), RecorderLoop::Pass::kWriteFailed);
    EXPECT_EQ(writer_.last_result, E_FAIL);
  }
  {
    RecorderLoop loop(*vs_, 1, TestClock);
    vs_->stop_flag.store(1);
    EXPECT_EQ(loop.RunPass(), RecorderLoop::Pass::kEnd);
  }
  {
    vs_->stop_flag.store(0);
    RecorderLoop loop(*vs_, 1, TestClock);
    vs_->recorder.recorder_stop_sem.load()->Release();
    EXPECT_EQ(loop.RunPass(), RecorderLoop::Pass::kEnd);
  }
}

}  // namespace
}  // namespace ovix
