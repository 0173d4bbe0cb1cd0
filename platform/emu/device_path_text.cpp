/*
 * Turns binary device paths into text, builds them node by node, and converts GUIDs and strings
 * between their forms. DevicePathBytes checks the node lengths and copies a path, so the text
 * conversion and Append work on a measured copy. NodeText still checks that a node is long enough
 * before it reads fixed fields. The builder's typed methods lay out a body and hand it to Node,
 * which adds the header; the end node is added by Build alone.
 */
#include "platform/emu/device_path_text.h"

#include <cstdio>
#include <cstring>

namespace emu {

// Returns the path with its end node, or an empty vector when the path is null, has a bad node
// length or does not end within limit bytes.
std::vector<uint8_t> DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL* path, size_t limit) {
  if (!path) return {};
  const uint8_t* start = reinterpret_cast<const uint8_t*>(path);
  size_t off = 0;
  for (;;) {
    // The four header bytes must lie within the limit before the length in them is read.
    if (off + 4 > limit) return {};
    auto* n = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(start + off);
    uint16_t len = DevicePathNodeLength(n);
    // A length below 4 cannot cover its own header, and a length of 0 would keep the loop on the
    // same node forever.
    if (len < 4 || off + len > limit) return {};
    // Advanced before the end test, so the copy includes the end node that later walks stop at.
    off += len;
    if (IsDevicePathEnd(n)) break;
  }
  return std::vector<uint8_t>(start, start + off);
}

std::string GuidToText(const EFI_GUID& g) {
  // The text is 36 characters plus the terminating zero, so 40 bytes hold it.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool TextToGuid(const std::string& text, EFI_GUID* out) {
  std::string t = text;
  // Braces are removed as a pair; a single one stays and fails the length test below.
  if (!t.empty() && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  // The size is tested first, which makes the fixed positions here and in the parsing below valid.
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  auto hex = [&](size_t pos, size_t n, uint64_t* v) {
    *v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = t[pos + i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      // Accepts hex digits and nothing else, so signs, spaces and misplaced dashes fail instead of
      // being skipped.
      if (d < 0) return false;
      *v = (*v << 4) | uint64_t(d);
    }
    return true;
  };
  uint64_t a, b, c, d;
  if (!hex(0, 8, &a) || !hex(9, 4, &b) || !hex(14, 4, &c)) return false;
  // From here on *out is being filled, so a bad digit in the last two groups returns false with
  // *out partly changed. Use it after a true result.
  out->Data1 = uint32_t(a);
  out->Data2 = uint16_t(b);
  out->Data3 = uint16_t(c);
  // The jump from 21 to 24 steps over the dash at position 23.
  size_t pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos[i], 2, &d)) return false;
    out->Data4[i] = uint8_t(d);
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // increment skips the second half, which would otherwise be encoded again.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For 0x20AC the three bytes are E2 82 AC: the top four bits, then two groups of six.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    uint32_t c;
    size_t n;
    // The lead byte gives both the sequence length n and the first bits of the code point; later
    // bytes add six bits each.
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b >> 5) == 6) {
      c = b & 0x1F;
      n = 2;
    } else if ((b >> 4) == 14) {
      c = b & 0x0F;
      n = 3;
    } else if ((b >> 3) == 30) {
      c = b & 0x07;
      n = 4;
    } else {
      // A byte that cannot start a sequence becomes one replacement character, and decoding
      // resumes at the very next byte.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the string gives one replacement character and ends the
    // conversion, which keeps the loop below inside the string.
    if (i + n > s.size()) {
      out += u'\uFFFD';
      break;
    }
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // The reverse of the joining in Utf16ToUtf8: 0x1F600 leaves 0xF600, whose upper bits give
      // D83D and lower ten bits DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

namespace {
// Copies the bytes because a field inside a packed node may not be aligned for its type.
template <class T>
T Field(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string NodeText(const EFI_DEVICE_PATH_PROTOCOL* n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(n);
  uint16_t len = DevicePathNodeLength(n);
  char buf[256];
  // Sizes include the four-byte header, so offset 4 is the first body byte. A node too short for
  // its form falls through to the generic text at the end.
  auto need = [&](size_t size) { return len >= size; };
  switch (n->Type) {
    case HARDWARE_DEVICE_PATH:
      if (n->SubType == HW_PCI_DP && need(6)) {
        // The function is stored before the device, but the text names the device first.
        std::snprintf(buf, sizeof buf, "Pci(0x%X,0x%X)", b[5], b[4]);
        return buf;
      }
      if (n->SubType == HW_VENDOR_DP && need(20)) return "VenHw(" + GuidToText(Field<EFI_GUID>(b + 4)) + ")";
      if (n->SubType == HW_CONTROLLER_DP && need(8)) {
        std::snprintf(buf, sizeof buf, "Ctrl(0x%X)", Field<uint32_t>(b + 4));
        return buf;
      }
      break;
    case ACPI_DEVICE_PATH:
      if (n->SubType == ACPI_DP && need(12)) {
        uint32_t hid = Field<uint32_t>(b + 4), uid = Field<uint32_t>(b + 8);
        // The low half holds the vendor code and the high half the product number: 0x0A0341D0
        // gives id 0x0A03 and prints as PciRoot.
        if ((hid & 0xFFFF) == PNP_EISA_ID_CONST) {
          uint32_t id = hid >> 16;
          if (id == 0x0A03 || id == 0x0A08) {
            std::snprintf(buf, sizeof buf, "%s(0x%X)", id == 0x0A03 ? "PciRoot" : "PcieRoot", uid);
            return buf;
          }
          std::snprintf(buf, sizeof buf, "Acpi(PNP%04X,0x%X)", id, uid);
          return buf;
        }
        std::snprintf(buf, sizeof buf, "Acpi(0x%08X,0x%X)", hid, uid);
        return buf;
      }
      if (n->SubType == ACPI_ADR_DP && need(8)) {
        std::snprintf(buf, sizeof buf, "AcpiAdr(0x%X)", Field<uint32_t>(b + 4));
        return buf;
      }
      break;
    case MESSAGING_DEVICE_PATH:
      if (n->SubType == MSG_SATA_DP && need(10)) {
        std::snprintf(buf, sizeof buf, "Sata(0x%X,0x%X,0x%X)", Field<uint16_t>(b + 4), Field<uint16_t>(b + 6),
                      Field<uint16_t>(b + 8));
        return buf;
      }
      if (n->SubType == MSG_USB_DP && need(6)) {
        std::snprintf(buf, sizeof buf, "USB(0x%X,0x%X)", b[4], b[5]);
        return buf;
      }
      if (n->SubType == MSG_NVME_NAMESPACE_DP && need(16)) {
        std::snprintf(buf, sizeof buf, "NVMe(0x%X,%016llX)", Field<uint32_t>(b + 4),
                      (unsigned long long)Field<uint64_t>(b + 8));
        return buf;
      }
      // The address field takes 32 bytes whatever the address length, which puts the interface
      // type at offset 36. The text shows the first six address bytes.
      if (n->SubType == MSG_MAC_ADDR_DP && need(37)) {
        std::string mac = "MAC(";
        for (int i = 0; i < 6; ++i) {
          std::snprintf(buf, sizeof buf, "%02X", b[4 + i]);
          mac += buf;
        }
        std::snprintf(buf, sizeof buf, ",0x%X)", b[36]);
        return mac + buf;
      }
      if (n->SubType == MSG_IPv4_DP) return "IPv4(...)";
      if (n->SubType == MSG_VENDOR_DP && need(20)) return "VenMsg(" + GuidToText(Field<EFI_GUID>(b + 4)) + ")";
      break;
    case MEDIA_DEVICE_PATH:
      if (n->SubType == MEDIA_HARDDRIVE_DP && need(42)) {
        uint32_t part = Field<uint32_t>(b + 4);
        uint64_t start = Field<uint64_t>(b + 8), size = Field<uint64_t>(b + 16);
        std::string sig;
        // The type byte at offset 41 decides how the signature at offset 24 is read: all 16 bytes
        // as a GUID, or the first four as an MBR number.
        if (b[41] == SIGNATURE_TYPE_GUID) {
          sig = "GPT," + GuidToText(Field<EFI_GUID>(b + 24));
        } else if (b[41] == SIGNATURE_TYPE_MBR) {
          std::snprintf(buf, sizeof buf, "MBR,0x%08X", Field<uint32_t>(b + 24));
          sig = buf;
        } else {
          sig = "0";
        }
        std::snprintf(buf, sizeof buf, "HD(%u,", part);
        std::string out = buf + sig;
        std::snprintf(buf, sizeof buf, ",0x%llX,0x%llX)", (unsigned long long)start, (unsigned long long)size);
        return out + buf;
      }
      if (n->SubType == MEDIA_CDROM_DP && need(24)) {
        std::snprintf(buf, sizeof buf, "CDROM(0x%X,0x%llX,0x%llX)", Field<uint32_t>(b + 4),
                      (unsigned long long)Field<uint64_t>(b + 8), (unsigned long long)Field<uint64_t>(b + 16));
        return buf;
      }
      if (n->SubType == MEDIA_FILEPATH_DP) {
        std::u16string s;
        // Needs both bytes of a character inside the node, so an odd last byte is ignored and a
        // name without a terminator stops at the node's end.
        for (size_t off = 4; off + 1 < len; off += 2) {
          char16_t c = Field<char16_t>(b + off);
          if (!c) break;
          s += c;
        }
        return Utf16ToUtf8(s);
      }
      if (n->SubType == MEDIA_PIWG_FW_FILE_DP && need(20)) return "FvFile(" + GuidToText(Field<EFI_GUID>(b + 4)) + ")";
      if (n->SubType == MEDIA_PIWG_FW_VOL_DP && need(20)) return "Fv(" + GuidToText(Field<EFI_GUID>(b + 4)) + ")";
      if (n->SubType == MEDIA_VENDOR_DP && need(20)) return "VenMedia(" + GuidToText(Field<EFI_GUID>(b + 4)) + ")";
      break;
    case BBS_DEVICE_PATH:
      if (n->SubType == BBS_BBS_DP && need(8)) {
        std::string desc;
        // Stops at the node's end even without a terminating zero. snprintf then cuts a
        // description too long for buf.
        for (size_t off = 8; off < len && b[off]; ++off) desc += char(b[off]);
        std::snprintf(buf, sizeof buf, "BBS(0x%X,%s,0x%X)", Field<uint16_t>(b + 4), desc.c_str(),
                      Field<uint16_t>(b + 6));
        return buf;
      }
      break;
    default: break;
  }
  // Unknown nodes and those too short for their form end up here, so they stay visible in the text
  // as numbers.
  std::snprintf(buf, sizeof buf, "Path(%u,%u)", n->Type, n->SubType);
  return buf;
}
}  // namespace

std::string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::vector<uint8_t> bytes = DevicePathBytes(path);
  // Both failures give an empty copy; the original pointer tells a null path from a malformed one.
  if (bytes.empty()) return path ? "<malformed device path>" : "<none>";
  std::string out;
  auto* n = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
  while (!IsDevicePathEnd(n)) {
    // The loop has already stopped at the end of the whole path, so an end node seen here
    // separates two instances, shown by a comma.
    if (IsDevicePathEndNode(n)) {
      out += ",";
    } else {
      if (!out.empty() && out.back() != ',') out += "/";
      out += NodeText(n);
    }
    n = NextDevicePathNode(n);
  }
  return out.empty() ? "<end>" : out;
}

// The length counts the header and is stored low byte first: an 8-byte body gives 12, stored as 0C
// 00. The body may be at most 65531 bytes for the total to fit those two bytes.
DevicePathBuilder& DevicePathBuilder::Node(uint8_t type, uint8_t subtype, const void* body, size_t bodySize) {
  size_t len = 4 + bodySize;
  bytes_.push_back(type);
  bytes_.push_back(subtype);
  bytes_.push_back(uint8_t(len & 0xFF));
  bytes_.push_back(uint8_t(len >> 8));
  const uint8_t* p = static_cast<const uint8_t*>(body);
  bytes_.insert(bytes_.end(), p, p + bodySize);
  return *this;
}

DevicePathBuilder& DevicePathBuilder::Append(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::vector<uint8_t> b = DevicePathBytes(path);
  // Leaves off the final end node so that more nodes can follow. A null or malformed path yields
  // no bytes and adds nothing, without an error.
  if (b.size() >= 4) bytes_.insert(bytes_.end(), b.begin(), b.end() - 4);
  return *this;
}

DevicePathBuilder& DevicePathBuilder::AcpiPnp(uint32_t hid, uint32_t uid) {
  // The macro moves the number to the high half above the PNP vendor code, which is the form
  // NodeText takes apart.
  uint32_t body[2] = {EISA_PNP_ID(hid), uid};
  return Node(ACPI_DEVICE_PATH, ACPI_DP, body, 8);
}
DevicePathBuilder& DevicePathBuilder::Pci(uint8_t device, uint8_t function) {
  uint8_t body[2] = {function, device};
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, body, 2);
}
DevicePathBuilder& DevicePathBuilder::Vendor(uint8_t type, const EFI_GUID& guid, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body(sizeof guid);
  std::memcpy(body.data(), &guid, sizeof guid);
  body.insert(body.end(), data.begin(), data.end());
  // Any type other than hardware or messaging gets the media vendor subtype, while the type itself
  // is passed on unchanged.
  uint8_t sub = type == HARDWARE_DEVICE_PATH    ? HW_VENDOR_DP
                : type == MESSAGING_DEVICE_PATH ? MSG_VENDOR_DP
                                                : MEDIA_VENDOR_DP;
  return Node(type, sub, body.data(), body.size());
}
DevicePathBuilder& DevicePathBuilder::Sata(uint16_t port, uint16_t multiplier, uint16_t lun) {
  uint16_t body[3] = {port, multiplier, lun};
  return Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, body, 6);
}
DevicePathBuilder& DevicePathBuilder::Nvme(uint32_t namespaceId, uint64_t eui) {
  // Assembled by copying because the fields are packed into 12 bytes; an ordinary struct would
  // usually pad the 8-byte value to offset 8.
  uint8_t body[12];
  std::memcpy(body, &namespaceId, 4);
  std::memcpy(body + 4, &eui, 8);
  return Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, body, 12);
}
DevicePathBuilder& DevicePathBuilder::Usb(uint8_t port, uint8_t interface) {
  uint8_t body[2] = {port, interface};
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, body, 2);
}
DevicePathBuilder& DevicePathBuilder::HardDrive(uint32_t partition, uint64_t start, uint64_t size,
                                                const EFI_GUID& signature) {
  // Offsets here are four less than in NodeText, which counts the header: the signature at 20 is
  // read there at 24. The 38 bytes make the 42-byte node it requires.
  uint8_t body[38] = {};
  std::memcpy(body, &partition, 4);
  std::memcpy(body + 4, &start, 8);
  std::memcpy(body + 12, &size, 8);
  std::memcpy(body + 20, &signature, 16);
  body[36] = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  body[37] = SIGNATURE_TYPE_GUID;
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body, sizeof body);
}
DevicePathBuilder& DevicePathBuilder::CdRom(uint32_t bootEntry, uint64_t start, uint64_t size) {
  uint8_t body[20];
  std::memcpy(body, &bootEntry, 4);
  std::memcpy(body + 4, &start, 8);
  std::memcpy(body + 12, &size, 8);
  return Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, body, sizeof body);
}
DevicePathBuilder& DevicePathBuilder::FilePath(const std::u16string& path) {
  // One extra zero character terminates the path. "ab" takes 6 body bytes, so its node is 10 bytes
  // long.
  std::vector<uint8_t> body((path.size() + 1) * 2, 0);
  std::memcpy(body.data(), path.data(), path.size() * 2);
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, body.data(), body.size());
}
DevicePathBuilder& DevicePathBuilder::FvFile(const EFI_GUID& file) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &file, sizeof file);
}
DevicePathBuilder& DevicePathBuilder::Fv(const EFI_GUID& volume) {
  return Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, &volume, sizeof volume);
}
std::vector<uint8_t> DevicePathBuilder::Build() const {
  // Works on a copy, so the builder holds no end node and can be extended and built again.
  std::vector<uint8_t> out = bytes_;
  out.insert(out.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return out;
}

}  // namespace emu
