// Control values: where a control's value lives (NVRAM or configuration
// routing), its width, re-reading it from storage into the working cache,
// dates and times with their three kinds of storage, the variable and
// special value a control's condition tests, telling a driver that a
// question changed, routing an action question's configuration, and
// whether a password control's text is stored encoded.
//
// Values read from storage and configuration strings come from outside:
// a range is used only when it lies inside its variable, and a value that
// cannot be read leaves the working cache as it was.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

// NVRAM (GetVariable/SetVariable) or configuration routing: the storage
// rule of the variable list (UsesNvramStorage).
bool IsNvramVariable(UINTN index, const VariableInfo& info);

// The width of a control's value by kind: text 2, date 4, time 3; one-of,
// checkbox, numeric, password and string their storage width; an ordered
// list its element width x MaxContainers; 0 for every other kind.
UINT16 GetControlValueWidth(const ControlInfo* control);

// Re-reads a value control (one-of, checkbox, numeric, password, ordered
// list, string, date, time) from its storage: when the stored bytes differ
// from the working value they replace it (not a user's change); when they
// are equal an interactive control gets its RETRIEVE callback. A value
// that cannot be read changes nothing and gives success; dates and times
// of the real-time clock or the wake-up timer are skipped.
// EFI_UNSUPPORTED for other kinds, or a stored range shorter than the
// value.
EFI_STATUS RefreshControlValue(const ControlInfo* control);

// Date and time controls (kinds 4 and 5) by their storage kind (flags
// bits 4-5 of the opcode): the variable (4 bytes year, month, day; 3 bytes
// hour, minute, second), the real-time clock, the wake-up timer (enabled
// when written); 0x30 EFI_UNSUPPORTED. A control without IFR is the
// clock. A write into the variable keeps the current month, day, hour,
// minute or second (else 1 or 0) for a field out of range.
inline constexpr UINT8 kDateTimeStorageMask = 0x30;
inline constexpr UINT8 kDateTimeInVariable = 0x00;
inline constexpr UINT8 kDateTimeClock = 0x10;
inline constexpr UINT8 kDateTimeWakeup = 0x20;
EFI_STATUS ReadDateTimeValue(const ControlInfo* control, EFI_TIME* time);
EFI_STATUS WriteDateTimeValue(const ControlInfo* control, const EFI_TIME& time);

// The variable index of the question the control's condition tests (a
// SUPPRESS_IF or GRAY_OUT_IF beginning, after at most one NOT, with
// EQ_ID_VAL or EQ_ID_VAL_LIST): that question on the control's page, else
// on the other pages of its handle; 0 when none.
UINT32 GetConditionVariableIndex(const ControlInfo* control);
// The equality test of the control's conditions on a special variable
// (one whose GUID the setup data's special list names): its position and
// the special record; null when no condition scope before the question
// tests one. *variableIndex in: the variable of the first scope's test.
const UINT8* FindSpecialCondition(const ControlInfo* control, UINT32* variableIndex, const SpecialGuidInfo** special);
// The value the control's condition compares a special variable with
// (EQ_ID_VAL's value, EQ_ID_VAL_LIST's first); 0xFFFE for an ordinary
// control. *special (when asked) receives the record.
inline constexpr UINT16 kNotSpecial = 0xFFFE;
UINT16 GetSpecialControlValue(const ControlInfo* control, const SpecialGuidInfo** special);

// Gives a control a private copy of its IFR, from its condition scope to
// its question opcode, with room for `extra` 28-byte entries and 40 bytes
// more after the question opcode; the control's condition and question
// pointers then name the copy, which lives until the tables are freed.
// Returns the question opcode's position in the copy; null when memory
// runs out.
UINT8* CloneControlIfr(UINTN extra, ControlInfo* control);

// Tells the driver of a package list that a question changed: its Config
// Access Callback with CHANGED, value type 64-bit number (its action
// request is not acted on), then the form update.
EFI_STATUS NotifyQuestionChanged(EFI_HII_HANDLE handle, UINT16 questionId, UINT64 value);

// Routes an ACTION question's QuestionConfig string (the 15-byte form;
// other forms, id 0 or 0xFFFF and an empty string do nothing) with Config
// Routing RouteConfig. EFI_UNSUPPORTED without a control or its IFR.
EFI_STATUS RouteActionConfig(const ControlInfo* control);

// TRUE for a password control whose text is stored encoded: those of the
// password record (variable 5) and of the HDD-security view (6), and the
// one question the board registers.
BOOLEAN IsEncodedPassword(const ControlInfo* control);
void RegisterEncodedPasswordQuestion(EFI_HII_HANDLE handle, UINT16 questionId);

// The first control of a page whose question opcode carries the id;
// EFI_NOT_FOUND when none.
EFI_STATUS FindControlByQuestionId(UINT16 pageIndex, UINT16 questionId, UINT32* controlIndex);

}  // namespace engine
