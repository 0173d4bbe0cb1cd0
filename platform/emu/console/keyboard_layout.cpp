/*
 * Keeps one constant table of a US keyboard's keys and looks keys up in it by physical key, by
 * typed character and by script name. A name goes through the alias table first; then it is
 * matched against key names or, when it comes down to one character, handed to the character
 * lookup, which also reports whether shift is needed. Combo parsing splits text at '+' and
 * resolves each part by name, and a reverse function builds the name from a shift state. Lookup
 * results point into the constant table, so callers own nothing and the pointers stay valid.
 */
#include "platform/emu/console/keyboard_layout.h"

#include <cctype>

namespace emu {

namespace {

constexpr KeyInfo Char(EFI_KEY k, const char* name, char16_t normal, char16_t shifted) {
  return {k, name, SCAN_NULL, normal, shifted, 0, 0, false, false, SCAN_NULL};
}
// The name must be one lower case letter, since both characters come from it: 'q' (0x71) gives
// 0x71 - 0x61 + 0x41 = 0x51, 'Q'.
constexpr KeyInfo Letter(EFI_KEY k, const char* name) {
  return {k, name, SCAN_NULL, char16_t(name[0]), char16_t(name[0] - 'a' + 'A'), 0, 0, true, false, SCAN_NULL};
}
constexpr KeyInfo Scan(EFI_KEY k, const char* name, uint16_t scan) {
  return {k, name, scan, 0, 0, 0, 0, false, false, SCAN_NULL};
}
constexpr KeyInfo Control(EFI_KEY k, const char* name, char16_t c) {
  return {k, name, SCAN_NULL, c, c, 0, 0, false, false, SCAN_NULL};
}
// The non-zero bit is what ParseKeyCombo accepts as a modifier, and it keeps the key out of
// character lookups.
constexpr KeyInfo Modifier(EFI_KEY k, const char* name, uint32_t bit) {
  return {k, name, SCAN_NULL, 0, 0, bit, 0, false, false, SCAN_NULL};
}
constexpr KeyInfo Lock(EFI_KEY k, const char* name, uint8_t bit) {
  return {k, name, SCAN_NULL, 0, 0, 0, bit, false, false, SCAN_NULL};
}
// The scan code goes into keypadScan while scan stays SCAN_NULL; a code in scan would make
// KeyForCharacter skip the key. KP7 thus holds both '7' and SCAN_HOME.
constexpr KeyInfo Keypad(EFI_KEY k, const char* name, char16_t digit, uint16_t scan) {
  return {k, name, SCAN_NULL, digit, digit, 0, 0, false, true, scan};
}

// Every key of the layout, in EFI_KEY order where it matters to nobody.
constexpr KeyInfo kKeys[] = {
    // Row E: digits.
    Char(EfiKeyE0, "`", u'`', u'~'),
    Char(EfiKeyE1, "1", u'1', u'!'),
    Char(EfiKeyE2, "2", u'2', u'@'),
    Char(EfiKeyE3, "3", u'3', u'#'),
    Char(EfiKeyE4, "4", u'4', u'$'),
    Char(EfiKeyE5, "5", u'5', u'%'),
    Char(EfiKeyE6, "6", u'6', u'^'),
    Char(EfiKeyE7, "7", u'7', u'&'),
    Char(EfiKeyE8, "8", u'8', u'*'),
    Char(EfiKeyE9, "9", u'9', u'('),
    Char(EfiKeyE10, "0", u'0', u')'),
    Char(EfiKeyE11, "-", u'-', u'_'),
    Char(EfiKeyE12, "=", u'=', u'+'),
    Control(EfiKeyBackSpace, "BACKSPACE", CHAR_BACKSPACE),
    // Row D.
    Control(EfiKeyTab, "TAB", CHAR_TAB),
    Letter(EfiKeyD1, "q"),
    Letter(EfiKeyD2, "w"),
    Letter(EfiKeyD3, "e"),
    Letter(EfiKeyD4, "r"),
    Letter(EfiKeyD5, "t"),
    Letter(EfiKeyD6, "y"),
    Letter(EfiKeyD7, "u"),
    Letter(EfiKeyD8, "i"),
    Letter(EfiKeyD9, "o"),
    Letter(EfiKeyD10, "p"),
    Char(EfiKeyD11, "[", u'[', u'{'),
    Char(EfiKeyD12, "]", u']', u'}'),
    Char(EfiKeyD13, "\\", u'\\', u'|'),
    // Row C.
    Lock(EfiKeyCapsLock, "CAPSLOCK", EFI_CAPS_LOCK_ACTIVE),
    Letter(EfiKeyC1, "a"),
    Letter(EfiKeyC2, "s"),
    Letter(EfiKeyC3, "d"),
    Letter(EfiKeyC4, "f"),
    Letter(EfiKeyC5, "g"),
    Letter(EfiKeyC6, "h"),
    Letter(EfiKeyC7, "j"),
    Letter(EfiKeyC8, "k"),
    Letter(EfiKeyC9, "l"),
    Char(EfiKeyC10, ";", u';', u':'),
    Char(EfiKeyC11, "'", u'\'', u'"'),
    Control(EfiKeyEnter, "ENTER", CHAR_CARRIAGE_RETURN),
    // Row B.
    Modifier(EfiKeyLShift, "SHIFT", EFI_LEFT_SHIFT_PRESSED),
    Letter(EfiKeyB1, "z"),
    Letter(EfiKeyB2, "x"),
    Letter(EfiKeyB3, "c"),
    Letter(EfiKeyB4, "v"),
    Letter(EfiKeyB5, "b"),
    Letter(EfiKeyB6, "n"),
    Letter(EfiKeyB7, "m"),
    Char(EfiKeyB8, ",", u',', u'<'),
    Char(EfiKeyB9, ".", u'.', u'>'),
    Char(EfiKeyB10, "/", u'/', u'?'),
    Modifier(EfiKeyRShift, "RSHIFT", EFI_RIGHT_SHIFT_PRESSED),
    // Row A.
    Modifier(EfiKeyLCtrl, "CTRL", EFI_LEFT_CONTROL_PRESSED),
    Modifier(EfiKeyA0, "LOGO", EFI_LEFT_LOGO_PRESSED),
    Modifier(EfiKeyLAlt, "ALT", EFI_LEFT_ALT_PRESSED),
    Control(EfiKeySpaceBar, "SPACE", u' '),
    Modifier(EfiKeyA2, "RALT", EFI_RIGHT_ALT_PRESSED),
    Modifier(EfiKeyA3, "RLOGO", EFI_RIGHT_LOGO_PRESSED),
    Modifier(EfiKeyA4, "MENU", EFI_MENU_KEY_PRESSED),
    Modifier(EfiKeyRCtrl, "RCTRL", EFI_RIGHT_CONTROL_PRESSED),
    // Function keys and the block above the arrows.
    Scan(EfiKeyEsc, "ESC", SCAN_ESC),
    Scan(EfiKeyF1, "F1", SCAN_F1),
    Scan(EfiKeyF2, "F2", SCAN_F2),
    Scan(EfiKeyF3, "F3", SCAN_F3),
    Scan(EfiKeyF4, "F4", SCAN_F4),
    Scan(EfiKeyF5, "F5", SCAN_F5),
    Scan(EfiKeyF6, "F6", SCAN_F6),
    Scan(EfiKeyF7, "F7", SCAN_F7),
    Scan(EfiKeyF8, "F8", SCAN_F8),
    Scan(EfiKeyF9, "F9", SCAN_F9),
    Scan(EfiKeyF10, "F10", SCAN_F10),
    Scan(EfiKeyF11, "F11", SCAN_F11),
    Scan(EfiKeyF12, "F12", SCAN_F12),
    Modifier(EfiKeyPrint, "SYSRQ", EFI_SYS_REQ_PRESSED),
    Lock(EfiKeySLck, "SCROLLLOCK", EFI_SCROLL_LOCK_ACTIVE),
    Scan(EfiKeyPause, "PAUSE", SCAN_PAUSE),
    Scan(EfiKeyIns, "INS", SCAN_INSERT),
    Scan(EfiKeyHome, "HOME", SCAN_HOME),
    Scan(EfiKeyPgUp, "PGUP", SCAN_PAGE_UP),
    Scan(EfiKeyDel, "DEL", SCAN_DELETE),
    Scan(EfiKeyEnd, "END", SCAN_END),
    Scan(EfiKeyPgDn, "PGDN", SCAN_PAGE_DOWN),
    Scan(EfiKeyUpArrow, "UP", SCAN_UP),
    Scan(EfiKeyDownArrow, "DOWN", SCAN_DOWN),
    Scan(EfiKeyLeftArrow, "LEFT", SCAN_LEFT),
    Scan(EfiKeyRightArrow, "RIGHT", SCAN_RIGHT),
    // Numeric keypad.
    Lock(EfiKeyNLck, "NUMLOCK", EFI_NUM_LOCK_ACTIVE),
    Char(EfiKeySlash, "KP/", u'/', u'/'),
    Char(EfiKeyAsterisk, "KP*", u'*', u'*'),
    Char(EfiKeyMinus, "KP-", u'-', u'-'),
    Char(EfiKeyPlus, "KP+", u'+', u'+'),
    Keypad(EfiKeySeven, "KP7", u'7', SCAN_HOME),
    Keypad(EfiKeyEight, "KP8", u'8', SCAN_UP),
    Keypad(EfiKeyNine, "KP9", u'9', SCAN_PAGE_UP),
    Keypad(EfiKeyFour, "KP4", u'4', SCAN_LEFT),
    Keypad(EfiKeyFive, "KP5", u'5', SCAN_NULL),
    Keypad(EfiKeySix, "KP6", u'6', SCAN_RIGHT),
    Keypad(EfiKeyOne, "KP1", u'1', SCAN_END),
    Keypad(EfiKeyTwo, "KP2", u'2', SCAN_DOWN),
    Keypad(EfiKeyThree, "KP3", u'3', SCAN_PAGE_DOWN),
    Keypad(EfiKeyZero, "KP0", u'0', SCAN_INSERT),
    Keypad(EfiKeyPeriod, "KP.", u'.', SCAN_DELETE),
    // The extra keys of 105-key boards (left of Z, left of Enter).
    Char(EfiKeyB0, "ISO\\", u'\\', u'|'),
    Char(EfiKeyC12, "ISO#", u'#', u'~'),
};

// Both strings are upper case, as the lookup compares them with an upper-cased name. The target is
// a key name of the table or a single character.
struct Alias {
  const char* alias;
  const char* name;
};
constexpr Alias kAliases[] = {
    {"ESCAPE", "ESC"},  {"RETURN", "ENTER"},  {"BS", "BACKSPACE"}, {"DELETE", "DEL"},     {"INSERT", "INS"},
    {"PAGEUP", "PGUP"}, {"PAGEDOWN", "PGDN"}, {"LSHIFT", "SHIFT"}, {"LCTRL", "CTRL"},     {"CONTROL", "CTRL"},
    {"LALT", "ALT"},    {"ALTGR", "RALT"},    {"WIN", "LOGO"},     {"LWIN", "LOGO"},      {"LLOGO", "LOGO"},
    {"RWIN", "RLOGO"},  {"PRINT", "SYSRQ"},   {"PRTSC", "SYSRQ"},  {"CAPS", "CAPSLOCK"},  {"SCRLK", "SCROLLLOCK"},
    {"PLUS", "+"},      {"MINUS", "-"},       {"KPDOT", "KP."},    {"KPENTER", "ENTER"},  {"KPSLASH", "KP/"},
    {"KPSTAR", "KP*"},  {"KPMINUS", "KP-"},   {"KPPLUS", "KP+"},   {"SPACEBAR", "SPACE"},
};

std::string Upper(const std::string& s) {
  std::string u = s;
  // toupper is undefined for negative values, which bytes above 0x7F become where char is signed,
  // hence the cast.
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

const KeyInfo* FindKey(EFI_KEY key) {
  for (const KeyInfo& k : kKeys)
    if (k.key == key) return &k;
  return nullptr;
}

// Writes *shift only on a match, so a caller that reads it after a null result must have set it
// before.
const KeyInfo* KeyForCharacter(char32_t c, bool* shift) {
  // Main block first: the keypad's '/', '*', '-', '+' and digits come last.
  const KeyInfo* keypadMatch = nullptr;
  for (const KeyInfo& k : kKeys) {
    // These keys hold 0 as their characters, so without the skip a zero c would match one of them.
    if (k.scan != SCAN_NULL || k.modifier || k.toggle) continue;
    bool isKeypad = k.keypad || (k.key >= EfiKeySlash && k.key <= EfiKeyMinus) || k.key == EfiKeyPlus ||
                    k.key == EfiKeyB0 || k.key == EfiKeyC12;
    // '1' equals normal and needs no shift, '!' equals only shifted and does. Where both
    // characters are the same, normal decides.
    if (c == k.normal || c == k.shifted) {
      if (isKeypad) {
        // Remembers the first such key and searches on, so a main block key wins wherever it
        // stands in the table.
        if (!keypadMatch) keypadMatch = &k;
        continue;
      }
      *shift = c != k.normal;
      return &k;
    }
  }
  if (keypadMatch) *shift = false;
  return keypadMatch;
}

const KeyInfo* FindKeyByName(const std::string& name, bool* impliesShift) {
  *impliesShift = false;
  if (name.empty()) return nullptr;
  std::string upper = Upper(name);
  bool aliased = false;
  // The loop goes on after a match, so a replaced name is also compared with the later rows; no
  // target is itself an alias.
  for (const Alias& a : kAliases)
    if (upper == a.alias) {
      upper = a.name;
      aliased = true;
    }
  // One-letter names must not be searched here: the table holds them in lower case, which upper
  // never equals.
  if (upper.size() > 1) {
    for (const KeyInfo& k : kKeys)
      if (upper == k.name) return &k;
    return nullptr;
  }
  // One character: the key that types it (upper case letters with shift).
  unsigned char c = static_cast<unsigned char>(aliased ? upper[0] : name[0]);
  // The character comes from the name as written, to keep its case: "a" gives no shift, "A" does.
  // An aliased name uses its replacement, or PLUS would be read as 'P'.
  if (c < 0x20 || c > 0x7E) return nullptr;
  if (c == ' ') return FindKey(EfiKeySpaceBar);
  return KeyForCharacter(char32_t(c), impliesShift);
}

// Writes *combo only on success; error may be null. The key is cut off the end first, since it
// alone may contain a '+', and everything left must be modifiers.
bool ParseKeyCombo(const std::string& text, KeyCombo* combo, std::string* error) {
  // Parts are joined with '+'; a '+' key itself is written last ("SHIFT++"
  // or "+").
  std::vector<std::string> parts;
  std::string rest = text;
  std::string last;
  if (rest == "+") {
    last = "+";
    rest.clear();
  } else if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "++") == 0) {
    last = "+";
    rest.resize(rest.size() - 2);
  } else {
    // Without a '+' the whole text is the key. "CTRL+" leaves last empty, and the name lookup
    // below rejects it.
    size_t plus = rest.rfind('+');
    last = plus == std::string::npos ? rest : rest.substr(plus + 1);
    rest = plus == std::string::npos ? std::string() : rest.substr(0, plus);
    // "KP+" as the last key: the '+' that ended the text belongs to it.
    if (last.empty() && rest.size() >= 2 && Upper(rest.substr(rest.size() - 2)) == "KP" &&
        (rest.size() == 2 || rest[rest.size() - 3] == '+')) {
      // "CTRL+KP+" arrives with rest "CTRL+KP". The '+' at index 4 shows that KP is a whole part,
      // so last becomes "KP+" and rest shrinks from 7 to 4 characters, "CTRL".
      last = "KP+";
      rest.resize(rest.size() >= 3 ? rest.size() - 3 : 0);
    }
  }
  if (!rest.empty()) {
    size_t start = 0;
    // Empty pieces are kept on purpose: "CTRL++A" yields "CTRL" and "", and the empty one fails
    // the modifier check below.
    for (;;) {
      size_t plus = rest.find('+', start);
      parts.push_back(rest.substr(start, plus - start));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  }
  KeyCombo c;
  for (const std::string& p : parts) {
    bool shift = false;
    const KeyInfo* k = FindKeyByName(p, &shift);
    if (!k || !k->modifier) {
      if (error) *error = "\"" + p + "\" is not a modifier key (SHIFT, CTRL, ALT, LOGO, ...)";
      return false;
    }
    c.modifiers.push_back(k->key);
  }
  bool shift = false;
  const KeyInfo* k = FindKeyByName(last, &shift);
  if (!k) {
    if (error) *error = "unknown key name \"" + last + "\"";
    return false;
  }
  // Shift needed by the character itself goes before the written modifiers: "CTRL+!" becomes left
  // shift, left ctrl and the 1 key. "CTRL+A" gains shift this way, "CTRL+a" does not.
  if (shift) c.modifiers.insert(c.modifiers.begin(), EfiKeyLShift);
  c.key = k->key;
  *combo = c;
  return true;
}

std::string KeyComboName(uint32_t shiftState, EFI_KEY key) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kMods[] = {{EFI_LEFT_CONTROL_PRESSED, "CTRL"}, {EFI_RIGHT_CONTROL_PRESSED, "RCTRL"},
               {EFI_LEFT_ALT_PRESSED, "ALT"},      {EFI_RIGHT_ALT_PRESSED, "RALT"},
               {EFI_LEFT_SHIFT_PRESSED, "SHIFT"},  {EFI_RIGHT_SHIFT_PRESSED, "RSHIFT"},
               {EFI_LEFT_LOGO_PRESSED, "LOGO"},    {EFI_RIGHT_LOGO_PRESSED, "RLOGO"},
               {EFI_MENU_KEY_PRESSED, "MENU"},     {EFI_SYS_REQ_PRESSED, "SYSRQ"}};
  const KeyInfo* k = FindKey(key);
  std::string name;
  // A modifier key's own bit is left out, giving "CTRL" and not "CTRL+CTRL". Names follow the
  // order of kMods, and a key missing from the table ends as "?".
  for (auto& m : kMods)
    if ((shiftState & m.bit) && !(k && k->modifier == m.bit)) name += std::string(m.name) + "+";
  name += k ? k->name : "?";
  return name;
}

}  // namespace emu
