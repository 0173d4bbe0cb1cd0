// Input of the engine's text dialogs: one key read with a 50 ms time-out,
// and InputAction, the record every dialog's modal loop takes its next
// action from (a key, 100 ms ticks, or a pointer event).
//
// Keys come from the firmware's key-code input service on the console-in
// handle; without it (OVMF has none) from Simple Text Input Ex, whose key
// data is the key record's first 12 bytes (the physical key is then 0).
// Above TPL_APPLICATION (a prompt run from a notification) the wait polls
// with Stall, since WaitForEvent is not allowed there.
#pragma once

#include "engine/core/key_map.h"
#include "uefi/uefi.h"

namespace engine {

// One key: EFI_SUCCESS with the record; EFI_NOT_READY when none came in
// 50 ms (or only a partial key); EFI_UNSUPPORTED when the console has no
// key input at all. Keys that came with the first one are dropped.
EFI_STATUS ReadKeyWithTimeout(KeyRecord* key);
// Waits for a key for as long as it takes (EFI_UNSUPPORTED without key
// input).
EFI_STATUS WaitForKeyRecord(KeyRecord* key);
// TRUE when the console has key input (key-code service or Simple Text
// Input Ex).
BOOLEAN HaveKeyInput();
// Drops every key waiting.
void DiscardPendingKeys();
// The task priority the caller runs at.
EFI_TPL CurrentTaskPriority();

enum class InputKind : UINT32 { None = 0, Key = 1, Tick = 2, Pointer = 3 };

class InputAction {
 public:
  // A 100 ms periodic timer counts ticks; null when memory or the timer
  // cannot be had.
  static InputAction* Create();
  static void Destroy(InputAction* action);

  // An action already held stays held; else pending ticks; else a key
  // within 50 ms. EFI_UNSUPPORTED: nothing to act on.
  EFI_STATUS GetAction();
  void ClearAction();

  InputKind kind = InputKind::None;
  KeyRecord key{};
  UINT32 ticks = 0;
  PointerRecord pointer{};

 private:
  static VOID EFIAPI OnTick(EFI_EVENT event, VOID* context);
  volatile UINT32 pending_ = 0;
  EFI_EVENT timer_ = nullptr;
};

}  // namespace engine
