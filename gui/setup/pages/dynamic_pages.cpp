#include "gui/setup/pages/dynamic_pages.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/control_values.h"
#include "engine/forms/dynamic_forms.h"
#include "engine/forms/ifr_parser.h"
#include "engine/forms/page_access.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/frame/template_rows.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/protocols/hii_ifr.h"

namespace gui {

namespace {

// A step that was in the main loop's slot before the pages took it (it
// still runs first in every pass).
void (*gOuterStep)();
constexpr UINT16 kTemplateValue = 0xFFFF;

// The handles whose form sets the queue changes (at most this many are
// told apart; more rebuild every dynamic page).
constexpr UINT32 kTrackedHandles = 16;
struct ChangedHandles {
  EFI_HII_HANDLE handles[kTrackedHandles];
  UINT32 count;
  bool overflow;
  bool Has(EFI_HII_HANDLE h) const {
    if (overflow) return true;
    for (UINT32 i = 0; i < count; ++i)
      if (handles[i] == h) return true;
    return false;
  }
};

ChangedHandles QueuedHandles() {
  ChangedHandles out{};
  for (auto* n = engine::gPackageNotifyQueue ? engine::gPackageNotifyQueue->Oldest : nullptr; n; n = n->Prev) {
    bool known = false;
    for (UINT32 i = 0; i < out.count; ++i) known |= out.handles[i] == n->Handle;
    if (known) continue;
    if (out.count == kTrackedHandles) {
      out.overflow = true;
      break;
    }
    out.handles[out.count++] = n->Handle;
  }
  return out;
}

void PointRow(UiNode* row, const engine::ControlInfo* control) {
  row->Action->Parameter = const_cast<engine::ControlInfo*>(control);
  for (UiNode* c = row->FirstChild; c; c = c->NextSibling) {
    ActionRecord* a = c->Action;
    if (!a || a->Kind != kActionEngineBound || !a->Parameter) continue;
    if (a->Command == kCommandEngineLiveValue)
      static_cast<LiveValueRecord*>(a->Parameter)->Control = control;
    else
      a->Parameter = const_cast<engine::ControlInfo*>(control);
  }
  if (row->PendingWork < kWorkFullUpdate) row->PendingWork = kWorkFullUpdate;
}

bool IsRow(const UiNode* n) {
  return n && n->Action && n->Action->Kind == kActionEngineBound && n->Action->Command == kCommandEngineRow;
}

// A row that links the dynamic root page to a dynamic form set: its
// control is one of the engine's root links (a REF of page 0).
bool IsDynamicLinkRow(const UiNode* n) {
  if (!IsRow(n)) return false;
  const auto* c = static_cast<const engine::ControlInfo*>(n->Action->Parameter);
  return c && c->PageIndex == 0 && engine::KindOf(*c) == engine::kControlSubmenu;
}

// One page node pointed at its page's records again, rows and controls in
// step. False when they no longer fit (the node is then rebuilt).
bool RebindPageNode(UiNode* node, engine::PageInfo* page) {
  if (node->Action) node->Action->Parameter = page;
  UiNode* list = FindVisibleRowList(node);
  if (!list) return false;
  if (list->Action && list->Action->Kind == kActionEngineBound) list->Action->Parameter = page;
  UiNode* row = list->FirstChild;
  if (row && row->PropertySetId == kRowStyleBackFrame) {
    for (UiNode* n = row; n; n = NextNodeInTree(row, n))
      if (n->Action && n->Action->Command == kCommandPagePath && n->Action->Parameter)
        static_cast<BackRowRecord*>(n->Action->Parameter)->Page = page;
    row = row->NextSibling;
  }
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const engine::ControlInfo* control = engine::ControlAt(offsets[k]);
    if (!control) continue;
    while (row && !IsRow(row)) row = row->NextSibling;
    const engine::SpecialGuidInfo* special = nullptr;
    if (engine::GetSpecialControlValue(control, &special) == kTemplateValue) {
      ExpandSpecialControl(list, &row, control, special, 0);
      continue;
    }
    if (!row || IsDynamicLinkRow(row)) return false;
    PointRow(row, control);
    row = row->NextSibling;
  }
  return true;
}

void DropPageNode(UiNode* node) {
  if (node == CurrentTabPage) CurrentTabPage = nullptr;
  if (node == PreviousTabPage) PreviousTabPage = nullptr;
  ReleaseNodeTree(node);
}

// The dynamic top pages without a parent go under the root page.
void AdoptDynamicPages(EFI_HII_HANDLE handle) {
  UINT16 root = DynamicRootPage();
  if (!root) return;
  engine::gDynamicParentPage = root;
  UINT32 count = EnginePageCount();
  for (UINT32 i = 1; i < count; ++i) {
    engine::PageInfo* page = EnginePageAt(i);
    if (!page || (handle && page->HiiHandle != handle)) continue;
    if ((page->Flags & engine::kPageDynamicTop) && !page->ParentPageIndex) page->ParentPageIndex = root;
  }
}

// The root links that lead to live dynamic top pages.
template <class Visit>
void ForEachDynamicLink(Visit visit) {
  engine::PageInfo* root = EnginePageAt(0);
  if (!root) return;
  const UINT32* offsets = engine::PageControlOffsets(root);
  for (UINT32 k = 0; k < root->ControlCount; ++k) {
    const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
    if (!c || !c->HiiHandle || engine::KindOf(*c) != engine::kControlSubmenu || c->DestinationPage == engine::kNoPage)
      continue;
    const engine::PageInfo* target = EnginePageAt(c->DestinationPage);
    if (EnginePageLive(target) && (target->Flags & engine::kPageDynamicTop)) visit(c, target);
  }
}

}  // namespace

void RefreshDynamicPageLinks() {
  UINT16 root = DynamicRootPage();
  UiNode* node = root ? FindFormTab(root) : nullptr;
  UiNode* list = node ? FindVisibleRowList(node) : nullptr;
  if (!list) return;
  for (UiNode* n = list->FirstChild; n;) {
    UiNode* next = n->NextSibling;
    if (IsDynamicLinkRow(n)) ReleaseNodeTree(n);
    n = next;
  }
  // Each row shows a copy of its root link that names the form set's title
  // (the row owns the copy: it goes with the row).
  ForEachDynamicLink([list](const engine::ControlInfo* c, const engine::PageInfo* target) {
    UINT32 size = engine::ControlRecordSize(*c);
    auto* copy = static_cast<engine::ControlInfo*>(fw::PoolAlloc(size));
    if (!copy) return;
    fw::MemCopy(copy, c, size);
    copy->PromptStringId = target->TitleStringId;
    UINT16 title = 0, help = 0;
    if (!EFI_ERROR(engine::FindDynamicPageByHandle(target->HiiHandle, &title, &help))) copy->HelpStringId = help;
    UiNode* row = BuildEngineRow(list, copy);
    if (!row) {
      fw::PoolFree(copy);
      return;
    }
    row->Action->OptionList = copy;
  });
  ApplyPropertyTable(list, RowStyleTable());
  if (node->Control && node->PendingWork < kWorkRebuild) node->PendingWork = kWorkRebuild;
  if (node == CurrentTabPage) ProcessPendingNodeWork(node);
}

namespace {}  // namespace

UINT16 DynamicRootPage() {
  if (const engine::PageInfo* advanced = FindEngineForm(kFormDynamicRoot)) return advanced->PageIndex;
  return 0;
}

void RebindPageRows() {
  UiNode* area = FramePageArea();
  UiNode* n = area ? area->FirstChild : nullptr;
  while (n) {
    UiNode* next = n->NextSibling;
    const EnginePageKeys* keys = EnginePageKeysOf(n);
    if (keys) {
      engine::PageInfo* page = EnginePageAt(keys->PageId);
      bool live = EnginePageLive(page) && page->FormId == keys->FormId;
      if (!live || !RebindPageNode(n, page)) DropPageNode(n);
    }
    n = next;
  }
}

void ExtendVariableCaches(EFI_HII_HANDLE handle, UINT32 oldVariableCount) {
  // The snapshot keeps its count: indexes past it have no old value.
  (void)oldVariableCount;
  AdoptDynamicPages(handle);
  UINT32 count = EnginePageCount();
  for (UINT32 i = 1; i < count; ++i) {
    engine::PageInfo* page = EnginePageAt(i);
    if (!EnginePageLive(page) || page->HiiHandle != handle || FindFormTab(UINT16(i))) continue;
    // Defaults of the page's new variables (the old ones keep their
    // edited values).
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
      if (c && c->VariableIndex >= oldVariableCount) {
        engine::ApplyPageDefaults(c, EFI_HII_DEFAULT_CLASS_STANDARD);
        break;
      }
    }
    BuildPageRows(i, i + 1);
  }
  RefreshDynamicPageLinks();
  engine::ReopenRequest& reopen = engine::gReopenRequest;
  if (!reopen.Pending) return;
  reopen.Pending = 0;
  UINT16 target = DynamicRootPage();
  if (count >= 2)
    for (UINT32 i = 1; i < count; ++i) {
      const engine::PageInfo* page = EnginePageAt(i);
      if (EnginePageLive(page) && page->HiiHandle == reopen.Handle && page->FormId == reopen.FormId) {
        target = UINT16(i);
        break;
      }
    }
  if (target && CurrentFrame == AdvancedFrameRoot) ShowPageByIndex(target);
}

void ApplyDynamicFormSetChanges() {
  if (gOuterStep) gOuterStep();
  if (!engine::gPackageNotifyPending) return;
  ChangedHandles changed = QueuedHandles();
  UINT32 variables = engine::VariableCount();
  UINT32 shownPage = CurrentEnginePageId;
  const engine::PageInfo* shown = EnginePageAt(shownPage);
  EFI_HII_HANDLE shownHandle = shown ? shown->HiiHandle : nullptr;
  UINT16 shownForm = shown ? shown->FormId : 0;
  bool shownGone = false;
  engine::ApplyPackageNotifications();
  // Pages of the form sets that changed are made again; the others are
  // pointed at the merged tables.
  UiNode* area = FramePageArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n;) {
    UiNode* next = n->NextSibling;
    const EnginePageKeys* keys = EnginePageKeysOf(n);
    const engine::PageInfo* page = keys ? EnginePageAt(keys->PageId) : nullptr;
    if (keys && (!EnginePageLive(page) || changed.Has(page->HiiHandle) || page->FormId != keys->FormId)) {
      if (keys->PageId == shownPage) shownGone = true;
      DropPageNode(n);
    }
    n = next;
  }
  RebindPageRows();
  for (UINT32 i = 0; i < changed.count; ++i) ExtendVariableCaches(changed.handles[i], variables);
  if (changed.overflow) ExtendVariableCaches(nullptr, variables);
  if (shownGone && CurrentFrame == AdvancedFrameRoot) {
    // The page on screen was parsed again or is gone: the same form of
    // the same form set when it is still there, else the dynamic root.
    UINT16 target = DynamicRootPage();
    UINT32 count = EnginePageCount();
    for (UINT32 i = 1; i < count; ++i) {
      const engine::PageInfo* page = EnginePageAt(i);
      if (EnginePageLive(page) && page->HiiHandle == shownHandle && page->FormId == shownForm) {
        target = UINT16(i);
        break;
      }
    }
    if (target) ShowPageByIndex(target);
  }
  if (CurrentFrame) ProcessPendingNodeWork(CurrentFrame);
}

void InstallDynamicPageStep() {
  AdoptDynamicPages(nullptr);
  CApplication* app = GetApplication();
  if (!app || app->applyPackageNotifications == &ApplyDynamicFormSetChanges) return;
  gOuterStep = app->applyPackageNotifications;
  app->applyPackageNotifications = &ApplyDynamicFormSetChanges;
}

void RemoveDynamicPageStep() {
  CApplication* app = ApplicationIfMade();
  if (app && app->applyPackageNotifications == &ApplyDynamicFormSetChanges) app->applyPackageNotifications = gOuterStep;
  gOuterStep = nullptr;
}

}  // namespace gui
