// What the status layer says about a camera, from snapshots of the facts the control knows.
#include "apps/view/camera_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/stream_receiver.h"
#include "view/still_files.h"

namespace ovix {
namespace {

// The tick the cases call now; ages are subtracted from it in uint32_t, so an age above it, such
// as 150000 ms in the long stall, wraps below zero and still lies that age before now.
constexpr uint32_t kNow = 100000;
// That is 45000 s of wall time, read together with now: a "no signal since" clock is this minus an
// age, so 4 s before it is 12:29:56.
constexpr int32_t kNoon30 = 12 * 3600 + 30 * 60;  // 12:30:00

// A running camera with video, at kNow; each case changes what it is about.
CameraFacts Base() {
  CameraFacts f;
  f.now = kNow;
  f.wall_seconds = kNoon30;
  f.running = true;
  f.video_on = true;
  f.host = "10.0.0.7";
  f.port = 8080;
  return f;
}

// Each case starts from a fresh Base, so no case's changes reach the next.
CameraFacts With(const std::function<void(CameraFacts&)>& change) {
  CameraFacts f = Base();
  change(f);
  return f;
}

// Pictures came, the last one ms ago.
void Pictures(CameraFacts& f, uint32_t ms) {
  // Only the cases that call this helper have shown pictures, and only they expect a dimmed
  // picture when the link is not live.
  f.pictures_shown = 40;
  f.picture_tick = f.now - ms;
  // Streaming with link_down_tick 0 marks the camera as reachable, so the picture's age alone
  // decides between live and stale.
  f.link_phase = kLinkStreaming;
  f.link_down_tick = 0;
}

// Dim is expected only where pictures had come and the link is no longer live: never reached,
// refused, not a camera and silent without pictures all keep it off.
TEST(CameraStatus, TheLinkInWords) {
  const struct Case {
    const char* what;
    CameraFacts facts;
    LinkKind kind;
    const char* words;
    const char* detail;
    bool panel;
    bool dim;
  } cases[] = {
      {"video off", With([](CameraFacts& f) { f.video_on = false; }), LinkKind::kNone, "", "",
       false, false},
      {"stopped", With([](CameraFacts& f) { f.running = false; }), LinkKind::kStopped, "stopped",
       "", false, false},
      {"before the receiver's first attempt", Base(), LinkKind::kConnecting,
       "connecting to 10.0.0.7:8080 (attempt 1)", "", true, false},
      {"first attempt", With([](CameraFacts& f) {
         f.link_phase = kLinkConnecting;
         f.link_attempts = 1;
       }),
       LinkKind::kConnecting, "connecting to 10.0.0.7:8080 (attempt 1)", "", true, false},
      {"connected, no frame yet", With([](CameraFacts& f) { f.link_phase = kLinkWaiting; }),
       LinkKind::kWaiting, "connected to 10.0.0.7:8080, waiting for the first picture", "", true,
       false},
      {"live, just under the limit", With([](CameraFacts& f) { Pictures(f, 1999); }),
       LinkKind::kLive, "live", "", false, false},
      {"live across the tick counter's wrap", With([](CameraFacts& f) {
         // In uint32_t arithmetic 500 minus 0xFFFFFF00 is 756 ms (256 to the wrap plus 500), under
         // the 2000 ms limit, so the picture still counts as live.
         Pictures(f, 0);
         f.now = 500;
         f.picture_tick = 0xFFFFFF00u;
       }),
       LinkKind::kLive, "live", "", false, false},
      {"stalled with the connection open, at the limit",
       With([](CameraFacts& f) { Pictures(f, 2000); }), LinkKind::kStale, "no picture for 2 s",
       "connected, but the camera sends nothing", true, true},
      {"stalled long", With([](CameraFacts& f) { Pictures(f, 150000); }), LinkKind::kStale,
       "no picture for 2 min", "connected, but the camera sends nothing", true, true},
      {"stream broke after pictures, reconnecting, picture still fresh", With([](CameraFacts& f) {
         // A picture only 500 ms old keeps the link live while the receiver already reconnects:
         // the phase shows only once the age reaches 2000 ms.
         Pictures(f, 500);
         f.link_phase = kLinkConnecting;
         f.link_attempts = 1;
       }),
       LinkKind::kLive, "live", "", false, false},
      {"silent stream given up, reconnecting", With([](CameraFacts& f) {
         // At 17 s the same reconnect reads as stale, and the phase moves into the detail line.
         Pictures(f, 17000);
         f.link_phase = kLinkConnecting;
         f.link_attempts = 1;
       }),
       LinkKind::kStale, "no picture for 17 s", "reconnecting (attempt 1)", true, true},
      {"reconnected after a stall", With([](CameraFacts& f) {
         Pictures(f, 17000);
         f.link_phase = kLinkWaiting;
       }),
       LinkKind::kStale, "no picture for 17 s", "reconnected, waiting for a picture", true, true},
      {"camera killed: the connection failed, pausing", With([](CameraFacts& f) {
         // The retry 2001 ms away is said as 3 s, so the wait is rounded up to whole seconds.
         Pictures(f, 4000);
         f.link_phase = kLinkPausing;
         f.link_attempts = 1;
         f.link_down_tick = f.now - 3900;
         f.link_retry_tick = f.now + 2001;
       }),
       LinkKind::kNoSignal, "no signal since 12:29:56, retrying in 3 s", "10.0.0.7:8080", true,
       true},
      {"never reached: since the first failure, the pause over", With([](CameraFacts& f) {
         // With no picture ever, the clock comes from link_down_tick: 61 s before 12:30:00 is
         // 12:28:59; a retry tick already 5 ms past reads as retrying now.
         f.link_phase = kLinkPausing;
         f.link_attempts = 4;
         f.link_down_tick = f.now - 61000;
         f.link_retry_tick = f.now - 5;
       }),
       LinkKind::kNoSignal, "no signal since 12:28:59, retrying now", "10.0.0.7:8080", true, false},
      {"down, the next attempt under way", With([](CameraFacts& f) {
         // The down tick is 5 s old but the last picture 9 s, and the clock says 12:29:51: once
         // pictures came, the since time is the last picture's.
         Pictures(f, 9000);
         f.link_phase = kLinkConnecting;
         f.link_attempts = 3;
         f.link_down_tick = f.now - 5000;
       }),
       LinkKind::kNoSignal, "no signal since 12:29:51, connecting (attempt 3)", "10.0.0.7:8080",
       true, true},
      {"no signal since before midnight", With([](CameraFacts& f) {
         // Wall time 5 s minus the picture's 10 s wraps back past midnight to 23:59:55; the 9 s
         // down tick would have given 23:59:56.
         Pictures(f, 10000);
         f.wall_seconds = 5;
         f.link_phase = kLinkPausing;
         f.link_down_tick = f.now - 9000;
       }),
       LinkKind::kNoSignal, "no signal since 23:59:55, retrying now", "10.0.0.7:8080", true, true},
      {"wrong account: stream after stream ends before its first frame", With([](CameraFacts& f) {
         // Two streams closed early, with no picture, read as a refused account; the retry 800 ms
         // away is said as 1 s.
         f.stream_trouble = kStreamClosedEarly;
         f.link_early_breaks = 2;
         f.link_phase = kLinkPausing;
         f.link_retry_tick = f.now + 800;
       }),
       LinkKind::kRefused, "the camera refused the account (check user and password)",
       "Acc and Pwd, or Auth, in the page address; retrying in 1 s", true, false},
      {"account refused after pictures (the trouble outranks the age)", With([](CameraFacts& f) {
         // Thirty seconds without a picture would read as stale, but the refusal is what is said;
         // dim still follows from pictures having come.
         Pictures(f, 30000);
         f.stream_trouble = kStreamClosedEarly;
         f.link_early_breaks = 3;
         f.link_phase = kLinkWaiting;
       }),
       LinkKind::kRefused, "the camera refused the account (check user and password)",
       "Acc and Pwd, or Auth, in the page address", true, true},
      {"another kind of server", With([](CameraFacts& f) {
         // Streams out of step twice read as another kind of server, and the receiver's phase is
         // added to the detail.
         f.stream_trouble = kStreamOutOfStep;
         f.link_early_breaks = 2;
         f.link_phase = kLinkConnecting;
         f.link_attempts = 2;
       }),
       LinkKind::kNotCamera, "not a camera of this kind",
       "10.0.0.7:8080 does not send this camera's video stream; connecting (attempt 2)", true,
       false},
      {"connected, nothing complete ever", With([](CameraFacts& f) {
         // Too slow twice, with no picture ever, reads as a camera that sends nothing.
         f.stream_trouble = kStreamTooSlow;
         f.link_early_breaks = 2;
         f.link_phase = kLinkWaiting;
       }),
       LinkKind::kSilent, "the camera sends no picture",
       "connected to 10.0.0.7:8080, but nothing complete arrives", true, false},
      {"pictures came, then a stream too slow", With([](CameraFacts& f) {
         // After pictures a single slow stream leaves the link stale, with the trouble only in the
         // detail.
         Pictures(f, 20000);
         f.stream_trouble = kStreamTooSlow;
         f.link_early_breaks = 1;
         f.link_phase = kLinkWaiting;
       }),
       LinkKind::kStale, "no picture for 20 s", "the camera sends nothing complete; reconnecting",
       true, true},
      // One stream closed early may be a camera going down as it accepted: not yet the account.
      {"one stream closed early", With([](CameraFacts& f) {
         // An age of 2500 ms is said as 2 s: ages are truncated to whole seconds.
         Pictures(f, 2500);
         f.stream_trouble = kStreamClosedEarly;
         f.link_early_breaks = 1;
         f.link_phase = kLinkPausing;
       }),
       LinkKind::kStale, "no picture for 2 s", "reconnecting", true, true},
      {"refused before, unreachable now: the camera is away", With([](CameraFacts& f) {
         // With link_down_tick set, no signal outranks the earlier refusal; the clock is 6 s
         // before the last picture's time, 12:29:54, and 3000 ms to the retry reads 3 s.
         Pictures(f, 6000);
         f.stream_trouble = kStreamClosedEarly;
         f.link_early_breaks = 2;
         f.link_phase = kLinkPausing;
         f.link_down_tick = f.now - 10;
         f.link_retry_tick = f.now + 3000;
       }),
       LinkKind::kNoSignal, "no signal since 12:29:54, retrying in 3 s", "10.0.0.7:8080", true,
       true},
  };
  for (const Case& c : cases) {
    // Names the case in every failure the loop reports, since all cases share the same
    // expectations.
    SCOPED_TRACE(c.what);
    const CameraStatus status = DescribeCamera(c.facts);
    const StatusItem& link = status.at(StatusSlot::kLink);
    EXPECT_EQ(link.kind, static_cast<uint8_t>(c.kind));
    EXPECT_EQ(link.words, c.words);
    EXPECT_EQ(link.detail, c.detail);
    EXPECT_EQ(link.panel, c.panel);
    EXPECT_EQ(status.dim_picture, c.dim);
  }
}

// Each case checks only the one slot it names; the other slots may say anything.
TEST(CameraStatus, TheMarksBesideThePicture) {
  const struct Case {
    const char* what;
    CameraFacts facts;
    StatusSlot slot;
    const char* words;
    const char* detail;
  } cases[] = {
      {"recording", With([](CameraFacts& f) {
         // 75400 ms is said as 1:15 with the seconds truncated, and 1234567 bytes as 1.2 MB in
         // units of 1000.
         f.recorder_running = true;
         f.recording_state = 1;
         f.recorder_start_tick = f.now - 75400;
         f.recorder_file_bytes = 1234567;
       }),
       StatusSlot::kRecording, "REC 1:15, 1.2 MB", ""},
      {"recorder waiting for its first picture", With([](CameraFacts& f) {
         // State 2 in a running recorder means waiting for the first picture.
         f.recorder_running = true;
         f.recording_state = 2;
       }),
       StatusSlot::kRecording, "REC starting (waiting for a picture)", ""},
      // The idle recorder's state is 2 as well: only a running recorder counts.
      {"recorder idle", With([](CameraFacts& f) { f.recording_state = 2; }), StatusSlot::kRecording,
       "", ""},
      {"zoom armed", With([](CameraFacts& f) { f.view_mode = 1; }), StatusSlot::kZoom,
       "zoom: drag a rectangle", ""},
      {"zoomed", With([](CameraFacts& f) { f.view_mode = 1001; }), StatusSlot::kZoom, "zoomed", ""},
      {"motion region armed", With([](CameraFacts& f) { f.view_mode = 3; }), StatusSlot::kZoom,
       "motion region 2: drag a rectangle", ""},
      {"whole picture", Base(), StatusSlot::kZoom, "", ""},
      {"snapshot just saved", With([](CameraFacts& f) {
         // At 1999 ms the toast still shows, and only the file name after the last backslash is
         // said.
         f.snapshots_done = 1;
         f.snapshot_file = "c:\\tmp\\webcam\\3cam.jpg";
         f.snapshot_tick = f.now - 1999;
       }),
       StatusSlot::kSnapshot, "snapshot saved (3cam.jpg)", ""},
      {"snapshot saved a while ago", With([](CameraFacts& f) {
         f.snapshots_done = 1;
         f.snapshot_file = "c:\\tmp\\webcam\\3cam.jpg";
         // At 2000 ms the saved snapshot's toast is gone.
         f.snapshot_tick = f.now - 2000;
       }),
       StatusSlot::kSnapshot, "", ""},
      {"snapshot not written, still shown", With([](CameraFacts& f) {
         // A failure is still shown at 4000 ms, longer than a saved snapshot lasts, and it adds a
         // detail line.
         f.snapshots_done = 2;
         f.snapshot_result = kSnapshotNotWritten;
         f.snapshot_file = "c:\\tmp\\webcam\\3cam(org).jpg";
         f.snapshot_tick = f.now - 4000;
       }),
       StatusSlot::kSnapshot, "snapshot failed (cannot write 3cam(org).jpg)",
       "the folder is missing or not writable, or the disk is full"},
      {"snapshot of no picture", With([](CameraFacts& f) {
         // Without a file name the failure says there was no picture to save.
         f.snapshots_done = 2;
         f.snapshot_result = kSnapshotNotEncoded;
         f.snapshot_tick = f.now;
       }),
       StatusSlot::kSnapshot, "snapshot failed (no picture to save)", ""},
      {"snapshot asked while no picture comes", With([](CameraFacts& f) {
         // A request is only reported as waiting when no picture comes; with the picture 10 ms
         // old, as in the next case, the slot says nothing.
         Pictures(f, 5000);
         f.snapshot_pending = true;
       }),
       StatusSlot::kSnapshot, "snapshot waits for a picture", ""},
      {"snapshot asked while live: the next picture serves it", With([](CameraFacts& f) {
         Pictures(f, 10);
         f.snapshot_pending = true;
       }),
       StatusSlot::kSnapshot, "", ""},
      {"no snapshot yet, early in the tick counter", With([](CameraFacts& f) { f.now = 300; }),
       StatusSlot::kSnapshot, "", ""},
      {"sound off", Base(), StatusSlot::kSound, "sound off", ""},
      {"sound playing", With([](CameraFacts& f) {
         // Exchange and player both running is playing; muted on top of them is muted.
         f.audio_on = true;
         f.sound_exchange = f.sound_player = true;
       }),
       StatusSlot::kSound, "sound playing", ""},
      {"sound muted by the host (another tile is heard)", With([](CameraFacts& f) {
         f.audio_on = true;
         f.sound_exchange = f.sound_player = f.sound_muted = true;
       }),
       StatusSlot::kSound, "sound muted", ""},
      {"the camera's sound ended while the viewer runs",
       With([](CameraFacts& f) { f.audio_on = true; }), StatusSlot::kSound,
       "sound lost (the camera stopped sending it)", ""},
      {"the sound device failed", With([](CameraFacts& f) {
         // The exchange without the player means the sound device failed, while audio_on with
         // neither, as in the case before, means the camera stopped sending.
         f.audio_on = true;
         f.sound_exchange = true;
       }),
       StatusSlot::kSound, "no sound (the sound device cannot play)", ""},
  };
  // Only words and detail are compared here, since these slots have no kind or panel expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CameraStatus status = DescribeCamera(c.facts);
    const StatusItem& item = status.at(c.slot);
    EXPECT_EQ(item.words, c.words);
    EXPECT_EQ(item.detail, c.detail);
  }
}

TEST(CameraStatus, NumbersInWords) {
  // Ages truncate: 2999 ms is 2 s, seconds run up to 119 s, and minutes start at 120000 ms.
  EXPECT_EQ(DescribeAge(2999), "2 s");
  EXPECT_EQ(DescribeAge(119999), "119 s");
  EXPECT_EQ(DescribeAge(120000), "2 min");
  EXPECT_EQ(DescribeAge(7200000), "2 h");
  // Below an hour the elapsed time is minutes:seconds, from an hour on hours:minutes:seconds, with
  // the seconds truncated.
  EXPECT_EQ(DescribeElapsed(999), "0:00");
  EXPECT_EQ(DescribeElapsed(3599999), "59:59");
  EXPECT_EQ(DescribeElapsed(3723000), "1:02:03");
  // A negative count is said as 0 B.
  EXPECT_EQ(DescribeBytes(-4), "0 B");
  EXPECT_EQ(DescribeBytes(999), "999 B");
  EXPECT_EQ(DescribeBytes(1000), "1.0 KB");
  // 999949 rounds to 999.9 KB; 999950 would round to 1000.0 KB and is said as 1.0 MB instead.
  EXPECT_EQ(DescribeBytes(999949), "999.9 KB");
  EXPECT_EQ(DescribeBytes(999950), "1.0 MB");
  EXPECT_EQ(DescribeBytes(2000000000), "2.0 GB");
  // The wall clock wraps modulo a day in both directions.
  EXPECT_EQ(DescribeClock(0), "00:00:00");
  EXPECT_EQ(DescribeClock(-1), "23:59:59");
  EXPECT_EQ(DescribeClock(86400 + 3723), "01:02:03");
}

// A headless run prints one line per change of what a slot says, not one per second of it.
TEST(CameraStatus, TheLogSaysEachChangeOnce) {
  // One log serves the whole test, so each Changes call is judged against what the calls before it
  // said.
  StatusLog log;
  const auto changes = [&](const CameraFacts& f) { return log.Changes(DescribeCamera(f)); };
  using Lines = std::vector<std::string>;
  CameraFacts f = Base();
  f.link_phase = kLinkConnecting;
  f.link_attempts = 1;
  EXPECT_EQ(changes(f), Lines{"connecting to 10.0.0.7:8080 (attempt 1)"});
  f.link_phase = kLinkPausing;
  f.link_down_tick = f.now - 1000;
  f.link_retry_tick = f.now + 3000;
  // No picture came, so the clock comes from the down tick: 1 s before 12:30:00 is 12:29:59.
  EXPECT_EQ(changes(f), Lines{"no signal since 12:29:59, retrying in 3 s"});
  f.now += 1000;  // the count goes on, the state stays: nothing new
  f.link_phase = kLinkConnecting;
  f.link_attempts = 2;
  // The phase and attempt count change but the link stays in no signal, and no line comes.
  EXPECT_EQ(changes(f), Lines{});
  Pictures(f, 0);
  f.view_mode = 1001;
  // A fresh picture and the zoom change come in the same step, and both slots report, the link
  // first.
  EXPECT_EQ(changes(f), (Lines{"live", "zoomed"}));
  f.now += 2000;
  // Two seconds later the picture is stale; one more second changes the age to 3 s but adds no
  // line.
  EXPECT_EQ(changes(f), Lines{"no picture for 2 s"});
  f.now += 1000;
  EXPECT_EQ(changes(f), Lines{});
  Pictures(f, 0);
  f.view_mode = 0;
  // Leaving zoom is logged as zoom off, though the zoom slot itself then says nothing.
  EXPECT_EQ(changes(f), (Lines{"live", "zoom off"}));
  // Two snapshots in a row are two lines; the toast running out is not news.
  f.snapshots_done = 1;
  f.snapshot_file = "c:\\tmp\\webcam\\0.jpg";
  f.snapshot_tick = f.now;
  EXPECT_EQ(changes(f), Lines{"snapshot saved (0.jpg)"});
  f.snapshots_done = 2;
  f.snapshot_file = "c:\\tmp\\webcam\\1.jpg";
  // The second save is news because snapshots_done moved, though the mark is of the same kind.
  EXPECT_EQ(changes(f), Lines{"snapshot saved (1.jpg)"});
  f.now += 2000;
  // Keeping picture_tick at now holds the link live, so the toast running out is the only change,
  // and it adds no line.
  f.picture_tick = f.now;
  EXPECT_EQ(changes(f), Lines{});
  f.recorder_running = true;
  f.recording_state = 1;
  f.recorder_start_tick = f.now;
  f.audio_on = true;
  f.sound_exchange = f.sound_player = true;
  EXPECT_EQ(changes(f), (Lines{"REC 0:00, 0 B", "sound playing"}));
  f.now += 5000;
  f.picture_tick = f.now;
  f.recorder_file_bytes = 5000;
  // Five more seconds and 5000 more bytes change the REC words, yet no line comes.
  EXPECT_EQ(changes(f), Lines{});
  f.recorder_running = false;
  f.running = false;
  // An ending recorder logs recording stopped, though an idle recorder's slot says nothing.
  EXPECT_EQ(changes(f), (Lines{"stopped", "recording stopped", "sound off"}));
}

}  // namespace
}  // namespace ovix
