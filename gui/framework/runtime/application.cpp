/*
 * Polls keyboard and pointer and hands their input to tables of registered listeners, without
 * interrupts or threads of its own. Each pass of the main or modal loop fires the requested
 * events, then delivers at most one key and one pointer report, then runs due periodic callbacks.
 * Pointer reports carry only button levels; the held flags turn them into presses, moves and
 * releases. Tables have fixed sizes, a null entry marks a free slot, and lower slots are called
 * first.
 */
#include "gui/framework/runtime/application.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "gui/framework/runtime/clock.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/surface/surface.h"

namespace gui {

namespace {

CApplication* gApplication;

// A key-code record is read at most this often in one pass (a device
// that keeps answering success cannot hold the loop).
constexpr int kMaxKeyReadsPerPass = 4 * kKeyFifoSize;

// With partial keys exposed, a modifier pressed alone arrives as a record with neither scan code
// nor character; it carries no key to deliver.
bool IsPartialKey(const KeyRecord& r) {
  return (r.KeyToggleState & EFI_KEY_STATE_EXPOSED) && r.ScanCode == 0 && r.UnicodeChar == 0;
}

}  // namespace

CApplication* GetApplication() {
  if (gApplication) return gApplication;
  gApplication = new (fw::kPool) CApplication();
  // The pointer is already set here, so a GetApplication call made during Construct gets this
  // object rather than a second one.
  if (gApplication) gApplication->Construct();
  return gApplication;
}

CApplication* ApplicationIfMade() { return gApplication; }

void CApplication::Construct() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!bs || !st || !st->ConsoleInHandle) return;
  VOID* iface = nullptr;
  // The key code protocol is preferred. The extended text input is looked up only when it is
  // missing, so at most one of the two is set.
  if (!EFI_ERROR(bs->HandleProtocol(st->ConsoleInHandle, fw::GuidPtr(kKeyCodeInputProtocolGuid), &iface)) && iface) {
    keyCodeInput_ = static_cast<KEY_CODE_INPUT_PROTOCOL*>(iface);
    return;
  }
  iface = nullptr;
  if (!EFI_ERROR(bs->HandleProtocol(st->ConsoleInHandle, fw::GuidPtr(kEfiSimpleTextInputExProtocolGuid), &iface)))
    textInputEx_ = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(iface);
}

// ---------------------------------------------------------------------------
// The loops.

void CApplication::FireRequestedEvents() {
  if (updateRequested) {
    // Each flag is cleared before its handlers run, so a request made by a handler survives;
    // clearing it afterwards would lose it. The order matters too: a draw requested during the
    // update is done in this pass, one requested by an animation in the next.
    updateRequested = 0;
    FireEventHandlers(kAppEventUpdate);
  } else {
    // The loop's only pause: a scratch surface made and dropped.
    CSurface idle(200, 200);
  }
  if (drawRequested) {
    drawRequested = 0;
    FireEventHandlers(kAppEventDraw);
  }
  if (animationRequested) {
    animationRequested = 0;
    FireEventHandlers(kAppEventAnimation);
  }
}

void CApplication::MainPass() {
  FireRequestedEvents();
  PollKeyboard();
  PollPointer();
  RunPeriodicCallbacks();
}

void CApplication::RunMainLoop() {
  // A quit set before the loop starts is discarded, and one set during a pass takes effect only
  // after the rest of the loop body.
  quit = 0;
  do {
    MainPass();
    if (pageShow.pending) {
      // Pages change here, after the pass, so no listener called by that pass is still running
      // when the views are replaced.
      if (pageShow.show) pageShow.show(pageShow.page, pageShow.focusRecord);
      pageShow.pending = 0;
    }
    // The forms engine's step holds its own gate (a driver call that
    // holds notifications back).
    // FIXME: the forms engine's package-notification queue plugs in here
    // when it exists; until then there is no queue and nothing to apply.
    if (applyPackageNotifications) applyPackageNotifications();
    if (CEventPump* pump = GetEventPump()) pump->DispatchPending();
    if (pointerSource && pointerSource->device && pointerSource->device->Service)
      pointerSource->device->Service(pointerSource->device);
  } while (!quit);
}

void CApplication::RunModalLoop() {
  // Page changes, package notifications and the pointer device's service call are not handled in
  // this loop; they wait until the main loop continues.
  modalDone = 0;
  do {
    MainPass();
    if (CEventPump* pump = GetEventPump()) pump->DispatchPending();
    if (modalSinglePass == 1) modalDone = 1;
  } while (!modalDone);
}

// ---------------------------------------------------------------------------
// Tables.

uint32_t CApplication::AddEventHandler(AppEventTarget* object, uint32_t type, uint32_t argument) {
  // Duplicates are not looked for: an object added twice for one type is called twice.
  for (uint32_t i = 0; i < kEventHandlerSlots; ++i) {
    if (handlers_[i].object) continue;
    handlers_[i] = {object, type, argument};
    return i;
  }
  return kNoSlot;
}

void CApplication::FireEventHandlers(uint32_t type) {
  for (AppEventHandler& h : handlers_)
    if (h.object && h.type == type) h.object->OnAppEvent(type, h.argument);
}

uint32_t CApplication::AddPeriodicCallback(TickTarget* object, int32_t period) {
  // A period of 0 must be refused, because RunPeriodicCallbacks divides by it.
  if (!object || period <= 0) return kNoSlot;
  for (uint32_t i = 0; i < kPeriodicCallbackSlots; ++i) {
    if (periodic_[i].object) continue;
    // Counting from now puts the first Tick one full period after registration.
    periodic_[i] = {object, period, static_cast<int64_t>(NowMilliseconds())};
    return i;
  }
  return kNoSlot;
}

void CApplication::RemovePeriodicCallback(TickTarget* object) {
  for (PeriodicCallback& p : periodic_)
    if (p.object == object) p = {};
}

uint32_t CApplication::AddKeyListener(KeyListener* listener) {
  for (uint32_t i = 0; i < kKeyListenerSlots; ++i) {
    if (keyListeners_[i]) continue;
    keyListeners_[i] = listener;
    return i;
  }
  return kNoSlot;
}

void CApplication::RemoveKeyListener(KeyListener* listener) {
  for (KeyListener*& l : keyListeners_)
    if (l == listener) l = nullptr;
}

uint32_t CApplication::AddPointerListener(PointerListener* listener) {
  if (!listener) return kNoSlot;
  // Registering again returns the existing slot, so a listener does not get each event twice.
  for (uint32_t i = 0; i < kPointerListenerSlots; ++i)
    if (pointerListeners_[i] == listener) return i;
  for (uint32_t i = 0; i < kPointerListenerSlots; ++i) {
    if (pointerListeners_[i]) continue;
    pointerListeners_[i] = listener;
    return i;
  }
  return kNoSlot;
}

void CApplication::RemovePointerListener(PointerListener* listener) {
  for (PointerListener*& l : pointerListeners_)
    if (l == listener) l = nullptr;
}

// ---------------------------------------------------------------------------
// Keyboard.

void CApplication::FillKeyFifo() {
  // Partial keys count as reads but take no room in the queue. Reading stops at the first device
  // error, at a full queue or at the read limit.
  for (int reads = 0; reads < kMaxKeyReadsPerPass && keyFifoCount_ < kKeyFifoSize; ++reads) {
    KeyRecord r = {};
    if (EFI_ERROR(keyCodeInput_->ReadKey(keyCodeInput_, &r))) return;
    if (IsPartialKey(r)) continue;
    // The index wraps: with the head in the last slot and one key queued, the new record goes to
    // slot 0.
    keyFifo_[(keyFifoHead_ + keyFifoCount_) % kKeyFifoSize] = r;
    ++keyFifoCount_;
  }
}

int CApplication::PollKeyboard() {
  if (keyCodeInput_) {
    FillKeyFifo();
    if (!keyFifoCount_) return -1;
    // One key is delivered per call; the others stay queued for later passes.
    lastKey = keyFifo_[keyFifoHead_];
    keyFifoHead_ = (keyFifoHead_ + 1) % kKeyFifoSize;
    --keyFifoCount_;
  } else if (textInputEx_) {
    if (EFI_ERROR(textInputEx_->ReadKeyStrokeEx(textInputEx_, &keyData_))) return -1;
    static_assert(sizeof(EFI_KEY_DATA) == 12, "the key data fills the record's first 12 bytes");
    // Only the leading bytes are replaced; anything in lastKey beyond the key data keeps its
    // previous value.
    fw::MemCopy(&lastKey, &keyData_, sizeof keyData_);
  } else {
    return -1;
  }
  BroadcastKey();
  return 0;
}

void CApplication::BroadcastKey() {
  KeyRecord copy = lastKey;
  engine::KeyAction action = engine::MapKeyToAction(copy);
  for (int i = 0; i < kKeyListenerSlots; ++i)
    if (KeyListener* l = keyListeners_[i]) l->OnKey(action);
}

// ---------------------------------------------------------------------------
// Pointer.

template <class Call>
void CApplication::ToPointerListeners(Call call) {
  // A slot is read when its turn comes: a listener may leave, or make
  // another leave, during a call.
  for (int i = 0; i < kPointerListenerSlots; ++i)
    if (PointerListener* l = pointerListeners_[i]) call(l);
}

int CApplication::PollPointer() {
  if (!pointerSource) return -1;
  if (EFI_ERROR(pointerSource->ReadPointerState(&pointerState))) return -1;
  if (pointerState.wheelUp || pointerState.wheelDown) {
    // The wheel acts as the up and down arrow keys, and up wins if both are reported. The return
    // below means that position and buttons of this report are not evaluated.
    lastKey.ScanCode = pointerState.wheelUp ? SCAN_UP : SCAN_DOWN;
    lastKey.UnicodeChar = 0;
    BroadcastKey();
    return 0;
  }
  pointerX = pointerState.x;
  pointerY = pointerState.y;
  // One button counts per report, left before right before third, even if several are down.
  if (pointerState.leftDown)
    OnLeftButton();
  else if (pointerState.rightDown)
    OnRightButton();
  else if (pointerState.thirdDown)
    OnThirdButton();
  else
    OnPointerMove();
  if (cursor) cursor->MoveCursorTo(static_cast<int32_t>(pointerX), static_cast<int32_t>(pointerY));
  return 0;
}

void CApplication::OnLeftButton() {
  const int32_t x = static_cast<int32_t>(pointerX), y = static_cast<int32_t>(pointerY);
  // A button still held from the last report makes this a move; only the change to held is a
  // press.
  if (leftHeld)
    ToPointerListeners([&](PointerListener* l) { l->Move(x, y, 0); });
  else
    ToPointerListeners([&](PointerListener* l) { l->LeftDown(x, y, 0); });
  // The new press goes out before the old release. The pointer router copes because its LeftDown
  // clears pressedByRight_, so this RightUp leaves the new left press alone.
  if (rightHeld) ToPointerListeners([&](PointerListener* l) { l->RightUp(x, y, 0); });
  leftHeld = 1, rightHeld = 0, thirdHeld = 0;
}

void CApplication::OnRightButton() {
  const int32_t x = static_cast<int32_t>(pointerX), y = static_cast<int32_t>(pointerY);
  if (rightHeld)
    ToPointerListeners([&](PointerListener* l) { l->Move(x, y, 0); });
  else
    ToPointerListeners([&](PointerListener* l) { l->RightDown(x, y, 0); });
  if (leftHeld) ToPointerListeners([&](PointerListener* l) { l->LeftUp(x, y, 0); });
  rightHeld = 1, leftHeld = 0, thirdHeld = 0;
}

void CApplication::OnThirdButton() {
  const int32_t x = static_cast<int32_t>(pointerX), y = static_cast<int32_t>(pointerY);
  ToPointerListeners([&](PointerListener* l) { l->ThirdButton(x, y, 0); });
  if (rightHeld) ToPointerListeners([&](PointerListener* l) { l->RightUp(x, y, 0); });
  // The device shows the third button only once the left one is up: its
  // press ends here, or the router would take later moves as a drag.
  if (leftHeld) ToPointerListeners([&](PointerListener* l) { l->LeftUp(x, y, 0); });
  thirdHeld = 1, leftHeld = 0, rightHeld = 0;
}

void CApplication::OnPointerMove() {
  const int32_t x = static_cast<int32_t>(pointerX), y = static_cast<int32_t>(pointerY);
  // The release must precede the move, because the router's Move erases the press point. Pressed
  // at (300, 200) and released at (305, 203), it is a click; with the move first, the distance
  // would be measured from (-1, -1) and the click lost.
  if (leftHeld) ToPointerListeners([&](PointerListener* l) { l->LeftUp(x, y, 0); });
  if (rightHeld) ToPointerListeners([&](PointerListener* l) { l->RightUp(x, y, 0); });
  ToPointerListeners([&](PointerListener* l) { l->Move(x, y, 0); });
  leftHeld = 0, rightHeld = 0, thirdHeld = 0;
}

void CApplication::ResetPointerHover() {
  ToPointerListeners([](PointerListener* l) { l->ResetHover(); });
}

void CApplication::CancelPointerPress() {
  // The listener in slot 0 stays registered. The others are cancelled and dropped, and must
  // register again to get further events.
  if (pointerListeners_[0]) pointerListeners_[0]->CancelPress();
  for (int i = 1; i < kPointerListenerSlots; ++i) {
    if (PointerListener* l = pointerListeners_[i]) {
      l->CancelPress();
      pointerListeners_[i] = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------
// Periodic callbacks.

void CApplication::RunPeriodicCallbacks() {
  const uint32_t now = static_cast<uint32_t>(NowMilliseconds());
  for (PeriodicCallback& p : periodic_) {
    TickTarget* object = p.object;
    if (!object) continue;
    // Unsigned 32-bit subtraction stays right when the clock's low half wraps: last 0xFFFFFFF0 and
    // now 0x10 give 32 ms.
    const int32_t elapsed = static_cast<int32_t>(now - static_cast<uint32_t>(p.last));
    if (elapsed < p.period) continue;
    const int32_t due = elapsed / p.period;
    // With period 100 and 350 ms elapsed, 3 periods are due. Runs beyond the limit are dropped,
    // not postponed, since the time below advances by due and not by runs; the remaining 50 ms
    // count towards the next period.
    const int32_t runs = due < kMaxCatchUpPeriods ? due : kMaxCatchUpPeriods;
    for (int32_t i = 0; i < runs && p.object; ++i) p.object->Tick();
    // If Tick removed its object and the slot was reused, the newcomer keeps its own start time.
    if (p.object == object) p.last += static_cast<int64_t>(due) * p.period;
  }
}

// ---------------------------------------------------------------------------
// Broadcasts to the key listeners.

void CApplication::RegisterFocusable(CView* view, bool enabled) {
  // Registrations are only passed on, not stored: a key listener added later does not learn of
  // views registered before it.
  for (KeyListener* l : keyListeners_)
    if (l) l->AddFocusable(view, enabled);
}

void CApplication::FocusFirst() {
  for (KeyListener* l : keyListeners_)
    if (l) l->FocusFirst();
}

void CApplication::ClearFocusables() {
  for (KeyListener* l : keyListeners_)
    if (l) l->Clear();
}

void CApplication::SetFocus(CView* view) {
  // Every key listener is asked, with no stop at the first that accepts.
  for (KeyListener* l : keyListeners_)
    if (l) l->SetFocus(view);
}

}  // namespace gui
