// The camera-profile check (what ovix-tool decode refuses): real pictures from libjpeg-turbo in
// and out of the profile, and camera pictures changed in the one place that takes them out of it.
#include "jpeg/jpeg_profile.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_test_seams.h"
#include "tests/common/jpeg_reference.h"

namespace ovix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Gradient(int width, int height) {
  Bytes bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>((x + y) * 2);
    }
  }
  return bgr;
}

Bytes Compress(int subsampling, int flags) {
  const Bytes bgr = Gradient(64, 48);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Bytes jpeg;
  if (tjCompress2(h, bgr.data(), 64, 64 * 3, 48, TJPF_BGR, &out, &size, subsampling, 80, flags) ==
      0) {
    jpeg.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// The offset of the first segment with this marker (its 0xFF), or 0.
size_t FindMarker(const Bytes& jpeg, uint8_t marker) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  return 0;
}

Bytes Camera() {
  return Compress(TJSAMP_420, 0);
}

// As some encoders write it: one quantisation table, which chroma uses too.
Bytes ChromaQuantTable0() {
  Bytes j = Camera();
  const size_t sof = FindMarker(j, 0xC0);
  j[sof + 10 + 3 + 2] = 0;  // Cb's table selector
  j[sof + 10 + 6 + 2] = 0;  // Cr's
  const size_t first = FindMarker(j, 0xDB);
  const size_t second = first + 2 + ((j[first + 2] << 8) | j[first + 3]);
  EXPECT_EQ(j[second + 1], 0xDB);
  EXPECT_EQ(j[second + 4], 1) << "libjpeg-turbo writes table 1 in a segment of its own";
  j.erase(j.begin() + static_cast<std::ptrdiff_t>(second),
          j.begin() + static_cast<std::ptrdiff_t>(second + 69));
  return j;
}

Bytes OwnHuffmanTable() {
  Bytes j = Camera();
  const size_t dht = FindMarker(j, 0xC4);
  std::swap(j[dht + 5 + 16], j[dht + 5 + 17]);  // two symbols of the first table change codes
  return j;
}

Bytes WithSegment(Bytes j, uint8_t marker, const Bytes& body) {
  const size_t at = FindMarker(j, 0xDA);
  Bytes seg{0xFF, marker, 0, static_cast<uint8_t>(body.size() + 2)};
  seg.insert(seg.end(), body.begin(), body.end());
  j.insert(j.begin() + static_cast<std::ptrdiff_t>(at), seg.begin(), seg.end());
  return j;
}

Bytes WithoutQuantTables(Bytes j) {
  for (size_t at; (at = FindMarker(j, 0xDB)) != 0;) {
    const size_t length = (j[at + 2] << 8) | j[at + 3];
    j.erase(j.begin() + static_cast<std::ptrdiff_t>(at),
            j.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
  }
  return j;
}

Bytes Truncated(Bytes j, size_t size) {
  j.resize(size);
  return j;
}

TEST(JpegProfile, NamesWhatDiffersFromTheCameraProfile) {
  Bytes extended = Camera();
  extended[FindMarker(extended, 0xC0) + 1] = 0xC1;
  const struct Case {
    const char* what;
    Bytes jpeg;
    std::vector<std::string> differences;
  } cases[] = {
      {"4:2:0", Camera(), {}},
      {"4:2:2", Compress(TJSAMP_422, 0), {}},
      {"a restart interval of 0", WithSegment(Camera(), 0xDD, {0, 0}), {}},
      {"4:4:4", Compress(TJSAMP_444, 0), {"4:4:4"}},
      {"4:4:0", Compress(TJSAMP_440, 0), {"4:4:0"}},
      {"4:1:1", Compress(TJSAMP_411, 0), {"4:1:1"}},
      {"grey", Compress(TJSAMP_GRAY, 0), {"greyscale (one component)"}},
      {"progressive",
       Compress(TJSAMP_420, TJFLAG_PROGRESSIVE),
       {"progressive (SOF2)", "own Huffman tables", "scan of 1 component(s), not interleaved",
        "more than one scan"}},
      {"extended", extended, {"extended sequential (SOF1)"}},
      {"chroma table 0", ChromaQuantTable0(), {"chroma uses quantisation table 0"}},
      {"own Huffman", OwnHuffmanTable(), {"own Huffman tables"}},
      {"restarts", WithSegment(Camera(), 0xDD, {0, 4}), {"restart intervals"}},
      {"no DQT",
       WithoutQuantTables(Camera()),
       {"no quantisation table 0", "no quantisation table 1"}},
      {"not a JPEG", Bytes(100, 0x41), {"not a JPEG file (no start-of-image marker)"}},
      {"cut in a segment",
       Truncated(Camera(), 30),
       {"a marker segment runs past the end of the file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.jpeg.empty());
    const std::vector<std::string> got = JpegProfileDifferences(c.jpeg);
    if (c.what == std::string("progressive")) {
      // Each named difference appears; the exact scan layout is libjpeg-turbo's choice.
      for (const std::string& d : c.differences) {
        EXPECT_NE(std::find(got.begin(), got.end(), d), got.end())
            << d << ": " << JoinProfileDifferences(got);
      }
      continue;
    }
    EXPECT_EQ(got, c.differences) << JoinProfileDifferences(got);
  }
}

// The point of the check: what it lets through, the control's decoder decodes as libjpeg-turbo
// does; what it refuses in the cases above, the decoder gets wrong without an error.
TEST(JpegProfile, WhatItRefusesTheDecoderGetsWrongSilently) {
  AttachJpegDecoder();
  ResetJpegQuantTablesForTest();
  const Bytes good = Camera();
  const Bytes reference = test::TurboDecode(good, 0);
  Bytes pixels(64 * 48 * 3);
  ASSERT_EQ(DecodeJpeg(good.data(), static_cast<uint32_t>(good.size()), pixels.data(),
                       static_cast<uint32_t>(pixels.size()), 0, 0),
            0);
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    worst = std::max(worst, std::abs(pixels[i] - reference[i]));
  EXPECT_LE(worst, 8);

  // Chroma with table 0 and no table 1: in a fresh process the decoder returns 0 and the
  // colours are gone.
  ResetJpegQuantTablesForTest();
  const Bytes grey_chroma = ChromaQuantTable0();
  ASSERT_EQ(DecodeJpeg(grey_chroma.data(), static_cast<uint32_t>(grey_chroma.size()), pixels.data(),
                       static_cast<uint32_t>(pixels.size()), 0, 0),
            0);
  worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    worst = std::max(worst, std::abs(pixels[i] - reference[i]));
  EXPECT_GT(worst, 16);
  EXPECT_FALSE(JpegProfileDifferences(grey_chroma).empty());
  DetachJpegDecoder();
  ResetJpegQuantTablesForTest();
}

}  // namespace
}  // namespace ovix
