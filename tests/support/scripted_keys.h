// Keys that arrive one by one in emulated time, as a user types them: a
// console script built from key names and texts, one step every 300 ms
// from 5 s on (the engine's dialogs drop keys that come in a burst and
// reset the console input when a prompt opens, so keys queued in advance
// would be lost).
#pragma once

#include <string>
#include <vector>

#include "platform/emu/console/consoles.h"
#include "platform/emu/console/script.h"

namespace fwtest {

// Steps: a key name ("ENTER", "DOWN", "F2") or, starting with '=', a text
// typed character by character.
inline emu::ConsoleOptions ScriptedKeys(const std::vector<std::string>& steps, unsigned startMs = 5000) {
  std::string script;
  unsigned at = startMs;
  for (const std::string& s : steps) {
    if (!s.empty() && s[0] == '=') {
      script += "at " + std::to_string(at) + " text \"" + s.substr(1) + "\"\n";
      at += 300 + 150 * static_cast<unsigned>(s.size());
    } else {
      script += "at " + std::to_string(at) + " key " + s + "\n";
      at += 300;
    }
  }
  emu::ConsoleOptions options;
  std::string error;
  emu::ParseScript(script, "keys", &options.script, &error);
  return options;
}

}  // namespace fwtest
