// The engine's pages as the front end finds them: by form id in the
// board's setup form set, by form id and form-set GUID, and the page count.
//
// Pages without a handle (removed form sets, the root page) and pages
// whose form set is being removed are never found. The records returned
// belong to the engine's page list and stay valid until its next merge
// (a dynamic form set added, updated or removed).
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/types.h"

namespace gui {

// The number of pages of the engine's page list (0 without one).
UINT32 EnginePageCount();
// Page `index` of the list, or null (no list, past the end).
engine::PageInfo* EnginePageAt(UINT32 index);
// The page has a live handle (neither absent nor being removed).
bool EnginePageLive(const engine::PageInfo* page);

// The first live page with that form id whose form set is the board's
// setup form set or has no form-set entry; null when none.
engine::PageInfo* FindEngineForm(UINT16 formId);
// The first live page with that form id whose form set is `guid`, or whose
// form set has no entry; null when none.
engine::PageInfo* FindEngineFormByGuid(UINT16 formId, const EFI_GUID& guid);

}  // namespace gui
