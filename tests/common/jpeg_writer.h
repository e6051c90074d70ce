#pragma once
// A small coefficient-level JPEG writer for decoder tests: frame headers of the camera profile
// and entropy-coded data made symbol by symbol with the standard tables, so a test can state
// exactly which coefficients (or which broken bits) a picture carries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_tables.h"

namespace ovix::test {

struct HuffmanCodes {
  uint16_t code[256] = {};
  uint8_t size[256] = {};
};

inline HuffmanCodes MakeCodes(const jpeg::HuffmanCodeSet& set) {
  HuffmanCodes out;
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < set.bits[len - 1]; ++i, ++k) {
      out.code[set.values[k]] = static_cast<uint16_t>(code++);
      out.size[set.values[k]] = static_cast<uint8_t>(len);
    }
    code <<= 1;
  }
  return out;
}

class EntropyWriter {
 public:
  EntropyWriter()
      : dc_{MakeCodes(jpeg::kLumaDcCodes), MakeCodes(jpeg::kChromaDcCodes)},
        ac_{MakeCodes(jpeg::kLumaAcCodes), MakeCodes(jpeg::kChromaAcCodes)} {}

  // Most significant bit first; a 0x00 follows every 0xFF written.
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(acc_);
        if (acc_ == 0xFF) out_.push_back(0x00);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  // A raw byte straight into the output (e.g. a marker), after padding the current byte.
  void RawByte(uint8_t b) {
    PadToByte();
    out_.push_back(b);
  }

  void Dc(int diff, bool chroma) {
    const int s = Category(diff);
    Symbol(dc_[chroma], s);
    Extra(diff, s);
  }
  void Ac(int run, int value, bool chroma) {
    const int s = Category(value);
    Symbol(ac_[chroma], (run << 4) | s);
    Extra(value, s);
  }
  // An AC symbol's code alone (run << 4 | category), without extra bits.
  void AcSymbol(int rs, bool chroma) { Symbol(ac_[chroma], rs); }
  void Eob(bool chroma) { Symbol(ac_[chroma], 0x00); }
  void Zrl(bool chroma) { Symbol(ac_[chroma], 0xF0); }

  // A whole block from natural-order coefficients; `pred` is the component's DC predictor.
  void Block(const int16_t natural[64], int* pred, bool chroma) {
    Dc(natural[0] - *pred, chroma);
    *pred = natural[0];
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int v = natural[jpeg::kZigzag[k]];
      if (v == 0) {
        ++run;
        continue;
      }
      while (run > 15) {
        Zrl(chroma);
        run -= 16;
      }
      Ac(run, v, chroma);
      run = 0;
    }
    if (run > 0) Eob(chroma);
  }

  void PadToByte() {
    if (n_ > 0) Bits((1u << (8 - n_)) - 1, 8 - n_);
  }
  std::vector<uint8_t> Finish() {
    PadToByte();
    return out_;
  }

 private:
  static int Category(int v) {
    int a = std::abs(v), s = 0;
    while (a > 0) {
      a >>= 1;
      ++s;
    }
    return s;
  }
  void Symbol(const HuffmanCodes& t, int sym) { Bits(t.code[sym], t.size[sym]); }
  void Extra(int v, int s) {
    if (s > 0) Bits(static_cast<uint32_t>(v >= 0 ? v : v + (1 << s) - 1), s);
  }

  HuffmanCodes dc_[2];
  HuffmanCodes ac_[2];
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// SOI, the two quantisation tables (zig-zag order; left out when with_dqt is false), SOF0 and
// SOS of a camera-profile picture.
inline std::vector<uint8_t> FrameHeaders(int width, int height, bool layout420,
                                         const uint8_t luma_q[64], const uint8_t chroma_q[64],
                                         bool with_dqt = true) {
  std::vector<uint8_t> h = {0xFF, 0xD8};
  if (with_dqt) {
    for (int t = 0; t < 2; ++t) {
      h.insert(h.end(), {0xFF, 0xDB, 0x00, 0x43, static_cast<uint8_t>(t)});
      const uint8_t* q = t == 0 ? luma_q : chroma_q;
      h.insert(h.end(), q, q + 64);
    }
  }
  h.insert(h.end(),
           {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8),
            static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width), 0x03, 0x01, static_cast<uint8_t>(layout420 ? 0x22 : 0x21),
            0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  h.insert(h.end(),
           {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  return h;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<uint8_t> WithEoi(std::vector<uint8_t> a) {
  a.push_back(0xFF);
  a.push_back(0xD9);
  return a;
}

}  // namespace ovix::test
