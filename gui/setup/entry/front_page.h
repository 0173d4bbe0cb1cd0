// The front page and the two pages it opens.
//
// The front page is the start screen of the graphical setup's own tools:
// five large picture buttons in a drag-reorder list (enter the setup
// pages, leave, the built-in shell, the boot priority, the boot override).
// The order the user drags them into is kept in the NVRAM variable
// "FPLayoutOrder" (one UINT16 per button: the button's position in the
// front page's table) when changes are saved. The variable is writable at
// runtime, so a stored order is used only when it is exactly a
// permutation of the buttons' positions; anything else gives the table
// order.
//
// The boot priority page lists BootOrder's entries (each option once, at
// most as many as the drag list holds) as a reorderable column; leaving it
// asks to store the dragged order. The boot override page lists the
// boot-menu items as buttons; activating one boots it.
//
// The texts of both lists and the booted item are of the same order (the
// boot options' array order, the one LaunchBootMenuItem boots by), so the
// text the user chose is the device that boots.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The builders (trees not yet attached; null when memory ran out).
UiNode* BuildFrontPage();
UiNode* BuildBootPriorityPage();
UiNode* BuildBootOverridePage();

// Rebuilds the entries of the boot priority page's list (node 56 of
// `root`) from BootOrder: EFI_NOT_FOUND when BootOrder cannot be read,
// EFI_OUT_OF_RESOURCES when memory ran out (the entries made so far stay).
EFI_STATUS FillBootPriorityList(UiNode* root);

// The device kind of a boot option, from the first node of its path: 1
// floppy, 3 optical disc, 5 USB (BBS device types; a CD-ROM media node is
// optical), 2 hard disk for every other path and for a missing option.
UINT16 GetBootDeviceKind(UINT16 optionNumber);

// Stores the front page's button order in "FPLayoutOrder" when one is
// kept (then it is dropped).
void SaveFrontPageOrder();

// The value providers of the three screens' GUI items (the front page's
// button order, the boot order list, the boot option names).
void AddFrontPageProviders();

// True when `order` (count entries) is a permutation of `positions`
// (buttons entries): the same length, every position exactly once.
bool IsButtonOrder(const UINT16* order, UINTN count, const UINT16* positions, UINTN buttons);

// The distinct entries of a boot order in their order, at most
// `capacity`; the number written to `out`.
UINTN DistinctBootEntries(const UINT16* order, UINTN count, UINT16* out, UINTN capacity);

// The boot order to store after the user reordered the distinct entries
// `shown` (shownCount of them): those in their new order, then the
// entries of `order` that are not their first occurrence of a shown
// number, in their order. `out` has room for `count` entries: the result
// is a permutation of `order`.
void ComposeBootOrder(const UINT16* order, UINTN count, const UINT16* shown, UINTN shownCount, UINT16* out);

}  // namespace gui
