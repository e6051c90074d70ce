/*
 * An ImGui form for adding or editing one camera entry. Open copies the entry into fixed-size text
 * buffers, Draw renders the form each frame and reports Save or Cancel, and Typed turns the
 * buffers back into an entry. The Try button runs a CameraProbe on a worker thread; its result
 * text and busy flag are shared under try_mu_. JoinTry cancels and joins that thread, and it runs
 * before a reopen, a close, a new try and destruction. Draw also records each named item's screen
 * rectangle for ItemRect, and drops the rectangles whenever the form's height changes.
 */
#include "apps/view/camera_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apps/cameras/camera_probe.h"

namespace ovix {

namespace {

// The form's fixed width and the column where every field starts after its label.
constexpr float kFormWidth = 380;
constexpr float kLabelWidth = 110;

// Copies at most N - 1 bytes and always terminates, so longer text is cut: with N = 8,
// "abcdefghij" becomes "abcdefg".
template <size_t N>
void Fill(char (&buffer)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// A port field: empty takes the default shown as its hint; anything else that is no number in
// range reads as 0, which the list's check names.
int32_t PortOf(const char* text, int32_t empty) {
  // strtol must consume the whole text: "12a" stops at 'a' and "70000" is out of range, so both
  // give 0.
  if (text[0] == 0) return empty;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return (*end == 0 && n >= 1 && n <= 65535) ? static_cast<int32_t>(n) : 0;
}

}  // namespace

CameraDialog::CameraDialog() = default;

// The worker thread captures this, so it must be joined before the members it writes are
// destroyed.
CameraDialog::~CameraDialog() {
  JoinTry();
}

void CameraDialog::Open(int tile, const CameraEntry& entry) {
  // Joined first so that an earlier try cannot write try_words_ after it has been cleared for the
  // new entry.
  JoinTry();
  open_ = true;
  tile_ = tile;
  // The More section starts open only when the entry already uses one of its fields.
  more_ = !entry.camera_id.empty() || !entry.extra.empty();
  Fill(name_, entry.name);
  Fill(host_, entry.host);
  // A new camera shows the defaults as hints, so the user types into empty fields.
  Fill(port_, tile < 0 && entry.port == 80 ? "" : std::to_string(entry.port));
  Fill(account_, entry.account);
  Fill(password_, entry.password);
  sound_ = entry.sound;
  record_format_ = entry.record_format;
  // Same hint rule as the port: a new camera's 1500 shows as an empty field with the hint.
  Fill(audio_port_, tile < 0 && entry.audio_port == 1500 ? "" : std::to_string(entry.audio_port));
  Fill(camera_id_, entry.camera_id);
  Fill(extra_, entry.extra);
  error_.clear();
  rects_.clear();
  // The lock keeps the rule that try_words_ is only touched under try_mu_.
  std::lock_guard lock(try_mu_);
  try_words_.clear();
}

void CameraDialog::Close() {
  JoinTry();
  open_ = false;
  rects_.clear();
}

CameraEntry CameraDialog::Typed() const {
  CameraEntry e;
  e.name = name_;
  e.host = host_;
  e.port = PortOf(port_, 80);
  e.account = account_;
  e.password = password_;
  e.sound = sound_;
  e.audio_port = PortOf(audio_port_, 1500);
  e.camera_id = camera_id_;
  e.extra = extra_;
  e.record_format = record_format_;
  return e;
}

// The typed entry is captured by value, so edits made while the probe runs do not reach it.
void CameraDialog::StartTry() {
  JoinTry();
  const CameraEntry entry = Typed();
  probe_ = std::make_unique<CameraProbe>();
  {
    std::lock_guard lock(try_mu_);
    trying_ = true;
    try_words_ = "Trying " + entry.host + ":" + std::to_string(entry.port) + "...";
  }
  // The raw probe pointer stays valid because probe_ is only reset in JoinTry, after the join.
  try_thread_ = std::thread([this, entry, probe = probe_.get()] {
    const ProbeOutcome outcome = probe->Run(entry, kTryLimitMs);
    std::lock_guard lock(try_mu_);
    try_words_ = outcome.words;
    trying_ = false;
  });
}

void CameraDialog::JoinTry() {
  // Cancel comes before join so that a probe waiting up to kTryLimitMs can return early instead of
  // blocking the UI thread.
  if (probe_ != nullptr) probe_->Cancel();
  if (try_thread_.joinable()) try_thread_.join();
  probe_.reset();
  std::lock_guard lock(try_mu_);
  trying_ = false;
}

std::string CameraDialog::try_words() const {
  std::lock_guard lock(try_mu_);
  return try_words_;
}

bool CameraDialog::trying() const {
  std::lock_guard lock(try_mu_);
  return trying_;
}

// False while the form is closed or when the item has not been drawn since the rectangles were
// last cleared.
bool CameraDialog::ItemRect(const std::string& item, Rect* out) const {
  auto it = rects_.find(item);
  if (!open_ || it == rects_.end()) return false;
  *out = it->second;
  return true;
}

// Takes the bounds of the item ImGui drew last, so it must follow that item directly; the corners
// are rounded to whole pixels.
void CameraDialog::Remember(const std::string& item) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  rects_[item] =
      Rect{static_cast<int32_t>(std::lround(a.x)), static_cast<int32_t>(std::lround(a.y)),
           static_cast<int32_t>(std::lround(b.x)), static_cast<int32_t>(std::lround(b.y))};
}

CameraDialog::Action CameraDialog::Draw(const Box& over, float window_width, float window_height,
                                        CameraEntry* entry) {
  if (!open_) return Action::kNone;
  // As large as the form wants, no larger than the window (it scrolls then), centred over its
  // tile and kept inside the window.
  const float w = std::min(kFormWidth, window_width), h = std::min(wanted_height_, window_height);
  // The max with 0 keeps the clamp range valid when the form is as wide as the window or wider:
  // with a 300-wide window and w = 300, x is pinned to 0.
  const float x = std::clamp(over.x + (over.w - w) / 2, 0.0f, std::max(0.0f, window_width - w));
  const float y = std::clamp(over.y + (over.h - h) / 2, 0.0f, std::max(0.0f, window_height - h));
  ImGui::SetNextWindowPos(ImVec2(std::floor(x), std::floor(y)), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
  ImGui::SetNextWindowFocus();
  bool keep = true;
  // The text after ### fixes the window's ImGui ID, so both titles name the same window.
  const char* title = tile_ < 0 ? "Add a camera###camera" : "Edit the camera###camera";
  ImGui::Begin(title, &keep,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_HorizontalScrollbar);
  // Closing the window with its close button counts as Cancel.
  Action action = keep ? Action::kNone : Action::kCancel;
  auto field = [&](const char* label, const char* item, char* buffer, size_t size,
                   ImGuiInputTextFlags flags = 0, const char* hint = nullptr) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kLabelWidth);
    ImGui::SetNextItemWidth(std::max(120.0f, kFormWidth - kLabelWidth - 20));
    const std::string id = std::string("##") + item;
    if (hint != nullptr) {
      ImGui::InputTextWithHint(id.c_str(), hint, buffer, size, flags);
    } else {
      ImGui::InputText(id.c_str(), buffer, size, flags);
    }
    Remember(item);
  };
  field("Name", "name", name_, sizeof name_, 0, "shown on the tile");
  field("Host", "host", host_, sizeof host_, 0, "name or address");
  field("Port", "port", port_, sizeof port_, ImGuiInputTextFlags_CharsDecimal, "80");
  field("Account", "account", account_, sizeof account_);
  {
    // The password's letters show as dots: the font draws '*' as a bullet while this field is
    // drawn and only then, so a star anywhere else (the controls' own texts) stays a star.
    ImFont* font = ImGui::GetFont();
    // The remap is made only when the font has the bullet glyph and its lookup table reaches '*'.
    const bool dots = font->FindGlyphNoFallback(0x2022) != nullptr && font->IndexLookup.Size > '*';
    const ImWchar star_index = dots ? font->IndexLookup['*'] : 0;
    const float star_advance = dots ? font->IndexAdvanceX['*'] : 0;
    if (dots) font->AddRemapChar('*', 0x2022);
    field("Password", "password", password_, sizeof password_, ImGuiInputTextFlags_Password);
    // The remap changes '*' in the font's tables, so the saved index and advance are written back
    // directly once the field is drawn.
    if (dots) {
      font->IndexLookup['*'] = star_index;
      font->IndexAdvanceX['*'] = star_advance;
    }
  }
  ImGui::Checkbox("Sound", &sound_);
  Remember("sound");
  ImGui::SameLine(kLabelWidth);
  // The audio port is greyed out while sound is off, but its text is kept.
  ImGui::BeginDisabled(!sound_);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("audio port");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80);
  ImGui::InputTextWithHint("##audio_port", "1500", audio_port_, sizeof audio_port_,
                           ImGuiInputTextFlags_CharsDecimal);
  Remember("audio_port");
  ImGui::EndDisabled();
  // Forcing the header to more_ every frame and then storing what it returns lets a click toggle
  // it while Open still decides how it starts.
  ImGui::SetNextItemOpen(more_, ImGuiCond_Always);
  more_ = ImGui::CollapsingHeader("More");
  Remember("more");
  if (more_) {
    field("Camera id", "camera_id", camera_id_, sizeof camera_id_, 0, "names its settings");
    field("Switches", "extra", extra_, sizeof extra_, 0, "e.g. MDPC=y");
  }
  ImGui::Separator();
  const bool trying = this->trying();
  // Try is disabled while a probe runs and while the host is empty.
  ImGui::BeginDisabled(trying || host_[0] == 0);
  if (ImGui::Button("Try", ImVec2(70, 0))) StartTry();
  ImGui::EndDisabled();
  Remember("try");
  const std::string words = try_words();
  if (!words.empty()) {
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(words.c_str());
    ImGui::PopTextWrapPos();
  }
  if (!error_.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(170, 0, 0, 255));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(error_.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  if (ImGui::Button("Save", ImVec2(70, 0))) {
    *entry = Typed();
    action = Action::kSave;
  }
  Remember("save");
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(70, 0))) action = Action::kCancel;
  Remember("cancel");
  // The height the form needs, for the next frame's size. Until it has it, the form moves and
  // where its items were is not kept.
  const float needed = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y + 2;
  // A change of a pixel or more means the next frame resizes and re-centres the window, so the
  // recorded rectangles would be stale.
  if (std::fabs(needed - wanted_height_) >= 1) rects_.clear();
  wanted_height_ = needed;
  ImGui::End();
  return action;
}

}  // namespace ovix
