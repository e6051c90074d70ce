#pragma once
// Draws Dear ImGui's frames with an SDL_Renderer through SDL_RenderGeometryRaw. Debian's imgui
// package carries the SDL platform side but not a renderer back end; this is ours.
struct SDL_Renderer;
struct ImDrawData;

namespace ovix {

// Builds the font atlas texture. False when the texture cannot be made.
bool ImGuiRendererInit(SDL_Renderer* renderer);
void ImGuiRendererShutdown();
// Draws the frame's lists in the renderer's logical coordinates, clipped as ImGui asks.
void ImGuiRenderDrawData(SDL_Renderer* renderer, ImDrawData* data);

}  // namespace ovix
