/*
 * Blurs a block of pixels in place by averaging over a square of side 2r + 1: one pass along the
 * rows into three colour planes, then one down the columns back into the pixels. Each pass keeps a
 * running sum and changes it by one entering and one leaving value per step, so the work per pixel
 * does not grow with the radius. Beyond an edge the edge pixel is repeated. When an allocation
 * fails the pixels stay as they were.
 */
#include "gui/framework/surface/box_blur.h"

#include "base/pool.h"
#include "base/utility.h"

namespace gui {

void BoxBlur(uint32_t* pixels, int, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  constexpr int r = kBoxBlurRadius, d = 2 * r + 1;
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  int longest = fw::Max(width, height);
  auto* red = static_cast<int*>(fw::PoolAlloc(n * sizeof(int)));
  auto* green = static_cast<int*>(fw::PoolAlloc(n * sizeof(int)));
  auto* blue = static_cast<int*>(fw::PoolAlloc(n * sizeof(int)));
  auto* lowIndex = static_cast<int*>(fw::PoolAlloc(static_cast<size_t>(longest) * sizeof(int)));
  auto* highIndex = static_cast<int*>(fw::PoolAlloc(static_cast<size_t>(longest) * sizeof(int)));
  auto* divide = static_cast<int*>(fw::PoolAlloc(256 * d * sizeof(int)));
  if (red && green && blue && lowIndex && highIndex && divide) {
    // A window sum is at most 255 * d, so it stays inside the table: a radius of 1 would give
    // index 765 at most in 768 entries.
    for (int i = 0; i < 256 * d; ++i) divide[i] = i / d;
    // Horizontal pass into the planes.
    for (int x = 0; x < width; ++x) {
      highIndex[x] = fw::Min(x + r + 1, width - 1);
      lowIndex[x] = fw::Max(x - r, 0);
    }
    for (int y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      // With a radius of 1 and a row of 10, 20, 30, the first sum is 10 + 10 + 20 = 40, giving 13;
      // the step then adds 30 and drops 10, giving 60 and 20.
      int sr = 0, sg = 0, sb = 0;
      for (int i = -r; i <= r; ++i) {
        uint32_t p = row[fw::Min(fw::Max(i, 0), width - 1)];
        sr += (p >> 16) & 0xFF, sg += (p >> 8) & 0xFF, sb += p & 0xFF;
      }
      for (int x = 0; x < width; ++x) {
        size_t at = static_cast<size_t>(y) * width + x;
        red[at] = divide[sr], green[at] = divide[sg], blue[at] = divide[sb];
        uint32_t in = row[highIndex[x]], out = row[lowIndex[x]];
        sr += static_cast<int>((in >> 16) & 0xFF) - static_cast<int>((out >> 16) & 0xFF);
        sg += static_cast<int>((in >> 8) & 0xFF) - static_cast<int>((out >> 8) & 0xFF);
        sb += static_cast<int>(in & 0xFF) - static_cast<int>(out & 0xFF);
      }
    }
    // Vertical pass back into the pixels.
    for (int y = 0; y < height; ++y) {
      // Kept as the offset of the row's start, so adding x gives the index in a plane.
      highIndex[y] = fw::Min(y + r + 1, height - 1) * width;
      lowIndex[y] = fw::Max(y - r, 0) * width;
    }
    for (int x = 0; x < width; ++x) {
      int sr = 0, sg = 0, sb = 0;
      for (int i = -r; i <= r; ++i) {
        size_t at = static_cast<size_t>(fw::Min(fw::Max(i, 0), height - 1)) * width + x;
        sr += red[at], sg += green[at], sb += blue[at];
      }
      for (int y = 0; y < height; ++y) {
        // The sums read the planes, so the pixels can be overwritten as the column goes. The
        // source's top byte is not carried over; the result is opaque.
        pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | static_cast<uint32_t>(divide[sr]) << 16 |
                                                     static_cast<uint32_t>(divide[sg]) << 8 |
                                                     static_cast<uint32_t>(divide[sb]);
        size_t in = static_cast<size_t>(highIndex[y]) + x, out = static_cast<size_t>(lowIndex[y]) + x;
        sr += red[in] - red[out], sg += green[in] - green[out], sb += blue[in] - blue[out];
      }
    }
  }
  fw::PoolFree(red), fw::PoolFree(green), fw::PoolFree(blue);
  fw::PoolFree(lowIndex), fw::PoolFree(highIndex), fw::PoolFree(divide);
}

}  // namespace gui
