// The picture filters: tables, the portable row kernels, smoothing, levels, white balance and
// the decode thread's filter chain.
#include "video/picture_filters.h"

#include <algorithm>
#include <array>

#include "platform/cpu_features.h"
#include "video/filter_kernels.h"

namespace ovix {
namespace filters {
namespace {

inline int32_t ClampByte(int32_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}
// Settings are held to 0..100 before use; -5 becomes 0 and 130 becomes 100.
inline int32_t Clamp100(int32_t v) {
  return v < 0 ? 0 : (v > 100 ? 100 : v);
}

constexpr const std::array<uint8_t, 256>& kRed = kLumaRed;
constexpr const std::array<uint8_t, 256>& kGreen = kLumaGreen;
constexpr const std::array<uint8_t, 256>& kBlue = kLumaBlue;
// Each weight table never falls as i grows, so the summed luminance is at most 76 + 150 + 29 =
// 255, and the byte in LumaRowPortable never wraps.
static_assert(kRed[255] + kGreen[255] + kBlue[255] == 255);
static_assert(kBlue[250] == 29);

// Levels stretch from black point p to 255.
constexpr std::array<uint8_t, 256> LevelsTable(int32_t p) {
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) {
    if (i < p) {
      t[i] = 0;
    } else if (i < 255) {
      t[i] = static_cast<uint8_t>(std::min<int32_t>((i - p) * 256 / (255 - p), 255));
    } else {
      t[i] = 255;
    }
  }
  return t;
}
constexpr std::array<uint8_t, 256> kLevelsBlue = LevelsTable(14);
constexpr std::array<uint8_t, 256> kLevelsGreen = LevelsTable(2);
constexpr std::array<uint8_t, 256> kLevelsRed = LevelsTable(10);

// Weight class of a white-balance sample, by t >> 5 (rows) and o >> 5 (columns).
constexpr uint8_t kWeightClass[8][8] = {
    {0, 13, 10, 13, 3, 0, 0, 0}, {12, 7, 4, 7, 3, 10, 4, 4}, {6, 1, 1, 1, 6, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 6},    {1, 1, 1, 5, 1, 2, 5, 0},   {7, 11, 11, 12, 11, 0, 0, 0},
    {12, 12, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0},
};

// The class picks a weight from 0 to 128. Class 1 is the full 128. Other classes ramp across a
// 32-wide cell: ut and vo rise from 0 to 124 and wt and wo fall from 128 to 4 as the low five bits
// grow, or the class takes the max or min of two ramps. Example: t = 40 and o = 200 give
// kWeightClass[1][6] = 4, so the weight is ut = 8 * 4 = 32. Both o and t must be below 256 to keep
// the table index in range.
uint32_t SampleWeight(uint32_t o, uint32_t t) {
  const uint32_t ut = (t & 31) * 4, vo = (o & 31) * 4;
  const uint32_t wt = (32 - (t & 31)) * 4, wo = (32 - (o & 31)) * 4;
  switch (kWeightClass[t >> 5][o >> 5]) {
    case 1:
      return 128;
    case 2:
      return wo;
    case 3:
      return vo;
    case 4:
      return ut;
    case 5:
      return wt;
    case 6:
      return std::max(ut, vo);
    case 7:
      return std::max(wt, wo);
    case 8:
      return std::max(ut, wo);
    case 9:
      return std::max(wt, vo);
    case 10:
      return std::min(ut, vo);
    case 11:
      return std::min(wt, wo);
    case 12:
      return std::min(ut, wo);
    case 13:
      return std::min(wt, vo);
    default:
      return 0;
  }
}

// count is in pixels, not bytes; each pixel's B, G and R bytes go through their own table.
void ApplyTables(uint8_t* pixels, size_t count, const uint8_t* blue, const uint8_t* green,
                 const uint8_t* red) {
  for (size_t i = 0; i < count; ++i, pixels += 3) {
    pixels[0] = blue[pixels[0]];
    pixels[1] = green[pixels[1]];
    pixels[2] = red[pixels[2]];
  }
}

// Returns null when the CPU lacks the feature, so availability can be tested; the portable set is
// always returned.
const Kernels* KernelsFor(FilterSimd simd) {
  switch (simd) {
    case FilterSimd::kAvx2:
      return CpuHasAvx2() ? Avx2Kernels() : nullptr;
    case FilterSimd::kAvx512:
      return CpuHasAvx512Vbmi() ? Avx512Kernels() : nullptr;
    case FilterSimd::kPortable:
      return &kPortableKernels;
  }
  return nullptr;
}

}  // namespace

// Entry d + 255 holds d * saturation / 50 for d = -255..255, truncated toward zero, so it can be
// indexed by B - G or R - G. Example: saturation 75 and d = -10 give -750 / 50 = -15. At
// saturation 50 every entry is d.
void SetSaturation(PixelPass& pass, int32_t saturation) {
  pass.saturate = true;
  pass.saturation = saturation;
  for (int32_t d = -255; d <= 255; ++d) {
    pass.saturation_table[d + 255] = static_cast<int16_t>(d * saturation / 50);
  }
}

// With contrast in 0..100, slope runs from 127 at contrast 0 ((-50 >> 1) + 50 = 25, times 255 /
// 50), through 255 at 50, to 382 at 100. It is never zero, so limit, the smallest x with x * slope
// >= 255 * 255, is a ceiling division; slope 382 gives 171. Brightness 60 with contrast 50 makes
// the table i + 10, capped at 255.
void SetTone(PixelPass& pass, int32_t brightness, int32_t contrast) {
  pass.tone = true;
  pass.offset = brightness - 50;
  pass.slope = ((((contrast - 50) >> 1) + 50) * 255) / 50;
  pass.limit = (255 * 255 + pass.slope - 1) / pass.slope;
  for (int32_t i = 0; i < 256; ++i) {
    pass.tone_table[i] = static_cast<uint8_t>(ClampByte((pass.offset + i) * pass.slope / 255));
  }
}

void LumaRowPortable(const uint8_t* bgr, uint8_t* luma, int width) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    luma[x] = static_cast<uint8_t>(kGreen[bgr[1]] + kRed[bgr[2]] + kBlue[bgr[0]]);
  }
}

// Reads row[x - 2] and row[x + 2], so 2 <= from and to <= width - 2. Each direction's second
// difference is weighted by the absolute difference of its two neighbours, so flat areas and equal
// neighbours add nothing. Example: c = 100, l = 90, r = 120 and u = d = 100 give across = -10 * 30
// = -300 and along = 0. At sharpness 50, -15000 >> 13 = -2. The largest magnitude, 26010000 before
// the shift, fits int32, and 3175 after it fits int16.
void SharpenDeltasPortable(const uint8_t* up, const uint8_t* row, const uint8_t* down, int from,
                           int to, int32_t sharpness, int16_t* delta) {
  for (int x = from; x < to; ++x) {
    const int32_t c = row[x], l = row[x - 2], r = row[x + 2], u = up[x], d = down[x];
    const int32_t across = (2 * c - l - r) * (l > r ? l - r : r - l);
    const int32_t along = (2 * c - u - d) * (u > d ? u - d : d - u);
    delta[x] = static_cast<int16_t>(((across + along) * sharpness) >> 13);
  }
}

// Per pixel: the sharpening delta first, then saturation relative to the resulting G (G itself
// stays), then the tone table on all three bytes. Each step clamps to 0..255, so B - G and R - G
// stay within the table's -255..255.
void PixelRowPortable(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  const int16_t* sat = pass.saturation_table + 255;
  for (int x = 0; x < width; ++x, bgr += 3) {
    int32_t b = bgr[0], g = bgr[1], r = bgr[2];
    if (delta != nullptr) {
      b = ClampByte(b + delta[x]);
      g = ClampByte(g + delta[x]);
      r = ClampByte(r + delta[x]);
    }
    if (pass.saturate) {
      b = ClampByte(g + sat[b - g]);
      r = ClampByte(g + sat[r - g]);
    }
    if (pass.tone) {
      b = pass.tone_table[b];
      g = pass.tone_table[g];
      r = pass.tone_table[r];
    }
    bgr[0] = static_cast<uint8_t>(b);
    bgr[1] = static_cast<uint8_t>(g);
    bgr[2] = static_cast<uint8_t>(r);
  }
}

namespace {
// Only columns 2..width - 3 get deltas. Columns 0, 1, width - 2 and width - 1 keep the zeros Start
// writes, so the two outer columns on each side are never sharpened.
void SharpenDeltasRow(const uint8_t* up, const uint8_t* row, const uint8_t* down, int width,
                      int32_t sharpness, int16_t* delta) {
  SharpenDeltasPortable(up, row, down, 2, width - 2, sharpness, delta);
}
}  // namespace

const Kernels kPortableKernels = {LumaRowPortable, SharpenDeltasRow, PixelRowPortable};
// The tables are in B, G, R order, matching a pixel's byte order.
const uint8_t* const kLumaWeights[3] = {kBlue.data(), kGreen.data(), kRed.data()};

}  // namespace filters

using filters::Clamp100;

namespace {
// Rows given at a time when the whole picture is at hand: a band stays in the first-level cache
// between its luminance and its pass.
constexpr int kBandRows = 8;
}  // namespace

// Resets the row ranges and builds only the tables whose settings differ from 50. work_ tells
// RowsFinal whether it does more than bookkeeping. Sharpening needs more than 4 rows and 4 columns
// and a picture within the luma plane; it is then held to 1..100.
void FilterPass::Start(FilterState& state, uint8_t* pixels, int width, int height,
                       int32_t sharpness, int32_t saturation, int32_t brightness,
                       int32_t contrast) {
  state_ = &state;
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  final_first_ = final_end_ = done_first_ = done_end_ = 0;
  pass_.saturate = pass_.tone = false;
  if (saturation != 50) filters::SetSaturation(pass_, Clamp100(saturation));
  if (brightness != 50 || contrast != 50) {
    filters::SetTone(pass_, Clamp100(brightness), Clamp100(contrast));
  }
  const bool sharpen = sharpness > 0 && width > 4 && height > 4 && width <= kFilterMaxWidth &&
                       height <= kFilterMaxHeight;
  sharpness_ = sharpen ? Clamp100(sharpness) : 0;
  work_ = sharpen || pass_.saturate || pass_.tone;
  if (sharpen) {
    // The row kernel never writes the two outer deltas on each side, so they are zeroed once per
    // picture. width > 4 keeps the four indices distinct.
    state.delta[0] = state.delta[1] = state.delta[width - 2] = state.delta[width - 1] = 0;
  }
}

// Row y reads luma rows y - 2 and y + 2, so rows 0, 1, height - 2 and height - 1 get no delta. For
// height 10, rows 2..7 are sharpened. The pixel kernel is skipped when no step would change the
// row.
void FilterPass::PassRow(int y) {
  const filters::Kernels& k = *state_->kernels;
  const int16_t* delta = nullptr;
  if (sharpness_ > 0 && y >= 2 && y <= height_ - 3) {
    const uint8_t* row = state_->luma + y * width_;
    k.sharpen_deltas(row - 2 * width_, row, row + 2 * width_, width_, sharpness_, state_->delta);
    delta = state_->delta;
  }
  if (delta != nullptr || pass_.saturate || pass_.tone) {
    k.pixel_row(pixels_ + static_cast<size_t>(y) * width_ * 3, width_, delta, pass_);
  }
}

// Because the given rows adjoin, the final range stays one interval. Luma for the new rows is
// taken before any row is passed in this call, and earlier rows had theirs taken on arrival. So
// every luma value PassRow reads comes from unsharpened pixels.
void FilterPass::RowsFinal(int first, int end) {
  if (first >= end) return;
  if (final_first_ == final_end_) {
    final_first_ = first;
    final_end_ = end;
  } else {
    final_first_ = std::min(final_first_, first);
    final_end_ = std::max(final_end_, end);
  }
  if (!work_) return;
  const size_t stride = static_cast<size_t>(width_) * 3;
  // Each row's luminance is taken before any pass changes the row.
  if (sharpness_ > 0) {
    for (int y = first; y < end; ++y) {
      state_->kernels->luma_row(pixels_ + y * stride, state_->luma + y * width_, width_);
    }
  }
  // The rows whose neighbours two either side are final (or outside the picture) can go.
  int can_first = final_first_, can_end = final_end_;
  // Example with height 20 in bands of 8: [0, 8) passes rows 0..5. [8, 16) makes the final range
  // [0, 16) and passes rows 6..13. [16, 20) reaches the bottom, so can_end stays 20 and rows
  // 14..19 go. Picture edges need no wait because no row there reads beyond them.
  if (sharpness_ > 0) {
    if (can_first > 0) can_first += 2;
    if (can_end < height_) can_end -= 2;
  }
  // A small first band away from both edges can leave no row ready; the done range then stays as
  // it was.
  if (can_first >= can_end) return;
  // The final range only grows, so the ready range contains the previous done range. Only rows
  // outside it are passed, so no row is passed twice.
  if (done_first_ == done_end_) {
    for (int y = can_first; y < can_end; ++y) PassRow(y);
  } else {
    for (int y = can_first; y < done_first_; ++y) PassRow(y);
    for (int y = done_end_; y < can_end; ++y) PassRow(y);
  }
  done_first_ = can_first;
  done_end_ = can_end;
}

bool FilterSimdAvailable(FilterSimd simd) {
  return filters::KernelsFor(simd) != nullptr;
}

// Prefers AVX-512, then AVX2, then the portable kernels.
FilterSimd BestFilterSimd() {
  for (FilterSimd simd : {FilterSimd::kAvx512, FilterSimd::kAvx2}) {
    if (FilterSimdAvailable(simd)) return simd;
  }
  return FilterSimd::kPortable;
}

const char* FilterSimdName(FilterSimd simd) {
  switch (simd) {
    case FilterSimd::kPortable:
      return "portable";
    case FilterSimd::kAvx2:
      return "avx2";
    case FilterSimd::kAvx512:
      return "avx512";
  }
  return "unknown";
}

FilterState::FilterState() : FilterState(BestFilterSimd()) {}

// An unavailable choice falls back to the portable kernels, so kernels is never left null.
FilterState::FilterState(FilterSimd simd) : kernels(filters::KernelsFor(simd)) {
  if (kernels == nullptr) kernels = &filters::kPortableKernels;
}

namespace {
void WholePicture(FilterState& state, uint8_t* pixels, int width, int height, int32_t sharpness,
                  int32_t saturation, int32_t brightness, int32_t contrast) {
  state.pass.Start(state, pixels, width, height, sharpness, saturation, brightness, contrast);
  // Bands run down memory in kBandRows steps, the last one cut at height: height 20 gives [0, 8),
  // [8, 16) and [16, 20).
  for (int y = 0; y < height; y += kBandRows) {
    state.pass.RowsFinal(y, std::min(height, y + kBandRows));
  }
}
}  // namespace

void ApplyBrightnessContrast(FilterState& state, uint8_t* pixels, int width, int height,
                             int32_t brightness, int32_t contrast) {
  if (brightness == 50 && contrast == 50) return;
  // Sharpness 0 and saturation 50 leave only the tone step on in Start.
  WholePicture(state, pixels, width, height, 0, 50, brightness, contrast);
}

void ApplySaturation(FilterState& state, uint8_t* pixels, int width, int height,
                     int32_t saturation) {
  if (saturation == 50) return;
  WholePicture(state, pixels, width, height, 0, saturation, 50, 50);
}

void ApplySharpness(FilterState& state, uint8_t* pixels, int width, int height, int32_t sharpness) {
  if (sharpness <= 0) return;
  WholePicture(state, pixels, width, height, sharpness, 50, 50, 50);
}

// smooth / 35 picks the kernel: 1..34 gives the 3x3 box (divisor 9), 35..69 the 3x3 binomial (16),
// and 70 or more the 5x5 whose weights sum to 52. Neighbours outside the picture repeat the
// nearest edge pixel.
void ApplySmooth(uint8_t* pixels, int width, int height, int32_t smooth) {
  if (smooth <= 0 || width <= 0 || height <= 0) return;
  static constexpr int32_t kBox[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  static constexpr int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  static constexpr int32_t kWide[25] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 8,
                                        4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
  const int32_t* kernel = kBox;
  int32_t divisor = 9, radius = 1;
  if (smooth / 35 == 1) {
    kernel = kBinomial;
    divisor = 16;
  } else if (smooth / 35 >= 2) {
    kernel = kWide;
    divisor = 52;
    radius = 2;
  }
  const int size = 2 * radius + 1;
  const size_t stride = static_cast<size_t>(width) * 3;
  // Neighbour columns (in bytes) and rows, clamped to the picture's edges.
  int column[5];
  const uint8_t* rows[5];
  for (int y = 0; y < height; ++y) {
    for (int j = 0; j < size; ++j) {
      // Row indices are clamped to 0..height - 1, so a single-row picture reads its own row for
      // every tap.
      rows[j] = pixels + std::clamp(y + j - radius, 0, height - 1) * stride;
    }
    uint8_t* out = pixels + y * stride;
    for (int x = 0; x < width; ++x) {
      for (int i = 0; i < size; ++i) column[i] = std::clamp(x + i - radius, 0, width - 1) * 3;
      for (int c = 0; c < 3; ++c) {
        int32_t sum = 0;
        for (int j = 0; j < size; ++j) {
          for (int i = 0; i < size; ++i) sum += kernel[j * size + i] * rows[j][column[i] + c];
        }
        // Written back at once: the next pixels read it.
        out[x * 3 + c] = static_cast<uint8_t>(filters::ClampByte(sum / divisor));
      }
    }
  }
}

void ApplyLevels(uint8_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // The pixel count is formed in size_t; each pixel is three bytes.
  filters::ApplyTables(pixels, static_cast<size_t>(width) * height, filters::kLevelsBlue.data(),
                       filters::kLevelsGreen.data(), filters::kLevelsRed.data());
}

void ApplyWhiteBalance(FilterState& state, uint8_t* pixels, int width, int height,
                       int32_t strength) {
  WhiteBalanceState& wb = state.white_balance;
  // Negative strengths (a negative awb in the settings file) count as off rather than as huge
  // unsigned gains.
  strength = Clamp100(strength);
  // Strength 0 restores the default gains and clears both measure and first_use. The next non-zero
  // call then sees first_use false and measures that very picture.
  if (strength == 0) {
    wb = WhiteBalanceState{};
    wb.measure = false;
    wb.first_use = false;
    return;
  }
  if (width <= 0 || height <= 0) return;
  if (!wb.first_use) {
    wb.measure = true;
    wb.first_use = true;
  }
  // s is strength * 128 / 50: 25 gives 64, 50 gives 128 (the measured correction in full) and 100
  // gives 256.
  const int64_t s = static_cast<uint32_t>(strength) * 128 / 50;
  const size_t stride = static_cast<size_t>(width) * 3;
  if (wb.measure) {
    uint32_t sum_b = 0, sum_g = 0, sum_r = 0;
    // Every fourth row and column is sampled. Samples with B or R zero would divide by zero, so
    // they are skipped. o and t are G / B and G / R with 128 = 1.0; a sample at 256 or above (G at
    // least twice B or R) or exactly neutral is skipped.
    for (int y = 0; y < height; y += 4) {
      const uint8_t* row = pixels + y * stride;
      for (int x = 0; x < width; x += 4) {
        const uint32_t b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
        if (b == 0 || r == 0) continue;
        const uint32_t o = g * 128 / b, t = g * 128 / r;
        if (o >= 256 || t >= 256 || (o == 128 && t == 128)) continue;
        const uint32_t weight = filters::SampleWeight(o, t);
        sum_b += (weight * b) >> 7;
        sum_g += (weight * g) >> 7;
        sum_r += (weight * r) >> 7;
      }
    }
    int64_t gain_b = wb.current_blue, gain_r = wb.current_red;
    // Example: sum_g = 12800 and sum_b = 10240 give sum_b >> 7 = 80 and gain_b = 160, about 128 *
    // G / B. Too little weighted sample (a sum below 128) keeps the current gains.
    if ((sum_b >> 7) != 0 && (sum_r >> 7) != 0) {
      gain_b = sum_g / (sum_b >> 7);
      gain_r = sum_g / (sum_r >> 7);
    }
    // The target keeps s / 128 of the gain's distance from 128: gain 160 at s = 64 gives (32 * 64
    // >> 7) + 128 = 144.
    wb.target_blue = (((gain_b - 128) * s) >> 7) + 128;
    wb.target_red = (((gain_r - 128) * s) >> 7) + 128;
    wb.measure = false;
  }
  // frame_count runs 0..32, so the applied gain moves in 1/32 steps. Current 128, target 144 and n
  // = 16 give 128 + (16 * 16 >> 5) = 136. After the call with n = 32 the target becomes current
  // and the next picture measures again, so each cycle is 33 pictures.
  const int64_t n = wb.frame_count;
  int64_t m_b = wb.current_blue + (((wb.target_blue - wb.current_blue) * n) >> 5);
  int64_t m_r = wb.current_red + (((wb.target_red - wb.current_red) * n) >> 5);
  if (++wb.frame_count > 32) {
    wb.current_blue = wb.target_blue;
    wb.current_red = wb.target_red;
    wb.frame_count = 0;
    wb.measure = true;
  }
  // A gain of 0 or below would divide by zero below or turn the tables negative: such a picture
  // passes unchanged while the glide goes on.
  if (m_b <= 0 || m_r <= 0) return;
  int64_t g_g = 128;
  // When the strictly smaller gain is below 128, it is raised to 128, and green and the other gain
  // are scaled by the same factor 16384 / m. Example: m_b = 100 and m_r = 120 give g_g = 163, m_r
  // = 152 and m_b = 128. Equal gains below 128 take neither branch.
  if (m_b < m_r && m_b < 128) {
    g_g = 16384 / m_b;
    m_r = (m_r * g_g) >> 7;
    m_b = 128;
  } else if (m_r < m_b && m_r < 128) {
    g_g = 16384 / m_r;
    m_b = (m_b * g_g) >> 7;
    m_r = 128;
  }
  if (m_b == 128 && m_r == 128 && g_g == 128) return;  // every table is the identity
  uint8_t blue[256], green[256], red[256];
  // Each table entry is i * gain / 128, capped at 255 and computed in int64.
  for (int64_t i = 0; i < 256; ++i) {
    blue[i] = static_cast<uint8_t>(std::min<int64_t>(255, (i * m_b) >> 7));
    green[i] = static_cast<uint8_t>(std::min<int64_t>(255, (i * g_g) >> 7));
    red[i] = static_cast<uint8_t>(std::min<int64_t>(255, (i * m_r) >> 7));
  }
  filters::ApplyTables(pixels, static_cast<size_t>(width) * height, blue, green, red);
}

bool ApplyPictureFilters(FilterState& state, const FilterSettings& settings, int32_t picture_format,
                         uint8_t* pixels, int width, int height) {
  // Sizes outside 1..720 by 1..576 are refused before any step changes the picture.
  if (width <= 0 || height <= 0 || width > kFilterMaxWidth || height > kFilterMaxHeight) {
    return false;
  }
  if (settings.smooth > 0) ApplySmooth(pixels, width, height, settings.smooth);
  if (picture_format == 5) {
    ApplyLevels(pixels, width, height);
    // awb 0, 50 and 100 give strengths 30, 65 and 100, so format 5 still balances at awb 0. A
    // negative awb such as -50 gives -5, which clamps to off.
    ApplyWhiteBalance(state, pixels, width, height, std::min(settings.awb * 70 / 100, 70) + 30);
  } else {
    // awb 100 gives 50, the full measured correction; awb 1 or less gives 0, which is off.
    ApplyWhiteBalance(state, pixels, width, height, settings.awb / 2);
  }
  // Sharpening, saturation and brightness/contrast act pixel by pixel once the luminance plane
  // is taken, so one pass does all three.
  WholePicture(state, pixels, width, height, settings.sharpness, settings.saturation,
               settings.brightness, settings.contrast);
  return true;
}

bool StartFiltersByRows(FilterState& state, const FilterSettings& settings, int32_t picture_format,
                        uint8_t* pixels, int width, int height) {
  // Refuses anything that must see the whole picture first: smoothing, format 5 with its levels
  // and white balance, and white balance at any strength other than 0, which needs awb of 1 or
  // less.
  if (width <= 0 || height <= 0 || width > kFilterMaxWidth || height > kFilterMaxHeight ||
      settings.smooth > 0 || picture_format == 5 || Clamp100(settings.awb / 2) != 0) {
    return false;
  }
  // White balance at strength 0 only resets its glide.
  ApplyWhiteBalance(state, pixels, width, height, 0);
  // Start only prepares the pass. Pixels change as the caller's RowsFinal calls make rows ready,
  // and Complete reports when every row has come.
  state.pass.Start(state, pixels, width, height, settings.sharpness, settings.saturation,
                   settings.brightness, settings.contrast);
  return true;
}
}  // namespace ovix
