// Which form set the engine is calling into: while the engine calls a
// driver's configuration code (a callback, a configuration read), the
// form set's HII handle and the variable concerned are pushed here, so
// that a driver calling back into the browser (BrowserCallback) and the
// configuration routines know whose values are meant.
//
// The stack holds kCallbackContextDepth entries. A push beyond them is
// counted, so that pops stay paired, but leaves the context unknown (null
// handle) until it is popped again, and the driver call it was pushed for
// fails with EFI_OUT_OF_RESOURCES (CallDriverCallback and the
// configuration reads check the depth): a driver nesting calls that deep
// gets no browser data rather than another form set's.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINT32 kCallbackContextDepth = 10;

// The top entry (null and 0 while the stack is empty).
extern EFI_HII_HANDLE gCallbackFormSetHandle;
extern UINT32 gCallbackVariableIndex;

// A non-null handle pushes (handle, index); a null handle pops (nothing at
// depth 0).
void PushCallbackContext(EFI_HII_HANDLE handle, UINT32 variableIndex);
inline void PopCallbackContext() { PushCallbackContext(nullptr, 0); }
UINT32 CallbackContextDepth();

// Pushes for the length of a scope.
class CallbackContextScope {
 public:
  CallbackContextScope(EFI_HII_HANDLE handle, UINT32 variableIndex) : pushed_(handle != nullptr) {
    PushCallbackContext(handle, variableIndex);
  }
  ~CallbackContextScope() {
    if (pushed_) PopCallbackContext();
  }
  CallbackContextScope(const CallbackContextScope&) = delete;
  CallbackContextScope& operator=(const CallbackContextScope&) = delete;

 private:
  bool pushed_;
};

}  // namespace engine
