// The rows of template controls made again when a page is shown: a
// template (a control standing for an engine list: boot options, driver
// options, legacy groups, dynamic pages) has one row per entry of its
// list, and the list may have changed since the rows were built (an
// option deleted, a form set added).
#pragma once

#include "engine/core/setup_data.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// The delete lists' variables (boot and driver options): a page showing a
// control of theirs asks before it deletes (read by the message box).
inline constexpr UINT32 kVarBootDeleteList = 25;
inline constexpr UINT32 kVarDriverDeleteList = 9;

// Set when the last rebuild made rows again (read by the tabs); and when
// the page last walked holds a control of a delete list.
extern UINT8 TemplateRowsRebuilt;
extern UINT8 DeleteListShown;

// For each template control of the page, the run of rows made from it in
// the visible row list of `frame` is replaced by rows made afresh (a
// template whose rows are missing gets them where its rows would be).
// When any row was made: the row styles applied and the frame raised to
// pending work 8. Nothing for a null frame or page.
void RebuildTemplateRows(UiNode* frame, const engine::PageInfo* page);

}  // namespace gui
