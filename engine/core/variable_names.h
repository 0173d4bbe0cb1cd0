// A walk over the firmware's variable names: GetNextVariableName again and
// again, into a pool buffer that grows whenever the firmware asks for a
// larger one.
//
// A firmware store can hand the names out in a cycle (one that holds a
// stale and a fresh copy of a variable finds the stale copy when asked for
// the name after it, and comes round again), so no walk trusts the store
// to end: after kMaxVariableNames names it stops, reports that once as a
// debug text naming its user, and answers false from then on. Users keep
// what they found (a cycle may hand them a name twice).
#pragma once

#include "uefi/uefi.h"

namespace engine {

// Far more than a board's NVRAM holds (some 4400 of the smallest
// variables fill 256 KiB), and still a short wait when the store cycles.
inline constexpr UINTN kMaxVariableNames = 8192;

class VariableNameWalk {
 public:
  // `user` names the walk in the report ("Boot options").
  explicit VariableNameWalk(const CHAR8* user);
  ~VariableNameWalk();
  VariableNameWalk(const VariableNameWalk&) = delete;
  VariableNameWalk& operator=(const VariableNameWalk&) = delete;

  // Moves to the next name: false at the end of the names, on a firmware
  // error, when memory runs out, and at the limit.
  bool Next();
  const CHAR16* Name() const { return name_; }
  UINTN Length() const;  // characters, never past the buffer
  const EFI_GUID& Guid() const { return guid_; }
  // Whether the walk stopped at the limit.
  bool Stopped() const { return stopped_; }

 private:
  const CHAR8* user_;
  CHAR16* name_;
  UINTN capacity_;  // bytes
  UINTN count_ = 0;
  EFI_GUID guid_{};
  bool done_ = false;
  bool stopped_ = false;
};

}  // namespace engine
