// The machine's event log (--events FILE): one line per machine event,
//   <emulated milliseconds>ms <event> [arguments]
// The events and their arguments are listed in docs/emulator.md; tests and
// acceptance scripts read them to see what the firmware did.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace emu {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  // Appends to the file (the run's boots share one log).
  bool Open(const std::string& path);
  void SetTimeSource(std::function<uint64_t()> now100ns) { now_ = std::move(now100ns); }
  void Write(const std::string& event);
  // Every line written by this machine (tests read them directly).
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(const std::string& fragment) const;
  void Flush();

 private:
  FILE* file_ = nullptr;
  std::function<uint64_t()> now_;
  std::vector<std::string> lines_;
};

std::string HexByte(uint8_t v);              // 0x1A
std::string HexValue(uint64_t v);            // 0x1A2B (no padding)
std::string Quote(const std::string& text);  // "text" with \" and \\ escaped

}  // namespace emu
