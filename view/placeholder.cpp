/*
 * Builds a black 24-bit BMP with a word drawn in white and writes it, JPEG-encoded, as the
 * placeholder still files that do not exist yet. DrawText renders the word on its own surface.
 * RenderTextPicture lays out the headers and copies the lit pixels onto the picture at a fixed
 * offset. WritePlaceholderFiles checks the size against the placeholder dimensions before encoding
 * and never overwrites a file that already exists.
 */
#include "view/placeholder.h"

#include <cstdio>
#include <cstring>

#include "framework/gdi.h"
#include "jpeg/jpeg_encoder.h"
#include "media/byte_order.h"
#include "platform/paths.h"
#include "view/still_files.h"

namespace ovix {

namespace {

constexpr char kText[] = "empty";
constexpr int kTextLength = sizeof kText - 1;
constexpr int32_t kTextLeft = 20;
constexpr int32_t kTextTop = 50;

void WriteBmpHeaders(uint8_t* out, int32_t width, int32_t height) {
  // Rows are counted as width * 3 bytes with no padding, the same row size RenderTextPicture uses;
  // for example, 320 x 240 gives 230400.
  const uint32_t pixel_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;
  std::memset(out, 0, kBmpHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  WriteLe32(out + 2, static_cast<uint32_t>(kBmpHeaderBytes) + pixel_bytes);
  // The pixel data begins right after the headers.
  WriteLe32(out + 10, static_cast<uint32_t>(kBmpHeaderBytes));
  // 40 is the size of the info header; the positive height below marks the rows as bottom-up.
  WriteLe32(out + 14, 40);
  WriteLe32(out + 18, static_cast<uint32_t>(width));
  WriteLe32(out + 22, static_cast<uint32_t>(height));
  WriteLe16(out + 26, 1);
  // One plane and 24 bits per pixel; compression and the later fields stay zero from the memset.
  WriteLe16(out + 28, 24);
}

// Draws the word on a bitmap of its own and returns it (24-bit, bottom-up), with its size.
std::vector<uint8_t> DrawText(int32_t* text_width, int32_t* text_height) {
  Surface bitmap;
  DeviceContext dc(&bitmap);
  GdiHandle font = CreateFontA(12, 12, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, "System");
  GdiHandle previous = SelectObject(&dc, font);
  SetBkMode(&dc, TRANSPARENT);
  TextMetric tm;
  GetTextMetrics(&dc, &tm);
  *text_width = kTextLength * tm.max_char_width;
  *text_height = tm.height + tm.external_leading;
  std::vector<uint8_t> bits;
  // Zero metrics or a failed resize return an empty vector, which the caller treats as no text.
  if (*text_width > 0 && *text_height > 0 && bitmap.Resize(*text_width, *text_height)) {
    SetTextColor(&dc, Rgb(255, 255, 255));
    TextOutA(&dc, 0, 0, kText, kTextLength);
    bits.resize(static_cast<size_t>(*text_width) * static_cast<size_t>(*text_height) * 3);
    // A failed read also returns empty rather than returning unread bytes.
    if (GetDIBits(&dc, bits.data(), bits.size()) == 0) bits.clear();
  }
  SelectObject(&dc, previous);
  DeleteObject(font);
  return bits;
}

}  // namespace

std::vector<uint8_t> RenderTextPicture(int32_t width, int32_t height) {
  // A rejected size returns an empty vector, which the size check in WritePlaceholderFiles then
  // refuses.
  if (width <= 0 || height <= 0 || width > Surface::kMaxSide || height > Surface::kMaxSide) {
    return {};
  }
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> image(kBmpHeaderBytes + row * static_cast<size_t>(height), 0);
  WriteBmpHeaders(image.data(), width, height);
  uint8_t* pixels = image.data() + kBmpHeaderBytes;

  int32_t text_width = 0, text_height = 0;
  // Without a font the word draws nothing, and the picture stays black.
  const std::vector<uint8_t> text = DrawText(&text_width, &text_height);
  if (text.empty()) return image;
  for (int32_t y = 0; y < text_height; ++y) {
    const int32_t top_row = kTextTop + y;
    // Rows from height - 1 on stay black; for example, with height 120 and text_height 16, rows
    // 50..65 are drawn.
    if (top_row >= height - 1) break;
    // Both pictures are bottom-up: row y from the top is memory row height - 1 - y.
    const uint8_t* in = text.data() + static_cast<size_t>(text_height - 1 - y) * text_width * 3;
    uint8_t* out = pixels + static_cast<size_t>(height - 1 - top_row) * row;
    for (int32_t x = 0; x < text_width && kTextLeft + x < width; ++x) {
      const uint8_t* p = in + static_cast<size_t>(x) * 3;
      // Bytes left at zero in the text bitmap are skipped, so only drawn pixels turn white.
      if (p[0] + p[1] + p[2] == 0) continue;
      std::memset(out + static_cast<size_t>(kTextLeft + x) * 3, 0xFF, 3);
    }
  }
  return image;
}

void WritePlaceholderFiles(const char* camera_id, const std::vector<uint8_t>& bmp) {
  // Any other size, including an empty picture, writes nothing, so the encoder reads only a buffer
  // of exactly the expected size.
  if (bmp.size() !=
      kBmpHeaderBytes + static_cast<size_t>(kPlaceholderWidth) * kPlaceholderHeight * 3) {
    return;
  }
  std::vector<uint8_t> jpeg;
  if (EncodePicture(bmp.data() + kBmpHeaderBytes, kPlaceholderWidth, kPlaceholderHeight, &jpeg) !=
      JpegEncodeStatus::kOk) {
    return;
  }
  const char* empty = "c:\\tmp\\webcam\\empty.jpg";
  // The shared file is written only once; its directories are created first.
  if (!FileExists(empty)) {
    CreateDirectory("c:\\tmp");
    CreateDirectory("c:\\tmp\\webcam");
    WriteWholeFile(empty, jpeg.data(), jpeg.size());
  }
  for (int n = 0; n < kSnapshotFiles; ++n) {
    char path[64];
    // The per-camera files are numbered 0..kSnapshotFiles-1 and end with the camera id; snprintf
    // cuts a path longer than 63 characters.
    std::snprintf(path, sizeof path, "c:\\tmp\\webcam\\%d%s.jpg", n, camera_id);
    if (!FileExists(path)) WriteWholeFile(path, jpeg.data(), jpeg.size());
  }
}

void WritePlaceholderPictures(const ViewerState& vs) {
  char id[17];
  vs.camera_id.Read(id, sizeof id);
  WritePlaceholderFiles(id, RenderTextPicture(kPlaceholderWidth, kPlaceholderHeight));
}

}  // namespace ovix
