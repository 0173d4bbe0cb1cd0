// Slicing by eight: eight tables, built when the image is compiled, fold
// eight bytes per step.
#include "update/net/crc32.h"

#include "base/memory.h"

namespace net {

namespace {

// t[k][n] is what byte n adds to the register once k further zero bytes have followed it.
struct Crc32Tables {
  UINT32 t[8][256];
};

constexpr Crc32Tables MakeTables() {
  Crc32Tables x{};
  for (UINT32 n = 0; n < 256; ++n) {
    UINT32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    x.t[0][n] = c;
  }
  for (UINT32 n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) x.t[k][n] = (x.t[k - 1][n] >> 8) ^ x.t[0][x.t[k - 1][n] & 0xFF];
  return x;
}

constexpr Crc32Tables kTables = MakeTables();

}  // namespace

UINT32 Crc32(const VOID* data, UINTN size, UINT32 crc) {
  const auto* p = static_cast<const UINT8*>(data);
  const auto& t = kTables.t;
  // Inverting here and at the return cancels out between calls, so a result can be passed back in
  // as crc; a size of 0 returns crc unchanged.
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    // The load is little-endian, so the register's low byte meets p[0]; seven bytes of the step
    // still follow that one, hence t[7].
    const UINT32 lo = fw::LoadUnaligned<UINT32>(p) ^ crc;
    const UINT32 hi = fw::LoadUnaligned<UINT32>(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  while (size--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace net
