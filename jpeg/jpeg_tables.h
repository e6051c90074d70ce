#pragma once
// Fixed tables of the camera profile: the four standard Huffman tables, the zig-zag order, the
// IDCT prescale table and constants, and the decode tables built from them.
#include <cstdint>

namespace ovix::jpeg {

// Zig-zag position -> natural (row-major) index, and the inverse.
extern const uint8_t kZigzag[64];
extern const uint8_t kInverseZigzag[64];
// kZigzag followed by 32 entries that point at a block's spill slot (64).
extern const uint8_t kZigzagGuarded[96];

// BITS (codes of each length 1..16) and HUFFVAL of the standard tables.
struct HuffmanCodeSet {
  uint8_t bits[16];
  uint8_t count;  // number of symbols
  uint8_t values[162];
};
extern const HuffmanCodeSet kLumaDcCodes;
extern const HuffmanCodeSet kChromaDcCodes;
extern const HuffmanCodeSet kLumaAcCodes;
extern const HuffmanCodeSet kChromaAcCodes;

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

// Look-ahead tables: one entry per value of the next kLookBits bits.
constexpr int kLookBits = 11;
constexpr int kLookSize = 1 << kLookBits;
constexpr uint32_t kLookSpecial = 0x40;  // bit 6: the entry is not a plain one

// DC entries (uint32). Plain: bits 0..5 bits to consume (code and extra bits), bits 16..31
// the signed difference. Special: bits 0..5 the code length, bits 12..14 the kind, bits 16..31
// the category (kLookSymbol).
enum LookKind : uint32_t {
  kLookSlow = 0,     // code longer than kLookBits bits, or no code at all
  kLookSymbol = 1,   // code within the look-ahead, extra bits beyond it; consume the code
  kLookEob = 2,      // AC end of block; consume the code
  kLookZrl = 3,      // AC run of sixteen zeros; consume the code
  kLookLastOne = 4,  // AC coefficient followed by end of block; consume both
};
inline uint32_t LookLength(uint32_t e) {
  return e & 63;
}
inline uint32_t LookKindOf(uint32_t e) {
  return (e >> 12) & 7;
}
inline int32_t LookValue(uint32_t e) {
  return static_cast<int32_t>(e) >> 16;
}
inline uint32_t LookSymbol(uint32_t e) {
  return e >> 16;
}

// AC entries: one or two coefficients whose codes and extra bits lie within the look-ahead
// (plain), or something else (special). Fields are whole bytes so that each is one load.
struct AcLook {
  uint8_t length;   // bits to consume: both codes and their extra bits; special: see the kind
  uint8_t flags;    // kAcSpecial for a special entry; the low bits: code and extra bits of the
                    // first coefficient alone (for a block that ends with it at position 63)
  uint8_t run;      // zeros before the first coefficient
  uint8_t advance;  // plain: run2 + 1 to the second coefficient, 0 when there is one; special:
                    // the kind
  int16_t first;    // first value; special: value (kLookLastOne) or symbol (kLookSymbol)
  int16_t second;   // second value, or the first again when there is one
};
constexpr uint8_t kAcSpecial = 0x80;
constexpr uint8_t kAcFirstLength = 0x3F;
static_assert(sizeof(AcLook) == 8);

void BuildDcLookTable(const HuffmanCodeSet& set, uint32_t table[kLookSize]);
void BuildAcLookTable(const HuffmanCodeSet& set, AcLook table[kLookSize]);

// Value of the extra bits `v` (s bits) of magnitude category s.
inline int32_t ExtendValue(uint32_t v, uint32_t s) {
  return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - static_cast<int32_t>((1u << s) - 1)
                             : static_cast<int32_t>(v);
}

}  // namespace ovix::jpeg
