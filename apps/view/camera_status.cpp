/*
 * Turns one CameraFacts reading into five status items, one per slot, and formats ages, running
 * times, byte counts and clock times for them. DescribeCamera fills the link slot first, because
 * the snapshot slot needs to know whether the picture is live, and only the link decides whether
 * the picture is dimmed. Every age goes through Since, so wrapped or slightly future ticks never
 * give a negative age. StatusLog keeps each slot's kind and serial from its last call and returns
 * lines only for the slots whose pair changed.
 */
#include "apps/view/camera_status.h"

#include <cstdio>

#include "link/stream_receiver.h"
#include "view/still_files.h"

namespace ovix {

namespace {

constexpr int64_t kDaySeconds = 86400;

// Ticks wrap; a difference is read as signed so a tick just ahead of the reading is "now".
int64_t Since(uint32_t now, uint32_t tick) {
  // Example: with now 5 and tick 0xFFFFFFF0, the unsigned difference wraps to 21, so the age is 21
  // ms. A tick 10 ms ahead of now gives -10, which is returned as 0.
  const auto d = static_cast<int32_t>(now - tick);
  return d < 0 ? 0 : d;
}

std::string Address(const CameraFacts& f) {
  return f.host + ":" + std::to_string(f.port);
}

// The name after the last folder separator of a control path.
std::string BaseName(const std::string& path) {
  // Both slash kinds count, so c:\tmp\webcam\3cam.jpg gives 3cam.jpg. A path without a separator
  // is returned whole.
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the link does about it: "retrying in 3 s", "retrying now", "connecting (attempt 4)".
std::string Retry(const CameraFacts& f) {
  if (f.link_phase == kLinkConnecting) {
    return "connecting (attempt " + std::to_string(f.link_attempts) + ")";
  }
  if (f.link_phase != kLinkPausing) return "";
  // The difference is signed, so a retry tick already passed reads as "retrying now". Seconds
  // round up: 2500 ms left gives (2500+999)/1000 = 3, and 1 ms left gives 1, so the text never
  // says "0 s".
  const auto left = static_cast<int32_t>(f.link_retry_tick - f.now);
  if (left <= 0) return "retrying now";
  return "retrying in " + std::to_string((left + 999) / 1000) + " s";
}

// "a; b", or whichever is not empty.
std::string Join(const std::string& a, const std::string& b, const char* separator = "; ") {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + separator + b;
}

StatusItem Item(LinkKind kind, std::string words, std::string detail, Tone tone, Mark mark,
                bool panel) {
  StatusItem item;
  // Each slot has its own enum, so the kind is kept as a number to fit one field shared by all
  // slots.
  item.kind = static_cast<uint8_t>(kind);
  item.words = std::move(words);
  item.detail = std::move(detail);
  item.tone = tone;
  item.mark = mark;
  item.panel = panel;
  return item;
}

// What keeps the pictures away, for the line under "no picture for ...".
std::string StaleDetail(const CameraFacts& f) {
  // Early breaks with a too-slow stream win over whatever phase the link is in.
  if (f.link_early_breaks > 0 && f.stream_trouble == kStreamTooSlow) {
    return "the camera sends nothing complete; reconnecting";
  }
  switch (f.link_phase) {
    case kLinkConnecting:
      return "reconnecting (attempt " + std::to_string(f.link_attempts) + ")";
    case kLinkWaiting:
      return "reconnected, waiting for a picture";
    case kLinkStreaming:
      return "connected, but the camera sends nothing";
    case kLinkPausing:
      return "reconnecting";
    default:
      return "";
  }
}

// The cases are tried in a fixed order and the first match wins: stopped, video off, unreachable,
// refused, wrong format, a picture old or live, too slow, connected, connecting. *dim is written
// only where the picture should be dimmed; otherwise the caller's value stays.
StatusItem DescribeLink(const CameraFacts& f, bool* dim) {
  const bool have_picture = f.pictures_shown > 0;
  if (!f.running) {
    // With video off the slot is quiet (kind 0) whether or not the viewer runs.
    if (!f.video_on) return {};
    return Item(LinkKind::kStopped, "stopped", "", Tone::kQuiet, Mark::kDot, false);
  }
  if (!f.video_on) return {};
  const std::string address = Address(f);
  // No connection since the last try: whatever the streams did before, the camera is away.
  if (f.link_down_tick != 0) {
    *dim = have_picture;
    const uint32_t since = have_picture ? f.picture_tick : f.link_down_tick;
    // The time shown is that of the last picture when there was one, else that of the link loss.
    // Example: now 10000, picture tick 4000 and wall_seconds 50000 give 6000 ms, that is 6 s, so
    // the clock is 49994, shown as "13:53:14".
    const int64_t clock = f.wall_seconds - Since(f.now, since) / 1000;
    return Item(LinkKind::kNoSignal,
                Join("no signal since " + DescribeClock(clock), Retry(f), ", "), address,
                Tone::kProblem, Mark::kDot, true);
  }
  // The camera answers but ends or garbles stream after stream: say why.
  const bool trouble = f.link_early_breaks >= kTroubleAfterBreaks;
  // It takes at least kTroubleAfterBreaks (2) broken streams before a refusal or a wrong format is
  // reported. Both of these outrank an old picture.
  if (trouble && f.stream_trouble == kStreamClosedEarly) {
    *dim = have_picture;
    return Item(LinkKind::kRefused, "the camera refused the account (check user and password)",
                Join("Acc and Pwd, or Auth, in the page address", Retry(f)), Tone::kProblem,
                Mark::kDot, true);
  }
  if (trouble && f.stream_trouble == kStreamOutOfStep) {
    *dim = have_picture;
    return Item(LinkKind::kNotCamera, "not a camera of this kind",
                Join(address + " does not send this camera's video stream", Retry(f)),
                Tone::kProblem, Mark::kDot, true);
  }
  if (have_picture) {
    const int64_t age = Since(f.now, f.picture_tick);
    // Under 2000 ms the picture is live. From 2000 ms on it is stale and dimmed.
    if (age < kLiveWithinMs)
      return Item(LinkKind::kLive, "live", "", Tone::kGood, Mark::kDot, false);
    *dim = true;
    return Item(LinkKind::kStale, "no picture for " + DescribeAge(static_cast<uint32_t>(age)),
                StaleDetail(f), Tone::kWarning, Mark::kDot, true);
  }
  // Reached only without any picture. With an old picture a too-slow stream shows as stale, and
  // StaleDetail gives the reason.
  if (trouble && f.stream_trouble == kStreamTooSlow) {
    return Item(LinkKind::kSilent, "the camera sends no picture",
                Join("connected to " + address + ", but nothing complete arrives", Retry(f)),
                Tone::kProblem, Mark::kDot, true);
  }
  if (f.link_phase == kLinkWaiting || f.link_phase == kLinkStreaming) {
    return Item(LinkKind::kWaiting, "connected to " + address + ", waiting for the first picture",
                "", Tone::kBusy, Mark::kSpinner, true);
  }
  // Before the first attempt is counted, the text says attempt 1 rather than 0.
  const uint32_t attempt = f.link_attempts > 0 ? f.link_attempts : 1;
  return Item(LinkKind::kConnecting,
              "connecting to " + address + " (attempt " + std::to_string(attempt) + ")", "",
              Tone::kBusy, Mark::kSpinner, true);
}

StatusItem DescribeRecording(const CameraFacts& f) {
  StatusItem item;
  if (!f.recorder_running) return item;
  item.tone = Tone::kProblem;
  item.mark = Mark::kRec;
  // Example: 75000 ms since the start and 1400 bytes give "REC 1:15, 1.4 KB". Any other state of a
  // live recorder thread reads as starting.
  if (f.recording_state == 1) {
    item.kind = static_cast<uint8_t>(RecordingKind::kRecording);
    const auto elapsed = static_cast<uint32_t>(Since(f.now, f.recorder_start_tick));
    item.words = "REC " + DescribeElapsed(elapsed) + ", " + DescribeBytes(f.recorder_file_bytes);
  } else {
    item.kind = static_cast<uint8_t>(RecordingKind::kStarting);
    item.words = "REC starting (waiting for a picture)";
  }
  return item;
}

StatusItem DescribeZoom(const CameraFacts& f) {
  StatusItem item;
  item.tone = Tone::kQuiet;
  item.mark = Mark::kZoom;
  const int32_t mode = f.view_mode;
  // Only 1, 1001 and 2 to 5 are named. Modes 2 to 5 show as regions 1 to 4, and any other mode
  // leaves the slot quiet.
  if (mode == 1) {
    item.kind = static_cast<uint8_t>(ZoomKind::kArmed);
    item.words = "zoom: drag a rectangle";
  } else if (mode == 1001) {
    item.kind = static_cast<uint8_t>(ZoomKind::kZoomed);
    item.words = "zoomed";
  } else if (mode >= 2 && mode <= 5) {
    item.kind = static_cast<uint8_t>(ZoomKind::kRegion);
    item.words = "motion region " + std::to_string(mode - 1) + ": drag a rectangle";
  } else {
    item.mark = Mark::kNone;
  }
  return item;
}

StatusItem DescribeSnapshot(const CameraFacts& f, bool live) {
  StatusItem item;
  item.mark = Mark::kSnapshot;
  // The count of finished snapshots is the serial, so a second snapshot with the same outcome is
  // still a new event for StatusLog.
  item.serial = f.snapshots_done;
  const int64_t age = Since(f.now, f.snapshot_tick);
  const bool saved = f.snapshot_result == kSnapshotSaved;
  const std::string file = BaseName(f.snapshot_file);
  // While the link is live, a pending request is not reported as waiting, and the slot shows the
  // last outcome instead.
  if (f.snapshot_pending && !live) {
    // The control saves the next picture it shows.
    item.kind = static_cast<uint8_t>(SnapshotKind::kWaiting);
    item.words = "snapshot waits for a picture";
    item.tone = Tone::kBusy;
  } else if (f.snapshots_done > 0 && saved && age < kSnapshotSavedShownMs) {
    item.kind = static_cast<uint8_t>(SnapshotKind::kSaved);
    item.words = "snapshot saved (" + file + ")";
    item.tone = Tone::kGood;
  } else if (f.snapshots_done > 0 && !saved && age < kSnapshotFailedShownMs) {
    item.kind = static_cast<uint8_t>(SnapshotKind::kFailed);
    item.tone = Tone::kProblem;
    if (f.snapshot_result == kSnapshotNotEncoded) {
      item.words = "snapshot failed (no picture to save)";
    } else {
      item.words = "snapshot failed (cannot write " + file + ")";
      item.detail = "the folder is missing or not writable, or the disk is full";
    }
  } else {
    // The serial goes back to 0 so the quiet slot equals StatusLog's starting pair {0, 0}.
    item.mark = Mark::kNone;
    item.serial = 0;
  }
  return item;
}

StatusItem DescribeSound(const CameraFacts& f) {
  StatusItem item;
  item.tone = Tone::kQuiet;
  // This keeps kind 0, the quiet state, so StatusLog never prints these words directly; it prints
  // "sound off" from QuietWords when playing stops.
  if (!f.running || !f.audio_on) {
    item.words = "sound off";
    item.mark = Mark::kSpeakerOff;
  } else if (f.sound_exchange && f.sound_player && f.sound_muted) {
    item.kind = static_cast<uint8_t>(SoundKind::kMuted);
    item.words = "sound muted";
    item.mark = Mark::kSpeakerOff;
  } else if (f.sound_exchange && f.sound_player) {
    item.kind = static_cast<uint8_t>(SoundKind::kPlaying);
    item.words = "sound playing";
    item.mark = Mark::kSpeaker;
  } else {
    // The exchange's end ends the player too; a player gone alone lost its device.
    const bool device = f.sound_exchange;
    item.kind = static_cast<uint8_t>(device ? SoundKind::kNoDevice : SoundKind::kLost);
    item.words = device ? "no sound (the sound device cannot play)"
                        : "sound lost (the camera stopped sending it)";
    item.mark = Mark::kSpeakerOff;
    item.tone = Tone::kWarning;
  }
  return item;
}

// What a slot says when it falls quiet, where that is news.
const char* QuietWords(size_t slot) {
  // The snapshot slot has no words here, so a snapshot outcome that expires is not logged.
  switch (static_cast<StatusSlot>(slot)) {
    case StatusSlot::kRecording:
      return "recording stopped";
    case StatusSlot::kZoom:
      return "zoom off";
    case StatusSlot::kSound:
      return "sound off";
    case StatusSlot::kLink:
      return "video off";
    default:
      return nullptr;
  }
}

}  // namespace

CameraStatus DescribeCamera(const CameraFacts& f) {
  CameraStatus status;
  status.at(StatusSlot::kLink) = DescribeLink(f, &status.dim_picture);
  const bool live = status.at(StatusSlot::kLink).kind == static_cast<uint8_t>(LinkKind::kLive);
  status.at(StatusSlot::kRecording) = DescribeRecording(f);
  status.at(StatusSlot::kZoom) = DescribeZoom(f);
  status.at(StatusSlot::kSnapshot) = DescribeSnapshot(f, live);
  status.at(StatusSlot::kSound) = DescribeSound(f);
  return status;
}

// Whole units, truncated: 119999 ms gives "119 s", 120000 gives "2 min", and 7200000 gives "2 h".
std::string DescribeAge(uint32_t ms) {
  const uint32_t s = ms / 1000;
  if (s < 120) return std::to_string(s) + " s";
  if (s < 2 * 3600) return std::to_string(s / 60) + " min";
  return std::to_string(s / 3600) + " h";
}

std::string DescribeElapsed(uint32_t ms) {
  const uint32_t s = ms / 1000;
  char text[32];
  if (s < 3600) {
    std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
  } else {
    // Example: 3725000 ms is 3725 s, shown as "1:02:05".
    std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

std::string DescribeBytes(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 is the cut so the rounded text never shows "1000.0". For example, 999950 bytes gives
  // 999.95 KB, which moves on to "1.0 MB". Units stop at TB, and negative counts show as "0 B".
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string DescribeClock(int64_t seconds_of_day) {
  // The double modulo brings negative values into the day as well: -5 gives 86395, shown as
  // "23:59:55".
  const int64_t s = ((seconds_of_day % kDaySeconds) + kDaySeconds) % kDaySeconds;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

std::vector<std::string> StatusLog::Changes(const CameraStatus& status) {
  std::vector<std::string> lines;
  for (size_t slot = 0; slot < kStatusSlotCount; ++slot) {
    const StatusItem& item = status.items[slot];
    const std::pair<uint8_t, uint32_t> key{item.kind, item.serial};
    if (key == last_[slot]) continue;
    // Read before last_ is overwritten, so a slot falling quiet can tell whether it had been
    // active.
    const bool was_quiet = last_[slot].first == 0;
    last_[slot] = key;
    if (item.kind != 0) {
      lines.push_back(item.words);
    } else if (!was_quiet) {
      if (const char* words = QuietWords(slot)) lines.emplace_back(words);
    }
  }
  return lines;
}

}  // namespace ovix
