#include "apps/view/desktop_host.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "apps/view/camera_editor.h"
#include "apps/view/camera_facts.h"
#include "apps/view/desktop_imgui_renderer.h"
#include "apps/view/desktop_window_impl.h"
#include "apps/view/help_overlay.h"
#include "apps/view/viewer_host.h"
#include "apps/view/wall_layout.h"
#include "control/ovix_control.h"
#include "framework/com.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/menu.h"
#include "framework/messages.h"
#include "media/surface_image.h"
#include "platform/window_manager.h"
#include "state/viewer_hooks.h"

namespace ovix {

namespace {

using Clock = std::chrono::steady_clock;

// The size a control's windows are made at before its first picture tells its own.
constexpr int32_t kControlWidth = 640;
constexpr int32_t kControlHeight = 480;
constexpr auto kNoticeShown = std::chrono::seconds(6);
constexpr auto kActiveSpell = std::chrono::seconds(1);
constexpr uint32_t kIdleLookMs = 100;

Rect ToRect(const Box& b) {
  return Rect{static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), static_cast<int32_t>(b.x + b.w),
              static_cast<int32_t>(b.y + b.h)};
}

// A new picture wakes the window's thread at once. The decode threads of every tile share one
// event in the queue: a wake still waiting there covers the pictures that come meanwhile. Kept
// outside the window so a decode thread that is just finishing never reaches a closed one.
std::atomic<uint32_t> g_wake_event{0};
std::atomic<bool> g_wake_pending{false};

void WakeForPicture(void*) {
  const uint32_t type = g_wake_event.load();
  if (type == 0 || g_wake_pending.exchange(true)) return;
  SDL_Event e{};
  e.type = type;
  if (SDL_PushEvent(&e) != 1) g_wake_pending = false;
}

const PictureWatcher kPictureWatcher{WakeForPicture, nullptr};

// Whether the renderer's OpenGL is drawn by the processor (Mesa's rasterisers, where there is no
// GPU): a picture drawn as a texture then costs more than SDL's own renderer spends copying it.
bool RasterisesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (name == nullptr) return false;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (std::strstr(name, software) != nullptr) return true;
  }
  return false;
}

// The GPU's renderer where there is one, else SDL's software renderer; SDL_RENDER_DRIVER, when
// set, is taken as it stands.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  if (renderer != nullptr && (asked == nullptr || asked[0] == 0) &&
      RasterisesInSoftware(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    // And the software renderer's picture goes to the X server as it is, not through OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

// Regular and bold faces, in the folders Debian and others keep them in.
const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu/",
    "/usr/share/fonts/TTF/",
};
// While a spinner turns, frames come at least this often.
constexpr auto kSpinnerFrame = std::chrono::milliseconds(80);

bool FileExists(const std::string& path) {
  SDL_RWops* probe = SDL_RWFromFile(path.c_str(), "rb");
  if (probe == nullptr) return false;
  SDL_RWclose(probe);
  return true;
}

// The glyphs ImGui draws: Latin, and the dot a password field shows in place of each letter.
const ImWchar kGlyphs[] = {0x0020, 0x00FF, 0x2022, 0x2022, 0};

}  // namespace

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
  // Pictures scaled into their tiles are smoothed.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  video_started = true;
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  const bool sized = options.width > 0 && options.height > 0;
  windowed_w = sized ? options.width : kControlWidth;
  windowed_h = sized ? options.height : kControlHeight;
  window = SDL_CreateWindow("ovix-view", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowed_w,
                            windowed_h, flags);
  if (window == nullptr) {
    *error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  if (g_wake_event.load() == 0) {
    const uint32_t type = SDL_RegisterEvents(1);
    if (type != static_cast<uint32_t>(-1)) g_wake_event = type;
  }
  renderer = CreateRenderer(window);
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
  for (const char* folder : kFontFolders) {
    const std::string regular = std::string(folder) + "DejaVuSans.ttf";
    const std::string bold = std::string(folder) + "DejaVuSans-Bold.ttf";
    if (!FileExists(regular)) continue;
    // The first is the window's own font (menus, dialogs, forms); the others draw the status
    // layers at the sizes they use.
    for (int k = 0; k < StatusFonts::kSizes; ++k) {
      const float pixels = StatusFonts::kSize[k] * density;
      fonts.regular[k] = io.Fonts->AddFontFromFileTTF(regular.c_str(), pixels, &config, kGlyphs);
      fonts.bold[k] = FileExists(bold)
                          ? io.Fonts->AddFontFromFileTTF(bold.c_str(), pixels, &config, kGlyphs)
                          : fonts.regular[k];
    }
    io.FontGlobalScale = 1.0f / density;
    break;
  }
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.PopupRounding = 0;
  style.FrameRounding = 0;
  style.WindowPadding = ImVec2(4, 4);
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  // Typed text reaches the camera form and the dialogs' edit boxes.
  SDL_StartTextInput();
  if (!ImGuiRendererInit(renderer)) {
    *error = std::string("no font texture: ") + SDL_GetError();
    return false;
  }

  previous_popup_runner = SetPopupMenuRunner([this](const PopupRequest& request) {
    Tile* tile = TileOwning(request.owner);
    if (tile == nullptr) return;
    popup = request;
    popup_tile = tile;
    // The control asked at a point of its own; the menu opens where that point is shown.
    float x = 0, y = 0;
    PictureToWindow(tile->shown, tile->width(), tile->height(), request.x, request.y, &x, &y);
    popup.x = static_cast<int32_t>(x);
    popup.y = static_cast<int32_t>(y);
    popup_pending = true;
    menu_rects.clear();
    dirty = true;
  });
  previous_dialog_runner = SetDialogRunner([this](WindowHandle dialog) { RunDialog(dialog); });
  runners_installed = true;

  for (auto& tile : tiles) OpenTile(*tile);
  SetFocusTile(tiles.empty() ? -1 : std::clamp(focus, 0, int(tiles.size()) - 1));
  if (options.fullscreen) ToggleFullscreen();
  frame_interval = FrameInterval();
  UpdateTitle();
  return true;
}

void DesktopWindow::Impl::OpenTile(Tile& tile) {
  // The control keeps its own size whatever the tile's: the picture is scaled, never the
  // control's drawing, so texts and region marks stay where the control put them.
  tile.vs().hooks.picture_watcher.store(&kPictureWatcher);
  tile.control->CreateControlWindow(kControlWidth, kControlHeight);
  tile.painted_invalidations = ~0u;
  tile.stale = true;
  dirty = true;
}

void DesktopWindow::Impl::CloseTile(Tile& tile) {
  if (mouse_tile == &tile) mouse_tile = nullptr;
  if (popup_tile == &tile) {
    popup_tile = nullptr;
    popup_close_asked = true;
  }
  tile.control->SetSoundMuted(false);
  // Destroying the windows stops the viewer and saves the camera's settings.
  tile.control->DestroyControlWindow();
  if (tile.texture != nullptr) SDL_DestroyTexture(tile.texture);
  tile.texture = nullptr;
}

void DesktopWindow::Impl::Close() {
  camera_form.Close();
  if (runners_installed) {
    SetPopupMenuRunner(std::move(previous_popup_runner));
    SetDialogRunner(std::move(previous_dialog_runner));
    runners_installed = false;
  }
  for (auto& tile : tiles) CloseTile(*tile);
  if (imgui != nullptr) {
    ImGuiRendererShutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    imgui = nullptr;
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started = false;
}

int DesktopWindow::Impl::IndexOf(const Tile* t) const {
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (tiles[i].get() == t) return static_cast<int>(i);
  }
  return -1;
}

void DesktopWindow::Impl::SetFocusTile(int index) {
  if (index >= int(tiles.size())) index = int(tiles.size()) - 1;
  if (index != focus) dirty = true;
  focus = index;
  // Only the focused tile is heard; its viewer and every other one run as before.
  for (size_t i = 0; i < tiles.size(); ++i) {
    tiles[i]->control->SetSoundMuted(static_cast<int>(i) != focus);
  }
  if (has_focus) TakeFocus();
  UpdateTitle();
}

void DesktopWindow::Impl::CallMethod(Tile& tile, const char* name) {
  std::u16string wide(name, name + std::strlen(name));
  DISPID id = 0;
  if (Failed(tile.dispatch->GetIDOfName(wide, &id))) return;
  Variant result;
  tile.dispatch->Invoke(id, DISPATCH_METHOD, DispParams{}, &result);
  dirty = true;
}

void DesktopWindow::Impl::Notice(const std::string& text) {
  notice_text = text;
  notice_until = Clock::now() + kNoticeShown;
  dirty = true;
}

void DesktopWindow::Impl::ToggleFullscreen() {
  if (manual_fullscreen) {
    manual_fullscreen = false;
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowSize(window, before_fullscreen.w, before_fullscreen.h);
    SDL_SetWindowPosition(window, before_fullscreen.x, before_fullscreen.y);
    dirty = true;
    return;
  }
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(window, 0);
    dirty = true;
    return;
  }
  // A window manager makes the window full screen when asked. A bare X server has nobody to
  // answer, so there the window covers its display itself (and goes back the same way).
  const char* driver = SDL_GetCurrentVideoDriver();
  SDL_Rect bounds;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (driver != nullptr && std::strcmp(driver, "x11") == 0 && !X11WindowManagerRunning() &&
      display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
    SDL_GetWindowPosition(window, &before_fullscreen.x, &before_fullscreen.y);
    before_fullscreen.w = windowed_w;
    before_fullscreen.h = windowed_h;
    manual_fullscreen = true;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
  } else {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  dirty = true;
}

uint32_t DesktopWindow::Impl::LookMs() const {
  // A frame owed is drawn as soon as the display takes the next one. While the user acts or the
  // window's own menus and forms are up, the window is looked at once a frame; otherwise a few
  // times a second, for the status: a new picture and every event wake it at once.
  if (dirty) {
    const auto next = last_present + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<float>(frame_interval));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    return static_cast<uint32_t>(std::clamp<int64_t>(left.count() + 1, 1, 1000));
  }
  if (Clock::now() - last_activity < kActiveSpell) {
    return static_cast<uint32_t>(std::max(1.0f, frame_interval * 1000));
  }
  return kIdleLookMs;
}

float DesktopWindow::Impl::FrameInterval() const {
  // At most once per refresh of the display, and no more often than --fps asks.
  int rate = options.fps;
  SDL_DisplayMode mode;
  const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    rate = std::min(rate, mode.refresh_rate);
  }
  return 1.0f / static_cast<float>(std::max(1, rate));
}

void DesktopWindow::Impl::LayOut(float width, float height) {
  for (auto& tile : tiles) tile->cell = tile->shown = Box{};
  if (tiles.empty()) return;
  const int n = static_cast<int>(tiles.size());
  auto place = [&](Tile& tile, const Box& cell) {
    tile.cell = cell;
    tile.shown = Letterbox(cell, tile.width(), tile.height());
  };
  if (enlarged && Focused() != nullptr) {
    place(*Focused(), Box{0, 0, width, height});
    return;
  }
  const WallGrid grid = GridOf(layout, n);
  const int first = FirstShown(grid, n, focus);
  for (int cell = 0; cell < grid.cells() && first + cell < n; ++cell) {
    place(*tiles[first + cell], CellBox(grid, cell, width, height, n > 1 ? kTileGap : 0));
  }
}

void DesktopWindow::Impl::LayOutWindow() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  LayOut(static_cast<float>(ww), static_cast<float>(wh));
}

// A tile's turn: its paint requests served, and whether it has something new to show.
void DesktopWindow::Impl::Serve(Tile& tile) {
  if (tile.host != nullptr) tile.host->PollStatus();
  UpdateStatus(tile);
  WindowHandle video = tile.windows().video_window();
  if (video == nullptr) return;
  ViewerState& vs = tile.vs();
  // The decode thread paints each frame into the surface itself: a new frame is only uploaded.
  const uint8_t* frame = vs.current_frame.load();
  const uint8_t shown = vs.shown_picture.load();
  if (frame != tile.last_frame || shown != tile.last_shown) {
    tile.last_frame = frame;
    tile.last_shown = shown;
    tile.stale = true;
    // The control's size follows its pictures', so that one picture pixel is one of its own.
    int32_t w = 0, h = 0;
    tile.control->get_img_width(&w);
    tile.control->get_img_height(&h);
    if (w >= 64 && h >= 48 && w <= 1600 && h <= 1200 && (w != tile.width() || h != tile.height())) {
      tile.control->SetObjectRects(Rect{0, 0, w, h});
      InvalidateRect(video, nullptr, true);
    }
  }
  const uint32_t asked = video->invalidations.load();
  if (asked != tile.painted_invalidations) {
    tile.painted_invalidations = asked;
    tile.windows().SendWindowMessage(video, WM_PAINT, 0, 0);
    tile.stale = true;
  }
  // Only a tile on show needs the screen again.
  if (tile.stale && tile.cell.w > 0) dirty = true;
}

void DesktopWindow::Impl::UpdateTitle() {
  if (window == nullptr) return;
  std::string text = "ovix-view";
  if (Tile* tile = Focused()) {
    const std::string host = tile->vs().host.Str();
    const std::string name = tiles.size() > 1 ? tile->name : host;
    if (!name.empty()) text += " - " + name;
    // While the picture is live the control's own status line (its frame rate); else what the
    // status layer says, so the title never claims a frame rate of a stalled camera.
    const StatusItem& link = tile->status.at(StatusSlot::kLink);
    const bool live = link.kind == static_cast<uint8_t>(LinkKind::kLive);
    const std::string status =
        live || link.words.empty() ? tile->vs().status_text.Str() : link.words;
    if (!status.empty()) text += " - " + status;
  }
  if (text == title) return;
  title = text;
  SDL_SetWindowTitle(window, title.c_str());
}

void DesktopWindow::Impl::UpdateStatus(Tile& tile) {
  tile.status = DescribeCamera(ReadCameraFacts(*tile.control));
  std::vector<std::string> words;
  bool spins = false;
  for (const StatusItem& item : tile.status.items) {
    words.push_back(item.words);
    words.push_back(item.detail);
    spins = spins || (item.mark == Mark::kSpinner && !item.words.empty());
  }
  words.emplace_back(tile.status.dim_picture ? "dim" : "");
  if (tile.cell.w <= 0) return;
  if (words != tile.status_words) {
    tile.status_words = std::move(words);
    dirty = true;
  }
  if (spins && Clock::now() - last_present >= kSpinnerFrame) dirty = true;
}

void DesktopWindow::Impl::Upload(Tile& tile) {
  WindowHandle video = tile.windows().video_window();
  if (video == nullptr || !tile.stale) return;
  Surface* s = video->surface.get();
  SurfaceLock hold(*s);
  if (s->width() <= 0 || s->height() <= 0) return;
  if (tile.texture == nullptr || tile.texture_w != s->width() || tile.texture_h != s->height()) {
    if (tile.texture != nullptr) SDL_DestroyTexture(tile.texture);
    // BGRX bytes are SDL's XRGB8888 on a little-endian machine.
    tile.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     s->width(), s->height());
    tile.texture_w = s->width();
    tile.texture_h = s->height();
  }
  if (tile.texture == nullptr) return;
  SDL_UpdateTexture(tile.texture, nullptr, s->bytes(), s->stride());
  tile.stale = false;
  ++tile.uploads;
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
  LayOut(static_cast<float>(ww), static_cast<float>(wh));
  for (auto& tile : tiles) {
    if (tile->shown.w <= 0) continue;
    // A picture goes to the screen's texture only when its control drew a new one.
    Upload(*tile);
    if (tile->texture == nullptr) continue;
    const SDL_FRect dst{tile->shown.x, tile->shown.y, tile->shown.w, tile->shown.h};
    SDL_RenderCopyF(renderer, tile->texture, nullptr, &dst);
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
  DrawMarks();
  DrawStatus();
  DrawHostMenu();
  if (popup_pending) {
    ImGui::OpenPopup("context");
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(popup.x), static_cast<float>(popup.y)));
    popup_pending = false;
  }
  popup_open = ImGui::BeginPopup("context");
  if (popup_open) {
    if (popup_tile != nullptr) DrawMenu(popup.menu);
    if (popup_close_asked || popup_tile == nullptr) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  } else {
    menu_rects.clear();
  }
  popup_close_asked = false;
  if (!dialogs.empty()) {
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    dialog_drawer.Draw(dialogs.back().handle, OverOf(dialogs.back().handle), static_cast<float>(ww),
                       static_cast<float>(wh), static_cast<uint64_t>(now_ms), dialogs.back().users);
  }
  DrawForms(static_cast<float>(ww), static_cast<float>(wh));
  help_drawn.clear();
  if (help_open) {
    DrawHelp(ImGui::GetForegroundDrawList(), fonts, static_cast<float>(ww), static_cast<float>(wh),
             &help_drawn);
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

// Where a dialog is drawn over: the tile of the control that opened it.
Box DesktopWindow::Impl::OverOf(WindowHandle dialog) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  Tile* tile = TileOwning(GetDialogOwner(dialog));
  if (tile != nullptr && tile->cell.w > 0) return tile->cell;
  return Box{0, 0, static_cast<float>(ww), static_cast<float>(wh)};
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
  // Input finds its tile where the tiles are now, even before the next frame is drawn.
  LayOutWindow();
  SDL_Event e;
  bool acted = false;
  if (SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) != 0) {
    do {
      if (e.type == g_wake_event.load()) {
        g_wake_pending = false;  // the tiles are looked at below
      } else {
        HandleEvent(e);
        acted = true;
      }
    } while (SDL_PollEvent(&e) != 0);
  }
  for (auto& tile : tiles) Serve(*tile);
  UpdateTitle();
  const auto interval = std::chrono::duration<float>(frame_interval);
  const bool ui = popup_open || popup_pending || host_menu_open || host_menu_pending || Modal() ||
                  Clock::now() < notice_until;
  if (acted || ui || screenshot_wanted) last_activity = Clock::now();
  if ((dirty || ui || screenshot_wanted) && Clock::now() - last_present >= interval) Present();
  // Commands chosen in the menu go to their owner now that the frame is over: a command may
  // open a modal dialog, whose loop draws frames of its own.
  std::vector<uint32_t> chosen;
  chosen.swap(commands);
  for (uint32_t command : chosen) {
    if (popup_tile != nullptr) {
      popup_tile->windows().SendWindowMessage(popup.owner, WM_COMMAND, command, 0);
    }
  }
  std::vector<HostCommand> host_chosen;
  host_chosen.swap(host_commands);
  // Choosing closed the menu: the keys after it are not the menu's.
  if (!host_chosen.empty()) host_menu_open = false;
  for (HostCommand command : host_chosen) RunHostCommand(command);
  FinishForms();
  if (turn_hook) turn_hook();
  return !owner->quit_requested();
}

void DesktopWindow::Impl::RunDialog(WindowHandle dialog) {
  AddDialog(dialog, true);
  while (!IsDialogEnded(dialog) && !owner->Interrupted()) {
    Turn(static_cast<uint32_t>(frame_interval * 1000));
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
  // With a dialog up the keyboard is the dialog's; otherwise the focused tile's control window
  // gets the focus and its WM_SETFOCUS, as when a window is activated.
  if (!dialogs.empty()) {
    SetFocus(dialogs.back().handle);
    return;
  }
  Tile* tile = Focused();
  WindowHandle control = tile != nullptr ? tile->windows().window() : nullptr;
  if (control == nullptr) {
    SetFocus(nullptr);
    return;
  }
  const WindowHandle previous = SetFocus(control);
  if (previous == control || IsChild(control, previous)) return;
  tile->windows().SendWindowMessage(control, WM_SETFOCUS, reinterpret_cast<uintptr_t>(previous), 0);
}

// ---- DesktopWindow ----

DesktopWindow::DesktopWindow(DesktopOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->owner = this;
}

DesktopWindow::DesktopWindow(COvix& control, const DispatchTable& dispatch, DesktopOptions options)
    : DesktopWindow(std::move(options)) {
  AddTile(control, dispatch, "");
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
    impl_->Turn(static_cast<uint32_t>(std::clamp<int64_t>(left, 1, impl_->LookMs())));
  }
}

void DesktopWindow::AddTile(COvix& control, const DispatchTable& dispatch, const std::string& name,
                            ViewerHost* host, int position) {
  auto tile = std::make_unique<Tile>();
  tile->control = &control;
  tile->dispatch = &dispatch;
  tile->name = name;
  tile->host = host;
  Tile& added = *tile;
  const int n = static_cast<int>(impl_->tiles.size());
  const int at = position < 0 || position > n ? n : position;
  impl_->tiles.insert(impl_->tiles.begin() + at, std::move(tile));
  if (impl_->focus >= at && impl_->focus >= 0) ++impl_->focus;
  if (impl_->window != nullptr) impl_->OpenTile(added);
  impl_->SetFocusTile(impl_->focus < 0 ? 0 : impl_->focus);
}

void DesktopWindow::RemoveTile(int index) {
  auto& tiles = impl_->tiles;
  if (index < 0 || index >= static_cast<int>(tiles.size())) return;
  impl_->CloseTile(*tiles[index]);
  tiles.erase(tiles.begin() + index);
  int focus = impl_->focus;
  if (focus > index || focus >= static_cast<int>(tiles.size())) --focus;
  if (tiles.size() <= 1) impl_->enlarged = false;
  impl_->focus = -2;  // every tile's sound is set anew
  impl_->SetFocusTile(tiles.empty() ? -1 : std::max(0, focus));
  impl_->dirty = true;
}

int DesktopWindow::tile_count() const {
  return static_cast<int>(impl_->tiles.size());
}

int DesktopWindow::focused_tile() const {
  return impl_->focus;
}

void DesktopWindow::FocusTile(int index) {
  if (index >= 0 && index < tile_count()) impl_->SetFocusTile(index);
}

bool DesktopWindow::enlarged() const {
  return impl_->enlarged;
}

void DesktopWindow::SetEnlarged(bool enlarged) {
  impl_->enlarged = enlarged && !impl_->tiles.empty();
  impl_->dirty = true;
}

const std::string& DesktopWindow::layout() const {
  return impl_->layout;
}

void DesktopWindow::SetLayout(const std::string& layout) {
  WallGrid grid;
  impl_->layout = ParseWallLayout(layout, &grid) ? layout : "";
  impl_->dirty = true;
}

bool DesktopWindow::TilePictureRect(int index, Rect* out) const {
  if (index < 0 || index >= tile_count()) return false;
  const Box& b = impl_->tiles[index]->shown;
  if (b.w <= 0) return false;
  *out = ToRect(b);
  return true;
}

uint64_t DesktopWindow::tile_uploads(int index) const {
  return index >= 0 && index < tile_count() ? impl_->tiles[index]->uploads : 0;
}

void DesktopWindow::SetCameraEditor(CameraEditor* editor) {
  impl_->editor = editor;
  impl_->dirty = true;
}

bool DesktopWindow::fullscreen() const {
  if (impl_->window == nullptr) return false;
  return impl_->manual_fullscreen ||
         (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void DesktopWindow::SetFullscreen(bool fullscreen) {
  if (impl_->window != nullptr && fullscreen != this->fullscreen()) impl_->ToggleFullscreen();
}

void DesktopWindow::WindowedSize(int32_t* width, int32_t* height) const {
  *width = impl_->windowed_w;
  *height = impl_->windowed_h;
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

bool DesktopWindow::camera_form_open() const {
  return impl_->camera_form.is_open();
}

bool DesktopWindow::CameraFormItemRect(const std::string& item, Rect* out) const {
  return impl_->camera_form.ItemRect(item, out);
}

std::string DesktopWindow::camera_form_try_words() const {
  return impl_->camera_form.try_words();
}

std::string DesktopWindow::camera_form_error() const {
  return impl_->camera_form.error();
}

bool DesktopWindow::RemoveConfirmRect(Rect* out) const {
  if (impl_->remove_asked < 0) return false;
  *out = impl_->remove_rect;
  return out->right > out->left;
}

std::string DesktopWindow::notice() const {
  return Clock::now() < impl_->notice_until ? impl_->notice_text : "";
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

const std::vector<std::string>& DesktopWindow::StatusLayerText(int tile) const {
  static const std::vector<std::string> kNone;
  return tile >= 0 && tile < tile_count() ? impl_->tiles[tile]->status_drawn : kNone;
}

bool DesktopWindow::help_open() const {
  return impl_->help_open;
}

const std::vector<std::string>& DesktopWindow::HelpText() const {
  return impl_->help_drawn;
}

Rect DesktopWindow::MenuButton() const {
  return impl_->menu_button;
}

bool DesktopWindow::HostMenuItemRect(HostCommand command, Rect* out) const {
  auto it = impl_->host_menu_rects.find(command);
  if (!impl_->host_menu_open || it == impl_->host_menu_rects.end()) return false;
  *out = it->second;
  return true;
}

bool DesktopWindow::host_menu_open() const {
  return impl_->host_menu_open || impl_->host_menu_pending;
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
