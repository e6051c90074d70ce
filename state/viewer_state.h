#pragma once
// The viewer's single state record. Everything the picture path needs is inline, so a running
// viewer allocates nothing per frame. Workers receive it by reference and coordinate through its
// fields; fields that one thread writes while another reads are atomics or SharedText.
#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/window.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "state/recorder_state.h"
#include "state/shared_text.h"
#include "state/stream_frame_header.h"
#include "state/viewer_hooks.h"
#include "state/viewers.h"

namespace ovix {

struct PointerQueue;
struct JpegDecoder;
struct WaveOut;
struct DeviceContext;
struct Picture;

constexpr uint32_t kFrameBufferSize = 133120;
constexpr uint32_t kFrameHeaderSize = StreamFrameHeader::kSize;
constexpr uint32_t kFramePayloadCapacity = kFrameBufferSize - kFrameHeaderSize;
constexpr int kFrameBufferCount = 10;
constexpr int kCommandSlotCount = 10;
constexpr int kCommandTextSize = 256;
constexpr int kSettingsCount = 10;
constexpr int kSettingsNameSize = 16;
constexpr uint32_t kPictureMaxWidth = 720;
constexpr uint32_t kPictureMaxHeight = 576;
constexpr uint32_t kPicturePixelBytes = kPictureMaxWidth * kPictureMaxHeight * 3;
constexpr int kOverlayBlockSize = StreamFrameHeader::kOverlaySize;
constexpr int kAudioSlotCount = 4;
constexpr uint32_t kAudioSlotSize = 4040;

// The 40-byte bitmap information header of a decoded picture. Width, height and image size are
// read by painters and the recorder while the decode thread fills the hidden slot.
struct BitmapInfo {
  uint32_t size = 40;
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  uint16_t planes = 1;
  uint16_t bit_count = 24;
  uint32_t compression = 0;
  std::atomic<uint32_t> size_image{0};
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
};

// One decoded picture: 24-bit, bottom row first, rows of exactly width * 3 bytes.
struct PictureSlot {
  uint8_t file_header[14] = {};
  BitmapInfo bitmap_info;
  std::atomic<uint32_t> frame_info[3] = {};
  uint8_t overlay[kOverlayBlockSize] = {};
  alignas(64) uint8_t pixels[kPicturePixelBytes] = {};
  // The camera's JPEG image of this picture, kept with it for snapshots with source: the frame
  // buffer it came from goes back to the receiver as soon as the picture is shown.
  uint8_t jpeg[kFramePayloadCapacity] = {};
  std::atomic<uint32_t> jpeg_length{0};
};

struct AtomicRect {
  std::atomic<int32_t> left{0};
  std::atomic<int32_t> top{0};
  std::atomic<int32_t> right{0};
  std::atomic<int32_t> bottom{0};
  Rect Load() const { return Rect{left.load(), top.load(), right.load(), bottom.load()}; }
  void Store(const Rect& r) {
    left.store(r.left);
    top.store(r.top);
    right.store(r.right);
    bottom.store(r.bottom);
  }
};

// The open picture-settings dialog's controls and the camera's target luminance it shows.
struct PictureDialogState {
  WindowHandle image_dialog = nullptr;
  WindowHandle setting_controls[kSettingsCount] = {};
  WindowHandle setting_labels[kSettingsCount] = {};
  uint8_t target_y_default = 0;
  uint8_t target_y = 0;
  WindowHandle ev_scrollbar = nullptr;
  WindowHandle ev_label = nullptr;
};

// Owned jointly by the control and every worker (std::make_shared), so that a tear-down after a
// timed-out stop never frees memory a straggling worker still uses.
struct ViewerState : std::enable_shared_from_this<ViewerState> {
  // ---- control/: lifecycle, switches, page address, window and menu, settings ----
  std::atomic<uint8_t> stop_flag{0};
  uint8_t instance_number = 0;
  uint8_t old_windows = 0;
  std::atomic<uint8_t> video_on{0};
  std::atomic<uint8_t> audio_on{0};

  // Connection parameters from the page address and the properties.
  SharedText<128> host;
  std::atomic<uint32_t> port{0};
  std::atomic<uint32_t> audio_port{0};
  SharedText<16> cookie;
  SharedText<16> camera_id;
  std::atomic<char> mdpc{0};
  SharedText<128> authorization;
  SharedText<16> account;
  SharedText<16> password;
  SharedText<256> background_path;
  std::atomic<uint8_t> overlay_switches[6] = {};

  WindowHandle video_window = nullptr;
  MenuHandle popup_menu = nullptr;
  MenuHandle menu_handle = nullptr;

  // Worker threads; each clears its own handle as its last act.
  std::atomic<ThreadHandle> receiver_thread{nullptr};
  std::atomic<ThreadHandle> decoder_thread{nullptr};
  std::atomic<ThreadHandle> command_thread{nullptr};
  std::atomic<ThreadHandle> audio_thread{nullptr};
  std::atomic<ThreadHandle> player_thread{nullptr};
  std::atomic<ThreadHandle> keepalive_thread{nullptr};
  std::atomic<ThreadHandle> recorder_thread{nullptr};
  // Signalled by Stop and cleared by Start: network waits in progress end at once.
  Waker stop_waker;
  // This viewer's JPEG decoder, made by its first Start and kept for the viewer's life, so the
  // camera's quantisation tables carry over a Stop and Start. Attached while the viewer runs
  // (tear-down may run twice: it is detached once).
  std::shared_ptr<JpegDecoder> jpeg_decoder;
  bool decoder_attached = false;
  // This viewer is counted in running_viewers.
  bool counted = false;

  // Queues, created by Start and destroyed by Stop once the workers are gone.
  PointerQueue* frame_queue = nullptr;
  PointerQueue* audio_queue = nullptr;
  PointerQueue* command_queue = nullptr;

  // Settings table (names fixed at load; values changed by the dialogs and the snapshot counters).
  char settings_names[kSettingsCount][kSettingsNameSize] = {};
  std::atomic<int32_t> settings_values[kSettingsCount] = {};
  // The table came from the index file and has not been saved since: only such a table is saved,
  // so a table that was never loaded cannot overwrite the file.
  bool settings_loaded = false;

  // ---- link/: receive buffers, command slots, the status line ----
  // Command slots: the busy byte is the slot's ownership flag.
  std::atomic<uint8_t> command_busy[kCommandSlotCount] = {};
  char command_text[kCommandSlotCount][kCommandTextSize] = {};

  // Video stream receive buffers and the fill state of the one being filled.
  alignas(64) uint8_t frame_buffers[kFrameBufferCount][kFrameBufferSize] = {};
  uint32_t frame_fill = 0;
  uint32_t frame_expected = 0;
  std::atomic<uint8_t*> current_frame{nullptr};
  // Written by the receiver (connection) and the decode thread (frame rate).
  SharedText<256> status_text;
  // Why the video streams break before their first frame (StreamTrouble); 0 once a frame came.
  std::atomic<uint8_t> stream_trouble{0};
  // What the receiver is doing (LinkPhase), for a container's status display: connection
  // attempts and streams broken early since the last frame, since when the camera cannot be
  // reached (0: it can), and when the next attempt starts while it pauses. Written by the
  // receiver only.
  std::atomic<uint8_t> link_phase{0};
  std::atomic<uint32_t> link_attempts{0};
  std::atomic<uint32_t> link_early_breaks{0};
  std::atomic<uint32_t> link_down_tick{0};
  std::atomic<uint32_t> link_retry_tick{0};

  // ---- video/: decoded pictures, display pacing, the frame's fields ----
  PictureSlot pictures[2];
  std::atomic<uint8_t> shown_picture{0};
  // Pictures the decode thread has shown since the start and the tick of the last one, for
  // containers (read only there).
  std::atomic<uint32_t> pictures_shown{0};
  std::atomic<uint32_t> picture_tick{0};
  alignas(64) uint8_t work_picture[kPicturePixelBytes] = {};
  // Set by a container that shows the camera live: the decode thread then takes no pacing pause
  // and shows the newest of the frames waiting, giving the older ones back at once.
  std::atomic<uint8_t> live_edge{0};
  float pause_ms = 0;
  uint32_t pause_min = 0;
  uint32_t pause_max = 0;
  float pause_step = 0;
  uint32_t queue_target = 0;
  uint32_t fps_frames = 0;
  uint32_t fps_time = 0;
  std::atomic<uint16_t> picture_format{0};
  std::atomic<uint16_t> stream_number{0};
  std::atomic<int32_t> motion_event{0};

  // ---- view/: painting, selection, snapshots, motion set-up ----
  AtomicRect view_rect;
  WindowHandle paint_window = nullptr;
  DeviceContext* paint_dc = nullptr;
  Picture* background_picture = nullptr;
  std::atomic<int32_t> paint_count{0};
  std::atomic<int32_t> drag_state{0};
  std::atomic<int32_t> view_mode{0};
  std::atomic<int32_t> drag_start_x{0};
  std::atomic<int32_t> drag_start_y{0};
  std::atomic<int32_t> drag_end_x{0};
  std::atomic<int32_t> drag_end_y{0};
  std::atomic<int32_t> snapshot_request{0};
  std::atomic<int32_t> snapshot_with_source{0};
  // Snapshots saved or failed so far; the last one's SnapshotResult, file (a control path) and
  // tick.
  std::atomic<uint32_t> snapshots_done{0};
  std::atomic<uint8_t> snapshot_result{0};
  SharedText<64> snapshot_file;
  std::atomic<uint32_t> snapshot_tick{0};
  // Motion pictures are held back for want of disk space (said once in the status line).
  std::atomic<uint8_t> motion_pictures_stopped{0};
  std::atomic<uint8_t> md_sensitivity[2] = {};
  WindowHandle md_edit_windows[2] = {};

  // ---- camera/: picture-settings dialog ----
  PictureDialogState picture_dialog;

  // ---- record/: the recorder and its dialog ----
  RecorderState recorder;

  // ---- audio/: the exchange, its keep-alive and the player ----
  std::atomic<uint8_t> keepalive_stop{0};
  std::atomic<Socket> audio_socket{kInvalidSocket};
  alignas(8) uint8_t audio_slots[kAudioSlotCount][kAudioSlotSize] = {};
  std::atomic<int32_t> audio_slot_index{0};
  SocketAddress audio_peer;
  std::atomic<Semaphore*> audio_arrived{nullptr};
  std::atomic<int32_t> audio_pending{0};
  std::atomic<Event*> player_event{nullptr};
  WaveOut* wave_out = nullptr;

  // The decode thread's painter when a test hands its own, and the workers' test points.
  ViewerHooks hooks;

  ViewerState() = default;
  ~ViewerState();
  ViewerState(const ViewerState&) = delete;
  ViewerState& operator=(const ViewerState&) = delete;
};

}  // namespace ovix
