// Structural checks of HII packages and package lists, and the helpers
// that build them. Every read is bounded by the package's own length.
#include <cstring>

#include "platform/emu/hii/hii.h"
#include "uefi/protocols/hii_ifr.h"
#include "uefi/protocols/hii_image.h"

namespace emu::hii {

namespace {

uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A device path of whole nodes ending in the end-of-entire-path node, exactly
// filling the size.
std::string CheckDevicePath(const uint8_t* p, size_t size) {
  size_t at = 0;
  // Four bytes are the smallest node: type, subtype and a 16-bit length that counts those four. A
  // length under 4 is refused, since 0 would keep the loop in place for good. An end-of-instance
  // node has another subtype and is stepped over like an ordinary one.
  while (at + 4 <= size) {
    size_t len = Rd16(p + at + 2);
    if (len < 4 || len > size - at) return "device path node overruns the package";
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      if (at + len != size) return "data after the device path's end node";
      return {};
    }
    at += len;
  }
  return "device path without an end node";
}

// Walks the opcodes after the 4-byte package header and counts scopes. The second byte holds the
// length in its low 7 bits and the scope flag in bit 7: 0x8E is an opcode of 14 bytes that opens a
// scope, which one END opcode must close.
std::string CheckForms(const uint8_t* p, size_t size) {
  size_t at = 4;
  long depth = 0;
  while (at < size) {
    if (size - at < 2) return "truncated IFR opcode header";
    size_t len = p[at + 1] & 0x7F;
    bool scope = p[at + 1] & 0x80;
    if (len < 2) return "IFR opcode shorter than its header";
    if (len > size - at) return "IFR opcode overruns the package";
    if (p[at] == EFI_IFR_END_OP) {
      // Tested at each END and not just after the loop, because an END ahead of its opener would
      // otherwise balance out to zero.
      if (--depth < 0) return "IFR END without an open scope";
    }
    if (scope) ++depth;
    at += len;
  }
  if (depth != 0) return "IFR scope left open at the end of the package";
  return {};
}

std::string CheckFonts(const uint8_t* p, size_t size) {
  if (size < sizeof(EFI_HII_FONT_PACKAGE_HDR)) return "font package shorter than its header";
  uint32_t hdrSize = Rd32(p + 4), glyphs = Rd32(p + 8);
  if (hdrSize < sizeof(EFI_HII_FONT_PACKAGE_HDR) || hdrSize > size) return "bad font header size";
  if (glyphs < hdrSize || glyphs > size) return "bad glyph block offset";
  // The family name ends inside the header.
  bool terminated = false;
  for (size_t i = 24; i + 1 < hdrSize; i += 2)
    if (Rd16(p + i) == 0) {
      terminated = true;
      break;
    }
  if (!terminated) return "font family name not terminated";
  // The header's cell size applies to blocks that carry none of their own, until a DEFAULTS block
  // replaces it, so the blocks have to be walked in order.
  uint16_t cellW = Rd16(p + 12), cellH = Rd16(p + 14);
  // One bit per pixel, with rows padded to whole bytes: a 9 by 19 cell takes (9 + 7) / 8 = 2 bytes
  // a row, 38 in all.
  auto bitmap = [](uint16_t w, uint16_t h) { return size_t((w + 7) / 8) * h; };
  size_t at = glyphs;
  while (at < size) {
    uint8_t type = p[at];
    size_t left = size - at;
    size_t len = 0;
    switch (type) {
      case EFI_HII_GIBT_END: return {};
      case EFI_HII_GIBT_GLYPH:
        if (left < 11) return "truncated glyph block";
        len = 11 + bitmap(Rd16(p + at + 1), Rd16(p + at + 3));
        break;
      case EFI_HII_GIBT_GLYPHS:
        if (left < 13) return "truncated glyphs block";
        // Thirteen bytes of block type, cell and count come before the bitmaps: three 8 by 19
        // glyphs take 13 + 3 * 19 = 70 bytes.
        len = 13 + bitmap(Rd16(p + at + 1), Rd16(p + at + 3)) * Rd16(p + at + 11);
        break;
      case EFI_HII_GIBT_GLYPH_DEFAULT: len = 1 + bitmap(cellW, cellH); break;
      case EFI_HII_GIBT_GLYPHS_DEFAULT:
        if (left < 3) return "truncated glyphs block";
        len = 3 + bitmap(cellW, cellH) * Rd16(p + at + 1);
        break;
      case EFI_HII_GIBT_GLYPH_VARIABILITY:
        if (left < 12) return "truncated glyph block";
        len = 12 + bitmap(Rd16(p + at + 1), Rd16(p + at + 3));
        break;
      case EFI_HII_GIBT_DUPLICATE:
      case EFI_HII_GIBT_SKIP2: len = 3; break;
      case EFI_HII_GIBT_SKIP1: len = 2; break;
      case EFI_HII_GIBT_DEFAULTS:
        if (left < 11) return "truncated defaults block";
        len = 11;
        cellW = Rd16(p + at + 1);
        cellH = Rd16(p + at + 3);
        break;
      case EFI_HII_GIBT_EXT1:
        if (left < 3) return "truncated extended block";
        // The stated length is the whole step to the next block, so an extended block can be
        // passed without knowing its contents.
        len = p[at + 2];
        break;
      case EFI_HII_GIBT_EXT2:
        if (left < 4) return "truncated extended block";
        len = Rd16(p + at + 2);
        break;
      case EFI_HII_GIBT_EXT4:
        if (left < 6) return "truncated extended block";
        len = Rd32(p + at + 2);
        break;
      default: return "unknown glyph block type";
    }
    // A zero length, possible in an extended block, would make the walk stand still.
    if (len == 0 || len > left) return "glyph block overruns the package";
    at += len;
  }
  return "glyph blocks without an END block";
}

std::string CheckSimpleFonts(const uint8_t* p, size_t size) {
  if (size < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) return "simple font package too short";
  // The 16-bit counts are widened before they are multiplied, so the sum does not wrap. Spare
  // bytes after the glyphs are accepted.
  size_t need = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + size_t(Rd16(p + 4)) * sizeof(EFI_NARROW_GLYPH) +
                size_t(Rd16(p + 6)) * sizeof(EFI_WIDE_GLYPH);
  if (need > size) return "simple font glyphs overrun the package";
  return {};
}

std::string CheckKeyboard(const uint8_t* p, size_t size) {
  if (size < sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR)) return "keyboard package too short";
  uint16_t count = Rd16(p + 4);
  size_t at = 6;
  for (uint16_t i = 0; i < count; ++i) {
    if (size - at < sizeof(EFI_HII_KEYBOARD_LAYOUT)) return "truncated keyboard layout";
    // Offsets inside a layout count from its own start, so they are compared with len and not with
    // the package size.
    size_t len = Rd16(p + at);
    if (len < sizeof(EFI_HII_KEYBOARD_LAYOUT) || len > size - at) return "keyboard layout overruns";
    size_t descriptors = size_t(p[at + 22]) * sizeof(EFI_KEY_DESCRIPTOR);
    if (sizeof(EFI_HII_KEYBOARD_LAYOUT) + descriptors > len) return "key descriptors overrun";
    uint32_t strings = Rd32(p + at + 18);
    if (strings > len) return "keyboard description offset outside the layout";
    at += len;
  }
  return {};
}

std::string CheckImages(const uint8_t* p, size_t size) {
  if (size < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) return "image package too short";
  uint32_t info = Rd32(p + 4), palette = Rd32(p + 8);
  if (info > size || palette > size) return "image package offsets outside the package";
  // Zero means the package has no such part and passes; any other offset must point past the
  // header.
  if (info && info < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) return "image blocks inside the header";
  if (palette && palette < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) return "palettes inside the header";
  return {};
}

}  // namespace

std::string CheckPackage(const uint8_t* p, size_t size) {
  if (size < 4) return "package shorter than its header";
  // The low 24 bits of the header are the length and the top 8 the type: 0x02000010 is type 2 with
  // 16 bytes.
  uint32_t word = Rd32(p);
  size_t len = word & 0xFFFFFF;
  uint8_t type = uint8_t(word >> 24);
  // The caller's size has to equal the stated length, because the checks below take size alone as
  // their bound.
  if (len < 4 || len != size) return "package length does not match";
  switch (type) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      return size >= sizeof(EFI_HII_GUID_PACKAGE_HDR) ? std::string() : "GUID package too short";
    case EFI_HII_PACKAGE_FORMS: return CheckForms(p, size);
    case EFI_HII_PACKAGE_STRINGS: {
      StringPackageModel model;
      std::string error;
      // Decoding is the check here: the model is dropped and only the error is kept.
      if (!DecodeStringPackage(p, size, &model, &error)) return error;
      return {};
    }
    case EFI_HII_PACKAGE_FONTS: return CheckFonts(p, size);
    case EFI_HII_PACKAGE_IMAGES: return CheckImages(p, size);
    case EFI_HII_PACKAGE_SIMPLE_FONTS: return CheckSimpleFonts(p, size);
    case EFI_HII_PACKAGE_DEVICE_PATH: return CheckDevicePath(p + 4, size - 4);
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT: return CheckKeyboard(p, size);
    case EFI_HII_PACKAGE_ANIMATIONS: return {};
    case EFI_HII_PACKAGE_END: return size == 4 ? std::string() : "END package with a body";
    default:
      // Types from the system range upwards are let through unread, since their layout is not
      // known here.
      if (type >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN) return {};
      return "unknown package type";
  }
}

std::string CheckPackageList(const void* list, size_t available) {
  if (!list) return "no package list";
  const uint8_t* p = static_cast<const uint8_t*>(list);
  if (available < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return "package list shorter than its header";
  uint32_t total = Rd32(p + 16);
  // The smallest list is its 20-byte header and an END package of 4 bytes, 24 in all. available
  // may be larger than the list; the walk keeps to total.
  if (total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4 || total > available) return "bad package list length";
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (at < total) {
    if (total - at < 4) return "truncated package header";
    uint32_t word = Rd32(p + at);
    size_t len = word & 0xFFFFFF;
    if (len < 4 || len > total - at) return "package overruns the package list";
    std::string e = CheckPackage(p + at, len);
    if (!e.empty()) return e;
    at += len;
    if ((word >> 24) == EFI_HII_PACKAGE_END) {
      if (at != total) return "data after the END package";
      return {};
    }
  }
  return "package list without an END package";
}

// Puts the header word in front of the body. The length field has 24 bits and counts the header,
// so the body may have at most 0xFFFFFB bytes. A body of 6 bytes gives a length of 10.
std::vector<uint8_t> MakePackage(uint8_t type, const std::vector<uint8_t>& body) {
  uint32_t len = uint32_t(body.size() + 4);
  std::vector<uint8_t> out(4);
  uint32_t word = (len & 0xFFFFFF) | (uint32_t(type) << 24);
  std::memcpy(out.data(), &word, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> MakePackageList(const EFI_GUID& guid, const std::vector<std::vector<uint8_t>>& packages) {
  std::vector<uint8_t> out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  std::memcpy(out.data(), &guid, 16);
  for (auto& pkg : packages) out.insert(out.end(), pkg.begin(), pkg.end());
  auto end = MakePackage(EFI_HII_PACKAGE_END, {});
  out.insert(out.end(), end.begin(), end.end());
  // The total is known only once the END package is on. The packages passed in need their own
  // headers, as MakePackage returns them, and must not include an END package.
  uint32_t total = uint32_t(out.size());
  std::memcpy(out.data() + 16, &total, 4);
  return out;
}

}  // namespace emu::hii
