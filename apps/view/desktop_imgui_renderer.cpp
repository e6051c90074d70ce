/*
 * Uploads Dear ImGui's font atlas into an SDL texture and draws each frame's ImGui draw lists
 * through SDL_RenderGeometryRaw. Init must run once the ImGui context exists and before the first
 * draw, because the font's draw commands carry that texture as their texture id. Shutdown destroys
 * the texture and clears the atlas id while a context remains. Drawing walks every list's
 * commands, clips each to its own rectangle, and puts the renderer's earlier clip state back at
 * the end. The one file-level texture pointer is the only state the three calls share.
 */
#include "apps/view/desktop_imgui_renderer.h"

#include <SDL.h>
#include <imgui.h>

#include <cstddef>

namespace ovix {

namespace {
// The atlas texture owned by this file: set by Init, destroyed and nulled by Shutdown.
SDL_Texture* g_font_texture = nullptr;
}  // namespace

bool ImGuiRendererInit(SDL_Renderer* renderer) {
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "ovix_sdl_geometry";
  // Large lists go out in pieces addressed by a vertex offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // ImGui's RGBA bytes in memory are SDL's ABGR8888 on a little-endian machine.
  g_font_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                     width, height);
  if (g_font_texture == nullptr) return false;
  // Row pitch is 4 bytes per RGBA pixel, so a 512-wide atlas has 2048-byte rows.
  SDL_UpdateTexture(g_font_texture, nullptr, pixels, width * 4);
  SDL_SetTextureBlendMode(g_font_texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(g_font_texture, SDL_ScaleModeLinear);
  // Font draw commands hand this pointer back as their texture id, and ImGuiRenderDrawData casts
  // it back to an SDL_Texture.
  io.Fonts->SetTexID(static_cast<ImTextureID>(g_font_texture));
  return true;
}

void ImGuiRendererShutdown() {
  if (g_font_texture != nullptr) SDL_DestroyTexture(g_font_texture);
  g_font_texture = nullptr;
  // Guarded because the ImGui context may already be destroyed; clearing the id keeps the atlas
  // from naming the freed texture.
  if (ImGui::GetCurrentContext() != nullptr) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

void ImGuiRenderDrawData(SDL_Renderer* renderer, ImDrawData* data) {
  // An empty frame returns before the clip state is read or changed.
  if (data == nullptr || data->CmdListsCount == 0) return;
  SDL_Rect old_clip;
  // Saved so the clip state from before the frame can be restored after every command has set its
  // own.
  const SDL_bool had_clip = SDL_RenderIsClipEnabled(renderer);
  SDL_RenderGetClipRect(renderer, &old_clip);
  const ImVec2 origin = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list->CmdBuffer[c];
      if (cmd.UserCallback != nullptr) {
        // A reset needs no work here because each command sets its own clip and texture; any other
        // callback runs in list order.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // ClipRect holds left, top, right and bottom in display coordinates, and subtracting
      // DisplayPos gives renderer coordinates. For example, clip (110, 20, 300, 80) with origin
      // (10, 0) becomes the SDL rect {100, 20, 190, 60}.
      const float x1 = cmd.ClipRect.x - origin.x, y1 = cmd.ClipRect.y - origin.y;
      const float x2 = cmd.ClipRect.z - origin.x, y2 = cmd.ClipRect.w - origin.y;
      // A zero-area or inverted clip would draw nothing, so the command is skipped.
      if (x2 <= x1 || y2 <= y1) continue;
      const SDL_Rect clip{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
                          static_cast<int>(y2 - y1)};
      SDL_RenderSetClipRect(renderer, &clip);
      // The command's indices count from VtxOffset, so the vertex base moves there and the vertex
      // count passed below is what remains after it.
      const ImDrawVert* v = vertices + cmd.VtxOffset;
      const auto* base = reinterpret_cast<const char*>(v);
      // Position, colour and uv are read in place from the interleaved ImDrawVert array with a
      // stride of sizeof(ImDrawVert); the packed 32-bit colour is read as SDL_Color bytes.
      SDL_RenderGeometryRaw(
          renderer, static_cast<SDL_Texture*>(cmd.GetTexID()),
          reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
          reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
          reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), sizeof(ImDrawVert),
          list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset), indices + cmd.IdxOffset,
          static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  // Restores the saved rectangle, or turns clipping off if none was set before the frame.
  SDL_RenderSetClipRect(renderer, had_clip ? &old_clip : nullptr);
}

}  // namespace ovix
