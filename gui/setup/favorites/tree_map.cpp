/*
 * Runs the favourites screen, which has a list of forms, a tree of questions for the chosen form
 * and the list of collected favourites, and also fills the favourites tab of the advanced frame.
 * LoadFavorites must come first: it fills the store, builds the node tree under TreeMapRoot and
 * installs the handlers. Activating a tree item adds its question to the store and a node to the
 * list; activating a list entry opens or removes it. Both raise Favorites.Changed where the store
 * changes, and OnFavoritesTab rebuilds its rows from that. ReleaseFavorites takes the handlers out
 * before it frees the nodes and the store.
 */
#include "gui/setup/favorites/tree_map.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/key_map.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/panel/top_bar.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/tree_map.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/protocols/hii_ifr.h"

namespace gui {

UiNode* TreeMapRoot;

// A link to one of these forms still appears in a tree, but as a plain item without children.
const UINT16 TreeExpansionExcludedForms[9] = {10025, 10022, 10023, 10024, 10038, 10081, 10258, 10027, 10028};

namespace {

using engine::ControlInfo;
using engine::KindOf;
using engine::PageInfo;

constexpr UINT32 kCommandTreeMapRoot = 0x1001C;
constexpr UINT32 kCommandStaticLabel = 0x10013;
constexpr UINT32 kCommandButton = 0x10015;

// The trees are expanded (the expand/collapse button's state).
UINT8 gExpanded;

// BuildNodeTree asks this for the command of a node in the screen table. A button or label added
// to that table needs its id here, or it gets command 0.
UINT32 TreeMapCommand(UINT32 nodeId) {
  switch (nodeId) {
    case kTreeMapRootId: return kCommandTreeMapRoot;
    case 36868:
    case 36869:
    case 36881:
    case 36888: return kCommandStaticLabel;
    case 36878:
    case 36879:
    case 36880:
    case 36889:
    case 36890:
    case 36891: return kCommandButton;
    default: return 0;
  }
}

// A node can exist before its widgets do, so the result must be tested before use.
CView* ViewOf(const UiNode* n) {
  CControlBase* c = NodeControl(n);
  return c ? c->GetView() : nullptr;
}

UINT16 PromptIdOf(const ControlInfo* c) {
  return c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
}

bool IsPlaceholder(const ControlInfo* c) { return engine::GetSpecialControlValue(c, nullptr) == 0xFFFF; }

// A page without a form set record counts as part of the setup form set; BuildTreeMap fills in the
// same GUID for it.
bool InSetupFormSet(const PageInfo* page) {
  const engine::FormSetInfo* set = engine::FormSetAt(page->FormSetIndex);
  return !set || GuidEqual(set->Guid, kSetupFormSetGuid);
}

// The pages the form list shows: the board's top forms but the main
// form, Tool and the favourites.
bool ListsForm(const PageInfo* page, UINT16 mainPage) {
  if (!EnginePageLive(page) || !InSetupFormSet(page)) return false;
  if (page->FormId == kFormMain || page->FormId == kFormTool || page->FormId == kFormFavourites) return false;
  if (page->ParentPageIndex != mainPage && page->ParentPageIndex != 0) return false;
  if (page->Flags & engine::kPageNoTab) return false;
  // As the frame's tabs: with a main form, the forms it links to (a page
  // in a cycle of links may name no parent).
  const PageInfo* main = mainPage ? EnginePageAt(mainPage) : nullptr;
  // Without a main form there are no links to check, so a page that passed the tests above is
  // listed.
  if (!main) return true;
  const UINT32* offsets = engine::PageControlOffsets(main);
  for (UINT32 k = 0; k < main->ControlCount; ++k)
    if (const ControlInfo* c = engine::ControlAt(offsets[k]))
      if (KindOf(*c) == engine::kControlSubmenu && c->DestinationPage == page->PageIndex) return true;
  return false;
}

// path[0] to path[depth] hold the page indexes from the tree's own page down to the page that
// contains the link. Example: page 4 links to page 9 and page 9 links back to 4. At depth 1 the
// path is {4, 9}, so the link back is found at path[0] and stays a plain item.
bool UnfoldsInto(const PageInfo* from, const ControlInfo* ref, UINT32 depth, const UINT16* path) {
  if (ref->DestinationPage == engine::kNoPage || ref->DestinationPage == from->PageIndex) return false;
  const PageInfo* dest = EnginePageAt(ref->DestinationPage);
  if (!EnginePageLive(dest) || dest->FormId == 0 || dest->FormId == kFormTool) return false;
  for (UINT16 excluded : TreeExpansionExcludedForms)
    if (dest->FormId == excluded) return false;
  // A link back to a page being unfolded above would never end.
  if (depth + 1 >= kMaxTreeDepth) return false;
  for (UINT32 i = 0; i <= depth; ++i)
    if (path[i] == dest->PageIndex) return false;
  return true;
}

// A tree-map item for a question: its record, node type and set.
UiNode* NewItem(UiNode* parent, UINT32 type, UINT32 set, const ControlInfo* c, UINT16 stringId,
                ScreenNodeHandler handler) {
  auto* item = static_cast<EngineControlItem*>(fw::PoolAllocZero(sizeof(EngineControlItem)));
  if (!item) return nullptr;
  *item = {stringId, c, handler, 0};
  UiNode* n = NewRowNode(parent, type, kActionGuiItem, kCommandGuiEngineControl, item);
  if (!n) {
    // No node holds the record yet, so it has to be freed here. After success it is reached
    // through the node's Action->Parameter.
    fw::PoolFree(item);
    return nullptr;
  }
  n->ValueKind = kValueString;
  n->PropertySetId = set;
  n->HasHandler = 1;
  return n;
}

UiNode* FormList() { return FindNodeById(TreeMapRoot, kTreeMapFormListId); }
UiNode* TreeArea() { return FindNodeById(TreeMapRoot, kTreeMapTreeAreaId); }
UiNode* FavoritesList() { return FindNodeById(TreeMapRoot, kTreeMapFavoritesListId); }

// Parameter has no type of its own; Kind and Command tell what it points to. The form list's nodes
// carry a TabRecord under another command, and reading one as an EngineControlItem would give
// wrong fields.
const EngineControlItem* ItemOf(const ActionRecord* a) {
  return a && a->Kind == kActionGuiItem && a->Command == kCommandGuiEngineControl
             ? static_cast<const EngineControlItem*>(a->Parameter)
             : nullptr;
}

// The string a favourites entry shows: the question's prompt (a text's,
// when its opcode is TEXT; a subtitle's title).
UINT16 EntryStringId(const ControlInfo* c) {
  if (KindOf(*c) == engine::kControlText && !(c->Question && c->Question[0] == EFI_IFR_TEXT_OP)) return 0;
  return PromptIdOf(c);
}

// Leaves the property table and the widgets to the caller, so BuildFavoritesList can apply the
// table once for the whole list.
UiNode* AppendFavoriteNode(UiNode* list, const ControlInfo* c) {
  return NewItem(list, kNodeIconButton, kSetFavoriteEntry, c, EntryStringId(c), &OnFavoriteEntry);
}

// Makes the widgets of a subtree added while the tree map has its own,
// and the focus order again when it is on display.
void ShowAddedNodes(UiNode* added) {
  // Null is allowed for added: after a removal there is nothing to build, but the layout and the
  // focus order still have to be made again.
  if (!TreeMapRoot || !TreeMapRoot->Control) return;
  // The favourites stack again (an entry added or gone).
  if (CControlBase* list = NodeControl(FavoritesList()))
    if (CView* content = list->GetContentView()) content->UpdateLayout(true);
  if (added) {
    BuildScreenTree(added);
  }
  // While another page is on display, its focus order must stay, so the work is limited to the new
  // nodes.
  if (CurrentPage != TreeMapRoot) {
    if (added) ProcessPendingNodeWork(added);
    return;
  }
  CApplication* app = GetApplication();
  if (app) app->ClearFocusables();
  // The flag is raised for this one pass over the whole tree and dropped straight after, so later
  // passes do not run as a rebuild.
  PageRebuildFlag = 1;
  ProcessPendingNodeWork(TreeMapRoot);
  PageRebuildFlag = 0;
  if (CView* v = ViewOf(TreeMapRoot)) v->Invalidate();
}

void Focus(CView* v) {
  CApplication* app = GetApplication();
  if (app && v) app->SetFocus(v);
}

// The frame's page of the question opened, with its row focused.
void OpenFavoriteAt(const ControlInfo* c) {
  // The frame comes back even when the question's page is not live; the user then simply lands
  // where the frame was.
  if (CurrentFrame) ShowPage(CurrentFrame, FrameFocusAction);
  const PageInfo* page = c ? EnginePageAt(c->PageIndex) : nullptr;
  if (!EnginePageLive(page)) return;
  const PageInfo* top = TabPageOf(page->PageIndex);
  FavoritesMode = 0;
  PathFavouritesMode = 0;
  if (top) FocusFormTab(top->FormId);
  // The page has to be shown before its row is looked up, because a page's rows may not be built
  // until its first showing.
  ShowPageByIndex(page->PageIndex);
  FocusQuestionRow(FindFormTab(page->PageIndex), c);
}

// The argument is the state after the switch, so the button offers the opposite: expanded trees
// get the "Collapse All" set and text. Both looks are property sets of one node, which is why the
// table and the callbacks are applied again.
void SetExpandButton(bool expanded) {
  UiNode* button = FindNodeById(TreeMapRoot, kTreeMapExpandButtonId);
  UiNode* label = FindNodeById(TreeMapRoot, kTreeMapExpandLabelId);
  if (button) {
    button->PropertySetId = expanded ? kSetCollapseAllButton : kSetExpandAllButton;
    ApplyPropertyTable(button, TreeMapTable());
    AttachNodeCallbacks(button);
  }
  if (label && label->Action && label->Action->Parameter) {
    static_cast<GuiItemParameter*>(label->Action->Parameter)->StringId =
        expanded ? fw::str::kStrTreeMapCollapseAll : fw::str::kStrTreeMapExpandAll;
    label->PendingWork = kWorkValueText;
  }
  if (UiNode* bar = button ? button->Parent : nullptr) ProcessPendingNodeWork(bar);
}

// The tree map's handlers run on activation only (the frame focus event
// reaches them too).
bool Activated() { return CurrentActivation().event == kEventActivate; }

}  // namespace

const ScreenTable& TreeMapTable() { return screens::kTreeMapScreen; }

UiNode* BuildTreeMap() {
  if (TreeMapRoot) return TreeMapRoot;
  UiNode* root = BuildNodeTree(screens::kTreeMapScreen, &TreeMapCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  // Must be set before FormList, which searches from TreeMapRoot.
  TreeMapRoot = root;
  UiNode* forms = FormList();
  UINT16 main = MainPageIndex();
  UINT32 count = EnginePageCount();
  for (UINT32 i = 0; forms && i < count; ++i) {
    const PageInfo* page = EnginePageAt(i);
    if (!ListsForm(page, main)) continue;
    auto* record = static_cast<TabRecord*>(fw::PoolAllocZero(sizeof(TabRecord)));
    // Running out of memory ends the list early, but the screen is still returned with the forms
    // added so far.
    if (!record) break;
    record->Item.Handler = &OnTreeFormItem;
    record->FormId = page->FormId;
    const engine::FormSetInfo* set = engine::FormSetAt(page->FormSetIndex);
    record->FormSetGuid = set ? set->Guid : kSetupFormSetGuid;
    record->PageToShow = record->PageId = page->PageIndex;
    record->TabFormId = page->FormId;
    UiNode* item = NewRowNode(forms, kNodeButton, kActionGuiItem, kCommandFormTitle, record);
    if (!item) {
      fw::PoolFree(record);
      break;
    }
    item->ValueKind = kValueString;
    item->PropertySetId = kSetTreeFormItem;
    item->HasHandler = 1;
  }
  // Applied after the loop so that one pass covers the screen's own nodes and the form items with
  // the set ids given above.
  ApplyPropertyTable(root, TreeMapTable());
  return root;
}

// Covers page indexes from first up to but not including last, so (5, 6) builds page 5 alone. A
// page that ListsForm rejects gets no tree, and callers have to look for the result with
// FindTreePage.
void BuildTreePages(UINT32 first, UINT32 last) {
  UiNode* area = TreeArea();
  if (!area) return;
  UINT16 main = MainPageIndex();
  UINT32 count = EnginePageCount();
  if (last > count) last = count;
  for (UINT32 i = first; i < last; ++i) {
    const PageInfo* page = EnginePageAt(i);
    if (!ListsForm(page, main)) continue;
    // The page travels as the node's action parameter; FindTreePage reads it back to match the
    // form id.
    UiNode* tree = NewRowNode(area, kNodeVerticalList, kActionEngineBound, 0, const_cast<PageInfo*>(page));
    if (!tree) break;
    tree->PropertySetId = kSetTreePage;
    UINT16 path[kMaxTreeDepth] = {page->PageIndex};
    bool built = BuildTreeItems(tree, page, 0, path);
    // Applied even when the items ran out of memory, so the part that was built still gets its
    // properties before the loop stops.
    ApplyPropertyTable(tree, TreeMapTable());
    if (!built) break;
  }
}

// Recurses into links that unfold, adding their questions as children of the link's item. False
// means that memory ran out, and it is passed up through all levels so that the whole build stops.
bool BuildTreeItems(UiNode* parent, const PageInfo* page, UINT32 depth, const UINT16* path) {
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = engine::ControlAt(offsets[k]);
    if (!c || IsPlaceholder(c)) continue;
    UINT16 kind = KindOf(*c);
    if (kind == engine::kControlSubtitle || kind == engine::kControlLabel || kind == engine::kControlText) continue;
    // A control of another kind can still have a subtitle opcode behind it, so the opcode is
    // checked as well.
    if (c->Question && c->Question[0] == EFI_IFR_SUBTITLE_OP) continue;
    UINT16 prompt = PromptIdOf(c);
    if (!prompt) continue;
    // A link whose sub-page unfolds can be expanded; one that unfolds
    // nothing (an excluded form, a cycle) shows no expand mark.
    bool unfolds = kind == engine::kControlSubmenu && UnfoldsInto(page, c, depth, path);
    UiNode* item = NewItem(parent, kNodeTreeNode, unfolds ? kSetTreeRefItem : kSetTreeItem, c, prompt, &OnTreeItem);
    if (!item) return false;
    if (unfolds) {
      const PageInfo* dest = EnginePageAt(c->DestinationPage);
      static_cast<EngineControlItem*>(item->Action->Parameter)->Unfolded = 1;
      // Each unfolding link gets its own copy, so sibling links do not see one another's pages.
      // With path {4} at depth 0 and a link to page 9, the next level gets {4, 9} at depth 1.
      UINT16 deeper[kMaxTreeDepth] = {};
      for (UINT32 i = 0; i <= depth; ++i) deeper[i] = path[i];
      deeper[depth + 1] = dest->PageIndex;
      if (!BuildTreeItems(item, dest, depth + 1, deeper)) return false;
    }
  }
  return true;
}

// Appends without clearing, so the list must be empty when this is called. Entries whose question
// is not found stay in the store and get no node.
void BuildFavoritesList() {
  UiNode* list = FavoritesList();
  if (!list) return;
  for (UINT32 i = 0; i < Favorites.Count; ++i) {
    const ControlInfo* c = FindFavoriteQuestion(Favorites.Entries[i]);
    if (!c || IsPlaceholder(c)) continue;
    if (!AppendFavoriteNode(list, c)) break;
  }
  ApplyPropertyTable(list, TreeMapTable());
}

UiNode* FindTreePage(UINT16 formId) {
  UiNode* area = TreeArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling) {
    const auto* page = n->Action ? static_cast<const PageInfo*>(n->Action->Parameter) : nullptr;
    if (page && page->FormId == formId) return n;
  }
  return nullptr;
}

// ShowTreePage hides the other trees, so the first visible one is the current one. Null before the
// trees have widgets.
UiNode* FindVisibleTreePage() {
  UiNode* area = TreeArea();
  for (UiNode* n = area ? area->FirstChild : nullptr; n; n = n->NextSibling)
    if (CView* v = ViewOf(n); v && v->IsVisible()) return n;
  return nullptr;
}

// Trees are built on first use and kept, so a second visit to a form just changes which tree is
// visible. If the form gets no tree, the function returns before hiding anything and the current
// tree stays.
void ShowTreePage(UINT16 formId) {
  UiNode* area = TreeArea();
  if (!area) return;
  UiNode* tree = FindTreePage(formId);
  if (!tree) {
    const PageInfo* page = FindEngineForm(formId);
    if (!page) return;
    BuildTreePages(page->PageIndex, UINT32(page->PageIndex) + 1);
    tree = FindTreePage(formId);
    if (!tree) return;
    ShowAddedNodes(tree);
  }
  for (UiNode* n = area->FirstChild; n; n = n->NextSibling)
    if (CView* other = ViewOf(n); other && n != tree) other->SetVisible(false);
  CView* v = ViewOf(tree);
  if (!v) return;
  v->SetVisible(true);
  v->BringToFront();
  // Moves the focus last, when the tree is already visible and in front.
  Focus(v->FindFirstFocusable(v));
}

void OnTreeFormItem() {
  if (!Activated()) return;
  ActionRecord* a = CurrentActivation().action;
  const auto* record = a ? static_cast<const TabRecord*>(a->Parameter) : nullptr;
  if (!record) return;
  ShowTreePage(UINT16(record->FormId));
  // The expand state is shared by all trees, while OnExpandCollapseAll reaches just the visible
  // one. A tree chosen later is therefore expanded here to agree with the button.
  if (gExpanded)
    if (UiNode* tree = FindTreePage(UINT16(record->FormId)))
      if (CView* v = ViewOf(tree)) v->NotifyTree(kNotifyExpandAll);
  LastTabAction = a;
}

void AddFavorite(const EngineControlItem* item) {
  // A question that is already a favourite returns false here, which keeps a second node out of
  // the list.
  if (!item || !item->Control || !AddFavoriteEntry(item->Control)) return;
  UiNode* list = FavoritesList();
  UiNode* added = list ? AppendFavoriteNode(list, item->Control) : nullptr;
  if (!added) return;
  ApplyPropertyTable(added, TreeMapTable());
  ShowAddedNodes(added);
  // The new node has a view only after ShowAddedNodes, so scrolling has to come last.
  if (CView* v = ViewOf(added)) ScrollIntoList(v);
}

void OnTreeItem() {
  if (!Activated()) return;
  AddFavorite(ItemOf(CurrentActivation().action));
}

// The store entry goes first and then the node; when the store has no such entry, the list is left
// as it is.
void RemoveSelectedFavorite() {
  UiNode* list = FavoritesList();
  // The entry whose event this is, else the one with the focus.
  const ActionRecord* a = CurrentActivation().action;
  CView* focused = FocusedView;
  UiNode* entry = nullptr;
  for (UiNode* n = list ? list->FirstChild : nullptr; n && !entry; n = n->NextSibling)
    if (a && n->Action == a) entry = n;
  for (UiNode* n = list ? list->FirstChild : nullptr; n && !entry; n = n->NextSibling)
    if (CView* v = ViewOf(n); v && focused && (v == focused || v->Contains(focused))) entry = n;
  const EngineControlItem* item = entry ? ItemOf(entry->Action) : nullptr;
  if (!item || !RemoveFavoriteEntry(item->Control)) return;
  // The focus goes to the entry before, else the one after, else the
  // tree.
  UiNode* next = entry->PrevSibling ? entry->PrevSibling : entry->NextSibling;
  // The neighbour was taken above because the entry's sibling links cannot be read after this.
  // With A, B, C in the list, removing B moves the focus to A, and removing A moves it to B.
  ReleaseNodeTree(entry);
  CView* target = ViewOf(next);
  if (!target)
    if (UiNode* tree = FindVisibleTreePage())
      if (CView* tv = ViewOf(tree)) target = tv->FindFirstFocusable(tv);
  ShowAddedNodes(nullptr);
  // Has to follow ShowAddedNodes, which clears and rebuilds the focusable views. A null target
  // leaves the focus alone.
  Focus(target);
  if (CView* frame = ViewOf(FindNodeById(TreeMapRoot, kTreeMapFavoritesFrameId))) frame->Invalidate();
}

void OnFavoriteEntry() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event != kEventActivate) return;
  const EngineControlItem* item = ItemOf(e.action);
  // An event without a value counts as code 3, which opens the question; any other code removes
  // the entry.
  UINT32 code = e.value ? fw::LoadUnaligned<UINT32>(e.value) : 3;
  if (code != 3) {
    RemoveSelectedFavorite();
    return;
  }
  if (item) OpenFavoriteAt(item->Control);
}

// Empties the store and the list but leaves the layout and the focus order to the caller, which
// can add new nodes first. The flag set here reaches the variable at the next save.
void DeleteAllFavorites() {
  Favorites.PendingDeleteAll = 1;
  UiNode* list = FavoritesList();
  // Takes the first child again on every pass, so the loop depends on ReleaseNodeTree unlinking
  // the node it frees.
  while (list && list->FirstChild) {
    const EngineControlItem* item = ItemOf(list->FirstChild->Action);
    if (item) RemoveFavoriteEntry(item->Control);
    ReleaseNodeTree(list->FirstChild);
  }
  // Entries of questions no longer on this machine go too.
  Favorites.Count = 0;
  Favorites.Changed = 1;
  if (CView* frame = ViewOf(FindNodeById(TreeMapRoot, kTreeMapFavoritesFrameId))) frame->Invalidate();
}

void OpenTreeMap() {
  // Opens from the advanced frame alone; the key and the button do nothing while another page is
  // current.
  if (!TreeMapRoot || !CurrentPage || CurrentPage != AdvancedFrameRoot) return;
  MarkNodeTextsForRefresh(TreeMapRoot);
  ShowPage(TreeMapRoot, nullptr);
  ShowTreePage(StartPageId ? StartPageId : kFormStart);
}

void OnFavoritesButton() {
  const ActivatedEvent& e = CurrentActivation();
  // The 16-bit value is widened without a sign, so a stored 0xFFFF becomes 65535. The value -1
  // therefore stands for an event with no value, the activation.
  INT32 value = e.value ? INT32(fw::LoadUnaligned<UINT16>(e.value)) : -1;
  if (value == 0) {
    ShowButtonTooltip(fw::str::kStrFrameFavoritesTip);
  } else if (value == 1) {
    HideButtonTooltip();
  } else if (value == -1) {
    HideButtonTooltip();
    OpenTreeMap();
  }
}

void BuildFavoriteRows(UiNode* rowList) {
  if (!rowList) return;
  UINT32 built = 0;
  for (UINT32 i = 0; i < Favorites.Count; ++i) {
    const PageInfo* page = nullptr;
    const ControlInfo* c = FindFavoriteQuestion(Favorites.Entries[i], &page);
    if (!c || IsPlaceholder(c)) continue;
    // The row is given two form ids: that of the question's own page and that of the favourites
    // page it is shown on.
    if (!AddEngineRow(rowList, c, page->FormId, kFormFavourites)) break;
    ++built;
  }
  // No favourites: the page's own rows (its hint on how to add some).
  const PageInfo* own = rowList->Action ? static_cast<const PageInfo*>(rowList->Action->Parameter) : nullptr;
  const UINT32* offsets = own ? engine::PageControlOffsets(own) : nullptr;
  for (UINT32 k = 0; !built && own && k < own->ControlCount; ++k)
    if (const ControlInfo* c = engine::ControlAt(offsets[k]); c && !IsPlaceholder(c))
      if (!AddEngineRow(rowList, c, own->FormId, own->FormId)) break;
  ApplyPropertyTable(rowList, PageRowSets());
  ApplyPropertyTable(rowList, RowStyleTable());
}

void OnFavoritesTab() {
  ActionRecord* action = CurrentActivation().action;
  auto* tab = action && action->Kind == kActionGuiItem && action->Command == kCommandFormTitle
                  ? static_cast<TabRecord*>(action->Parameter)
                  : nullptr;
  UiNode* pageNode = FindTabPageNode(kFormFavourites);
  if (!pageNode) {
    // Its page not built yet: the first showing builds it.
    if (const PageInfo* page = FindEngineForm(kFormFavourites)) BuildPageRows(page->PageIndex, page->PageIndex + 1U);
    pageNode = FindTabPageNode(kFormFavourites);
  }
  if (!tab || !pageNode) return;
  FavoritesMode = 1;
  BackNavigationFlag = 2;
  UINT16 pageToShow = UINT16(tab->PageToShow);
  // The rows are rebuilt here, not at each change, so any number of additions and removals in the
  // tree map costs one rebuild at the next visit.
  if (Favorites.Changed) {
    Favorites.Changed = 0;
    FavoritesDepth = 0;
    UINT16 pageId = 0, formId = 0;
    PageNodeIds(pageNode, &pageId, &formId);
    const PageInfo* page = EnginePageAt(pageId);
    if (formId != tab->TabFormId || !page || !engine::FormSetAt(page->FormSetIndex)) return;
    UiNode* old = FindVisibleRowList(pageNode);
    // A list that is not a direct child of the page node does not belong to this level and is left
    // in place.
    if (old && old->Parent == pageNode) ReleaseNodeTree(old);
    UiNode* list =
        NewRowNode(pageNode, kNodeVerticalList, kActionEngineBound, kCommandEngineRowList, const_cast<PageInfo*>(page));
    if (list) {
      list->PropertySetId = kSetRowList;
      list->NodeId = kRowListNodeId;
      BuildFavoriteRows(list);
      // Widgets for the new list are made now only if the page already has its own.
      if (pageNode->Control) {
        BuildScreenTree(list);
        PageRebuildFlag = 1;
      }
    }
    SetCurrentEnginePage(pageId);
    pageToShow = pageId;
  }
  // Read before the switch, so the test below compares the tab with the page being left.
  UINT16 before = LivePageId;
  // OnTreeMapExit and OpenFavoriteAt pass this action to ShowPage when they return to the frame.
  FrameFocusAction = action;
  ShowPageByIndex(pageToShow);
  if (SetupByte454IsZero() && !ProgrammaticTabFocus && tab->TabFormId != before) SlidePages();
  LastTabAction = action;
}

void LoadFavorites() {
  // An existing root means the favourites are loaded, so a repeated call changes nothing.
  if (TreeMapRoot) return;
  if (!Favorites.Entries) {
    // The merge must run before the load. If the load came first, it would make an empty array on
    // a machine without "MyFav", and the merge would then throw that array away and make its own.
    if (!FavoritesDeletedAll()) MergeDefaultFavorites();
    if (!LoadFavoriteEntries()) return;
  }
  if (!BuildTreeMap()) return;
  // Only the start form's tree is built now; ShowTreePage builds the others when they are first
  // chosen.
  if (const PageInfo* start = FindEngineForm(kFormStart))
    BuildTreePages(start->PageIndex, UINT32(start->PageIndex) + 1);
  BuildFavoritesList();
  // Makes the first visit to the favourites tab build its rows from the store.
  Favorites.Changed = 1;
  gExpanded = 0;
  // Installed last, so no handler is set when the store or the tree could not be made.
  FavoritesKeyHandler = &OpenTreeMap;
  FrameButtons.Favorites = &OnFavoritesButton;
  FavoritesTabHandler = &OnFavoritesTab;
  PageHooks.SaveFavorites = &SaveFavorites;
}

// A save has to come before this call: the save hook is taken out here and the array is freed.
void ReleaseFavorites() {
  FavoritesKeyHandler = nullptr;
  FrameButtons.Favorites = nullptr;
  FavoritesTabHandler = nullptr;
  PageHooks.SaveFavorites = nullptr;
  ForgetShownPage(TreeMapRoot);
  if (TreeMapRoot) ReleaseScreenTree(&TreeMapRoot);
  ReleaseFavoriteStore();
}

namespace screens {

void OnTreeMapExit() {
  if (CurrentFrame) ShowPage(CurrentFrame, FrameFocusAction);
}
// The keys no item took come to the root: Escape leaves (a dismissal of
// the root's own leaves through its command's rule).
void OnTreeMapRoot() {
  if (CurrentActivation().event == KeyEventCode(engine::KeyAction::Escape)) OnTreeMapExit();
}

void OnTreePageUp() {
  // Passes the key to the focused view of the visible tree, or to its first focusable view when
  // none has the focus, so the button acts as the key would.
  if (UiNode* tree = FindVisibleTreePage())
    if (CView* v = ViewOf(tree))
      if (CView* focus = v->GetFocusChild() ? v->GetFocusChild() : v->FindFirstFocusable(v))
        focus->OnKey(engine::KeyAction::PageUp);
}
void OnTreePageDown() {
  if (UiNode* tree = FindVisibleTreePage())
    if (CView* v = ViewOf(tree))
      if (CView* focus = v->GetFocusChild() ? v->GetFocusChild() : v->FindFirstFocusable(v))
        focus->OnKey(engine::KeyAction::PageDown);
}

void OnExpandCollapseAll() {
  UiNode* tree = FindVisibleTreePage();
  CView* v = ViewOf(tree);
  // Without a visible tree the state is not flipped, so the button keeps matching what the trees
  // show.
  if (!v) return;
  v->NotifyTree(gExpanded ? kNotifyCollapseAll : kNotifyExpandAll);
  gExpanded = !gExpanded;
  SetExpandButton(gExpanded != 0);
}

void OnRecoverDefaultFavorites() {
  DeleteAllFavorites();
  // Needed when "MyFav" exists, since the merge would otherwise return without adding anything. It
  // is on for this one call. If the probe has not run yet, it runs now, and its reset of the array
  // loses nothing because the array is already empty.
  Favorites.RecoverMode = 1;
  MergeDefaultFavorites();
  Favorites.RecoverMode = 0;
  if (UiNode* list = FavoritesList()) {
    BuildFavoritesList();
    ShowAddedNodes(list);
  }
  Favorites.Changed = 1;
  // DeleteAllFavorites set this to 1, and the merge appends without touching it. Left at 1, the
  // next save would mark the favourites as deleted although the defaults are back.
  Favorites.PendingDeleteAll = 0;
}

void OnDeleteAllFavorites() {
  DeleteAllFavorites();
  // Nothing was added, so null asks just for the new layout and focus order.
  ShowAddedNodes(nullptr);
}

}  // namespace screens

}  // namespace gui
