// The favourites: the setup questions the user collected, kept for the
// whole GUI run as an array of 6-byte entries {position key, second key,
// form id} and stored in "MyFav" (kBoardSetupVariableGuid, non-volatile,
// no header) when the settings are saved. An entry is matched back to its
// question through the page of its form id in the board's setup form set
// and the first control there with both keys; an entry whose form or
// question is gone stays in the array and is skipped.
//
// On a machine without "MyFav" the board's default favourites (by prompt
// string id and form id) that exist on it are merged in, in page and
// control order, unless "CheckFavDelAll" (same GUID, 1 byte) reads 1: the
// user deleted them all. That flag is written with "MyFav" at the save,
// so a run whose changes are discarded leaves both as they were.
//
// The array grows as entries are added (no fixed room). Everything runs on
// the GUI's thread.
#pragma once

#include "engine/core/setup_data.h"
#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace gui {

struct FavoriteEntry {
  UINT16 PositionKey;
  UINT16 SecondKey;
  UINT16 FormId;
};
static_assert(sizeof(FavoriteEntry) == 6, "a MyFav entry");

// The board's default favourites: {prompt string id, form id}, ended by a
// zero entry.
struct DefaultFavorite {
  UINT16 PromptId;
  UINT16 FormId;
};
extern const DefaultFavorite DefaultFavorites[];

enum class FavoritesProbe : UINT8 { kNotProbed, kAbsent, kPresent };

struct FavoriteStore {
  FavoriteEntry* Entries;  // null until loaded or merged
  UINT32 Count;
  UINT32 Capacity;
  // Set at the load and by every change: the favourites tab rebuilds its
  // rows once and clears it.
  UINT8 Changed;
  FavoritesProbe Probe;
  // "Recover Default": the defaults merge although "MyFav" exists.
  UINT8 RecoverMode;
  // "CheckFavDelAll" to write at the next save (kNoDeleteAllWrite: none).
  UINT8 PendingDeleteAll;
};
inline constexpr UINT8 kNoDeleteAllWrite = 0xFF;
extern FavoriteStore Favorites;

// "CheckFavDelAll" reads 1 (the defaults are not merged).
bool FavoritesDeletedAll();
// Appends the defaults found on the machine (see above); once "MyFav" is
// found to exist, nothing is merged outside the recover mode.
void MergeDefaultFavorites();
// The array read from "MyFav" (or an empty one) when none exists yet.
// False when memory ran out.
bool LoadFavoriteEntries();

// The question of an entry and its page, or null.
const engine::ControlInfo* FindFavoriteQuestion(const FavoriteEntry& entry, const engine::PageInfo** page = nullptr);
// The entry of a question (its keys and its page's form id), or null.
FavoriteEntry* FindFavoriteEntry(const engine::ControlInfo* control);
// Adds the question; false when it is there already, has no page, or
// memory ran out. Clears the pending "Delete All".
bool AddFavoriteEntry(const engine::ControlInfo* control);
// Removes the question's entry (the later ones move down); false when it
// has none.
bool RemoveFavoriteEntry(const engine::ControlInfo* control);
// Writes "MyFav" (deleted when empty) and the pending "CheckFavDelAll";
// nothing before the favourites are loaded.
void SaveFavorites();
// Frees the array (end of the GUI run).
void ReleaseFavoriteStore();

}  // namespace gui
