// Form sets that drivers add, update and remove while setup runs, and the
// refresh events of questions that carry REFRESH_ID.
//
// The HII database tells the engine of every FORMS package change through
// PackageNotifyCallback, which only queues the change (with a copy of the
// package taken at once). ApplyPackageNotifications, run by the setup's
// main loop between two passes (and never from a notification), nets the
// queue per handle and then adds, removes or re-parses form sets. A form
// set that is replaced keeps the page indices of the forms whose number of
// controls did not change; the merged blocks readers hold stay valid until
// the next merge of each list, so nothing is freed under a caller.
//
// Refresh events only mark their control; RunPendingRefreshes (the main
// loop again) re-reads the values and calls the drivers' callbacks, so a
// driver that signals its group while the tables are being rebuilt never
// reaches a table that is half made.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kNotifyNewPack = 1;
inline constexpr UINTN kNotifyRemovePack = 2;
inline constexpr UINTN kNotifyAddPack = 8;

struct PackageNotifyNode {
  EFI_HII_HANDLE Handle;
  UINT64 NotifyType;
  UINT8* Package;  // owned copy (NEW_PACK and ADD_PACK), or null
  UINT64 Size;
  PackageNotifyNode* Next;  // older
  PackageNotifyNode* Prev;  // newer
};

struct PackageNotifyQueue {
  UINT64 Count;
  PackageNotifyNode* Oldest;
  PackageNotifyNode* Newest;
};

// The queue (null until the first notification) and its flags.
extern PackageNotifyQueue* gPackageNotifyQueue;
extern UINT8 gPackageNotifyPending;
// Set by a text-mode page only; with gInsideDriverCall it holds the queue.
extern UINT8 gPackageNotifyHold;
extern EFI_HII_HANDLE gReplacedFormSetHandle;

// What a removal leaves for the front end: the form to reselect after an
// update (set when the removed page was the current one).
struct ReopenRequest {
  EFI_HII_HANDLE Handle;
  UINT16 FormId;
  UINT8 Pending;
};
extern ReopenRequest gReopenRequest;
// The page the front end shows (it writes it; 0 while none).
extern UINT32 gCurrentPageIndex;

// Unlinks a node and frees it (not its package copy, which an item owns
// once the node was applied).
void RemovePackageNotifyNode(PackageNotifyNode* node);
// Removes every queued node (and its package copy); clears the pending flag.
void DiscardPackageNotifications();
// Nets the queue per handle, in order (see the .cpp). Returns 0.
EFI_STATUS PrunePackageNotifyQueue();
// The main loop's step: prunes and applies the queue, then clears the
// pending flag. Nothing happens while the hold and a driver call are both
// set, or without tables.
void ApplyPackageNotifications();

// Adds a published form set (package copy taken over, or exported when
// null); returns the parse status (0 without tables).
EFI_STATUS AddDynamicFormSet(EFI_HII_HANDLE handle, UINT8* package, UINT64 size);
// Marks the pages of a handle as being removed and frees its package.
EFI_STATUS RemoveDynamicFormSet(EFI_HII_HANDLE handle);
// Parses an item again and merges the tables.
EFI_STATUS ReparseFormSet(FormSetItem* item);
// The new variables' cache entries (stored values, copied into both
// defaults caches) and the dynamic top pages' parent.
void ExtendVariableCaches(EFI_HII_HANDLE handle, UINT32 oldVariableCount);

// The title and help string ids of the form set of a handle.
EFI_STATUS FindDynamicPageByHandle(EFI_HII_HANDLE handle, UINT16* title, UINT16* help);

// Re-reads and calls back the controls whose refresh event fired.
void RunPendingRefreshes();
// Closes every refresh event and frees the copies (engine exit).
void CloseRefreshEvents();
// The number of refresh events open.
UINT32 RefreshEventCount();

}  // namespace engine
