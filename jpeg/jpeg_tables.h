#pragma once
// Fixed tables of the camera profile: the four standard Huffman tables, the zig-zag order, the
// IDCT prescale table and constants, and the decode tables built from them.
#include <cstdint>

namespace ovix::jpeg {

// Zig-zag position -> natural (row-major) index, and the inverse.
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
extern const uint8_t kInverseZigzag[64];
// kZigzag followed by entries that point at a block's spill slot (64), as far as a zero run
// and an end-of-block step from position 63 reach.
extern const uint8_t kZigzagGuarded[144];

// BITS (codes of each length 1..16) and HUFFVAL of the standard tables.
struct HuffmanCodeSet {
  uint8_t bits[16];
  uint8_t count;  // number of symbols
  uint8_t values[162];
};
// In the header so that the encoder builds its file header and code tables at compile time.
inline constexpr HuffmanCodeSet kLumaDcCodes = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    12,
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

inline constexpr HuffmanCodeSet kChromaDcCodes = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    12,
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

inline constexpr HuffmanCodeSet kLumaAcCodes = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    162,
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
};

inline constexpr HuffmanCodeSet kChromaAcCodes = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    162,
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
};

// IDCT constants: twice the truncated 8-bit fractions of c2 + c6, c2 - c6, c6 and c4.
constexpr int32_t kK1 = 668;
constexpr int32_t kK2 = 276;
constexpr int32_t kK3 = 194;
constexpr int32_t kK4 = 362;

// Prescale table P[v][u] = trunc(256 / (16 a_v a_u)), computed from single-precision cosines.
void ComputePrescale(int32_t prescale[64]);
// The IDCT constants from the same cosines: {K1, K2, K3, K4}.
void ComputeIdctConstants(int32_t constants[4]);

// Canonical decode table of one Huffman table (lengths 1..16).
struct HuffmanDecodeTable {
  int32_t mincode[17];
  int32_t maxcode[17];  // -1 where no code has that length
  int32_t valptr[17];
  int32_t huffval[256];
  int32_t limit;  // longest code the decoder tries: 9, 11 or 16
};
void BuildHuffmanDecodeTable(const HuffmanCodeSet& set, int32_t limit, HuffmanDecodeTable* table);

// Look-ahead tables: one entry per value of the next kLookBits bits (AC) or kDcLookBits bits
// (DC: every luma code fits, and every chroma code but the two longest).
constexpr int kLookBits = 11;
constexpr int kLookSize = 1 << kLookBits;
constexpr int kDcLookBits = 9;
constexpr int kDcLookSize = 1 << kDcLookBits;

// DC entries: the code's length (0: no code within the look-ahead) and its category, the number
// of extra bits that follow. Small, so that the AC tables keep the cache.
struct DcLook {
  uint8_t length;
  uint8_t category;
};

// Kinds of special AC entries.
enum LookKind : uint8_t {
  kLookSlow = 0,    // code longer than kLookBits bits, or no code at all
  kLookSymbol = 1,  // code within the look-ahead, extra bits too far beyond it; consume the code
};

// AC entries: what the next codes within the look-ahead give, with their extra bits (plain):
// one or two coefficients, a coefficient and the end of the block, or the end of the block;
// or something else (special). A run of sixteen zeros is a zero coefficient after fifteen. The
// last coefficient of an entry may have up to kAcPastBits extra bits past the look-ahead when
// its sign bit lies within: its value is what the bits within give with the rest zero, and the
// bits past are added as they are. Fields are whole bytes so that each is one load.
struct AcLook {
  uint8_t length;   // bits to consume: the codes and their extra bits; special: see the kind
  uint8_t flags;    // kAcSpecial for a special entry; kAcEnd when the block ends; kAcPastShift:
                    // kAcPastBits - the extra bits past the look-ahead; kAcFirstLength: code
                    // and extra bits of the first coefficient alone (for a block that ends
                    // with it at position 63)
  uint8_t run;      // zeros before the first coefficient
  uint8_t advance;  // plain: run2 + 1 to the second coefficient, 0 when there is one, 64 past
                    // the last one at the end of the block (63 for the end alone); special:
                    // the kind
  int16_t first;    // first value (0 for the end alone); special: symbol (kLookSymbol)
  int16_t second;   // second value without the bits past, the first again when there is one,
                    // 0 at the end
};
constexpr uint8_t kAcSpecial = 0x80;
constexpr uint8_t kAcEnd = 0x40;  // also the distance an end entry moves the position on
constexpr uint8_t kAcPastShift = 0x30;
constexpr uint8_t kAcFirstLength = 0x0F;
constexpr uint32_t kAcPastBits = 3;
// The most bits a plain AC entry takes: four of them take no more than a refill gives.
constexpr uint32_t kAcMaxLength = kLookBits + kAcPastBits;
static_assert(sizeof(AcLook) == 8);

void BuildDcLookTable(const HuffmanCodeSet& set, DcLook table[kDcLookSize]);
void BuildAcLookTable(const HuffmanCodeSet& set, AcLook table[kLookSize]);

// Value of the extra bits `v` (s bits) of magnitude category s.
inline int32_t ExtendValue(uint32_t v, uint32_t s) {
  return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - static_cast<int32_t>((1u << s) - 1)
                             : static_cast<int32_t>(v);
}

}  // namespace ovix::jpeg
