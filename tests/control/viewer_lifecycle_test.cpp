/*
 * Checks how a viewer is started and stopped. Start adds the viewer to the process-wide running
 * count and creates queues, workers and a decoder attachment, following its video and audio
 * switches, and it loads the camera's settings file. Stop ends the workers, releases those
 * objects, writes the settings back and removes the viewer from the count. The fixture points each
 * ViewerState at port 9 on the local host and gives every case a temporary drive for the settings
 * files. Cases cover repeated, refused and re-run starts, a Stop that gives up on a worker that
 * never ends, and two viewers sharing the process locks.
 */
#include "control/viewer_lifecycle.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_marks.h"
#include "control/settings_file.h"
#include "jpeg/jpeg_decoder.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

class Lifecycle : public ::testing::Test {
 protected:
  // Builds a viewer that is not yet started, with its two switches set as given; 1 turns video or
  // audio on, and the cases below show how other values behave.
  std::shared_ptr<ViewerState> NewViewer(uint8_t video, uint8_t audio) {
    auto vs = std::make_shared<ViewerState>();
    vs->video_on.store(video);
    vs->audio_on.store(audio);
    vs->host.Assign("127.0.0.1");
    vs->port.store(9);  // discard: nothing listens there in tests
    vs->audio_port.store(9);
    return vs;
  }
  // The count is shared by every viewer in the process, so each case compares against the value it
  // read before its own Start.
  int Running() const { return Viewers().running_viewers.load(); }
  // Temporary drive that holds the tmp/webcam settings files the viewer reads and writes.
  test::TempDriveC drive_;
};

TEST_F(Lifecycle, StartStopRunsWorkersQueuesAndSettings) {
  auto vs = NewViewer(1, 0);
  const int base = Running();
  Start(*vs);
  EXPECT_EQ(Running(), base + 1);
  // paint_lock belongs to the process, not the viewer, and exists while any viewer is running.
  EXPECT_NE(Viewers().paint_lock.load(), nullptr);
  EXPECT_NE(vs->receiver_thread.load(), nullptr);
  EXPECT_NE(vs->decoder_thread.load(), nullptr);
  EXPECT_NE(vs->command_thread.load(), nullptr);
  // Audio is off, so no audio worker is created, even though the audio queue below still is.
  EXPECT_EQ(vs->audio_thread.load(), nullptr);
  ASSERT_NE(vs->frame_queue, nullptr);
  EXPECT_EQ(vs->frame_queue->capacity, 10);
  EXPECT_EQ(vs->audio_queue->capacity, 4);
  EXPECT_EQ(vs->command_queue->capacity, 10);
  for (auto& b : vs->frame_buffers) EXPECT_TRUE(IsFree(b));
  for (auto& s : vs->audio_slots) EXPECT_TRUE(IsFree(s));
  // These are the values Start puts in place when no settings file for the camera exists yet.
  EXPECT_EQ(vs->pictures[1].bitmap_info.width.load(), 640);
  EXPECT_EQ(vs->pictures[1].frame_info[1].load(), 70u);
  EXPECT_EQ(vs->md_sensitivity[0].load(), 15);
  EXPECT_EQ(vs->recorder.recording_state.load(), 2);
  EXPECT_STREQ(vs->recorder.recorder_path, "c:\\tmp\\webcam\\a.avi");
  ASSERT_NE(vs->popup_menu, nullptr);
  EXPECT_TRUE(vs->decoder_attached);

  Stop(*vs);
  // Stop returns only after every worker has ended, so nothing is left running to touch the freed
  // queues.
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
  EXPECT_EQ(Running(), base);
  EXPECT_EQ(vs->frame_queue, nullptr);
  EXPECT_EQ(vs->command_queue, nullptr);
  EXPECT_EQ(vs->popup_menu, nullptr);
  EXPECT_FALSE(vs->decoder_attached);
  // With no camera_id the file is named just index, while camera CAM below uses CAMindex.
  const std::string index = drive_.ReadFile("tmp/webcam/index");
  // Nine newline-ended lines, one per setting, matching the nine entries in the next case's
  // expected file.
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 9);
}

TEST_F(Lifecycle, SettingsSurviveAStartStopRound) {
  // Only two keys are present; the other seven settings keep their defaults and are still written
  // out on Stop.
  drive_.WriteFile("tmp/webcam/CAMindex", "count=5&\r\nsmooth=30&\r\n");
  auto vs = NewViewer(1, 0);
  vs->camera_id.Assign("CAM");
  Start(*vs);
  // FindSetting returns the setting's slot in settings_values, so this changes what Stop will
  // save.
  vs->settings_values[FindSetting(*vs, "countmd")].store(4);
  Stop(*vs);
  // Saved keys follow the fixed table order, not the file's order, and each ends with "&\r\n";
  // count and smooth keep the values loaded from the file.
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/CAMindex"),
            "count=5&\r\ncountmd=4&\r\nbrightness=45&\r\ncontrast=60&\r\nsaturation=65&\r\n"
            "sharpness=80&\r\nsmooth=30&\r\nrotate=0&\r\nawb=0&\r\n");
}

// A table that was never loaded must not overwrite the camera's file: video_on can become 1 only
// after Start (a script, or Start with video_on 2), and the snapshot counter would be lost.
TEST_F(Lifecycle, SettingsNeverLoadedAreNeverSaved) {
  const std::string kept = "count=17&\r\ncountmd=3&\r\nbrightness=70&\r\n";
  struct Case {
    const char* name;
    uint8_t video_at_start, audio_at_start;
  } cases[] = {{"video 2 at Start", 2, 0}, {"audio only at Start", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.WriteFile("tmp/webcam/CAMindex", kept);
    auto vs = NewViewer(c.video_at_start, c.audio_at_start);
    vs->camera_id.Assign("CAM");
    Start(*vs);
    // Switching video to 1 only after Start must not cause Stop to save a table that Start never
    // loaded.
    vs->video_on.store(1);
    Stop(*vs);
    EXPECT_EQ(drive_.ReadFile("tmp/webcam/CAMindex"), kept);
  }
}

TEST_F(Lifecycle, SwitchValuesDecideWhatStarts) {
  struct Case {
    uint8_t video, audio;
    bool counted, video_threads, audio_threads;
  } cases[] = {
      {2, 0, true, true, false},   // any nonzero video value starts the video threads
      {0, 2, true, false, false},  // audio needs exactly 1 but still counts the viewer
      {0, 1, true, false, true},
      {0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.video) << "/" << int(c.audio));
    auto vs = NewViewer(c.video, c.audio);
    const int base = Running();
    Start(*vs);
    // A viewer is counted whenever either switch is nonzero, even when no worker of its own
    // starts.
    EXPECT_EQ(Running(), base + (c.counted ? 1 : 0));
    EXPECT_EQ(vs->receiver_thread.load() != nullptr, c.video_threads);
    EXPECT_EQ(vs->audio_thread.load() != nullptr, c.audio_threads);
    EXPECT_EQ(vs->player_thread.load() != nullptr, c.audio_threads);
    Stop(*vs);
    EXPECT_EQ(Running(), base);
    EXPECT_EQ(LiveWorkerCount(*vs), 0);
  }
}

TEST_F(Lifecycle, StartAfterStopStartsNothingAndTearDownRepeatsSafely) {
  auto vs = NewViewer(1, 0);
  const int base = Running();
  // JpegAttachCount is shared across viewers, so the case compares it against the value read
  // before its own Start.
  const int32_t attached = JpegAttachCount();
  Start(*vs);
  EXPECT_EQ(JpegAttachCount(), attached + 1);
  Stop(*vs);
  // Stop leaves stop_flag set, and Start does not clear it.
  Start(*vs);  // stop_flag is still set: every step tears down again
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
  EXPECT_EQ(vs->frame_queue, nullptr);
  EXPECT_FALSE(vs->decoder_attached);
  Stop(*vs);
  Stop(*vs);
  EXPECT_EQ(Running(), base);
  // The repeated Start and both extra Stops must not detach the decoder a second time.
  EXPECT_EQ(JpegAttachCount(), attached) << "detached once, however often torn down";
}

TEST_F(Lifecycle, EachViewerDecodesWithItsOwnDecoderKeptAcrossAStop) {
  auto a = NewViewer(1, 0);
  auto b = NewViewer(1, 0);
  Start(*a);
  Start(*b);
  ASSERT_NE(a->jpeg_decoder, nullptr);
  ASSERT_NE(b->jpeg_decoder, nullptr);
  EXPECT_NE(a->jpeg_decoder, b->jpeg_decoder);
  // Each viewer's decoder has exactly one attachment, so stopping one viewer frees only that
  // viewer's blocks.
  EXPECT_EQ(JpegAttachCount(*a->jpeg_decoder), 1);
  EXPECT_TRUE(JpegBlocksAllocated(*a->jpeg_decoder));
  JpegDecoder* const first = a->jpeg_decoder.get();
  Stop(*a);
  EXPECT_FALSE(JpegBlocksAllocated(*first)) << "detached with the viewer";
  EXPECT_TRUE(JpegBlocksAllocated(*b->jpeg_decoder)) << "the other viewer's stays";
  a->stop_flag.store(0);  // the control window is created again
  Start(*a);
  // The decoder object survives Stop; only its blocks are released, and the next Start allocates
  // them again.
  EXPECT_EQ(a->jpeg_decoder.get(), first) << "the camera's quantisation tables carry over";
  EXPECT_TRUE(JpegBlocksAllocated(*first));
  Stop(*a);
  Stop(*b);
}

TEST_F(Lifecycle, SecondStartWhileRunningIsRefused) {
  auto vs = NewViewer(1, 0);
  const int base = Running();
  Start(*vs);
  const ThreadHandle receiver = vs->receiver_thread.load();
  PointerQueue* queue = vs->frame_queue;
  // A Start on a viewer that is already running keeps its workers and queues and does not count it
  // twice.
  Start(*vs);
  EXPECT_EQ(vs->receiver_thread.load(), receiver);
  EXPECT_EQ(vs->frame_queue, queue);
  EXPECT_EQ(Running(), base + 1);
  Stop(*vs);
  EXPECT_EQ(Running(), base);
}

TEST_F(Lifecycle, StopWithBothSwitchesOffRerunsTheSetUp) {
  auto vs = NewViewer(0, 0);
  Stop(*vs);
  // With both switches off, Stop clears stop_flag and runs the set-up steps, leaving queues in
  // place and no workers.
  EXPECT_EQ(vs->stop_flag.load(), 0);
  EXPECT_NE(vs->frame_queue, nullptr) << "set-up branches ran";
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
}

TEST_F(Lifecycle, SwitchingVideoOffBeforeStopStillStopsTheWorkers) {
  auto vs = NewViewer(1, 0);
  const int base = Running();
  Start(*vs);
  // Stop must end the workers that Start created, even though the switch that started them is now
  // off.
  vs->video_on.store(0);
  Stop(*vs);
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
  EXPECT_EQ(Running(), base);
}

TEST_F(Lifecycle, TwoControlsShareTheProcessLocks) {
  // Exact counts of 2 and 0 below assume no viewer from another case is still counted.
  ASSERT_EQ(Running(), 0) << "this test needs no other viewer running";
  auto a = NewViewer(1, 0);
  auto b = NewViewer(1, 0);
  Start(*a);
  Start(*b);
  EXPECT_EQ(Running(), 2);
  Stop(*a);
  // close_lock stays while any viewer is running and is removed only when the last one stops.
  EXPECT_NE(Viewers().close_lock.load(), nullptr) << "b still runs";
  EXPECT_NE(b->receiver_thread.load(), nullptr) << "a's Stop leaves b's workers alone";
  Stop(*b);
  EXPECT_EQ(Running(), 0);
  EXPECT_EQ(Viewers().close_lock.load(), nullptr);
}

TEST_F(Lifecycle, HungWorkerKeepsEverythingItMayStillUse) {
  auto vs = NewViewer(1, 0);
  const int base = Running();
  Start(*vs);
  // Let the real workers end, then pretend one never does.
  vs->stop_flag.store(1);
  // Waits until the real workers have ended, so only the value written next keeps Stop waiting.
  ASSERT_TRUE(test::WaitFor([&] { return LiveWorkerCount(*vs) == 0; }, 20000));
  // A non-null value in receiver_thread makes Stop wait for a worker that never ends.
  static ThreadRecord* const kHung = reinterpret_cast<ThreadRecord*>(0x10);
  vs->receiver_thread.store(kHung);
  Stop(*vs);  // gives up after 101 checks, 100 ms apart
  // Having given up, Stop keeps the count, lock, queues and decoder, since that worker could still
  // use them.
  EXPECT_EQ(Running(), base + 1) << "the viewer stays counted";
  EXPECT_NE(Viewers().paint_lock.load(), nullptr);
  EXPECT_NE(vs->frame_queue, nullptr) << "the straggler's queue is not destroyed";
  EXPECT_TRUE(vs->decoder_attached);
  EXPECT_GE(JpegAttachCount(), 1) << "the straggler may still be decoding";
  // Clearing the slot lets the next Stop complete the teardown it skipped.
  vs->receiver_thread.store(nullptr);  // the straggler finally ends
  Stop(*vs);
  EXPECT_EQ(Running(), base);
  EXPECT_EQ(vs->frame_queue, nullptr);
  EXPECT_FALSE(vs->decoder_attached);
}

}  // namespace
}  // namespace ovix

namespace ovix {
namespace {

// After a Stop that gave up on a worker the queues stay; once that worker has ended, the next
// Start must not hand their old entries to the new workers.
TEST_F(Lifecycle, StartBeginsWithEmptyQueues) {
  auto vs = NewViewer(0, 2);  // counted, but no worker starts to empty the queues itself
  // The capacities match what Start creates, and each queue gets one entry that Start must
  // discard.
  vs->frame_queue = CreateQueue(10);
  vs->audio_queue = CreateQueue(4);
  vs->command_queue = CreateQueue(10);
  QueuePush(vs->frame_queue, vs->frame_buffers[3]);
  QueuePush(vs->audio_queue, const_cast<char*>(kAudioStopMarker));
  QueuePush(vs->command_queue, &vs->command_busy[0]);
  Start(*vs);
  EXPECT_EQ(QueueCount(vs->frame_queue), 0);
  EXPECT_EQ(QueueCount(vs->audio_queue), 0);
  EXPECT_EQ(QueueCount(vs->command_queue), 0);
  Stop(*vs);
}

}  // namespace
}  // namespace ovix
