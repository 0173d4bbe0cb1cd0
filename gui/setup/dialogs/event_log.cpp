/*
 * Collects change lines in a growing buffer, stores them as one variable, and reads such a
 * variable back into separate texts. A batch has to be begun first, which puts the time stamp in
 * as its first line; lines are then appended, and a successful write empties the buffer. Reading
 * runs the same parser twice, once to count the lines and once to copy them.
 */
#include "gui/setup/dialogs/event_log.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "uefi/fwsetup/variables.h"

namespace gui {

namespace {

// The pending batch: NUL-terminated lines, `used` characters of `capacity`.
struct PendingLog {
  // Null until the first append; the buffer may move whenever it grows.
  CHAR16* text;
  UINTN used;
  UINTN capacity;
};
PendingLog gPending;

EFI_STATUS Append(const CHAR16* line, UINTN length) {
  // The extra character is the line's NUL. With 250 used and a line of 21, need is 272, so a
  // capacity of 256 doubles to 512.
  UINTN need = gPending.used + length + 1;
  if (need > gPending.capacity) {
    UINTN capacity = gPending.capacity ? gPending.capacity : 256;
    while (capacity < need) capacity *= 2;
    auto* grown = static_cast<CHAR16*>(
        fw::PoolRealloc(gPending.text, gPending.capacity * sizeof(CHAR16), capacity * sizeof(CHAR16)));
    if (!grown) return EFI_OUT_OF_RESOURCES;
    gPending.text = grown;
    gPending.capacity = capacity;
  }
  fw::MemCopy(gPending.text + gPending.used, line, length * sizeof(CHAR16));
  gPending.used += length;
  // The NUL counts as used, so the next line starts right behind it and even an empty line makes
  // used nonzero.
  gPending.text[gPending.used++] = 0;
  return EFI_SUCCESS;
}

}  // namespace

UINTN FormatTimeStampLine(const EFI_TIME& time, CHAR16 buffer[kTimeStampChars]) {
  // The year in full, the rest two digits each (a clock out of its ranges
  // prints as it is, cut to the buffer).
  return engine::EngineSPrint(buffer, kTimeStampChars, u"[%04d/%02d/%02d %02d:%02d:%02d]", time.Year, time.Month,
                              time.Day, time.Hour, time.Minute, time.Second);
}

EFI_STATUS BeginPendingEventLog(const EFI_TIME* time) {
  ClearPendingEventLog();
  EFI_TIME now = {};
  if (time) {
    now = *time;
  } else if (fw::gRuntimeServices && EFI_ERROR(fw::gRuntimeServices->GetTime(&now, nullptr))) {
    // Zeroed again, since a failed GetTime may have written part of the record.
    now = {};
  }
  CHAR16 stamp[kTimeStampChars];
  UINTN n = FormatTimeStampLine(now, stamp);
  return Append(stamp, n);
}

EFI_STATUS AppendPendingEventLine(const CHAR16* line) {
  if (!line) return EFI_INVALID_PARAMETER;
  // Begin stores the stamp first, so a zero here means no batch was begun and the line would have
  // no stamp above it.
  if (!gPending.used) return EFI_NOT_READY;
  return Append(line, engine::EngineStrLen(line));
}

void ClearPendingEventLog() {
  if (gPending.text) fw::PoolFreeSecure(gPending.text, gPending.capacity * sizeof(CHAR16));
  gPending = {};
}

const CHAR16* PendingEventLog(UINTN* characters) {
  if (characters) *characters = gPending.used;
  // Points into the batch's own buffer: an append, a new batch, a clear or a successful write can
  // make it stale.
  return gPending.used ? gPending.text : nullptr;
}

EFI_STATUS WritePendingEventLog() {
  if (!gPending.used) return EFI_NOT_READY;
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  EFI_STATUS status =
      fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(kEventLogName), fw::GuidPtr(kBoardSetupVariableGuid),
                                        kEventLogAttributes, gPending.used * sizeof(CHAR16), gPending.text);
  if (!EFI_ERROR(status)) ClearPendingEventLog();
  return status;
}

UINT32 ParseEventLog(const VOID* data, UINTN size, EventLogLineFn line, void* context) {
  if (!data) return 0;
  // Whole characters only: an odd last byte is no part of any line.
  UINTN characters = size / sizeof(CHAR16);
  const auto* bytes = static_cast<const UINT8*>(data);
  UINT32 count = 0;
  UINTN start = 0;
  // Characters are read byte-wise: the variable's data need not be aligned.
  auto at = [bytes](UINTN i) { return CHAR16(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  CHAR16 chunk[128];
  // The index runs one past the last character so that the end of the data closes a line too. "A",
  // NUL, "B" gives A at index 1 and B at index 3; "A", NUL gives one line, and the empty tail at
  // index 2 stops the loop.
  for (UINTN i = 0; i <= characters; ++i) {
    bool end = i == characters;
    if (!end && at(i) != 0) continue;
    // The empty tail after a final NUL is no line.
    if (end && start == characters) break;
    if (line) {
      UINTN length = i - start;
      // Copied out so the callee sees an aligned, terminated text.
      auto* text = length < sizeof chunk / sizeof chunk[0]
                       ? chunk
                       : static_cast<CHAR16*>(fw::PoolAlloc((length + 1) * sizeof(CHAR16)));
      // A long line whose buffer cannot be allocated is not passed on but still counts, so the
      // result can exceed the number of calls.
      if (text) {
        for (UINTN k = 0; k < length; ++k) text[k] = at(start + k);
        text[length] = 0;
        line(context, text, length);
        // The text lives only for the length of the call; a callee that keeps it has to copy it.
        if (text != chunk) fw::PoolFree(text);
      }
    }
    ++count;
    start = i + 1;
  }
  return count;
}

namespace {

struct LineCollector {
  CHAR16** lines;
  UINT32 count;
  UINT32 capacity;
};

void CollectLine(void* context, const CHAR16* text, UINTN) {
  auto* c = static_cast<LineCollector*>(context);
  if (!c->lines || c->count >= c->capacity) return;
  CHAR16* copy = engine::EngineStrDup(text);
  // A failed copy takes no slot, so the filled entries stay contiguous.
  if (copy) c->lines[c->count++] = copy;
}

}  // namespace

EventLogLines ReadEventLogLines() {
  EventLogLines out = {};
  if (!fw::gRuntimeServices) return out;
  UINTN size = 0;
  UINT32 attributes = 0;
  // Asks for the size only: with a size of 0, an existing variable answers EFI_BUFFER_TOO_SMALL
  // and sets size to the bytes needed.
  EFI_STATUS status = fw::gRuntimeServices->GetVariable(
      const_cast<CHAR16*>(kEventLogName), fw::GuidPtr(kBoardSetupVariableGuid), &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return out;
  fw::PoolPtr<UINT8> data(static_cast<UINT8*>(fw::PoolAlloc(size)));
  if (!data) return out;
  status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(kEventLogName), fw::GuidPtr(kBoardSetupVariableGuid),
                                             &attributes, &size, data.Get());
  if (EFI_ERROR(status)) return out;
  UINT32 count = ParseEventLog(data.Get(), size, nullptr, nullptr);
  if (!count) return out;
  LineCollector c = {static_cast<CHAR16**>(fw::PoolAllocZero(count * sizeof(CHAR16*))), 0, count};
  if (!c.lines) return out;
  ParseEventLog(data.Get(), size, &CollectLine, &c);
  out.Lines = c.lines;
  // The number of copies made, which is lower than the parsed count when one failed.
  out.Count = c.count;
  return out;
}

void FreeEventLogLines(EventLogLines* lines) {
  if (!lines) return;
  for (UINT32 i = 0; lines->Lines && i < lines->Count; ++i) fw::PoolFree(lines->Lines[i]);
  fw::PoolFree(lines->Lines);
  *lines = {};
}

}  // namespace gui
