/*
 * Builds, publishes and frees the tables the forms engine reads. Records are appended to growable
 * buffers, most with an offset list beside them; a merge joins list and records into one block,
 * shifts the offsets to count from the block's start and points EngineTables at it. A split copies
 * the blocks back into buffers so that more can be appended, and the old blocks live on until the
 * next merges replace them. Control records are not merged: pages hold offsets into one control
 * buffer, which may move when it grows. All of it shares one state object without a lock, so calls
 * must not overlap.
 */
#include "engine/forms/setup_tables.h"

#include "engine/forms/dynamic_forms.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

UINT8 gFormSetReplaceActive;

namespace {

SetupTableState gState;

// Growth steps and first sizes, in bytes, not in records.
constexpr UINT32 kFormSetRecordsStep = 256;
constexpr UINT32 kListStep = 128;
constexpr UINT32 kPageListFirst = 512;
// Must stay a power of two: AppendPageInfo rounds a page's size with the mask ~(kPageStep - 1).
constexpr UINT32 kPageStep = 4096;
constexpr UINT32 kControlStep = 4096;
constexpr UINT32 kVariableRecordsStep = 256;
constexpr UINT32 kRootPageStep = 128;

// Rounds up to a multiple of 8: 68 becomes 72, and 72 stays 72.
UINT32 Align8(UINT32 v) { return (v + 7) & ~UINT32(7); }
UINT32 ReadU32(const UINT8* p) { return fw::LoadUnaligned<UINT32>(p); }
void WriteU32(UINT8* p, UINT32 v) { fw::StoreUnaligned<UINT32>(p, v); }

// Grows a buffer to `capacity` bytes, keeping what it holds; the new
// bytes are zero.
bool GrowTo(GrowBuffer* b, UINT64 capacity) {
  // A buffer never shrinks. The test looks at the capacity alone, so a buffer whose memory was
  // released but whose sizes were kept must be reset to GrowBuffer{} before it is grown again.
  if (capacity <= b->capacity) return true;
  if (capacity > 0xFFFFFFFFu) return false;
  // The old memory is freed only once the new block exists, so a failed growth leaves the buffer
  // as it was. A successful one moves the data: pointers into the buffer from before are dead,
  // offsets still hold.
  auto* fresh = static_cast<UINT8*>(fw::PoolAllocZero(static_cast<size_t>(capacity)));
  if (!fresh) return false;
  if (b->data) {
    fw::MemCopy(fresh, b->data, b->used);
    fw::PoolFree(b->data);
  }
  b->data = fresh;
  b->capacity = static_cast<UINT32>(capacity);
  return true;
}

// Appends one offset to an offset list (count, then offsets), making the
// list with `first` bytes when it is missing.
bool AppendOffset(GrowBuffer* list, UINT32 offset, UINT32 first) {
  if (!list->data) {
    if (!GrowTo(list, first)) return false;
    // Skips the count word, which the zeroed memory already holds as 0. The first offset goes to
    // byte 4, after which used is 8 and the count is 1. Later the list grows as soon as an entry
    // would reach the capacity exactly: with 128 bytes, 30 offsets use 124, and the 31st makes it
    // grow to 256.
    list->used = 4;
  } else if (list->used + 4 >= list->capacity && !GrowTo(list, UINT64(list->capacity) + kListStep)) {
    return false;
  }
  WriteU32(list->data + list->used, offset);
  list->used += 4;
  WriteU32(list->data, ReadU32(list->data) + 1);
  return true;
}

// A list that was never made, or that a merge has released, counts as empty.
UINT32 ListCount(const GrowBuffer& list) { return list.data ? ReadU32(list.data) : 0; }

void FreeBuffer(GrowBuffer* b) {
  fw::PoolFree(b->data);
  *b = GrowBuffer{};
}

// Frees a buffer's memory but keeps its sizes (the merges do this, so
// that a split can make the buffers again).
void ReleaseBuffer(GrowBuffer* b) {
  fw::PoolFree(b->data);
  b->data = nullptr;
}

// A list block: the offset list (padded to 8 bytes, so that records keep
// their alignment), then the records, offsets made to count from the
// block's start.
UINT8* JoinList(const GrowBuffer& list, const GrowBuffer& records) {
  // With two 20-byte records the list uses 12 bytes and is padded to 16, so the record offsets 0
  // and 20 become 16 and 36 in the block.
  UINT32 listSize = Align8(list.used);
  UINT64 total = UINT64(listSize) + records.used;
  auto* block = static_cast<UINT8*>(fw::PoolAllocZero(static_cast<size_t>(total)));
  if (!block) return nullptr;
  fw::MemCopy(block, list.data, list.used);
  if (records.used) fw::MemCopy(block + listSize, records.data, records.used);
  UINT32 count = ReadU32(block);
  for (UINT32 i = 0; i < count; ++i) WriteU32(block + 4 + 4 * i, ReadU32(block + 4 + 4 * i) + listSize);
  return block;
}

// The inverse of JoinList into buffers of the recorded capacities.
bool SplitList(const UINT8* block, GrowBuffer* list, GrowBuffer* records) {
  // The sizes kept by ReleaseBuffer say how the block is laid out. They are saved before the reset
  // because GrowTo would otherwise take the kept capacity as enough and allocate nothing.
  UINT32 listUsed = list->used, listCapacity = list->capacity;
  UINT32 recordsUsed = records->used, recordsCapacity = records->capacity;
  *list = GrowBuffer{};
  *records = GrowBuffer{};
  // No block was merged for this list: both buffers stay empty, and that is a success.
  if (!block) return true;
  if (!GrowTo(list, listCapacity) || !GrowTo(records, recordsCapacity)) return false;
  UINT32 listSize = Align8(listUsed);
  fw::MemCopy(list->data, block, listUsed);
  list->used = listUsed;
  if (recordsUsed) fw::MemCopy(records->data, block + listSize, recordsUsed);
  records->used = recordsUsed;
  UINT32 count = ReadU32(list->data);
  // Takes off what JoinList added, so that offsets count from the start of the record buffer
  // again: 16 and 36 go back to 0 and 20.
  for (UINT32 i = 0; i < count; ++i) WriteU32(list->data + 4 + 4 * i, ReadU32(list->data + 4 + 4 * i) - listSize);
  return true;
}

// Grows a cache's entry array to `count` entries (new entries empty).
bool GrowCache(VariableCacheTable* cache, UINTN count) {
  // A cache without an entry array is left without one, and this still counts as success. A cache
  // that is already large enough is not cut down.
  if (!cache->entries || cache->count >= count) return true;
  auto* fresh = static_cast<VariableCacheEntry*>(fw::PoolAllocZero(count * sizeof(VariableCacheEntry)));
  if (!fresh) return false;
  // Entries move byte for byte and only the old array is freed, so whatever they refer to carries
  // over to the new one.
  fw::MemCopy(fresh, cache->entries, cache->count * sizeof(VariableCacheEntry));
  fw::PoolFree(cache->entries);
  cache->entries = fresh;
  cache->count = count;
  return true;
}

// The merged blocks a split left in force, freed by the next merge.
UINT8* gStalePages;
UINT8* gStaleVariables;
UINT8* gStaleFormSets;

}  // namespace

SetupTableState& TableState() { return gState; }

// ---------------------------------------------------------------------------
// Appending

EFI_STATUS AppendControlInfo(const VOID* record, UINT32 size, UINT32* offset) {
  if (!record || size < sizeof(ControlInfo) || !offset) return EFI_INVALID_PARAMETER;
  GrowBuffer& b = gState.controlData;
  if (gFormSetReplaceActive && b.data) {
    // The record at offset 0 stays: the root page's separators show it.
    UINT32 at = Align8(ControlRecordSize(*reinterpret_cast<const ControlInfo*>(b.data)));
    // Walks record by record, each length worked out from the record's own DefaultSize and
    // ExtraDefaultCount. These must match the size the record was appended with, or the walk lands
    // inside a record. With a width of 2 and no extras a record is 68 bytes, and the next starts
    // 72 further on.
    while (at + sizeof(ControlInfo) <= b.used) {
      auto* c = reinterpret_cast<ControlInfo*>(b.data + at);
      UINT32 recordSize = ControlRecordSize(*c);
      // Only an equal size will do, because the records behind it must keep their offsets. Once
      // the new record carries a handle, later searches pass over it.
      if (!c->HiiHandle && recordSize == size) {
        fw::MemCopy(c, record, size);
        *offset = at;
        return EFI_SUCCESS;
      }
      at += Align8(recordSize);
    }
  }
  UINT32 start = Align8(b.used);
  UINT64 end = UINT64(start) + size;
  // The end must stay below the capacity, not just reach it, because used is then rounded up to 8.
  // A 68-byte record at 4024 ends at 4092 and sets used to 4096, still within a capacity of 4096.
  if (end >= b.capacity) {
    // Grow to fit: one record can be larger than a growth step.
    UINT64 capacity = b.capacity ? UINT64(b.capacity) + kControlStep : kControlStep;
    while (capacity <= end) capacity += kControlStep;
    if (!GrowTo(&b, capacity)) return EFI_OUT_OF_RESOURCES;
    // Growth has moved the records. Pages name controls by offset, so the published base pointer
    // is all that has to follow; ControlInfo pointers taken earlier are no longer valid.
    if (SetupTablesMerged()) EngineTables().controlData = b.data;
  }
  fw::MemCopy(b.data + start, record, size);
  b.used = static_cast<UINT32>(UINT64(start) + Align8(size));
  *offset = start;
  return EFI_SUCCESS;
}

EFI_STATUS AppendFormSetInfo(const FormSetInfo& record) {
  GrowBuffer& b = gState.formSetRecords;
  if (b.used + sizeof(FormSetInfo) >= b.capacity && !GrowTo(&b, UINT64(b.capacity) + kFormSetRecordsStep))
    return EFI_OUT_OF_RESOURCES;
  UINT32 at = b.used;
  // Room for the record was made first, and nothing after this call can fail, so the list never
  // counts a record that was not written.
  if (!AppendOffset(&gState.formSetOffsets, at, kListStep)) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(b.data + at, &record, sizeof record);
  b.used += sizeof record;
  return EFI_SUCCESS;
}

EFI_STATUS AppendVariableInfo(const VariableInfo& record) {
  GrowBuffer& b = gState.variableRecords;
  if (b.used + sizeof(VariableInfo) >= b.capacity && !GrowTo(&b, UINT64(b.capacity) + kVariableRecordsStep))
    return EFI_OUT_OF_RESOURCES;
  UINT32 at = b.used;
  if (!AppendOffset(&gState.variableOffsets, at, kListStep)) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(b.data + at, &record, sizeof record);
  b.used += sizeof record;
  UINT32 count = ListCount(gState.variableOffsets);
  // The count already includes the new record, so its index is one less.
  gState.lastAppendedVariable = count - 1;
  // The 300th variable sets this off; the flag keeps later ones quiet until FreeSetupTables clears
  // it.
  if (count >= kVariableLimit && !gState.variableLimitReported) {
    gState.variableLimitReported = TRUE;
    ReportUnrecoverableError(u"Reached QVS Maximum supported variables");
  }
  return EFI_SUCCESS;
}

EFI_STATUS AppendPageInfo(const PageInfo* page, UINT32 size) {
  if (!page || size < sizeof(PageInfo)) return EFI_INVALID_PARAMETER;
  if (gFormSetReplaceActive && !EFI_ERROR(ReuseRemovedPage(page, size))) return EFI_SUCCESS;
  GrowBuffer& b = gState.pageRecords;
  // Pages start on 8-byte boundaries (a page begins with its u64 handle).
  UINT32 at = Align8(b.used);
  if (UINT64(at) + size >= b.capacity) {
    // The step is never smaller than the page, so growing once is enough: a page of 5000 bytes
    // gives 4096 + 4096 = 8192, one of 4096 bytes or less gives 4096.
    UINT64 step = size > kPageStep ? (size & ~(kPageStep - 1)) + kPageStep : kPageStep;
    if (!GrowTo(&b, UINT64(b.capacity) + step)) return EFI_OUT_OF_RESOURCES;
  }
  GrowBuffer& list = gState.pageOffsets;
  if (!list.data) {
    // Slot 0 is the root page's.
    if (!GrowTo(&list, kPageListFirst)) return EFI_OUT_OF_RESOURCES;
    // The list starts with a count of 1 and a zero in slot 0, so the first appended page gets
    // index 1. The root page is built in its own buffer, and MergePageList fills in its slot.
    WriteU32(list.data, 1);
    WriteU32(list.data + 4, 0);
    list.used = 8;
  }
  // The last step that can fail. If it does, used has not moved, and the next page takes the same
  // place.
  if (!AppendOffset(&list, at, kPageListFirst)) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(b.data + at, page, size);
  b.used = at + size;
  return EFI_SUCCESS;
}

EFI_STATUS AppendPageEntry(GrowBuffer* page, const VOID* data, UINT32 size) {
  if (!page || !data || !size) return EFI_INVALID_PARAMETER;
  // A capacity of 0 marks the first call, which must bring at least a whole header. The buffer is
  // then made exactly that size, so the next offset makes it grow.
  if (!page->capacity) {
    if (size < sizeof(PageInfo)) return EFI_INVALID_PARAMETER;
    if (!GrowTo(page, size)) return EFI_OUT_OF_RESOURCES;
    fw::MemCopy(page->data, data, size);
    // A header alone (no controls yet): the first offset goes right after it.
    page->used = reinterpret_cast<PageInfo*>(page->data)->ControlCount ? size : sizeof(PageInfo);
    return EFI_SUCCESS;
  }
  if (UINT64(page->used) + size >= page->capacity && !GrowTo(page, UINT64(page->capacity) + kRootPageStep))
    return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(page->data + page->used, data, size);
  page->used += size;
  // The header is looked up again through page->data because GrowTo may have moved it. The count
  // rises by one per call whatever the size, so each later call must bring exactly one offset.
  reinterpret_cast<PageInfo*>(page->data)->ControlCount += 1;
  return EFI_SUCCESS;
}

UINT32 BuildVariableCount() { return ListCount(gState.variableOffsets); }

// The pointer leads into a buffer that can move, so it holds only until the next append or merge.
// After a merge the count is 0 and every index gives null.
VariableInfo* BuildVariableAt(UINTN index) {
  if (index >= BuildVariableCount()) return nullptr;
  return reinterpret_cast<VariableInfo*>(gState.variableRecords.data +
                                         ReadU32(gState.variableOffsets.data + 4 + 4 * index));
}

UINT32 BuildFormSetCount() { return ListCount(gState.formSetOffsets); }

FormSetInfo* BuildFormSetAt(UINTN index) {
  if (index >= BuildFormSetCount()) return nullptr;
  return reinterpret_cast<FormSetInfo*>(gState.formSetRecords.data +
                                        ReadU32(gState.formSetOffsets.data + 4 + 4 * index));
}

UINT32 BuildNextPageIndex() {
  // The count includes the root page's slot, so it is itself the next index: after three appended
  // pages it is 4. Without a list the root page still owns index 0, hence 1.
  UINT32 count = ListCount(gState.pageOffsets);
  return count ? count : 1;
}

PageInfo* BuildPageAt(UINTN index) {
  if (index == 0) return gState.rootPage.data ? reinterpret_cast<PageInfo*>(gState.rootPage.data) : nullptr;
  if (index >= ListCount(gState.pageOffsets)) return nullptr;
  return reinterpret_cast<PageInfo*>(gState.pageRecords.data + ReadU32(gState.pageOffsets.data + 4 + 4 * index));
}

ControlInfo* ControlAt(UINT32 offset) {
  GrowBuffer& b = gState.controlData;
  // The sum is made in 64 bits so that a large offset cannot wrap past the check. Only the 64-byte
  // head is covered, and the offset must be one that AppendControlInfo gave. Merges leave the
  // control buffer alone, so this works before and after them.
  if (!b.data || UINT64(offset) + sizeof(ControlInfo) > b.used) return nullptr;
  return reinterpret_cast<ControlInfo*>(b.data + offset);
}

EFI_STATUS ReuseRemovedPage(const PageInfo*, UINT32) { return EFI_NOT_FOUND; }

UINT8* AllocateControlClone(UINTN size) {
  if (!size || size > 0xFFFFFFFFu) return nullptr;
  // The blocks and their sizes sit in two arrays that share an index and grow together, 16 entries
  // at a time. Both new arrays must exist before either old one is replaced, so a failure leaves
  // the earlier clones on record.
  if (gState.cloneCount == gState.cloneCapacity) {
    UINT32 grown = gState.cloneCapacity + 16;
    auto* clones = static_cast<UINT8**>(fw::PoolAllocZero(grown * sizeof(UINT8*)));
    auto* sizes = static_cast<UINT32*>(fw::PoolAllocZero(grown * sizeof(UINT32)));
    if (!clones || !sizes) {
      fw::PoolFree(clones);
      fw::PoolFree(sizes);
      return nullptr;
    }
    if (gState.cloneCount) {
      fw::MemCopy(clones, gState.clones, gState.cloneCount * sizeof(UINT8*));
      fw::MemCopy(sizes, gState.cloneSizes, gState.cloneCount * sizeof(UINT32));
    }
    fw::PoolFree(gState.clones);
    fw::PoolFree(gState.cloneSizes);
    gState.clones = clones;
    gState.cloneSizes = sizes;
    gState.cloneCapacity = grown;
  }
  auto* block = static_cast<UINT8*>(fw::PoolAllocZero(size));
  if (!block) return nullptr;
  // The block is entered only after its allocation has succeeded, so FreeSetupTables and
  // CloneBoundOf meet no empty entries below cloneCount.
  gState.clones[gState.cloneCount] = block;
  gState.cloneSizes[gState.cloneCount] = static_cast<UINT32>(size);
  ++gState.cloneCount;
  return block;
}

const UINT8* CloneBoundOf(const UINT8* op) {
  for (UINT32 i = 0; i < gState.cloneCount; ++i)
    if (op >= gState.clones[i] && op < gState.clones[i] + gState.cloneSizes[i])
      return gState.clones[i] + gState.cloneSizes[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Merging and splitting

EFI_STATUS MergeFormSetList() {
  SetupTables& t = EngineTables();
  if (!gState.formSetOffsets.data && !gState.formSetRecords.data) {
    t.formSetList = nullptr;
    t.firstFormSet = nullptr;
  } else {
    // The block is complete before anything is released; when memory runs out, the buffers and the
    // published list stay as they were.
    UINT8* block = JoinList(gState.formSetOffsets, gState.formSetRecords);
    if (!block) return EFI_OUT_OF_RESOURCES;
    // Frees the block of an earlier merge. After a split this pointer is null and the old block is
    // held by gStaleFormSets, which is freed below once the table pointers have left it.
    fw::PoolFree(gState.mergedFormSets);
    gState.mergedFormSets = block;
    t.formSetList = block;
    t.firstFormSet = ReadU32(block) ? reinterpret_cast<FormSetInfo*>(block + ReadU32(block + 4)) : nullptr;
    ReleaseBuffer(&gState.formSetOffsets);
    ReleaseBuffer(&gState.formSetRecords);
  }
  fw::PoolFreeAndNull(gStaleFormSets);
  return EFI_SUCCESS;
}

EFI_STATUS MergeVariableList() {
  UINT32 count = BuildVariableCount();
  // The caches grow before the list is published, so each index in the new list has its entry in
  // every cache that exists.
  if (!GrowCache(&gVariableCache, count) || !GrowCache(&gMfgDefaultsCache, count) ||
      !GrowCache(&gStdDefaultsCache, count))
    return EFI_OUT_OF_RESOURCES;
  // Nothing was built since the last merge, so the list in force stays.
  if (!gState.variableOffsets.data) return EFI_SUCCESS;
  UINT8* block = JoinList(gState.variableOffsets, gState.variableRecords);
  if (!block) return EFI_OUT_OF_RESOURCES;
  fw::PoolFree(gState.mergedVariables);
  gState.mergedVariables = block;
  EngineTables().variableList = block;
  ReleaseBuffer(&gState.variableOffsets);
  ReleaseBuffer(&gState.variableRecords);
  fw::PoolFreeAndNull(gStaleVariables);
  return EFI_SUCCESS;
}

EFI_STATUS MergePageList() {
  GrowBuffer& list = gState.pageOffsets;
  GrowBuffer& root = gState.rootPage;
  GrowBuffer& pages = gState.pageRecords;
  // The root page must have been built first. After a merge its buffer is released, so a second
  // merge without a split in between also ends here.
  if (!root.data) return EFI_NOT_READY;
  if (!list.data) {
    // Only the root page: a list of one.
    if (!GrowTo(&list, kPageListFirst)) return EFI_OUT_OF_RESOURCES;
    WriteU32(list.data, 1);
    WriteU32(list.data + 4, 0);
    list.used = 8;
  }
  // The list and the root page are padded to 8 bytes: pages keep their
  // alignment.
  UINT32 listSize = Align8(list.used), rootSize = Align8(root.used);
  UINT64 total = UINT64(listSize) + rootSize + pages.used;
  auto* block = static_cast<UINT8*>(fw::PoolAllocZero(static_cast<size_t>(total)));
  if (!block) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(block, list.data, list.used);
  fw::MemCopy(block + listSize, root.data, root.used);
  if (pages.used) fw::MemCopy(block + listSize + rootSize, pages.data, pages.used);
  UINT32 count = ReadU32(block);
  // The block holds the list, then the root page, then the others. With three slots (16 bytes) and
  // a root page of 100 bytes padded to 104, slot 0 becomes 16 and a page at offset 0 of the page
  // buffer moves to 120.
  WriteU32(block + 4, listSize);
  for (UINT32 i = 1; i < count; ++i) WriteU32(block + 4 + 4 * i, ReadU32(block + 4 + 4 * i) + listSize + rootSize);
  // Memory goes but the sizes stay: SplitSetupTables needs them to find the three parts of the
  // block again.
  ReleaseBuffer(&list);
  ReleaseBuffer(&root);
  ReleaseBuffer(&pages);
  fw::PoolFree(gState.mergedPages);
  gState.mergedPages = block;
  SetupTables& t = EngineTables();
  // List and base are the same address because the offsets now count from the start of the block.
  t.pageList = block;
  t.pageBase = block;
  // The control buffer may have moved while the tables were being built, so its address is
  // published anew with each page merge.
  t.controlData = gState.controlData.data;
  fw::PoolFreeAndNull(gStalePages);

  // Runs last, when all pages are in place and the table pointers name the new block. A control
  // offset that lies outside the control data is skipped.
  for (UINT32 i = 0; i < count; ++i) {
    auto* page = reinterpret_cast<PageInfo*>(block + ReadU32(block + 4 + 4 * i));
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k)
      if (ControlInfo* c = ControlAt(offsets[k])) ResolveRefTarget(page, c);
  }
  return EFI_SUCCESS;
}

// A split clears mergedPages and sets gStalePages; MergePageList turns both round. The page merge
// is therefore the one that decides whether the tables count as merged.
bool SetupTablesMerged() { return gState.mergedPages != nullptr && !gStalePages; }

EFI_STATUS SplitSetupTables() {
  // Also the answer to a second split without a merge in between, since the first one cleared
  // mergedPages.
  if (!gState.mergedPages) return EFI_NOT_READY;
  // The page block: list, root page, pages.
  const UINT8* block = gState.mergedPages;
  // Copies of the sizes, taken before the reset for the same reason as in SplitList.
  GrowBuffer list = gState.pageOffsets, root = gState.rootPage, pages = gState.pageRecords;
  gState.pageOffsets = gState.rootPage = gState.pageRecords = GrowBuffer{};
  if (!GrowTo(&gState.pageOffsets, list.capacity) || !GrowTo(&gState.rootPage, root.capacity) ||
      !GrowTo(&gState.pageRecords, pages.capacity))
    return EFI_OUT_OF_RESOURCES;
  UINT32 listSize = Align8(list.used), rootSize = Align8(root.used);
  fw::MemCopy(gState.pageOffsets.data, block, list.used);
  gState.pageOffsets.used = list.used;
  fw::MemCopy(gState.rootPage.data, block + listSize, root.used);
  gState.rootPage.used = root.used;
  if (pages.used) fw::MemCopy(gState.pageRecords.data, block + listSize + rootSize, pages.used);
  gState.pageRecords.used = pages.used;
  UINT8* offsets = gState.pageOffsets.data;
  UINT32 count = ReadU32(offsets);
  if (count) WriteU32(offsets + 4, 0);
  // Undoes the shift made by MergePageList: with 16 bytes of list and 104 of root page, 120 goes
  // back to 0. Slot 0 was set to 0 just above and is left out.
  for (UINT32 i = 1; i < count; ++i) WriteU32(offsets + 4 + 4 * i, ReadU32(offsets + 4 + 4 * i) - listSize - rootSize);

  if (!SplitList(gState.mergedVariables, &gState.variableOffsets, &gState.variableRecords) ||
      !SplitList(gState.mergedFormSets, &gState.formSetOffsets, &gState.formSetRecords))
    return EFI_OUT_OF_RESOURCES;
  // The merged blocks stay in force until the next merge replaces them.
  gStalePages = gState.mergedPages;
  // Ownership passes to the stale pointers. With the merged pointers null, the next merge has no
  // earlier block to free before it publishes its own, and frees the stale one afterwards.
  gStaleVariables = gState.mergedVariables;
  gStaleFormSets = gState.mergedFormSets;
  gState.mergedPages = gState.mergedVariables = gState.mergedFormSets = nullptr;
  return EFI_SUCCESS;
}

// The used sizes outlive a merge and drop to 0 only in FreeSetupTables, so this is also true while
// tables are being built for the first time.
bool SetupTablesBuilt() { return gState.mergedPages || gStalePages || gState.pageRecords.used || gState.rootPage.used; }

EFI_STATUS FreeSetupTables() {
  // 1. The published form sets.
  if (gState.items) {
    // Each item owns its package copy and its form id array, so these go before the array that
    // holds the pointers to them.
    for (UINT32 i = 0; i < gState.itemCount; ++i) {
      fw::PoolFree(gState.items[i].Package);
      fw::PoolFree(gState.items[i].FormIds);
    }
  }
  fw::PoolFreeAndNull(gState.items);
  fw::PoolFreeAndNull(gState.handles);
  gState.itemCount = 0;
  // 2. The control data and the root links' opcodes.
  FreeBuffer(&gState.controlData);
  fw::PoolFreeAndNull(gState.builtinRefOpcodes);
  gState.builtinRefUsed = 0;
  fw::PoolFreeAndNull(gState.builtinFormSetGuids);
  gState.builtinFormSetGuidCount = gState.builtinFormSetGuidCapacity = 0;
  for (UINT32 i = 0; i < gState.cloneCount; ++i) fw::PoolFree(gState.clones[i]);
  fw::PoolFreeAndNull(gState.clones);
  fw::PoolFreeAndNull(gState.cloneSizes);
  gState.cloneCount = gState.cloneCapacity = 0;
  // 3 and 4. The merged blocks (and any a split left), and the built-in
  // lists in force again.
  fw::PoolFreeAndNull(gState.mergedPages);
  fw::PoolFreeAndNull(gState.mergedVariables);
  fw::PoolFreeAndNull(gState.mergedFormSets);
  fw::PoolFreeAndNull(gStalePages);
  fw::PoolFreeAndNull(gStaleVariables);
  fw::PoolFreeAndNull(gStaleFormSets);
  SetupTables& t = EngineTables();
  if (t.base) {
    SetupDataHeader h;
    // The header is copied out, so reading it asks no alignment of the setup data. Its fields are
    // offsets from base.
    fw::MemCopy(&h, t.base, sizeof h);
    t.pageList = t.staticPageList;
    t.pageBase = t.base;
    t.controlData = t.base + h.ControlData;
    t.variableList = t.base + h.VariableList;
    t.formSetList = t.base + h.FormSetList;
    t.firstFormSet =
        ReadU32(t.formSetList) ? reinterpret_cast<FormSetInfo*>(t.formSetList + ReadU32(t.formSetList + 4)) : nullptr;
  }
  // 5. The build buffers.
  FreeBuffer(&gState.formSetRecords);
  FreeBuffer(&gState.formSetOffsets);
  FreeBuffer(&gState.rootPage);
  FreeBuffer(&gState.pageRecords);
  FreeBuffer(&gState.pageOffsets);
  FreeBuffer(&gState.variableRecords);
  FreeBuffer(&gState.variableOffsets);
  // 6. The package notifications (and what they queued) and the refresh
  // events of the controls that go now.
  DiscardPackageNotifications();
  CloseRefreshEvents();
  EFI_HII_DATABASE_PROTOCOL* database = nullptr;
  for (EFI_HANDLE& h : gState.notifyHandles) {
    if (!h) continue;
    // The protocol is looked up at the first handle in use and kept for the others. A handle is
    // cleared even when the database cannot be found.
    if (database || !EFI_ERROR(LocateProtocolAs(kEfiHiiDatabaseProtocolGuid, &database)))
      database->UnregisterPackageNotify(database, h);
    h = nullptr;
  }
  gState.rootLinkCount = 0;
  gState.builtinVariableCount = 0;
  // Lets the next build report each limit once more.
  gState.variableLimitReported = gState.controlLimitReported = FALSE;
  gState.lastAppendedVariable = 0;
  return EFI_SUCCESS;
}

EFI_STATUS ReportUnrecoverableError(const CHAR16* text) {
  CHAR8 line[120];
  EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: %s", text);
  EngineReportDebugText(line);
  // Stands when the protocol is missing or offers no ShowInfoBox, which leads to the console text
  // below. Printing there does not change it, so the caller still learns that no box was shown.
  EFI_STATUS status = EFI_NOT_READY;
  BootUiProtocol* ui = nullptr;
  if (!EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) && ui->ShowInfoBox)
    status = ui->ShowInfoBox(u" Unrecoverable Error", text, 20, nullptr);
  if (EFI_ERROR(status)) {
    EFI_SYSTEM_TABLE* st = fw::gSystemTable;
    if (st && st->ConOut) {
      // OutputString takes a non-const pointer by its UEFI declaration, hence the casts.
      st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(text));
      st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(u"\r\n"));
    }
  }
  return status;
}

}  // namespace engine
