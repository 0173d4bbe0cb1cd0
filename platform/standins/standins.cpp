/*
 * Supplies key-code input, console control and a GUI pointer where the firmware has none. Each
 * installer looks for an existing instance first; failing that it allocates a zeroed block that
 * begins with the protocol interface, fills in the members and installs it, and the members cast
 * the interface pointer back to the block. Key input passes straight through to the text input
 * protocols, while console control only keeps its own state. The pointer works by polling: Poll
 * turns device reports into position, buttons and wheel steps, and the getters return what is
 * stored.
 */
#include "platform/standins/standins.h"

#include "base/guid.h"
#include "base/memory.h"
#include "uefi/board/console_control.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/key_code_input.h"
#include "uefi/protocols/absolute_pointer.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_pointer.h"

namespace {

// The installers rely on the zeroing for the fields they do not set: no buttons, no pending wheel,
// not locked, no devices bound.
void* AllocZero(EFI_BOOT_SERVICES* bs, UINTN size) {
  void* p = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, size, &p)) || !p) return nullptr;
  fw::MemZero(p, size);
  return p;
}

// A null handle gives null rather than a firmware call, so callers can pass a console handle that
// may be absent.
void* Find(EFI_BOOT_SERVICES* bs, EFI_HANDLE handle, const EFI_GUID& guid) {
  void* iface = nullptr;
  if (!handle || EFI_ERROR(bs->HandleProtocol(handle, fw::GuidPtr(guid), &iface))) return nullptr;
  return iface;
}

// ---------------------------------------------------------------------------
// Key-code input over Simple Text Input Ex (or Simple Text Input).

struct KeyCodeStandIn {
  KEY_CODE_INPUT_PROTOCOL iface;  // first: callers hand this back
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ex;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in;
};

KeyCodeStandIn* KeyCodeOf(KEY_CODE_INPUT_PROTOCOL* p) { return reinterpret_cast<KeyCodeStandIn*>(p); }

EFI_STATUS EFIAPI KeyCodeReset(KEY_CODE_INPUT_PROTOCOL* This, BOOLEAN extended) {
  if (!This) return EFI_INVALID_PARAMETER;
  KeyCodeStandIn* s = KeyCodeOf(This);
  // The extended protocol is preferred wherever it exists. The installer makes sure that at least
  // one of the two pointers is set, so in needs no test here.
  return s->ex ? s->ex->Reset(s->ex, extended) : s->in->Reset(s->in, extended);
}

EFI_STATUS EFIAPI KeyCodeReadKey(KEY_CODE_INPUT_PROTOCOL* This, KeyRecord* key) {
  if (!This || !key) return EFI_INVALID_PARAMETER;
  KeyCodeStandIn* s = KeyCodeOf(This);
  EFI_KEY_DATA data;
  // The plain protocol fills in data.Key and nothing else, so the shift and toggle states reported
  // for it are the zeros written here.
  fw::MemZero(&data, sizeof data);
  EFI_STATUS status = s->ex ? s->ex->ReadKeyStrokeEx(s->ex, &data) : s->in->ReadKeyStroke(s->in, &data.Key);
  // When no key is waiting the error is passed on and the caller's record stays as it was.
  if (EFI_ERROR(status)) return status;
  fw::MemZero(key, sizeof *key);
  key->ScanCode = data.Key.ScanCode;
  key->UnicodeChar = data.Key.UnicodeChar;
  key->KeyShiftState = data.KeyState.KeyShiftState;
  key->KeyToggleState = data.KeyState.KeyToggleState;
  key->PhysicalKey = 0;  // the text input protocols do not tell it
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyCodeSetState(KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_TOGGLE_STATE* state) {
  if (!This || !state) return EFI_INVALID_PARAMETER;
  KeyCodeStandIn* s = KeyCodeOf(This);
  // Toggle states and key notifications exist in the extended protocol alone; over plain text
  // input these members report EFI_UNSUPPORTED.
  return s->ex && s->ex->SetState ? s->ex->SetState(s->ex, state) : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI KeyCodeRegisterNotify(KEY_CODE_INPUT_PROTOCOL* This, EFI_KEY_DATA* data, EFI_KEY_NOTIFY_FUNCTION fn,
                                        VOID** handle) {
  if (!This || !data || !fn || !handle) return EFI_INVALID_PARAMETER;
  KeyCodeStandIn* s = KeyCodeOf(This);
  return s->ex && s->ex->RegisterKeyNotify ? s->ex->RegisterKeyNotify(s->ex, data, fn, handle) : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI KeyCodeUnregisterNotify(KEY_CODE_INPUT_PROTOCOL* This, VOID* handle) {
  if (!This) return EFI_INVALID_PARAMETER;
  KeyCodeStandIn* s = KeyCodeOf(This);
  return s->ex && s->ex->UnregisterKeyNotify ? s->ex->UnregisterKeyNotify(s->ex, handle) : EFI_UNSUPPORTED;
}

// Installs `iface` under `guid` on `handle` unless the handle has one.
EFI_STATUS InstallIfAbsent(EFI_BOOT_SERVICES* bs, EFI_HANDLE handle, const EFI_GUID& guid, void* iface) {
  // The handle must not be null: Find would report nothing, and the install would then create a
  // new handle instead of extending one.
  if (Find(bs, handle, guid)) return EFI_SUCCESS;
  return bs->InstallProtocolInterface(&handle, fw::GuidPtr(guid), EFI_NATIVE_INTERFACE, iface);
}

EFI_STATUS InstallKeyCodeInput(EFI_SYSTEM_TABLE* st) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  EFI_HANDLE conIn = st->ConsoleInHandle;
  if (!conIn) return EFI_NOT_FOUND;
  auto* ex = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(Find(bs, conIn, kEfiSimpleTextInputExProtocolGuid));
  auto* in = static_cast<EFI_SIMPLE_TEXT_INPUT_PROTOCOL*>(Find(bs, conIn, kEfiSimpleTextInputProtocolGuid));
  // The handle may lack the plain protocol although the system table has a console input; that one
  // serves as the fallback.
  if (!in) in = st->ConIn;
  void* keyCode = Find(bs, conIn, kKeyCodeInputProtocolGuid);
  if (!keyCode) {
    // This test upholds the rule the members depend on: ex or in is set. It is skipped when a
    // key-code protocol already exists, since no block is built then.
    if (!ex && !in) return EFI_NOT_FOUND;
    auto* s = static_cast<KeyCodeStandIn*>(AllocZero(bs, sizeof(KeyCodeStandIn)));
    if (!s) return EFI_OUT_OF_RESOURCES;
    s->ex = ex;
    s->in = in;
    s->iface.Reset = KeyCodeReset;
    s->iface.ReadKey = KeyCodeReadKey;
    // The underlying wait event is handed out directly, so waiting on it needs no event of our
    // own. It comes from the same protocol that ReadKey reads.
    s->iface.WaitForKey = ex ? ex->WaitForKeyEx : in->WaitForKey;
    s->iface.SetState = KeyCodeSetState;
    s->iface.RegisterKeyNotify = KeyCodeRegisterNotify;
    s->iface.UnregisterKeyNotify = KeyCodeUnregisterNotify;
    EFI_STATUS status =
        bs->InstallProtocolInterface(&conIn, fw::GuidPtr(kKeyCodeInputProtocolGuid), EFI_NATIVE_INTERFACE, &s->iface);
    if (EFI_ERROR(status)) {
      bs->FreePool(s);
      return status;
    }
    keyCode = &s->iface;
  }
  // Callers may look for the console-in services on the console-out
  // handle: offer them there as well.
  EFI_HANDLE conOut = st->ConsoleOutHandle;
  // With one handle for both directions, everything is in place already.
  if (!conOut || conOut == conIn) return EFI_SUCCESS;
  // Both handles share one interface, whether found or newly made, so the input behind them is the
  // same. The first failure skips the remaining installs and is returned; what was installed
  // before it stays.
  EFI_STATUS status = InstallIfAbsent(bs, conOut, kKeyCodeInputProtocolGuid, keyCode);
  if (!EFI_ERROR(status) && ex) status = InstallIfAbsent(bs, conOut, kEfiSimpleTextInputExProtocolGuid, ex);
  if (!EFI_ERROR(status) && in) status = InstallIfAbsent(bs, conOut, kEfiSimpleTextInputProtocolGuid, in);
  return status;
}

// ---------------------------------------------------------------------------
// Console control: keeps the mode and the lock; nothing else depends on it
// on such firmware.

constexpr UINTN kMaxPasswordLength = 32;

// The password is stored without a terminator, so passwordLength must go with it; all 32 places
// can hold characters.
struct ConsoleControlStandIn {
  EFI_CONSOLE_CONTROL_PROTOCOL iface;
  EFI_BOOT_SERVICES* bs;
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN locked;
  UINTN passwordLength;
  CHAR16 password[kMaxPasswordLength];
};

ConsoleControlStandIn* ControlOf(EFI_CONSOLE_CONTROL_PROTOCOL* p) {
  return reinterpret_cast<ConsoleControlStandIn*>(p);
}

EFI_STATUS EFIAPI ControlGetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                                 BOOLEAN* gopExists, BOOLEAN* locked) {
  if (!This || !mode) return EFI_INVALID_PARAMETER;
  ConsoleControlStandIn* s = ControlOf(This);
  *mode = s->mode;
  if (gopExists) {
    // Looked up at each call, so graphics output that appears after the install is noticed.
    void* gop = nullptr;
    *gopExists = !EFI_ERROR(s->bs->LocateProtocol(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr, &gop)) && gop;
  }
  if (locked) *locked = s->locked;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetMode(EFI_CONSOLE_CONTROL_PROTOCOL* This, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  // The unsigned comparison refuses negative values along with those that are too large.
  if (!This || UINT32(mode) >= UINT32(EfiConsoleControlScreenMaxValue)) return EFI_INVALID_PARAMETER;
  ControlOf(This)->mode = mode;
  return EFI_SUCCESS;
}

// One member both locks and unlocks: the first call stores the password and locks, and a later
// call with the same password unlocks. It records the lock and does not itself hold back any key.
EFI_STATUS EFIAPI ControlLockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL* This, CHAR16* password) {
  if (!This || !password) return EFI_INVALID_PARAMETER;
  // At most 33 characters are read. A 32-character password ends at index 32 and is accepted; a
  // nonzero character there makes the length 33, which is refused, so an unterminated text is not
  // read further.
  UINTN length = 0;
  while (length <= kMaxPasswordLength && password[length]) ++length;
  if (length > kMaxPasswordLength) return EFI_INVALID_PARAMETER;
  ConsoleControlStandIn* s = ControlOf(This);
  if (!s->locked) {
    fw::MemCopy(s->password, password, length * sizeof(CHAR16));
    s->passwordLength = length;
    s->locked = TRUE;
    return EFI_SUCCESS;
  }
  // The lengths are compared first, so a mere prefix of the password does not match. A mismatch
  // leaves the lock and the stored password unchanged.
  if (length != s->passwordLength || fw::MemCompare(s->password, password, length * sizeof(CHAR16)) != 0)
    return EFI_ACCESS_DENIED;
  // Erased on unlock so that the password does not linger in pool memory.
  fw::SecureZero(s->password, sizeof s->password);
  s->passwordLength = 0;
  s->locked = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS InstallConsoleControl(EFI_SYSTEM_TABLE* st) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  void* existing = nullptr;
  if (!EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kEfiConsoleControlProtocolGuid), nullptr, &existing)) && existing)
    return EFI_SUCCESS;
  auto* s = static_cast<ConsoleControlStandIn*>(AllocZero(bs, sizeof(ConsoleControlStandIn)));
  if (!s) return EFI_OUT_OF_RESOURCES;
  s->bs = bs;
  s->mode = EfiConsoleControlScreenText;
  s->iface.GetMode = ControlGetMode;
  s->iface.SetMode = ControlSetMode;
  s->iface.LockStdIn = ControlLockStdIn;
  EFI_HANDLE handle = st->ConsoleOutHandle;
  EFI_STATUS status = bs->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiConsoleControlProtocolGuid),
                                                   EFI_NATIVE_INTERFACE, &s->iface);
  // If the console-out handle refuses the protocol, it goes on a new handle, where LocateProtocol
  // finds it just as well. Without a console-out handle the first attempt has already asked for a
  // new one, so there is no second.
  if (EFI_ERROR(status) && st->ConsoleOutHandle) {
    handle = nullptr;
    status = bs->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiConsoleControlProtocolGuid), EFI_NATIVE_INTERFACE,
                                          &s->iface);
  }
  if (EFI_ERROR(status)) bs->FreePool(s);
  return status;
}

// ---------------------------------------------------------------------------
// GUI pointer over an Absolute Pointer (position and buttons) and a Simple
// Pointer (the wheel; position and buttons too when there is no absolute
// device).

constexpr int kMaxReadsPerPoll = 32;

// The block holds the devices in use, the screen area and the state between polls. abs and rel may
// each be null at any time; polling then does without that device.
struct GuiPointerStandIn {
  GuiPointerProtocol iface;
  EFI_BOOT_SERVICES* bs;
  EFI_HANDLE absHandle;
  EFI_ABSOLUTE_POINTER_PROTOCOL* abs;
  EFI_HANDLE relHandle;
  EFI_SIMPLE_POINTER_PROTOCOL* rel;
  // The area is half open: x1 and y1 lie just outside it, so a width of 1024 from 0 allows x from
  // 0 to 1023.
  INT32 x0, y0, x1, y1;
  // x and y stay inside the area; z is the running sum of the wheel steps shown so far and has no
  // limits.
  INT32 x, y, z;
  INT64 remainderX, remainderY;  // relative motion not yet worth a pixel (x100)
  UINT32 buttons;                // GUI_POINTER_BUTTON_*
  // One code for the latest poll, unlike buttons, which is a mask of all buttons held.
  UINT32 state;                  // GUI_POINTER_STATE_*
  INT32 pendingWheel;            // steps not yet reported
  BOOLEAN showingWheel;          // the state shows a wheel step
  UINT32 mode;
  UINT32 speed;
  UINT32 cursor;
  // Holds a meaningful value while stopped is set.
  UINT32 cursorBeforeStop;
  BOOLEAN enabled;
  BOOLEAN stopped;
};

GuiPointerStandIn* PointerOf(GuiPointerProtocol* p) { return reinterpret_cast<GuiPointerStandIn*>(p); }

// One code can name one button, so left wins over right and right over third. With left and right
// held the code is left, while the mask keeps both.
UINT32 ButtonCode(UINT32 buttons) {
  if (buttons & GUI_POINTER_BUTTON_LEFT) return GUI_POINTER_STATE_LEFT;
  if (buttons & GUI_POINTER_BUTTON_RIGHT) return GUI_POINTER_STATE_RIGHT;
  if (buttons & GUI_POINTER_BUTTON_THIRD) return GUI_POINTER_STATE_THIRD;
  return GUI_POINTER_STATE_NONE;
}

// The 64-bit argument lets callers add a movement to a position without overflow before it is
// limited.
INT32 Clamp(INT64 v, INT32 lo, INT32 hi) { return v < lo ? lo : v > hi ? hi : INT32(v); }

void ClampPosition(GuiPointerStandIn* s) {
  s->x = Clamp(s->x, s->x0, s->x1 - 1);
  s->y = Clamp(s->y, s->y0, s->y1 - 1);
}

// The first handle with `guid` and its interface.
void* FirstDevice(EFI_BOOT_SERVICES* bs, const EFI_GUID& guid, EFI_HANDLE* handle) {
  // Handles whose interface cannot be fetched are passed over; if none is left, both the result
  // and *handle are null.
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  *handle = nullptr;
  if (EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(guid), nullptr, &count, &handles))) return nullptr;
  void* iface = nullptr;
  for (UINTN i = 0; i < count && !iface; ++i) {
    iface = Find(bs, handles[i], guid);
    if (iface) *handle = handles[i];
  }
  bs->FreePool(handles);
  return iface;
}

// Drops devices that are gone and binds to devices that are there.
void Bind(GuiPointerStandIn* s) {
  // The handle is asked again and the pointers are compared, so a device that was removed or
  // reinstalled is noticed without a call through the old pointer.
  if (s->abs && Find(s->bs, s->absHandle, kEfiAbsolutePointerProtocolGuid) != s->abs) s->abs = nullptr;
  if (s->rel && Find(s->bs, s->relHandle, kEfiSimplePointerProtocolGuid) != s->rel) s->rel = nullptr;
  if (!s->abs)
    s->abs =
        static_cast<EFI_ABSOLUTE_POINTER_PROTOCOL*>(FirstDevice(s->bs, kEfiAbsolutePointerProtocolGuid, &s->absHandle));
  if (!s->rel)
    s->rel =
        static_cast<EFI_SIMPLE_POINTER_PROTOCOL*>(FirstDevice(s->bs, kEfiSimplePointerProtocolGuid, &s->relHandle));
}

// Reads and forgets whatever the devices queued.
void DrainDevices(GuiPointerStandIn* s) {
  EFI_ABSOLUTE_POINTER_STATE a;
  EFI_SIMPLE_POINTER_STATE r;
  // GetState reports EFI_NOT_READY once nothing has changed, which ends the loop; the cap ends it
  // for a device that always has a new state.
  for (int i = 0; s->abs && i < kMaxReadsPerPoll && !EFI_ERROR(s->abs->GetState(s->abs, &a)); ++i) {
  }
  for (int i = 0; s->rel && i < kMaxReadsPerPoll && !EFI_ERROR(s->rel->GetState(s->rel, &r)); ++i) {
  }
}

// Maps a device coordinate in [min, max] onto [lo, hi) with rounding.
INT32 MapAxis(UINT64 value, UINT64 min, UINT64 max, INT32 lo, INT32 hi) {
  // A device that gives no usable range puts the pointer at the low edge instead of dividing by
  // zero.
  if (max <= min) return lo;
  if (value < min) value = min;
  if (value > max) value = max;
  UINT64 offset = value - min, range = max - min;
  // Halving both values keeps their ratio nearly unchanged and brings them below 2^32. As span is
  // below 2^32 too, the product plus half the range fits in 64 bits.
  while (range > 0xFFFFFFFFull) {
    range >>= 1;
    offset >>= 1;
  }
  // The highest device value must land on hi - 1, hence the 1 taken off. For 0 to 32767 onto 0 to
  // 1024, span is 1023: 32767 gives 1023 and 16384 gives 512.
  UINT64 span = UINT64(INT64(hi) - INT64(lo) - 1);
  return INT32(INT64(lo) + INT64((offset * span + range / 2) / range));
}

// Speed is a percentage, so motion is summed in hundredths of a pixel and the rest is carried
// over. At speed 50, a movement of 3 adds 150: 1 pixel, 50 kept; a further 1 makes it 100, another
// pixel. Division truncates toward zero, so leftward motion behaves the same with a negative rest.
void MoveRelative(GuiPointerStandIn* s, INT32 dx, INT32 dy) {
  s->remainderX += INT64(dx) * s->speed;
  s->remainderY += INT64(dy) * s->speed;
  INT64 px = s->remainderX / 100, py = s->remainderY / 100;
  s->remainderX -= px * 100;
  s->remainderY -= py * 100;
  // Motion past the edge is lost, so the pointer turns back as soon as the device does.
  s->x = Clamp(INT64(s->x) + px, s->x0, s->x1 - 1);
  s->y = Clamp(INT64(s->y) + py, s->y0, s->y1 - 1);
}

// One Poll's worth of device input; true when the button state changed.
bool ReadAbsolute(GuiPointerStandIn* s) {
  EFI_ABSOLUTE_POINTER_STATE a;
  // Queued motion collapses into the latest position, but reading stops at a button change. A
  // press and a release waiting in the queue thus show up in two polls rather than cancelling out
  // in one.
  for (int i = 0; i < kMaxReadsPerPoll; ++i) {
    if (EFI_ERROR(s->abs->GetState(s->abs, &a))) return false;
    const EFI_ABSOLUTE_POINTER_MODE* m = s->abs->Mode;
    if ((s->mode & GUI_POINTER_MODE_MOTION) && m) {
      s->x = MapAxis(a.CurrentX, m->AbsoluteMinX, m->AbsoluteMaxX, s->x0, s->x1);
      s->y = MapAxis(a.CurrentY, m->AbsoluteMinY, m->AbsoluteMaxY, s->y0, s->y1);
    }
    // With buttons switched off the reports are still read to the end, for their motion.
    if (!(s->mode & GUI_POINTER_MODE_BUTTONS)) continue;
    // Touch acts as the left button and the alternate contact as the right; this device yields no
    // third button.
    UINT32 b = ((a.ActiveButtons & EFI_ABSP_TouchActive) ? GUI_POINTER_BUTTON_LEFT : 0) |
               ((a.ActiveButtons & EFI_ABS_AltActive) ? GUI_POINTER_BUTTON_RIGHT : 0);
    if (b != s->buttons) {
      s->buttons = b;
      return true;
    }
  }
  return false;
}

// When an absolute device is bound, positionAndButtons is false: the wheel is taken and the
// movement and buttons of the same report are dropped, so the two devices do not fight over the
// position.
bool ReadRelative(GuiPointerStandIn* s, bool positionAndButtons) {
  EFI_SIMPLE_POINTER_STATE r;
  for (int i = 0; i < kMaxReadsPerPoll; ++i) {
    if (EFI_ERROR(s->rel->GetState(s->rel, &r))) return false;
    bool wheel = (s->mode & GUI_POINTER_MODE_BUTTONS) && r.RelativeMovementZ != 0;
    // The full count is kept and Poll shows it step by step; a report of 3 becomes three wheel
    // codes.
    if (wheel) s->pendingWheel += r.RelativeMovementZ;
    if (positionAndButtons) {
      if (s->mode & GUI_POINTER_MODE_MOTION) MoveRelative(s, r.RelativeMovementX, r.RelativeMovementY);
      UINT32 b = (r.LeftButton ? GUI_POINTER_BUTTON_LEFT : 0) | (r.RightButton ? GUI_POINTER_BUTTON_RIGHT : 0);
      if ((s->mode & GUI_POINTER_MODE_BUTTONS) && b != s->buttons) {
        s->buttons = b;
        // A wheel movement in the same report is not lost: it is already in pendingWheel and comes
        // up in the next poll.
        return true;
      }
    }
    if (wheel) return false;  // its steps are shown before more input is read
  }
  return false;
}

// Discards queued input, centres the pointer and clears buttons and wheel. Bounds, mode, speed,
// cursor and the enabled flag keep their values.
EFI_STATUS EFIAPI PointerReset(GuiPointerProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  DrainDevices(s);
  s->x = s->x0 + (s->x1 - s->x0) / 2;
  s->y = s->y0 + (s->y1 - s->y0) / 2;
  s->z = 0;
  s->remainderX = s->remainderY = 0;
  s->buttons = 0;
  s->state = GUI_POINTER_STATE_NONE;
  s->pendingWheel = 0;
  s->showingWheel = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerPoll(GuiPointerProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  // A disabled pointer is not an error: polling succeeds, and the input stays unread until Enable
  // drains it.
  if (!s->enabled) return EFI_SUCCESS;
  // This poll reads no device; it puts the button code back so that two equal wheel steps can be
  // told apart. Three pending steps therefore take six polls: up, buttons, up, buttons, up,
  // buttons.
  if (s->showingWheel) {  // a wheel step was shown for one poll
    s->showingWheel = FALSE;
    s->state = ButtonCode(s->buttons);
    return EFI_SUCCESS;
  }
  // Wheel steps already read are shown, one per poll, before new input.
  bool changed = false;
  if (s->pendingWheel == 0) {
    // A button change on the absolute device ends the input for this poll; the relative device
    // waits for the next one.
    changed = s->abs && ReadAbsolute(s);
    if (!changed && s->rel) changed = ReadRelative(s, !s->abs);
  }
  // A button change goes before wheel steps, which stay pending.
  if (!changed && s->pendingWheel != 0) {
    INT32 step = s->pendingWheel > 0 ? 1 : -1;
    s->pendingWheel -= step;
    s->z += step;
    s->state = step > 0 ? GUI_POINTER_STATE_WHEEL_UP : GUI_POINTER_STATE_WHEEL_DOWN;
    s->showingWheel = TRUE;
    return EFI_SUCCESS;
  }
  s->state = ButtonCode(s->buttons);
  return EFI_SUCCESS;
}

// Empty or reversed areas are refused, because clamping needs x1 - 1 to be at least x0. The
// pointer is moved inside the new area at once.
EFI_STATUS EFIAPI PointerSetBounds(GuiPointerProtocol* This, INT32 x0, INT32 y0, INT32 x1, INT32 y1) {
  if (!This || x1 <= x0 || y1 <= y0) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  s->x0 = x0;
  s->y0 = y0;
  s->x1 = x1;
  s->y1 = y1;
  ClampPosition(s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetBounds(GuiPointerProtocol* This, INT32* x0, INT32* y0, INT32* x1, INT32* y1) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  if (x0) *x0 = s->x0;
  if (y0) *y0 = s->y0;
  if (x1) *x1 = s->x1;
  if (y1) *y1 = s->y1;
  return EFI_SUCCESS;
}

// Forgets buttons and unshown wheel steps but leaves the position and z alone. A button still held
// down counts as a new press when a device next reports it.
void ReleaseButtons(GuiPointerStandIn* s) {
  s->buttons = 0;
  s->pendingWheel = 0;
  s->showingWheel = FALSE;
  s->state = GUI_POINTER_STATE_NONE;
}

EFI_STATUS EFIAPI PointerEnable(GuiPointerProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  // Devices are bound before the drain, so input queued on one that has just been found is
  // discarded too.
  Bind(s);
  // Calling Enable on a pointer that is already enabled must not throw away input, so the drain is
  // for the change from disabled.
  if (!s->enabled) {
    DrainDevices(s);
    ReleaseButtons(s);
  }
  if (s->stopped) {
    s->cursor = s->cursorBeforeStop;
    s->stopped = FALSE;
  }
  s->enabled = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDisable(GuiPointerProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  s->enabled = FALSE;
  ReleaseButtons(s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerStop(GuiPointerProtocol* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  // A second Stop must not overwrite the saved visibility with the hidden value set by the first.
  if (!s->stopped) {
    s->cursorBeforeStop = s->cursor;
    s->stopped = TRUE;
  }
  s->cursor = GUI_POINTER_CURSOR_HIDDEN;
  s->enabled = FALSE;
  ReleaseButtons(s);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI PointerIsEnabled(GuiPointerProtocol* This) { return This && PointerOf(This)->enabled; }

EFI_STATUS EFIAPI PointerGetPosition(GuiPointerProtocol* This, INT32* x, INT32* y, INT32* z) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  if (x) *x = s->x;
  if (y) *y = s->y;
  if (z) *z = s->z;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetPosition(GuiPointerProtocol* This, INT32 x, INT32 y) {
  if (!This) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  s->x = x;
  s->y = y;
  // A rest from earlier motion would otherwise shift the new position on the next small movement.
  s->remainderX = s->remainderY = 0;
  ClampPosition(s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetMode(GuiPointerProtocol* This, UINT32 mode) {
  if (!This || (mode & ~UINT32(GUI_POINTER_MODE_NORMAL))) return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  s->mode = mode;
  // Without button input no later report could clear a held button or a pending wheel step, so
  // they are released here.
  if (!(mode & GUI_POINTER_MODE_BUTTONS)) ReleaseButtons(s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetMode(GuiPointerProtocol* This, UINT32* mode) {
  if (!This || !mode) return EFI_INVALID_PARAMETER;
  *mode = PointerOf(This)->mode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetState(GuiPointerProtocol* This, UINT32* code) {
  // Reading does not consume the code; it stays until a poll or a release changes it.
  if (!This || !code) return EFI_INVALID_PARAMETER;
  *code = PointerOf(This)->state;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetButtons(GuiPointerProtocol* This, UINT32* buttons) {
  if (!This || !buttons) return EFI_INVALID_PARAMETER;
  *buttons = PointerOf(This)->buttons;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetSpeed(GuiPointerProtocol* This, UINT32 percent) {
  // The range is 1 to 1000 percent. It scales relative motion alone, as absolute positions are
  // mapped straight onto the area.
  if (!This || percent == 0 || percent > 1000) return EFI_INVALID_PARAMETER;
  PointerOf(This)->speed = percent;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetSpeed(GuiPointerProtocol* This, UINT32* percent) {
  if (!This || !percent) return EFI_INVALID_PARAMETER;
  *percent = PointerOf(This)->speed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetCursor(GuiPointerProtocol* This, UINT32 visibility) {
  if (!This || (visibility != GUI_POINTER_CURSOR_HIDDEN && visibility != GUI_POINTER_CURSOR_SHOWN))
    return EFI_INVALID_PARAMETER;
  GuiPointerStandIn* s = PointerOf(This);
  if (s->stopped)
    s->cursorBeforeStop = visibility;  // shown again when the pointer resumes
  else
    s->cursor = visibility;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetCursor(GuiPointerProtocol* This, UINT32* visibility) {
  // While stopped this returns hidden, even if SetCursor has since asked for shown.
  if (!This || !visibility) return EFI_INVALID_PARAMETER;
  *visibility = PointerOf(This)->cursor;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI PointerIsButtonHeld(GuiPointerProtocol* This) {
  // Tells of any held button, including one that the single state code leaves out.
  return This && PointerOf(This)->enabled && PointerOf(This)->buttons != 0;
}

VOID EFIAPI PointerService(GuiPointerProtocol* This) {
  // Poll does not look for devices; a pointer plugged in later is picked up here or in Enable.
  // Call this from time to time while devices may come and go.
  if (This) Bind(PointerOf(This));
}

// Wait notification: signals the event while a device has input.
VOID EFIAPI PointerWaitNotify(EFI_EVENT event, VOID* context) {
  auto* s = static_cast<GuiPointerStandIn*>(context);
  if (!s || !s->enabled) return;
  // Wheel steps count as input even with idle devices, since a further poll is needed to show a
  // step or to end the one being shown. Without this a caller that waits between polls would stall
  // halfway through a turn of the wheel.
  bool ready = s->showingWheel || s->pendingWheel != 0 ||
               (s->abs && s->abs->WaitForInput && !EFI_ERROR(s->bs->CheckEvent(s->abs->WaitForInput))) ||
               (s->rel && s->rel->WaitForInput && !EFI_ERROR(s->bs->CheckEvent(s->rel->WaitForInput)));
  if (ready) s->bs->SignalEvent(event);
}

EFI_STATUS InstallGuiPointer(EFI_SYSTEM_TABLE* st) {
  EFI_BOOT_SERVICES* bs = st->BootServices;
  void* existing = nullptr;
  if (!EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kGuiPointerProtocolGuid), nullptr, &existing)) && existing)
    return EFI_SUCCESS;
  auto* s = static_cast<GuiPointerStandIn*>(AllocZero(bs, sizeof(GuiPointerStandIn)));
  if (!s) return EFI_OUT_OF_RESOURCES;
  s->bs = bs;
  // Bounds start as the screen when there is one, else 1024 x 768.
  s->x1 = 1024;
  s->y1 = 768;
  void* gopIface = nullptr;
  if (!EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr, &gopIface)) && gopIface) {
    auto* gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gopIface);
    // A zero resolution, or one that does not fit INT32, leaves the default area in place.
    if (gop->Mode && gop->Mode->Info && gop->Mode->Info->HorizontalResolution && gop->Mode->Info->VerticalResolution &&
        gop->Mode->Info->HorizontalResolution <= 0x7FFFFFFF && gop->Mode->Info->VerticalResolution <= 0x7FFFFFFF) {
      s->x1 = INT32(gop->Mode->Info->HorizontalResolution);
      s->y1 = INT32(gop->Mode->Info->VerticalResolution);
    }
  }
  s->mode = GUI_POINTER_MODE_NORMAL;
  s->speed = 100;
  s->cursor = GUI_POINTER_CURSOR_HIDDEN;
  s->enabled = TRUE;
  // The area starts at 0, so half its size is the centre.
  s->x = s->x1 / 2;
  s->y = s->y1 / 2;
  GuiPointerProtocol& p = s->iface;
  p.Reset = PointerReset;
  p.Poll = PointerPoll;
  p.SetBounds = PointerSetBounds;
  p.Enable = PointerEnable;
  p.Disable = PointerDisable;
  p.GetBounds = PointerGetBounds;
  p.GetPosition = PointerGetPosition;
  p.SetPosition = PointerSetPosition;
  p.SetMode = PointerSetMode;
  p.GetState = PointerGetState;
  p.GetButtons = PointerGetButtons;
  p.GetMode = PointerGetMode;
  p.Stop = PointerStop;
  p.IsEnabled = PointerIsEnabled;
  p.SetSpeed = PointerSetSpeed;
  p.GetSpeed = PointerGetSpeed;
  p.SetCursorVisibility = PointerSetCursor;
  p.GetCursorVisibility = PointerGetCursor;
  p.IsButtonHeld = PointerIsButtonHeld;
  p.Service = PointerService;
  // The event is made before the protocol is installed, since callers may use WaitForInput as soon
  // as they find the interface. The block is the context of its notification.
  EFI_STATUS status = bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, PointerWaitNotify, s, &p.WaitForInput);
  if (EFI_ERROR(status)) {
    bs->FreePool(s);
    return status;
  }
  Bind(s);
  DrainDevices(s);  // input from before the pointer existed is not the GUI's
  EFI_HANDLE handle = nullptr;
  status = bs->InstallProtocolInterface(&handle, fw::GuidPtr(kGuiPointerProtocolGuid), EFI_NATIVE_INTERFACE, &p);
  if (EFI_ERROR(status)) {
    // The event goes before the block, because its notification reads the block.
    bs->CloseEvent(p.WaitForInput);
    bs->FreePool(s);
  }
  return status;
}

}  // namespace

EFI_STATUS InstallPlatformStandIns(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  (void)imageHandle;
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  EFI_STATUS result = EFI_SUCCESS;
  // Keeps the first error and lets the later installers run, so a missing keyboard does not cost
  // the caller the pointer. An error result may therefore come with some of the services
  // installed.
  auto note = [&result](EFI_STATUS s) {
    if (EFI_ERROR(s) && !EFI_ERROR(result)) result = s;
  };
  note(InstallKeyCodeInput(systemTable));
  note(InstallConsoleControl(systemTable));
  note(InstallGuiPointer(systemTable));
  return result;
}
