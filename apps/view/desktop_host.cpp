#include "apps/view/desktop_host.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "apps/view/desktop_dialog.h"
#include "apps/view/desktop_imgui_renderer.h"
#include "apps/view/viewer_host.h"
#include "control/ovix_control.h"
#include "framework/com.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/menu.h"
#include "framework/messages.h"
#include "media/surface_image.h"

namespace ovix {

namespace {

using Clock = std::chrono::steady_clock;

// Mouse-message key state from SDL's button mask and modifiers.
uint32_t KeyState(uint32_t buttons, SDL_Keymod mods) {
  uint32_t keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
  if (mods & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mods & KMOD_CTRL) keys |= MK_CONTROL;
  return keys;
}

// A mouse position as a mouse message carries it: two unsigned 16-bit words.
intptr_t PointParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>(MakeWParam(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

}  // namespace

struct DesktopWindow::Impl {
  Impl(COvix& c, const DispatchTable& d, DesktopOptions o)
      : control(c), dispatch(d), options(std::move(o)) {}

  COvix& control;
  const DispatchTable& dispatch;
  DesktopOptions options;
  DesktopWindow* owner = nullptr;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_w = 0, texture_h = 0;
  ImGuiContext* imgui = nullptr;
  bool video_started = false;

  PopupMenuRunner previous_popup_runner;
  DialogRunner previous_dialog_runner;
  bool runners_installed = false;

  // The context menu while it is open.
  PopupRequest popup;
  bool popup_pending = false;  // asked for, not yet opened by ImGui
  bool popup_open = false;
  bool popup_close_asked = false;
  std::map<uint32_t, Rect> menu_rects;
  std::vector<uint32_t> commands;  // chosen, to be sent once the frame is over

  // Open dialogs, innermost last. The user drives the ones the window runs; a script's are
  // shown while its lines drive them, and take no input from the user.
  struct OpenDialog {
    WindowHandle handle;
    bool users;
  };
  std::vector<OpenDialog> dialogs;
  DialogDrawer dialog_drawer;
  bool has_focus = false;  // the SDL window has the keyboard

  uint32_t buttons = 0;  // SDL button mask, tracked from the events
  uint32_t pressed = 0;  // buttons pressed since the last frame, so a quick click is not lost
  int32_t mouse_x = -1, mouse_y = -1;
  bool hover_frame_owed = false;  // the mouse moved since the last frame
  uint32_t painted_invalidations = 0;
  const uint8_t* last_frame = nullptr;
  uint8_t last_shown = 0xFF;
  std::string title;
  bool dirty = true;
  Clock::time_point last_present{};
  uint64_t presented = 0;
  bool screenshot_wanted = false;
  std::function<void()> turn_hook;

  ViewerState& vs() { return control.state(); }
  ControlWindow& windows() { return control.control_window(); }

  bool Open(std::string* error);
  void Close();
  bool Turn(uint32_t wait_ms);
  void HandleEvent(const SDL_Event& e);
  void HandleKey(const SDL_KeyboardEvent& key);
  void MouseToControl(uint32_t message, int32_t x, int32_t y);
  void CallMethod(const char* name);
  void Resize();
  void RepaintIfAsked();
  void UpdateTitle();
  void Present();
  void DrawMenu(const Menu* menu);
  void RunDialog(WindowHandle dialog);
  void AddDialog(WindowHandle dialog, bool users);
  void RemoveDialog(WindowHandle dialog);
  void TakeFocus();
  bool ReadBack(Surface* out);
};

bool DesktopDisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != 0) return true;
  }
  return false;
}

bool DesktopWindow::Impl::Open(std::string* error) {
  // The window does not block the desktop's compositor, and a second Ctrl+C still ends us.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  video_started = true;
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow("ovix-view", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            options.width, options.height, flags);
  if (window == nullptr) {
    *error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) {
    *error = std::string("no renderer: ") + SDL_GetError();
    return false;
  }
  imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written to the working folder
  io.LogFilename = nullptr;
  // Text rasterised at the display's pixel density, drawn at the window's point size.
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  SDL_GetRendererOutputSize(renderer, &pw, &ph);
  const float density = ww > 0 ? std::max(1.0f, static_cast<float>(pw) / ww) : 1.0f;
  ImFontConfig config;
  config.OversampleH = 2;
  for (const char* file : kFontFiles) {
    if (SDL_RWops* probe = SDL_RWFromFile(file, "rb")) {
      SDL_RWclose(probe);
      io.Fonts->AddFontFromFileTTF(file, 13.0f * density, &config);
      io.FontGlobalScale = 1.0f / density;
      break;
    }
  }
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.PopupRounding = 0;
  style.FrameRounding = 0;
  style.WindowPadding = ImVec2(4, 4);
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  if (!ImGuiRendererInit(renderer)) {
    *error = std::string("no font texture: ") + SDL_GetError();
    return false;
  }

  previous_popup_runner = SetPopupMenuRunner([this](const PopupRequest& request) {
    popup = request;
    popup_pending = true;
    menu_rects.clear();
    dirty = true;
  });
  previous_dialog_runner = SetDialogRunner([this](WindowHandle dialog) { RunDialog(dialog); });
  runners_installed = true;

  SDL_GetWindowSize(window, &ww, &wh);
  control.CreateControlWindow(ww, wh);
  painted_invalidations = ~0u;
  UpdateTitle();
  return true;
}

void DesktopWindow::Impl::Close() {
  if (runners_installed) {
    SetPopupMenuRunner(std::move(previous_popup_runner));
    SetDialogRunner(std::move(previous_dialog_runner));
    runners_installed = false;
  }
  // Destroying the windows stops the viewer and saves the camera's settings.
  control.DestroyControlWindow();
  if (imgui != nullptr) {
    ImGuiRendererShutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    imgui = nullptr;
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  texture = nullptr;
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started = false;
}

void DesktopWindow::Impl::CallMethod(const char* name) {
  std::u16string wide(name, name + std::strlen(name));
  DISPID id = 0;
  if (Failed(dispatch.GetIDOfName(wide, &id))) return;
  Variant result;
  dispatch.Invoke(id, DISPATCH_METHOD, DispParams{}, &result);
  dirty = true;
}

void DesktopWindow::Impl::MouseToControl(uint32_t message, int32_t x, int32_t y) {
  const uint32_t keys = KeyState(buttons, SDL_GetModState());
  windows().SendWindowMessage(windows().window(), message, keys, PointParam(x, y));
}

void DesktopWindow::Impl::HandleKey(const SDL_KeyboardEvent& key) {
  if (key.repeat != 0 && key.keysym.sym != SDLK_UP && key.keysym.sym != SDLK_DOWN &&
      key.keysym.sym != SDLK_LEFT && key.keysym.sym != SDLK_RIGHT) {
    return;
  }
  const char* name = SDL_GetKeyName(key.keysym.sym);
  for (const DesktopShortcut& s : DesktopShortcuts()) {
    if (SDL_strcasecmp(s.key, name) != 0) continue;
    if (s.method[0] != 0) {
      CallMethod(s.method);
    } else if (key.keysym.sym == SDLK_q || key.keysym.sym == SDLK_ESCAPE) {
      owner->RequestQuit();
    } else if (key.keysym.sym == SDLK_f) {
      const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
      SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (key.keysym.sym == SDLK_p) {
      screenshot_wanted = true;
    }
    return;
  }
}

void DesktopWindow::Impl::HandleEvent(const SDL_Event& e) {
  ImGui_ImplSDL2_ProcessEvent(&e);
  dirty = true;
  const bool modal = !dialogs.empty();
  switch (e.type) {
    case SDL_QUIT:
      owner->RequestQuit();
      return;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Resize();
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) owner->RequestQuit();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        has_focus = true;
        TakeFocus();
      }
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        has_focus = false;
        SetFocus(nullptr);
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const uint32_t mask = SDL_BUTTON(e.button.button);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      const bool moved = e.button.x != mouse_x || e.button.y != mouse_y;
      mouse_x = e.button.x;
      mouse_y = e.button.y;
      // ImGui finds what is under the mouse from the frame before the press: let a frame see
      // the mouse where it is pressed, or a quick move-and-click misses its item.
      if (down && (moved || hover_frame_owed) && (modal || popup_open)) Present();
      hover_frame_owed = false;
      buttons = down ? (buttons | mask) : (buttons & ~mask);
      if (down) pressed |= mask;
      // The menu and a modal dialog take the mouse for themselves.
      if (modal || popup_open || popup_pending) return;
      if (down && e.button.button == SDL_BUTTON_LEFT) {
        MouseToControl(WM_LBUTTONDOWN, e.button.x, e.button.y);
      } else if (down && e.button.button == SDL_BUTTON_RIGHT) {
        MouseToControl(WM_RBUTTONDOWN, e.button.x, e.button.y);
      } else if (!down && e.button.button == SDL_BUTTON_LEFT) {
        MouseToControl(WM_LBUTTONUP, e.button.x, e.button.y);
      }
      SDL_CaptureMouse(GetCapture() != nullptr ? SDL_TRUE : SDL_FALSE);
      return;
    }
    case SDL_MOUSEMOTION:
      hover_frame_owed = hover_frame_owed || e.motion.x != mouse_x || e.motion.y != mouse_y;
      mouse_x = e.motion.x;
      mouse_y = e.motion.y;
      if (modal || popup_open || popup_pending) return;
      MouseToControl(WM_MOUSEMOVE, e.motion.x, e.motion.y);
      return;
    case SDL_KEYDOWN:
      if (modal) {
        if (e.key.keysym.sym == SDLK_ESCAPE && dialogs.back().users) {
          CancelDialog(dialogs.back().handle);
        }
        // The screenshot key works over a dialog too, unless the user is typing.
        if (e.key.keysym.sym == SDLK_p && !ImGui::GetIO().WantTextInput) screenshot_wanted = true;
        return;
      }
      if (popup_open || popup_pending) {
        // While the menu is open, Escape closes it, P takes a screenshot, other keys do nothing.
        if (e.key.keysym.sym == SDLK_ESCAPE) popup_close_asked = true;
        if (e.key.keysym.sym == SDLK_p) screenshot_wanted = true;
        return;
      }
      HandleKey(e.key);
      return;
    default:
      return;
  }
}

void DesktopWindow::Impl::Resize() {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  control.SetObjectRects(Rect{0, 0, w, h});
  InvalidateRect(windows().video_window(), nullptr, true);
}

void DesktopWindow::Impl::RepaintIfAsked() {
  WindowHandle video = windows().video_window();
  if (video == nullptr) return;
  // The decode thread paints each frame into the surface itself: a new frame is only presented.
  const uint8_t* frame = vs().current_frame.load();
  const uint8_t shown = vs().shown_picture.load();
  if (frame != last_frame || shown != last_shown) {
    last_frame = frame;
    last_shown = shown;
    dirty = true;
  }
  const uint32_t asked = video->invalidations.load();
  if (asked == painted_invalidations) return;
  painted_invalidations = asked;
  windows().SendWindowMessage(video, WM_PAINT, 0, 0);
  dirty = true;
}

void DesktopWindow::Impl::UpdateTitle() {
  std::string host = vs().host.Str();
  std::string text = "ovix-view";
  if (!host.empty()) text += " - " + host;
  const std::string status = vs().status_text.Str();
  if (!status.empty()) text += " - " + status;
  if (text == title) return;
  title = text;
  SDL_SetWindowTitle(window, title.c_str());
}

void DesktopWindow::Impl::DrawMenu(const Menu* menu) {
  for (const MenuItem& item : menu->items) {
    if (item.submenu) {
      if (ImGui::BeginMenu(item.text.c_str(), item.enabled)) {
        DrawMenu(item.submenu.get());
        ImGui::EndMenu();
      }
      continue;
    }
    ImGui::PushID(static_cast<int>(item.command));
    if (ImGui::MenuItem(item.text.c_str(), nullptr, item.checked, item.enabled)) {
      commands.push_back(item.command);
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    menu_rects[item.command] = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                                    static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
    ImGui::PopID();
  }
}

void DesktopWindow::Impl::Present() {
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  SDL_GetRendererOutputSize(renderer, &pw, &ph);
  // Everything is drawn in window points; the renderer scales to the display's pixels.
  SDL_RenderSetScale(renderer, ww > 0 ? static_cast<float>(pw) / ww : 1.0f,
                     wh > 0 ? static_cast<float>(ph) / wh : 1.0f);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (WindowHandle video = windows().video_window()) {
    Surface* s = video->surface.get();
    SurfaceLock hold(*s);
    if (s->width() > 0 && s->height() > 0) {
      if (texture == nullptr || texture_w != s->width() || texture_h != s->height()) {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        // BGRX bytes are SDL's XRGB8888 on a little-endian machine.
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    s->width(), s->height());
        texture_w = s->width();
        texture_h = s->height();
      }
      if (texture != nullptr) {
        SDL_UpdateTexture(texture, nullptr, s->bytes(), s->stride());
        const SDL_Rect dst{0, 0, s->width(), s->height()};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
      }
    }
  }

  ImGui_ImplSDL2_NewFrame();
  // The mouse as the events told it: SDL's polled state misses a press and release that come
  // between two frames, and is empty while the window lacks input focus.
  ImGuiIO& io = ImGui::GetIO();
  if (mouse_x >= 0) io.MousePos = ImVec2(static_cast<float>(mouse_x), static_cast<float>(mouse_y));
  const uint32_t held = buttons | pressed;
  io.MouseDown[0] = (held & SDL_BUTTON_LMASK) != 0;
  io.MouseDown[1] = (held & SDL_BUTTON_RMASK) != 0;
  io.MouseDown[2] = (held & SDL_BUTTON_MMASK) != 0;
  pressed = 0;
  hover_frame_owed = false;
  ImGui::NewFrame();
  if (popup_pending) {
    ImGui::OpenPopup("context");
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(popup.x), static_cast<float>(popup.y)));
    popup_pending = false;
  }
  popup_open = ImGui::BeginPopup("context");
  if (popup_open) {
    DrawMenu(popup.menu);
    if (popup_close_asked) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  } else {
    menu_rects.clear();
  }
  popup_close_asked = false;
  if (!dialogs.empty()) {
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    dialog_drawer.Draw(dialogs.back().handle, static_cast<float>(ww), static_cast<float>(wh),
                       static_cast<uint64_t>(now_ms), dialogs.back().users);
  }
  ImGui::Render();
  ImGuiRenderDrawData(renderer, ImGui::GetDrawData());
  if (screenshot_wanted && !options.screenshot.empty()) {
    screenshot_wanted = false;
    Surface shot;
    std::string error;
    if (ReadBack(&shot) && WriteSurfaceImage(shot, options.screenshot, &error)) {
      fprintf(stderr, "ovix-view: screenshot %s (%dx%d)\n", options.screenshot.c_str(),
              shot.width(), shot.height());
    } else {
      fprintf(stderr, "ovix-view: screenshot %s not written: %s\n", options.screenshot.c_str(),
              error.empty() ? SDL_GetError() : error.c_str());
    }
  }
  SDL_RenderPresent(renderer);
  ++presented;
  last_present = Clock::now();
  dirty = false;
}

bool DesktopWindow::Impl::ReadBack(Surface* out) {
  int pw = 0, ph = 0;
  SDL_GetRendererOutputSize(renderer, &pw, &ph);
  if (!out->Resize(pw, ph) || pw <= 0 || ph <= 0) return false;
  SurfaceLock hold(*out);
  // The surface's BGRX bytes are SDL's XRGB8888 on a little-endian machine.
  return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, out->Row(0),
                              out->stride()) == 0;
}

bool DesktopWindow::Impl::Turn(uint32_t wait_ms) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) != 0) {
    HandleEvent(e);
    while (SDL_PollEvent(&e) != 0) HandleEvent(e);
  }
  RepaintIfAsked();
  UpdateTitle();
  const auto interval = std::chrono::microseconds(1000000 / std::max(1, options.fps));
  const bool ui = popup_open || popup_pending || !dialogs.empty();
  if ((dirty || ui || screenshot_wanted) && Clock::now() - last_present >= interval) Present();
  // Commands chosen in the menu go to their owner now that the frame is over: a command may
  // open a modal dialog, whose loop draws frames of its own.
  std::vector<uint32_t> chosen;
  chosen.swap(commands);
  for (uint32_t command : chosen) {
    windows().SendWindowMessage(popup.owner, WM_COMMAND, command, 0);
  }
  if (turn_hook) turn_hook();
  return !owner->quit_requested();
}

void DesktopWindow::Impl::RunDialog(WindowHandle dialog) {
  AddDialog(dialog, true);
  while (!IsDialogEnded(dialog) && !owner->Interrupted()) {
    Turn(1000 / std::max(1, options.fps));
  }
  RemoveDialog(dialog);
}

void DesktopWindow::Impl::AddDialog(WindowHandle dialog, bool users) {
  dialogs.push_back(OpenDialog{dialog, users});
  dialog_drawer.Reset();
  dirty = true;
  if (has_focus) TakeFocus();
}

void DesktopWindow::Impl::RemoveDialog(WindowHandle dialog) {
  auto it = std::find_if(dialogs.begin(), dialogs.end(),
                         [dialog](const OpenDialog& d) { return d.handle == dialog; });
  if (it == dialogs.end()) return;
  dialogs.erase(it);
  dialog_drawer.Reset();
  dirty = true;
  if (has_focus) TakeFocus();
}

void DesktopWindow::Impl::TakeFocus() {
  // With a dialog up the keyboard is the dialog's; otherwise the control window gets the focus
  // and its WM_SETFOCUS, as when a window is activated.
  if (!dialogs.empty()) {
    SetFocus(dialogs.back().handle);
    return;
  }
  WindowHandle control = windows().window();
  if (control == nullptr) return;
  const WindowHandle previous = SetFocus(control);
  windows().SendWindowMessage(control, WM_SETFOCUS, reinterpret_cast<uintptr_t>(previous), 0);
}

DesktopWindow::DesktopWindow(COvix& control, const DispatchTable& dispatch, DesktopOptions options)
    : impl_(std::make_unique<Impl>(control, dispatch, std::move(options))) {
  impl_->owner = this;
}

DesktopWindow::~DesktopWindow() {
  ServeHost(nullptr);
  Close();
}

bool DesktopWindow::Open(std::string* error) {
  std::string ignored;
  if (!impl_->Open(error != nullptr ? error : &ignored)) {
    impl_->Close();
    return false;
  }
  return true;
}

void DesktopWindow::Close() {
  impl_->Close();
}

bool DesktopWindow::Run(uint32_t ms) {
  if (impl_->window == nullptr) return false;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto now = Clock::now();
    if (quit_) return false;
    if (now >= end) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    const int frame_ms = 1000 / std::max(1, impl_->options.fps);
    impl_->Turn(static_cast<uint32_t>(std::clamp<int64_t>(left, 1, frame_ms)));
  }
}

bool DesktopWindow::SaveScreenshot(const std::string& path, std::string* error) {
  if (impl_->renderer == nullptr) {
    if (error != nullptr) *error = "no window";
    return false;
  }
  impl_->dirty = true;
  impl_->last_present = {};
  impl_->Present();
  Surface shot;
  if (!impl_->ReadBack(&shot)) {
    if (error != nullptr) *error = SDL_GetError();
    return false;
  }
  std::string ignored;
  return WriteSurfaceImage(shot, path, error != nullptr ? error : &ignored);
}

bool DesktopWindow::MenuItemRect(uint32_t command, Rect* out) const {
  auto it = impl_->menu_rects.find(command);
  if (!impl_->popup_open || it == impl_->menu_rects.end()) return false;
  *out = it->second;
  return true;
}

bool DesktopWindow::menu_open() const {
  return impl_->popup_open || impl_->popup_pending;
}

WindowHandle DesktopWindow::open_dialog() const {
  return impl_->dialogs.empty() ? nullptr : impl_->dialogs.back().handle;
}

bool DesktopWindow::open_dialog_is_users() const {
  return !impl_->dialogs.empty() && impl_->dialogs.back().users;
}

void DesktopWindow::ServeHost(ViewerHost* host) {
  if (served_ != nullptr) {
    served_->SetServe(nullptr);
    served_->SetScriptDialogObserver(nullptr);
  }
  served_ = host;
  if (host == nullptr) return;
  host->SetServe([this](uint32_t ms) {
    Interrupted();
    return Run(ms);
  });
  host->SetScriptDialogObserver(
      [this](WindowHandle dialog, bool open) { ShowScriptDialog(dialog, open); });
}

void DesktopWindow::ShowScriptDialog(WindowHandle dialog, bool open) {
  if (open) {
    impl_->AddDialog(dialog, false);
  } else {
    impl_->RemoveDialog(dialog);
  }
}

bool DesktopWindow::DialogItemRect(int32_t id, int part, Rect* out) const {
  return impl_->dialog_drawer.ItemRect(id, part, out);
}

uint64_t DesktopWindow::frames_presented() const {
  return impl_->presented;
}

void DesktopWindow::SetTurnHook(std::function<void()> hook) {
  impl_->turn_hook = std::move(hook);
}

uint32_t DesktopWindow::window_id() const {
  return impl_->window != nullptr ? SDL_GetWindowID(impl_->window) : 0;
}

}  // namespace ovix
