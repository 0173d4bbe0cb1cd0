// The list boxes of the file pages (the flash utility's update files and
// the user profiles): the rows they show and how a folder's entries read.
#pragma once

#include "gui/setup/files/volume_files.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/types.h"

namespace gui {

// One list box's rows: the texts the control's binding points at.
struct FileListRows {
  CHAR16** text;
  UINT32 count;
};

// The list boxes hold at most this many rows (their count is a byte).
inline constexpr UINT32 kMaxFileListRows = 255;

void FreeFileListRows(FileListRows* rows);

// Gives the list box `nodeId` under `root` its rows (the texts stay the
// caller's), the selection on `selected` (the first when out of range).
void FillFileListBox(UiNode* root, UINT32 nodeId, const FileListRows& rows, INT16 selected = 0);

// `rows` becomes one row per entry of `listing` (its date and time, its
// size or "<DIR>", its name), at most kMaxFileListRows; none without a
// listing or when memory runs out part way (the rows made so far stay).
void FormatListingRows(const DirectoryListing* listing, FileListRows* rows);

}  // namespace gui
