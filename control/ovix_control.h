#pragma once
// COvix: the control object a camera page embeds. It owns the viewer's state (shared with the
// workers), answers the page's script through IOvix, reads the page address when the container
// hands it its client site, and creates the windows that start and stop the viewer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_window.h"
#include "framework/com.h"
#include "state/viewer_state.h"

namespace ovix {

class COvix {
 public:
  COvix();
  // Destroys the windows (which stops the viewer) and stops a viewer the script started
  // without a window, so no worker outlives its control unasked.
  ~COvix();
  COvix(const COvix&) = delete;
  COvix& operator=(const COvix&) = delete;

  // ---- IOvix, in vtable order. Every member returns S_OK. ----
  HRESULT snapshot();
  HRESULT GetImgWidth(int32_t* out_width);
  HRESULT get_Port(uint16_t* pVal);
  HRESULT put_Port(uint16_t newVal);
  HRESULT get_IP(Bstr* pVal);
  HRESULT put_IP(const Bstr& newVal);
  HRESULT get_video_on(uint8_t* pVal);
  HRESULT put_video_on(uint8_t newVal);
  HRESULT get_mdpc(uint8_t* pVal);
  HRESULT put_mdpc(uint8_t newVal);
  HRESULT get_cookies(Bstr* pVal);
  HRESULT put_cookies(const Bstr& newVal);
  HRESULT get_webcamID(Bstr* pVal);
  HRESULT put_webcamID(const Bstr& newVal);
  HRESULT get_audio_on(uint8_t* pVal);
  HRESULT put_audio_on(uint8_t newVal);
  HRESULT get_ShowText(uint8_t* pVal);  // stores nothing
  HRESULT put_ShowText(uint8_t newVal);
  HRESULT get_account(Bstr* pVal);  // stores nothing
  HRESULT put_account(const Bstr& newVal);
  HRESULT get_password(Bstr* pVal);  // stores nothing
  HRESULT put_password(const Bstr& newVal);
  HRESULT get_img_width(int32_t* pVal);
  HRESULT put_img_width(int32_t newVal);  // no effect
  HRESULT get_img_height(int32_t* pVal);
  HRESULT put_img_height(int32_t newVal);  // no effect
  HRESULT get_Authorization(Bstr* pVal);   // stores nothing
  HRESULT put_Authorization(const Bstr& newVal);
  HRESULT get_AudioPort(uint16_t* pVal);
  HRESULT put_AudioPort(uint16_t newVal);
  HRESULT get_UserOnLine(uint8_t* pVal);
  HRESULT put_UserOnLine(uint8_t newVal);  // no effect
  HRESULT put_back_ground_img(const Bstr& newVal);
  HRESULT Start();
  HRESULT Stop();
  HRESULT Image_html();
  HRESULT zoom_html();
  HRESULT Record_html();
  HRESULT MD1_html();
  HRESULT MD2_html();
  HRESULT MDset_html();
  HRESULT Motor_up();
  HRESULT Motor_down();
  HRESULT Motor_left();
  HRESULT Motor_right();
  HRESULT Motor_center();
  HRESULT Motor_cruise();

  // ---- Identity ----
  // The interfaces the object answers, in the order of its interface map (IUnknown besides).
  static const std::vector<std::string_view>& InterfaceMap();
  // S_OK for an interface the object answers, else E_NOINTERFACE.
  static HRESULT QueryInterface(std::string_view iid);

  // ---- IObjectSafety ----
  HRESULT GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported,
                                    uint32_t* enabled) const;
  HRESULT SetInterfaceSafetyOptions(std::string_view iid, uint32_t mask, uint32_t enabled);

  // ---- IOleObject ----
  // Reads the page address from the site's container moniker, then keeps the site.
  HRESULT SetClientSite(std::shared_ptr<ClientSite> site);
  HRESULT GetClientSite(std::shared_ptr<ClientSite>* site) const;
  // The extent, in HIMETRIC units.
  HRESULT SetExtent(uint32_t cx, uint32_t cy);
  HRESULT GetExtent(uint32_t* cx, uint32_t* cy) const;

  // ---- IPersistStreamInit / IPersistStorage: only "_cx" and "_cy" are kept ----
  // Layout: a 32-bit version word, then _cx and _cy, each 32-bit little-endian.
  static constexpr uint32_t kPersistVersion = 0x00010000;
  static constexpr size_t kPersistSize = 12;
  HRESULT InitNew();
  HRESULT Save(std::vector<uint8_t>* stream) const;
  HRESULT Load(const std::vector<uint8_t>& stream);

  // ---- In-place activation ----
  // Creates the control window (its creation handler starts the viewer).
  HRESULT CreateControlWindow(int32_t width, int32_t height);
  // Destroys it (video_window's destruction stops the viewer).
  HRESULT DestroyControlWindow();
  HRESULT SetObjectRects(const Rect& position);
  bool has_window() const { return window_.exists(); }
  // The windows, for the container that delivers their messages.
  ControlWindow& control_window() { return window_; }

  // ---- Container switches ----
  // The container shows the camera live: no pacing pause, stale frames skipped (the control's
  // own pacing is kept otherwise).
  void SetLiveEdge(bool live) { vs_->live_edge.store(live ? 1 : 0); }
  // The video of the recordings started from now on: the shown pictures as I420 (the default)
  // or the camera's own JPEG pictures. A recording that runs keeps its format.
  void SetRecordingFormat(RecordingFormat format) { vs_->recorder.record_format.store(format); }
  RecordingFormat recording_format() const { return vs_->recorder.record_format.load(); }

  ViewerState& state() { return *vs_; }
  const ViewerState& state() const { return *vs_; }
  uint8_t instance_number() const { return vs_->instance_number; }
  // Why the last page address was refused (empty: taken, or none given), for the container to
  // tell the user.
  const std::string& page_address_refusal() const { return page_address_refusal_; }

  // ---- For a container of several controls ----
  // Whether the control's sound is heard. The control runs exactly as before (its sound is
  // received, played, and recorded); muted, its sound device plays silence. Heard at first.
  void SetSoundMuted(bool muted);
  bool sound_muted() const;

 private:
  void FinalConstruct();

  std::shared_ptr<ViewerState> vs_;
  ControlWindow window_;
  ObjectSafety safety_;
  std::shared_ptr<ClientSite> client_site_;
  std::string page_address_refusal_;
  uint32_t extent_cx_ = 5080;  // two inches, the framework's default
  uint32_t extent_cy_ = 5080;
};

// The process-wide users-online byte UserOnLine last saw (0 before any frame).
uint8_t LastUsersOnline();

}  // namespace ovix
