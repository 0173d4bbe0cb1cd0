// The string package format: decoding every string block type (SCSU and
// UCS-2 strings, with and without fonts, duplicates, skips, extended and
// font blocks) and encoding a package as UCS-2 blocks.
#include <cstring>

#include "platform/emu/hii/hii.h"

namespace emu::hii {

namespace {

// The fields of a package can sit at odd offsets, so the value is copied out with memcpy instead
// of being read through a cast pointer. It comes out right because the format and the host are
// both little-endian.
uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Writes the low byte first: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The package header takes 4 bytes, the header size and the string offset 8, the language window
// 32 and languageName 2, which makes 46.
constexpr size_t kHeaderFixed = 46;  // up to the language text

// Reads a zero-terminated UTF-16 text in [at, end); advances past the NUL.
bool ReadUcs2(const uint8_t* p, size_t& at, size_t end, std::u16string* text) {
  for (size_t n = at; n + 2 <= end; n += 2) {
    // Both bytes of a unit must be zero to end the text: 'A' is 41 00 and does not. Stepping by
    // two keeps a zero high byte from being paired with the low byte of the next unit.
    if (p[n] || p[n + 1]) continue;
    // One copy of the text (little-endian, as the host is).
    text->resize((n - at) / 2);
    std::memcpy(text->data(), p + at, n - at);
    at = n + 2;
    return true;
  }
  // With no NUL before the end, the text is left empty and the position moves past the last whole
  // unit: from 10 with an end of 15, it becomes 14.
  text->clear();
  at = end - (end - at) % 2;
  return false;
}

// Standard Compression Scheme for Unicode: one zero-terminated text.
class Scsu {
 public:
  // Runs as a state machine with two modes. In single-byte mode a byte is ASCII, an offset into
  // the active window or a control tag; in Unicode mode bytes come in pairs unless the first one
  // is a tag. True means the terminator was read and `at` is past it; false means the input ended
  // early or held a reserved code, and the text may then be partial.
  bool Read(const uint8_t* p, size_t& at, size_t end, std::u16string* text) {
    text->clear();
    for (;;) {
      if (at >= end) return false;
      uint8_t b = p[at++];
      if (!unicode_) {
        if (b == 0) return true;
        if (b >= 0x80) {
          // The upper half of the byte range indexes the active window: with window 2 at its
          // initial 0x0400, byte 0x90 gives 0x0400 + 0x10 = U+0410.
          Emit(text, dynamic_[active_] + (b - 0x80));
        } else if (b == 0x09 || b == 0x0A || b == 0x0D || b >= 0x20) {
          text->push_back(b);
        } else if (b >= 0x01 && b <= 0x08) {  // SQn: quote one from window n
          if (at >= end) return false;
          uint8_t c = p[at++];
          uint32_t w = b - 0x01;
          // A quote serves one character and leaves active_ alone. The second byte picks the
          // table: below 0x80 the fixed windows, otherwise the movable ones. So 05 14 gives 0x2000
          // + 0x14 = U+2014.
          Emit(text, c < 0x80 ? kStatic[w] + c : dynamic_[w] + (c - 0x80));
        } else if (b == 0x0B) {  // SDX
          if (!DefineExtended(p, at, end)) return false;
        } else if (b == 0x0E) {  // SQU
          if (end - at < 2) return false;
          // SCSU stores whole units high byte first, the reverse of the UCS-2 blocks, so Rd16
          // would not do here.
          text->push_back(char16_t((p[at] << 8) | p[at + 1]));
          at += 2;
        } else if (b == 0x0F) {  // SCU
          unicode_ = true;
        } else if (b >= 0x10 && b <= 0x17) {  // SCn
          active_ = b - 0x10;
        } else if (b >= 0x18 && b <= 0x1F) {  // SDn
          if (at >= end) return false;
          uint32_t offset;
          // The window is selected and moved only once its offset is known to be valid. Bytes 19
          // 08 put window 1 at 0x0400 and make it active.
          if (!WindowOffset(p[at++], &offset)) return false;
          active_ = b - 0x18;
          dynamic_[active_] = offset;
        } else {
          return false;  // 0x0C is reserved
        }
      } else {
        // Lead bytes 0xE0 to 0xF2 are tags in this mode, so a character whose high byte falls in
        // that range has to come quoted: F0 E0 00 is U+E000.
        if (b >= 0xE0 && b <= 0xE7) {  // UCn
          active_ = b - 0xE0;
          unicode_ = false;
        } else if (b >= 0xE8 && b <= 0xEF) {  // UDn
          if (at >= end) return false;
          uint32_t offset;
          if (!WindowOffset(p[at++], &offset)) return false;
          active_ = b - 0xE8;
          dynamic_[active_] = offset;
          unicode_ = false;
        } else if (b == 0xF0) {  // UQU
          if (end - at < 2) return false;
          text->push_back(char16_t((p[at] << 8) | p[at + 1]));
          at += 2;
        } else if (b == 0xF1) {  // UDX
          if (!DefineExtended(p, at, end)) return false;
          unicode_ = false;
        } else if (b == 0xF2) {
          return false;
        } else {
          if (at >= end) return false;
          char16_t c = char16_t((b << 8) | p[at++]);
          // In this mode the terminator is a full zero unit; a single zero byte is just the high
          // half of a character such as 00 41.
          if (c == 0) return true;
          text->push_back(c);
        }
      }
    }
  }

 private:
  static constexpr uint32_t kStatic[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
  // Turns the one-byte window position into a code point, mostly in steps of 0x80. The second
  // range adds 0xAC00 to jump over the ideographs and Hangul: 0x67 gives 0x3380, and the next
  // value, 0x68, gives 0x3400 + 0xAC00 = 0xE000. The values from 0xF9 up name fixed positions that
  // are not all multiples of 0x80.
  static bool WindowOffset(uint8_t x, uint32_t* offset) {
    if (x >= 0x01 && x <= 0x67)
      *offset = uint32_t(x) * 0x80;
    else if (x >= 0x68 && x <= 0xA7)
      *offset = uint32_t(x) * 0x80 + 0xAC00;
    else if (x == 0xF9)
      *offset = 0x00C0;
    else if (x == 0xFA)
      *offset = 0x0250;
    else if (x == 0xFB)
      *offset = 0x0370;
    else if (x == 0xFC)
      *offset = 0x0530;
    else if (x == 0xFD)
      *offset = 0x3040;
    else if (x == 0xFE)
      *offset = 0x30A0;
    else if (x == 0xFF)
      *offset = 0xFF60;
    else
      return false;
    return true;
  }
  // The top three bits choose the window and the other thirteen its position above 0x10000. Bytes
  // 21 EC select window 1 and place it at 0x10000 + 0x1EC * 0x80 = 0x1F600. Leaving Unicode mode
  // is up to the caller, as only one of the two tags needs it.
  bool DefineExtended(const uint8_t* p, size_t& at, size_t end) {
    if (end - at < 2) return false;
    uint16_t v = uint16_t((p[at] << 8) | p[at + 1]);
    at += 2;
    active_ = v >> 13;
    dynamic_[active_] = 0x10000 + (uint32_t(v & 0x1FFF) << 7);
    return true;
  }
  // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
  // upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
  static void Emit(std::u16string* text, uint32_t cp) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      text->push_back(char16_t(0xD800 + (cp >> 10)));
      text->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      text->push_back(char16_t(cp));
    }
  }

  // Initial window positions set by the SCSU standard; text may use them without defining any
  // window first, so they are part of the format.
  uint32_t dynamic_[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
  uint32_t active_ = 0;
  bool unicode_ = false;
};

}  // namespace

// Compares the first tag of each list, up to a NUL or ';', ignoring ASCII case. "en-US;fr" matches
// "EN-us", while "en" does not match "en-US", because both tags must end at the same place.
bool SameLanguage(const char* a, const char* b) {
  auto end = [](char c) { return c == 0 || c == ';'; };
  for (;; ++a, ++b) {
    if (end(*a) || end(*b)) return end(*a) && end(*b);
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
}

namespace {

// The header of a string package: the offset of its string blocks and its
// language text; the reason when it is malformed.
const char* ReadHeader(const uint8_t* p, size_t size, size_t* info, std::string_view* language) {
  // The smallest header has the fixed part and one byte of language text. This check comes first
  // because the reads below rely on those bytes being there.
  if (size < kHeaderFixed + 1) return "string package shorter than its header";
  // The first word holds the length in its low 24 bits and the package type in the top byte, so
  // the type is masked off.
  if ((Rd32(p) & 0xFFFFFF) != size) return "string package length does not match";
  uint32_t hdrSize = Rd32(p + 4);
  *info = Rd32(p + 8);
  if (hdrSize < kHeaderFixed + 1 || hdrSize > size) return "bad string package header size";
  // The string blocks must start after the header and leave room for at least one byte, the END
  // block.
  if (*info < hdrSize || *info >= size) return "bad string information offset";
  const char* lang = reinterpret_cast<const char*>(p + kHeaderFixed);
  size_t langMax = hdrSize - kHeaderFixed;
  // The search is bounded by the header, so a language without its NUL cannot run on into the
  // string blocks; reaching the bound means there was none.
  size_t langLen = strnlen(lang, langMax);
  if (langLen == langMax) return "language of the string package not terminated";
  if (langLen == 0) return "string package without a language";
  *language = std::string_view(lang, langLen);
  return nullptr;
}

}  // namespace

// The view points into `p` and lives no longer than those bytes; on failure it is not set.
bool ReadStringPackageLanguage(const uint8_t* p, size_t size, std::string_view* language) {
  size_t info;
  return ReadHeader(p, size, &info, language) == nullptr;
}

bool DecodeStringPackage(const uint8_t* p, size_t size, StringPackageModel* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  size_t info;
  std::string_view language;
  if (const char* why = ReadHeader(p, size, &info, &language)) return fail(why);
  // Everything is built in a local model and moved to `out` at the END block, so a package that
  // fails halfway leaves the caller's model unchanged.
  StringPackageModel m;
  m.language.assign(language);
  m.languageName = Rd16(p + 44);

  size_t at = info;
  // The id the next string will get. Ids start at 1 and string n is kept at strings[n - 1], so the
  // vector holds id - 1 entries between blocks.
  uint32_t id = 1;
  auto add = [&](StringEntry e) -> bool {
    if (id > 0xFFFF) return false;
    if (m.strings.size() < id - 1) m.strings.resize(id - 1, StringEntry{false, {}, -1});
    m.strings.push_back(std::move(e));
    ++id;
    return true;
  };
  // Skipped ids still take up entries, marked as not present, which keeps every later string at
  // the index its id implies. The end may reach 0x10000, one past the last id: a skip up to 0xFFFF
  // is fine, but no string can follow it.
  auto skip = [&](uint32_t n) -> bool {
    if (id + n > 0x10000) return false;
    m.strings.resize(id - 1 + n, StringEntry{false, {}, -1});
    id += n;
    return true;
  };
  Scsu scsu;
  while (at < size) {
    uint8_t type = p[at++];
    std::u16string text;
    switch (type) {
      // Decoding ends here; bytes after the END block are ignored.
      case EFI_HII_SIBT_END: *out = std::move(m); return true;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        // One string or a counted run of them, SCSU or UCS-2, with or
        // without a font byte before them.
        const bool ucs2 = type >= EFI_HII_SIBT_STRING_UCS2;
        const bool withFont = type == EFI_HII_SIBT_STRING_SCSU_FONT || type == EFI_HII_SIBT_STRINGS_SCSU_FONT ||
                              type == EFI_HII_SIBT_STRING_UCS2_FONT || type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        const bool many = type == EFI_HII_SIBT_STRINGS_SCSU || type == EFI_HII_SIBT_STRINGS_SCSU_FONT ||
                          type == EFI_HII_SIBT_STRINGS_UCS2 || type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        int font = -1;
        // The font byte comes before the count and applies to the whole run. Strings without one
        // keep -1, which the encoder takes as the sign to write a plain block.
        if (withFont) {
          if (at >= size) return fail("truncated string block");
          font = p[at++];
        }
        uint16_t count = 1;
        if (many) {
          if (size - at < 2) return fail("truncated string block");
          // A count of zero is accepted and adds no strings.
          count = Rd16(p + at);
          at += 2;
        }
        for (uint16_t i = 0; i < count; ++i) {
          if (ucs2 ? !ReadUcs2(p, at, size, &text) : !scsu.Read(p, at, size, &text))
            return fail(ucs2 ? "string not terminated" : "bad SCSU string");
          if (!add({true, text, font})) return fail("too many strings");
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (size - at < 2) return fail("truncated duplicate block");
        uint16_t of = Rd16(p + at);
        at += 2;
        // Only an earlier, present string can be copied, so chains of duplicates are resolved as
        // they are read. Id 0 is refused before it could index strings[-1].
        if (of == 0 || of >= id || !m.strings[of - 1].present)
          return fail("duplicate of a string that does not precede it");
        // The copy takes the font along with the text and gets its own id; the model does not
        // record that it was a duplicate.
        StringEntry copy = m.strings[of - 1];
        if (!add(copy)) return fail("too many strings");
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        if (at >= size) return fail("truncated skip block");
        if (!skip(p[at++])) return fail("too many strings");
        break;
      case EFI_HII_SIBT_SKIP2:
        if (size - at < 2) return fail("truncated skip block");
        if (!skip(Rd16(p + at))) return fail("too many strings");
        at += 2;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // The length of an extended block counts from its type byte, which has already been
        // consumed, hence the step back.
        size_t start = at - 1;
        size_t lenBytes = type == EFI_HII_SIBT_EXT1 ? 1 : type == EFI_HII_SIBT_EXT2 ? 2 : 4;
        if (size - at < 1 + lenBytes) return fail("truncated extended block");
        uint8_t type2 = p[at];
        size_t len = lenBytes == 1 ? p[at + 1] : lenBytes == 2 ? Rd16(p + at + 1) : Rd32(p + at + 1);
        // Type, second type and length field: 3, 4 or 6 bytes. A length below that is refused,
        // which also guarantees that the loop moves forward.
        size_t head = 2 + lenBytes;
        if (len < head || len > size - start) return fail("extended block overruns the package");
        if (type2 == EFI_HII_SIBT_FONT) {
          // Font id, size, style, then the zero-terminated name.
          if (len < head + 7 + 2) return fail("truncated font block");
          StringFont f;
          f.id = p[start + head];
          f.size = Rd16(p + start + head + 1);
          f.style = Rd32(p + start + head + 3);
          size_t nameAt = start + head + 7;
          // The name is bounded by its own block, not by the package, so a missing NUL cannot draw
          // in the blocks that follow.
          if (!ReadUcs2(p, nameAt, start + len, &f.name)) return fail("font name not terminated");
          bool replaced = false;
          // A later definition of the same font id takes the place of the earlier one, so ids stay
          // unique in the model.
          for (auto& old : m.fonts)
            if (old.id == f.id) {
              old = f;
              replaced = true;
            }
          if (!replaced) m.fonts.push_back(f);
        }
        // Going by the stated length steps over extended types not handled here and over any bytes
        // after a font name.
        at = start + len;
        break;
      }
      // These blocks carry no length, so an unknown one cannot be stepped over and decoding has to
      // stop.
      default: return fail("unknown string block type");
    }
  }
  return fail("string blocks without an END block");
}

// An upper bound found without encoding. It charges every string a font byte and every absent id a
// full SKIP2 block, though the encoder merges runs. "OK" without a font counts as 8 bytes and
// takes 7.
size_t StringPackageSizeBound(const StringPackageModel& model) {
  size_t n = kHeaderFixed + model.language.size() + 1 + 1;  // header, END
  for (auto& f : model.fonts) n += 11 + 2 * (f.name.size() + 1);
  for (auto& e : model.strings) n += e.present ? 2 + 2 * (e.text.size() + 1) : 3;
  return n;
}

// Encoding is put off until someone asks for the bytes, so a series of edits costs one encoding.
const std::vector<uint8_t>& Package::bytes() const {
  if (stale_) {
    bytes_ = EncodeStringPackage(*strings_);
    stale_ = false;
  }
  return bytes_;
}

// Decodes on first use and keeps the model. A null result means another package type or strings
// that cannot be decoded.
const StringPackageModel* Package::strings() {
  if (!strings_ && type() == EFI_HII_PACKAGE_STRINGS) {
    auto model = std::make_shared<StringPackageModel>();
    if (DecodeStringPackage(bytes_.data(), bytes_.size(), model.get(), nullptr)) {
      strings_ = std::move(model);
      sizeBound_ = StringPackageSizeBound(*strings_);
    }
  }
  return strings_.get();
}

bool Package::Fits(size_t more) {
  if (!strings()) return false;
  // The bound runs ahead of the strings only by what Grow added: near the
  // limit it is made again from the strings.
  if (sizeBound_ + more > kMaxPackageSize) sizeBound_ = StringPackageSizeBound(*strings_);
  return sizeBound_ + more <= kMaxPackageSize;
}

// The bytes are marked stale before the caller changes anything. Since bytes() clears the mark,
// call this again for edits made after it instead of keeping the pointer.
StringPackageModel* Package::EditStrings() {
  if (!strings()) return nullptr;
  stale_ = true;
  return strings_.get();
}

// Needs only the header, so the strings are not decoded. The view points into bytes_ and is void
// once bytes() encodes anew.
std::string_view Package::language() const {
  std::string_view tag;
  if (type() != EFI_HII_PACKAGE_STRINGS || !ReadStringPackageLanguage(bytes_.data(), bytes_.size(), &tag)) return {};
  return tag;
}

std::vector<uint8_t> EncodeStringPackage(const StringPackageModel& model) {
  std::vector<uint8_t> out(4);  // package header, filled last
  uint32_t hdrSize = uint32_t(kHeaderFixed + model.language.size() + 1);
  // Written twice: as the header size and as the offset of the string blocks, which follow the
  // header directly. For "en-US" both are 46 + 5 + 1 = 52.
  Put32(out, hdrSize);
  Put32(out, hdrSize);
  out.resize(out.size() + 32, 0);  // language window
  Put16(out, model.languageName);
  out.insert(out.end(), model.language.begin(), model.language.end());
  out.push_back(0);
  for (auto& f : model.fonts) {
    std::vector<uint8_t> b;
    b.push_back(EFI_HII_SIBT_EXT2);
    b.push_back(EFI_HII_SIBT_FONT);
    // Placeholder for the block length at offset 2, filled in once the name has been written.
    Put16(b, 0);
    b.push_back(f.id);
    Put16(b, f.size);
    Put32(b, f.style);
    for (char16_t c : f.name) Put16(b, c);
    Put16(b, 0);
    uint16_t len = uint16_t(b.size());
    std::memcpy(b.data() + 2, &len, 2);
    out.insert(out.end(), b.begin(), b.end());
  }
  size_t i = 0;
  while (i < model.strings.size()) {
    const StringEntry& e = model.strings[i];
    if (!e.present) {
      // Gathers a run of absent ids into one block, with a one-byte count up to 255 and a two-byte
      // count above; a run longer than 0xFFFF goes on in the next round.
      size_t n = 0;
      while (i + n < model.strings.size() && !model.strings[i + n].present && n < 0xFFFF) ++n;
      if (n <= 0xFF) {
        out.push_back(EFI_HII_SIBT_SKIP1);
        out.push_back(uint8_t(n));
      } else {
        out.push_back(EFI_HII_SIBT_SKIP2);
        Put16(out, uint16_t(n));
      }
      i += n;
      continue;
    }
    if (e.font >= 0) {
      out.push_back(EFI_HII_SIBT_STRING_UCS2_FONT);
      out.push_back(uint8_t(e.font));
    } else {
      out.push_back(EFI_HII_SIBT_STRING_UCS2);
    }
    for (char16_t c : e.text) Put16(out, c);
    Put16(out, 0);
    ++i;
  }
  out.push_back(EFI_HII_SIBT_END);
  // Can only be filled in now that the size is known: length in the low 24 bits, package type in
  // the top byte.
  uint32_t word = uint32_t(out.size()) | (uint32_t(EFI_HII_PACKAGE_STRINGS) << 24);
  std::memcpy(out.data(), &word, 4);
  return out;
}

}  // namespace emu::hii
