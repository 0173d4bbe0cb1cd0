#include "gui/setup/tables/screen_table.h"

#include "base/memory.h"

namespace gui {

EFI_STATUS RemoveNodeRecords(ScreenNodeRecord* records, UINT64* count, const UINT32* ids, UINT32 n) {
  if (!records || !count || *count == 0) return count ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  if (n && !ids) return EFI_INVALID_PARAMETER;
  UINT64 total = *count;
  for (UINT32 k = 0; k < n; ++k) {
    for (UINT64 i = 0; i < total && records[i].NodeId != 0;) {
      if (records[i].NodeId != ids[k]) {
        ++i;
        continue;
      }
      // Close the gap up to the first zero record (or the end), and zero
      // the record left behind.
      UINT64 last = i;
      while (last + 1 < total && records[last + 1].NodeId != 0) ++last;
      if (last > i) fw::MemMove(&records[i], &records[i + 1], sizeof(ScreenNodeRecord) * (last - i));
      fw::MemZero(&records[last], sizeof(ScreenNodeRecord));
    }
  }
  UINT64 left = 0;
  while (left < total && records[left].NodeId != 0) ++left;
  *count = left;
  return EFI_SUCCESS;
}

}  // namespace gui
