#include "engine/forms/page_access.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"

namespace engine {

namespace {

// The visited-page list: grows by 50 entries.
constexpr UINT32 kVisitedGrowth = 50;
UINT32* gVisited;
UINT32 gVisitedCount;
UINT32 gVisitedCapacity;

bool IsSubmenu(const ControlInfo& c) { return KindOf(c) == kControlSubmenu || KindOf(c) == kControlSubmenuVariant; }

// One variable a submit or discard touches: its stored copy, read once.
struct TouchedVariable {
  UINT32 index;
  UINT8* stored;  // the copy submit patches and writes; null: unreadable
  UINTN size;
  bool dirty;  // a question's working bytes differ from the stored ones
};

// The variables of one submit or discard, in the order they were met.
class TouchedList {
 public:
  TouchedList() = default;
  TouchedList(const TouchedList&) = delete;
  TouchedList& operator=(const TouchedList&) = delete;
  ~TouchedList() {
    for (UINT32 i = 0; i < count_; ++i) Release(items_[i]);
    fw::PoolFree(items_);
  }
  // The entry of a variable, read from storage the first time; null when
  // memory runs out.
  TouchedVariable* Get(UINT32 index) {
    for (UINT32 i = 0; i < count_; ++i)
      if (items_[i].index == index) return &items_[i];
    if (count_ == capacity_) {
      UINT32 grown = capacity_ + 16;
      auto* bigger = static_cast<TouchedVariable*>(
          EngineReallocatePool(items_, capacity_ * sizeof(TouchedVariable), grown * sizeof(TouchedVariable)));
      if (!bigger) return nullptr;
      items_ = bigger;
      capacity_ = grown;
    }
    TouchedVariable& t = items_[count_++];
    t.index = index;
    t.size = 0;
    t.stored = GetVariableByIndex(index, &t.size);
    t.dirty = false;
    return &t;
  }
  UINT32 count() const { return count_; }
  TouchedVariable& at(UINT32 i) { return items_[i]; }

 private:
  static void Release(TouchedVariable& t) {
    if (!t.stored) return;
    if (IsSecretIndex(t.index))
      fw::PoolFreeSecure(t.stored, t.size);
    else
      fw::PoolFree(t.stored);
  }
  TouchedVariable* items_ = nullptr;
  UINT32 count_ = 0;
  UINT32 capacity_ = 0;
};

// Where a question's bytes lie: inside its variable's recorded size and
// inside the stored copy. False (with a debug record for the first) when
// they do not.
bool QuestionRange(const ControlInfo& c, const TouchedVariable& t, UINTN* offset, UINTN* width) {
  *width = QuestionStorageWidth(&c);
  *offset = GetQuestionVarOffset(&c);
  if (!*width || !RangeInsideVariable(c.VariableIndex, *offset, *width)) return false;
  UINTN end = 0;
  if (!fw::CheckedAdd(*offset, *width, &end) || end > t.size) {
    CHAR8 line[128];
    EngineAsciiSPrint(line, sizeof line,
                      "fwsetup: forms: question %u: bytes %lu-%lu past stored variable %u (%lu bytes)",
                      UINT32(c.QuestionId), UINT64(*offset), UINT64(end), c.VariableIndex, UINT64(t.size));
    EngineReportDebugText(line);
    return false;
  }
  return true;
}

// The walk of submit and discard: the page and, first, the pages its
// submenus lead to that were not visited yet. Every other question whose
// variable could be read and whose range lies inside it goes to `apply`
// (question, its variable's stored copy, offset, width), whose failures
// end up in *result. Returns the first failure of fetching a control.
template <typename Apply>
EFI_STATUS WalkPage(UINTN pageIndex, TouchedList& touched, EFI_STATUS* result, Apply& apply) {
  MarkPageVisited(pageIndex);
  UINT32 count = 0;
  EFI_STATUS status = GetPageControlCount(pageIndex, &count);
  if (EFI_ERROR(status) || count == 0) return status;
  for (UINT32 k = 0; k < count; ++k) {
    ControlInfo* c = nullptr;
    status = GetPageControl(pageIndex, k, &c);
    if (EFI_ERROR(status)) return status;
    if (!c->Question) continue;
    if (IsSubmenu(*c)) {
      if (c->DestinationPage != kNoPage && !IsPageVisited(c->DestinationPage)) {
        EFI_STATUS sub = WalkPage(c->DestinationPage, touched, result, apply);
        if (EFI_ERROR(sub) && sub != EFI_NOT_FOUND) return sub;
      }
      continue;
    }
    TouchedVariable* t = touched.Get(c->VariableIndex);
    UINTN offset = 0, width = 0;
    if (!t) {
      *result = EFI_OUT_OF_RESOURCES;
    } else if (t->stored && QuestionRange(*c, *t, &offset, &width)) {
      EFI_STATUS applied = apply(*c, *t, offset, width);
      if (EFI_ERROR(applied)) *result = applied;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS GetPageControl(UINTN pageIndex, UINTN controlIndex, ControlInfo** control) {
  if (!control) return EFI_INVALID_PARAMETER;
  *control = nullptr;
  if (!EngineTables().pageBase) return EFI_NOT_READY;
  PageInfo* page = nullptr;
  EFI_STATUS status = GetPageInfo(pageIndex, &page);
  if (EFI_ERROR(status)) return status;
  if (!page->HiiHandle) return EFI_NOT_FOUND;
  if (controlIndex >= page->ControlCount) return EFI_INVALID_PARAMETER;
  *control = ControlAt(PageControlOffsets(page)[controlIndex]);
  return *control ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS GetPageControlCount(UINTN pageIndex, UINT32* count) {
  if (!count) return EFI_INVALID_PARAMETER;
  *count = 0;
  if (!EngineTables().pageBase) return EFI_NOT_READY;
  PageInfo* page = nullptr;
  EFI_STATUS status = GetPageInfo(pageIndex, &page);
  if (!EFI_ERROR(status)) *count = page->ControlCount;
  return status;
}

BOOLEAN IsPageVisited(UINTN pageIndex) {
  for (UINT32 i = 0; i < gVisitedCount; ++i)
    if (gVisited[i] == pageIndex) return TRUE;
  return FALSE;
}

void MarkPageVisited(UINTN pageIndex) {
  if (IsPageVisited(pageIndex)) return;
  if (gVisitedCount == gVisitedCapacity) {
    UINT32 grown = gVisitedCapacity + kVisitedGrowth;
    auto* bigger =
        static_cast<UINT32*>(EngineReallocatePool(gVisited, gVisitedCapacity * sizeof(UINT32), grown * sizeof(UINT32)));
    if (!bigger) return;
    gVisited = bigger;
    gVisitedCapacity = grown;
  }
  gVisited[gVisitedCount++] = static_cast<UINT32>(pageIndex);
}

void ClearVisitedPages() { gVisitedCount = 0; }

EFI_STATUS SubmitFormValues(UINTN pageIndex) {
  TouchedList touched;
  EFI_STATUS result = EFI_SUCCESS;
  // Every question's working bytes (as the cache holds them, no
  // conversion) go into its variable's stored copy.
  auto patch = [](const ControlInfo& c, TouchedVariable& t, UINTN offset, UINTN width) -> EFI_STATUS {
    auto* working = static_cast<UINT8*>(EngineAllocatePool(width));
    if (!working) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = AccessVariableCache(kCacheRead, &gVariableCache, c.VariableIndex, offset, width, working);
    if (!EFI_ERROR(status) && fw::MemCompare(t.stored + offset, working, width) != 0) {
      fw::MemCopy(t.stored + offset, working, width);
      t.dirty = true;
    }
    fw::PoolFreeSecure(working, width);
    return status;
  };
  EFI_STATUS walk = WalkPage(pageIndex, touched, &result, patch);
  if (EFI_ERROR(walk)) return walk;
  if (result == EFI_OUT_OF_RESOURCES) return result;
  // One write per changed variable; every one attempted, the first
  // failure reported.
  EFI_STATUS firstFailure = EFI_SUCCESS;
  for (UINT32 i = 0; i < touched.count(); ++i) {
    TouchedVariable& t = touched.at(i);
    if (!t.dirty) continue;
    EFI_STATUS status = WriteVariableToStorage(t.index, t.stored, t.size);
    if (EFI_ERROR(status) && !EFI_ERROR(firstFailure)) firstFailure = status;
  }
  return EFI_ERROR(firstFailure) ? firstFailure : result;
}

EFI_STATUS DiscardFormValues(UINTN pageIndex) {
  TouchedList touched;
  EFI_STATUS result = EFI_SUCCESS;
  auto restore = [](const ControlInfo& c, TouchedVariable& t, UINTN offset, UINTN width) -> EFI_STATUS {
    // Only a working value that can be read is put back.
    UINT8 probe = 0;
    if (EFI_ERROR(AccessVariableCache(kCacheRead, &gVariableCache, c.VariableIndex, offset, 1, &probe)))
      return EFI_SUCCESS;
    return AccessVariableCache(kCacheWrite, &gVariableCache, c.VariableIndex, offset, width, t.stored + offset);
  };
  EFI_STATUS walk = WalkPage(pageIndex, touched, &result, restore);
  return EFI_ERROR(walk) ? walk : result;
}

EFI_STATUS ApplyPageDefaults(const ControlInfo* control, UINT16 defaultId) {
  if (!control) return EFI_INVALID_PARAMETER;
  PageInfo* page = nullptr;
  EFI_STATUS status = GetPageInfo(control->PageIndex, &page);
  if (EFI_ERROR(status)) return status;
  if (!page->HiiHandle) return EFI_UNSUPPORTED;
  status = EFI_SUCCESS;
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (!c || !c->Question) continue;
    UINTN width = QuestionStorageWidth(c);
    UINTN offset = GetQuestionVarOffset(c);
    if (!width || !RangeInsideVariable(c->VariableIndex, offset, width)) continue;
    for (UINTN i = 0; i < c->ExtraDefaultCount; ++i) {
      const UINT8* extra = ExtraDefault(c, i);
      if (fw::LoadUnaligned<UINT16>(extra) != defaultId) continue;
      status = WriteVariableValue(c->VariableIndex, offset, fw::Min<UINTN>(width, c->DefaultSize), extra + 2);
    }
    if (c->Flags & kControlExpressionDefault) {
      UINT8* value = static_cast<UINT8*>(EngineAllocateZeroPool(width));
      if (!value) return EFI_OUT_OF_RESOURCES;
      UINTN n = EvaluateControlDefault(c, value, width);
      if (n) {
        status = WriteVariableValue(c->VariableIndex, offset, n, value);
        if (defaultId == EFI_HII_DEFAULT_CLASS_STANDARD && gStdDefaultsCache.entries)
          AccessVariableCache(kCacheWrite, &gStdDefaultsCache, c->VariableIndex, offset, n, value);
      }
      fw::PoolFreeSecure(value, width);  // it may be a password's default
    }
  }
  return status;
}

}  // namespace engine
