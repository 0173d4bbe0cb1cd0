// Keys, pointer events and colours of the engine's dialogs.
//
// Every key the engine's dialogs or the graphical framework receive is
// turned into a KeyAction through KeyMappingHook, every pointer event
// through PointerMappingHook, and the text-mode colours come from
// ColorSchemeHook. The dispatchers below run those hooks; the engine's own
// defaults, which stand in the table as the hooks' members, are the key
// table, the pointer table and the built-in colour scheme. They take part
// in dispatch once AttachMappingHookDefaults has run (the engine entry
// does it).
#pragma once

#include "uefi/board/key_code_input.h"
#include "uefi/uefi.h"

namespace engine {

// Keys come as the key-code input service's KeyRecord
// (uefi/board/key_code_input.h).

// The pointer part of an input record: 20 bytes of 32-bit fields, the
// event code third.
struct PointerRecord {
  UINT32 Column;
  UINT32 Row;
  UINT32 EventCode;
  UINT32 Reserved[2];
};
static_assert(sizeof(PointerRecord) == 20 && offsetof(PointerRecord, EventCode) == 8, "PointerRecord layout");

// What a key or a pointer event asks for.
enum class KeyAction : UINT32 {
  None = 0,
  Left = 1,
  Right = 2,
  Up = 3,
  Down = 4,
  PageUp = 5,
  PageDown = 6,
  Tab = 7,
  ShiftTab = 8,
  Enter = 9,
  Plus = 10,
  Minus = 11,
  Backspace = 12,
  Escape = 13,
  Letter = 14,
  Digit = 15,
  KeyK = 16,  // the 'k' key
  KeyM = 17,  // the 'm' key
  Home = 18,
  End = 19,
  Pointer20 = 20,  // pointer actions (pointer event codes 2, 6 and 9)
  Pointer21 = 21,
  Pointer22 = 22,
  Space = 24,
};

// Runs KeyMappingHook: every member gets its own copy of the record, so a
// member that changes it does not affect the next; the last member's
// result is returned (None when no member is attached). For a hook id
// missing from the table the key table maps a copy.
KeyAction MapKeyToAction(const KeyRecord& record);

// The key table: the first entry whose character and scan code equal the
// record's and whose shift pattern matches its shift state
// (ShiftStateMatches) gives the action. Without a match a letter A-Z/a-z
// gives Letter, a digit Digit, anything else None; a null record None.
UINT32 MapKeyWithKeyTable(KeyRecord* record);

// Runs PointerMappingHook with the record; the last member's result.
KeyAction MapPointerToAction(const PointerRecord* record);

// Pointer event codes: 1 -> Escape, 2 -> 20, 4 -> Enter, 6 -> 21, 9 -> 22,
// any other (and a null record) -> None.
UINT32 MapPointerEventDefault(const VOID* pointerRecord);

// The colour scheme: 15 text attributes, each written through its own
// optional pointer (a null pointer leaves that slot alone).
inline constexpr UINTN kColorSchemeSlots = 15;

// Runs ColorSchemeHook, passing all 15 pointers to every member; the last
// member's result (EFI_NOT_FOUND when no member is attached, so nothing
// was written).
EFI_STATUS GetColorScheme(UINT8* const slots[kColorSchemeSlots]);

// The built-in scheme: writes the attribute of every slot given; success.
EFI_STATUS GetDefaultColorScheme(UINT8* const* slots);

// Attaches the key table, the pointer table and the built-in colour scheme
// to their hook-table names.
EFI_STATUS AttachMappingHookDefaults();

// TRUE when a key's shift state matches a pattern: equal once bit 31 is
// ignored; otherwise, for each modifier pair (shift 0x03, control 0x0C,
// alt 0x30, logo 0xC0) of which the pattern holds both bits, the state
// must hold at least one of them and the pair is removed from both; what
// remains (bit 31 dropped) must be equal.
BOOLEAN ShiftStateMatches(UINT32 keyShiftState, UINT32 pattern);

}  // namespace engine
