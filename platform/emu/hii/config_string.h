// HII configuration strings: parsing of <MultiConfigRequest>,
// <MultiConfigResp> and <ConfigAltResp> text into sections, and the hex
// encodings they use. Used by the Configuration Routing protocol and by
// the Config Access helper of the emulated drivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu::hii::cfg {

// One '&'-separated element: "KEY=value" or a bare name.
struct Element {
  std::u16string key;
  bool hasValue = false;
  std::u16string value;
  size_t pos = 0;  // index of the element's first character in the source
};

// A ConfigHdr and the elements that follow it up to the next GUID=.
struct Section {
  bool hasHeader = false;
  EFI_GUID guid{};
  std::u16string name;
  std::vector<uint8_t> path;
  size_t start = 0;      // index of the section's first character
  size_t bodyStart = 0;  // index of the first body element (or end)
  size_t end = 0;        // index just past the section's last character
  std::vector<Element> body;
  // ALTCFG id of the section (an <AltResp>), or -1.
  int altCfg = -1;
};

// Reads a zero-terminated UTF-16 text of at most `max` characters.
bool ReadString(const CHAR16* s, std::u16string* out, size_t max = 1u << 20);

// Parse flags.
//   kHeaderOptional: the first section may start directly with its body.
//   kAnyPath: PATH need only be hex bytes, not a device path (strings that
//     are not routed: BlockToConfig and ConfigToBlock take headers such as
//     "GUID=0...0&NAME=0000&PATH=00" that only stand in for one).
inline constexpr unsigned kHeaderOptional = 1;
inline constexpr unsigned kAnyPath = 2;

// Parses text into sections. A single '&' at the very end is allowed (the
// form writers of name/value pairs end with one). On failure *errorAt is
// the index of the '&' before the offending element (0 for the first one).
bool Parse(const std::u16string& text, unsigned flags, std::vector<Section>* out, size_t* errorAt);

// Block elements of a section in order: OFFSET, WIDTH and (responses)
// VALUE. False when the body is not such a sequence; *errorAt as above.
struct Block {
  uint64_t offset;
  uint64_t width;
  bool hasValue;
  std::vector<uint8_t> value;  // `width` bytes, little-endian
  size_t pos;                  // index of the OFFSET element
};
bool Blocks(const Section& s, bool wantValues, std::vector<Block>* out, size_t* errorAt);

bool IsHex(char16_t c);
// A hex number (up to 16 digits) as an integer.
bool HexNumber(const std::u16string& digits, uint64_t* out);
// A "number" value: digits read as one little-endian number, `width` bytes.
bool DecodeNumber(const std::u16string& digits, size_t width, std::vector<uint8_t>* out);
std::u16string EncodeNumber(const uint8_t* data, size_t width, bool upper = false);
// Values wider than 8 bytes in name/value pairs: a UTF-16 text, four hex
// digits per character, up to its first NUL; decoded into `width` bytes.
bool DecodeCharValue(const std::u16string& digits, size_t width, std::vector<uint8_t>* out);
std::u16string EncodeCharValue(const uint8_t* data, size_t width);
// Byte strings and character strings.
std::u16string EncodeBytes(const uint8_t* data, size_t size);
std::u16string EncodeChars(const std::u16string& text);
std::u16string HexU16(uint64_t v);  // lower case, no leading zeros

// "GUID=...&NAME=...&PATH=..." in lower case.
std::u16string Header(const EFI_GUID& guid, const std::u16string& name, const std::vector<uint8_t>& path);

// The bytes of a device path up to and including its end node, at most
// `max` bytes; empty when malformed.
std::vector<uint8_t> DevicePathBytes(const void* path, size_t max = 0x10000);

}  // namespace emu::hii::cfg
