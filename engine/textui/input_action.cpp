/*
 * Reads console keys under a 50 ms limit and turns them, together with the ticks of a periodic
 * timer, into one action at a time for a dialog loop. The timer callback adds to a pending count,
 * which GetAction collects before it tries the keyboard. An action stays held until ClearAction,
 * so a loop has to clear it before asking for the next one.
 */
#include "engine/textui/input_action.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/console_keys.h"
#include "engine/core/engine_state.h"
#include "engine/core/util_services.h"
#include "uefi/board/key_code_input.h"
#include "uefi/protocols/simple_text.h"

namespace engine {

namespace {

constexpr UINT64 kKeyTimeout = 500000;   // 50 ms in 100 ns units
constexpr UINT64 kTickPeriod = 1000000;  // 100 ms
constexpr UINTN kPollStepUs = 10000;
constexpr UINTN kMaxDroppedKeys = 16;

using KeyInput = ConsoleKeySource;

bool IsPartial(const KeyRecord& k) { return k.ScanCode == 0 && k.UnicodeChar == 0; }

// Waits up to 50 ms for the key event.
void WaitForKeyEvent(const KeyInput& input) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_EVENT keyEvent = input.WaitEvent();
  if (CurrentTaskPriority() > TPL_APPLICATION || !keyEvent) {
    // The step is in microseconds and the limit in 100 ns units, hence the factor 10: 500000 /
    // 100000 gives five passes of 10 ms. Without an event the loop simply sleeps them out.
    for (UINT64 waited = 0; waited < kKeyTimeout; waited += kPollStepUs * 10) {
      if (keyEvent && bs->CheckEvent(keyEvent) == EFI_SUCCESS) return;
      bs->Stall(kPollStepUs);
    }
    return;
  }
  EFI_EVENT timer = nullptr;
  if (EFI_ERROR(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &timer))) {
    bs->Stall(kKeyTimeout / 10);
    return;
  }
  bs->SetTimer(timer, TimerRelative, kKeyTimeout);
  EFI_EVENT events[2] = {keyEvent, timer};
  UINTN index = 0;
  // Whichever event fires first ends the wait; the index is not needed because the caller reads
  // the source again either way.
  bs->WaitForEvent(2, events, &index);
  bs->CloseEvent(timer);
}

}  // namespace

EFI_TPL CurrentTaskPriority() {
  // RaiseTPL returns the priority it replaces, so raising and restoring at once reveals it.
  EFI_TPL old = fw::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  fw::gBootServices->RestoreTPL(old);
  return old;
}

EFI_STATUS ReadKeyWithTimeout(KeyRecord* key) {
  KeyInput input;
  if (!key || !input.Open()) return EFI_UNSUPPORTED;
  ++gDialogKeyWaits;
  EFI_STATUS status = input.Read(key);
  if (status == EFI_NOT_READY) {
    WaitForKeyEvent(input);
    status = input.Read(key);
  }
  --gDialogKeyWaits;
  if (EFI_ERROR(status)) return EFI_NOT_READY;
  if (IsPartial(*key)) return EFI_NOT_READY;
  // Records that came with this key (a held key's repeats) are dropped.
  for (UINTN n = 0; n < kMaxDroppedKeys; ++n) {
    KeyRecord more;
    if (EFI_ERROR(input.Read(&more)) || IsPartial(more)) break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS WaitForKeyRecord(KeyRecord* key) {
  for (;;) {
    EFI_STATUS status = ReadKeyWithTimeout(key);
    if (status != EFI_NOT_READY) return status;
  }
}

BOOLEAN HaveKeyInput() {
  KeyInput input;
  return input.Open();
}

void DiscardPendingKeys() {
  KeyInput input;
  if (!input.Open()) return;
  KeyRecord k;
  // The limit of 64 ends the loop even if the source keeps delivering keys.
  for (UINTN n = 0; n < 64 && !EFI_ERROR(input.Read(&k)); ++n) {
  }
}

VOID EFIAPI InputAction::OnTick(EFI_EVENT, VOID* context) {
  auto* self = static_cast<InputAction*>(context);
  self->pending_ = self->pending_ + 1;
}

InputAction* InputAction::Create() {
  auto* action = new (fw::kPool) InputAction();
  if (!action) return nullptr;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (EFI_ERROR(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &OnTick, action, &action->timer_)) ||
      EFI_ERROR(bs->SetTimer(action->timer_, TimerPeriodic, kTickPeriod))) {
    Destroy(action);
    return nullptr;
  }
  return action;
}

void InputAction::Destroy(InputAction* action) {
  if (!action) return;
  // The timer goes first, since its callback writes to the action through the context pointer.
  if (action->timer_) fw::gBootServices->CloseEvent(action->timer_);
  fw::Delete(action);
}

EFI_STATUS InputAction::GetAction() {
  if (kind != InputKind::None) return EFI_SUCCESS;
  // Ticks that piled up are reported as one action: three of them give ticks = 3.
  if (pending_) {
    kind = InputKind::Tick;
    ticks = pending_;
    pending_ = 0;
    return EFI_SUCCESS;
  }
  // A time-out and a console without keys both end here as EFI_UNSUPPORTED; HaveKeyInput tells
  // them apart.
  if (EFI_ERROR(ReadKeyWithTimeout(&key))) return EFI_UNSUPPORTED;
  kind = InputKind::Key;
  return EFI_SUCCESS;
}

void InputAction::ClearAction() {
  kind = InputKind::None;
  key = KeyRecord{};
  ticks = 0;
  pointer = PointerRecord{};
}

}  // namespace engine
