#include "control/ovix_control.h"

#include "audio/audio_player.h"
#include "camera/motor_commands.h"
#include "control/dialog_hooks.h"
#include "control/page_address.h"
#include "control/viewer_lifecycle.h"
#include "framework/menu.h"
#include "framework/window.h"
#include "media/byte_order.h"
#include "view/painter.h"

namespace ovix {

namespace {

// Objects of a process are numbered 1, 2, ... 254, 0, 1, ...
std::atomic<uint8_t> g_object_counter{0};
std::atomic<uint8_t> g_last_users_online{0};

uint8_t NextInstanceNumber() {
  uint8_t current = g_object_counter.load();
  uint8_t next = 0;
  do {
    next = static_cast<uint8_t>((current + 1) % 255);
  } while (!g_object_counter.compare_exchange_weak(current, next));
  return next;
}

// Script text into a fixed 8-bit field, as the wide-to-multibyte conversion does it: each unit
// up to U+00FF is the byte of the same value; the conversion ends at the value's end (or NUL),
// at the field's width less one byte (the field always keeps its NUL), or at the first unit
// above U+00FF. In that last case the bytes converted so far stay and no terminator is written,
// so the old text shows through behind them in a field that is not cleared first.
template <size_t N>
void ConvertInto(SharedText<N>& field, const Bstr& value) {
  const std::u16string& text = value.str();
  size_t i = 0;
  for (; i < text.size() && i < N - 1 && text[i] != 0; ++i) {
    if (text[i] > 0xFF) return;
    field.Set(i, static_cast<char>(text[i]));
  }
  field.Set(i, 0);
}

// The stored 8-bit text back into a new BSTR, byte for byte, at most N characters.
template <size_t N>
Bstr ConvertFrom(const SharedText<N>& field) {
  std::u16string text;
  for (size_t i = 0; i < N; ++i) {
    const auto byte = static_cast<uint8_t>(field.Get(i));
    if (byte == 0) break;
    text.push_back(static_cast<char16_t>(byte));
  }
  return Bstr(std::move(text));
}

}  // namespace

uint8_t LastUsersOnline() {
  return g_last_users_online.load();
}

COvix::COvix()
    // POSIX sockets need no start-up call, so construction begins with the state, which is
    // value-initialised: every field starts zeroed.
    : vs_(std::make_shared<ViewerState>()),
      window_(vs_),
      safety_([](std::string_view iid) { return QueryInterface(iid); }) {
  ViewerState& vs = *vs_;
  vs.background_path.Assign("c:\\tmp\\webcam\\empty.jpg");
  vs.video_on.store(0);
  vs.port.store(80);
  vs.audio_port.store(1500);
  vs.audio_on.store(0);
  vs.current_frame.store(nullptr);
  vs.cookie.Assign("BaseTicket11111");
  vs.mdpc.store('n');
  vs.authorization.Clear();
  vs.account.Clear();
  vs.password.Clear();
  // Only the old consumer-line systems showed every overlay regardless of ShowText.
  vs.old_windows = 0;
  FinalConstruct();
}

void COvix::FinalConstruct() {
  vs_->instance_number = NextInstanceNumber();
}

COvix::~COvix() {
  window_.Destroy();
  if (vs_->counted || LiveWorkerCount(*vs_) != 0) ovix::Stop(*vs_);
  // A stop with both switches off runs the set-up steps again, which load the menu anew; the
  // menu belongs to the window thread, so it goes with the control, not with a late worker.
  vs_->popup_menu = nullptr;
  DestroyMenu(vs_->menu_handle);
  // A later control may get the same state address; it starts heard.
  SetPlayerMuted(*vs_, false);
}

void COvix::SetSoundMuted(bool muted) {
  SetPlayerMuted(*vs_, muted);
}

bool COvix::sound_muted() const {
  return PlayerMuted(*vs_);
}

// ---- IOvix ----

HRESULT COvix::snapshot() {
  ViewerState& vs = *vs_;
  vs.snapshot_with_source.store(0);
  vs.snapshot_request.store(1);
  RequestRepaint(vs);
  return S_OK;
}

HRESULT COvix::GetImgWidth(int32_t* out_width) {
  // The picture width is reported by img_width; this member never knew it.
  if (out_width != nullptr) *out_width = 0;
  return S_OK;
}

HRESULT COvix::get_Port(uint16_t* pVal) {
  if (pVal != nullptr) *pVal = static_cast<uint16_t>(vs_->port.load());
  return S_OK;
}

HRESULT COvix::put_Port(uint16_t newVal) {
  vs_->port.store(newVal);
  return S_OK;
}

HRESULT COvix::get_IP(Bstr* pVal) {
  if (pVal != nullptr) *pVal = ConvertFrom(vs_->host);
  return S_OK;
}

HRESULT COvix::put_IP(const Bstr& newVal) {
  ConvertInto(vs_->host, newVal);
  return S_OK;
}

HRESULT COvix::get_video_on(uint8_t* pVal) {
  if (pVal != nullptr) *pVal = vs_->video_on.load();
  return S_OK;
}

HRESULT COvix::put_video_on(uint8_t newVal) {
  vs_->video_on.store(newVal);
  return S_OK;
}

HRESULT COvix::get_mdpc(uint8_t* pVal) {
  if (pVal != nullptr) *pVal = vs_->mdpc.load() == 'y' ? 1 : 0;
  return S_OK;
}

HRESULT COvix::put_mdpc(uint8_t newVal) {
  if (newVal == 1) vs_->mdpc.store('y');
  if (newVal == 0) vs_->mdpc.store('n');
  return S_OK;
}

HRESULT COvix::get_cookies(Bstr* pVal) {
  if (pVal != nullptr) *pVal = ConvertFrom(vs_->cookie);
  return S_OK;
}

HRESULT COvix::put_cookies(const Bstr& newVal) {
  ConvertInto(vs_->cookie, newVal);
  return S_OK;
}

HRESULT COvix::get_webcamID(Bstr* pVal) {
  if (pVal != nullptr) *pVal = ConvertFrom(vs_->camera_id);
  return S_OK;
}

HRESULT COvix::put_webcamID(const Bstr& newVal) {
  ConvertInto(vs_->camera_id, newVal);
  return S_OK;
}

HRESULT COvix::get_audio_on(uint8_t* pVal) {
  if (pVal != nullptr) *pVal = vs_->audio_on.load();
  return S_OK;
}

HRESULT COvix::put_audio_on(uint8_t newVal) {
  vs_->audio_on.store(newVal);
  return S_OK;
}

HRESULT COvix::get_ShowText(uint8_t*) {
  return S_OK;
}

HRESULT COvix::put_ShowText(uint8_t newVal) {
  // Bits 6 and 7 have no switch.
  for (int k = 0; k < 6; ++k) {
    vs_->overlay_switches[k].store(newVal == 0 ? 0 : static_cast<uint8_t>((newVal >> k) & 1));
  }
  return S_OK;
}

HRESULT COvix::get_account(Bstr*) {
  return S_OK;
}

HRESULT COvix::put_account(const Bstr& newVal) {
  vs_->account.Clear();
  ConvertInto(vs_->account, newVal);
  return S_OK;
}

HRESULT COvix::get_password(Bstr*) {
  return S_OK;
}

HRESULT COvix::put_password(const Bstr& newVal) {
  vs_->password.Clear();
  ConvertInto(vs_->password, newVal);
  return S_OK;
}

HRESULT COvix::get_img_width(int32_t* pVal) {
  const uint8_t* frame = vs_->current_frame.load();
  int32_t width = 0;
  if (frame != nullptr) {
    const uint16_t w = StreamFrameHeader(frame).Width();
    width = (w >= 1 && w <= 1600) ? w : 0;
  }
  if (pVal != nullptr) *pVal = width;
  return S_OK;
}

HRESULT COvix::put_img_width(int32_t) {
  return S_OK;
}

HRESULT COvix::get_img_height(int32_t* pVal) {
  const uint8_t* frame = vs_->current_frame.load();
  int32_t height = 0;
  if (frame != nullptr) {
    // The receiver may be refilling the buffer: the header reads stale values, never torn ones.
    const StreamFrameHeader header(frame);
    const uint16_t w = header.Width();
    uint16_t h = header.Height();
    // The camera's 640 x 240 format is a half-height picture of a 640 x 480 scene.
    if (w == 640 && h == 240) h = 480;
    height = (h >= 1 && h <= 1200) ? h : 0;
  }
  if (pVal != nullptr) *pVal = height;
  return S_OK;
}

HRESULT COvix::put_img_height(int32_t) {
  return S_OK;
}

HRESULT COvix::get_Authorization(Bstr*) {
  return S_OK;
}

HRESULT COvix::put_Authorization(const Bstr& newVal) {
  vs_->authorization.Clear();
  ConvertInto(vs_->authorization, newVal);
  return S_OK;
}

HRESULT COvix::get_AudioPort(uint16_t* pVal) {
  if (pVal != nullptr) *pVal = static_cast<uint16_t>(vs_->audio_port.load());
  return S_OK;
}

HRESULT COvix::put_AudioPort(uint16_t newVal) {
  vs_->audio_port.store(newVal);
  return S_OK;
}

HRESULT COvix::get_UserOnLine(uint8_t* pVal) {
  if (const uint8_t* frame = vs_->current_frame.load(); frame != nullptr) {
    g_last_users_online.store(StreamFrameHeader(frame).UsersOnline());
  }
  if (pVal != nullptr) *pVal = g_last_users_online.load();
  return S_OK;
}

HRESULT COvix::put_UserOnLine(uint8_t) {
  return S_OK;
}

HRESULT COvix::put_back_ground_img(const Bstr& newVal) {
  ConvertInto(vs_->background_path, newVal);
  return S_OK;
}

HRESULT COvix::Start() {
  ovix::Start(*vs_);
  return S_OK;
}

HRESULT COvix::Stop() {
  ovix::Stop(*vs_);
  return S_OK;
}

HRESULT COvix::Image_html() {
  if (vs_->stop_flag.load() == 0) ShowPictureSettingsDialog(*vs_);
  return S_OK;
}

HRESULT COvix::zoom_html() {
  if (vs_->stop_flag.load() == 0) ToggleZoom(*vs_);
  return S_OK;
}

HRESULT COvix::Record_html() {
  if (vs_->stop_flag.load() == 0) ShowRecordingDialog(*vs_);
  return S_OK;
}

HRESULT COvix::MD1_html() {
  ArmSelection(*vs_, 2);
  return S_OK;
}

HRESULT COvix::MD2_html() {
  ArmSelection(*vs_, 3);
  return S_OK;
}

HRESULT COvix::MDset_html() {
  if (vs_->stop_flag.load() == 0) ShowMotionDetectionDialog(*vs_);
  return S_OK;
}

HRESULT COvix::Motor_up() {
  SendMotorCommand(*vs_, 0);
  return S_OK;
}

HRESULT COvix::Motor_down() {
  SendMotorCommand(*vs_, 1);
  return S_OK;
}

HRESULT COvix::Motor_left() {
  SendMotorCommand(*vs_, 2);
  return S_OK;
}

HRESULT COvix::Motor_right() {
  SendMotorCommand(*vs_, 3);
  return S_OK;
}

HRESULT COvix::Motor_center() {
  SendMotorCommand(*vs_, 4);
  return S_OK;
}

HRESULT COvix::Motor_cruise() {
  SendMotorCommand(*vs_, 5);
  return S_OK;
}

// ---- Identity ----

const std::vector<std::string_view>& COvix::InterfaceMap() {
  static const std::vector<std::string_view> kMap = {
      "IOvix",
      "IDispatch",
      "IPersistStreamInit",
      "IPersist",
      "IOleControl",
      "IOleObject",
      "IOleInPlaceActiveObject",
      "IOleWindow",
      "IViewObjectEx",
      "IViewObject2",
      "IViewObject",
      "IOleInPlaceObjectWindowless",
      "IOleInPlaceObject",
      "IPersistStorage",
      "ISpecifyPropertyPages",
      "IQuickActivate",
      "IDataObject",
      "IProvideClassInfo2",
      "IProvideClassInfo",
      "IObjectSafety",
      "ISupportErrorInfo",
  };
  return kMap;
}

HRESULT COvix::QueryInterface(std::string_view iid) {
  if (iid == "IUnknown") return S_OK;
  for (std::string_view name : InterfaceMap()) {
    if (name == iid) return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT COvix::GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported,
                                         uint32_t* enabled) const {
  return safety_.GetInterfaceSafetyOptions(iid, supported, enabled);
}

HRESULT COvix::SetInterfaceSafetyOptions(std::string_view iid, uint32_t mask, uint32_t enabled) {
  return safety_.SetInterfaceSafetyOptions(iid, mask, enabled);
}

// ---- IOleObject ----

HRESULT COvix::SetClientSite(std::shared_ptr<ClientSite> site) {
  page_address_refusal_ = ReadPageAddress(*vs_, site.get());
  client_site_ = std::move(site);
  return S_OK;
}

HRESULT COvix::GetClientSite(std::shared_ptr<ClientSite>* site) const {
  if (site == nullptr) return E_POINTER;
  *site = client_site_;
  return S_OK;
}

HRESULT COvix::SetExtent(uint32_t cx, uint32_t cy) {
  extent_cx_ = cx;
  extent_cy_ = cy;
  return S_OK;
}

HRESULT COvix::GetExtent(uint32_t* cx, uint32_t* cy) const {
  if (cx == nullptr || cy == nullptr) return E_POINTER;
  *cx = extent_cx_;
  *cy = extent_cy_;
  return S_OK;
}

// ---- Persistence ----

HRESULT COvix::InitNew() {
  extent_cx_ = 5080;
  extent_cy_ = 5080;
  return S_OK;
}

HRESULT COvix::Save(std::vector<uint8_t>* stream) const {
  if (stream == nullptr) return E_POINTER;
  for (uint32_t v : {kPersistVersion, extent_cx_, extent_cy_}) {
    uint8_t bytes[4];
    WriteLe32(bytes, v);
    stream->insert(stream->end(), bytes, bytes + 4);
  }
  return S_OK;
}

HRESULT COvix::Load(const std::vector<uint8_t>& stream) {
  if (stream.size() < kPersistSize) return E_FAIL;
  auto word = [&](size_t at) { return ReadLe32(stream.data() + at); };
  if (word(0) != kPersistVersion) return E_FAIL;
  extent_cx_ = word(4);
  extent_cy_ = word(8);
  return S_OK;
}

// ---- In-place activation ----

HRESULT COvix::CreateControlWindow(int32_t width, int32_t height) {
  return window_.Create(width, height) ? S_OK : E_UNEXPECTED;
}

HRESULT COvix::DestroyControlWindow() {
  window_.Destroy();
  return S_OK;
}

HRESULT COvix::SetObjectRects(const Rect& position) {
  window_.SetObjectRects(position);
  return S_OK;
}

}  // namespace ovix
