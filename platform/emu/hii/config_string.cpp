/*
 * Turns configuration strings into sections and blocks, and converts between hex digits and bytes,
 * numbers or UTF-16 text. Parse splits the text at '&', groups the elements under their GUID, NAME
 * and PATH header and checks that values are hex. Blocks then reads a parsed section's body as
 * OFFSET, WIDTH and, if asked for, VALUE groups, using the positions Parse stored to report
 * errors. Malformed input makes the decoders return false, and nothing is kept between calls. The
 * Encode functions and Header go the other way and build text.
 */
#include "platform/emu/hii/config_string.h"

#include <cstring>

namespace emu::hii::cfg {

namespace {

// Returns 0 to 15, or -1 for anything that is not a hex digit, so 'c' and 'C' both give 12. IsHex
// rests on that -1, and the decoders call AllHex first because they shift the result without
// checking it.
int Nibble(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AllHex(const std::u16string& s) {
  for (char16_t c : s)
    if (!IsHex(c)) return false;
  return true;
}

bool DecodeByteString(const std::u16string& s, std::vector<uint8_t>* out) {
  // Both checks run before out is touched, so a refused string leaves it as it was. An empty
  // string passes and gives no bytes; "0aFF" gives 0x0A, 0xFF.
  if (s.size() % 2 || !AllHex(s)) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) out->push_back(uint8_t(Nibble(s[i]) << 4 | Nibble(s[i + 1])));
  return true;
}

bool DecodeCharString(const std::u16string& s, std::u16string* out) {
  if (s.size() % 4 || !AllHex(s)) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 4) {
    char16_t c = char16_t(Nibble(s[i]) << 12 | Nibble(s[i + 1]) << 8 | Nibble(s[i + 2]) << 4 | Nibble(s[i + 3]));
    out->push_back(c);
  }
  return true;
}

const char16_t kHex[] = u"0123456789abcdef";
const char16_t kHexUpper[] = u"0123456789ABCDEF";

}  // namespace

bool IsHex(char16_t c) { return Nibble(c) >= 0; }

bool ReadString(const CHAR16* s, std::u16string* out, size_t max) {
  out->clear();
  if (!s) return false;
  // A text needs its zero within the first max characters, so one of exactly max characters fails,
  // with those characters left in out.
  for (size_t i = 0; i < max; ++i) {
    if (s[i] == 0) return true;
    out->push_back(s[i]);
  }
  return false;
}

bool HexNumber(const std::u16string& digits, uint64_t* out) {
  if (digits.empty() || !AllHex(digits)) return false;
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;  // leading zeros are fine
  // Sixteen digits fill the 64 bits; one more would shift the top nibble out. The loop above
  // leaves the last digit alone, so "0000" ends as the single digit 0 and gives 0.
  if (digits.size() - i > 16) return false;
  uint64_t v = 0;
  for (; i < digits.size(); ++i) v = v << 4 | uint64_t(Nibble(digits[i]));
  *out = v;
  return true;
}

bool DecodeNumber(const std::u16string& digits, size_t width, std::vector<uint8_t>* out) {
  if (!AllHex(digits)) return false;
  // More digits than the width holds is an error, unless the extra ones
  // are leading zeros.
  size_t skip = 0;
  while (digits.size() - skip > width * 2 && digits[skip] == '0') ++skip;
  if (digits.size() - skip > width * 2) return false;
  // Short input is zero-extended: "1234" at width 4 becomes 34 12 00 00. At width 2, "00123" drops
  // one zero and becomes 23 01.
  out->assign(width, 0);
  size_t n = digits.size() - skip;
  // The last digit is the low nibble of byte 0.
  for (size_t k = 0; k < n; ++k) {
    int nib = Nibble(digits[digits.size() - 1 - k]);
    (*out)[k / 2] |= uint8_t(k % 2 ? nib << 4 : nib);
  }
  return true;
}

std::u16string EncodeNumber(const uint8_t* data, size_t width, bool upper) {
  const char16_t* hex = upper ? kHexUpper : kHex;
  std::u16string s;
  // Walks from the last byte to the first, since the highest byte is printed first: bytes 34 12
  // give "1234". Leading zeros are kept, so the result has 2 * width digits.
  for (size_t i = width; i-- > 0;) {
    s += hex[data[i] >> 4];
    s += hex[data[i] & 15];
  }
  return s;
}

bool DecodeCharValue(const std::u16string& digits, size_t width, std::vector<uint8_t>* out) {
  std::u16string text;
  // A text that fills width exactly is accepted without room for a zero; a shorter one is padded
  // with zero bytes, which is where EncodeCharValue stops.
  if (!DecodeCharString(digits, &text) || text.size() * 2 > width) return false;
  out->assign(width, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    (*out)[2 * i] = uint8_t(text[i]);
    (*out)[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  return true;
}

std::u16string EncodeCharValue(const uint8_t* data, size_t width) {
  std::u16string text;
  for (size_t i = 0; i + 1 < width; i += 2) {
    char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (!c) break;
    text += c;
  }
  return EncodeChars(text);
}

std::u16string EncodeBytes(const uint8_t* data, size_t size) {
  std::u16string s;
  for (size_t i = 0; i < size; ++i) {
    s += kHex[data[i] >> 4];
    s += kHex[data[i] & 15];
  }
  return s;
}

std::u16string EncodeChars(const std::u16string& text) {
  std::u16string s;
  for (char16_t c : text)
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(c >> shift) & 15];
  return s;
}

std::u16string HexU16(uint64_t v) {
  std::u16string s;
  // The body runs once even for 0, which gives "0" and not an empty string.
  do {
    s.insert(s.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  return s;
}

std::u16string Header(const EFI_GUID& guid, const std::u16string& name, const std::vector<uint8_t>& path) {
  return u"GUID=" + EncodeBytes(reinterpret_cast<const uint8_t*>(&guid), 16) + u"&NAME=" + EncodeChars(name) +
         u"&PATH=" + EncodeBytes(path.data(), path.size());
}

std::vector<uint8_t> DevicePathBytes(const void* path, size_t max) {
  if (!path) return {};
  const uint8_t* p = static_cast<const uint8_t*>(path);
  size_t at = 0;
  while (at + 4 <= max) {
    uint16_t len;
    std::memcpy(&len, p + at + 2, 2);
    // A node's length counts its own 4-byte header, so less than 4 is malformed, and 0 would keep
    // the walk in place. Comparing with max - at keeps the node inside the buffer.
    if (len < 4 || len > max - at) return {};
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return std::vector<uint8_t>(p, p + at + len);
    at += len;
  }
  return {};
}

bool Parse(const std::u16string& input, unsigned flags, std::vector<Section>* out, size_t* errorAt) {
  out->clear();
  const bool headerOptional = flags & kHeaderOptional;
  std::u16string text = input;
  // Only one '&' is dropped, so "A&&" still ends in an empty element, which the body loop refuses.
  if (text.size() > 1 && text.back() == u'&') text.pop_back();
  // Split into elements at '&'.
  std::vector<Element> elements;
  size_t at = 0;
  if (text.empty()) {
    *errorAt = 0;
    return false;
  }
  for (;;) {
    size_t amp = text.find(u'&', at);
    std::u16string token = text.substr(at, amp == std::u16string::npos ? std::u16string::npos : amp - at);
    Element e;
    e.pos = at;
    size_t eq = token.find(u'=');
    if (eq == std::u16string::npos) {
      e.key = token;
    } else {
      e.key = token.substr(0, eq);
      e.hasValue = true;
      e.value = token.substr(eq + 1);
    }
    elements.push_back(e);
    if (amp == std::u16string::npos) break;
    at = amp + 1;
  }
  auto errorBefore = [&](const Element& e) { return e.pos == 0 ? 0 : e.pos - 1; };
  size_t i = 0;
  while (i < elements.size()) {
    Section s;
    const Element& first = elements[i];
    s.start = first.pos;
    if (first.key == u"GUID") {
      if (i + 2 >= elements.size() || elements[i + 1].key != u"NAME" || elements[i + 2].key != u"PATH" ||
          !elements[i + 1].hasValue || !elements[i + 2].hasValue) {
        *errorAt = errorBefore(first);
        return false;
      }
      std::vector<uint8_t> guid;
      if (!first.hasValue || first.value.size() != 32 || !DecodeByteString(first.value, &guid)) {
        *errorAt = errorBefore(first);
        return false;
      }
      std::memcpy(&s.guid, guid.data(), 16);
      if (!DecodeCharString(elements[i + 1].value, &s.name)) {
        *errorAt = errorBefore(elements[i + 1]);
        return false;
      }
      // Unless kAnyPath is given, the device path has to end exactly where the bytes do: extra
      // bytes after the end node make the two sizes differ.
      if (!DecodeByteString(elements[i + 2].value, &s.path) || s.path.empty() ||
          (!(flags & kAnyPath) && DevicePathBytes(s.path.data(), s.path.size()).size() != s.path.size())) {
        *errorAt = errorBefore(elements[i + 2]);
        return false;
      }
      s.hasHeader = true;
      i += 3;
    } else if (!(headerOptional && out->empty())) {
      *errorAt = errorBefore(first);
      return false;
    }
    s.bodyStart = i < elements.size() ? elements[i].pos : text.size();
    bool firstBody = true;
    while (i < elements.size() && elements[i].key != u"GUID") {
      const Element& e = elements[i];
      if (e.key.empty()) {
        *errorAt = errorBefore(e);
        return false;
      }
      if (e.key == u"OFFSET" || e.key == u"WIDTH" || e.key == u"VALUE") {
        if (!e.hasValue || e.value.empty() || !AllHex(e.value)) {
          *errorAt = errorBefore(e);
          return false;
        }
      } else if (e.key == u"ALTCFG") {
        uint64_t id;
        if (!firstBody || !e.hasValue || e.value.size() != 4 || !HexNumber(e.value, &id)) {
          *errorAt = errorBefore(e);
          return false;
        }
        // ALTCFG is accepted only as the first body element and is kept in altCfg, not in body, so
        // Blocks does not meet it. "00ff" gives 255.
        s.altCfg = int(id);
        ++i;
        firstBody = false;
        continue;
      } else if (e.key == u"NAME" || e.key == u"PATH") {
        *errorAt = errorBefore(e);
        return false;
      } else if (e.hasValue && !AllHex(e.value)) {
        // A name/value pair: the value is hex digits.
        *errorAt = errorBefore(e);
        return false;
      }
      s.body.push_back(e);
      firstBody = false;
      ++i;
    }
    // The next section starts after an '&', so its position less one is just past this section.
    // The last section ends at the input's size, which counts a final '&' dropped from text.
    s.end = i < elements.size() ? elements[i].pos - 1 : input.size();
    out->push_back(s);
  }
  return true;
}

bool Blocks(const Section& s, bool wantValues, std::vector<Block>* out, size_t* errorAt) {
  out->clear();
  auto errorBefore = [&](const Element& e) { return e.pos == 0 ? 0 : e.pos - 1; };
  size_t i = 0;
  while (i < s.body.size()) {
    const Element& off = s.body[i];
    if (off.key != u"OFFSET" || i + 1 >= s.body.size() || s.body[i + 1].key != u"WIDTH") {
      *errorAt = errorBefore(off);
      return false;
    }
    Block b;
    b.pos = off.pos;
    if (!HexNumber(off.value, &b.offset) || b.offset > 0xFFFFFFFFull) {
      *errorAt = errorBefore(off);
      return false;
    }
    const Element& width = s.body[i + 1];
    if (!HexNumber(width.value, &b.width) || b.width == 0 || b.width > 0xFFFFFFFFull) {
      *errorAt = errorBefore(width);
      return false;
    }
    i += 2;
    b.hasValue = false;
    // The flag decides between the two forms: with it each pair must have a VALUE, without it a
    // VALUE is an error and is not skipped.
    if (wantValues) {
      // A value is held in memory: widths beyond any variable are refused.
      if (b.width > (1u << 20) || i >= s.body.size() || s.body[i].key != u"VALUE" ||
          !DecodeNumber(s.body[i].value, size_t(b.width), &b.value)) {
        *errorAt = errorBefore(i < s.body.size() ? s.body[i] : width);
        return false;
      }
      b.hasValue = true;
      ++i;
    } else if (i < s.body.size() && s.body[i].key == u"VALUE") {
      *errorAt = errorBefore(s.body[i]);
      return false;
    }
    out->push_back(std::move(b));
  }
  return true;
}

}  // namespace emu::hii::cfg
