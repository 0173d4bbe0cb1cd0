/*
 * Builds the row texts of a file list from a folder listing and binds a set of rows to a list box.
 * FormatListingRows frees the rows it is given before it makes new ones, so the caller's struct
 * must start zeroed. The binding points at the caller's texts, which must therefore outlive their
 * use by the control.
 */
#include "gui/setup/flash/file_rows.h"

#include "base/pool.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/tables/node_factory.h"

namespace gui {

namespace {

CHAR16* FormatRow(const DirectoryListing& l, UINT64 i) {
  CHAR16 time[32];
  const EFI_TIME& t = l.modified[i];
  engine::EngineSPrint(time, sizeof time / sizeof time[0], u"%02d/%02d/%d %02d:%02d", t.Month, t.Day, t.Year, t.Hour,
                       t.Minute);
  // The fixed part takes at most 49 characters, even with a 20-digit size: 16 for the time, 5 and
  // 8 blanks, 20 digits. 64 also leaves room for the NUL.
  UINTN capacity = engine::EngineStrLen(l.names[i]) + 64;
  auto* row = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (!row) return nullptr;
  if (l.isDirectory[i])
    engine::EngineSPrint(row, capacity, u"%s          %s        %s", time, u"<DIR>", l.names[i]);
  else
    engine::EngineSPrint(row, capacity, u"%s     %10ld        %s", time, l.fileSizes[i], l.names[i]);
  return row;
}

}  // namespace

void FreeFileListRows(FileListRows* rows) {
  for (UINT32 i = 0; rows->text && i < rows->count; ++i) fw::PoolFree(rows->text[i]);
  fw::PoolFree(rows->text);
  *rows = {};
}

void FillFileListBox(UiNode* root, UINT32 nodeId, const FileListRows& rows, INT16 selected) {
  CControlBase* list = NodeControl(FindNodeById(root, nodeId));
  if (!list) return;
  OptionListBinding* binding = NewTextOptionList(rows.text, rows.count);
  if (!binding) return;
  const UINT32 n = binding->count;
  list->SetBindingKind(kBindingOptionList);
  list->SetBinding(binding);
  auto* index = static_cast<INT16*>(fw::PoolAllocZero(sizeof(INT16)));
  // The zeroed value already selects row 0, so a negative or too large `selected` ends there.
  if (index && selected > 0 && UINT32(selected) < n) *index = selected;
  list->SetValueKind(kValueOption);
  list->SetValue(index);
}

void FormatListingRows(const DirectoryListing* l, FileListRows* rows) {
  FreeFileListRows(rows);
  if (!l || !l->count) return;
  UINT32 n = l->count < kMaxFileListRows ? UINT32(l->count) : kMaxFileListRows;
  rows->text = static_cast<CHAR16**>(fw::PoolAllocZero(n * sizeof(CHAR16*)));
  for (UINT32 i = 0; rows->text && i < n; ++i) {
    rows->text[i] = FormatRow(*l, i);
    if (!rows->text[i]) break;
    // Counts finished rows: when the row at index 5 fails, count stays 5.
    rows->count = i + 1;
  }
}

}  // namespace gui
