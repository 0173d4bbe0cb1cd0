// The setup pages' start and their place on the screen: what the first
// entry of a boot prepares beside the engine's tables (the language at
// entry, the entry snapshot of the working values, the board information
// and the advanced frame), the start page shown inside the advanced frame
// at every entry, switching the frame to another engine page, the undo of
// a language change, and the end of a GUI run.
//
// The engine part of the start (tables, callbacks, values) is the setup
// entry's (gui/setup/entry); it calls PrepareSetupPages once per boot and
// ShowSetupStartPage at every entry. Everything runs on the GUI's thread.
#pragma once

#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The engine's current-language block as it was at the first entry (its
// first 16 bits 0 until then). Sized as the engine's block: a copy back
// never runs past either.
extern CHAR8 EntryLanguage[engine::kEngineLanguageCodeSize];
// Byte 9 of "SIBoardItemControl" at the last entry (pages without the
// picture read it).
extern UINT8 PictureFlag;
// FrameFocusAction as the start page left it (the mode switch goes back
// to it).
extern ActionRecord* SavedFrameFocus;

// The first entry's part after the engine's tables and values: the entry
// language, the values-changed word cleared, the entry snapshot, the board
// information and the advanced frame. EFI_OUT_OF_RESOURCES when the frame
// could not be built (nothing is shown then).
EFI_STATUS PrepareSetupPages();
// Every entry: reads the picture flag, builds the advanced frame again
// when a previous GUI run released it, makes it CurrentFrame and shows
// the start page (StartPageId) in it with its tab focused (without that
// form, the first tab's page; without any, the frame alone).
// EFI_OUT_OF_RESOURCES when there is no frame.
EFI_STATUS ShowSetupStartPage();

// Makes `frame` current for the engine page `page` and shows it, the row
// of that page's form focused when the frame lists the forms.
void ShowEngineFrame(UiNode* frame, const engine::PageInfo* page);

// The message box's discard: a language changed in this run is put back
// (the entry language) and every page's texts follow.
void DiscardLanguageChange();

// The end of a GUI run, before the screen's views go: the frame and its
// pages are released (the next entry builds them again).
void ReleaseSetupPages();

// Shows a failure of the setup pages' start in a message box ("<what>:
// <status>"), so the user learns why setup does not open.
void ReportSetupFailure(const CHAR16* what, EFI_STATUS status);

}  // namespace gui
