/*
 * Turns the index text into an array of releases sorted by version, in one forward pass.
 * ParseUpdateIndex cuts the text into spans at the version tags, and ReadRelease checks a span and
 * notes its values and offsets without allocating. Only a release that earns a place goes on to
 * GetPath, which makes its two strings. Both rely on ReadPath, so a path accepted in the check is
 * split the same way later. The searches report "not found" by returning their end bound. The
 * array owns the strings, and FreeUpdateIndex releases both.
 */
#include "update/net/update_index.h"

#include "base/memory.h"
#include "base/pool.h"

namespace net {

namespace {

constexpr CHAR8 kVersionTag[] = "<version>";
constexpr CHAR8 kDateTag[] = "<release-date>";
constexpr CHAR8 kPathTag[] = "<path>";

template <UINTN N>
constexpr UINTN TagLength(const CHAR8 (&)[N]) {
  // N counts the literal's terminating zero, which is not part of the text searched: "<path>" has
  // N = 7 and length 6.
  return N - 1;
}

// The first `tag` in [from, end), or end.
UINTN Find(const CHAR8* text, UINTN from, UINTN end, const CHAR8* tag, UINTN tagLength) {
  for (UINTN at = from; at + tagLength <= end; ++at)
    if (fw::MemCompare(text + at, tag, tagLength) == 0) return at;
  return end;
}

UINTN LineEnd(const CHAR8* text, UINTN from, UINTN end) {
  while (from < end && text[from] != '\n') ++from;
  return from;
}

UINTN SkipBlanks(const CHAR8* text, UINTN from, UINTN end) {
  while (from < end && (text[from] == ' ' || text[from] == '\t')) ++from;
  return from;
}

bool IsDigit(CHAR8 c) { return c >= '0' && c <= '9'; }

// Decimal digits at *at (at least one); false when there are none or the
// value passes `max`.
bool ReadNumber(const CHAR8* text, UINTN* at, UINTN end, UINT64 max, UINT64* value) {
  UINT64 v = 0;
  UINTN i = *at;
  if (i >= end || !IsDigit(text[i])) return false;
  for (; i < end && IsDigit(text[i]); ++i) {
    const UINT64 digit = UINT64(text[i] - '0');
    // Tested before multiplying, so v * 10 + digit can neither pass max nor wrap. With max 99999,
    // v = 9999 and digit 9 pass, since (99999 - 9) / 10 is 9999; v = 10000 is refused with any
    // further digit.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *at = i;
  *value = v;
  return true;
}

bool IsSeparator(CHAR8 c) { return c == '/' || c == '\\'; }

// Where a path line's value lies: [start, end) from its first separator,
// the last separator at `split`.
struct PathSpan {
  UINTN start, end, split;
};

EFI_STATUS ReadPath(const CHAR8* text, UINTN length, PathSpan* span) {
  UINTN at = TagLength(kPathTag) <= length ? TagLength(kPathTag) : length;
  UINTN end = LineEnd(text, at, length);
  // Strip the line's end: a CR when there is one, and blanks.
  while (end > at && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  while (at < end && !IsSeparator(text[at])) ++at;
  if (at == end) return EFI_NOT_FOUND;
  if (end - at > kIdxPathMax) return EFI_INVALID_PARAMETER;
  UINTN split = at;
  // One pass checks the characters and finds the last separator. For
  // "/pub/TARN/bios/K310P2007.zip" the split lies 14 characters after the start and the end 28,
  // which leaves a folder of 14 characters and a name of 13.
  for (UINTN i = at; i < end; ++i) {
    const UINT8 c = static_cast<UINT8>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return EFI_INVALID_PARAMETER;
    if (IsSeparator(text[i])) split = i;
  }
  if (split + 1 == end) return EFI_INVALID_PARAMETER;  // no file name
  *span = {at, end, split};
  return EFI_SUCCESS;
}

CHAR16* Widen(const CHAR8* text, UINTN length) {
  auto* s = static_cast<CHAR16*>(fw::PoolAlloc((length + 1) * sizeof(CHAR16)));
  if (!s) return nullptr;
  for (UINTN i = 0; i < length; ++i) s[i] = static_cast<UINT8>(text[i]);
  s[length] = 0;
  return s;
}

void FreeStrings(IdxRecord* r) {
  fw::PoolFreeAndNull(r->Name);
  fw::PoolFreeAndNull(r->ROMPath);
}

// One release's fields, before anything is allocated for it.
struct Release {
  UINT64 version;
  UINT8 day, month;
  UINT16 year;
  UINTN pathTag, spanEnd;
};

// The release whose "<version>" tag is at `at`, its span ending at `end`.
bool ReadRelease(const CHAR8* text, UINTN at, UINTN end, Release* r) {
  UINTN i = SkipBlanks(text, at + TagLength(kVersionTag), end);
  if (!ReadNumber(text, &i, end, ~UINT64(0), &r->version)) return false;
  // The date is searched only behind the version and the path only behind the date, so tags in
  // another order make the release incomplete.
  const UINTN date = Find(text, at + TagLength(kVersionTag), end, kDateTag, TagLength(kDateTag));
  if (date == end) return false;
  const UINTN path = Find(text, date + TagLength(kDateTag), end, kPathTag, TagLength(kPathTag));
  if (path == end) return false;
  PathSpan span;
  if (EFI_ERROR(ReadPath(text + path, end - path, &span))) return false;

  // Day "/" month "/" year; a missing "/" leaves the fields after it 0.
  r->day = r->month = 0;
  r->year = 0;
  const UINTN lineEnd = LineEnd(text, date, end);
  i = SkipBlanks(text, date + TagLength(kDateTag), lineEnd);
  UINT64 day = 0, month = 0, year = 0;
  // The first part that cannot be read ends the chain: "13/x/2019" gives day 13, month 0 and year
  // 0, and the release still counts.
  if (ReadNumber(text, &i, lineEnd, 99999, &day) && i < lineEnd && text[i] == '/' &&
      ReadNumber(text, &(++i), lineEnd, 99999, &month) && i < lineEnd && text[i] == '/')
    ReadNumber(text, &(++i), lineEnd, 99999, &year);
  if (day >= 1 && day <= 31) r->day = UINT8(day);
  if (month >= 1 && month <= 12) r->month = UINT8(month);
  // For 2019 the sum is 2067, and 2067 - 8 * 256 = 19. A missing year would come out as 48, so the
  // next line sets it back to 0.
  r->year = UINT16((year + 48) % 256);
  if (!year) r->year = 0;
  r->pathTag = path;
  r->spanEnd = end;
  return true;
}

}  // namespace

EFI_STATUS GetPath(const CHAR8* PathTag, UINTN Length, IdxRecord* Record) {
  if (!PathTag || !Record) return EFI_INVALID_PARAMETER;
  PathSpan span;
  EFI_STATUS status = ReadPath(PathTag, Length, &span);
  if (EFI_ERROR(status)) return status;
  CHAR16* name = Widen(PathTag + span.split + 1, span.end - span.split - 1);
  CHAR16* folder = Widen(PathTag + span.start, span.split - span.start);
  if (!name || !folder) {
    fw::PoolFree(name);
    fw::PoolFree(folder);
    return EFI_OUT_OF_RESOURCES;
  }
  // The old strings go only after both new ones exist, so a failure leaves the record as it was.
  // They must be null or pool strings.
  FreeStrings(Record);
  Record->Name = name;
  Record->ROMPath = folder;
  return EFI_SUCCESS;
}

EFI_STATUS ParseUpdateIndex(const CHAR8* text, UINTN length, IdxRecord* records, UINTN* count) {
  if (!records || !count || (!text && length)) return EFI_INVALID_PARAMETER;
  *count = 0;
  UINTN kept = 0;
  UINTN at = text ? Find(text, 0, length, kVersionTag, TagLength(kVersionTag)) : length;
  while (at < length) {
    const UINTN next = Find(text, at + TagLength(kVersionTag), length, kVersionTag, TagLength(kVersionTag));
    Release r;
    if (ReadRelease(text, at, next, &r)) {
      // Keep the kIdxRecordCount highest versions, highest first; of equal
      // versions the one listed first.
      UINTN place = 0;
      while (place < kept && records[place].Version >= r.version) ++place;
      if (place < kIdxRecordCount) {
        IdxRecord record{};
        EFI_STATUS status = GetPath(text + r.pathTag, r.spanEnd - r.pathTag, &record);
        if (EFI_ERROR(status)) {
          // ReadRelease took the path: only memory can fail here.
          for (UINTN i = 0; i < kept; ++i) FreeStrings(&records[i]);
          fw::MemZero(records, kIdxRecordCount * sizeof(IdxRecord));
          return EFI_OUT_OF_RESOURCES;
        }
        record.Version = r.version;
        record.Day = r.day;
        record.Month = r.month;
        record.Year = r.year;
        // With 20 entries kept, the lowest version gives way: its strings are freed and kept falls
        // to 19, so the shift below ends at index 19. The shift copies whole records, and the
        // strings' ownership moves with the pointers.
        if (kept == kIdxRecordCount) FreeStrings(&records[--kept]);
        for (UINTN i = kept; i > place; --i) records[i] = records[i - 1];
        records[place] = record;
        ++kept;
      }
    }
    at = next;
  }
  *count = kept;
  if (!kept) records[0].Version = kRunningFirmwareVersion;
  return EFI_SUCCESS;
}

void FreeUpdateIndex(IdxRecord* records) {
  if (!records) return;
  // Walks the whole array and not just the counted entries, so unused entries must hold null
  // pointers, as they do in an array zeroed beforehand.
  for (UINTN i = 0; i < kIdxRecordCount; ++i) FreeStrings(&records[i]);
  fw::PoolFree(records);
}

}  // namespace net
