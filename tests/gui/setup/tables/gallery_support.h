// What the gallery pages' tests share: texts in pool memory for the
// controls' values, the build's image set, the tables' scaling and the
// display modes the pages are drawn in.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/pool.h"
#include "uefi/uefi.h"

namespace gallery {

// A control's value text: a pool copy the control takes.
inline CHAR16* PoolText(const std::u16string& s) {
  auto* t = static_cast<CHAR16*>(fw::PoolAllocZero((s.size() + 1) * sizeof(CHAR16)));
  std::memcpy(t, s.data(), s.size() * sizeof(CHAR16));
  return t;
}

// The image set the build packs into the firmware volume.
inline std::vector<uint8_t> BuiltImageSet() {
  std::ifstream f(FWSETUP_GUI_IMAGE_SET, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A table's position or size at a layout scale, as the tables scale them.
inline int32_t Scaled(int32_t v, float f) { return int32_t(std::trunc(float(v) * f)); }

struct Mode {
  uint32_t width, height;
  uint32_t displayMode;  // the emulated display's graphics mode of that size
};

}  // namespace gallery
