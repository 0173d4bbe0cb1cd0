/*
 * Keeps a fixed stack of call contexts and republishes its top in two globals after every push or
 * pop.
 */
#include "engine/forms/callback_context.h"

namespace engine {

EFI_HII_HANDLE gCallbackFormSetHandle;
UINT32 gCallbackVariableIndex;

namespace {

EFI_HII_HANDLE gHandles[kCallbackContextDepth];
UINT32 gIndices[kCallbackContextDepth];
UINT32 gDepth;  // may pass kCallbackContextDepth: the pushes not stored

// At depth 11 the top was never stored, so the globals are cleared; one pop makes slot 9 current
// again.
void TakeTop() {
  if (gDepth == 0 || gDepth > kCallbackContextDepth) {
    gCallbackFormSetHandle = nullptr;
    gCallbackVariableIndex = 0;
    return;
  }
  gCallbackFormSetHandle = gHandles[gDepth - 1];
  gCallbackVariableIndex = gIndices[gDepth - 1];
}

}  // namespace

void PushCallbackContext(EFI_HII_HANDLE handle, UINT32 variableIndex) {
  if (!handle) {
    if (gDepth) --gDepth;
  } else {
    if (gDepth < kCallbackContextDepth) {
      gHandles[gDepth] = handle;
      gIndices[gDepth] = variableIndex;
    }
    // Saturates, since wrapping to 0 would make a full stack look empty.
    if (gDepth != ~UINT32(0)) ++gDepth;
  }
  TakeTop();
}

UINT32 CallbackContextDepth() { return gDepth; }

}  // namespace engine
