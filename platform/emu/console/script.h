// Input scripts (--script FILE): what a person at the board's keyboard and
// mouse does, at exact emulated times.
//
//   # a comment; blank lines are ignored
//   at 1500 key F2              press and release a key (modifiers: CTRL+ALT+DEL)
//   at 1600 down SHIFT          hold a key ...
//   at 1700 up SHIFT            ... and let it go
//   at 2000 text Hello, world   type the rest of the line ("quoted" with \n \t \" \\)
//   at 2500 pointer 512 384 left   move the pointer (screen pixels), buttons held
//   at 2600 wheel -3            turn the wheel (positive: away from the user)
//   at 3000 frame after-f2      write a PNG frame DIR/after-f2.png
//
// Times are emulated milliseconds since the start of the run (the clock of
// the --events log, which runs on across resets). Events at the same time
// happen in the order of the lines; text types one character every 20 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/console/keyboard_layout.h"

namespace emu {

enum class ScriptAction { Key, KeyDown, KeyUp, Character, Pointer, Wheel, Frame };

struct ScriptEvent {
  uint64_t time = 0;  // 100 ns units
  ScriptAction action = ScriptAction::Key;
  KeyCombo combo;           // Key
  EFI_KEY key = EfiKeyEsc;  // KeyDown, KeyUp
  char16_t character = 0;   // Character: a keystroke no key of the layout types
  int32_t x = 0, y = 0;
  uint32_t buttons = 0;  // Pointer: GUI_POINTER_BUTTON_* bits
  int32_t wheel = 0;
  std::string name;  // Frame
  int line = 0;
};

inline constexpr uint64_t kScriptTextIntervalMs = 20;

// Parses a script; on failure `error` is "FILE:LINE: what is wrong".
bool ParseScript(const std::string& text, const std::string& fileName, std::vector<ScriptEvent>* events,
                 std::string* error);
bool LoadScript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error);

}  // namespace emu
