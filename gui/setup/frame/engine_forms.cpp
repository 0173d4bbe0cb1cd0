#include "gui/setup/frame/engine_forms.h"

#include "base/memory.h"
#include "engine/core/variable_cache.h"
#include "uefi/fwsetup/forms.h"

namespace gui {

namespace {

// The removal mark the engine gives the pages of a form set it drops.
const EFI_HII_HANDLE kRemovingHandle = reinterpret_cast<EFI_HII_HANDLE>(UINTN(0xFFFF));

// The page's form set matches `guid`, or it has no form-set entry.
bool FormSetMatches(const engine::PageInfo& page, const EFI_GUID& guid) {
  const engine::FormSetInfo* set = engine::FormSetAt(page.FormSetIndex);
  return !set || GuidEqual(set->Guid, guid);
}

}  // namespace

UINT32 EnginePageCount() {
  const UINT8* list = engine::EngineTables().pageList;
  return list ? fw::LoadUnaligned<UINT32>(list) : 0;
}

engine::PageInfo* EnginePageAt(UINT32 index) {
  engine::PageInfo* page = nullptr;
  return EFI_ERROR(engine::GetPageInfo(index, &page)) ? nullptr : page;
}

bool EnginePageLive(const engine::PageInfo* page) {
  return page && page->HiiHandle && page->HiiHandle != kRemovingHandle;
}

engine::PageInfo* FindEngineFormByGuid(UINT16 formId, const EFI_GUID& guid) {
  UINT32 count = EnginePageCount();
  for (UINT32 i = 0; i < count; ++i) {
    engine::PageInfo* page = EnginePageAt(i);
    if (EnginePageLive(page) && page->FormId == formId && FormSetMatches(*page, guid)) return page;
  }
  return nullptr;
}

engine::PageInfo* FindEngineForm(UINT16 formId) { return FindEngineFormByGuid(formId, kSetupFormSetGuid); }

}  // namespace gui
