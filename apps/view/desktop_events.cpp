// ovix-view's window: what its input does. A key goes to the wall (focus, layout, cameras, full
// screen, quit) or else to the focused tile's control; the mouse goes to the tile under it, in the
// control's own coordinates, while no menu, dialog or form has it.
#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstring>

#include "apps/view/camera_editor.h"
#include "apps/view/desktop_window_impl.h"
#include "framework/com.h"
#include "framework/messages.h"
#include "framework/window.h"

namespace ovix {

namespace {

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

// "?" as keyboards send it: its own key, or Shift with the slash key.
bool IsQuestionMark(const SDL_Keysym& key) {
  return key.sym == SDLK_QUESTION || (key.sym == SDLK_SLASH && (key.mod & KMOD_SHIFT) != 0);
}

bool Inside(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A mouse position as a mouse message carries it: two unsigned 16-bit words.
intptr_t PointParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>(MakeWParam(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

}  // namespace

Tile* DesktopWindow::Impl::TileOwning(WindowHandle w) {
  for (auto& tile : tiles) {
    if (tile->control->has_window() && tile->Owns(w)) return tile.get();
  }
  return nullptr;
}

Tile* DesktopWindow::Impl::TileAt(int32_t x, int32_t y) {
  for (auto& tile : tiles) {
    if (tile->cell.Contains(static_cast<float>(x), static_cast<float>(y))) return tile.get();
  }
  return nullptr;
}

void DesktopWindow::Impl::MouseToTile(Tile& tile, uint32_t message, int32_t x, int32_t y) {
  int32_t cx = 0, cy = 0;
  WindowToPicture(tile.shown, tile.width(), tile.height(), static_cast<float>(x),
                  static_cast<float>(y), &cx, &cy);
  const uint32_t keys = KeyState(buttons, SDL_GetModState());
  tile.windows().SendWindowMessage(tile.windows().window(), message, keys, PointParam(cx, cy));
}

bool DesktopWindow::Impl::HostKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode k = key.keysym.sym;
  const int n = static_cast<int>(tiles.size());
  switch (k) {
    case SDLK_TAB:
      if (n > 0) SetFocusTile((focus + ((key.keysym.mod & KMOD_SHIFT) ? n - 1 : 1)) % n);
      return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (n > 0) {
        enlarged = !enlarged;
        dirty = true;
      }
      return true;
    case SDLK_l:
      NextLayout();
      return true;
    case SDLK_a:
      OpenCameraForm();
      return true;
    case SDLK_e:
    case SDLK_DELETE:
      if (Focused() == nullptr || !CamerasEditable()) return true;
      if (k == SDLK_e) {
        camera_form.Open(focus, editor->Camera(focus));
      } else {
        remove_asked = focus;
      }
      dirty = true;
      return true;
    case SDLK_F1:
      help_open = true;
      return true;
    case SDLK_ESCAPE:
      // Escape first leaves an enlarged tile, then quits.
      if (enlarged) {
        enlarged = false;
        dirty = true;
      } else {
        owner->RequestQuit();
      }
      return true;
    case SDLK_q:
      owner->RequestQuit();
      return true;
    case SDLK_f:
      ToggleFullscreen();
      return true;
    case SDLK_p:
      screenshot_wanted = true;
      return true;
    default:
      return false;
  }
}

void DesktopWindow::Impl::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode k = key.keysym.sym;
  const bool arrow = k == SDLK_UP || k == SDLK_DOWN || k == SDLK_LEFT || k == SDLK_RIGHT;
  if (key.repeat != 0 && !arrow) return;
  if (IsQuestionMark(key.keysym)) {
    help_open = true;
    return;
  }
  if (HostKey(key)) return;
  Tile* tile = Focused();
  if (tile == nullptr) return;
  const char* name = SDL_GetKeyName(k);
  for (const DesktopShortcut& s : DesktopShortcuts()) {
    if (s.method[0] != 0 && SDL_strcasecmp(s.key, name) == 0) {
      CallMethod(*tile, s.method);
      return;
    }
  }
}

void DesktopWindow::Impl::HandleMouseButton(const SDL_MouseButtonEvent& b) {
  const uint32_t mask = SDL_BUTTON(b.button);
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  const bool moved = b.x != mouse_x || b.y != mouse_y;
  mouse_x = b.x;
  mouse_y = b.y;
  // ImGui finds what is under the mouse from the frame before the press: let a frame see the
  // mouse where it is pressed, or a quick move-and-click misses its item.
  const bool ui = Modal() || popup_open || popup_pending || host_menu_open || host_menu_pending;
  if (down && (moved || hover_frame_owed) && ui) Present();
  hover_frame_owed = false;
  buttons = down ? (buttons | mask) : (buttons & ~mask);
  if (down) pressed |= mask;
  // A press the window kept for itself keeps its release too.
  const bool swallowed = !down && (swallowed_buttons & mask) != 0;
  if (!down) swallowed_buttons &= ~mask;
  // The menus, a modal dialog and the camera form take the mouse for themselves.
  if (ui) return;
  // A click closes the help; the menu button opens the window's menu. Neither the press nor its
  // release reaches a tile.
  if (down && (help_open || Inside(menu_button, b.x, b.y))) {
    if (help_open) {
      help_open = false;
    } else if (b.button == SDL_BUTTON_LEFT) {
      host_menu_pending = true;
    }
    swallowed_buttons |= mask;
    return;
  }
  if (swallowed) return;
  Tile* tile = nullptr;
  if (down) {
    // A press goes to the picture under it, whose tile takes the focus.
    tile = TileAt(b.x, b.y);
    if (tile == nullptr ||
        !tile->shown.Contains(static_cast<float>(b.x), static_cast<float>(b.y))) {
      if (tile != nullptr) SetFocusTile(IndexOf(tile));
      return;
    }
    SetFocusTile(IndexOf(tile));
    if (b.button == SDL_BUTTON_LEFT && b.clicks == 2) {
      // A double click enlarges the tile (or gives the wall back); the control does not see it.
      enlarged = !enlarged;
      swallow_release = true;
      dirty = true;
      return;
    }
    mouse_tile = tile;
  } else {
    // The release goes where the press went (or to the window holding the capture).
    tile = TileOwning(GetCapture());
    if (tile == nullptr) tile = mouse_tile;
    if (b.button == SDL_BUTTON_LEFT && swallow_release) {
      swallow_release = false;
      return;
    }
  }
  if (tile == nullptr) return;
  if (down && b.button == SDL_BUTTON_LEFT) {
    MouseToTile(*tile, WM_LBUTTONDOWN, b.x, b.y);
  } else if (down && b.button == SDL_BUTTON_RIGHT) {
    MouseToTile(*tile, WM_RBUTTONDOWN, b.x, b.y);
  } else if (!down && b.button == SDL_BUTTON_LEFT) {
    MouseToTile(*tile, WM_LBUTTONUP, b.x, b.y);
  }
  if (buttons == 0) mouse_tile = nullptr;
  SDL_CaptureMouse(GetCapture() != nullptr ? SDL_TRUE : SDL_FALSE);
}

void DesktopWindow::Impl::HandleEvent(const SDL_Event& e) {
  ImGui_ImplSDL2_ProcessEvent(&e);
  dirty = true;
  const bool modal = Modal();
  switch (e.type) {
    case SDL_QUIT:
      owner->RequestQuit();
      return;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (!full && !manual_fullscreen) SDL_GetWindowSize(window, &windowed_w, &windowed_h);
      }
      if (e.window.event == SDL_WINDOWEVENT_MOVED) frame_interval = FrameInterval();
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
    case SDL_MOUSEBUTTONUP:
      HandleMouseButton(e.button);
      return;
    case SDL_MOUSEMOTION: {
      hover_frame_owed = hover_frame_owed || e.motion.x != mouse_x || e.motion.y != mouse_y;
      mouse_x = e.motion.x;
      mouse_y = e.motion.y;
      if (modal || popup_open || popup_pending || HostUiOpen()) return;
      Tile* tile = TileOwning(GetCapture());
      if (tile == nullptr) tile = mouse_tile;
      if (tile == nullptr) tile = TileAt(e.motion.x, e.motion.y);
      if (tile != nullptr) MouseToTile(*tile, WM_MOUSEMOVE, e.motion.x, e.motion.y);
      return;
    }
    case SDL_KEYDOWN:
      if (!dialogs.empty()) {
        if (e.key.keysym.sym == SDLK_ESCAPE && dialogs.back().users) {
          CancelDialog(dialogs.back().handle);
        }
        // The screenshot key works over a dialog too, unless the user is typing.
        if (e.key.keysym.sym == SDLK_p && !ImGui::GetIO().WantTextInput) screenshot_wanted = true;
        return;
      }
      if (camera_form.is_open() || remove_asked >= 0) {
        if (e.key.keysym.sym == SDLK_ESCAPE) form_step = FormStep::kCancel;
        return;
      }
      if (popup_open || popup_pending || host_menu_open || host_menu_pending) {
        // While a menu is open, Escape closes it, P takes a screenshot, other keys do nothing.
        if (e.key.keysym.sym == SDLK_ESCAPE) popup_close_asked = host_menu_close_asked = true;
        if (e.key.keysym.sym == SDLK_p) screenshot_wanted = true;
        return;
      }
      if (help_open) {
        // Any key closes the help, and only does that.
        help_open = false;
        return;
      }
      HandleKey(e.key);
      return;
    default:
      return;
  }
}

}  // namespace ovix
