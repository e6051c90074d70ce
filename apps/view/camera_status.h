#pragma once
// What the status layer says about one camera. DescribeCamera turns the facts the control knows
// (ReadCameraFacts, camera_facts.h) and the time into words, a tone and a mark per slot; the
// window draws them over the camera's picture, and StatusLog turns their changes into the
// lines a run without a window prints. Pure: no clock, no control.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ovix {

// The facts about one camera at one moment. Ticks are the platform's millisecond counter.
struct CameraFacts {
  uint32_t now = 0;          // tick of the reading
  int32_t wall_seconds = 0;  // local time of day at now, in seconds
  bool running = false;      // the viewer was started and not stopped
  bool video_on = false;
  bool audio_on = false;
  std::string host;
  uint32_t port = 0;
  // The video link (link/stream_receiver.h: LinkPhase, StreamTrouble).
  uint8_t link_phase = 0;
  uint32_t link_attempts = 0;      // since the last frame
  uint32_t link_early_breaks = 0;  // streams that broke before a frame, since the last frame
  uint32_t link_down_tick = 0;     // nonzero: unreachable since then
  uint32_t link_retry_tick = 0;
  uint8_t stream_trouble = 0;
  // Pictures.
  uint32_t pictures_shown = 0;
  uint32_t picture_tick = 0;
  // Recording: the recorder thread is alive; recording_state 1 while it writes.
  bool recorder_running = false;
  uint8_t recording_state = 0;
  uint32_t recorder_start_tick = 0;
  int64_t recorder_file_bytes = 0;
  // Zoom and selection (the control's view_mode).
  int32_t view_mode = 0;
  // Snapshots (view/still_files.h: SnapshotResult).
  bool snapshot_pending = false;
  uint32_t snapshots_done = 0;
  uint8_t snapshot_result = 0;
  std::string snapshot_file;  // as the control names it, e.g. c:\tmp\webcam\3cam.jpg
  uint32_t snapshot_tick = 0;
  // Sound: the audio exchange with the camera, and the player on the sound device, are alive.
  bool sound_exchange = false;
  bool sound_player = false;
  bool sound_muted = false;  // the host mutes it (a wall hears only its focused camera)
};

// A picture older than this is no longer live.
constexpr uint32_t kLiveWithinMs = 2000;
// A stream trouble is the camera's way once this many streams in a row broke the same way (one
// may be a camera going down while it accepted the connection).
constexpr uint32_t kTroubleAfterBreaks = 2;
// How long a snapshot's outcome stays on screen.
constexpr uint32_t kSnapshotSavedShownMs = 2000;
constexpr uint32_t kSnapshotFailedShownMs = 5000;

enum class StatusSlot : uint8_t { kLink, kRecording, kZoom, kSnapshot, kSound };
constexpr size_t kStatusSlotCount = 5;

// Kinds per slot; 0 is the slot's quiet state.
enum class LinkKind : uint8_t {
  kNone,        // video off: nothing to say
  kStopped,     // the viewer was stopped
  kConnecting,  // no picture yet, connecting
  kWaiting,     // no picture yet, connected
  kLive,
  kStale,      // the last picture is older than kLiveWithinMs
  kNoSignal,   // the camera cannot be reached
  kRefused,    // the camera ends stream after stream before its first frame
  kNotCamera,  // stream after stream has the wrong format
  kSilent,     // connected, but no complete picture comes in time, stream after stream
};
enum class RecordingKind : uint8_t { kNone, kStarting, kRecording };
enum class ZoomKind : uint8_t { kNone, kArmed, kZoomed, kRegion };
enum class SnapshotKind : uint8_t { kNone, kWaiting, kSaved, kFailed };
enum class SoundKind : uint8_t { kOff, kPlaying, kLost, kNoDevice, kMuted };

enum class Tone : uint8_t { kQuiet, kGood, kBusy, kWarning, kProblem };
enum class Mark : uint8_t { kNone, kDot, kSpinner, kRec, kZoom, kSnapshot, kSpeaker, kSpeakerOff };

struct StatusItem {
  uint8_t kind = 0;     // the slot's kind, as a number
  uint32_t serial = 0;  // tells apart two events of one kind (snapshots)
  std::string words;    // "" for a quiet slot with nothing to say
  std::string detail;   // a smaller second line, or ""
  Tone tone = Tone::kQuiet;
  Mark mark = Mark::kNone;
  bool panel = false;  // large, over the middle of the picture (the link's troubles)
};

struct CameraStatus {
  std::array<StatusItem, kStatusSlotCount> items;
  bool dim_picture = false;  // the picture shown is old

  const StatusItem& at(StatusSlot slot) const { return items[static_cast<size_t>(slot)]; }
  StatusItem& at(StatusSlot slot) { return items[static_cast<size_t>(slot)]; }
};

CameraStatus DescribeCamera(const CameraFacts& facts);

// "3 s", "5 min", "2 h": an age in words, for "no picture for ...".
std::string DescribeAge(uint32_t ms);
// "0:07", "12:30", "1:02:03": a recording's running time.
std::string DescribeElapsed(uint32_t ms);
// "512 B", "1.4 KB", "12.0 MB", "2.0 GB" (powers of 1000).
std::string DescribeBytes(int64_t bytes);
// "14:03:09" of a local time of day in seconds (any whole number, taken modulo one day).
std::string DescribeClock(int64_t seconds_of_day);

// The lines a run without a window prints, one per change of a slot's kind (or a new event of
// the same kind); the quiet state of every slot is the starting point, so nothing is said of
// it. A slot that falls quiet says so where that is news ("zoom off", "recording stopped").
class StatusLog {
 public:
  std::vector<std::string> Changes(const CameraStatus& status);

 private:
  std::array<std::pair<uint8_t, uint32_t>, kStatusSlotCount> last_{};
};

}  // namespace ovix
