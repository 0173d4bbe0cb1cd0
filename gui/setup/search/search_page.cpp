#include "gui/setup/search/search_page.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/search_page.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/fwsetup/setup_service.h"

namespace gui {

UiNode* SearchPageRoot;
SearchResultList SearchResults;

namespace {

using engine::ControlInfo;
using engine::PageInfo;
namespace str = fw::str;

// The forms never searched (10038 and 10081 stand twice in the board's
// list; once is enough).
constexpr UINT16 kExcludedForms[] = {10082, 10005, 10081, 10260, 10038, 10025, 10022, 10023, 10024, 10258, 10027, 10028,
                                     10274, 10041, 10069, 10070, 10075, 10072, 10073, 10053, 10054, 10055, 10056};

// The not-found message's room, its term quoted.
constexpr UINTN kMessageCapacity = 100;

class SearchKeys;

// What the open page keeps: its term, the screen it was opened over (with
// the focus and page node to give back), and the F4 listener.
struct SearchState {
  CHAR16* Text;  // kSearchTextCapacity characters, zeroed
  UiNode* SavedScreen;
  UiNode* SavedTabPage;
  ActionRecord* SavedFocus;
  SearchKeys* Keys;
  // Set by the field's commit (the OK button asks whether its Enter
  // committed).
  UINT8 Committed;
};
SearchState gSearch;

UINT32 Command(UINT32 nodeId) {
  switch (nodeId) {
    case kSearchRootId: return kCommandSearchRoot;
    case kSearchHeaderId:
    case kSearchResultAreaId: return kCommandSearchArea;
    case kSearchFieldId: return kCommandSearchText;
    case kSearchOkId:
    case kSearchExitId: return kCommandSearchButton;
    case 104:
    case 108:
    case 112: return kCommandSearchLabel;
    default: return 0;
  }
}

UiNode* Field() { return FindNodeById(SearchPageRoot, kSearchFieldId); }
UiNode* ResultList() { return SearchPageRoot ? FindNodeBySetId(SearchPageRoot, kSetSearchResultList) : nullptr; }
bool PageShown() { return SearchPageRoot && CurrentPage == SearchPageRoot; }

CView* ViewOf(const UiNode* n) {
  CControlBase* c = NodeControl(n);
  return c ? c->GetView() : nullptr;
}

bool IsFieldNode(const UiNode* node) {
  return node && SearchPageRoot && node->Action && node->Action->Kind == kActionGuiItem &&
         node->Action->Command == kCommandSearchText && FindNodeById(SearchPageRoot, kSearchFieldId) == node;
}

// The field's text: the search text (empty before a search).
CHAR16* FieldText(const UiNode* node, UINT32* length) {
  if (!IsFieldNode(node)) return nullptr;
  UINTN n = 0;
  while (gSearch.Text && n + 1 < kSearchTextCapacity && gSearch.Text[n]) ++n;
  auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
  if (!copy) return nullptr;
  if (n) fw::MemCopy(copy, gSearch.Text, n * sizeof(CHAR16));
  *length = UINT32(n);
  return copy;
}

// The field's limits: at most the search text's 31 characters.
void* FieldBinding(const UiNode* node) {
  if (!IsFieldNode(node)) return nullptr;
  auto* binding = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
  if (binding) *binding = {kBindingPlain, 0, uint16_t(kSearchTextCapacity - 1)};
  return binding;
}

void PointFieldAtText() {
  if (TextField* field = TextFieldOfCommand(kCommandSearchText))
    *field = {gSearch.Text, gSearch.Text ? kSearchTextCapacity : 0};
}

// A string of the program's own package (null when memory runs out).
CHAR16* OwnText(UINT16 id) { return engine::GetEngineHiiString(engine::OwnStrings(), id); }

// The page of a result's form in the setup form set and the question
// with its keys there; null when either is gone or it is a placeholder.
const ControlInfo* FindResultControl(const SearchResult& r) {
  PageInfo* page = FindEngineForm(r.FormId);
  if (!page) return nullptr;
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    const ControlInfo* c = engine::ControlAt(offsets[i]);
    if (!c || c->PositionKey != r.PositionKey || c->SecondKey != r.SecondKey) continue;
    return engine::GetSpecialControlValue(c, nullptr) == 0xFFFF ? nullptr : c;
  }
  return nullptr;
}

bool Searchable(const ControlInfo* c) {
  switch (engine::KindOf(*c)) {
    case engine::kControlOneOf:
    case engine::kControlCheckbox:
    case engine::kControlNumeric:
    case engine::kControlString: return engine::GetSpecialControlValue(c, nullptr) == engine::kNotSpecial;
    default: return false;
  }
}

bool InSetupFormSet(const PageInfo* page) {
  const engine::FormSetInfo* fs = engine::FormSetAt(page->FormSetIndex);
  return fs && fs->Guid == kSetupFormSetGuid;
}

void FreeResultRows() {
  UiNode* list = ResultList();
  while (list && list->FirstChild) ReleaseNodeTree(list->FirstChild);
}

// The search page as the main screen: dialogs come back to it, with the
// focus on the field or the result edited last.
void MakeSearchMain(ActionRecord* focus) {
  CurrentFrame = SearchPageRoot;
  CurrentTabPage = SearchPageRoot;
  FrameFocusAction = focus;
}

ActionRecord* FieldAction() {
  UiNode* f = Field();
  return f ? f->Action : nullptr;
}

// A message over the page (a modal box with one OK); the page and the
// field's focus come back afterwards.
void ShowSearchMessage(UINT16 titleId, const CHAR16* text) {
  MakeSearchMain(FieldAction());
  CHAR16* title = titleId ? OwnText(titleId) : nullptr;
  GuiShowMessageBox(title ? title : u"", text ? text : u"", kMessageBoxOk, nullptr);
  fw::PoolFree(title);
  if (!SearchPageRoot) return;
  MakeSearchMain(FieldAction());
  ShowPage(SearchPageRoot, FieldAction());
}

void ShowSearchNotFound() {
  CHAR16* format = OwnText(str::kStrSearchNotFound);
  CHAR16 text[kMessageCapacity] = {};
  if (format) engine::EngineSPrint(text, kMessageCapacity, format, gSearch.Text ? gSearch.Text : u"");
  fw::PoolFree(format);
  ShowSearchMessage(str::kStrSearchNotFoundTitle, text);
}

void ShowSearchTooShort() {
  CHAR16* text = OwnText(str::kStrSearchTooShort);
  ShowSearchMessage(0, text);
  fw::PoolFree(text);
}

// The term check and the search of a committed term.
void SearchCommittedTerm() {
  if (!SearchPageRoot || !gSearch.Text) return;
  if (!SearchTermAccepted(gSearch.Text)) {
    ShowSearchTooShort();
    return;
  }
  RunSearch();
  ShowSearchResults();
  if (UiNode* f = Field(); f && f->PendingWork < kWorkValueText) f->PendingWork = kWorkValueText;
  MakeSearchMain(FieldAction());
  ShowPage(SearchPageRoot, nullptr);
  if (!SearchResults.Count) ShowSearchNotFound();
}

// The result row holding the focused view, or null.
UiNode* FocusedResultRow() {
  CKeyRouter* router = GetKeyRouter();
  CView* focus = router ? router->FocusedView() : nullptr;
  UiNode* list = ResultList();
  if (!focus || !list) return nullptr;
  for (UiNode* row = list->FirstChild; row; row = row->NextSibling)
    if (CView* v = ViewOf(row); v && (v == focus || v->Contains(focus))) return row;
  return nullptr;
}

// F4 on the page: the focused result at its place.
class SearchKeys final : public KeyListener {
 public:
  bool OnKey(engine::KeyAction) override {
    CApplication* app = GetApplication();
    if (!app || app->lastKey.ScanCode != SCAN_F4 || !PageShown() || ModalDialogActive) return false;
    UiNode* row = FocusedResultRow();
    return row && OpenSearchResultAtItsPlace(row);
  }
  void AddFocusable(CView*, bool) override {}
  void FocusFirst() override {}
  void Clear() override {}
  void SetFocus(CView*) override {}
};

void DropPage() {
  if (CApplication* app = GetApplication()) {
    if (gSearch.Keys) app->RemoveKeyListener(gSearch.Keys);
    if (SearchPageRoot && CurrentPage == SearchPageRoot) {
      app->ClearFocusables();
      app->ResetPointerHover();
    }
  }
  fw::Delete(gSearch.Keys);
  gSearch.Keys = nullptr;
  if (SearchPageRoot) {
    ForgetShownPage(SearchPageRoot);
    if (CurrentFrame == SearchPageRoot) CurrentFrame = gSearch.SavedScreen;
    if (CurrentTabPage == SearchPageRoot) CurrentTabPage = gSearch.SavedTabPage;
    DestroyNodeWidgets(SearchPageRoot);
    ReleaseScreenTree(&SearchPageRoot);
  }
}

void FreeTerm() {
  fw::PoolFree(gSearch.Text);
  gSearch.Text = nullptr;
  PointFieldAtText();
}

UiNode* BuildSearchPage() {
  UiNode* root = BuildNodeTree(screens::kSearchPageScreen, &Command);
  if (!root) return nullptr;
  if (UiNode* field = FindNodeById(root, kSearchFieldId)) field->BindingKind = kBindingPlain;
  return root;
}

}  // namespace

bool AppendSearchResult(SearchResultList* list, const SearchResult& result) {
  if (!list) return false;
  if (list->Count == list->Room) {
    UINT32 room = list->Room ? list->Room * 2 : kSearchResultRoom;
    if (room <= list->Room) return false;
    auto* grown = static_cast<SearchResult*>(
        fw::PoolRealloc(list->Entries, list->Room * sizeof(SearchResult), room * sizeof(SearchResult)));
    if (!grown) return false;
    list->Entries = grown;
    list->Room = room;
  }
  list->Entries[list->Count++] = result;
  return true;
}

void FreeSearchResults(SearchResultList* list) {
  if (!list) return;
  fw::PoolFree(list->Entries);
  *list = {};
}

bool IsSearchExcludedForm(UINT16 formId) {
  for (UINT16 id : kExcludedForms)
    if (id == formId) return true;
  return false;
}

bool SearchTermAccepted(const CHAR16* term) {
  if (!term || !term[0]) return false;
  if (term[1]) return true;
  return term[0] >= u'0' && term[0] <= u'9';
}

void FoldSearchText(CHAR16* text) {
  for (; text && *text; ++text)
    if (*text >= u'a' && *text <= u'z') *text = CHAR16(*text - u'a' + u'A');
}

bool PromptHoldsTerm(const CHAR16* prompt, const CHAR16* term) {
  if (!prompt || !term || !term[0]) return false;
  auto fold = [](CHAR16 c) { return c >= u'a' && c <= u'z' ? CHAR16(c - u'a' + u'A') : c; };
  for (const CHAR16* start = prompt; *start; ++start) {
    UINTN k = 0;
    while (term[k] && start[k] && fold(start[k]) == term[k]) ++k;
    if (!term[k]) return true;
  }
  return false;
}

void RunSearch() {
  FreeSearchResults(&SearchResults);
  if (!gSearch.Text) return;
  FoldSearchText(gSearch.Text);
  const UINT32 count = EnginePageCount();
  for (UINT32 p = 0; p < count; ++p) {
    PageInfo* page = EnginePageAt(p);
    if (!EnginePageLive(page) || !page->FormId || !InSetupFormSet(page) || IsSearchExcludedForm(page->FormId)) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      const ControlInfo* c = engine::ControlAt(offsets[i]);
      if (!c || !Searchable(c)) continue;
      UINT16 id = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
      if (!id || id == 0xFFFF) continue;
      // The English prompt; the engine falls back to the current language
      // when there is none.
      CHAR16* prompt = engine::GetEngineHiiString(c->HiiHandle, id, u"en-US");
      bool hit = PromptHoldsTerm(prompt, gSearch.Text);
      fw::PoolFree(prompt);
      if (hit && !AppendSearchResult(&SearchResults, {c->PositionKey, c->SecondKey, page->FormId})) return;
    }
  }
}

void ShowSearchResults() {
  UiNode* list = ResultList();
  if (!list) return;
  FreeResultRows();
  for (UINT32 i = 0; i < SearchResults.Count; ++i) {
    const SearchResult& r = SearchResults.Entries[i];
    const ControlInfo* c = FindResultControl(r);
    if (c && !AddPlainEngineRow(list, c, r.FormId)) break;
  }
  // The rows' sets (separators among them) and styles; the list's own set
  // is in neither table and stays.
  ApplyPropertyTable(list, PageRowSets());
  ApplyPropertyTable(list, RowStyleTable());
  if (!SearchPageRoot->Control) return;
  BuildScreenTree(list);
  // The focus order follows the tree again, the new rows included.
  if (CApplication* app = GetApplication()) app->ClearFocusables();
  PageRebuildFlag = 1;
  ProcessPendingNodeWork(SearchPageRoot);
  PageRebuildFlag = 0;
}

void OpenSearchPage() {
  UiNode* page = CurrentPage;
  if (!page || ModalDialogActive) return;
  if (page != AdvancedFrameRoot && !IsKyModePageNode(page)) return;
  DropPage();
  FreeTerm();
  FreeSearchResults(&SearchResults);
  gSearch.Text = static_cast<CHAR16*>(fw::PoolAllocZero(kSearchTextCapacity * sizeof(CHAR16)));
  if (!gSearch.Text) return;
  PointFieldAtText();
  AddGuiValueTextProvider(&FieldText);
  AddGuiBindingProvider(&FieldBinding);
  SearchPageRoot = BuildSearchPage();
  if (!SearchPageRoot) {
    FreeTerm();
    return;
  }
  gSearch.SavedScreen = page;
  gSearch.SavedFocus = FrameFocusAction;
  gSearch.SavedTabPage = CurrentTabPage;
  gSearch.Keys = new (fw::kPool) SearchKeys;
  if (CApplication* app = GetApplication(); app && gSearch.Keys) app->AddKeyListener(gSearch.Keys);
  ShowPage(SearchPageRoot, FieldAction());
}

void CloseSearch() {
  if (!SearchPageRoot) return;
  FreeTerm();
  FreeSearchResults(&SearchResults);
  UiNode* screen = gSearch.SavedScreen;
  CurrentFrame = screen;
  CurrentTabPage = gSearch.SavedTabPage;
  FrameFocusAction = gSearch.SavedFocus;
  // Values edited among the results show on the page shown again (the KY
  // mode page brings its own displays up to date when it is shown).
  if (screen && IsKyModePageNode(screen)) {
    ShowKyModePage();
  } else if (screen) {
    ShowPage(screen, gSearch.SavedFocus);
    if (UiNode* shown = screen == AdvancedFrameRoot ? CurrentTabPage : screen) {
      MarkNodeTextsForRefresh(shown);
      ProcessPendingNodeWork(shown);
    }
  }
  if (CApplication* app = GetApplication()) app->ResetPointerHover();
  FreeResultRows();
}

bool OpenSearchResultAtItsPlace(const UiNode* row) {
  const ActionRecord* a = row ? row->Action : nullptr;
  if (!a || a->Kind != kActionEngineBound || a->Command != kCommandEngineRow || !a->Parameter) return false;
  const auto* shown = static_cast<const ControlInfo*>(a->Parameter);
  const PageInfo* own = EnginePageAt(shown->PageIndex);
  if (!EnginePageLive(own)) return false;
  const SearchResult r = {shown->PositionKey, shown->SecondKey, own->FormId};
  const ControlInfo* c = FindResultControl(r);
  if (!c || !AdvancedFrameRoot) return false;
  const UINT16 pageId = c->PageIndex;
  CloseSearch();
  if (CurrentFrame != AdvancedFrameRoot) {
    KeepAdvancedFocus(nullptr);
    LeaveKyModeForAdvanced();
  }
  if (const PageInfo* top = TabPageOf(pageId)) FocusFormTab(top->FormId);
  ShowPageByIndex(pageId);
  FocusQuestionRow(FindFormTab(pageId), c);
  return true;
}

void AttachSearchPage() { SearchKeyHandler = &OpenSearchPage; }

void ReleaseSearchPage() {
  SearchKeyHandler = nullptr;
  DropPage();
  FreeTerm();
  FreeSearchResults(&SearchResults);
  gSearch = {};
}

namespace screens {

// OK: Enter into the field commits its text, whose handler searches; a
// field that did not commit (no control) is searched as it stands.
void OnSearchOk() {
  if (CurrentActivation().event != kEventActivate) return;
  gSearch.Committed = 0;
  if (CControlBase* field = NodeControl(Field())) field->OnKey(engine::KeyAction::Enter);
  if (!gSearch.Committed) SearchCommittedTerm();
}

// The field's commit (its text is in the search text already).
void OnSearchEnter() {
  if (CurrentActivation().event != kEventActivate) return;
  gSearch.Committed = 1;
  SearchCommittedTerm();
}

void OnSearchExit() { CloseSearch(); }

// A dismissal of the header or the results closes the page only when
// Escape caused it.
void OnSearchEscape() {
  CApplication* app = GetApplication();
  if (app && app->lastKey.ScanCode == SCAN_ESC) CloseSearch();
}

}  // namespace screens

}  // namespace gui
