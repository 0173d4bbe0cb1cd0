// The data the build generates for the emulator: the system font and the
// fwsetup driver's own package list.
#include "platform/emu/hii/hii.h"

extern const unsigned char kFwSystemFont[];
extern const size_t kFwSystemFontSize;

namespace emu::hii {

const std::vector<uint8_t>& BuiltinSystemFont() {
  static const std::vector<uint8_t> font(kFwSystemFont, kFwSystemFont + kFwSystemFontSize);
  return font;
}

}  // namespace emu::hii

extern const unsigned char kFwSetupHiiPackageList[];
extern const size_t kFwSetupHiiPackageListSize;

namespace emu::hii {

std::vector<uint8_t> DriverPackageList() {
  return std::vector<uint8_t>(kFwSetupHiiPackageList, kFwSetupHiiPackageList + kFwSetupHiiPackageListSize);
}

}  // namespace emu::hii
