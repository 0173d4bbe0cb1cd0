// The text form of the emulated board's non-volatile store (--nvram FILE):
// what the file holds, parsed strictly and written back so that the parser
// reads exactly what was written.
//
// One record a line; blank and whitespace-only lines are ignored, and a
// line whose first word starts with '#' is a comment. Words are separated
// by spaces or tabs; a line may end in CR LF.
//   var <GUID> <attributes: 1-8 hex digits> <name> <data: hex digit pairs, or
//   -> cmos <512 hex digits> rtc-offset <seconds: decimal, '-' for negative>
// Names are UTF-8 with %XX escapes for the space, '%' and control bytes.
// Every record line ends with a line feed: a file cut short in its last
// line is refused. A store has at most one cmos and one rtc-offset record
// and one variable of a name and GUID.
//
// ParseStore fails on the first line it cannot take whole, with
// "FILE:LINE: what is wrong" (a long bad word shown as a short excerpt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu {

struct Variable {
  std::u16string name;
  EFI_GUID guid;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

inline constexpr size_t kCmosBytes = 256;
// The RTC offset the clock can use: a little over the years SetTime takes
// (1900-9999) either side of the board's base time.
inline constexpr int64_t kMaxRtcOffsetSeconds = 320'000'000'000;

struct StoreContent {
  std::vector<Variable> variables;  // in file order
  std::vector<uint8_t> cmos = std::vector<uint8_t>(kCmosBytes, 0);
  int64_t rtcOffsetSeconds = 0;
  // The 1-based line of each variable, for later checks to name (parsed
  // stores only).
  std::vector<int> lines;
};

bool ParseStore(const std::string& text, const std::string& fileName, StoreContent* out, std::string* error);
// The file's text; non-volatile variables only.
std::string FormatStore(const std::vector<Variable>& variables, const std::vector<uint8_t>& cmos,
                        int64_t rtcOffsetSeconds);

}  // namespace emu
