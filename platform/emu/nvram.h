// The emulated variable store, with the attribute rules of the UEFI
// specification. Non-volatile variables (and the battery-backed CMOS and
// RTC offset) live in a text file that survives resets and runs; volatile
// variables live only as long as the boot.
//
// File format, one record a line ('#' starts a comment):
//   var <GUID> <attributes, hex> <name> <data, hex>
//   cmos <512 hex digits>
//   rtc-offset <seconds, signed decimal>
// Names are UTF-8 with %XX escapes for space, '%' and control bytes.
#pragma once

#include <cstdint>
#include <functional>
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

struct NvramLimits {
  uint64_t nonVolatileStorage = 256 * 1024;
  uint64_t volatileStorage = 128 * 1024;
  uint64_t maxVariableSize = 64 * 1024;  // header, name and data of one variable
};

class Nvram {
 public:
  Nvram();
  // Loads the file; a missing file is created from the defaults (the
  // callback fills a fresh store). Returns false on a malformed file.
  bool Open(const std::string& path, const std::function<void(Nvram&)>& defaults, std::string* error);
  void SetLimits(const NvramLimits& limits) { limits_ = limits; }

  EFI_STATUS Get(const CHAR16* name, const EFI_GUID* guid, uint32_t* attributes, UINTN* size, void* data);
  EFI_STATUS GetNextName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid);
  EFI_STATUS Set(const CHAR16* name, const EFI_GUID* guid, uint32_t attributes, UINTN size, const void* data);
  EFI_STATUS Query(uint32_t attributes, uint64_t* maxStorage, uint64_t* remaining, uint64_t* maxSize);

  // Host-side access for the board's defaults and for tests.
  void Put(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes, const std::vector<uint8_t>& data);
  const Variable* Find(const std::u16string& name, const EFI_GUID& guid) const;
  const std::vector<Variable>& All() const { return vars_; }

  // Battery-backed state kept in the same file.
  std::vector<uint8_t>& Cmos() { return cmos_; }
  int64_t rtcOffsetSeconds = 0;
  // Writes the file now (after a change to the CMOS or the RTC offset).
  bool Flush();
  // Called after each change of an NV variable: the runtime services can
  // count writes (tests check flash wear) or the board can react.
  std::function<void(const Variable&, bool deleted)> onWrite;
  bool atRuntime = false;  // after ExitBootServices

 private:
  static uint64_t Cost(const Variable& v);
  uint64_t Used(bool nonVolatile) const;
  std::vector<Variable>::iterator Lookup(const CHAR16* name, const EFI_GUID& guid);

  std::vector<Variable> vars_;
  std::vector<uint8_t> cmos_;
  std::string path_;
  NvramLimits limits_;
};

}  // namespace emu
