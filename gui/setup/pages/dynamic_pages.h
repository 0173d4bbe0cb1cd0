// Other drivers' form sets while the graphical setup runs: the pages of a
// form set added, updated or removed meanwhile follow in the advanced
// frame. The main loop's package-notification step applies the engine's
// queue (engine/forms/dynamic_forms.h) between two passes and then:
//  - gives new variables their place beside the entry snapshot (they have
//    no old value: the change review shows none for them);
//  - drops the page nodes of pages that are gone or were parsed again,
//    and points every other page node at the engine's records again (the
//    tables moved when they were merged);
//  - builds the rows of the new dynamic pages under the dynamic root page
//    and writes their defaults for the new variables;
//  - shows again the page that was on screen when its form set was
//    replaced (or the dynamic root page when it is gone).
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace gui {

// The front end's part after the engine added or re-parsed a dynamic form
// set: the snapshot's count kept, the dynamic top pages under the dynamic
// root page, their rows and defaults, and the reselect request served.
void ExtendVariableCaches(EFI_HII_HANDLE handle, UINT32 oldVariableCount);

// Points the rows of every live page node at the engine's current page and
// control records (after the tables were merged again).
void RebindPageRows();

// The dynamic root page's link rows made again: one REF row per live
// dynamic form set's top page, after the page's own rows.
void RefreshDynamicPageLinks();

// The main loop's step (CApplication::applyPackageNotifications) while
// the setup pages run.
void ApplyDynamicFormSetChanges();
void InstallDynamicPageStep();
void RemoveDynamicPageStep();

// The dynamic root page: the page under which other drivers' form sets'
// top pages appear (the Advanced page of the board's form set); 0 without
// it (those top pages are then tabs of their own).
UINT16 DynamicRootPage();

}  // namespace gui
