/*
 * Translates key and pointer records into action codes and fills in the colour scheme, each
 * through its own hook. Each mapping asks FindHook for the members, calls those of the right form
 * in order and keeps the last result; the built-in function steps in directly only when the hook
 * is not found. AttachMappingHookDefaults offers the same built-ins to the table, and should run
 * before the first mapping, since a hook whose members are all unattached yields None, or
 * EFI_NOT_FOUND for colours.
 */
#include "engine/core/key_map.h"

#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "uefi/board/key_code_input.h"

namespace engine {

// The engine's record is the one the key-code input service delivers.
static_assert(sizeof(KeyRecord) == sizeof(::KeyRecord) &&
                  offsetof(KeyRecord, KeyShiftState) == offsetof(::KeyRecord, KeyShiftState) &&
                  offsetof(KeyRecord, KeyToggleState) == offsetof(::KeyRecord, KeyToggleState) &&
                  offsetof(KeyRecord, PhysicalKey) == offsetof(::KeyRecord, PhysicalKey),
              "KeyRecord layout of the key-code input service");

namespace {

// An entry matches only when character, scan code and shift state all agree.
struct KeyTableEntry {
  KeyAction action;
  CHAR16 unicodeChar;
  UINT16 scanCode;
  // In the form ShiftStateMatches takes; 0 demands that no modifier is held, so Enter with Ctrl
  // misses the Enter entry and ends as None.
  UINT32 shiftPattern;
};

// Both bits of the pair together mean that either Shift key will do.
constexpr UINT32 kEitherShift = EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED;

// Searched in order, before the letter and digit rule.
constexpr KeyTableEntry kKeyTable[] = {
    {KeyAction::Enter, CHAR_CARRIAGE_RETURN, SCAN_NULL, 0},
    {KeyAction::Tab, CHAR_TAB, SCAN_NULL, 0},
    {KeyAction::ShiftTab, CHAR_TAB, SCAN_NULL, kEitherShift},
    {KeyAction::Backspace, CHAR_BACKSPACE, SCAN_NULL, 0},
    {KeyAction::Minus, u'-', SCAN_NULL, 0},
    {KeyAction::Space, u' ', SCAN_NULL, 0},
    {KeyAction::Plus, u'+', SCAN_NULL, 0},
    {KeyAction::Left, CHAR_NULL, SCAN_LEFT, 0},
    {KeyAction::Right, CHAR_NULL, SCAN_RIGHT, 0},
    {KeyAction::Up, CHAR_NULL, SCAN_UP, 0},
    {KeyAction::Down, CHAR_NULL, SCAN_DOWN, 0},
    {KeyAction::Escape, CHAR_NULL, SCAN_ESC, 0},
    {KeyAction::PageUp, CHAR_NULL, SCAN_PAGE_UP, 0},
    {KeyAction::PageDown, CHAR_NULL, SCAN_PAGE_DOWN, 0},
    {KeyAction::KeyK, u'k', SCAN_NULL, 0},
    {KeyAction::KeyM, u'm', SCAN_NULL, 0},
    {KeyAction::Home, CHAR_NULL, SCAN_HOME, 0},
    {KeyAction::End, CHAR_NULL, SCAN_END, 0},
};
static_assert(sizeof(kKeyTable) / sizeof(kKeyTable[0]) == 18, "the key table has 18 entries");

// Slots 1-15 of the built-in colour scheme.
constexpr UINT8 kDefaultScheme[kColorSchemeSlots] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                                     0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

UINT32 Code(KeyAction a) { return static_cast<UINT32>(a); }

}  // namespace

// The table goes first because the letter rule would otherwise swallow its two letters. A plain k
// gives KeyK, while K, or k with Ctrl held, falls through to Letter, as the letter and digit rules
// ignore the shift state.
UINT32 MapKeyWithKeyTable(KeyRecord* record) {
  if (!record) return Code(KeyAction::None);
  for (const KeyTableEntry& e : kKeyTable) {
    if (e.unicodeChar == record->UnicodeChar && e.scanCode == record->ScanCode &&
        ShiftStateMatches(record->KeyShiftState, e.shiftPattern))
      return Code(e.action);
  }
  CHAR16 c = record->UnicodeChar;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return Code(KeyAction::Letter);
  if (c >= u'0' && c <= u'9') return Code(KeyAction::Digit);
  return Code(KeyAction::None);
}

KeyAction MapKeyToAction(const KeyRecord& record) {
  HookMembers members;
  if (!FindHook(HookId::KeyMappingHook, HookForm::Key, &members)) {
    KeyRecord copy = record;
    return static_cast<KeyAction>(MapKeyWithKeyTable(&copy));
  }
  UINT32 result = Code(KeyAction::None);
  for (UINTN i = 0; i < members.count; ++i) {
    HookFn fn = ResolveHookFunction(members.functions[i]);
    if (fn.form != HookForm::Key || !fn.key) continue;
    // Members get a pointer they may write through, so each has a fresh copy and sees the record
    // as the caller passed it.
    KeyRecord copy = record;
    // The last member called decides even when it returns None: Enter followed by None gives None.
    result = fn.key(&copy);
  }
  return static_cast<KeyAction>(result);
}

UINT32 MapPointerEventDefault(const VOID* pointerRecord) {
  // MapPointerToAction hands its record on unchecked, so null has to be caught here.
  if (!pointerRecord) return Code(KeyAction::None);
  switch (static_cast<const PointerRecord*>(pointerRecord)->EventCode) {
    case 1: return Code(KeyAction::Escape);
    case 2: return Code(KeyAction::Pointer20);
    case 4: return Code(KeyAction::Enter);
    case 6: return Code(KeyAction::Pointer21);
    case 9: return Code(KeyAction::Pointer22);
    default: return Code(KeyAction::None);
  }
}

KeyAction MapPointerToAction(const PointerRecord* record) {
  HookMembers members;
  if (!FindHook(HookId::PointerMappingHook, HookForm::Pointer, &members))
    return static_cast<KeyAction>(MapPointerEventDefault(record));
  UINT32 result = Code(KeyAction::None);
  for (UINTN i = 0; i < members.count; ++i) {
    HookFn fn = ResolveHookFunction(members.functions[i]);
    if (fn.form == HookForm::Pointer && fn.pointer) result = fn.pointer(record);
  }
  return static_cast<KeyAction>(result);
}

EFI_STATUS GetDefaultColorScheme(UINT8* const* slots) {
  if (!slots) return EFI_SUCCESS;
  // Index 0 holds slot 1. A null entry is skipped, so a caller can ask for a few colours only;
  // with just slots[0] set, 0x70 is written and nothing else.
  for (UINTN i = 0; i < kColorSchemeSlots; ++i)
    if (slots[i]) *slots[i] = kDefaultScheme[i];
  return EFI_SUCCESS;
}

EFI_STATUS GetColorScheme(UINT8* const slots[kColorSchemeSlots]) {
  HookMembers members;
  if (!FindHook(HookId::ColorSchemeHook, HookForm::Color, &members)) return GetDefaultColorScheme(slots);
  // Stays when no member could be called, which tells the caller that the slots were not filled.
  EFI_STATUS result = EFI_NOT_FOUND;
  for (UINTN i = 0; i < members.count; ++i) {
    HookFn fn = ResolveHookFunction(members.functions[i]);
    // Members share the caller's slots, so a later one can overwrite single colours set by an
    // earlier one, and its status replaces the earlier status.
    if (fn.form == HookForm::Color && fn.color) result = fn.color(slots);
  }
  return result;
}

// Stops at the first refusal and returns it; bindings already made stay in place.
EFI_STATUS AttachMappingHookDefaults() {
  EFI_STATUS status = AttachHookFunction(HookFunction::MapKeyWithKeyTable, &MapKeyWithKeyTable);
  if (!EFI_ERROR(status)) status = AttachHookFunction(HookFunction::MapPointerEventDefault, &MapPointerEventDefault);
  if (!EFI_ERROR(status)) status = AttachHookFunction(HookFunction::GetDefaultColorScheme, &GetDefaultColorScheme);
  return status;
}

namespace {

// Menu and SysReq have no left and right key, so they are absent here and must match exactly.
constexpr UINT32 kPairs[] = {
    EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED,
    EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED,
    EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED,
    EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED,
};

}  // namespace

// The valid bit is dropped from both sides, so a state without it compares like one with it. Where
// the pattern has both bits of a pair, one held key satisfies it and the pair is cleared; what
// remains must be equal. Pattern bits 0x3 (either Shift) against state 0x2 (left Shift) leave 0
// and 0, a match; state 0xA, with left Ctrl added, leaves 0x8 against 0 and fails. A pattern with
// a single side accepts that side alone.
BOOLEAN ShiftStateMatches(UINT32 keyShiftState, UINT32 pattern) {
  UINT32 k = keyShiftState & ~EFI_SHIFT_STATE_VALID;
  UINT32 p = pattern & ~EFI_SHIFT_STATE_VALID;
  if (k == p) return TRUE;
  for (UINT32 pair : kPairs) {
    if ((p & pair) != pair) continue;
    if ((k & pair) == 0) return FALSE;
    k &= ~pair;
    p &= ~pair;
  }
  return k == p ? TRUE : FALSE;
}

}  // namespace engine
