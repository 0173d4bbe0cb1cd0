/*
 * Decodes an LZMA stream into a buffer of known size with no allocation of its own. LzmaDecompress
 * unpacks the properties, sets the probability tables in the caller's scratch to even odds and
 * starts the range decoder. Each turn of its loop then writes a literal or copies earlier output,
 * with the output buffer serving as the dictionary. RangeDecoder notes a read past the end in a
 * flag instead of returning an error, so the loop and the final return test it.
 */
#include "update/flash/lzma_decoder.h"

#include "base/memory.h"

namespace update {

namespace {

constexpr UINT32 kTopValue = 1u << 24;
// Probabilities are fractions of 2048 that the next bit is 0, starting at 1024. Each decoded bit
// moves its entry by 1/32 of the remaining gap: 1024 becomes 1056 after a 0 and 992 after a 1.
// They stay between 31 and 2017, so neither outcome ever gets an empty range.
constexpr int kProbBits = 11;
constexpr UINT16 kProbInit = 1u << (kProbBits - 1);
constexpr int kMoveBits = 5;
// States 0 to 6 mean that the last symbol was a literal, 7 to 11 that it was some kind of match.
constexpr UINT32 kStates = 12;
constexpr UINT32 kPosStatesMax = 16;
constexpr UINT32 kEndPosModelIndex = 14;
constexpr UINT32 kFullDistances = 128;
constexpr UINT32 kAlignBits = 4;
// Three trees of 256 entries: one for plain literals and two for literals after a match, chosen by
// the matching bit of the predicted byte.
constexpr UINT32 kLiteralCoderSize = 0x300;
constexpr UINT32 kMatchMinLength = 2;

// The range decoder over the stream's bytes; reading past the end marks
// the stream damaged.
struct RangeDecoder {
  const UINT8* in;
  UINTN size;
  UINTN pos;
  UINT32 range;
  UINT32 code;
  bool bad;

  UINT8 Next() {
    if (pos == size) {
      bad = true;
      return 0;
    }
    return in[pos++];
  }
  bool Init() {
    range = 0xFFFFFFFFu;
    code = 0;
    bad = false;
    if (Next() != 0) return false;
    for (int i = 0; i < 4; ++i) code = (code << 8) | Next();
    // Decoding relies on code staying below range, so a start where they are equal is refused.
    return !bad && code != range;
  }
  void Normalize() {
    // One byte is enough: with the probability limits above, a single bit never shrinks range so
    // far that it needs two.
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | Next();
    }
  }
  UINT32 Bit(UINT16* p) {
    UINT32 bound = (range >> kProbBits) * *p;
    UINT32 bit;
    if (code < bound) {
      range = bound;
      *p = UINT16(*p + (((1u << kProbBits) - *p) >> kMoveBits));
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      *p = UINT16(*p - (*p >> kMoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }
  UINT32 Direct(UINT32 count) {
    UINT32 result = 0;
    while (count--) {
      range >>= 1;
      code -= range;
      // If the subtraction went below zero, t is all ones, the range is added back and the bit is
      // 0. Otherwise t is 0 and the bit is 1.
      UINT32 t = 0u - (code >> 31);
      code += range & t;
      if (code == range) bad = true;
      Normalize();
      result = (result << 1) + (t + 1);
    }
    return result;
  }
  // Reads the highest bit first, with m as the node index from 1 on. Bits 1, 1, 0 take m through
  // 3, 7 and 14, and 14 - 8 gives 6.
  UINT32 Tree(UINT16* probs, UINT32 bits) {
    UINT32 m = 1;
    for (UINT32 i = 0; i < bits; ++i) m = (m << 1) + Bit(&probs[m]);
    return m - (1u << bits);
  }
  // The same tree with the lowest bit first: bits 1, 1, 0 give 3 here.
  UINT32 ReverseTree(UINT16* probs, UINT32 bits) {
    UINT32 m = 1, symbol = 0;
    for (UINT32 i = 0; i < bits; ++i) {
      UINT32 bit = Bit(&probs[m]);
      m = (m << 1) + bit;
      symbol |= bit << i;
    }
    return symbol;
  }
};

struct LengthProbs {
  UINT16 choice;
  UINT16 choice2;
  UINT16 low[kPosStatesMax][8];
  UINT16 mid[kPosStatesMax][8];
  UINT16 high[256];
};

// Returns 0 to 271 from ranges of 8, 8 and 256 values; the caller adds the minimum length of 2.
UINT32 DecodeLength(RangeDecoder& rc, LengthProbs& p, UINT32 posState) {
  if (!rc.Bit(&p.choice)) return rc.Tree(p.low[posState], 3);
  if (!rc.Bit(&p.choice2)) return 8 + rc.Tree(p.mid[posState], 3);
  return 16 + rc.Tree(p.high, 8);
}

// Every member is made of UINT16, so the tables can be filled as one flat array. The literal
// tables run on past the struct's end, which is why the scratch size is computed from the
// properties.
struct Probs {
  UINT16 isMatch[kStates][kPosStatesMax];
  UINT16 isRep[kStates];
  UINT16 isRepG0[kStates];
  UINT16 isRepG1[kStates];
  UINT16 isRepG2[kStates];
  UINT16 isRep0Long[kStates][kPosStatesMax];
  UINT16 posSlot[4][64];
  UINT16 pos[1 + kFullDistances - kEndPosModelIndex];
  UINT16 align[1u << kAlignBits];
  LengthProbs length;
  LengthProbs repLength;
  UINT16 literal[1];  // kLiteralCoderSize << (lc + lp) of them
};

}  // namespace

EFI_STATUS LzmaDecompress(const UINT8* source, UINTN sourceSize, UINT8* destination, UINTN destinationSize,
                          VOID* scratch, UINTN scratchSize) {
  if (!source || sourceSize < 13 || (!destination && destinationSize) || !scratch) return EFI_INVALID_PARAMETER;
  UINT32 d = source[0];
  if (d >= 9 * 5 * 5) return EFI_INVALID_PARAMETER;
  // The byte packs (pb * 5 + lp) * 9 + lc. For example 93 gives lc 3, then 10 gives lp 0 and pb 2.
  UINT32 lc = d % 9;
  d /= 9;
  UINT32 lp = d % 5;
  UINT32 pb = d / 5;
  if (lc + lp > 4) return EFI_INVALID_PARAMETER;
  UINTN literals = UINTN(kLiteralCoderSize) << (lc + lp);
  UINTN need = __builtin_offsetof(Probs, literal) + literals * sizeof(UINT16);
  if (scratchSize < need || (reinterpret_cast<UINTN>(scratch) & 1)) return EFI_INVALID_PARAMETER;
  UINT64 declared = fw::LoadUnaligned<UINT64>(source + 5);
  if (declared != ~UINT64(0) && declared != destinationSize) return EFI_VOLUME_CORRUPTED;

  auto* p = static_cast<Probs*>(scratch);
  UINT16* all = static_cast<UINT16*>(scratch);
  for (UINTN i = 0; i < need / sizeof(UINT16); ++i) all[i] = kProbInit;

  RangeDecoder rc{source + 13, sourceSize - 13, 0, 0, 0, false};
  if (!rc.Init()) return EFI_VOLUME_CORRUPTED;
  // The four latest distances, each stored less one, so 0 means the byte just written.
  UINT32 state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  UINTN pos = 0;
  const UINT32 pbMask = (1u << pb) - 1, lpMask = (1u << lp) - 1;
  while (pos < destinationSize) {
    if (rc.bad) return EFI_VOLUME_CORRUPTED;
    UINT32 posState = UINT32(pos) & pbMask;
    if (!rc.Bit(&p->isMatch[state][posState])) {
      UINT32 previous = pos ? destination[pos - 1] : 0;
      // The table is picked by the low lp bits of the position and the top lc bits of the previous
      // byte. With lc 3 and lp 0, a previous byte of 0x61 selects table 3.
      UINT16* probs = p->literal + kLiteralCoderSize * (((UINT32(pos) & lpMask) << lc) + (previous >> (8 - lc)));
      UINT32 symbol = 1;
      // After a match, the byte at the last distance predicts this one. Its bits choose the tree
      // until the first one that differs, then the plain tree finishes the byte.
      if (state >= 7) {
        UINT32 match = destination[pos - rep0 - 1];
        do {
          UINT32 matchBit = (match >> 7) & 1;
          match <<= 1;
          UINT32 bit = rc.Bit(&probs[((1 + matchBit) << 8) + symbol]);
          symbol = (symbol << 1) | bit;
          if (matchBit != bit) break;
        } while (symbol < 0x100);
      }
      while (symbol < 0x100) symbol = (symbol << 1) | rc.Bit(&probs[symbol]);
      destination[pos++] = UINT8(symbol - 0x100);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }
    UINT32 length;
    if (rc.Bit(&p->isRep[state])) {
      if (pos == 0) return EFI_VOLUME_CORRUPTED;
      if (!rc.Bit(&p->isRepG0[state])) {
        if (!rc.Bit(&p->isRep0Long[state][posState])) {
          state = state < 7 ? 9 : 11;
          destination[pos] = destination[pos - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        UINT32 distance;
        if (!rc.Bit(&p->isRepG1[state])) {
          distance = rep1;
        } else {
          if (!rc.Bit(&p->isRepG2[state])) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        // The chosen distance moves to the front and the ones before it shift back: picking rep2
        // from A, B, C, D leaves C, A, B, D.
        rep1 = rep0;
        rep0 = distance;
      }
      length = DecodeLength(rc, p->repLength, posState);
      state = state < 7 ? 8 : 11;
    } else {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      length = DecodeLength(rc, p->length, posState);
      state = state < 7 ? 7 : 10;
      UINT32 lengthState = length < 3 ? length : 3;
      UINT32 slot = rc.Tree(p->posSlot[lengthState], 6);
      if (slot < 4) {
        rep0 = slot;
      } else {
        UINT32 directBits = (slot >> 1) - 1;
        // The slot gives the top two bits and the count of lower ones: slot 5 has one extra bit
        // and a base of 6, so it covers 6 and 7.
        UINT32 distance = (2 | (slot & 1)) << directBits;
        if (slot < kEndPosModelIndex) {
          distance += rc.ReverseTree(p->pos + distance - slot, directBits);
        } else {
          // From slot 14 on, the middle bits come at even odds and only the lowest four are
          // modelled.
          distance += rc.Direct(directBits - kAlignBits) << kAlignBits;
          distance += rc.ReverseTree(p->align, kAlignBits);
        }
        rep0 = distance;
      }
      // The end marker before the declared size was reached: the stream
      // does not hold what its header says.
      if (rep0 == 0xFFFFFFFFu) return EFI_VOLUME_CORRUPTED;
    }
    // Keeps every copy inside the output already written, including later ones that reuse rep0.
    if (rep0 >= pos) return EFI_VOLUME_CORRUPTED;
    length += kMatchMinLength;
    if (length > destinationSize - pos) return EFI_VOLUME_CORRUPTED;
    // Copying byte by byte matters when source and target overlap: rep0 = 0 with length 5 repeats
    // the last byte five times.
    for (UINT32 i = 0; i < length; ++i, ++pos) destination[pos] = destination[pos - rep0 - 1];
  }
  // The last symbol may have run past the input after the loop's own test.
  return rc.bad ? EFI_VOLUME_CORRUPTED : EFI_SUCCESS;
}

}  // namespace update
