/*
 * Builds camera-profile test pictures in code. MakeScene evaluates one scene function per pixel
 * into top-down BGR bytes. The photographic scenes take their texture from a position hash, so a
 * given scene, size and seed always yields the same pixels. MakeCameraPicture compresses those
 * pixels with TurboCompress and splices CameraSegment in right after the two SOI bytes. The
 * segment helpers walk the header chain from SOI to SOS with ListSegments, and RemoveSegments,
 * FindSegment, QuantTableOf and MergeQuantTables build edited copies from those offsets.
 */
#pragma once
// Camera-profile test pictures made in code: synthetic photograph-like scenes compressed by
// libjpeg-turbo with the standard tables at 4:2:0 or 4:2:2, framed as the camera frames them
// (a 433-byte segment right after SOI), plus edits of their marker segments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/jpeg_reference.h"

namespace ovix::test {

// Every kind feeds MakeScene; only the first four depend on the seed, while the checkerboard and
// the stripes come from pixel parity alone.
enum class Scene {
  kStreet,        // sky, hills, buildings with windows, road, sensor grain
  kPortrait,      // smooth skin-like shading, hair texture, striped clothes
  kFoliage,       // dense leaf texture: many AC coefficients
  kNight,         // dark and noisy with a bright lamp
  kCheckerboard,  // one-pixel black and white checkerboard
  kStripes,       // one-pixel vertical black and white stripes
};

// Used in CameraPicture names; a value outside the enumerators falls through to "?".
inline const char* SceneName(Scene s) {
  switch (s) {
    case Scene::kStreet:
      return "street";
    case Scene::kPortrait:
      return "portrait";
    case Scene::kFoliage:
      return "foliage";
    case Scene::kNight:
      return "night";
    case Scene::kCheckerboard:
      return "checkerboard";
    case Scene::kStripes:
      return "stripes";
  }
  return "?";
}

namespace scene_detail {

// Mixes a pixel position and a seed into 32 bits, so grain and texture depend only on position and
// seed, never on the order in which pixels are drawn.
inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x85ebca6bu;
  h ^= h >> 16;
  return h;
}
// Keeps the low 24 bits and divides by 2^24, giving a value in [0, 1); 24 bits fit a float's
// mantissa, so the division is exact.
inline float Rand01(uint32_t x, uint32_t y, uint32_t seed) {
  return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / 16777216.0f;
}
// Smooth value noise in 0..1 with lattice spacing `cell`.
inline float ValueNoise(float x, float y, float cell, uint32_t seed) {
  // Example: x = 12 with cell 8 gives fx = 1.5, ix = 1 and tx = 0.5, which the smoothstep below
  // leaves at 0.5, halfway between the lattice values of columns 1 and 2.
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  float tx = fx - ix, ty = fy - iy;
  // Smoothstep weights (3t^2 - 2t^3) make the blend flat at lattice points, so no creases show
  // along cell borders.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const auto r = [&](int a, int b) {
    // Negative lattice coordinates wrap when cast to unsigned, which still gives one fixed value
    // per lattice point.
    return Rand01(static_cast<uint32_t>(ix + a), static_cast<uint32_t>(iy + b), seed);
  };
  const float top = r(0, 0) + (r(1, 0) - r(0, 0)) * tx;
  const float bottom = r(0, 1) + (r(1, 1) - r(0, 1)) * tx;
  return top + (bottom - top) * ty;
}
// Sums octaves of value noise, each with half the amplitude, half the cell size and its own seed
// offset; dividing by the summed amplitudes keeps the result in 0..1. Callers here pass 3 to 5
// octaves, so norm is positive.
inline float Fractal(float x, float y, float cell, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, cell, seed + 17 * o);
    norm += amp;
    amp *= 0.5f;
    cell *= 0.5f;
  }
  return sum / norm;
}
struct Rgb {
  float r, g, b;
};
// Linear blend per channel: t = 0 gives a, t = 1 gives b; t is not clamped.
inline Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Clamps to 0..255 and rounds to nearest, so grain or noise pushed past the range saturates
// instead of wrapping.
inline uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

// A landscape with horizon, sun glow, six buildings with window grids, road and grain; later steps
// overwrite earlier colours, so the road wins over buildings and sky.
inline Rgb Street(float x, float y, int w, int h, uint32_t seed) {
  const float u = x / w, v = y / h;
  Rgb c;
  // Noise is sampled with y fixed at 0, so the horizon height depends on the column only and lies
  // between 0.45 and 0.57 of the picture height.
  const float hill = 0.45f + 0.12f * Fractal(x, 0, w * 0.3f, 3, seed);
  if (v < hill) {
    c = Mix({90, 140, 220}, {200, 220, 240}, v / hill);
    const float dx = u - 0.75f, dy = v - 0.12f;
    // The sun glow fades linearly to nothing at a distance of 1/6 in normalised coordinates from
    // (0.75, 0.12).
    c = Mix(c, {255, 250, 220}, std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 6));
  } else {
    c = Mix({60, 110, 50}, {90, 90, 80}, (v - hill) / (1 - hill));
    c = Mix(c, {40, 70, 30}, Fractal(x, y, 24, 4, seed + 3) * 0.6f);
  }
  // Buildings with lit windows.
  for (int b = 0; b < 6; ++b) {
    // Building b starts at (0.05 + 0.15 b) of the width: for b = 2 that is 0.35, and the building
    // is 0.08 + 0.04 * 2 = 0.16 of the width wide.
    const float bx0 = (0.05f + 0.15f * b) * w, bx1 = bx0 + (0.08f + 0.04f * (b % 3)) * w;
    const float by0 = (0.25f + 0.07f * ((b * 5) % 4)) * h;
    if (x >= bx0 && x < bx1 && y >= by0 && v < 0.8f) {
      c = Rgb{120.0f + 20 * b, 110.0f + 10 * (b % 2), 100.0f + 15 * (b % 3)};
      // Windows repeat on a 9 by 11 pixel grid from the building's left edge and top; the pane
      // covers columns 3..6 and rows 4..8 of each cell.
      const int wx = static_cast<int>(x - bx0) % 9, wy = static_cast<int>(y - by0) % 11;
      if (wx > 2 && wx < 7 && wy > 3 && wy < 9) {
        // A window is lit when its hash exceeds 0.4, about 60 percent of windows, and the choice
        // is the same for a given seed.
        c = Rand01(static_cast<uint32_t>((x - bx0) / 9), static_cast<uint32_t>(y / 11), seed) > 0.4f
                ? Rgb{250, 230, 150}
                : Rgb{40, 50, 70};
      }
    }
  }
  if (v > 0.8f) {  // road with a painted line
    c = Mix({70, 70, 75}, {50, 50, 55}, (v - 0.8f) * 5);
    // The painted line widens toward the bottom: half-width 0.01 of the width at v = 0.8, 0.02 at
    // v = 1.
    if (std::fabs(u - 0.5f) < 0.01f + (v - 0.8f) * 0.05f) c = {230, 230, 230};
  }
  // Grain lies in -5..5 and is added equally to all channels, so it shifts brightness without
  // tinting.
  const float grain =
      (Rand01(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed + 9) - 0.5f) * 10;
  return {c.r + grain, c.g + grain, c.b + grain};
}

// A face ellipse centred at (0.5, 0.45) with radii 0.22 and 0.32, eyes and mouth inside it, hair
// around its upper part and striped clothes over the bottom 22 percent.
inline Rgb Portrait(float x, float y, int w, int h, uint32_t seed) {
  const float u = x / w, v = y / h;
  Rgb c = Mix({180, 150, 120}, {90, 70, 60}, u * 0.7f + v * 0.3f);
  const float fx = (u - 0.5f) / 0.22f, fy = (v - 0.45f) / 0.32f;
  const float d = fx * fx + fy * fy;
  if (d < 1) {
    // Brightest near the centre and toward negative fx, so one side of the face is shaded: about
    // 1.0 at the centre, down to 0.6 at the right edge.
    const float shade = 0.75f + 0.25f * (1 - d) - 0.15f * fx;
    c = {230 * shade, 180 * shade, 150 * shade};
    for (int e = -1; e <= 1; e += 2) {
      const float ex = (u - 0.5f - 0.08f * e) / 0.035f, ey = (v - 0.4f) / 0.02f;
      if (ex * ex + ey * ey < 1) c = {40, 30, 25};
    }
    const float mx = (u - 0.5f) / 0.08f, my = (v - 0.58f) / 0.015f;
    if (mx * mx + my * my < 1) c = {170, 60, 60};
  } else if (v < 0.45f && d < 1.6f) {
    // Scaling x by 0.3 and y by 3 stretches the noise features ten to one in x against y, giving
    // streaked texture.
    const float t = Fractal(x * 0.3f, y * 3, 6, 3, seed);
    c = Mix({60, 40, 20}, {120, 80, 40}, t);
  }
  if (v > 0.78f) {
    // Bands 5 pixels wide alternate along x + 0.3 y, so the stripes slant slightly.
    const bool stripe = (static_cast<int>(x + y * 0.3f) / 5) % 2 == 0;
    c = stripe ? Rgb{30, 60, 160} : Rgb{220, 220, 230};
  }
  return c;
}

// Dense texture with five octaves down to small cells, to load blocks with many AC coefficients;
// width and height are unused.
inline Rgb Foliage(float x, float y, int, int, uint32_t seed) {
  const float t = Fractal(x, y, 16, 5, seed);
  // One hash value per 3 by 3 pixel block: about 15 percent of blocks get a bright highlight and 8
  // percent turn dark.
  const float leaf = Rand01(static_cast<uint32_t>(x / 3), static_cast<uint32_t>(y / 3), seed + 5);
  Rgb c = Mix({20, 60, 10}, {150, 200, 60}, t);
  if (leaf > 0.85f) c = Mix(c, {230, 240, 120}, 0.6f);
  if (leaf < 0.08f) c = {30, 25, 15};
  return c;
}

// A dark blue ground with a lamp at (0.3, 0.3) whose glow reaches a normalised distance of 1/3;
// squaring the glow keeps its falloff steep.
inline Rgb Night(float x, float y, int w, int h, uint32_t seed) {
  const float u = x / w, v = y / h;
  const float dx = u - 0.3f, dy = v - 0.3f;
  const float glow = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 3);
  Rgb c = Mix({10, 12, 25}, {255, 220, 150}, glow * glow);
  // Noise spans -12..12 and is scaled per channel (green 0.8, blue 1.2), so it is coloured rather
  // than grey.
  const float noise =
      (Rand01(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) - 0.5f) * 24;
  return {c.r + noise, c.g + noise * 0.8f, c.b + noise * 1.2f};
}

}  // namespace scene_detail

// Top-down BGR pixels of a scene.
inline std::vector<uint8_t> MakeScene(Scene scene, int width, int height, uint32_t seed = 1) {
  using namespace scene_detail;
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb c{0, 0, 0};
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      switch (scene) {
        case Scene::kStreet:
          c = Street(fx, fy, width, height, seed);
          break;
        case Scene::kPortrait:
          c = Portrait(fx, fy, width, height, seed);
          break;
        case Scene::kFoliage:
          c = Foliage(fx, fy, width, height, seed);
          break;
        case Scene::kNight:
          c = Night(fx, fy, width, height, seed);
          break;
        case Scene::kCheckerboard: {
          // The value flips with every step in x or in y.
          const float g = ((x + y) & 1) ? 255.0f : 0.0f;
          c = {g, g, g};
          break;
        }
        case Scene::kStripes: {
          const float g = (x & 1) ? 255.0f : 0.0f;
          c = {g, g, g};
          break;
        }
      }
      // Pixel (x, y) starts at byte (y * width + x) * 3 and is stored blue, green, red.
      uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = ToByte(c.b);
      p[1] = ToByte(c.g);
      p[2] = ToByte(c.r);
    }
  }
  return bgr;
}

// ---- Marker segments --------------------------------------------------------------------

struct Segment {
  size_t offset;   // of the 0xFF
  uint8_t marker;  // the code after it
  size_t size;     // bytes of the whole segment, marker included
};

// The segments from SOI up to and including SOS.
inline std::vector<Segment> ListSegments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> out;
  size_t p = 0;
  // Walking stops at the first byte that is not 0xFF, when fewer than 4 bytes remain, or after
  // SOS, so entropy-coded data is never scanned.
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
    const uint8_t m = jpeg[p + 1];
    // SOI has no length field, so it counts as 2 bytes.
    if (m == 0xD8) {
      out.push_back({p, m, 2});
      p += 2;
      continue;
    }
    // The big-endian length counts itself but not the marker: a length of 67 gives a 69-byte
    // segment.
    const size_t len = (static_cast<size_t>(jpeg[p + 2]) << 8) | jpeg[p + 3];
    out.push_back({p, m, len + 2});
    if (m == 0xDA) break;
    p += len + 2;
  }
  return out;
}

// Copies the picture without each header segment carrying this marker: the gap before each match
// is copied, then everything after the last match, scan data included; with no match the result
// equals the input.
inline std::vector<uint8_t> RemoveSegments(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  std::vector<uint8_t> out;
  size_t copied = 0;
  for (const Segment& s : ListSegments(jpeg)) {
    if (s.marker != marker) continue;
    out.insert(out.end(), jpeg.begin() + copied, jpeg.begin() + s.offset);
    copied = s.offset + s.size;
  }
  out.insert(out.end(), jpeg.begin() + copied, jpeg.end());
  return out;
}

// offset must not exceed jpeg.size(); the inserted bytes start at offset in the result.
inline std::vector<uint8_t> InsertAt(const std::vector<uint8_t>& jpeg, size_t offset,
                                     const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + offset);
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), jpeg.begin() + offset, jpeg.end());
  return out;
}

// Offset of the first header segment with the marker, or jpeg.size() when there is none, which
// makes InsertAt append at the end.
inline size_t FindSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  for (const Segment& s : ListSegments(jpeg)) {
    if (s.marker == marker) return s.offset;
  }
  return jpeg.size();
}

// The 64 zig-zag values of quantisation table `id` (from a single-table DQT segment).
inline std::vector<uint8_t> QuantTableOf(const std::vector<uint8_t>& jpeg, int id) {
  for (const Segment& s : ListSegments(jpeg)) {
    // Only a segment holding one table is 69 bytes (4 header bytes, 1 id byte, 64 values); the id
    // byte must equal id exactly, so a byte with any precision bits set never matches.
    if (s.marker == 0xDB && s.size == 69 && jpeg[s.offset + 4] == id) {
      return std::vector<uint8_t>(jpeg.begin() + s.offset + 5, jpeg.begin() + s.offset + 69);
    }
  }
  return {};
}

// Replaces the DQT segments by one segment of length 132 holding both tables.
inline std::vector<uint8_t> MergeQuantTables(const std::vector<uint8_t>& jpeg) {
  const std::vector<uint8_t> t0 = QuantTableOf(jpeg, 0), t1 = QuantTableOf(jpeg, 1);
  // Taken from the input: removing DQT segments drops only bytes at or after the first one, so the
  // same offset marks the spot in the stripped copy.
  const size_t at = FindSegment(jpeg, 0xDB);
  // Length 0x84 = 132: 2 length bytes plus two tables of 1 id byte and 64 values each.
  std::vector<uint8_t> dqt = {0xFF, 0xDB, 0x00, 0x84, 0x00};
  dqt.insert(dqt.end(), t0.begin(), t0.end());
  dqt.push_back(0x01);
  dqt.insert(dqt.end(), t1.begin(), t1.end());
  const std::vector<uint8_t> without = RemoveSegments(jpeg, 0xDB);
  return InsertAt(without, at, dqt);
}

// The segment a camera puts right after SOI: 433 bytes of length (overlay data inside).
inline std::vector<uint8_t> CameraSegment() {
  // Length 0x01B1 = 433 covers the 2 length bytes and the 431 filler bytes below, so the whole
  // segment is 435 bytes.
  std::vector<uint8_t> seg = {0xFF, 0xFE, 0x01, 0xB1};
  // Filler includes 0xFF bytes (i = 73 gives 511, byte 0xFF), so a reader must skip the segment by
  // its length, not by scanning for markers.
  for (int i = 0; i < 431; ++i) seg.push_back(static_cast<uint8_t>(i * 7));
  return seg;
}

struct CameraPicture {
  std::string name;
  int width = 0, height = 0;
  Chroma chroma = Chroma::k420;
  int quality = 0;
  std::vector<uint8_t> bgr;   // the scene, top-down
  std::vector<uint8_t> jpeg;  // as the camera sends it
};

// A picture as the camera sends it: the scene compressed with the standard tables, with the
// camera's own segment after SOI.
inline CameraPicture MakeCameraPicture(Scene scene, int width, int height, Chroma chroma,
                                       int quality, uint32_t seed = 1) {
  CameraPicture pic;
  // Example: street at 640 by 480, 4:2:0, quality 75 is named street_640x480_420_q75; the seed is
  // not part of the name.
  pic.name = std::string(SceneName(scene)) + "_" + std::to_string(width) + "x" +
             std::to_string(height) + (chroma == Chroma::k420 ? "_420" : "_422") + "_q" +
             std::to_string(quality);
  pic.width = width;
  pic.height = height;
  pic.chroma = chroma;
  pic.quality = quality;
  pic.bgr = MakeScene(scene, width, height, seed);
  const std::vector<uint8_t> plain = TurboCompress(pic.bgr, width, height, chroma, quality);
  // Offset 2 puts the camera segment right after SOI, ahead of the tables and frame header.
  pic.jpeg = InsertAt(plain, 2, CameraSegment());
  return pic;
}

}  // namespace ovix::test
