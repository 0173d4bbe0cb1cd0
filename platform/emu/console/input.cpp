// The emulated keyboard (Simple Text Input, Simple Text Input Ex and the
// key-code input service over one key buffer) and pointing devices (a USB
// tablet with Absolute Pointer, a PS/2 mouse with Simple Pointer).
#include <algorithm>
#include <cstdio>

#include "engine/core/key_map.h"
#include "platform/emu/console/console_internal.h"
#include "platform/emu/device_path_text.h"
#include "uefi/board/gui_pointer.h"

namespace emu {

namespace {

// Keys wait, in order, until the driver reads them: a burst typed (or
// scripted) faster than the driver polls all arrives. The bound only stops
// a run whose driver never reads from growing without end.
constexpr size_t kKeyBufferSize = 65536;
// Bounds each pointer queue. When it is full a new state is dropped, although one that can be
// folded into the last entry still gets in.
constexpr size_t kPointerQueueSize = 256;
// These masks cover the left and right key together, so a nonzero AND means that at least one of
// them is down.
constexpr uint32_t kShiftBits = EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;
constexpr uint32_t kControlBits = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
constexpr uint32_t kAltBits = EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED;

// --- Simple Text Input
EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN) {
  // The flag for extended verification is ignored; both kinds of reset do the same.
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->Reset() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI InReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* key) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  if (!k || !key) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA data;
  EFI_STATUS s = k->Read(&data, nullptr, true);
  // Copied only on success. Read fills data on EFI_NOT_READY too, but this protocol has no place
  // for the key state.
  if (!EFI_ERROR(s)) *key = data.Key;
  return s;
}

// --- Simple Text Input Ex
EFI_STATUS EFIAPI ExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, BOOLEAN) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->Reset() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExReadKey(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, EFI_KEY_DATA* data) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  if (!k || !data) return EFI_INVALID_PARAMETER;
  // The caller's structure goes straight to Read, so it receives the current shift and toggle
  // state even with EFI_NOT_READY. Partial keys are passed on here.
  return k->Read(data, nullptr, false);
}
EFI_STATUS EFIAPI ExSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, EFI_KEY_TOGGLE_STATE* state) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->SetState(state) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExRegister(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, EFI_KEY_DATA* data, EFI_KEY_NOTIFY_FUNCTION fn,
                             VOID** handle) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->RegisterNotify(data, fn, handle) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI ExUnregister(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* This, VOID* handle) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->UnregisterNotify(handle) : EFI_INVALID_PARAMETER;
}

// --- Key-code input
EFI_STATUS EFIAPI KcReset(KEY_CODE_INPUT_PROTOCOL* This, BOOLEAN) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->Reset() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI KcReadKey(KEY_CODE_INPUT_PROTOCOL* This, KeyRecord* record) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  if (!k || !record) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA data;
  uint32_t physical = 0;
  EFI_STATUS s = k->Read(&data, &physical, false);
  // The caller's record stays untouched when no key is waiting, unlike the structure in ExReadKey.
  if (EFI_ERROR(s)) return s;
  *record = KeyRecord{};
  record->ScanCode = data.Key.ScanCode;
  record->UnicodeChar = data.Key.UnicodeChar;
  record->KeyShiftState = data.KeyState.KeyShiftState;
  record->KeyToggleState = data.KeyState.KeyToggleState;
  record->PhysicalKey = physical;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI KcSetState(KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_TOGGLE_STATE* state) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->SetState(state) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI KcRegister(KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_DATA* data, EFI_KEY_NOTIFY_FUNCTION fn,
                             VOID** handle) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->RegisterNotify(data, fn, handle) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI KcUnregister(KEY_CODE_INPUT_PROTOCOL* This, VOID* handle) {
  KeyboardDevice* k = PartOf<KeyboardDevice>(This);
  return k ? k->UnregisterNotify(handle) : EFI_INVALID_PARAMETER;
}

// Wait events: the notification signals the event while a key is ready.
VOID EFIAPI KeyWaitNotify(EFI_EVENT event, VOID* context) {
  auto* c = static_cast<KeyboardDevice::Wait*>(context);
  // The context tells which reader is waiting. A partial key must not wake a Simple Text Input
  // reader, whose Read would drop it and find nothing.
  if (c->keyboard->KeyReady(c->forTextIn)) Machine::Current().events().Signal(event);
}
VOID EFIAPI KeyNotifyDispatch(EFI_EVENT, VOID* context) { static_cast<KeyboardDevice*>(context)->RunNotifications(); }

// Decides whether two registrations are the same, so it compares the states exactly, even those
// not marked valid. NotifyMatches is looser and compares a registration with a stroke.
bool SameKey(const EFI_KEY_DATA& a, const EFI_KEY_DATA& b) {
  return a.Key.ScanCode == b.Key.ScanCode && a.Key.UnicodeChar == b.Key.UnicodeChar &&
         a.KeyState.KeyShiftState == b.KeyState.KeyShiftState && a.KeyState.KeyToggleState == b.KeyState.KeyToggleState;
}

// A registered key matches a stroke: same key; shift and toggle state only
// when the registration marks them valid.
bool NotifyMatches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& stroke) {
  if (registered.Key.ScanCode != stroke.Key.ScanCode || registered.Key.UnicodeChar != stroke.Key.UnicodeChar)
    return false;
  // Once marked valid, the entire shift state must be equal, so a registration for left control
  // does not match right control. Press removes the shift bits from a shifted character: an "A"
  // typed with shift matches a valid state without shift bits.
  if ((registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      registered.KeyState.KeyShiftState != stroke.KeyState.KeyShiftState)
    return false;
  if ((registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      registered.KeyState.KeyToggleState != stroke.KeyState.KeyToggleState)
    return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keyboard

KeyboardDevice::KeyboardDevice(ConsoleSystem& owner) : owner_(owner) {
  Machine& m = owner_.machine();
  in_.protocol.Reset = InReset;
  in_.protocol.ReadKeyStroke = InReadKey;
  in_.part = this;
  ex_.protocol.Reset = ExReset;
  ex_.protocol.ReadKeyStrokeEx = ExReadKey;
  ex_.protocol.SetState = ExSetState;
  ex_.protocol.RegisterKeyNotify = ExRegister;
  ex_.protocol.UnregisterKeyNotify = ExUnregister;
  ex_.part = this;
  keyCode_.protocol.Reset = KcReset;
  keyCode_.protocol.ReadKey = KcReadKey;
  keyCode_.protocol.SetState = KcSetState;
  keyCode_.protocol.RegisterKeyNotify = KcRegister;
  keyCode_.protocol.UnregisterKeyNotify = KcUnregister;
  keyCode_.part = this;
  // Each record is the context of a wait event. exWait_ serves both the Ex and the key-code event,
  // because both of those readers accept partial keys.
  textInWait_ = {this, true};
  exWait_ = {this, false};
  m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyWaitNotify, &textInWait_, nullptr, &in_.protocol.WaitForKey);
  m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyWaitNotify, &exWait_, nullptr, &ex_.protocol.WaitForKeyEx);
  m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyWaitNotify, &exWait_, nullptr, &keyCode_.protocol.WaitForKey);
  // Queue only signals this event; the registered functions run later from KeyNotifyDispatch at
  // TPL_CALLBACK, not inside the key press.
  m.events().Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, KeyNotifyDispatch, this, nullptr, &notifyEvent_);
  // The function captures this device, so the destructor has to take it out again.
  m.devices().keyboardByteWaiting = [this] { return !queue_.empty(); };
}

KeyboardDevice::~KeyboardDevice() {
  Machine& m = owner_.machine();
  m.devices().keyboardByteWaiting = nullptr;
  // The events carry pointers into this object and must be closed before it goes away. Those that
  // were not created are null and skipped.
  for (EFI_EVENT e : {in_.protocol.WaitForKey, ex_.protocol.WaitForKeyEx, keyCode_.protocol.WaitForKey, notifyEvent_})
    if (e) m.events().Close(e);
}

// The valid bit is set even with no modifier down, so a reader can tell "none held" from "not
// reported".
uint32_t KeyboardDevice::ShiftState() const { return EFI_SHIFT_STATE_VALID | modifiers_; }

uint8_t KeyboardDevice::ToggleState() const {
  return uint8_t(EFI_TOGGLE_STATE_VALID | toggles_ | (exposed_ ? EFI_KEY_STATE_EXPOSED : 0));
}

void KeyboardDevice::Queue(const EFI_KEY_DATA& data, uint32_t physical) {
  // A stroke that does not fit is dropped before the registrations are searched, so it triggers no
  // notification either.
  if (queue_.size() >= kKeyBufferSize) return;
  queue_.push_back(Stroke{data, physical});
  bool any = false;
  for (auto& n : notifies_)
    if (NotifyMatches(n->key, data)) {
      // The function is stored together with the stroke, so a pending call no longer depends on
      // its registration and still runs if that is removed first.
      pendingNotify_.emplace_back(n->fn, data);
      any = true;
    }
  // One signal is enough for several matches, since RunNotifications empties the whole list.
  if (any) owner_.machine().events().Signal(notifyEvent_);
}

// Turns a physical key into at most one stroke. Modifiers and locks change the state and give a
// stroke only when partial keys are exposed; other keys become a character or a scan code. Unknown
// keys are ignored.
void KeyboardDevice::Press(EFI_KEY key) {
  const KeyInfo* info = FindKey(key);
  if (!info) return;
  // A key pressed again while held is a repeat. It queues another character but must not flip a
  // lock again or report another partial key.
  bool repeat = std::find(held_.begin(), held_.end(), key) != held_.end();
  if (!repeat) held_.push_back(key);
  EFI_KEY_DATA d{};
  if (info->modifier || info->toggle) {
    if (info->modifier) modifiers_ |= info->modifier;
    if (info->toggle && !repeat) toggles_ ^= info->toggle;
    if (exposed_ && !repeat) {  // a partial key: the state changed, no key
      d.KeyState = {ShiftState(), ToggleState()};
      Queue(d, key);
    }
    return;
  }
  bool numLock = toggles_ & EFI_NUM_LOCK_ACTIVE;
  // The keypad's period key acts as Del while num lock is off, so it completes the combination
  // too. The key is logged before the reset, which keeps the two in order in the log.
  if ((key == EfiKeyDel || (key == EfiKeyPeriod && !numLock)) && (modifiers_ & kControlBits) &&
      (modifiers_ & kAltBits)) {
    owner_.machine().log().Write("key " + KeyComboName(modifiers_, key));
    owner_.machine().Reset(EfiResetWarm, "ctrl-alt-del");
  }
  uint32_t shiftState = ShiftState();
  // Num lock decides between the keypad's character and its navigation scan code.
  if (info->keypad) {
    if (numLock)
      d.Key.UnicodeChar = info->normal;
    else
      d.Key.ScanCode = info->keypadScan;
  } else if (info->scan != SCAN_NULL) {
    d.Key.ScanCode = info->scan;
  } else {
    // Caps lock inverts shift for letters only: with caps lock on, shift and A give "a", while
    // shift and 1 still give the shifted character.
    bool upper = (modifiers_ & kShiftBits) != 0;
    if (info->letter && (toggles_ & EFI_CAPS_LOCK_ACTIVE)) upper = !upper;
    d.Key.UnicodeChar = upper ? info->shifted : info->normal;
    // A character that shift changes carries the shift in the character
    // itself, not in the shift state.
    if (info->normal != info->shifted) shiftState &= ~kShiftBits;
  }
  if (d.Key.ScanCode == SCAN_NULL && d.Key.UnicodeChar == 0) return;  // keypad 5 without num lock
  d.KeyState = {shiftState, ToggleState()};
  // The log is given the full modifiers_, including a shift that was removed from the stroke's own
  // state above.
  owner_.machine().log().Write("key " + KeyComboName(modifiers_, key));
  Queue(d, key);
}

// Releasing queues no stroke, and a key that is not held is ignored. The modifiers are rebuilt
// from the keys still down, so with shift and control held, letting go of shift keeps control
// active.
void KeyboardDevice::Release(EFI_KEY key) {
  auto it = std::find(held_.begin(), held_.end(), key);
  if (it == held_.end()) return;
  held_.erase(it);
  modifiers_ = 0;
  for (EFI_KEY k : held_)
    if (const KeyInfo* info = FindKey(k)) modifiers_ |= info->modifier;
}

// The modifiers go down first and come up last, in reverse order, so they are in effect when the
// main key makes its stroke.
void KeyboardDevice::Combo(const KeyCombo& combo) {
  for (EFI_KEY m : combo.modifiers) Press(m);
  Press(combo.key);
  Release(combo.key);
  for (auto it = combo.modifiers.rbegin(); it != combo.modifiers.rend(); ++it) Release(*it);
}

// Queues a character directly, without the key map, so it also works for characters no key
// produces. The physical key is 0, and held modifiers are reported as they are.
void KeyboardDevice::Character(char16_t c) {
  EFI_KEY_DATA d{};
  d.Key.UnicodeChar = c;
  d.KeyState = {ShiftState(), ToggleState()};
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
  owner_.machine().log().Write(std::string("key ") + name);
  Queue(d, 0);
}

// Drops only the waiting strokes. Held keys, locks, registrations and pending notifications are
// kept.
EFI_STATUS KeyboardDevice::Reset() {
  queue_.clear();
  return EFI_SUCCESS;
}

bool KeyboardDevice::KeyReady(bool forTextIn) {
  for (const Stroke& s : queue_)
    if (!forTextIn || s.data.Key.ScanCode != SCAN_NULL || s.data.Key.UnicodeChar != 0) return true;
  return false;
}

EFI_STATUS KeyboardDevice::Read(EFI_KEY_DATA* data, uint32_t* physical, bool forTextIn) {
  // Polling comes before the queue is looked at, so a key that arrives during the poll can be
  // returned by this same call.
  owner_.machine().events().Poll(true);
  while (!queue_.empty()) {
    Stroke s = queue_.front();
    queue_.pop_front();
    if (forTextIn) {
      // Simple Text Input has no way to say "no key": partial keys are
      // dropped, and control with a letter gives the control character.
      if (s.data.Key.ScanCode == SCAN_NULL && s.data.Key.UnicodeChar == 0) continue;
      char16_t c = s.data.Key.UnicodeChar;
      if (s.data.KeyState.KeyShiftState & kControlBits) {
        // Control with "c" gives 3 and control with "z" gives 26; a capital gives the same code.
        // Other characters pass unchanged.
        if (c >= u'a' && c <= u'z') s.data.Key.UnicodeChar = char16_t(c - u'a' + 1);
        if (c >= u'A' && c <= u'Z') s.data.Key.UnicodeChar = char16_t(c - u'A' + 1);
      }
    }
    *data = s.data;
    if (physical) *physical = s.physical;
    return EFI_SUCCESS;
  }
  // Nothing waiting: the current key state is still reported.
  *data = EFI_KEY_DATA{};
  data->KeyState = {ShiftState(), ToggleState()};
  return EFI_NOT_READY;
}

EFI_STATUS KeyboardDevice::SetState(const EFI_KEY_TOGGLE_STATE* state) {
  if (!state) return EFI_INVALID_PARAMETER;
  // Without the valid bit nothing is changed.
  if (!(*state & EFI_TOGGLE_STATE_VALID)) return EFI_UNSUPPORTED;
  // The new state replaces all three locks, so a lock missing from it is switched off. Partial
  // keys work the same way: leaving out the exposed bit stops them.
  toggles_ = uint8_t(*state & (EFI_SCROLL_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_CAPS_LOCK_ACTIVE));
  exposed_ = (*state & EFI_KEY_STATE_EXPOSED) != 0;
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardDevice::RegisterNotify(const EFI_KEY_DATA* data, EFI_KEY_NOTIFY_FUNCTION fn, VOID** handle) {
  if (!data || !fn || !handle) return EFI_INVALID_PARAMETER;
  // Registering the same function for the same key again returns the existing handle, so a single
  // UnregisterNotify removes it for both callers.
  for (auto& n : notifies_)
    if (n->fn == fn && SameKey(n->key, *data)) {
      *handle = n.get();
      return EFI_SUCCESS;
    }
  // The handle is the address of a separately allocated Notify, so it stays valid while other
  // registrations come and go.
  notifies_.push_back(std::make_unique<Notify>(Notify{*data, fn}));
  *handle = notifies_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS KeyboardDevice::UnregisterNotify(VOID* handle) {
  // The handle is only compared with the known addresses and not followed, so a null or already
  // removed one ends in EFI_INVALID_PARAMETER.
  for (auto it = notifies_.begin(); it != notifies_.end(); ++it)
    if (it->get() == handle) {
      notifies_.erase(it);
      return EFI_SUCCESS;
    }
  return EFI_INVALID_PARAMETER;
}

void KeyboardDevice::RunNotifications() {
  while (!pendingNotify_.empty()) {
    // The entry is copied and removed before the call, so a function that causes more
    // notifications leaves the list consistent, and the loop picks up the new ones. The key data
    // lives only for the duration of the call.
    auto [fn, data] = pendingNotify_.front();
    pendingNotify_.pop_front();
    fn(&data);
  }
}

// ---------------------------------------------------------------------------
// Pointing devices

namespace {

EFI_STATUS EFIAPI AbsReset(EFI_ABSOLUTE_POINTER_PROTOCOL* This, BOOLEAN) {
  PointerDevices* p = PartOf<PointerDevices>(This);
  return p ? p->ResetAbsolute() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI AbsGetState(EFI_ABSOLUTE_POINTER_PROTOCOL* This, EFI_ABSOLUTE_POINTER_STATE* s) {
  PointerDevices* p = PartOf<PointerDevices>(This);
  return p ? p->AbsoluteState(s) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI RelReset(EFI_SIMPLE_POINTER_PROTOCOL* This, BOOLEAN) {
  PointerDevices* p = PartOf<PointerDevices>(This);
  return p ? p->ResetRelative() : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI RelGetState(EFI_SIMPLE_POINTER_PROTOCOL* This, EFI_SIMPLE_POINTER_STATE* s) {
  PointerDevices* p = PartOf<PointerDevices>(This);
  return p ? p->RelativeState(s) : EFI_INVALID_PARAMETER;
}
VOID EFIAPI AbsWaitNotify(EFI_EVENT event, VOID* context) {
  if (static_cast<PointerDevices*>(context)->AbsoluteReady()) Machine::Current().events().Signal(event);
}
VOID EFIAPI RelWaitNotify(EFI_EVENT event, VOID* context) {
  if (static_cast<PointerDevices*>(context)->RelativeReady()) Machine::Current().events().Signal(event);
}

// Appends a state, or folds it into the last one when that one neither
// changed the buttons nor differs in them (so presses keep their place).
template <class Queue, class State, class Fold>
void Enqueue(Queue& q, const State& s, uint32_t delivered, Fold fold) {
  // Folding needs the last entry and the one before it, or the last delivered state if only one
  // waits, to have the same buttons as the new state. After a press the first move is therefore
  // appended, and later moves fold into that one; the press keeps its own position.
  if (!q.empty() && q.back().buttons == s.buttons &&
      (q.size() >= 2 ? q[q.size() - 2].buttons : delivered) == s.buttons) {
    fold(q.back(), s);
    return;
  }
  if (q.size() < kPointerQueueSize) q.push_back(s);
}

}  // namespace

// Fills both protocol tables, but creates an event and installs a handle only for the devices that
// are enabled.
PointerDevices::PointerDevices(ConsoleSystem& owner, bool absolute, bool relative)
    : owner_(owner), absolute_(absolute), relative_(relative) {
  Machine& m = owner_.machine();
  abs_.protocol.Reset = AbsReset;
  abs_.protocol.GetState = AbsGetState;
  abs_.protocol.Mode = &absMode_;
  abs_.part = this;
  absMode_.AbsoluteMaxX = kTabletMax;
  absMode_.AbsoluteMaxY = kTabletMax;
  absMode_.Attributes = EFI_ABSP_SupportsAltActive;
  rel_.protocol.Reset = RelReset;
  rel_.protocol.GetState = RelGetState;
  rel_.protocol.Mode = &relMode_;
  rel_.part = this;
  relMode_.ResolutionX = relMode_.ResolutionY = 4;
  relMode_.ResolutionZ = 1;
  relMode_.LeftButton = relMode_.RightButton = TRUE;
  if (absolute_) {
    // The event is created before the protocol is installed, so a driver that finds the protocol
    // also finds a usable WaitForInput.
    m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, AbsWaitNotify, this, nullptr, &abs_.protocol.WaitForInput);
    absPath_ = DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x14, 0).Usb(1, 0).Build();
    m.handles().Install(&absHandle_, kEfiDevicePathProtocolGuid, absPath_.data());
    m.handles().Install(&absHandle_, kEfiAbsolutePointerProtocolGuid, &abs_.protocol);
  }
  if (relative_) {
    m.events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, RelWaitNotify, this, nullptr, &rel_.protocol.WaitForInput);
    relPath_ = DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x1F, 0).AcpiPnp(0x0F03, 0).Build();
    m.handles().Install(&relHandle_, kEfiDevicePathProtocolGuid, relPath_.data());
    m.handles().Install(&relHandle_, kEfiSimplePointerProtocolGuid, &rel_.protocol);
  }
}

PointerDevices::~PointerDevices() {
  Machine& m = owner_.machine();
  // The event is null for a device that was not enabled.
  if (abs_.protocol.WaitForInput) m.events().Close(abs_.protocol.WaitForInput);
  if (rel_.protocol.WaitForInput) m.events().Close(rel_.protocol.WaitForInput);
}

// Takes a position in screen pixels and feeds both devices: the tablet gets the place itself, the
// mouse the distance from the previous place.
void PointerDevices::Move(int32_t x, int32_t y, uint32_t buttons) {
  Framebuffer& fb = owner_.graphics().fb();
  // A size of at least 1 keeps the clamp's upper limit from falling below its lower one.
  int32_t w = int32_t(std::max<uint32_t>(fb.width(), 1)), h = int32_t(std::max<uint32_t>(fb.height(), 1));
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  buttons &= GUI_POINTER_BUTTON_LEFT | GUI_POINTER_BUTTON_RIGHT;
  // On a 1920x1080 screen the start is 960,540, so a first move to 1000,500 is reported by the
  // mouse as 40,-40.
  if (!havePosition_) {  // the mouse starts where the screen's centre is
    lastX_ = w / 2;
    lastY_ = h / 2;
    havePosition_ = true;
  }
  if (absolute_) {
    auto axis = [](int32_t v, int32_t size) {
      // Scales with rounding to the nearest step, so the first pixel gives 0 and the last exactly
      // kTabletMax. The 64-bit product cannot overflow for a 32-bit position, and a size of 1 is
      // handled apart to avoid dividing by zero.
      return size <= 1 ? 0 : (uint64_t(v) * kTabletMax + uint64_t(size - 1) / 2) / uint64_t(size - 1);
    };
    AbsState s{axis(x, w), axis(y, h), buttons};
    // For the tablet the newest position replaces the waiting one, since the places in between
    // carry no button change.
    Enqueue(absQueue_, s, absDelivered_, [](AbsState& into, const AbsState& from) {
      into.x = from.x;
      into.y = from.y;
    });
  }
  if (relative_) {
    RelState s{x - lastX_, y - lastY_, 0, buttons};
    // Mouse movements are added up instead: moves of 3 and 4 that wait together are read as one
    // move of 7.
    Enqueue(relQueue_, s, relDelivered_, [](RelState& into, const RelState& from) {
      into.dx += from.dx;
      into.dy += from.dy;
      into.dz += from.dz;
    });
  }
  // The clamped position is kept, so pushing on against the screen's edge gives no further
  // movement. buttons_ is remembered for Wheel, which is not told the buttons.
  lastX_ = x;
  lastY_ = y;
  buttons_ = buttons;
}

// Only the mouse reports the wheel; without it the turn is ignored.
void PointerDevices::Wheel(int32_t steps) {
  if (!relative_ || steps == 0) return;
  RelState s{0, 0, steps, buttons_};
  // A turn the other way is a report of its own, not a smaller turn.
  if (!relQueue_.empty() && relQueue_.back().dz != 0 && (relQueue_.back().dz > 0) != (steps > 0)) {
    if (relQueue_.size() < kPointerQueueSize) relQueue_.push_back(s);
    return;
  }
  // Only dz is added, so a turn can join a movement that is already waiting without changing its
  // distance.
  Enqueue(relQueue_, s, relDelivered_, [](RelState& into, const RelState& from) { into.dz += from.dz; });
}

// Forgets the waiting reports but keeps absDelivered_, because the driver has still seen those
// buttons.
EFI_STATUS PointerDevices::ResetAbsolute() {
  absQueue_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevices::ResetRelative() {
  // The movement in the dropped reports is lost: lastX_ and lastY_ are kept, so the next report
  // counts from the latest position.
  relQueue_.clear();
  return EFI_SUCCESS;
}

// Each call hands out one report, the oldest first, and returns EFI_NOT_READY when none is left,
// leaving the caller's state unchanged.
EFI_STATUS PointerDevices::AbsoluteState(EFI_ABSOLUTE_POINTER_STATE* state) {
  if (!state) return EFI_INVALID_PARAMETER;
  owner_.machine().events().Poll(true);
  if (absQueue_.empty()) return EFI_NOT_READY;
  AbsState s = absQueue_.front();
  absQueue_.pop_front();
  // Enqueue compares against these buttons when a single report waits, so they must follow what
  // the driver has really read.
  absDelivered_ = s.buttons;
  *state = EFI_ABSOLUTE_POINTER_STATE{};
  state->CurrentX = s.x;
  state->CurrentY = s.y;
  // The left button is reported as a touch and the right one as the alternate button.
  state->ActiveButtons = ((s.buttons & GUI_POINTER_BUTTON_LEFT) ? EFI_ABSP_TouchActive : 0) |
                         ((s.buttons & GUI_POINTER_BUTTON_RIGHT) ? EFI_ABS_AltActive : 0);
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevices::RelativeState(EFI_SIMPLE_POINTER_STATE* state) {
  if (!state) return EFI_INVALID_PARAMETER;
  owner_.machine().events().Poll(true);
  if (relQueue_.empty()) return EFI_NOT_READY;
  RelState s = relQueue_.front();
  relQueue_.pop_front();
  relDelivered_ = s.buttons;
  *state = EFI_SIMPLE_POINTER_STATE{};
  // Distances are passed on in screen pixels, without scaling by the resolution in relMode_.
  state->RelativeMovementX = s.dx;
  state->RelativeMovementY = s.dy;
  state->RelativeMovementZ = s.dz;
  state->LeftButton = (s.buttons & GUI_POINTER_BUTTON_LEFT) ? TRUE : FALSE;
  state->RightButton = (s.buttons & GUI_POINTER_BUTTON_RIGHT) ? TRUE : FALSE;
  return EFI_SUCCESS;
}

}  // namespace emu
