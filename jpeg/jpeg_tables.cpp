#include "jpeg/jpeg_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovix::jpeg {

const uint8_t kZigzagGuarded[144] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
};

const uint8_t kInverseZigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

namespace {

// cos(k pi / 16) rounded to single precision, as the constants were derived.
double Cosine(int k) {
  const float c = static_cast<float>(std::cos(k * 3.14159265358979323846 / 16.0));
  return static_cast<double>(c);
}

// Canonical code assignment: size and code of every symbol, in HUFFVAL order.
int GenerateCodes(const HuffmanCodeSet& set, uint8_t sizes[256], uint16_t codes[256]) {
  int n = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < set.bits[len - 1]; ++i) sizes[n++] = static_cast<uint8_t>(len);
  }
  uint32_t code = 0;
  int size = n > 0 ? sizes[0] : 0;
  for (int k = 0; k < n;) {
    while (k < n && sizes[k] == size) codes[k++] = static_cast<uint16_t>(code++);
    code <<= 1;
    ++size;
  }
  return n;
}

}  // namespace

void ComputePrescale(int32_t prescale[64]) {
  double a[8];
  a[0] = Cosine(4);
  for (int k = 1; k < 8; ++k) a[k] = Cosine(k);
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      prescale[v * 8 + u] = static_cast<int32_t>(256.0 / (16.0 * a[v] * a[u]));
    }
  }
}

void ComputeIdctConstants(int32_t constants[4]) {
  const double c2 = Cosine(2), c4 = Cosine(4), c6 = Cosine(6);
  constants[0] = 2 * static_cast<int32_t>(256.0 * (c2 + c6));
  constants[1] = 2 * static_cast<int32_t>(256.0 * (c2 - c6));
  constants[2] = 2 * static_cast<int32_t>(256.0 * c6);
  constants[3] = 2 * static_cast<int32_t>(256.0 * c4);
}

void BuildHuffmanDecodeTable(const HuffmanCodeSet& set, int32_t limit, HuffmanDecodeTable* t) {
  std::memset(t, 0, sizeof(*t));
  uint8_t sizes[256];
  uint16_t codes[256];
  GenerateCodes(set, sizes, codes);
  int32_t j = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = set.bits[len - 1];
    if (n == 0) {
      t->maxcode[len] = -1;
      continue;
    }
    t->valptr[len] = j;
    t->mincode[len] = codes[j];
    j += n;
    t->maxcode[len] = codes[j - 1];
  }
  for (int i = 0; i < set.count; ++i) t->huffval[i] = set.values[i];
  t->limit = limit;
}

namespace {

// The symbol whose code starts the `width`-bit value x, and its code length; -1 when no code
// of at most `width` bits does.
int32_t FirstSymbol(const HuffmanDecodeTable& t, uint32_t x, int width, int* length) {
  for (int len = 1; len <= width && len <= 16; ++len) {
    const int32_t code = static_cast<int32_t>(x >> (width - len));
    if (code <= t.maxcode[len]) {
      *length = len;
      return t.huffval[t.valptr[len] + code - t.mincode[len]];
    }
  }
  return -1;
}

}  // namespace

void BuildDcLookTable(const HuffmanCodeSet& set, DcLook table[kDcLookSize]) {
  HuffmanDecodeTable t;
  BuildHuffmanDecodeTable(set, 16, &t);
  for (uint32_t x = 0; x < static_cast<uint32_t>(kDcLookSize); ++x) {
    int len = 0;
    const int32_t sym = FirstSymbol(t, x, kDcLookBits, &len);
    table[x] =
        sym < 0 ? DcLook{0, 0} : DcLook{static_cast<uint8_t>(len), static_cast<uint8_t>(sym)};
  }
}

namespace {

// The flags of a plain entry whose last coefficient has `past` extra bits past the look-ahead.
uint8_t PastFlags(int past) {
  return static_cast<uint8_t>((static_cast<int>(kAcPastBits) - past) << 4);
}

// The value of a coefficient whose s extra bits start `used` bits into the `width`-bit x and
// may go on past it: what the bits within give with the rest zero (the sign bit must lie
// within). The number of bits past goes to `past`.
int32_t PartialExtraAt(uint32_t x, int width, int used, uint32_t s, int* past) {
  if (s == 0) {
    *past = 0;
    return 0;
  }
  *past = std::max(0, used + static_cast<int>(s) - width);
  const uint32_t within = (x & ((1u << (width - used)) - 1)) >> (width - used - (s - *past));
  return ExtendValue(within << *past, s);
}

}  // namespace

void BuildAcLookTable(const HuffmanCodeSet& set, AcLook table[kLookSize]) {
  HuffmanDecodeTable t;
  BuildHuffmanDecodeTable(set, 16, &t);
  // A coefficient of `len` code bits and s extra bits from `used` bits on fits an entry when its
  // sign bit lies within the look-ahead and no more than kAcPastBits lie past it.
  const auto fits = [](int used, int len, uint32_t s) {
    const int end = used + len + static_cast<int>(s);
    return end <= kLookBits ||
           (s > 0 && used + len < kLookBits && end <= kLookBits + static_cast<int>(kAcPastBits));
  };
  for (uint32_t x = 0; x < static_cast<uint32_t>(kLookSize); ++x) {
    AcLook e{};
    int len1 = 0;
    const int32_t rs1 = FirstSymbol(t, x, kLookBits, &len1);
    // A run of sixteen zeros (0xF0) is run 15 and no extra bits: a zero coefficient.
    const int run1 = rs1 >> 4;
    const uint32_t s1 = static_cast<uint32_t>(rs1 & 15);
    const int used1 = len1 + static_cast<int>(s1);
    if (rs1 < 0) {
      e.flags = kAcSpecial;
      e.advance = kLookSlow;
    } else if (rs1 == 0x00) {
      // The end alone: a zero stored at the next position, which is still zero.
      e.length = static_cast<uint8_t>(len1);
      e.flags = static_cast<uint8_t>(kAcEnd | PastFlags(0) | len1);
      e.advance = kAcEnd - 1;
    } else if (!fits(0, len1, s1)) {
      e.flags = kAcSpecial;
      e.advance = kLookSymbol;
      e.length = static_cast<uint8_t>(len1);
      e.first = static_cast<int16_t>(rs1);
    } else {
      int past1 = 0;
      const int32_t v1 = PartialExtraAt(x, kLookBits, len1, s1, &past1);
      e.run = static_cast<uint8_t>(run1);
      e.first = static_cast<int16_t>(v1);
      e.second = static_cast<int16_t>(v1);
      e.length = static_cast<uint8_t>(used1);
      e.flags = static_cast<uint8_t>(PastFlags(past1) | used1);
      // What follows within the look-ahead: a second coefficient, or the end of block.
      const int rest = kLookBits - used1;
      int len2 = 0;
      const int32_t rs2 = rest > 0 ? FirstSymbol(t, x & ((1u << rest) - 1), rest, &len2) : -1;
      const uint32_t s2 = rs2 < 0 ? 0 : static_cast<uint32_t>(rs2 & 15);
      if (rs2 == 0x00) {
        e.second = 0;
        e.advance = kAcEnd;
        e.length = static_cast<uint8_t>(used1 + len2);
        e.flags = static_cast<uint8_t>(kAcEnd | PastFlags(0) | used1);
      } else if (rs2 > 0 && fits(used1, len2, s2)) {
        int past2 = 0;
        e.second = static_cast<int16_t>(PartialExtraAt(x, kLookBits, used1 + len2, s2, &past2));
        e.advance = static_cast<uint8_t>((rs2 >> 4) + 1);
        e.length = static_cast<uint8_t>(used1 + len2 + static_cast<int>(s2));
        e.flags = static_cast<uint8_t>(PastFlags(past2) | used1);
      }
    }
    table[x] = e;
  }
}

}  // namespace ovix::jpeg
