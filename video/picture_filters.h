#pragma once
// Client-side picture filters: smoothing, levels, white balance, sharpening, saturation and
// brightness/contrast, applied in place to a decoded picture (B, G, R bytes, rows of exactly
// width * 3 bytes back to back, bottom row first). Settings run from 0 to 100; 50 is neutral for
// brightness, contrast and saturation, 0 switches smoothing, sharpening and white balance off.
//
// Nothing here is process-wide: the sharpening plane and the white-balance glide live in a
// FilterState that each decode thread owns, so several viewers never disturb each other.
#include <array>
#include <cstdint>

#include "state/settings_table.h"
#include "video/filter_kernels.h"

namespace ovix {

// Largest picture the decode thread holds; the sharpening plane is sized for it.
constexpr int kFilterMaxWidth = 720;
constexpr int kFilterMaxHeight = 576;

// The filter values of the settings table, read for every frame, starting from the table's
// defaults.
struct FilterSettings {
  int32_t brightness = DefaultSettingValue(kSettingBrightness);
  int32_t contrast = DefaultSettingValue(kSettingContrast);
  int32_t saturation = DefaultSettingValue(kSettingSaturation);
  int32_t sharpness = DefaultSettingValue(kSettingSharpness);
  int32_t smooth = DefaultSettingValue(kSettingSmooth);
  int32_t awb = DefaultSettingValue(kSettingAwb);
};

// Gains are 128 = 1.0. A measurement is taken every 33rd picture; between measurements the
// applied gains glide in 32 steps from the current to the target gains.
struct WhiteBalanceState {
  int64_t current_blue = 128;
  int64_t current_red = 128;
  int64_t target_blue = 128;
  int64_t target_red = 128;
  uint32_t frame_count = 0;
  bool measure = true;
  bool first_use = true;
};

// Where the per-pixel arithmetic runs. Every path gives the same bytes.
enum class FilterSimd : uint8_t { kPortable, kAvx2, kAvx512 };
bool FilterSimdAvailable(FilterSimd simd);
FilterSimd BestFilterSimd();
const char* FilterSimdName(FilterSimd simd);

struct FilterState;

// Sharpening, saturation and brightness/contrast of one picture as a single pass, fed the
// picture's rows as they become final so that each row is worked on while it is still in the
// cache. The rows may come in either direction. A row is sharpened from the luminance of the
// unsharpened picture two rows either side, so it is passed once those rows are final too.
class FilterPass {
 public:
  // Starts a picture (width and height within the state's plane). Nothing is changed yet.
  void Start(FilterState& state, uint8_t* pixels, int width, int height, int32_t sharpness,
             int32_t saturation, int32_t brightness, int32_t contrast);
  // Memory rows [first, end) are final; they adjoin the rows given before.
  void RowsFinal(int first, int end);
  // Whether every row of the picture came.
  bool Complete() const { return height_ > 0 && final_first_ == 0 && final_end_ == height_; }

 private:
  void PassRow(int y);
  FilterState* state_ = nullptr;
  uint8_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
  int32_t sharpness_ = 0;  // 0: no sharpening
  bool work_ = false;      // false: the settings leave every pixel as it is
  int final_first_ = 0, final_end_ = 0, done_first_ = 0, done_end_ = 0;
  filters::PixelPass pass_;
};

// One viewer's filter state. About 416 KB: its owner allocates it once (the decode thread at
// its start), never per picture.
struct FilterState {
  FilterState();
  explicit FilterState(FilterSimd simd);  // simd must be available
  WhiteBalanceState white_balance;
  const filters::Kernels* kernels;
  // Luminance of the picture before sharpening, rows as in the picture.
  alignas(32) uint8_t luma[kFilterMaxWidth * kFilterMaxHeight] = {};
  // Sharpening deltas of one row.
  alignas(32) int16_t delta[kFilterMaxWidth + 32] = {};
  // The picture being filtered.
  FilterPass pass;
};

// Luminance weight tables: round(weight / 1000 * i), halves up, in integers so that
// 0.114 * 250 gives 29.
constexpr std::array<uint8_t, 256> LumaWeightTable(int32_t weight_per_mille) {
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) {
    t[i] = static_cast<uint8_t>((weight_per_mille * i + 500) / 1000);
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kLumaRed = LumaWeightTable(299);
inline constexpr std::array<uint8_t, 256> kLumaGreen = LumaWeightTable(587);
inline constexpr std::array<uint8_t, 256> kLumaBlue = LumaWeightTable(114);

// Each byte through L[i] = clamp((((b - 50) + i) * slope) / 255, 0, 255) with
// slope = ((((c - 50) >> 1) + 50) * 255) / 50. Nothing happens when both are exactly 50; other
// values are clamped to 0..100.
void ApplyBrightnessContrast(FilterState& state, uint8_t* pixels, int width, int height,
                             int32_t brightness, int32_t contrast);
// G stays; B and R move to G + ((B - G) * s) / 50 and G + ((R - G) * s) / 50, clamped. Nothing
// happens at exactly 50.
void ApplySaturation(FilterState& state, uint8_t* pixels, int width, int height,
                     int32_t saturation);
// Edge-weighted sharpening on the luminance of the unsharpened picture; the two outer rows and
// columns on each side stay. Nothing happens for sharpness <= 0, pictures of at most 4 rows or
// columns, or pictures larger than the state's plane.
void ApplySharpness(FilterState& state, uint8_t* pixels, int width, int height, int32_t sharpness);
// In-place smoothing (3x3 box, 3x3 binomial or 5x5 by smooth / 35): each pixel is written back
// at once, so later pixels see smoothed neighbours above-left of them (in memory order).
// Nothing happens for smooth <= 0.
void ApplySmooth(uint8_t* pixels, int width, int height, int32_t smooth);
// Fixed levels stretch with black points 14 (blue), 2 (green) and 10 (red).
void ApplyLevels(uint8_t* pixels, int width, int height);
// White balance with strength 0..100 (50 applies the measured correction in full). Strength 0
// resets the state and leaves the picture alone. A picture whose gains would reach 0 or below
// passes unchanged.
void ApplyWhiteBalance(FilterState& state, uint8_t* pixels, int width, int height,
                       int32_t strength);

// The decode thread's filter step: smoothing (smooth > 0); for picture format 5 levels and white
// balance at min(awb * 70 / 100, 70) + 30, otherwise white balance at awb / 2; sharpening
// (sharpness > 0); saturation; brightness and contrast. Sharpening, saturation and
// brightness/contrast run as one pass over the picture. Returns false, leaving the picture
// alone, for an empty picture or one larger than 720 x 576.
bool ApplyPictureFilters(FilterState& state, const FilterSettings& settings, int32_t picture_format,
                         uint8_t* pixels, int width, int height);

// The same filter step for a picture whose rows are still to come: when the settings need no
// step that looks at the whole picture first (smoothing, levels, white balance at work), starts
// state.pass on it and returns true; the caller then feeds it the rows as they become final.
// Returns false, changing nothing, otherwise.
bool StartFiltersByRows(FilterState& state, const FilterSettings& settings, int32_t picture_format,
                        uint8_t* pixels, int width, int height);

}  // namespace ovix
