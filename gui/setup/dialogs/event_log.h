// The history of changed settings: "BiosEventLog", a run of NUL-terminated
// UTF-16 lines, a time-stamp line "[YYYY/MM/DD hh:mm:ss]" followed by the
// change lines ("prompt [old]->[new]") of the confirmation that saved them.
//
// The change review builds a pending batch (a time stamp and its lines)
// afresh each time it is opened; the confirmation writes exactly that batch,
// in place of what the variable held, and only after the save succeeded.
// Only the change review's lines reach it: the review never lists a
// password or a drive-security control, so neither a password nor an HDD
// user field is ever in the log.
//
// The variable is runtime-writable, so its reader treats it as outside
// input: the parse is bounded by the size, an odd byte count drops the last
// byte and a missing final NUL ends the last line at the size.
//
// The pending batch is module state of the GUI's single thread; it is
// freed by ClearPendingEventLog and lives no longer than a setup run.
#pragma once

#include "uefi/system_table.h"
#include "uefi/uefi.h"

namespace gui {

// Non-volatile, boot-service and runtime access.
inline constexpr UINT32 kEventLogAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr const CHAR16* kEventLogName = u"BiosEventLog";
// "[2019/11/13 10:05:07]" and its NUL.
inline constexpr UINTN kTimeStampChars = 22;

// Formats the time-stamp line into buffer (kTimeStampChars characters);
// the number of characters written without the NUL.
UINTN FormatTimeStampLine(const EFI_TIME& time, CHAR16 buffer[kTimeStampChars]);

// The pending batch: started with a time stamp (the real-time clock's
// when time is null; a clock that fails gives the all-zero stamp), then
// one line at a time. Starting a batch drops the previous one.
EFI_STATUS BeginPendingEventLog(const EFI_TIME* time);
EFI_STATUS AppendPendingEventLine(const CHAR16* line);
void ClearPendingEventLog();
// The batch's lines, NULs included, and their count in characters (0 and
// null without a batch).
const CHAR16* PendingEventLog(UINTN* characters);
// Writes the batch as the whole variable and drops it. EFI_NOT_READY
// without a batch (nothing written); SetVariable's failure otherwise (the
// batch is kept then).
EFI_STATUS WritePendingEventLog();

// Calls `line` for each line of a stored log in order (empty lines
// included, except the empty tail a final NUL leaves); the number of
// lines. Never reads past size bytes.
using EventLogLineFn = void (*)(void* context, const CHAR16* text, UINTN length);
UINT32 ParseEventLog(const VOID* data, UINTN size, EventLogLineFn line, void* context);

// The stored log's lines as new pool texts (count 0 and null lines when
// the variable is absent, empty or unreadable). FreeEventLogLines frees
// them.
struct EventLogLines {
  CHAR16** Lines;
  UINT32 Count;
};
EventLogLines ReadEventLogLines();
void FreeEventLogLines(EventLogLines* lines);

}  // namespace gui
