/*
 * Keeps the engine's setup tables in step with form packages that drivers add, replace or remove
 * at run time. A notification is only queued with an exported copy of its package;
 * ApplyPackageNotifications later prunes the queue and runs it oldest first. A removal marks pages
 * instead of deleting them, so that an ADD after it can take over their indices, and
 * CompleteFormUpdate ends that interval by emptying the marked pages left over. New content goes
 * through ReparseFormSet, then ExtendVariableCaches. Refresh events follow the same pattern: the
 * notify function sets flags, and RunPendingRefreshes does the work on the controls.
 */
#include "engine/forms/dynamic_forms.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_parser.h"
#include "uefi/fwsetup/variables.h"

namespace engine {

PackageNotifyQueue* gPackageNotifyQueue;
UINT8 gPackageNotifyPending;
// Holds the queue back only together with gInsideDriverCall; either one alone does not stop
// ApplyPackageNotifications.
UINT8 gPackageNotifyHold;
// Counts as a pending replacement only while gFormSetReplaceActive is set as well; ApplyAddPack
// clears that flag and may leave this handle behind.
EFI_HII_HANDLE gReplacedFormSetHandle;
ReopenRequest gReopenRequest;
UINT32 gCurrentPageIndex;

namespace {

// Marks a page whose form set was removed but whose index may still be reused. It must differ from
// null, which CompleteFormUpdate writes once the page is given up for good.
const EFI_HII_HANDLE kRemovedHandle = reinterpret_cast<EFI_HII_HANDLE>(UINTN(0xFFFF));

struct RefreshEntry {
  EFI_EVENT Event;
  ControlInfo* Copy;  // the control's 64-byte head (owned)
  UINT8 Pending;      // signalled, not yet run
};
RefreshEntry* gRefreshEvents;
UINT32 gRefreshEventCount;
// Written by the notify function, which can interrupt the code that polls it, hence volatile.
volatile UINT8 gRefreshPending;

// The last item is the built-in one and is not compared; its index doubles as "not found". With 3
// items, a handle at index 1 gives 1 and an unknown handle gives 2. An empty list gives 0, so
// callers must check itemCount too.
UINT32 ItemIndexOf(EFI_HII_HANDLE handle) {
  SetupTableState& s = TableState();
  for (UINT32 i = 0; i + 1 < s.itemCount; ++i)
    if (s.items[i].Handle == handle) return i;
  return s.itemCount ? s.itemCount - 1 : 0;
}
// True also for a form set already removed: RemoveDynamicFormSet empties the item but leaves its
// handle in the list, which is how a later ADD finds its place again.
bool HasItem(EFI_HII_HANDLE handle) {
  SetupTableState& s = TableState();
  return s.items && handle && ItemIndexOf(handle) + 1 < s.itemCount;
}

// The package must go first, because RemovePackageNotifyNode frees the node but not the package it
// owns.
void FreeNode(PackageNotifyNode* node) {
  fw::PoolFree(node->Package);
  RemovePackageNotifyNode(node);
}

// The newest node older than `node` with the same handle.
PackageNotifyNode* OlderOfHandle(PackageNotifyNode* node) {
  for (PackageNotifyNode* n = node->Next; n; n = n->Next)
    if (n->Handle == node->Handle) return n;
  return nullptr;
}

// The variable is written without the non-volatile attribute, so it lasts until reset only. The
// cache entry is refreshed right after, or the engine would go on reading the old count from its
// cache.
void WriteDynamicPageCount() {
  SetupTableState& s = TableState();
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"),
                                      fw::GuidPtr(kDynamicPageCountVariableGuid), EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                      sizeof s.dynamicPageTotal, &s.dynamicPageTotal);
  RefreshVariableCacheEntry(kVarDynamicPageCount);
}

// The count is the first UINT32 of the merged page list, read unaligned; without a list it is 0
// and the page loops do nothing.
UINT32 PageCount() {
  const UINT8* list = EngineTables().pageList;
  return list ? fw::LoadUnaligned<UINT32>(list) : 0;
}

// Closes the refresh events of one handle's controls. An event that cannot
// be closed stays listed with its copy's handle cleared, so it never runs.
void CloseRefreshEventsOf(EFI_HII_HANDLE handle) {
  // Compacts the array in place: entries that stay move down to `kept`, which never passes `i`.
  UINT32 kept = 0;
  for (UINT32 i = 0; i < gRefreshEventCount; ++i) {
    RefreshEntry& e = gRefreshEvents[i];
    if (e.Copy && e.Copy->HiiHandle == handle) {
      if (e.Event && !EFI_ERROR(fw::gBootServices->CloseEvent(e.Event))) {
        fw::PoolFree(e.Copy);
        continue;
      }
      // The copy cannot be freed here, since the open event still has it as its context. Without a
      // handle LiveControl finds nothing for it.
      e.Copy->HiiHandle = nullptr;
      e.Copy->Question = nullptr;
      e.Pending = 0;
    }
    gRefreshEvents[kept++] = e;
  }
  gRefreshEventCount = kept;
}

// Moves the new pages of a replaced form set back into the indices of the
// removed pages of the same form with as many controls. Page indices are
// never shifted: the new page's slot becomes absent.
void ReuseRemovedPages(EFI_HII_HANDLE handle, UINT32 firstNew) {
  // Works on the split tables, between SplitSetupTables and the merges. Example: new page 12 and
  // removed page 4 both have form 0x10 and 5 controls; the record of 12 is copied over 4, page 12
  // is left with no handle and no controls, and each parent or destination 12 becomes 4. Page 0 is
  // no candidate for reuse.
  UINT32 count = BuildNextPageIndex();
  for (UINT32 n = firstNew; n < count; ++n) {
    PageInfo* fresh = BuildPageAt(n);
    if (!fresh || fresh->HiiHandle != handle) continue;
    for (UINT32 o = 1; o < firstNew; ++o) {
      PageInfo* old = BuildPageAt(o);
      if (!old || old->HiiHandle != kRemovedHandle || old->FormId != fresh->FormId ||
          old->ControlCount != fresh->ControlCount)
        continue;
      UINT16 from = static_cast<UINT16>(n), to = static_cast<UINT16>(o);
      // The copy also gives the old slot the live handle, so a second new page cannot claim it.
      fw::MemCopy(old, fresh, PageRecordSize(*fresh));
      old->PageIndex = to;
      fresh->HiiHandle = nullptr;
      fresh->ControlCount = 0;
      // Every reference to the new index names the old one.
      for (UINT32 p = 0; p < count; ++p) {
        PageInfo* page = BuildPageAt(p);
        // Page 0 is searched whatever its handle, because the root page may link to the new page;
        // other pages count only if they belong to this form set.
        if (!page || (p && page->HiiHandle != handle)) continue;
        if (page->ParentPageIndex == from) page->ParentPageIndex = to;
        const UINT32* offsets = PageControlOffsets(page);
        for (UINT32 k = 0; k < page->ControlCount; ++k) {
          ControlInfo* c = ControlAt(offsets[k]);
          if (!c) continue;
          if (c->DestinationPage == from) c->DestinationPage = to;
          if (p == o) c->PageIndex = to;
        }
      }
      break;
    }
  }
}

PackageNotifyNode* Oldest() { return gPackageNotifyQueue ? gPackageNotifyQueue->Oldest : nullptr; }

// Run before a NEW or a REMOVE: the removal still open had no ADD, so its pages are given up
// before the next change begins.
void CompletePendingReplace() {
  if (gFormSetReplaceActive && gReplacedFormSetHandle) CompleteFormUpdate();
}

// Takes over the node's package. A handle the list does not know is added as a new form set; a
// known one gets the package in its existing item, so its position in the list stays the same.
void ApplyAddPack(PackageNotifyNode* node) {
  SetupTableState& s = TableState();
  if (!s.itemCount) {
    fw::PoolFree(node->Package);
    return;
  }
  UINT32 i = ItemIndexOf(node->Handle);
  UINT8* package = node->Package;
  UINT64 size = node->Size;
  if (!package) package = ExportFormPackage(node->Handle, nullptr, &size);
  if (package && i + 1 == s.itemCount) {
    AddDynamicFormSet(node->Handle, package, size);
  } else if (package) {
    FormSetItem* item = &s.items[i];
    // An update without a removal first: the live pages go as in one.
    if (item->Package) {
      RemoveDynamicFormSet(node->Handle);
      // The same state a queued REMOVE would leave; ReparseFormSet needs the flag to move the new
      // pages into the old indices.
      gFormSetReplaceActive = 1;
      gReplacedFormSetHandle = node->Handle;
    }
    item->Package = package;
    item->Size = size;
    item->Parsed = 0;
    fw::PoolFreeAndNull(item->FormIds);
    item->FormIdCount = 0;
    GetFormSetClass(item);
    IndexFormIds(item);
    // Taken before the parse, so that only variables it adds are loaded. With 40 before and 42
    // after, entries 40 and 41 are filled.
    UINT32 variables = VariableCount();
    EFI_STATUS status = ReparseFormSet(item);
    ExtendVariableCaches(node->Handle, variables);
    if (status == EFI_SUCCESS) ++s.dynamicPageTotal;
    WriteDynamicPageCount();
  }
  // Cleared first, so CompleteFormUpdate skips its variable and parent step, already done above,
  // and only empties the removed pages that found no successor.
  gFormSetReplaceActive = 0;
  CompleteFormUpdate();
}

}  // namespace

// ---------------------------------------------------------------------------
// The queue

EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 packageType, const EFI_GUID* packageGuid,
                                        const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                        UINTN notifyType) {
  (void)packageType;
  (void)packageGuid;
  (void)package;
  if (!gPackageNotifyQueue) {
    gPackageNotifyQueue = static_cast<PackageNotifyQueue*>(fw::PoolAllocZero(sizeof(PackageNotifyQueue)));
    if (!gPackageNotifyQueue) return EFI_OUT_OF_RESOURCES;
  }
  auto* node = static_cast<PackageNotifyNode*>(fw::PoolAllocZero(sizeof(PackageNotifyNode)));
  if (!node) return EFI_OUT_OF_RESOURCES;
  node->Handle = handle;
  node->NotifyType = notifyType;
  if (notifyType == kNotifyNewPack || notifyType == kNotifyAddPack) {
    UINT64 size = 0;
    // Exported at once, so the node holds the forms as they are at the notification. If that fails
    // the node is queued without a package, and the export is tried again when it is applied.
    node->Package = ExportFormPackage(handle, nullptr, &size);
    node->Size = node->Package ? size : 0;
  }
  PackageNotifyQueue& q = *gPackageNotifyQueue;
  // Next leads to older nodes and Prev to newer ones; the queue is filled at Newest and run from
  // Oldest.
  node->Next = q.Newest;
  if (q.Newest) q.Newest->Prev = node;
  q.Newest = node;
  if (!q.Oldest) q.Oldest = node;
  ++q.Count;
  gPackageNotifyPending = 1;
  return EFI_SUCCESS;
}

// Unlinks and frees the node only; its package must have been freed or handed on before. A
// neighbour that is missing means the node was at an end, so Oldest or Newest moves.
void RemovePackageNotifyNode(PackageNotifyNode* node) {
  if (!gPackageNotifyQueue || !gPackageNotifyQueue->Count || !node) return;
  PackageNotifyQueue& q = *gPackageNotifyQueue;
  if (node->Next) node->Next->Prev = node->Prev;
  if (node->Prev) node->Prev->Next = node->Next;
  if (q.Oldest == node) q.Oldest = node->Prev;
  if (q.Newest == node) q.Newest = node->Next;
  --q.Count;
  fw::PoolFree(node);
}

void DiscardPackageNotifications() {
  while (PackageNotifyNode* n = Oldest()) FreeNode(n);
  fw::PoolFreeAndNull(gPackageNotifyQueue);
  gPackageNotifyPending = 0;
}

// Per handle, from the oldest node on: a REMOVE cancels a NEW still queued
// before it (the form set never existed for the engine) and any update
// queued after that; a REMOVE of a form set the engine has is always kept,
// and so are a REMOVE and the ADD that follows it (a replacement); of two
// ADDs in a row only the newer is kept; a REMOVE or an ADD of a handle the
// engine does not know (and that no queued NEW adds) is dropped.
EFI_STATUS PrunePackageNotifyQueue() {
  PackageNotifyNode* node = Oldest();
  while (node) {
    // Read before anything is freed, since the node itself may go. Only this node and older ones
    // are freed below, so the saved pointer stays valid.
    PackageNotifyNode* newer = node->Prev;
    PackageNotifyNode* older = OlderOfHandle(node);
    if (node->NotifyType == kNotifyRemovePack) {
      // Updates before a removal have no lasting effect. NEW, ADD, REMOVE thus leaves nothing, and
      // REMOVE, ADD, REMOVE leaves only the first REMOVE.
      while (older && older->NotifyType == kNotifyAddPack) {
        PackageNotifyNode* next = OlderOfHandle(older);
        FreeNode(older);
        older = next;
      }
      if (older && older->NotifyType == kNotifyNewPack) {
        FreeNode(older);
        FreeNode(node);
      } else if (!(older ? older->NotifyType == kNotifyNewPack : HasItem(node->Handle))) {
        FreeNode(node);
      }
    } else if (node->NotifyType == kNotifyAddPack) {
      if (older && older->NotifyType == kNotifyAddPack) {
        FreeNode(older);
        older = OlderOfHandle(node);
      }
      // After a queued REMOVE the ADD is a replacement and needs an item to go into; after a
      // queued NEW the form set will exist by the time the ADD runs.
      bool known = older ? older->NotifyType != kNotifyRemovePack || HasItem(node->Handle) : HasItem(node->Handle);
      if (!known) FreeNode(node);
    }
    node = newer;
  }
  return EFI_SUCCESS;
}

void ApplyPackageNotifications() {
  // The queue and gPackageNotifyPending stay as they are, so a later call can do the work.
  if (gInsideDriverCall && gPackageNotifyHold) return;
  if (!TableState().items) {
    // No tables: what was queued changes nothing the engine shows.
    if (gPackageNotifyQueue) DiscardPackageNotifications();
    return;
  }
  PrunePackageNotifyQueue();
  // Oldest is read anew each round, so a notification queued while another is applied is run in
  // this loop too, though without pruning.
  while (PackageNotifyNode* node = Oldest()) {
    switch (node->NotifyType) {
      case kNotifyNewPack:
        CompletePendingReplace();
        AddDynamicFormSet(node->Handle, node->Package, node->Size);
        break;
      case kNotifyRemovePack:
        CompletePendingReplace();
        RemoveDynamicFormSet(node->Handle);
        // Left open on purpose past this node: an ADD that follows reuses the pages, and the next
        // NEW or REMOVE closes it, even in a later call.
        gFormSetReplaceActive = 1;
        gReplacedFormSetHandle = node->Handle;
        break;
      case kNotifyAddPack: ApplyAddPack(node); break;
      default: fw::PoolFree(node->Package); break;
    }
    // By now the package has been freed or belongs to a form set item, so the node must not keep a
    // pointer to it.
    node->Package = nullptr;
    RemovePackageNotifyNode(node);
  }
  gPackageNotifyPending = 0;
}

// ---------------------------------------------------------------------------
// Form sets

EFI_STATUS AddDynamicFormSet(EFI_HII_HANDLE handle, UINT8* package, UINT64 size) {
  // Owns `package` from the call on: it ends up in the new item or is freed on the early exits.
  // Without one it is exported here, and a handle that yields no package changes nothing yet still
  // returns success.
  SetupTableState& s = TableState();
  if (!s.items) {
    fw::PoolFree(package);
    return EFI_SUCCESS;
  }
  if (!package) package = ExportFormPackage(handle, nullptr, &size);
  if (!package) return EFI_SUCCESS;
  UINT32 variables = VariableCount();
  auto* items = static_cast<FormSetItem*>(fw::PoolAllocZero((s.itemCount + 1) * sizeof(FormSetItem)));
  auto* handles = static_cast<EFI_HII_HANDLE*>(fw::PoolAllocZero((s.itemCount + 1) * sizeof(EFI_HII_HANDLE)));
  if (!items || !handles) {
    fw::PoolFree(items);
    fw::PoolFree(handles);
    fw::PoolFree(package);
    return EFI_OUT_OF_RESOURCES;
  }
  // The built-in item stays last.
  UINT32 n = s.itemCount;
  // With 3 items, the first 2 are copied, the built-in one moves from index 2 to 3, and the new
  // item takes index 2. An empty list has no built-in item to move, and the new one takes index 0.
  if (n) {
    fw::MemCopy(items, s.items, (n - 1) * sizeof(FormSetItem));
    fw::MemCopy(handles, s.handles, (n - 1) * sizeof(EFI_HII_HANDLE));
    items[n] = s.items[n - 1];
    handles[n] = s.handles[n - 1];
  }
  FormSetItem& item = items[n ? n - 1 : 0];
  item = FormSetItem{};
  item.Package = package;
  item.Size = size;
  item.Handle = handle;
  item.Status = EFI_NOT_STARTED;
  handles[n ? n - 1 : 0] = handle;
  fw::PoolFree(s.items);
  fw::PoolFree(s.handles);
  s.items = items;
  s.handles = handles;
  s.itemCount = n + 1;
  GetFormSetClass(&item);
  IndexFormIds(&item);
  EFI_STATUS status = ReparseFormSet(&item);
  ExtendVariableCaches(handle, variables);
  if (status == EFI_SUCCESS) ++s.dynamicPageTotal;
  WriteDynamicPageCount();
  return status;
}

// Page indices and the item's slot survive; only their content goes. The pages keep their control
// count and form ID, which ReuseRemovedPages compares to find a match.
EFI_STATUS RemoveDynamicFormSet(EFI_HII_HANDLE handle) {
  SetupTableState& s = TableState();
  if (!s.items || !handle) return EFI_SUCCESS;
  CloseRefreshEventsOf(handle);
  UINT32 count = PageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != handle) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      ControlInfo* c = ControlAt(offsets[k]);
      if (!c) continue;
      // The package goes below: no pointer into it is left.
      c->HiiHandle = nullptr;
      c->Question = nullptr;
      c->Condition = nullptr;
    }
    // The page being shown has just lost its content, so its form is noted by handle and form ID,
    // which still hold if the page index changes.
    if (gCurrentPageIndex == i) gReopenRequest = ReopenRequest{handle, page->FormId, 1};
    page->HiiHandle = kRemovedHandle;
  }
  // The root page's links to it lead nowhere now.
  PageInfo* root = nullptr;
  if (!EFI_ERROR(GetPageInfo(0, &root)))
    for (UINT32 k = 0; k < root->ControlCount; ++k)
      if (ControlInfo* c = ControlAt(PageControlOffsets(root)[k]))
        if (c->HiiHandle == handle) c->HiiHandle = nullptr;
  UINT32 i = ItemIndexOf(handle);
  if (i + 1 < s.itemCount) {
    FormSetItem& item = s.items[i];
    // Takes back the increment made when the form set was parsed; the check for zero keeps the
    // count from wrapping.
    if (s.dynamicPageTotal && item.Package && item.Parsed && !item.Bound) {
      --s.dynamicPageTotal;
      WriteDynamicPageCount();
    }
    fw::PoolFreeAndNull(item.Package);
    fw::PoolFreeAndNull(item.FormIds);
    item.FormIdCount = 0;
    item.Class = item.SubClass = 0;
    item.Size = 0;
    item.Parsed = item.Bound = 0;
  }
  return EFI_SUCCESS;
}

// Ends a replacement. Passing the current variable count makes the variable loop in
// ExtendVariableCaches empty, so that call only sets missing parents. The removed pages then
// become absent, and their indices are no longer offered for reuse.
EFI_STATUS CompleteFormUpdate() {
  if (gFormSetReplaceActive && gReplacedFormSetHandle) {
    ExtendVariableCaches(gReplacedFormSetHandle, VariableCount());
    gFormSetReplaceActive = 0;
    gReplacedFormSetHandle = nullptr;
  }
  if (!EngineTables().pageList || !TableState().items) return EFI_UNSUPPORTED;
  UINT32 count = PageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != kRemovedHandle) continue;
    page->HiiHandle = nullptr;
    page->ControlCount = 0;
  }
  return EFI_SUCCESS;
}

// The tables must be split before a parse can append to them and merged before GetPageInfo readers
// see the result. The merges run even when the parse failed, so the tables are not left split; a
// merge error takes precedence over the parse's status.
EFI_STATUS ReparseFormSet(FormSetItem* item) {
  if (!item) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = SplitSetupTables();
  if (EFI_ERROR(status)) return status;
  // Taken before the parse: pages from this index on are the new ones.
  UINT32 firstNew = BuildNextPageIndex();
  status = ParseFormPackage(item);
  if (gFormSetReplaceActive) ReuseRemovedPages(item->Handle, firstNew);
  // The merges free the blocks the split kept for the readers.
  EFI_STATUS merged = MergeFormSetList();
  if (!EFI_ERROR(merged)) merged = MergeVariableList();
  if (!EFI_ERROR(merged)) merged = MergePageList();
  return EFI_ERROR(merged) ? merged : status;
}

// Fills only empty cache entries, so values already loaded or edited are not overwritten. The
// defaults caches each get their own copy of the data, because the buffer read goes to
// gVariableCache itself.
void ExtendVariableCaches(EFI_HII_HANDLE handle, UINT32 oldVariableCount) {
  UINT32 count = VariableCount();
  for (UINT32 i = oldVariableCount; i < count; ++i) {
    if (!gVariableCache.entries || i >= gVariableCache.count || gVariableCache.entries[i].Data) continue;
    UINTN size = 0;
    UINT8* data = GetVariableByIndex(i, &size);
    if (!data) continue;
    gVariableCache.entries[i] = VariableCacheEntry{data, size};
    VariableCacheTable* both[2] = {&gMfgDefaultsCache, &gStdDefaultsCache};
    for (VariableCacheTable* defaults : both) {
      if (!defaults->entries || i >= defaults->count || defaults->entries[i].Data) continue;
      if (UINT8* copy = static_cast<UINT8*>(fw::PoolAlloc(size))) {
        fw::MemCopy(copy, data, size);
        defaults->entries[i] = VariableCacheEntry{copy, size};
      }
    }
  }
  UINT32 pages = PageCount();
  for (UINT32 i = 1; i < pages; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != handle) continue;
    // A top page that no other page has claimed is hung under the dynamic parent page; a parent
    // already set is kept.
    if ((page->Flags & kPageDynamicTop) && !page->ParentPageIndex) page->ParentPageIndex = gDynamicParentPage;
  }
}

// The offsets follow the HII layout: a 4-byte package header, a 2-byte opcode header and a 16-byte
// GUID put the title at 22 and the help at 24, so 26 bytes are needed. Either output may be null.
// A removed form set has no package and is not found.
EFI_STATUS FindDynamicPageByHandle(EFI_HII_HANDLE handle, UINT16* title, UINT16* help) {
  SetupTableState& s = TableState();
  for (UINT32 i = 0; s.items && i + 1 < s.itemCount; ++i) {
    const FormSetItem& item = s.items[i];
    if (item.Handle != handle || !item.Package || item.Size < 26) continue;
    if (title) *title = fw::LoadUnaligned<UINT16>(item.Package + 22);
    if (help) *help = fw::LoadUnaligned<UINT16>(item.Package + 24);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// Refresh events

namespace {

// Runs at TPL_CALLBACK and therefore only sets flags. Entries are matched by their copy, because
// the array is reallocated and compacted and an index would not stay true.
VOID EFIAPI OnRefreshEvent(EFI_EVENT, VOID* context) {
  auto* copy = static_cast<ControlInfo*>(context);
  for (UINT32 i = 0; i < gRefreshEventCount; ++i)
    if (gRefreshEvents[i].Copy == copy) gRefreshEvents[i].Pending = 1;
  gRefreshPending = 1;
}

// The live control a copy was taken of: same handle, question and
// condition, on a live page; null when it is gone.
ControlInfo* LiveControl(const ControlInfo& copy) {
  if (!copy.HiiHandle || !copy.Question) return nullptr;
  UINT32 count = PageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || page->HiiHandle != copy.HiiHandle) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      ControlInfo* c = ControlAt(offsets[k]);
      if (c && c->HiiHandle == copy.HiiHandle && c->Question == copy.Question && c->Condition == copy.Condition)
        return c;
    }
  }
  return nullptr;
}

}  // namespace

// Keeps a copy of the control, not its address, since a reparse rebuilds the tables it lives in.
// The larger list is allocated before the event, so any failure leaves the existing list
// untouched.
EFI_STATUS CreateRefreshEvent(const ControlInfo* control) {
  if (!control || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  auto* copy = static_cast<ControlInfo*>(fw::PoolAlloc(sizeof(ControlInfo)));
  auto* list = static_cast<RefreshEntry*>(fw::PoolAlloc((gRefreshEventCount + 1) * sizeof(RefreshEntry)));
  if (!copy || !list) {
    fw::PoolFree(copy);
    fw::PoolFree(list);
    return EFI_OUT_OF_RESOURCES;
  }
  fw::MemCopy(copy, control, sizeof(ControlInfo));
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(fw::gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRefreshEvent, copy,
                                                 &gRefreshEventGroup, &event)) ||
      !event) {
    fw::PoolFree(copy);
    fw::PoolFree(list);
    return EFI_UNSUPPORTED;
  }
  if (gRefreshEventCount) fw::MemCopy(list, gRefreshEvents, gRefreshEventCount * sizeof(RefreshEntry));
  list[gRefreshEventCount++] = RefreshEntry{event, copy, 0};
  fw::PoolFree(gRefreshEvents);
  gRefreshEvents = list;
  return EFI_SUCCESS;
}

void RunPendingRefreshes() {
  if (!gRefreshPending) return;
  // Cleared before the scan: a signal that arrives during a refresh sets it again and is handled
  // by the next call at the latest.
  gRefreshPending = 0;
  for (UINT32 i = 0; i < gRefreshEventCount; ++i) {
    if (!gRefreshEvents[i].Pending) continue;
    gRefreshEvents[i].Pending = 0;
    // Looked up again on each run, as the form set may have been removed or replaced since the
    // event was created.
    ControlInfo* c = LiveControl(*gRefreshEvents[i].Copy);
    if (!c) continue;
    RefreshControlValue(c);
    if (c->Flags & kControlInteractive) {
      SaveControlValueForCallback(c);
      InvokeControlCallback(c, c->QuestionId, kCallbackChanging);
    }
  }
}

// Each event is closed before its copy is freed, because the notify function receives that copy as
// its context.
void CloseRefreshEvents() {
  for (UINT32 i = 0; i < gRefreshEventCount; ++i) {
    if (gRefreshEvents[i].Event && fw::gBootServices) fw::gBootServices->CloseEvent(gRefreshEvents[i].Event);
    fw::PoolFree(gRefreshEvents[i].Copy);
  }
  fw::PoolFreeAndNull(gRefreshEvents);
  gRefreshEventCount = 0;
  gRefreshPending = 0;
}

UINT32 RefreshEventCount() { return gRefreshEventCount; }

}  // namespace engine
