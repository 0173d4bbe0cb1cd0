// BoxBlur: an in-place blur of a block of ARGB pixels with a fixed radius
// of 10 (a 21-pixel window, the mean of the window on each axis, integer
// divisions by a table), used behind views that blur what lies beneath
// them. The result is opaque: the input's alpha is not kept. Pixels within
// 10 of an edge average with copies of the edge pixel. The radius argument
// is not used. When its working memory cannot be had the block is left as
// it was.
#pragma once

#include <stdint.h>

namespace gui {

inline constexpr int kBoxBlurRadius = 10;

void BoxBlur(uint32_t* pixels, int radius, int width, int height);

}  // namespace gui
