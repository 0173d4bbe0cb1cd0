/*
 * Stamps each event with the emulated time, keeps the line in memory and, while a file is open,
 * appends and flushes it there; Contains searches only the lines in memory.
 */
#include "platform/emu/event_log.h"

namespace emu {

EventLog::~EventLog() {
  if (file_) std::fclose(file_);
}

bool EventLog::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void EventLog::Write(const std::string& event) {
  // Time comes in 100 ns units: 25,000 give 2 ms. Without a time source the stamp is 0.
  uint64_t ms = now_ ? now_() / 10'000 : 0;
  std::string line = std::to_string(ms) + "ms " + event;
  lines_.push_back(line);
  if (file_) {
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
}

bool EventLog::Contains(const std::string& fragment) const {
  for (auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void EventLog::Flush() {
  if (file_) std::fflush(file_);
}

std::string HexByte(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::string HexValue(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", (unsigned long long)v);
  return buf;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // A raw newline would split one event over two log lines.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace emu
