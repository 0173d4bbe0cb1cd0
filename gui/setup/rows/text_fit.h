// Texts fitted to the boxes their screen table gives them.
//
// A table sizes its labels and buttons for the English texts; a longer
// translation wraps onto a second line that leaves its box, or is clipped.
// These helpers measure the text a node shows in the current language (in
// the font its property list names, at its scaled size) and patch the
// node's own property list, always starting again from the table's
// values, so that a shorter text gets the table's size back. The table
// itself stays as compiled. A node whose list changed has the property
// applied to its control when it has one (a control made later takes the
// whole list) and gets a full update (its text laid out again).
//
// The screens that need it register a fitter: RefreshAllPageTexts, which
// every change of language and every text refresh passes, runs the
// fitters first.
#pragma once

#include "gui/setup/tables/screen_table.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// Width in pixels of `text` on one line in the node's font (its list's
// font file; `fontSize` pixels). 0 for a null or empty text.
INT32 NodeTextWidth(const UiNode* node, const CHAR16* text, INT32 fontSize);

// The value of property `id` in set `setId` of `table` as a node's list
// holds it (scaled to the screen), or `fallback` when the set has none.
INT32 TablePropertyValue(const ScreenTable& table, UINT32 setId, UINT32 id, INT32 fallback);

// Sets a 4-byte property in the node's list (appended when absent). True
// when the value changed; the node then has a full update pending.
bool SetNodeProperty(UiNode* node, UINT32 id, INT32 value);

// The largest font size from `tableSize` down to `smallestSize` (1 pixel
// a step) at which `text` fits `width` pixels on one line; `smallestSize`
// when none does.
INT32 FittingFontSize(const UiNode* node, const CHAR16* text, INT32 width, INT32 tableSize, INT32 smallestSize);

// A label whose text (as the node shows it now) is wider than the
// table's width for it takes the largest font size that fits, down to
// three quarters of the table's; a text that fits gets the table's size.
// True when the node's list changed.
bool FitNodeFont(UiNode* node, const ScreenTable& table);

// A fitter runs before RefreshAllPageTexts marks the texts. At most 8;
// registering one twice keeps one. False when the list is full.
using TextFitter = void (*)();
bool RegisterTextFitter(TextFitter fitter);
// Runs every registered fitter (RefreshAllPageTexts calls it).
void RunTextFitters();

}  // namespace gui
