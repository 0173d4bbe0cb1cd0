/*
 * Turns the text of a non-volatile store into variables, a CMOS image and a clock offset, and
 * turns those back into text. ParseStore walks the text line by line, splits each record into
 * words that point into that text, hands them to the small decoders and stops at the first
 * failure, which it reports with the line number. FormatStore builds the same three kinds of
 * record through EncodeHex and EncodeName. Encoder and decoder work as a pair, so a change to the
 * escapes or digits on one side needs its match on the other.
 */
#include "platform/emu/nvram_format.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "platform/emu/device_path_text.h"

namespace emu {

namespace {

constexpr uint32_t kStorableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                         EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr uint32_t kHardwareErrorNeeds =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Counts bytes of the word before escaping, so the text shown can be longer: each escaped byte
// takes four characters.
constexpr size_t kExcerpt = 24;

const char kDigits[] = "0123456789ABCDEF";

// The result is -1 for any other character, so callers test for a negative value. Both letter
// cases are read, while the encoders write capitals.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A word as an error message shows it: cut to a short excerpt, with the
// bytes a terminal would not show as escapes.
std::string Excerpt(std::string_view word) {
  std::string out = "'";
  size_t shown = word.size() > kExcerpt ? kExcerpt : word.size();
  for (size_t i = 0; i < shown; ++i) {
    // A plain char may be signed, and a UTF-8 byte such as 0xC3 would then compare below 0x20 and
    // be escaped.
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  out += "'";
  if (shown < word.size()) out += "... (" + std::to_string(word.size()) + " characters)";
  return out;
}

// Pairs of hex digits, or "-" for no bytes. One pass over the text.
bool DecodeHex(std::string_view text, std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  if (text == "-") return true;
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]);
    // lo is -1 both for a bad second digit and for a missing one; the length test that follows
    // tells them apart. "4G" fails at position 2, counted from 1, while "4A5" finds no partner for
    // the 5 and reports an odd number of digits.
    int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    if (hi < 0 || (i + 1 < text.size() && lo < 0)) {
      *why = "a character that is no hex digit at position " + std::to_string(hi < 0 ? i + 1 : i + 2);
      return false;
    }
    if (lo < 0) {
      *why = "an odd number of hex digits";
      return false;
    }
    out->push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

std::string EncodeHex(const std::vector<uint8_t>& data) {
  // An empty word would vanish when the line is split, so empty data needs a mark of its own.
  if (data.empty()) return "-";
  std::string out(data.size() * 2, '0');
  for (size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return out;
}

// Decodes UTF-8 as the writer produces it: shortest forms only, code points
// up to U+10FFFF; a surrogate stands for itself (names may hold an unpaired
// one, which the writer encodes as three bytes).
bool DecodeName(std::string_view text, std::u16string* out, std::string* why) {
  // Escapes are undone into bytes first and the UTF-8 is decoded afterwards, because one character
  // may be spread over several escapes, as in %C3%A9 for U+00E9.
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      bytes += char(c);
      continue;
    }
    int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      *why = "'%' without two hex digits";
      return false;
    }
    if (hi == 0 && lo == 0) {
      *why = "a NUL character (%00)";
      return false;
    }
    bytes += char(hi << 4 | lo);
    i += 2;
  }
  out->clear();
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // The high bits of the first byte give the length: 0xC3 starts with 110, so n is 2. A stray
    // continuation byte such as 0x80 matches no form and gives 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (!n || i + n > bytes.size()) {
      *why = "bytes that are no UTF-8";
      return false;
    }
    // The mask drops the length marker: for n = 2 it is 0x1F, so 0xC3 0xA9 gives 3, then 3 << 6 |
    // 0x29 = 0xE9.
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) {
        *why = "bytes that are no UTF-8";
        return false;
      }
      cp = cp << 6 | (d & 0x3F);
    }
    // The smallest code point that needs n bytes. Without this test 0xC0 0xAF would pass as a
    // longer spelling of '/'.
    static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[n] || cp > 0x10FFFF) {
      *why = "bytes that are no UTF-8";
      return false;
    }
    // Beyond 16 bits the code point becomes a surrogate pair: U+1F600 leaves 0xF600, whose top
    // bits give 0xD83D and whose low ten bits give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out += char16_t(0xD800 + (cp >> 10));
      *out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      *out += char16_t(cp);
    }
    i += n;
  }
  if (out->empty()) {
    *why = "an empty name";
    return false;
  }
  return true;
}

std::string EncodeName(const std::u16string& name) {
  std::string out;
  // Takes one byte of the encoded form. The space is escaped because Words splits on it, and '%'
  // because DecodeName reads it as the start of an escape; bytes from 0x80 up go out as they are.
  auto byte = [&](uint32_t b) {
    if (b <= 0x20 || b == '%' || b == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", unsigned(b));
      out += buf;
    } else {
      out += char(b);
    }
  };
  for (size_t i = 0; i < name.size(); ++i) {
    uint32_t c = name[i];
    // Joins a high surrogate with the low one after it and skips both. A surrogate without its
    // partner falls through to the three-byte branch: 0xD800 becomes ED A0 80, which DecodeName
    // reads back as the same unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
      ++i;
    }
    if (c < 0x80) {
      byte(c);
    } else if (c < 0x800) {
      byte(0xC0 | c >> 6);
      byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      byte(0xE0 | c >> 12);
      byte(0x80 | (c >> 6 & 0x3F));
      byte(0x80 | (c & 0x3F));
    } else {
      byte(0xF0 | c >> 18);
      byte(0x80 | (c >> 12 & 0x3F));
      byte(0x80 | (c >> 6 & 0x3F));
      byte(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Eight digits fill the 32 bits exactly, so the length limit also keeps the shifts from losing
// bits. The result is written only on success.
bool ParseAttributes(std::string_view text, uint32_t* out) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *out = v;
  return true;
}

// Accepts 3 (non-volatile, boot service) and 7 (runtime added). Refuses 5, which lacks
// boot-service access, and any bit outside kStorableAttributes. A hardware error record also needs
// runtime access, so 0xF passes and 0xB does not.
bool StorableAttributes(uint32_t a) {
  const uint32_t needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (a & ~kStorableAttributes || (a & needed) != needed) return false;
  return !(a & EFI_VARIABLE_HARDWARE_ERROR_RECORD) || (a & kHardwareErrorNeeds) == kHardwareErrorNeeds;
}

bool ParseOffset(std::string_view text, int64_t* out) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // Twelve digits stay far below the int64_t limit, so the sum cannot overflow before the range
  // test. A lone '-' leaves no digits and is refused.
  if (digits.empty() || digits.size() > 12) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxRtcOffsetSeconds) return false;
  *out = negative ? -v : v;
  return true;
}

// A variable's identity as a map key: its GUID's bytes, then its name's.
std::string Identity(const Variable& v) {
  // The GUID part has a fixed size, so two different pairs of GUID and name cannot give the same
  // key. The bytes are in host order, which suits a map in memory but not a file.
  std::string key(reinterpret_cast<const char*>(&v.guid), sizeof v.guid);
  key.append(reinterpret_cast<const char*>(v.name.data()), v.name.size() * sizeof(char16_t));
  return key;
}

// Splits a line into words at spaces and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool ParseStore(const std::string& text, const std::string& fileName, StoreContent* out, std::string* error) {
  *out = StoreContent{};
  int lineNo = 0;
  // Returns false so that a caller can return its result directly. It holds lineNo by reference
  // and so names the line being read.
  auto fail = [&](const std::string& what) {
    if (error) *error = fileName + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  bool sawCmos = false, sawOffset = false;
  std::unordered_map<std::string, int> firstLine;  // of each variable
  for (size_t pos = 0; pos < text.size();) {
    ++lineNo;
    size_t end = text.find('\n', pos);
    bool terminated = end != std::string::npos;
    std::string_view line(text.data() + pos, (terminated ? end : text.size()) - pos);
    pos = terminated ? end + 1 : text.size();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    // Blank lines are skipped before this test, so trailing spaces without a line end pass, while
    // a comment without one is refused.
    if (!terminated) return fail("the last line has no line end (the file was cut short)");
    if (words[0][0] == '#') continue;
    // Comes after the comment test: comments may hold control bytes, records may not.
    for (char c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        return fail("a control character in a record");
    const std::string_view kind = words[0];
    // Must succeed before a record's words are indexed; it is what keeps words[1] to words[4] in
    // range below.
    auto count = [&](size_t n, const char* form) {
      if (words.size() == n) return true;
      fail(words.size() < n ? std::string("too few words (") + form + ")"
                            : "unexpected " + Excerpt(words[n]) + " after the record");
      return false;
    };
    if (kind == "var") {
      if (!count(5, "var GUID ATTRIBUTES NAME DATA")) return false;
      Variable v;
      std::string why;
      if (!TextToGuid(std::string(words[1]), &v.guid)) return fail("bad GUID " + Excerpt(words[1]));
      if (!ParseAttributes(words[2], &v.attributes))
        return fail("bad attributes " + Excerpt(words[2]) + " (1 to 8 hex digits)");
      if (!StorableAttributes(v.attributes))
        return fail("attributes " + std::string(words[2]) +
                    " are not a stored variable's (non-volatile with boot-service access)");
      if (!DecodeName(words[3], &v.name, &why)) return fail("bad name " + Excerpt(words[3]) + ": " + why);
      if (!DecodeHex(words[4], &v.data, &why)) return fail("bad data " + Excerpt(words[4]) + ": " + why);
      // emplace leaves an existing entry alone, so for a duplicate first->second is still the
      // earlier line.
      auto [first, fresh] = firstLine.emplace(Identity(v), lineNo);
      if (!fresh)
        return fail("a second record of " + Excerpt(words[3]) + " " + std::string(words[1]) +
                    " (the first is on line " + std::to_string(first->second) + ")");
      out->variables.push_back(std::move(v));
      // Kept in step with variables: the same index in both vectors means the same record.
      out->lines.push_back(lineNo);
    } else if (kind == "cmos") {
      if (!count(2, "cmos DATA")) return false;
      if (sawCmos) return fail("a second cmos record");
      std::string why;
      if (!DecodeHex(words[1], &out->cmos, &why)) return fail("bad CMOS image " + Excerpt(words[1]) + ": " + why);
      // Also catches "-", which DecodeHex accepts as zero bytes.
      if (out->cmos.size() != kCmosBytes)
        return fail("bad CMOS image: " + std::to_string(out->cmos.size()) + " bytes, not " +
                    std::to_string(kCmosBytes));
      sawCmos = true;
    } else if (kind == "rtc-offset") {
      if (!count(2, "rtc-offset SECONDS")) return false;
      if (sawOffset) return fail("a second rtc-offset record");
      if (!ParseOffset(words[1], &out->rtcOffsetSeconds))
        return fail("bad RTC offset " + Excerpt(words[1]) + " (decimal seconds, at most " +
                    std::to_string(kMaxRtcOffsetSeconds) + " either way)");
      sawOffset = true;
    } else {
      return fail("unknown record " + Excerpt(kind));
    }
  }
  return true;
}

// For ParseStore to take the text back, the caller must pass exactly kCmosBytes bytes of CMOS and
// an offset within kMaxRtcOffsetSeconds either way.
std::string FormatStore(const std::vector<Variable>& variables, const std::vector<uint8_t>& cmos,
                        int64_t rtcOffsetSeconds) {
  std::string out = "# fwsetup-emu non-volatile store\n";
  out += "cmos " + EncodeHex(cmos) + "\n";
  out += "rtc-offset " + std::to_string(rtcOffsetSeconds) + "\n";
  for (const Variable& v : variables) {
    // ParseStore refuses a record without the non-volatile bit, so writing one would make the
    // whole file unreadable.
    if (!(v.attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "%X", v.attributes);
    out += "var " + GuidToText(v.guid) + " " + attributes + " " + EncodeName(v.name) + " " + EncodeHex(v.data) + "\n";
  }
  return out;
}

}  // namespace emu
