#include "gui/setup/frame/advanced_frame.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/advanced_frame.h"
#include "screens/form_tabs.h"
#include "screens/hint_box.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/variables.h"

namespace gui {

UiNode* HintBoxRoot;
UINT8 AdvancedFrameBuilt;

namespace {

// Byte 9 of "SIBoardItemControl": the maker's logo is left out.
bool LogoHidden() { return BoardItemControl(9) != 0; }

UINT32 HintBoxCommand(UINT32 nodeId) {
  if (nodeId == 28719) return kCommandHintBox;
  if (nodeId == 28722) return kCommandFrameHandler;
  return 0;
}

// A node with a string id and neither a button command nor a handler
// shows that string as static text.
void MarkStaticTexts(UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n)) {
    ActionRecord* a = n->Action;
    auto* item = a ? static_cast<GuiItemParameter*>(a->Parameter) : nullptr;
    if (item && item->StringId && a->Command != kCommandFrameButton && !item->Handler) a->Command = kCommandStaticText;
  }
}

// The page has a submenu control that leads to page `target`.
bool LinksTo(UINT16 pageIndex, UINT32 target) {
  const engine::PageInfo* page = EnginePageAt(pageIndex);
  const UINT32* offsets = page ? engine::PageControlOffsets(page) : nullptr;
  for (UINT32 k = 0; page && k < page->ControlCount; ++k) {
    const engine::ControlInfo* c = engine::ControlAt(offsets[k]);
    if (c && engine::KindOf(*c) == engine::kControlSubmenu && c->DestinationPage == target) return true;
  }
  return false;
}

// A tab button's text: its form's title (the first live page of that
// form id in the tab's form set).
CHAR16* FormTabText(const UiNode* node, UINT32* length) {
  const ActionRecord* a = node->Action;
  if (!a || a->Kind != kActionGuiItem || a->Command != kCommandFormTitle || !a->Parameter) return nullptr;
  const auto* tab = static_cast<const TabRecord*>(a->Parameter);
  const engine::PageInfo* page = FindEngineFormByGuid(UINT16(tab->FormId), tab->FormSetGuid);
  CHAR16* text = page ? engine::GetEngineHiiString(page->HiiHandle, page->TitleStringId) : nullptr;
  if (!text) return nullptr;
  UINT32 n = 0;
  while (text[n]) ++n;
  *length = n;
  return text;
}

void BuildPagesOf(UINT16 formId) {
  engine::PageInfo* page = FindEngineForm(formId);
  if (page) BuildPageRows(page->PageIndex, UINT32(page->PageIndex) + 1);
}

}  // namespace

UINT32 AdvancedFrameCommand(UINT32 nodeId) {
  switch (nodeId) {
    case kFrameRootId: return kCommandFrameRoot;
    case 28681:
    case 28715:
    case 28717: return kCommandFrameHandler;
    case 28685:
    case 28686:
    case 28687:
    case 28690:
    case 28691:
    case kFrameFaqButtonId: return kCommandFrameButton;
    case kFrameMainAreaId:
    case kFramePageAreaId: return kCommandFrameArea;
    case kFrameTabBarId: return kCommandTabBar;
    case 28704: return kCommandPeriodic;
    default: return 0;
  }
}

UiNode* BuildAdvancedFrameNodes(bool withoutLogo) {
  const ScreenTable& table = screens::kAdvancedFrameScreen;
  UiNode* root = nullptr;
  if (withoutLogo) {
    UINTN bytes = sizeof(ScreenNodeRecord) * table.NodeCount;
    fw::PoolPtr<ScreenNodeRecord> copy(static_cast<ScreenNodeRecord*>(fw::PoolAlloc(bytes)));
    if (!copy) return nullptr;
    fw::MemCopy(copy.Get(), table.Nodes, bytes);
    UINT64 count = table.NodeCount;
    const UINT32 logo = kFrameMakerLogoId;
    RemoveNodeRecords(copy.Get(), &count, &logo, 1);
    ScreenTable trimmed = {copy.Get(), UINT32(count), table.Properties, table.PropertyCount};
    root = BuildNodeTree(trimmed, &AdvancedFrameCommand);
  } else {
    root = BuildNodeTree(table, &AdvancedFrameCommand);
  }
  if (!root) return nullptr;
  MarkStaticTexts(root);
  // The root, the main area and the buttons take events without a
  // handler of their table's own.
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->Action && (n->Action->Command == kCommandFrameRoot || n->NodeId == kFrameMainAreaId ||
                      n->Action->Command == kCommandFrameButton))
      n->HasHandler = 1;
  return root;
}

UiNode* FramePageArea() { return FindNodeById(AdvancedFrameRoot, kFramePageAreaId); }
UiNode* FrameTabBar() { return FindNodeById(AdvancedFrameRoot, kFrameTabBarId); }
UiNode* FrameHelpLine() { return FindNodeById(AdvancedFrameRoot, kFrameHelpLineId); }

void BuildFormTabs() {
  UiNode* bar = FrameTabBar();
  if (!bar) return;
  UINT32 count = EnginePageCount();
  UINT16 mainPage = 0;
  bool withRoot = FindEngineForm(kFormDynamicRoot) != nullptr;
  for (UINT32 i = 0; i < count; ++i) {
    engine::PageInfo* page = EnginePageAt(i);
    if (!page || !page->HiiHandle) continue;
    // The main form precedes its children in the list, as the engine
    // orders it.
    if (page->FormId == kFormMain && FindEngineForm(kFormMain) == page) {
      mainPage = page->PageIndex;
      continue;
    }
    // A form under the main form is a tab when the main form links to it
    // (a form no link reaches, such as a suppressed factory page, is not).
    bool top = page->ParentPageIndex == 0 || (mainPage && page->ParentPageIndex == mainPage && LinksTo(mainPage, i));
    // Without a page of the board's forms to hold them, other drivers'
    // top pages are tabs of their own.
    bool dynamicTab = !withRoot && page->ParentPageIndex == 0 && (page->Flags & engine::kPageDynamicTop);
    if (!top || ((page->Flags & engine::kPageNoTab) && !dynamicTab) || !EnginePageLive(page)) continue;
    auto* node = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
    auto* action = static_cast<ActionRecord*>(fw::PoolAllocZero(sizeof(ActionRecord)));
    auto* tab = static_cast<TabRecord*>(fw::PoolAllocZero(sizeof(TabRecord)));
    if (!node || !action || !tab) {
      fw::PoolFree(node);
      fw::PoolFree(action);
      fw::PoolFree(tab);
      break;
    }
    const engine::FormSetInfo* set = engine::FormSetAt(page->FormSetIndex);
    tab->Item.Handler = page->FormId == kFormFavourites ? &OnFavoritesTabActivate : &OnFormTabActivate;
    tab->FormId = page->FormId;
    tab->FormSetGuid = set ? set->Guid : kSetupFormSetGuid;
    tab->PageToShow = page->PageIndex;
    tab->PageId = page->PageIndex;
    tab->TabFormId = page->FormId;
    tab->ParentPageId = page->ParentPageIndex;
    action->Kind = kActionGuiItem;
    action->Command = kCommandFormTitle;
    action->Parameter = tab;
    node->Action = action;
    node->NodeType = kNodeButton;
    node->ValueKind = kValueString;
    node->PropertySetId = kSetFormTab;
    node->NodeId = kFormTabNodeId;
    node->PendingWork = kWorkFullUpdate;
    node->HasHandler = 1;
    AppendChildNode(bar, node);
  }
  ApplyPropertyTable(bar, screens::kFormTabsScreen);
}

void BuildHintBox() {
  if (HintBoxRoot) return;
  HintBoxRoot = BuildNodeTree(screens::kHintBoxScreen, &HintBoxCommand);
  if (!HintBoxRoot) return;
  MarkStaticTexts(HintBoxRoot);
  HintBoxRoot->HasHandler = 1;
}

void BuildAdvancedFrame() {
  CurrentTabPage = nullptr;
  PreviousTabPage = nullptr;
  ReleaseAdvancedFrame();
  AdvancedFrameRoot = BuildAdvancedFrameNodes(LogoHidden());
  if (!AdvancedFrameRoot) return;
  EnginePageArea = FramePageArea();
  SetBackRowHandler(&OnBackRowActivate);
  InstallEngineRowProviders();
  AddGuiValueTextProvider(&FormTabText);
  BuildFormTabs();
  BuildHintBox();
  // (The hardware-monitor panel's sections are the panel's: the setup
  // pages add them once the frame stands.)
  // The main form's page, the start page and the page that holds the
  // links to other drivers' form sets (kept up to date as those come and
  // go); every other page is built the first time it is shown (the tab
  // and page switches build a page they do not find), so that entering
  // setup costs only what it shows.
  BuildPagesOf(kFormMain);
  BuildPagesOf(StartPageId);
  if (StartPageId != kFormDynamicRoot) BuildPagesOf(kFormDynamicRoot);
  FavoritesDepth = 0;
  BackNavigationFlag = 0;
  AdvancedFrameBuilt = 1;
}

void ReleaseAdvancedFrame() {
  if (CurrentFrame == AdvancedFrameRoot) CurrentFrame = nullptr;
  ForgetShownPage(AdvancedFrameRoot);
  ForgetShownPage(HintBoxRoot);
  ReleaseScreenTree(&HintBoxRoot);
  ReleaseScreenTree(&AdvancedFrameRoot);
  EnginePageArea = nullptr;
  CurrentTabPage = nullptr;
  PreviousTabPage = nullptr;
  FrameFocusAction = nullptr;
  AdvancedFrameBuilt = 0;
}

}  // namespace gui
