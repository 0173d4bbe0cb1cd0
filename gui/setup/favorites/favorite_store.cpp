/*
 * Keeps the user's favourite questions in one pool array, fills it from "MyFav" or from the
 * board's defaults, and writes it back at a save. The fill has a fixed order:
 * MergeDefaultFavorites probes for the variable and leaves the array null when it exists, so that
 * LoadFavoriteEntries reads it next; when it is absent, the merge makes the array and the load
 * finds it ready. Additions and removals work on the array and raise Changed, while a "Delete All"
 * waits in PendingDeleteAll until SaveFavorites.
 */
#include "gui/setup/favorites/favorite_store.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/rows/page_rows.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/variables.h"

namespace gui {

// PendingDeleteAll cannot start at zero: 0 is a value to write, and the first save would store it
// as the flag.
FavoriteStore Favorites = {nullptr, 0, 0, 0, FavoritesProbe::kNotProbed, 0, kNoDeleteAllWrite};

// The order of the pairs has no effect on the order of the merged favourites. A zero in either
// field ends the scan, so a control without a prompt id matches nothing.
const DefaultFavorite DefaultFavorites[] = {
    {2016, 10009}, {2062, 10009}, {1872, 10009}, {1876, 10009}, {1875, 10009}, {1879, 10009},
    {1882, 10009}, {1979, 10009}, {195, 10037},  {537, 10010},  {3043, 10010}, {38, 10015},
    {2475, 10015}, {36, 10089},   {1805, 10089}, {1250, 10015}, {0, 0},
};

namespace {

CHAR16 kMyFav[] = u"MyFav";
CHAR16 kCheckFavDelAll[] = u"CheckFavDelAll";
// UEFI refuses to overwrite an existing variable with other attributes, so a change here would
// make the save fail wherever "MyFav" is already stored.
constexpr UINT32 kMyFavAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kDeleteAllAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Room made beyond the entries read (more is made as entries are added).
constexpr UINT32 kSpareEntries = 100;

// With size 0 and null data this serves as a probe: an existing variable answers
// EFI_BUFFER_TOO_SMALL and leaves its length in size.
EFI_STATUS GetVariable(CHAR16* name, UINTN* size, void* data) {
  if (!fw::gRuntimeServices) return EFI_NOT_FOUND;
  return fw::gRuntimeServices->GetVariable(name, fw::GuidPtr(kBoardSetupVariableGuid), nullptr, size, data);
}

// On failure the old array stays as it was. When the array grows, its entries move to a new block,
// so a FavoriteEntry pointer taken before the call is no longer valid.
bool Reserve(UINT32 capacity) {
  if (capacity <= Favorites.Capacity && Favorites.Entries) return true;
  auto* grown = static_cast<FavoriteEntry*>(fw::PoolAllocZero(UINTN(capacity) * sizeof(FavoriteEntry)));
  if (!grown) return false;
  if (Favorites.Entries) fw::MemCopy(grown, Favorites.Entries, UINTN(Favorites.Count) * sizeof(FavoriteEntry));
  fw::PoolFree(Favorites.Entries);
  Favorites.Entries = grown;
  Favorites.Capacity = capacity;
  return true;
}

bool Append(const FavoriteEntry& e) {
  if (Favorites.Count == Favorites.Capacity || !Favorites.Entries) {
    // Doubles a full array, for example from 103 entries to 206; one without capacity starts at
    // 100.
    UINT32 more = Favorites.Capacity ? Favorites.Capacity : kSpareEntries;
    if (Favorites.Capacity > 0xFFFF || !Reserve(Favorites.Capacity + more)) return false;
  }
  Favorites.Entries[Favorites.Count++] = e;
  return true;
}

UINT16 PromptIdOf(const engine::ControlInfo* c) {
  return c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
}

// Pages whose questions the defaults may name: the board's setup pages
// (each form's page as the favourites find it again), except the main
// form, Tool and the boot flow's own form.
bool MergesFrom(const engine::PageInfo* page) {
  if (!EnginePageLive(page) || !page->ControlCount) return false;
  if (page->FormId == kFormMain || page->FormId == kFormTool) return false;
  return FindEngineForm(page->FormId) == page;
}

}  // namespace

bool FavoritesDeletedAll() {
  UINT8 flag = 0;
  UINTN size = sizeof flag;
  // A stored value longer than one byte fails with EFI_BUFFER_TOO_SMALL and so counts as not
  // deleted.
  return !EFI_ERROR(GetVariable(kCheckFavDelAll, &size, &flag)) && size == 1 && flag == 1;
}

void MergeDefaultFavorites() {
  UINT32 count = EnginePageCount();
  for (UINT32 i = 0; i < count; ++i) {
    const engine::PageInfo* page = EnginePageAt(i);
    if (!MergesFrom(page)) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
      if (!c || engine::GetSpecialControlValue(c, nullptr) == 0xFFFF) continue;
      // Probed at the first usable control and remembered, so later controls and later merges do
      // not ask again.
      if (Favorites.Probe == FavoritesProbe::kNotProbed) {
        UINTN size = 0;
        if (GetVariable(kMyFav, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
          Favorites.Probe = FavoritesProbe::kPresent;
        } else {
          Favorites.Probe = FavoritesProbe::kAbsent;
          fw::PoolFree(Favorites.Entries);
          Favorites.Entries = nullptr;
          // The array is made here even if no default matches later; LoadFavoriteEntries then
          // finds it and does not look for the variable.
          Favorites.Count = Favorites.Capacity = 0;
          if (!Reserve(kSpareEntries)) return;
        }
      }
      // Outside the recover mode the array is left untouched, normally still null, which is what
      // lets LoadFavoriteEntries read the stored one.
      if (Favorites.Probe == FavoritesProbe::kPresent && !Favorites.RecoverMode) return;
      UINT16 prompt = PromptIdOf(c);
      for (const DefaultFavorite* d = DefaultFavorites; d->PromptId && d->FormId; ++d)
        if (d->FormId == page->FormId && d->PromptId == prompt) {
          // Two controls on a page can carry the same keys, and a recover may run over existing
          // entries; the search keeps an entry from going in twice.
          if (!FindFavoriteEntry(c) && !Append({c->PositionKey, c->SecondKey, page->FormId})) return;
          break;
        }
    }
  }
}

bool LoadFavoriteEntries() {
  if (Favorites.Entries) return true;
  UINTN size = 0;
  if (GetVariable(kMyFav, &size, nullptr) == EFI_BUFFER_TOO_SMALL && size) {
    // For example, 18 stored bytes are 3 entries, so room for 103 is made and the read may fill up
    // to 618 bytes.
    UINT32 stored = UINT32(size / sizeof(FavoriteEntry));
    if (!Reserve(stored + kSpareEntries)) return false;
    UINTN read = UINTN(Favorites.Capacity) * sizeof(FavoriteEntry);
    if (!EFI_ERROR(GetVariable(kMyFav, &read, Favorites.Entries))) {
      // A stored tail shorter than an entry is no entry.
      Favorites.Count = UINT32(read / sizeof(FavoriteEntry));
      if (Favorites.Count > Favorites.Capacity) Favorites.Count = Favorites.Capacity;
    }
    return true;
  }
  return Reserve(kSpareEntries);
}

const engine::ControlInfo* FindFavoriteQuestion(const FavoriteEntry& entry, const engine::PageInfo** pageOut) {
  const engine::PageInfo* page = FindEngineForm(entry.FormId);
  if (!page) return nullptr;
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
    if (c && c->PositionKey == entry.PositionKey && c->SecondKey == entry.SecondKey) {
      if (pageOut) *pageOut = page;
      return c;
    }
  }
  return nullptr;
}

FavoriteEntry* FindFavoriteEntry(const engine::ControlInfo* control) {
  const engine::PageInfo* page = control ? EnginePageAt(control->PageIndex) : nullptr;
  if (!page) return nullptr;
  for (UINT32 i = 0; i < Favorites.Count; ++i) {
    FavoriteEntry& e = Favorites.Entries[i];
    if (e.PositionKey == control->PositionKey && e.SecondKey == control->SecondKey && e.FormId == page->FormId)
      return &e;
  }
  return nullptr;
}

bool AddFavoriteEntry(const engine::ControlInfo* control) {
  const engine::PageInfo* page = control ? EnginePageAt(control->PageIndex) : nullptr;
  if (!page || FindFavoriteEntry(control)) return false;
  if (!Append({control->PositionKey, control->SecondKey, page->FormId})) return false;
  Favorites.Changed = 1;
  // Set to 0 and not to kNoDeleteAllWrite, so the next save also clears a flag stored by an
  // earlier run.
  Favorites.PendingDeleteAll = 0;
  return true;
}

bool RemoveFavoriteEntry(const engine::ControlInfo* control) {
  FavoriteEntry* e = FindFavoriteEntry(control);
  if (!e) return false;
  UINT32 index = UINT32(e - Favorites.Entries);
  // Keeps the order: removing index 1 of 4 moves entries 2 and 3 to 1 and 2. The test i + 1 <
  // Count avoids reading past the last entry.
  for (UINT32 i = index; i + 1 < Favorites.Count; ++i) Favorites.Entries[i] = Favorites.Entries[i + 1];
  --Favorites.Count;
  Favorites.Changed = 1;
  return true;
}

void SaveFavorites() {
  if (!Favorites.Entries || !fw::gRuntimeServices) return;
  fw::gRuntimeServices->SetVariable(kMyFav, fw::GuidPtr(kBoardSetupVariableGuid), kMyFavAttributes,
                                    UINTN(Favorites.Count) * sizeof(FavoriteEntry), Favorites.Entries);
  if (Favorites.PendingDeleteAll != kNoDeleteAllWrite) {
    UINT8 flag = Favorites.PendingDeleteAll;
    fw::gRuntimeServices->SetVariable(kCheckFavDelAll, fw::GuidPtr(kBoardSetupVariableGuid), kDeleteAllAttributes,
                                      sizeof flag, &flag);
    // Once handed over, the flag is not written again by a later save unless the favourites change
    // it anew.
    Favorites.PendingDeleteAll = kNoDeleteAllWrite;
  }
}

void ReleaseFavoriteStore() {
  fw::PoolFree(Favorites.Entries);
  // This also returns Probe to kNotProbed, so the next run asks for the variable again. The zeroed
  // PendingDeleteAll would mean "write 0" and is therefore set back below.
  Favorites = {};
  Favorites.PendingDeleteAll = kNoDeleteAllWrite;
}

}  // namespace gui
