// The emulated variable store, with the attribute rules of the UEFI
// specification. Non-volatile variables (and the battery-backed CMOS and
// RTC offset) live in a text file (nvram_format.h) that survives resets and
// runs; volatile variables live only as long as the boot.
//
// The file is only ever replaced whole (host_file.h): a write that fails
// leaves the old file and the store as they were, and SetVariable answers
// EFI_DEVICE_ERROR, as a firmware does when its flash fails. A file that
// does not load whole is never written: the store stays closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/emu/host_file.h"
#include "platform/emu/nvram_format.h"
#include "uefi/uefi.h"

namespace emu {

struct NvramLimits {
  uint64_t nonVolatileStorage = 256 * 1024;
  uint64_t volatileStorage = 128 * 1024;
  uint64_t maxVariableSize = 64 * 1024;  // header, name and data of one variable
};

// Faults a test or a run injects into the non-volatile store, to see
// what the firmware does when its flash fails part-way. A write that
// meets one changes nothing and is reported through Nvram::onFault.
struct NvramFaults {
  // After this many successful non-volatile writes (sets and deletes) of
  // the boot, every further one fails with EFI_DEVICE_ERROR; -1: never.
  int64_t failAfterWrites = -1;
  // A non-volatile write whose new copy does not fit beside what is in use
  // (as in a flash store, which writes the new copy before it drops the
  // old one) within this many bytes fails with EFI_OUT_OF_RESOURCES (a
  // full store); deletes always work. 0: no such limit.
  uint64_t failPastBytes = 0;
};

class Nvram {
 public:
  Nvram();
  // Loads the file (a symbolic link: its target); a missing file is
  // created from the defaults (the callback fills a fresh store), and so is
  // an in-memory store (an empty path). False when the path is no regular
  // file, cannot be read or written, or its content does not parse whole or
  // exceeds the limits (set those first): the store then stays closed and
  // refuses every write. With `lock`, the file's lock (FILE.lock beside
  // it) is taken before it is read: another process holding it fails the
  // open.
  bool Open(const std::string& path, const std::function<void(Nvram&)>& defaults, FileProblem* problem,
            HostFileLock* lock = nullptr);
  bool IsOpen() const { return open_; }
  // The file written (a symbolic link resolved); empty for a store in memory.
  const std::string& file() const { return file_; }
  void SetLimits(const NvramLimits& limits) { limits_ = limits; }
  void SetFaults(const NvramFaults& faults) { faults_ = faults; }
  const NvramFaults& faults() const { return faults_; }
  // Successful non-volatile writes so far.
  uint64_t nonVolatileWrites() const { return nvWrites_; }
  // Bytes the non-volatile variables take (names, data and headers).
  uint64_t NonVolatileBytes() const { return Used(true); }

  EFI_STATUS Get(const CHAR16* name, const EFI_GUID* guid, uint32_t* attributes, UINTN* size, void* data);
  EFI_STATUS GetNextName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid);
  EFI_STATUS Set(const CHAR16* name, const EFI_GUID* guid, uint32_t attributes, UINTN size, const void* data);
  EFI_STATUS Query(uint32_t attributes, uint64_t* maxStorage, uint64_t* remaining, uint64_t* maxSize);

  // Host-side access for the board's defaults and for tests. Put refuses
  // an empty name or one holding U+0000, which no file can keep.
  bool Put(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes, const std::vector<uint8_t>& data);
  const Variable* Find(const std::u16string& name, const EFI_GUID& guid) const;
  const std::vector<Variable>& All() const { return vars_; }

  // Battery-backed state kept in the same file.
  std::vector<uint8_t>& Cmos() { return cmos_; }
  int64_t rtcOffsetSeconds = 0;
  // Writes the file now (after a change to the CMOS or the RTC offset);
  // false, after onWriteFailed, when it could not be written.
  bool Flush();
  // Called after each change of an NV variable: the runtime services can
  // count writes (tests check flash wear) or the board can react.
  std::function<void(const Variable&, bool deleted)> onWrite;
  // Called with the reason when a write of the file failed.
  std::function<void(const std::string&)> onWriteFailed;
  // Called when an injected fault refused a write: the variable's name,
  // the fault ("after-writes N" or "store-full BYTES").
  std::function<void(const std::u16string&, const std::string&)> onFault;
  bool atRuntime = false;  // after ExitBootServices

 private:
  static uint64_t Cost(const Variable& v);
  uint64_t Used(bool nonVolatile) const;
  std::vector<Variable>::iterator Lookup(const CHAR16* name, const EFI_GUID& guid);
  bool OpenFile(const std::string& path, const std::function<void(Nvram&)>& defaults, FileProblem* problem,
                HostFileLock* lock);
  bool CheckLimits(const std::vector<int>& lines, FileProblem* problem) const;

  std::vector<Variable> vars_;
  std::vector<uint8_t> cmos_;
  std::string path_, file_;
  bool open_ = false;
  NvramLimits limits_;
  NvramFaults faults_;
  uint64_t nvWrites_ = 0;
  // The injected fault a non-volatile write meets that needs `needed`
  // bytes for its new copy (0: a delete); empty when none.
  std::string InjectedFault(uint64_t needed) const;
};

}  // namespace emu
