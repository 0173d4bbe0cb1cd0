/*
 * Turns script text into a list of timed input events. Loading reads the file and hands its text
 * to the parser, which goes line by line: it splits the words, checks the time and lets the action
 * build its event, using the keyboard layout's name and character lookups. Typed text is decoded
 * from UTF-8 and spread into one event per character. Events collect in a local list that is
 * sorted and handed over only when all lines parsed; the first bad line ends the work with an
 * error.
 */
#include "platform/emu/console/script.h"

#include <algorithm>
#include <sstream>

#include "platform/emu/clock.h"
#include "platform/emu/console/display.h"
#include "platform/emu/host_file.h"
#include "uefi/board/gui_pointer.h"

namespace emu {

namespace {

constexpr uint64_t kMaxTimeMs = 1'000'000'000;  // about eleven days
constexpr size_t kMaxScriptBytes = 64 * 1024 * 1024;

bool ParseUnsigned(const std::string& s, uint64_t limit, uint64_t* out) {
  // Twelve digits at most keep v below 10^12, so it cannot overflow before the limit is checked.
  // Signs and blanks fail, and *out is left alone on failure.
  if (s.empty() || s.size() > 12) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > limit) return false;
  *out = v;
  return true;
}

bool ParseSigned(const std::string& s, int64_t limit, int64_t* out) {
  // True for either sign, as both must be cut off before the digits are read; a lone sign leaves
  // an empty string and fails. The limit applies to the magnitude, so 1000 allows -1000 to 1000.
  bool negative = !s.empty() && (s[0] == '-' || s[0] == '+');
  uint64_t v;
  if (!ParseUnsigned(negative ? s.substr(1) : s, uint64_t(limit), &v)) return false;
  *out = s[0] == '-' ? -int64_t(v) : int64_t(v);
  return true;
}

// Decodes UTF-8; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, std::u32string* out) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow; a stray continuation byte gives -1. For E2 82 AC,
    // 0xE2 >> 4 is 14, so two follow: the mask 0x3F >> 2 keeps 2, then (2 << 6) | 2 is 0x82 and
    // (0x82 << 6) | 0x2C is 0x20AC.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size()) return false;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects values written in more bytes than they need, such as C0 80 for 0, and UTF-16
    // surrogates.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out->push_back(cp);
    i += size_t(extra) + 1;
  }
  return true;
}

// The text of a `text` line: the rest of the line, or a quoted string.
bool TextArgument(const std::string& rest, std::string* text, std::string* why) {
  // Unquoted text is taken literally, backslashes included. Quotes are the way to keep blanks at
  // the end, since the caller has trimmed those.
  if (rest.empty() || rest[0] != '"') {
    *text = rest;
    return true;
  }
  std::string t;
  for (size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      if (i + 1 != rest.size()) {
        *why = "text after the closing quote";
        return false;
      }
      *text = t;
      return true;
    }
    if (c == '\\') {
      if (++i == rest.size()) break;
      switch (rest[i]) {
        case 'n': t += '\n'; break;
        case 't': t += '\t'; break;
        case '"': t += '"'; break;
        case '\\': t += '\\'; break;
        default: *why = std::string("unknown escape \\") + rest[i]; return false;
      }
      continue;
    }
    t += c;
  }
  *why = "missing closing quote";
  return false;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

}  // namespace

bool ParseScript(const std::string& text, const std::string& fileName, std::vector<ScriptEvent>* events,
                 std::string* error) {
  std::vector<ScriptEvent> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = fileName + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line = line.substr(first);
    // at MS VERB ARGS
    std::vector<std::string> w = Words(line);
    if (w.size() < 3 || w[0] != "at") return fail("expected \"at MS ACTION ...\"");
    uint64_t ms;
    if (!ParseUnsigned(w[1], kMaxTimeMs, &ms)) return fail("bad time \"" + w[1] + "\" (milliseconds)");
    const std::string& verb = w[2];
    ScriptEvent e;
    e.time = ms * kUnitsPerMs;
    e.line = number;
    // The arguments as written (text keeps its spaces).
    size_t verbAt = line.find(verb, line.find(w[1]) + w[1].size());
    std::string rest = line.substr(verbAt + verb.size());
    // Only one blank separates verb and text; further ones are typed.
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    std::vector<std::string> args(w.begin() + 3, w.end());
    if (verb == "key") {
      if (args.size() != 1) return fail("key takes one key name, such as F2 or CTRL+ALT+DEL");
      std::string why;
      if (!ParseKeyCombo(args[0], &e.combo, &why)) return fail(why);
      e.action = ScriptAction::Key;
      out.push_back(e);
    } else if (verb == "down" || verb == "up") {
      if (args.size() != 1) return fail(verb + " takes one key name");
      bool shift = false;
      const KeyInfo* k = FindKeyByName(args[0], &shift);
      if (!k) return fail("unknown key name \"" + args[0] + "\"");
      // "a" is accepted and "A" refused, because a down or up event names a single key and cannot
      // add shift.
      if (shift) return fail(verb + " names a key, not a shifted character: \"" + args[0] + "\"");
      e.action = verb == "down" ? ScriptAction::KeyDown : ScriptAction::KeyUp;
      e.key = k->key;
      out.push_back(e);
    } else if (verb == "text") {
      std::string t, why;
      if (!TextArgument(rest, &t, &why)) return fail(why);
      std::u32string chars;
      if (!DecodeUtf8(t, &chars)) return fail("text is not valid UTF-8");
      if (chars.empty()) return fail("text needs characters to type");
      uint64_t at = e.time;
      for (char32_t c : chars) {
        // Each copy keeps the line number and starts one interval later: "Hi" at 2000 gives H with
        // left shift at 2000 ms and i at 2020 ms.
        ScriptEvent k = e;
        k.time = at;
        at += kScriptTextIntervalMs * kUnitsPerMs;
        bool shift = false;
        // A newline needs its own case because the table lists Enter under carriage return.
        const KeyInfo* key = c == U'\n'   ? FindKey(EfiKeyEnter)
                             : c == U'\t' ? FindKey(EfiKeyTab)
                             : c == U' '  ? FindKey(EfiKeySpaceBar)
                                          : KeyForCharacter(c, &shift);
        if (key) {
          k.action = ScriptAction::Key;
          k.combo = KeyCombo{};
          if (shift) k.combo.modifiers.push_back(EfiKeyLShift);
          k.combo.key = key->key;
        } else if (c >= 0x20 && c <= 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != 0x7F) {
          // No key types it, but it fits one char16_t, as U+00E9 does; characters above 0xFFFF
          // fail below.
          k.action = ScriptAction::Character;
          k.character = char16_t(c);
        } else {
          return fail("text has a character that cannot be typed");
        }
        out.push_back(k);
      }
    } else if (verb == "pointer") {
      if (args.size() < 2 || args.size() > 3) return fail("pointer takes X Y and optionally left, right or none");
      uint64_t x, y;
      if (!ParseUnsigned(args[0], kMaxDisplayWidth - 1, &x) || !ParseUnsigned(args[1], kMaxDisplayHeight - 1, &y))
        return fail("pointer position must be screen pixels (0-3839 0-2159)");
      e.action = ScriptAction::Pointer;
      e.x = int32_t(x);
      e.y = int32_t(y);
      // Without a third word the event carries no buttons, even if an earlier one held left.
      std::string b = args.size() == 3 ? args[2] : "none";
      if (b == "left")
        e.buttons = GUI_POINTER_BUTTON_LEFT;
      else if (b == "right")
        e.buttons = GUI_POINTER_BUTTON_RIGHT;
      else if (b != "none")
        return fail("pointer button is left, right or none, not \"" + b + "\"");
      out.push_back(e);
    } else if (verb == "wheel") {
      int64_t n;
      if (args.size() != 1 || !ParseSigned(args[0], 1000, &n) || n == 0)
        return fail("wheel takes a non-zero number of steps (-1000 to 1000)");
      e.action = ScriptAction::Wheel;
      e.wheel = int32_t(n);
      out.push_back(e);
    } else if (verb == "frame") {
      if (args.size() != 1 || !ValidFrameName(args[0]))
        return fail("frame takes a file name of letters, digits, '.', '_' and '-'");
      e.action = ScriptAction::Frame;
      e.name = args[0];
      out.push_back(e);
    } else {
      return fail("unknown action \"" + verb + "\" (key, down, up, text, pointer, wheel, frame)");
    }
  }
  // Text can run past later lines: "abc" at 2000 gives 2000, 2020 and 2040, and a key at 2010 must
  // land between the first two. A stable sort keeps line order for equal times.
  std::stable_sort(out.begin(), out.end(), [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  *events = std::move(out);
  return true;
}

bool LoadScript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error) {
  // A pipe serves too (--script <(...)); a folder does not.
  std::string text;
  FileProblem problem;
  if (!ReadHostFile(path, &text, &problem, kMaxScriptBytes, false)) {
    if (error) *error = problem.message;
    return false;
  }
  // The path doubles as the file name in parse errors.
  return ParseScript(text, path, events, error);
}

}  // namespace emu
