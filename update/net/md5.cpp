/*
 * Computes MD5 digests incrementally. Md5Init sets the starting state, Md5Update gathers input
 * into 64-byte blocks and runs Transform on each full one, and Md5Final pads the message, writes
 * the digest and wipes the context. The calls must come in that order, and a finished context
 * needs Md5Init before it is used again. Md5 wraps the whole sequence for data already in one
 * piece.
 */
#include "update/net/md5.h"

#include "base/memory.h"

namespace net {

namespace {

// The per-step shifts and sine constants of RFC 1321, round by round.
constexpr UINT8 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr UINT32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 would be undefined. The table's values run from 4 to 23.
inline UINT32 Rotate(UINT32 v, UINT8 n) { return (v << n) | (v >> (32 - n)); }

void Transform(UINT32 state[4], const UINT8 block[64]) {
  UINT32 x[16];
  // Words are assembled byte by byte, lowest first, so neither the block's alignment nor the
  // host's byte order matters.
  for (int i = 0; i < 16; ++i)
    x[i] = UINT32(block[4 * i]) | UINT32(block[4 * i + 1]) << 8 | UINT32(block[4 * i + 2]) << 16 |
           UINT32(block[4 * i + 3]) << 24;
  UINT32 a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    UINT32 f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Each round visits all 16 words in its own order. For i = 17 this gives 86 % 16 = 6, and
        // in the next round i = 33 gives 104 % 16 = 8.
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // The old d is saved first because it becomes the new a, while the sum for b still needs the
    // old a.
    UINT32 t = d;
    d = c;
    c = b;
    b = b + Rotate(a + f + kSine[i] + x[k], kShift[round][i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // The words are a copy of the input, which may include a secret.
  fw::SecureZero(x, sizeof x);
}

}  // namespace

void Md5Init(Md5Context* context) {
  fw::MemZero(context, sizeof *context);
  context->State[0] = 0x67452301;
  context->State[1] = 0xefcdab89;
  context->State[2] = 0x98badcfe;
  context->State[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const void* data, UINTN length) {
  const UINT8* p = static_cast<const UINT8*>(data);
  context->Length += length;
  while (length) {
    // Used is below 64 here, so take is at least 1 and the loop ends. With Used = 60 and 100 bytes
    // given, the pieces are 4, 64 and 32.
    UINTN take = 64 - context->Used;
    if (take > length) take = length;
    fw::MemCopy(context->Block + context->Used, p, take);
    context->Used += take;
    p += take;
    length -= take;
    if (context->Used == 64) {
      Transform(context->State, context->Block);
      context->Used = 0;
    }
  }
}

void Md5Final(Md5Context* context, UINT8 digest[kMd5DigestSize]) {
  // Taken before padding, because the Md5Update calls below also add to Length.
  UINT64 bits = context->Length * 8;
  static const UINT8 kPad = 0x80;
  static const UINT8 kZero[64] = {};
  Md5Update(context, &kPad, 1);
  // Fills up to byte 56, leaving 8 for the length. A 3-byte message has Used = 4 and gets 52
  // zeros. A 60-byte one has Used = 61 and gets 59, spilling into a second block.
  UINTN zeros = context->Used <= 56 ? 56 - context->Used : 120 - context->Used;
  Md5Update(context, kZero, zeros);
  UINT8 size[8];
  for (int i = 0; i < 8; ++i) size[i] = UINT8(bits >> (8 * i));
  Md5Update(context, size, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = UINT8(context->State[i] >> (8 * j));
  fw::SecureZero(context, sizeof *context);
}

void Md5(const void* data, UINTN length, UINT8 digest[kMd5DigestSize]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Md5Final(&context, digest);
}

}  // namespace net
