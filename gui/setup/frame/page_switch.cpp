#include "gui/setup/frame/page_switch.h"

#include "engine/forms/dynamic_forms.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/containers/page_container.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/template_rows.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

UiNode* PreviousTabPage;
ActionRecord* LastTabAction;
UINT8 FavoritesMode;
UINT32 FavoritesDepth;
UINT8 RestoreFocusFlag;
UINT8 ProgrammaticTabFocus;
ScreenNodeHandler FavoritesTabHandler;

namespace {

// Ensures the focus is visible: the notification a focused view posts up.
constexpr uint32_t kNotifyEnsureVisible = 0x900C;

CView* NodeViewOf(const UiNode* n) {
  if (!n) return nullptr;
  if (n->PlainView) return n->PlainView;
  return n->Control ? n->Control->GetView() : nullptr;
}

bool IsPageNode(const UiNode* n) { return n && n->PropertySetId == kSetEnginePage && EnginePageKeysOf(n); }

// The page node's engine page is live (not being removed by the engine).
bool PageNodeLive(const UiNode* n) {
  UINT16 pageId = 0, formId = 0;
  if (!PageNodeIds(n, &pageId, &formId)) return false;
  const engine::PageInfo* page = EnginePageAt(pageId);
  return EnginePageLive(page) && page->FormId == formId;
}

CPageContainer* PageContainerOf(const UiNode* n) {
  CElement* e = n ? n->Control : nullptr;
  return e && e->IsClass(kPageContainerClass) ? static_cast<CPageContainer*>(e) : nullptr;
}

TabRecord* TabOf(const ActionRecord* a) {
  return a && a->Kind == kActionGuiItem && a->Command == kCommandFormTitle ? static_cast<TabRecord*>(a->Parameter)
                                                                           : nullptr;
}

// The page node of an index, built when it has none yet.
UiNode* PageNodeFor(UINT16 index) {
  if (UiNode* node = FindFormTab(index)) return node;
  if (!EnginePageLive(EnginePageAt(index))) return nullptr;
  BuildPageRows(index, UINT32(index) + 1);
  return FindFormTab(index);
}

// The focus on the first focusable view of a page node.
void FocusFirstOf(UiNode* node) {
  CApplication* app = GetApplication();
  CView* view = NodeViewOf(node);
  if (!app || !view) return;
  if (CView* first = view->FindFirstFocusable(view)) app->SetFocus(first);
}

// Focus after a switch: the remembered row when asked for, else the first
// focusable view of the page.
void FocusShownPage(UiNode* node) {
  CApplication* app = GetApplication();
  CView* row = RestoreFocusFlag ? FindRememberedRow(node) : nullptr;
  RestoreFocusFlag = 0;
  if (!row || !app) {
    FocusFirstOf(node);
    return;
  }
  app->SetFocus(row);
  for (CView* v = row->GetParent(); v; v = v->GetParent())
    if (v->GetOwner()) {
      GetEventPump()->DispatchPending();
      v->Notify(kNotifyEnsureVisible);
      break;
    }
}

// Steps 3 to 5 of a switch: the page made current, brought up to date and
// shown, and the focus placed. Returns whether the form changed.
bool PresentPage(UiNode* node, bool wholeFrame) {
  UINT16 pageId = 0, formId = 0;
  PageNodeIds(node, &pageId, &formId);
  engine::PageInfo* page = EnginePageAt(pageId);
  SetCurrentEnginePage(pageId);
  MarkNodeTextsForRefresh(node);
  RebuildTemplateRows(node, page);
  PageRebuildFlag = 1;
  if (!node->Control) {
    BuildScreenTree(node);
    BindNodeTree(node, 2);
  }
  ProcessPendingNodeWork(wholeFrame && AdvancedFrameRoot ? AdvancedFrameRoot : node);
  PageRebuildFlag = 0;
  PreviousTabPage = CurrentTabPage;
  CurrentTabPage = node;
  bool changed = LivePageId != formId;
  LivePageId = formId;
  if (CView* view = NodeViewOf(node)) {
    view->SetVisible(true);
    view->BringToFront();
  }
  FocusShownPage(node);
  return changed;
}

}  // namespace

bool PageNodeIds(const UiNode* node, UINT16* pageId, UINT16* formId) {
  const EnginePageKeys* keys = node ? EnginePageKeysOf(node) : nullptr;
  if (!keys) return false;
  if (pageId) *pageId = keys->PageId;
  if (formId) *formId = keys->FormId;
  return true;
}

void SetCurrentEnginePage(UINT32 pageId) {
  CurrentEnginePageId = pageId;
  engine::gCurrentPageIndex = pageId;
}

UiNode* FindFormTab(UINT16 pageId) {
  UiNode* area = FramePageArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling) {
    UINT16 id = 0;
    if (IsPageNode(n) && PageNodeIds(n, &id, nullptr) && id == pageId && PageNodeLive(n)) return n;
  }
  return nullptr;
}

UiNode* FindTabPageNode(UINT16 formId) {
  UiNode* area = FramePageArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling) {
    UINT16 id = 0;
    if (IsPageNode(n) && PageNodeIds(n, nullptr, &id) && id == formId && PageNodeLive(n)) return n;
  }
  return nullptr;
}

void HideAllPageNodes() {
  UiNode* area = FramePageArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling)
    if (IsPageNode(n))
      if (CView* v = NodeViewOf(n)) v->SetVisible(false);
}

void StopPageSlides() {
  UiNode* pages[2] = {CurrentTabPage, PreviousTabPage};
  for (UiNode* n : pages)
    if (CPageContainer* c = PageContainerOf(n); c && c->SlideRunning()) {
      c->slide.Stop();
      c->OnSlideFinished(0);
    }
}

void SlidePages() {
  CPageContainer* previous = PageContainerOf(PreviousTabPage);
  CPageContainer* current = PageContainerOf(CurrentTabPage);
  if (previous && previous != current) {
    if (previous->SlideRunning()) {
      previous->slide.Stop();
      previous->OnSlideFinished(0);
    }
    // The previous page stays on screen while it fades, then hides.
    if (CView* v = previous->GetView()) v->SetVisible(true);
    previous->fadeOut = 1;
    previous->StartSlideIn();
  }
  if (current) current->StartSlideIn();
  CApplication* app = GetApplication();
  if (app && app->animationRequested) {
    app->animationRequested = 0;
    app->FireEventHandlers(kAppEventAnimation);
  }
}

const engine::PageInfo* TabPageOf(UINT16 index) {
  const engine::PageInfo* page = EnginePageAt(index);
  const UINT16 main = MainPageIndex();
  for (UINT32 guard = EnginePageCount(); page && guard; --guard) {
    if (page->ParentPageIndex == 0 || page->ParentPageIndex == main || page->ParentPageIndex == engine::kNoPage) break;
    page = EnginePageAt(page->ParentPageIndex);
  }
  return page;
}

void RememberTabSubPage(UINT16 index) {
  UINT16 tabForm = kFormFavourites;
  if (!FavoritesMode) {
    const engine::PageInfo* page = TabPageOf(index);
    if (!page) return;
    tabForm = page->FormId;
  }
  UiNode* bar = FrameTabBar();
  for (UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling)
    if (TabRecord* tab = TabOf(n->Action); tab && tab->TabFormId == tabForm) tab->PageToShow = index;
}

CView* FindRememberedRow(UiNode* pageNode) {
  const EnginePageKeys* keys = EnginePageKeysOf(pageNode);
  UiNode* list = FindVisibleRowList(pageNode);
  if (!keys || !list) return nullptr;
  for (UiNode* row = list->FirstChild; row; row = row->NextSibling) {
    const ActionRecord* a = row->Action;
    if (!a || a->Kind != kActionEngineBound || a->Command != kCommandEngineRow) continue;
    const auto* control = static_cast<const engine::ControlInfo*>(a->Parameter);
    if (control && control->PositionKey == keys->RowPositionKey && control->SecondKey == keys->RowSecondKey) {
      CControlBase* c = NodeControl(row);
      return c ? c->GetContentView() : nullptr;
    }
  }
  return nullptr;
}

void ShowPageByIndex(UINT16 index) {
  StopPageSlides();
  UiNode* node = PageNodeFor(index);
  if (!node) return;
  if (FavoritesMode) {
    // The going-back flag: 0 a page entered, 1 a page left; 2 (the
    // favourites tab showing its page) leaves the depth as it is.
    if (!BackNavigationFlag)
      ++FavoritesDepth;
    else if (BackNavigationFlag == 1 && FavoritesDepth)
      --FavoritesDepth;
  }
  BackNavigationFlag = 0;
  // The back row's path names the favourites page in place of the levels
  // above the first one entered from it.
  PathFavouritesMode = FavoritesMode;
  PathFavouritesDepth = FavoritesDepth;
  HideAllPageNodes();
  RememberTabSubPage(index);
  PresentPage(node, true);
}

void OnFormTabActivate() {
  ActionRecord* action = CurrentActivation().action;
  TabRecord* tab = TabOf(action);
  if (!tab) return;
  FavoritesMode = 0;
  PathFavouritesMode = 0;
  HideAllPageNodes();
  StopPageSlides();
  UiNode* node = PageNodeFor(UINT16(tab->PageToShow));
  if (!node) {
    // The sub-page remembered is gone (a removed form set): the tab's own.
    tab->PageToShow = tab->PageId;
    node = PageNodeFor(tab->PageId);
  }
  if (!node) {
    if (CurrentTabPage)
      if (CView* v = NodeViewOf(CurrentTabPage)) v->SetVisible(true);
    return;
  }
  FrameFocusAction = action;
  bool changed = PresentPage(node, false);
  if (SetupByte454IsZero() && !ProgrammaticTabFocus && changed) SlidePages();
  LastTabAction = action;
}

void OnFavoritesTabActivate() {
  if (FavoritesTabHandler) {
    FavoritesTabHandler();
    return;
  }
  // Without the favourites (not loaded in this run) it is an ordinary tab.
  OnFormTabActivate();
  FavoritesMode = 1;
  FavoritesDepth = 0;
}

void OnBackRowActivate() {
  BackNavigationFlag = 1;
  const ActionRecord* a = CurrentActivation().action;
  const auto* back = a ? static_cast<const BackRowRecord*>(a->Parameter) : nullptr;
  if (FavoritesMode && FavoritesDepth == 1) {
    if (const engine::PageInfo* favourites = FindEngineForm(kFormFavourites)) ShowPageByIndex(favourites->PageIndex);
    return;
  }
  if (!back) return;
  // A page directly under the main form has no back row; one that still
  // names the main page (or none) leads nowhere.
  if (back->ParentPageId && back->ParentPageId != MainPageIndex()) ShowPageByIndex(back->ParentPageId);
}

void FocusFormTab(UINT16 formId) {
  ProgrammaticTabFocus = 1;
  UiNode* bar = FrameTabBar();
  CApplication* app = GetApplication();
  for (UiNode* n = bar ? bar->FirstChild : nullptr; n; n = n->NextSibling) {
    TabRecord* tab = TabOf(n->Action);
    if (!tab || tab->TabFormId != formId) continue;
    if (CView* v = NodeViewOf(n); v && app) {
      app->SetFocus(v);
      GetEventPump()->DispatchPending();
    }
    break;
  }
  ProgrammaticTabFocus = 0;
}

}  // namespace gui
