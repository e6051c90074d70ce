#include "jpeg/jpeg_entropy.h"

#include <algorithm>
#include <cstring>

namespace ovix::jpeg {
namespace {

#if defined(__GNUC__)
#define OVIX_INLINE inline __attribute__((always_inline))
#define OVIX_LIKELY(x) __builtin_expect(!!(x), 1)
#define OVIX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define OVIX_INLINE inline
#define OVIX_LIKELY(x) (x)
#define OVIX_UNLIKELY(x) (x)
#endif

// Outcome of a symbol or extra-bits read below zero: the block fails with that error.
constexpr int32_t kExhausted = -1;
constexpr int32_t kInvalid = -2;

inline int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

JpegDataError ErrorOf(int32_t code) {
  return code == kInvalid ? JpegDataError::kInvalidCode : JpegDataError::kDataExhausted;
}

// ---- One bit at a time ---------------------------------------------------------------------
// The reference algorithm, over either reader. Get(r) gives the next bit or -1.

OVIX_INLINE int GetBit(ReferenceBitReader& r) {
  if (r.bit_count == 8) {
    if (r.scan_pos >= r.scan_end) return -1;
    const uint8_t b = *r.scan_pos;
    r.bit_byte = b;
    r.bit_count = 0;
    r.scan_pos += b == 0xFF ? 2 : 1;
  }
  const int bit = r.bit_byte >> 7;
  r.bit_byte = static_cast<uint8_t>(r.bit_byte << 1);
  ++r.bit_count;
  return bit;
}

OVIX_INLINE int GetBit(BitReader& r) {
  if (r.bits == 0) {
    if (r.pos >= r.end) return -1;
    const uint8_t b = *r.pos;
    r.pos += b == 0xFF ? 2 : 1;
    r.buf = static_cast<uint64_t>(b) << 56;
    r.bits = 8;
  }
  const int bit = static_cast<int>(r.buf >> 63);
  r.buf <<= 1;
  --r.bits;
  return bit;
}

// A symbol, or kExhausted / kInvalid. A code that passes the table's limit fails after the
// bit that made it too long has been read.
template <class R>
int32_t DecodeSymbolBitwise(R& r, const HuffmanDecodeTable& t) {
  int32_t code = 0;
  for (int32_t len = 1;; ++len) {
    const int bit = GetBit(r);
    if (bit < 0) return kExhausted;
    code = 2 * code + bit;
    if (len > t.limit) return kInvalid;
    if (code <= t.maxcode[len]) return t.huffval[t.valptr[len] + code - t.mincode[len]];
  }
}

// s extra bits as a signed value, or kExhausted (through `ok`).
template <class R>
int32_t ReceiveBitwise(R& r, uint32_t s, bool* ok) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < s; ++i) {
    const int bit = GetBit(r);
    if (bit < 0) {
      *ok = false;
      return 0;
    }
    v = 2 * v + static_cast<uint32_t>(bit);
  }
  *ok = true;
  return s == 0 ? 0 : ExtendValue(v, s);
}

template <class R>
JpegDataError DcBitwise(R& r, const ComponentTables& t, int32_t* pred, int16_t* coef, int32_t* dc) {
  const int32_t s = DecodeSymbolBitwise(r, *t.dc);
  if (s < 0) return ErrorOf(s);
  bool ok;
  const int32_t diff = ReceiveBitwise(r, static_cast<uint32_t>(s), &ok);
  if (!ok) return JpegDataError::kDataExhausted;
  *pred = AddWrap(diff, *pred);
  *dc = *pred;
  coef[0] = static_cast<int16_t>(*pred);
  return JpegDataError::kNone;
}

// AC coefficients from zig-zag position k on; `mask` collects the natural index of each one
// stored. A zero run or a coefficient that would pass position 63 fails the block right after
// its symbol.
template <class R>
JpegDataError AcBitwise(R& r, const ComponentTables& t, int k, int16_t* coef, uint32_t* mask) {
  while (k < 64) {
    const int32_t rs = DecodeSymbolBitwise(r, *t.ac);
    if (rs < 0) return ErrorOf(rs);
    if (rs == 0) break;
    if (rs == 0xF0) {
      if (k + 16 > 64) return JpegDataError::kRunPastBlock;
      k += 16;
      continue;
    }
    const int run = rs >> 4;
    if (k + run > 63) return JpegDataError::kRunPastBlock;
    k += run;
    bool ok;
    const int32_t v = ReceiveBitwise(r, static_cast<uint32_t>(rs & 15), &ok);
    if (!ok) return JpegDataError::kDataExhausted;
    coef[kZigzag[k]] = static_cast<int16_t>(v);
    *mask |= kZigzag[k];
    ++k;
  }
  return JpegDataError::kNone;
}

template <class R>
JpegDataError BlockBitwise(R& r, const ComponentTables& t, int32_t* pred, int16_t* coef,
                           int32_t* dc, uint8_t* shape) {
  uint32_t mask = 0;
  JpegDataError e = DcBitwise(r, t, pred, coef, dc);
  if (e == JpegDataError::kNone) e = AcBitwise(r, t, 1, coef, &mask);
  *shape = ShapeOf(mask);
  return e;
}

// ---- Look-ahead tables ---------------------------------------------------------------------

OVIX_INLINE uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(w);
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
#endif
}

// Fetches bytes until at least 57 bits wait or the data ends.
void RefillBytewise(BitReader& r) {
  while (r.bits <= 56 && r.pos < r.end) {
    const uint8_t b = *r.pos;
    r.pos += b == 0xFF ? 2 : 1;
    r.buf |= static_cast<uint64_t>(b) << (56 - r.bits);
    r.bits += 8;
  }
}

OVIX_INLINE void Consume(BitReader& r, uint32_t n) {
  r.buf <<= n;
  r.bits -= n;
}

// Top n (1..16) bits of the buffer.
OVIX_INLINE uint32_t Peek(const BitReader& r, uint32_t n) {
  return static_cast<uint32_t>(r.buf >> (64 - n));
}

// A code longer than a look-ahead of `looked` bits (at least 17 bits wait): the symbol, or
// kInvalid after reading limit + 1 bits.
int32_t DecodeLongSymbol(BitReader& r, const HuffmanDecodeTable& t, int32_t looked) {
  const uint32_t peek = Peek(r, 16);
  for (int32_t len = looked + 1; len <= t.limit; ++len) {
    const int32_t code = static_cast<int32_t>(peek >> (16 - len));
    if (code <= t.maxcode[len]) {
      Consume(r, static_cast<uint32_t>(len));
      return t.huffval[t.valptr[len] + code - t.mincode[len]];
    }
  }
  Consume(r, static_cast<uint32_t>(t.limit + 1));
  return kInvalid;
}

// The reader's fields as locals of the unit decoder, so that they stay in registers; the rare
// paths get a BitReader copy and hand it back.
struct Regs {
  uint64_t buf;
  uint32_t bits;
  const uint8_t* pos;
  const uint8_t* end;
};

OVIX_INLINE void Load(Regs& g, const BitReader& r) {
  g.buf = r.buf;
  g.bits = r.bits;
  g.pos = r.pos;
  g.end = r.end;
}
OVIX_INLINE BitReader Spill(const Regs& g) {
  return BitReader{g.buf, g.bits, g.pos, g.end};
}

// Takes whole bytes from the next eight at once when none of them is 0xFF (then no byte is
// dropped); the part of a byte that does not fit lands below the valid bits, where the next
// refill puts the same bits again.
OVIX_INLINE void Refill(Regs& g) {
  if (OVIX_LIKELY(g.end - g.pos >= 8)) {
    const uint64_t w = LoadBigEndian64(g.pos);
    const uint64_t inv = ~w;
    if (OVIX_LIKELY(((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0)) {
      g.buf |= w >> g.bits;
      g.pos += (63 - g.bits) >> 3;
      g.bits |= 56;
      return;
    }
  }
  BitReader r = Spill(g);
  RefillBytewise(r);
  Load(g, r);
}

OVIX_INLINE void Consume(Regs& g, uint32_t n) {
  g.buf <<= n;
  g.bits -= n;
}

OVIX_INLINE uint32_t Peek(const Regs& g, uint32_t n) {
  return static_cast<uint32_t>(g.buf >> (64 - n));
}

OVIX_INLINE int32_t Receive(Regs& g, uint32_t s) {
  const uint32_t v = Peek(g, s);
  Consume(g, s);
  return ExtendValue(v, s);
}

OVIX_INLINE int32_t LongSymbol(Regs& g, const HuffmanDecodeTable& t, int32_t looked) {
  BitReader r = Spill(g);
  const int32_t sym = DecodeLongSymbol(r, t, looked);
  Load(g, r);
  return sym;
}

// Every symbol starts with at least 32 bits in the buffer (a code and its extra bits take at
// most 31, an invalid code 17). When the data cannot give that many, the rest of the block is
// read one bit at a time from the same reader, which is exact up to the last bit.
//
// The loop does not check zero runs against the end of the block: a run past position 63 lands
// in the spill slot and ends the loop with k > 64, and then the block is decoded again from its
// start the exact way, which fails it at the right symbol.
OVIX_INLINE JpegDataError DecodeBlockTable(Regs& g, const ComponentTables& t, int32_t* pred,
                                           int16_t* coef, int32_t* dc, uint8_t* shape) {
  // Refilling when the buffer is full enough already changes nothing, and a refill every time
  // is cheaper than a branch that goes either way.
  Refill(g);
  if (OVIX_UNLIKELY(g.bits < 32)) {
    {
      BitReader r = Spill(g);
      const JpegDataError e = BlockBitwise(r, t, pred, coef, dc, shape);
      Load(g, r);
      return e;
    }
  }
  const Regs start = g;
  const int32_t start_pred = *pred;
  int32_t diff;
  const DcLook look = t.dc_look[Peek(g, kDcLookBits)];
  if (OVIX_LIKELY(look.length != 0)) {
    // The extra bits right after the code, without a branch on their number (none: 0).
    const uint32_t s = look.category;
    const uint32_t x = static_cast<uint32_t>(((g.buf << look.length) >> 1) >> (63 - s));
    const uint32_t mask = (1u << s) - 1;
    diff = static_cast<int32_t>(x) - static_cast<int32_t>(x <= (mask >> 1) ? mask : 0);
    Consume(g, look.length + s);
  } else {
    const int32_t s = LongSymbol(g, *t.dc, kDcLookBits);
    if (s < 0) return JpegDataError::kInvalidCode;
    diff = s == 0 ? 0 : Receive(g, static_cast<uint32_t>(s));
  }
  *pred = AddWrap(diff, *pred);
  *dc = *pred;
  coef[0] = static_cast<int16_t>(*pred);

  uint32_t k = 1;
  // One or two coefficients, or one and the end of the block, or the end alone; with one, the
  // second store repeats the first (now with its bits past the look-ahead), and the end stores
  // into the spill slot. True at the end of the block, whatever ended it: an end entry moves k
  // 64 on past its last coefficient, and the one test of k covers it, the last position and a
  // run past the block.
  const auto plain = [&](const AcLook* e) {
    // The last value's extra bits past the look-ahead, from the kAcPastBits bits after it.
    const uint32_t past =
        static_cast<uint32_t>(g.buf >> (64 - kLookBits - kAcPastBits)) & ((1u << kAcPastBits) - 1);
    const uint32_t p1 = k + e->run;
    coef[kZigzagGuarded[p1]] = e->first;
    const uint32_t p2 = p1 + e->advance;
    coef[kZigzagGuarded[p2]] = static_cast<int16_t>(
        e->second + static_cast<int32_t>(past >> ((e->flags & kAcPastShift) >> 4)));
    k = p2 + 1;
    if (OVIX_LIKELY(k < 64)) {
      Consume(g, e->length);
      return false;
    }
    if (p1 == 63) {
      // A coefficient at position 63 ends the block: what follows it belongs to the next one.
      Consume(g, e->flags & kAcFirstLength);
      k = 64;
    } else {
      Consume(g, e->length);
      k -= e->flags & kAcEnd;
    }
    return true;
  };
  for (;;) {
    const AcLook* e;
    // Four plain entries take at most 4 x kAcMaxLength bits, so one refill covers four steps.
    static_assert(4 * kAcMaxLength <= 56, "a refill leaves at least 56 bits");
    if (g.bits < 4 * kAcMaxLength) Refill(g);
    if (OVIX_LIKELY(g.bits >= 4 * kAcMaxLength)) {
      e = &t.ac_look[Peek(g, kLookBits)];
      if (OVIX_LIKELY((e->flags & kAcSpecial) == 0)) {
        if (plain(e)) break;
        e = &t.ac_look[Peek(g, kLookBits)];
        if (OVIX_LIKELY((e->flags & kAcSpecial) == 0)) {
          if (plain(e)) break;
          e = &t.ac_look[Peek(g, kLookBits)];
          if (OVIX_LIKELY((e->flags & kAcSpecial) == 0)) {
            if (plain(e)) break;
            e = &t.ac_look[Peek(g, kLookBits)];
            if (OVIX_LIKELY((e->flags & kAcSpecial) == 0)) {
              if (plain(e)) break;
              continue;
            }
          }
        }
      }
    } else {
      // Near the end of the data: one step at a time.
      e = &t.ac_look[Peek(g, kLookBits)];
      if ((e->flags & kAcSpecial) == 0 && g.bits >= e->length) {
        if (plain(e)) break;
        continue;
      }
    }
    // Special entries may need up to 31 bits.
    if (g.bits < 32) {
      Refill(g);
      if (g.bits < 32) {
        BitReader r = Spill(g);
        uint32_t mask = 0;
        const JpegDataError err = AcBitwise(r, t, static_cast<int>(k), coef, &mask);
        Load(g, r);
        *shape = static_cast<uint8_t>(std::max(ShapeOf(mask), ShapeAfter(k)));
        return err;
      }
      e = &t.ac_look[Peek(g, kLookBits)];
      if ((e->flags & kAcSpecial) == 0) {
        if (plain(e)) break;
        continue;
      }
    }
    int32_t rs;
    if (e->advance == kLookSymbol) {
      Consume(g, e->length);
      rs = e->first;
    } else {
      rs = LongSymbol(g, *t.ac, kLookBits);
      if (rs < 0) return JpegDataError::kInvalidCode;
      if (rs == 0) break;
    }
    if (rs == 0xF0) {
      k += 16;
      if (k >= 64) break;
      continue;
    }
    k += static_cast<uint32_t>(rs >> 4);
    const uint32_t s = static_cast<uint32_t>(rs & 15);
    coef[kZigzagGuarded[k]] = static_cast<int16_t>(s == 0 ? 0 : Receive(g, s));
    if (++k >= 64) break;
  }
  if (OVIX_UNLIKELY(k > 64)) {
    // A run went past the block: decode it again exactly from where it started.
    g = start;
    *pred = start_pred;
    std::memset(coef, 0, kCoefStride * sizeof(int16_t));
    BitReader r = Spill(g);
    const JpegDataError e = BlockBitwise(r, t, pred, coef, dc, shape);
    Load(g, r);
    return e;
  }
  *shape = ShapeAfter(k);
  return JpegDataError::kNone;
}

}  // namespace

JpegDataError DecodeUnitTable(BitReader& reader, Workspace& work, int luma_blocks, int32_t preds[3],
                              const ComponentTables& luma, const ComponentTables& chroma) {
  Regs g;
  Load(g, reader);
  JpegDataError e = JpegDataError::kNone;
  for (int b = 0; b < luma_blocks && e == JpegDataError::kNone; ++b) {
    e = DecodeBlockTable(g, luma, &preds[0], work.coef[b], &work.dc[b], &work.shape[b]);
  }
  if (e == JpegDataError::kNone) {
    e = DecodeBlockTable(g, chroma, &preds[1], work.coef[kCb], &work.dc[kCb], &work.shape[kCb]);
  }
  if (e == JpegDataError::kNone) {
    e = DecodeBlockTable(g, chroma, &preds[2], work.coef[kCr], &work.dc[kCr], &work.shape[kCr]);
  }
  reader = Spill(g);
  return e;
}

JpegDataError DecodeUnitBitwise(ReferenceBitReader& reader, Workspace& work, int luma_blocks,
                                int32_t preds[3], const ComponentTables& luma,
                                const ComponentTables& chroma) {
  for (int b = 0; b < luma_blocks; ++b) {
    const JpegDataError e =
        BlockBitwise(reader, luma, &preds[0], work.coef[b], &work.dc[b], &work.shape[b]);
    if (e != JpegDataError::kNone) return e;
  }
  const JpegDataError e =
      BlockBitwise(reader, chroma, &preds[1], work.coef[kCb], &work.dc[kCb], &work.shape[kCb]);
  if (e != JpegDataError::kNone) return e;
  return BlockBitwise(reader, chroma, &preds[2], work.coef[kCr], &work.dc[kCr], &work.shape[kCr]);
}

}  // namespace ovix::jpeg
