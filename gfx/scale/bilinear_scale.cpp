#include "gfx/scale/bilinear_scale.h"

namespace gfx {

void ScaleImageBilinear(const UINT32* source, UINTN sourceWidth, UINTN sourceHeight, UINT32* destination,
                        UINTN destinationWidth, UINTN destinationHeight) {
  if (!source || !destination || !sourceWidth || !sourceHeight || !destinationWidth || !destinationHeight) return;
  const UINT64 sx = UINT64(sourceWidth) * 256 / destinationWidth;
  const UINT64 sy = UINT64(sourceHeight) * 256 / destinationHeight;
  const UINT8* src = reinterpret_cast<const UINT8*>(source);
  UINT8* dst = reinterpret_cast<UINT8*>(destination);
  for (UINTN j = 0; j < destinationHeight; ++j) {
    UINT64 py = j * sy;
    UINTN y0 = UINTN(py >> 8);
    if (y0 >= sourceHeight) y0 = sourceHeight - 1;
    INT32 fy = INT32(py & 0xFF);
    UINTN y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
    for (UINTN i = 0; i < destinationWidth; ++i) {
      UINT64 px = i * sx;
      UINTN x0 = UINTN(px >> 8);
      if (x0 >= sourceWidth) x0 = sourceWidth - 1;
      INT32 fx = INT32(px & 0xFF);
      UINTN x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
      const UINT8* p00 = src + 4 * (y0 * sourceWidth + x0);
      const UINT8* p10 = src + 4 * (y0 * sourceWidth + x1);
      const UINT8* p01 = src + 4 * (y1 * sourceWidth + x0);
      const UINT8* p11 = src + 4 * (y1 * sourceWidth + x1);
      UINT8* out = dst + 4 * (j * destinationWidth + i);
      for (UINTN c = 0; c < 3; ++c) {
        INT32 top = INT32(p00[c]) * 256 + fx * (INT32(p10[c]) - INT32(p00[c]));
        INT32 bottom = INT32(p01[c]) * 256 + fx * (INT32(p11[c]) - INT32(p01[c]));
        out[c] = UINT8((top * 256 + fy * (bottom - top)) >> 16);
      }
    }
  }
}

}  // namespace gfx
