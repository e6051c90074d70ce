/*
 * Checks a whole JPEG file against the camera profile and collects each difference as a short
 * phrase. JpegProfileDifferences builds a ProfileCheck whose Run finds the start-of-image marker,
 * then walks the marker segments. It hands frame, quantisation, Huffman, restart-interval, APP14
 * and scan segments to their own methods, and after each scan it skips the entropy-coded data.
 * Those methods record what they see in shared state: the components, which quantisation tables
 * are defined, the scan count and the Adobe flag. Finish, called when the walk stops, then checks
 * what only the whole file can tell, unless a segment ran past the end.
 */
#include "jpeg/jpeg_profile.h"

#include <algorithm>
#include <cstring>

#include "jpeg/jpeg_markers.h"
#include "jpeg/jpeg_tables.h"

namespace ovix {

namespace {

using jpeg::ReadBigEndian16;

struct Component {
  uint8_t id = 0;
  uint8_t sampling = 0;  // H << 4 | V
  uint8_t quant = 0;
};

// Holds the state of one walk over the file; Run moves the collected list out when it returns.
class ProfileCheck {
 public:
  explicit ProfileCheck(std::span<const uint8_t> file)
      : walker_(file.data(), file.size()), d_(file.data()), n_(file.size()) {}

  std::vector<std::string> Run();

 private:
  void Add(std::string text) {
    // Duplicates are dropped, so a phrase met many times, such as "restart markers" at every RST
    // marker, appears once, at the place it was first met.
    if (std::find(out_.begin(), out_.end(), text) == out_.end()) out_.push_back(std::move(text));
  }
  void Frame(uint8_t marker, const uint8_t* s, size_t len);
  void CheckSampling();
  void QuantTables(const uint8_t* s, size_t len);
  void HuffmanTables(const uint8_t* s, size_t len);
  void Scan(const uint8_t* s, size_t len);
  void Adobe(const uint8_t* s, size_t len);
  // The position of the marker that ends the entropy-coded data starting at p.
  size_t SkipEntropyData(size_t p) const;
  void Finish();

  const jpeg::MarkerWalker walker_;
  const uint8_t* d_;
  size_t n_;
  std::vector<std::string> out_;
  bool frame_ = false;
  std::vector<Component> components_;
  // Indexed by the table id Tq (0..3), which QuantTables checks before setting an entry; Finish
  // reads entries 0 and 1.
  bool quant_defined_[4] = {};
  int scans_ = 0;
  bool adobe_rgb_ = false;
  // Set when a segment runs past the end of the data; Finish then reports nothing more.
  bool cut_short_ = false;
};

// Run hands only C1..CF without C4, C8 and CC here, and Frame skips C0, so the default covers C9,
// CB, CD, CE and CF.
const char* FrameKind(uint8_t marker) {
  switch (marker) {
    case 0xC1:
      return "extended sequential (SOF1)";
    case 0xC2:
      return "progressive (SOF2)";
    case 0xC3:
      return "lossless (SOF3)";
    case 0xC5:
    case 0xC6:
    case 0xC7:
      return "hierarchical";
    case 0xCA:
      return "progressive with arithmetic coding";
    default:
      return "arithmetic coding";
  }
}

// Writes a packed H << 4 | V byte as "HxV": 0x21 gives "2x1".
std::string Sampling(uint8_t s) {
  return std::to_string(s >> 4) + "x" + std::to_string(s & 15);
}

void ProfileCheck::Frame(uint8_t marker, const uint8_t* s, size_t len) {
  if (marker != 0xC0) Add(FrameKind(marker));
  if (frame_) {
    Add("more than one frame header");
    return;
  }
  frame_ = true;
  if (len < 6) {
    Add("frame header cut short");
    return;
  }
  // Frame header body: precision at 0, height and width as big-endian 16-bit values at 1 and 3,
  // component count at 5, then three bytes per component (id, sampling, table).
  if (s[0] != 8) Add(std::to_string(s[0]) + "-bit samples");
  if (ReadBigEndian16(s + 1) == 0) Add("no height in the frame header (set later by a DNL marker)");
  if (ReadBigEndian16(s + 3) == 0) Add("width 0");
  const size_t count = s[5];
  // Example: three components need 6 + 9 = 15 bytes.
  if (len < 6 + 3 * count) {
    Add("frame header cut short");
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    components_.push_back({s[6 + 3 * i], s[7 + 3 * i], s[8 + 3 * i]});
  }
  // Frames of other than three components skip the sampling and table checks; Scan and Finish also
  // look no further for them.
  if (count == 1) {
    Add("greyscale (one component)");
    return;
  }
  if (count != 3) {
    Add(std::to_string(count) + " components" + (count == 4 ? " (CMYK)" : ""));
    return;
  }
  CheckSampling();
  if (components_[0].quant != 0) {
    Add("luma uses quantisation table " + std::to_string(components_[0].quant));
  }
  for (int c = 1; c < 3; ++c) {
    if (components_[c].quant != 1) {
      Add("chroma uses quantisation table " + std::to_string(components_[c].quant));
    }
  }
}

// Names the chroma subsampling by the ratio of the factors (a 4:4:4 picture may be written with
// every component 1x2, say); the camera's own factors are 2x2 or 2x1 for luma, 1x1 for chroma.
void ProfileCheck::CheckSampling() {
  const uint8_t y = components_[0].sampling, cb = components_[1].sampling,
                cr = components_[2].sampling;
  const std::string factors = "luma sampled " + Sampling(y) + ", chroma " + Sampling(cb);
  if (cb != cr) {
    Add("Cb sampled " + Sampling(cb) + ", Cr " + Sampling(cr));
    return;
  }
  if ((y == 0x22 || y == 0x21) && cb == 0x11) return;
  // Example: luma 0x12 with chroma 0x12 gives ratio 1x1, reported as 4:4:4. Luma 0x44 with chroma
  // 0x22 gives ratio 2x2, so it is reported by its factors.
  const int yh = y >> 4, yv = y & 15, ch = cb >> 4, cv = cb & 15;
  // Zero chroma factors would divide by zero, and factors that do not divide evenly match no
  // ratio.
  if (ch == 0 || cv == 0 || yh % ch != 0 || yv % cv != 0) {
    Add(factors);
    return;
  }
  static const struct {
    int h, v;
    const char* name;
  } kRatios[] = {{1, 1, "4:4:4"}, {1, 2, "4:4:0"}, {2, 1, "4:2:2"},
                 {2, 2, "4:2:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
  for (const auto& r : kRatios) {
    if (yh / ch != r.h || yv / cv != r.v) continue;
    // 4:2:0 or 4:2:2 with other factors than the camera's still lays out the blocks otherwise.
    if (r.h == 2 && r.v <= 2) {
      Add(factors + " (the camera's are 2x2 or 2x1, chroma 1x1)");
    } else {
      Add(r.name);
    }
    return;
  }
  Add(factors);
}

void ProfileCheck::QuantTables(const uint8_t* s, size_t len) {
  // The decoder takes a segment of one table (0 or 1) or of tables 0 and 1 together.
  std::vector<uint8_t> ids;
  size_t pos = 0;
  while (pos < len) {
    const uint8_t pq = s[pos] >> 4, tq = s[pos] & 15;
    // Pq 0 means 8-bit entries (64 bytes) and Pq 1 means 16-bit entries (128 bytes), plus the
    // Pq/Tq byte: 65 or 129 bytes per table.
    const size_t size = 1 + (pq == 0 ? 64 : 128);
    // Comparing len - pos instead of pos + size cannot overflow, because pos < len holds here.
    if (pq > 1 || tq > 3 || len - pos < size) {
      Add("broken quantisation table segment");
      return;
    }
    if (pq == 1) Add("16-bit quantisation table");
    quant_defined_[tq] = true;
    ids.push_back(tq);
    pos += size;
  }
  // Example: tables 0 then 1 pass as a pair; 1 then 0 is reported with the list "1, 0".
  const bool one = ids.size() == 1 && ids[0] <= 1;
  const bool pair = ids.size() == 2 && ids[0] == 0 && ids[1] == 1;
  if (!one && !pair) {
    std::string list;
    for (uint8_t id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    Add("quantisation tables " + list +
        " in one segment (the camera sends table 0 or 1 alone, or 0 and 1 together)");
  }
}

void ProfileCheck::HuffmanTables(const uint8_t* s, size_t len) {
  // DHT segments are legal in the profile as long as they hold the standard tables, which the
  // decoder uses whatever the file says.
  static const jpeg::HuffmanCodeSet* const kStandard[2][2] = {
      {&jpeg::kLumaDcCodes, &jpeg::kChromaDcCodes}, {&jpeg::kLumaAcCodes, &jpeg::kChromaAcCodes}};
  size_t pos = 0;
  while (pos < len) {
    // Each table is a Tc/Th byte, 16 code counts by length, and then as many values as the counts
    // add up to.
    if (len - pos < 17) {
      Add("broken Huffman table segment");
      return;
    }
    const uint8_t tc = s[pos] >> 4, th = s[pos] & 15;
    size_t count = 0;
    for (int i = 0; i < 16; ++i) count += s[pos + 1 + i];
    if (tc > 1 || th > 3 || len - pos - 17 < count) {
      Add("broken Huffman table segment");
      return;
    }
    const uint8_t* bits = s + pos + 1;
    const uint8_t* values = bits + 16;
    // Tc picks DC (0) or AC (1), and Th picks luma (0) or chroma (1); ids 2 and 3 have no standard
    // table and count as own tables.
    const jpeg::HuffmanCodeSet* standard = th <= 1 ? kStandard[tc][th] : nullptr;
    if (standard == nullptr || count != standard->count ||
        std::memcmp(bits, standard->bits, 16) != 0 ||
        std::memcmp(values, standard->values, count) != 0) {
      Add("own Huffman tables");
    }
    pos += 17 + count;
  }
}

void ProfileCheck::Scan(const uint8_t* s, size_t len) {
  ++scans_;
  if (scans_ == 2) Add("more than one scan");
  if (!frame_) Add("scan before the frame header");
  // Scan header body: the count, two bytes per component (id, table selectors), then three bytes
  // of spectral and approximation fields. Three components need 1 + 6 + 3 = 10 bytes.
  if (len < 1 || len < 1 + 2 * size_t{s[0]} + 3) {
    Add("scan header cut short");
    return;
  }
  const size_t count = s[0];
  if (count != components_.size() || count != 3) {
    // A frame of other than three components has been named already.
    if (components_.size() == 3) {
      Add("scan of " + std::to_string(count) + " component(s), not interleaved");
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t id = s[1 + 2 * i], tables = s[2 + 2 * i];
    if (id != components_[i].id) Add("scan lists the components in another order");
    // The selector byte is DC table << 4 | AC table; luma wants 0/0 and chroma wants 1/1.
    const uint8_t want = i == 0 ? 0x00 : 0x11;
    if (tables != want) {
      Add(std::string(i == 0 ? "luma" : "chroma") + " coded with Huffman tables DC " +
          std::to_string(tables >> 4) + "/AC " + std::to_string(tables & 15));
    }
  }
}

void ProfileCheck::Adobe(const uint8_t* s, size_t len) {
  // The APP14 "Adobe" segment's last byte says whether the components are Y/Cb/Cr.
  if (len >= 12 && std::memcmp(s, "Adobe", 5) == 0 && s[11] == 0) adobe_rgb_ = true;
}

size_t ProfileCheck::SkipEntropyData(size_t p) const {
  // Stuffed zero bytes and restart markers belong to the data.
  p = walker_.FindMarker(p);
  // Continues past FF00 (a stuffed data byte) and RST0..RST7, and stops at the first other marker
  // or at n_.
  while (p < n_ && (d_[p + 1] == 0x00 || (d_[p + 1] >= 0xD0 && d_[p + 1] <= 0xD7))) {
    p = walker_.FindMarker(p + 1);
  }
  return p;
}

void ProfileCheck::Finish() {
  if (cut_short_) return;  // what is missing may be in the part that is not there
  if (!frame_) {
    Add("no frame header");
    return;
  }
  if (scans_ == 0) Add("no picture data (no scan)");
  if (adobe_rgb_ && components_.size() == 3) Add("RGB components (no Y/Cb/Cr transform)");
  if (components_.size() != 3) return;
  // Without its own tables the picture is dequantised with zeros and decodes grey.
  for (uint8_t t = 0; t < 2; ++t) {
    const bool used = std::any_of(components_.begin(), components_.end(),
                                  [t](const Component& c) { return c.quant == t; });
    if (used && !quant_defined_[t]) Add("no quantisation table " + std::to_string(t));
  }
}

std::vector<std::string> ProfileCheck::Run() {
  size_t p = walker_.FindMarker(0);
  while (p < n_ && d_[p + 1] != 0xD8) p = walker_.FindMarker(p + 1);
  if (p >= n_) return {"not a JPEG file (no start-of-image marker)"};
  p += 2;
  for (;;) {
    p = walker_.FindMarker(p);
    if (p >= n_) break;  // no end-of-image marker: the data just ends
    const uint8_t m = d_[p + 1];
    if (m == 0xD9) break;
    // SOI, TEM and RSTn carry no length field, so the walk steps over their two bytes.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      if (m >= 0xD0 && m <= 0xD7) Add("restart markers");
      p += 2;
      continue;
    }
    jpeg::MarkerSegment segment;
    if (!walker_.ReadSegment(p, &segment) || segment.length < 2) {
      // With fewer than four bytes left, the marker and its two-byte length are not all there;
      // otherwise the length points past the end.
      Add(n_ - p < 4 ? "the file ends inside a marker segment"
                     : "a marker segment runs past the end of the file");
      cut_short_ = true;
      break;
    }
    const uint8_t* s = segment.body;
    const size_t len = segment.length - 2;
    // C0..CF are frame markers except C4 (DHT), C8 and CC.
    if (m == 0xC0 || (m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)) {
      Frame(m, s, len);
    } else if (m == 0xDB) {
      QuantTables(s, len);
    } else if (m == 0xC4) {
      HuffmanTables(s, len);
    } else if (m == 0xDD) {
      // An interval of zero turns restarts off, so only a nonzero interval is reported.
      if (len >= 2 && ReadBigEndian16(s) != 0) Add("restart intervals");
    } else if (m == 0xEE) {
      Adobe(s, len);
    } else if (m == 0xDA) {
      Scan(s, len);
      // After a scan, the walk resumes at the marker that ends the entropy-coded data rather than
      // at segment.next, so data bytes are never read as markers.
      p = SkipEntropyData(segment.next);
      continue;
    }
    // Segments not handled above, such as other APPn segments and comments, are passed over by
    // their length.
    p = segment.next;
  }
  Finish();
  return std::move(out_);
}

}  // namespace

std::vector<std::string> JpegProfileDifferences(std::span<const uint8_t> file) {
  return ProfileCheck(file).Run();
}

std::string JoinProfileDifferences(const std::vector<std::string>& differences) {
  std::string out;
  // An empty list gives an empty string.
  for (const std::string& d : differences) out += (out.empty() ? "" : "; ") + d;
  return out;
}

}  // namespace ovix
