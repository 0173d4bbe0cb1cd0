// The raw DEFLATE decoder.
//
// Huffman codes are decoded by table: a code's first kLitRoot (or
// kDistRoot) bits index a root table, and codes longer than that go on
// into a subtable of their root entry. The tables are built from the code
// lengths as canonical codes (RFC 1951 3.2.2).
//
// Bits come from a 64-bit buffer filled least significant bit first. While
// at least 16 input bytes and 274 bytes of output room remain, the block
// loop refills the buffer with one 8-byte load per symbol and copies back
// references in 8-byte words; near either end a careful loop takes over
// that checks every bit and byte. Both report the same result for the
// same stream.
//
// Running out of input mid-code: a valid code needs its own length in
// bits, and a bit pattern that matches no code is only known to be wrong
// after 15 bits. Fewer bits than that left is "the input ran out".
#include "update/net/puff.h"

#include "base/memory.h"

namespace net {

namespace {

constexpr UINT32 kMaxBits = 15;
constexpr UINT32 kMaxLitLen = 288;  // symbols of the fixed literal/length code
constexpr UINT32 kMaxLitLenDynamic = 286;
constexpr UINT32 kMaxDist = 30;
constexpr UINT32 kCodeLengthCodes = 19;

// A table entry: bits 0-3 the bits its code takes at this level (for a
// subtable link: the root bits), 4-7 the extra bits that follow (for a
// link: the subtable's index bits), 8-13 its kind, 16-31 its value (the
// literal, the base of a length or distance, a link's subtable offset,
// or a code-length symbol).
constexpr UINT32 kLiteral = 1u << 8;
constexpr UINT32 kBase = 1u << 9;  // length or distance: value + extra bits
constexpr UINT32 kEndOfBlock = 1u << 10;
constexpr UINT32 kLink = 1u << 11;
constexpr UINT32 kNoCode = 1u << 12;     // no code has these bits
constexpr UINT32 kBadSymbol = 1u << 13;  // a code of length symbol 286 or 287

constexpr UINT32 Make(UINT32 kind, UINT32 value, UINT32 extra, UINT32 bits) {
  return value << 16 | kind | extra << 4 | bits;
}
constexpr UINT32 Bits(UINT32 e) { return e & 15; }
constexpr UINT32 Extra(UINT32 e) { return (e >> 4) & 15; }
constexpr UINT32 Value(UINT32 e) { return e >> 16; }

constexpr UINT32 kLitRoot = 10;
constexpr UINT32 kDistRoot = 8;
constexpr UINT32 kCodeLengthRoot = 7;
// Root tables and room for every subtable a complete code can need: a
// subtable of 2^d entries takes at least d + 1 codes, so 288 literal/length
// codes fill at most 288 / 6 * 32 subtable entries, 30 distance codes at
// most 30 / 8 * 128. (Incomplete codes are only taken with one code.)
constexpr UINTN kLitTableSize = (1u << kLitRoot) + 1536;
constexpr UINTN kDistTableSize = (1u << kDistRoot) + 480;
constexpr UINTN kCodeLengthTableSize = 1u << kCodeLengthRoot;

constexpr UINT16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr UINT8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr UINT16 kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr UINT8 kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr UINT8 kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { LitLen, Dist, CodeLength };

constexpr UINT32 SymbolEntry(Alphabet a, UINT32 symbol) {
  switch (a) {
    case Alphabet::LitLen:
      if (symbol < 256) return Make(kLiteral, symbol, 0, 0);
      if (symbol == 256) return Make(kEndOfBlock, 0, 0, 0);
      if (symbol < 286) return Make(kBase, kLengthBase[symbol - 257], kLengthExtra[symbol - 257], 0);
      return Make(kBadSymbol, 0, 0, 0);
    case Alphabet::Dist: return Make(kBase, kDistBase[symbol], kDistExtra[symbol], 0);
    case Alphabet::CodeLength: return Make(kLiteral, symbol, 0, 0);
  }
  return 0;
}

constexpr UINT32 Reverse(UINT32 code, UINT32 length) {
  UINT32 r = 0;
  for (UINT32 i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// What a set of code lengths makes.
struct CodeShape {
  int kraft;     // 0 complete, 1 incomplete, -1 over-subscribed (or past the table)
  UINT32 codes;  // symbols that have a code
};

// Builds the decoding table of `count` code lengths. The table is filled
// only for a code that is not over-subscribed.
constexpr CodeShape BuildTable(const UINT8* lengths, UINT32 count, Alphabet alphabet, UINT32 root, UINT32* table,
                               UINTN capacity) {
  UINT32 perLength[kMaxBits + 1] = {};
  for (UINT32 s = 0; s < count; ++s) ++perLength[lengths[s]];
  CodeShape shape{0, count - perLength[0]};
  int left = 1;
  for (UINT32 len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - int(perLength[len]);
    if (left < 0) return {-1, shape.codes};
  }
  shape.kraft = left > 0 ? 1 : 0;

  // Symbols in canonical order (by length, then by symbol), and the first
  // code of each length.
  UINT32 offset[kMaxBits + 2] = {};
  for (UINT32 len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + perLength[len];
  UINT16 sorted[kMaxLitLen] = {};
  for (UINT32 s = 0; s < count; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = UINT16(s);
  UINT32 next[kMaxBits + 1] = {};
  for (UINT32 len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + (len > 1 ? perLength[len - 1] : 0)) << 1;
    next[len] = code;
  }

  const UINT32 rootSize = 1u << root;
  for (UINT32 i = 0; i < rootSize; ++i) table[i] = Make(kNoCode, 0, 0, 0);
  UINTN used = rootSize;
  UINT32 subPrefix = ~0u, subBase = 0;
  for (UINT32 k = 0; k < shape.codes; ++k) {
    const UINT32 symbol = sorted[k];
    const UINT32 len = lengths[symbol];
    const UINT32 code = next[len]++;
    const UINT32 reversed = Reverse(code, len);
    const UINT32 entry = SymbolEntry(alphabet, symbol);
    if (len <= root) {
      for (UINT32 i = reversed; i < rootSize; i += 1u << len) table[i] = entry | len;
      continue;
    }
    // A long code: its first `root` bits pick the subtable, shared with the
    // codes after it that begin with the same bits (canonical order keeps
    // them together, the longest last).
    const UINT32 prefix = code >> (len - root);
    if (prefix != subPrefix) {
      // The subtable's index bits: the longest code with this prefix.
      UINT32 maxLen = len;
      UINT32 following[kMaxBits + 1] = {};
      for (UINT32 l = 0; l <= kMaxBits; ++l) following[l] = next[l];
      for (UINT32 j = k + 1; j < shape.codes; ++j) {
        const UINT32 lj = lengths[sorted[j]];
        if ((following[lj]++ >> (lj - root)) != prefix) break;
        maxLen = lj;
      }
      const UINT32 subBits = maxLen - root;
      if (used + (1u << subBits) > capacity) return {-1, shape.codes};
      subPrefix = prefix;
      subBase = UINT32(used);
      for (UINT32 i = 0; i < (1u << subBits); ++i) table[subBase + i] = Make(kNoCode, 0, 0, 0);
      table[reversed & (rootSize - 1)] = Make(kLink, subBase, subBits, root);
      used += 1u << subBits;
    }
    const UINT32 subBits = Extra(table[reversed & (rootSize - 1)]);
    const UINT32 rest = len - root;
    for (UINT32 i = reversed >> root; i < (1u << subBits); i += 1u << rest) table[subBase + i] = entry | rest;
  }
  return shape;
}

struct FixedTables {
  UINT32 lit[1u << kLitRoot];
  UINT32 dist[1u << kDistRoot];
};

constexpr FixedTables MakeFixedTables() {
  FixedTables t{};
  UINT8 lengths[kMaxLitLen] = {};
  for (UINT32 s = 0; s < kMaxLitLen; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  BuildTable(lengths, kMaxLitLen, Alphabet::LitLen, kLitRoot, t.lit, sizeof t.lit / sizeof t.lit[0]);
  for (UINT32 s = 0; s < kMaxDist; ++s) lengths[s] = 5;
  BuildTable(lengths, kMaxDist, Alphabet::Dist, kDistRoot, t.dist, sizeof t.dist / sizeof t.dist[0]);
  return t;
}

constexpr FixedTables kFixed = MakeFixedTables();

struct State {
  const UINT8* in;
  UINTN inLen;
  UINTN inPos;  // bytes taken into the bit buffer
  UINT64 bits;  // above `count`: zeros, or the very bits of the next input bytes
  UINT32 count;
  UINT8* out;  // null: count only
  UINTN outCap;
  UINTN outPos;
};

// Tops the bit buffer up from the input, a byte at a time.
inline void Pull(State& s) {
  while (s.count <= 56 && s.inPos < s.inLen) {
    s.bits |= UINT64(s.in[s.inPos++]) << s.count;
    s.count += 8;
  }
}

inline bool Need(State& s, UINT32 n) {
  if (s.count < n) Pull(s);
  return s.count >= n;
}

inline UINT32 Take(State& s, UINT32 n) {
  UINT32 v = UINT32(s.bits & ((UINT64(1) << n) - 1));
  s.bits >>= n;
  s.count -= n;
  return v;
}

// The entry of the code at the start of `bits` (following a link into its
// subtable) and the bits it takes, both levels together.
inline UINT32 Lookup(const UINT32* table, UINT32 root, UINT64 bits, UINT32* used) {
  const UINT32 e = table[bits & ((1u << root) - 1)];
  if (!(e & kLink)) {
    *used = Bits(e);
    return e;
  }
  const UINT32 sub = table[Value(e) + ((bits >> root) & ((1u << Extra(e)) - 1))];
  *used = root + Bits(sub);
  return sub;
}

// One symbol of `table`, careful about the input's end. 0 with *entry set
// (its bits taken), 2 or -9.
int DecodeSymbol(State& s, const UINT32* table, UINT32 root, UINT32* entry) {
  if (s.count < kMaxBits) Pull(s);
  UINT32 used;
  const UINT32 e = Lookup(table, root, s.bits, &used);
  const UINT32 needed = (e & kNoCode) ? kMaxBits : used;
  if (s.count < needed) return kPuffInputEnded;
  if (e & kNoCode) return kPuffBadCode;  // its bits are not taken
  s.bits >>= used;
  s.count -= used;
  if (e & kBadSymbol) return kPuffBadCode;
  *entry = e;
  return 0;
}

// The careful block loop: every bit and byte checked; also the count-only
// decode. 0 at the end of the block, else the result.
int DecodeBlockCareful(State& s, const UINT32* lit, const UINT32* dist) {
  for (;;) {
    UINT32 e;
    int r = DecodeSymbol(s, lit, kLitRoot, &e);
    if (r) return r;
    if (e & kLiteral) {
      if (s.out) {
        if (s.outPos == s.outCap) return kPuffOutputFull;
        s.out[s.outPos] = UINT8(Value(e));
      }
      ++s.outPos;
      continue;
    }
    if (e & kEndOfBlock) return 0;
    if (!Need(s, Extra(e))) return kPuffInputEnded;
    const UINTN length = Value(e) + Take(s, Extra(e));
    r = DecodeSymbol(s, dist, kDistRoot, &e);
    if (r) return r;
    if (!Need(s, Extra(e))) return kPuffInputEnded;
    const UINTN distance = Value(e) + Take(s, Extra(e));
    if (distance > s.outPos) return kPuffDistanceTooFar;
    if (s.out) {
      if (s.outCap - s.outPos < length) return kPuffOutputFull;
      UINT8* to = s.out + s.outPos;
      const UINT8* from = to - distance;
      for (UINTN i = 0; i < length; ++i) to[i] = from[i];
    }
    s.outPos += length;
  }
}

constexpr UINTN kFastInput = 16;         // an 8-byte refill per symbol, and to spare
constexpr UINTN kFastOutput = 258 + 16;  // the longest match and a word's overshoot

inline UINT64 Load64(const UINT8* p) { return fw::LoadUnaligned<UINT64>(p); }

// The fast block loop, while the margins hold. 0 at the end of the block,
// a negative result, or 3 when it stopped at a margin (the careful loop
// goes on from the same symbol).
constexpr int kMargin = 3;

int DecodeBlockFast(State& s, const UINT32* lit, const UINT32* dist) {
  if (!s.out || s.inLen - s.inPos < kFastInput || s.outCap - s.outPos < kFastOutput) return kMargin;
  const UINT8* in = s.in + s.inPos;
  const UINT8* const inLast = s.in + s.inLen - kFastInput;
  UINT8* out = s.out + s.outPos;
  UINT8* const outStart = s.out;
  UINT8* const outLast = s.out + s.outCap - kFastOutput;
  UINT64 bits = s.bits;
  UINT32 count = s.count;
  int result = kMargin;

  while (in <= inLast && out <= outLast) {
    // At least 56 bits: a length code with its extra bits (20) and a
    // distance code with its extra bits (28) fit.
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;

    UINT32 used;
    UINT32 e = Lookup(lit, kLitRoot, bits, &used);
    if (e & kLiteral) {
      bits >>= used;
      count -= used;
      *out++ = UINT8(Value(e));
      // A second literal fits in the bits left (at least 41).
      e = Lookup(lit, kLitRoot, bits, &used);
      if (!(e & kLiteral)) continue;
      bits >>= used;
      count -= used;
      *out++ = UINT8(Value(e));
      continue;
    }
    if (e & kNoCode) {
      result = kPuffBadCode;
      break;
    }
    bits >>= used;
    count -= used;
    if (!(e & kBase)) {
      result = (e & kEndOfBlock) ? 0 : kPuffBadCode;  // the end, or symbol 286 or 287
      break;
    }
    const UINT32 length = Value(e) + UINT32(bits & ((1u << Extra(e)) - 1));
    bits >>= Extra(e);
    count -= Extra(e);

    e = Lookup(dist, kDistRoot, bits, &used);
    if (!(e & kBase)) {
      result = kPuffBadCode;
      break;
    }
    bits >>= used;
    count -= used;
    const UINTN distance = Value(e) + UINT32(bits & ((1u << Extra(e)) - 1));
    bits >>= Extra(e);
    count -= Extra(e);
    if (distance > UINTN(out - outStart)) {
      result = kPuffDistanceTooFar;
      break;
    }

    const UINT8* from = out - distance;
    UINT8* const end = out + length;
    if (distance >= 8) {
      do {
        fw::StoreUnaligned(out, Load64(from));
        out += 8;
        from += 8;
      } while (out < end);
    } else if (distance == 1) {
      const UINT64 v = UINT64(*from) * 0x0101010101010101ull;
      do {
        fw::StoreUnaligned(out, v);
        out += 8;
      } while (out < end);
    } else {
      while (out < end) *out++ = *from++;
    }
    out = end;
  }
  s.inPos = UINTN(in - s.in);
  s.bits = bits;
  s.count = count;
  s.outPos = UINTN(out - s.out);
  return result;
}

int DecodeBlock(State& s, const UINT32* lit, const UINT32* dist) {
  int r = DecodeBlockFast(s, lit, dist);
  return r == kMargin ? DecodeBlockCareful(s, lit, dist) : r;
}

int Stored(State& s) {
  // To the byte boundary, then give the buffered whole bytes back.
  Take(s, s.count & 7);
  s.inPos -= s.count >> 3;
  s.bits = 0;
  s.count = 0;
  if (s.inLen - s.inPos < 4) return kPuffInputEnded;
  const UINT32 len = s.in[s.inPos] | UINT32(s.in[s.inPos + 1]) << 8;
  const UINT32 nlen = s.in[s.inPos + 2] | UINT32(s.in[s.inPos + 3]) << 8;
  if (len != (~nlen & 0xFFFF)) return kPuffStoredLength;
  if (s.inLen - s.inPos - 4 < len) return kPuffInputEnded;
  if (s.out) {
    if (s.outCap - s.outPos < len) return kPuffOutputFull;
    fw::MemCopy(s.out + s.outPos, s.in + s.inPos + 4, len);
  }
  s.inPos += 4 + len;
  s.outPos += len;
  return 0;
}

int Dynamic(State& s) {
  if (!Need(s, 14)) return kPuffInputEnded;
  const UINT32 nlen = Take(s, 5) + 257;
  const UINT32 ndist = Take(s, 5) + 1;
  const UINT32 ncode = Take(s, 4) + 4;
  if (nlen > kMaxLitLenDynamic || ndist > kMaxDist) return kPuffTooManyCodes;

  UINT8 lengths[kMaxLitLenDynamic + kMaxDist] = {};
  for (UINT32 i = 0; i < ncode; ++i) {
    if (!Need(s, 3)) return kPuffInputEnded;
    lengths[kCodeLengthOrder[i]] = UINT8(Take(s, 3));
  }
  UINT32 codeLengthTable[kCodeLengthTableSize];
  if (BuildTable(lengths, kCodeLengthCodes, Alphabet::CodeLength, kCodeLengthRoot, codeLengthTable,
                 kCodeLengthTableSize)
          .kraft != 0)
    return kPuffBadCodeLengthCode;

  for (UINT32 i = 0; i < kCodeLengthCodes; ++i) lengths[i] = 0;
  for (UINT32 index = 0; index < nlen + ndist;) {
    UINT32 e;
    int r = DecodeSymbol(s, codeLengthTable, kCodeLengthRoot, &e);
    if (r) return r;
    const UINT32 symbol = Value(e);
    if (symbol < 16) {
      lengths[index++] = UINT8(symbol);
      continue;
    }
    UINT8 repeated = 0;
    UINT32 times;
    if (symbol == 16) {
      if (index == 0) return kPuffRepeatWithoutLength;
      repeated = lengths[index - 1];
      if (!Need(s, 2)) return kPuffInputEnded;
      times = 3 + Take(s, 2);
    } else if (symbol == 17) {
      if (!Need(s, 3)) return kPuffInputEnded;
      times = 3 + Take(s, 3);
    } else {
      if (!Need(s, 7)) return kPuffInputEnded;
      times = 11 + Take(s, 7);
    }
    if (index + times > nlen + ndist) return kPuffRepeatPastLengths;
    while (times--) lengths[index++] = repeated;
  }

  // An incomplete code is taken only with at most one symbol coded (RFC
  // 1951 lets a lone distance code have one bit).
  UINT32 lit[kLitTableSize];
  CodeShape shape = BuildTable(lengths, nlen, Alphabet::LitLen, kLitRoot, lit, kLitTableSize);
  if (shape.kraft < 0 || (shape.kraft > 0 && shape.codes > 1)) return kPuffBadLiteralLengths;
  UINT32 dist[kDistTableSize];
  shape = BuildTable(lengths + nlen, ndist, Alphabet::Dist, kDistRoot, dist, kDistTableSize);
  if (shape.kraft < 0 || (shape.kraft > 0 && shape.codes > 1)) return kPuffBadDistanceLengths;
  return DecodeBlock(s, lit, dist);
}

}  // namespace

int puff(UINT8* Dest, UINTN* DestLen, const UINT8* Source, UINTN* SourceLen) {
  State s{Source, *SourceLen, 0, 0, 0, Dest, Dest ? *DestLen : 0, 0};
  int r;
  for (;;) {
    if (!Need(s, 3)) {
      r = kPuffInputEnded;
      break;
    }
    const UINT32 last = Take(s, 1);
    const UINT32 type = Take(s, 2);
    if (type == 0) {
      r = Stored(s);
    } else if (type == 1) {
      r = DecodeBlock(s, kFixed.lit, kFixed.dist);
    } else if (type == 2) {
      r = Dynamic(s);
    } else {
      r = kPuffBadBlockType;
    }
    if (r || last) break;
  }
  if (r <= 0) {
    *DestLen = s.outPos;
    *SourceLen = s.inPos - (s.count >> 3);
  }
  return r;
}

}  // namespace net
