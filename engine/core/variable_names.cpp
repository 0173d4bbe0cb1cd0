/*
 * Each call to Next hands the last name and GUID back to the firmware, so name_ and guid_ are both
 * the walk's position and its current result. Once done_ is set, Next returns false without
 * calling the firmware.
 */
#include "engine/core/variable_names.h"

#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"

namespace engine {

namespace {
constexpr UINTN kFirstCapacity = 80;  // bytes: most names fit
}  // namespace

// The zeroed buffer matters: an empty name is what starts the enumeration.
VariableNameWalk::VariableNameWalk(const CHAR8* user)
    : user_(user), name_(static_cast<CHAR16*>(fw::PoolAllocZero(kFirstCapacity))), capacity_(kFirstCapacity) {
  if (!name_ || !fw::gRuntimeServices) done_ = true;
}

VariableNameWalk::~VariableNameWalk() { fw::PoolFree(name_); }

UINTN VariableNameWalk::Length() const {
  UINTN n = 0;
  while (name_ && n < capacity_ / sizeof(CHAR16) && name_[n]) ++n;
  return n;
}

bool VariableNameWalk::Next() {
  if (done_) return false;
  if (count_ == kMaxVariableNames) {
    done_ = stopped_ = true;
    CHAR8 line[120];
    EngineAsciiSPrint(line, sizeof line, "%a: the variable names did not end; the walk stopped after %d", user_,
                      static_cast<int>(kMaxVariableNames));
    EngineReportDebugText(line);
    return false;
  }
  for (;;) {
    UINTN size = capacity_;
    EFI_STATUS status = fw::gRuntimeServices->GetNextVariableName(&size, name_, &guid_);
    // Requiring a larger size keeps a firmware that asks for no more room from looping here
    // forever. If growing fails, status is still an error and ends the walk below.
    if (status == EFI_BUFFER_TOO_SMALL && size > capacity_) {
      // Grow as asked, keeping the name the walk continues from.
      void* grown = fw::PoolRealloc(name_, capacity_, size);
      if (grown) {
        name_ = static_cast<CHAR16*>(grown);
        capacity_ = size;
        continue;
      }
    }
    if (EFI_ERROR(status)) {  // EFI_NOT_FOUND: the end of the names
      done_ = true;
      return false;
    }
    ++count_;
    return true;
  }
}

}  // namespace engine
