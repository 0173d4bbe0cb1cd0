/*
 * Builds the node trees of the setup pages from the engine's page and control records, and serves
 * focus, scrolling and help text on them. BuildPageRows walks the page table; for each page shown,
 * BuildPageNode makes a container, a row list, a back row where one is needed, and the controls'
 * rows through AddPageRow. Nodes get only a style id on the way, and the property tables are
 * applied once the rows stand. A page node keeps its EnginePageKeys in its OptionList slot, where
 * FocusQuestionRow and OnRowSelected note the selected row. EnginePageArea and the back row
 * handler must be set before pages are built.
 */
#include "gui/setup/rows/page_rows.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "gui/framework/containers/vertical_list_container.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/page_rows.h"
#include "screens/row_styles.h"
#include "uefi/fwsetup/forms.h"
#include "uefi/protocols/hii_ifr.h"

namespace gui {

// Parent of the page nodes. While it is null BuildPageRows builds nothing and FindEnginePageNode
// finds nothing.
UiNode* EnginePageArea;

namespace {

using engine::ControlInfo;
using engine::KindOf;
using engine::PageInfo;

// Copied into each back row's record when the row is made, so a later change does not reach rows
// that already exist.
ScreenNodeHandler gBackRowHandler;

// Stores only the id of the property set; the properties themselves arrive when a property table
// is applied to the tree, so a node added after that needs its own application.
UiNode* NewNode(UiNode* parent, UINT32 type, UINT32 kind, UINT32 command, void* parameter, UINT32 set) {
  UiNode* n = NewRowNode(parent, type, kind, command, parameter);
  if (n) n->PropertySetId = set;
  return n;
}

// The page list opens with a 32-bit count. Without a list the count is 0, which makes the loops
// over pages end at once.
UINT32 PageCount() {
  const UINT8* list = engine::EngineTables().pageList;
  return list ? *reinterpret_cast<const UINT32*>(list) : 0;
}

bool InFormSet(const PageInfo* page, const EFI_GUID& guid) {
  const engine::FormSetInfo* fs = engine::FormSetAt(page->FormSetIndex);
  return fs && fs->Guid == guid;
}

// Folds the engine's condition result into the row state kept in the action records: 2 for
// suppressed, 1 for grayed out, 0 for a normal row.
UINT8 DisplayState(const ControlInfo* c) {
  switch (UINT8(engine::CheckControlCondition(c))) {
    case engine::kConditionSuppress:
    case 2: return 2;
    case engine::kConditionGrayOut: return 1;
    default: return 0;
  }
}

// Looks at the opcode of the raw question, not at the control's kind, so callers test both where
// either form of subtitle counts. A control without a question gives false.
bool IsSubtitleOp(const ControlInfo* c) { return c->Question && c->Question[0] == EFI_IFR_SUBTITLE_OP; }

// A text whose prompt is exactly ":--:" is drawn as a separator line.
bool IsSeparator(const ControlInfo* c) {
  if (KindOf(*c) != engine::kControlText) return false;
  // A prompt id set on the control itself wins over the one in its question; 0 means none was set.
  UINT16 id = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  CHAR16* text = engine::GetEngineHiiString(c->HiiHandle, id);
  bool sep = text && engine::EngineStrCmp(text, u":--:") == 0;
  // The string is a pool block owned here and is freed whether or not it matched.
  fw::PoolFree(text);
  return sep;
}

// The order of the tests matters: on the system browser form every row takes the statement frame,
// even a date or a submenu, because that test comes first.
UINT32 FrameSet(const ControlInfo* c, UINT16 formId) {
  UINT16 kind = KindOf(*c);
  if (IsSubtitleOp(c) || kind == engine::kControlSubtitle || kind == engine::kControlText ||
      formId == kFormSystemBrowser)
    return kRowStyleFrameStatement;
  if (kind == engine::kControlDate || kind == engine::kControlTime) return kRowStyleFrameDateTime;
  if (kind == engine::kControlSubmenu) return kRowStyleFrameRef;
  return kRowStyleFrame;
}

// The prompt's type and set by the control's kind.
void SetPromptKind(UiNode* prompt, const ControlInfo* c, UINT16 formId) {
  // Submenus, passwords and actions are started from the prompt, so theirs is a button with a
  // handler; the other kinds get a label and differ only in style. Subtitle opcodes are tested
  // before the remaining kinds and so override them.
  UINT16 kind = KindOf(*c);
  prompt->NodeType = kNodeLabel;
  prompt->ValueKind = kValueString;
  prompt->BindingKind = kBindingPlain;
  if (kind == engine::kControlSubmenu || kind == engine::kControlPassword || kind == engine::kControlAction) {
    prompt->NodeType = kNodeButton;
    prompt->PropertySetId = kRowStyleRefButton;
    prompt->HasHandler = 1;
  } else if (IsSubtitleOp(c)) {
    prompt->PropertySetId = formId == kFormSystemBrowser ? kRowStyleBrowserSubtitle : kRowStyleSubtitle;
  } else if (kind == engine::kControlSubtitle) {
    prompt->PropertySetId = kRowStyleLabelPrompt;
  } else if (kind == engine::kControlText) {
    prompt->PropertySetId = formId == kFormSystemBrowser ? kRowStyleBrowserText : kRowStyleTextPrompt;
  } else if (kind == engine::kControlCheckbox) {
    prompt->PropertySetId = kRowStyleCheckboxPrompt;
  } else if (kind == engine::kControlOneOf) {
    prompt->PropertySetId = kRowStyleOneOfPrompt;
  } else {
    prompt->PropertySetId = kRowStylePrompt;
  }
}

// The live-value boxes of a row (forms 10009 and 10409, one-ofs and
// strings whose prompt the board names).
bool AddLiveValueBoxes(UiNode* frame, UiNode* prompt, const ControlInfo* c, UINT16 formId, UINT16 liveFormId) {
  UINT16 kind = KindOf(*c);
  // A row that takes no live boxes is a success, not a failure: false is kept for memory running
  // out, which stops the page.
  if ((formId != kFormOcTweaker && formId != kFormOcProfiles) ||
      (kind != engine::kControlOneOf && kind != engine::kControlString) || !gBoardInfoHooks.liveValueKind)
    return true;
  UINT16 promptId = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  UINT8 n = 0;
  if (!gBoardInfoHooks.liveValueKind(promptId, &n)) return true;
  if (prompt) NarrowLiveValuePrompt(prompt, n);
  // A kind of 0 to 3 means that many boxes plus one, each with its own slot; any other kind means
  // a single box whose slot is the kind itself. Kind 2 gives three boxes with slots 0, 1 and 2 and
  // sets kSetLiveBoxFirst to kSetLiveBoxFirst + 2; kind 7 gives one kSetLiveBoxWide box with slot
  // 7, and 255 one kSetLiveBoxWidest box.
  UINT32 boxes = n <= 3 ? UINT32(n) + 1 : 1;
  for (UINT32 k = 0; k < boxes; ++k) {
    auto* live = static_cast<LiveValueRecord*>(fw::PoolAllocZero(sizeof(LiveValueRecord)));
    if (!live) return false;
    *live = {promptId, liveFormId, UINT8(n <= 3 ? k : n), c};
    UINT32 set = n <= 3 ? kSetLiveBoxFirst + k : n == 255 ? kSetLiveBoxWidest : kSetLiveBoxWide;
    UiNode* box = NewNode(frame, kNodeImageText, kActionEngineBound, kCommandEngineLiveValue, live, set);
    if (!box) {
      // The record belongs to the node only once the node exists, so a failed node leaves it to be
      // freed here.
      fw::PoolFree(live);
      return false;
    }
    box->ValueKind = 117;
    box->Action->RefreshCountdown = 3;
    box->Action->RefreshPeriod = 3;
  }
  return true;
}

// One row of a page: frame, arrow, prompt or separator, live values,
// value (a plain row: no selection handler, arrow or live values); liveFormId
// is the form its live-value boxes report. False when memory ran out;
// *built is the frame when one was made.
bool AddPageRow(UiNode* list, const ControlInfo* control, UINT16 formId, UINT16 liveFormId, bool plain = false,
                UiNode** built = nullptr) {
  // The nodes hold the control as a plain void pointer in their action records, hence the cast.
  // Frame, prompt and value all point at the same control, which must therefore outlive the row.
  auto* c = const_cast<ControlInfo*>(control);
  UINT16 kind = KindOf(*c);
  UiNode* frame = NewNode(list, kNodeFrame, kActionEngineBound, kCommandEngineRow, c, FrameSet(c, formId));
  if (!frame) return false;
  // Handed out before the children are made, so that a caller can release a row that fails
  // halfway.
  if (built) *built = frame;
  frame->HasHandler = 1;
  // Evaluated once and given to frame, prompt and value alike, so the three start out in
  // agreement.
  UINT8 state = DisplayState(c);
  frame->Action->State = state;
  if (!plain) frame->Action->RowCallback = reinterpret_cast<void*>(&OnRowSelected);
  if (kind == engine::kControlSubmenu && !plain)
    if (!NewNode(frame, kNodeImage, kActionEngineBound, 0, nullptr, kSetRowArrow)) return false;
  bool separator = IsSeparator(c);
  UiNode* prompt = nullptr;
  if (separator) {
    if (!NewNode(frame, kNodeSeparator, kActionEngineBound, 0, nullptr, kSetSeparator)) return false;
  } else {
    prompt = NewNode(frame, kNodeLabel, kActionEngineBound, kCommandEnginePrompt, c, 0);
    if (!prompt) return false;
    SetPromptKind(prompt, c, formId);
    prompt->Action->State = state;
  }
  if (!plain && !AddLiveValueBoxes(frame, prompt, c, formId, liveFormId)) return false;
  // These rows end with the prompt: a subtitle or separator has no value to show, and a submenu or
  // password acts through its prompt button.
  if (IsSubtitleOp(c) || separator || kind == engine::kControlSubmenu || kind == engine::kControlPassword) return true;
  UiNode* value = NewNode(frame, kNodeLabel, kActionEngineBound, kCommandEngineValue, c, 0);
  if (!value) return false;
  value->Action->State = state;
  UINT32 ticks = engine::ControlRefreshTicks(*c);
  // The division drops the remainder: 50 ticks give an interval of 10 for a date or time, 50 for
  // an action and 5 for other kinds, while 8 ticks give 0 for those other kinds.
  UINT32 interval = kind == engine::kControlDate || kind == engine::kControlTime ? ticks / 5
                    : kind == engine::kControlAction                             ? ticks
                                                                                 : ticks / 10;
  // An interactive one-of on the hardware monitor form that asks for no refresh of its own still
  // gets an interval of 3.
  if (!ticks && (c->Flags & engine::kControlInteractive) && formId == kFormHwMonitor && kind == engine::kControlOneOf)
    interval = 3;
  value->Action->RefreshCountdown = UINT8(interval);
  value->Action->RefreshPeriod = UINT8(interval);
  SetEngineNodeKind(value, c);
  // Must follow SetEngineNodeKind, which picks the row style by kind and would overwrite this one.
  if (formId == kFormSystemBrowser && kind == engine::kControlText) value->PropertySetId = kRowStyleBrowserValue;
  return true;
}

bool IsTabPage(UINT16 pageIndex);

// Builds one page's node; false when memory ran out (the page is left as
// far as built).
bool BuildPageNode(PageInfo* page, UiNode** built) {
  // Allocated before the node so that a page node is not left in the tree without its keys. Once
  // hung on OptionList the record goes with the node, and EnginePageKeysOf reads it back from
  // there.
  auto* keys = static_cast<EnginePageKeys*>(fw::PoolAllocZero(sizeof(EnginePageKeys)));
  if (!keys) return false;
  keys->PageId = page->PageIndex;
  keys->FormId = page->FormId;
  UiNode* node =
      NewNode(EnginePageArea, kNodePageContainer, kActionEngineBound, kCommandEnginePage, page, kSetEnginePage);
  if (!node) {
    fw::PoolFree(keys);
    return false;
  }
  node->Action->OptionList = keys;
  *built = node;
  bool ok = NewNode(node, kNodeImage, kActionGuiItem, 0, nullptr, kSetPageBackground) != nullptr;
  UiNode* list =
      ok ? NewNode(node, kNodeVerticalList, kActionEngineBound, kCommandEngineRowList, page, kSetRowList) : nullptr;
  // Also covers a failed background image, since the list is then not attempted and stays null.
  ok = list != nullptr;
  if (list) list->NodeId = kRowListNodeId;
  // A sub-page starts with its way back, except under the main form (its
  // page has no node: the tab bar is the way there).
  if (ok && page->ParentPageIndex != 0 && page->ParentPageIndex != MainPageIndex() && !IsTabPage(page->PageIndex))
    ok = AddBackRow(list, page) != nullptr;
  const UINT32* offsets = engine::PageControlOffsets(page);
  for (UINT32 i = 0; ok && i < page->ControlCount; ++i) {
    const ControlInfo* c = engine::ControlAt(offsets[i]);
    if (!c) continue;
    const engine::SpecialGuidInfo* special = nullptr;
    UINT16 sv = engine::GetSpecialControlValue(c, &special);
    // 0xFFFF marks a special template: it gets no row itself, but one for each entry of its engine
    // list. Build flag 1 appends those rows to this list, so no cursor is needed.
    if (sv == 0xFFFF) {
      ExpandSpecialControl(list, nullptr, c, special, 1);
      continue;
    }
    ok = AddPageRow(list, c, page->FormId, page->FormId);
  }
  // Runs after the rows are complete, because nodes carry only set ids until now, and also after a
  // failure, so that a partly built page is styled as far as it goes.
  ApplyPropertyTable(node, PageRowSets());
  ApplyPropertyTable(node, RowStyleTable());
  return ok;
}

// A page the main form links to is a tab: the tab bar is its way back,
// whichever page last linked to it (a page may link to a question on a
// tab page, which makes that page its parent in the engine's tables).
bool IsTabPage(UINT16 pageIndex) {
  // Scans the main form's submenu controls for one that leads to this page. Without a main page no
  // page counts as a tab.
  PageInfo* main = nullptr;
  if (engine::GetPageInfo(MainPageIndex(), &main) != EFI_SUCCESS || !main) return false;
  const UINT32* offsets = engine::PageControlOffsets(main);
  for (UINT32 i = 0; i < main->ControlCount; ++i)
    if (const ControlInfo* c = engine::ControlAt(offsets[i]))
      if (KindOf(*c) == engine::kControlSubmenu && c->DestinationPage == pageIndex) return true;
  return false;
}

// Climbs from the page area to the top of its tree, since the help line lies outside the pages;
// the current frame is searched only when there is no page area.
UiNode* HelpLine() {
  UiNode* root = EnginePageArea;
  while (root && root->Parent) root = root->Parent;
  if (!root) root = CurrentFrame;
  return root ? FindNodeBySetId(root, kSetHelpLine) : nullptr;
}

}  // namespace

const ScreenTable& PageRowSets() { return screens::kPageRowsScreen; }

void ScrollIntoList(CView* v) {
  // ScrollChildIntoViewNow's alignments.
  constexpr int32_t kAlignLeading = 1, kAlignTrailing = 2;
  // Pending events are handled first, so that the positions read below include whatever those
  // events move.
  GetEventPump()->DispatchPending();
  for (CView* p = v ? v->GetParent() : nullptr; p; p = p->GetParent()) {
    CElement* owner = p->GetOwner();
    if (!owner || !owner->IsClass(kVerticalListClassName)) continue;
    auto* list = static_cast<CVerticalListContainer*>(owner);
    CView* port = list->GetInnerView();
    if (!port || !list->listView) return;
    const int32_t top = port->GetAbsY(), bottom = top + port->GetHeight();
    // With a port from 100 to 500, a view at 480 of height 40 ends at 520 and is aligned to the
    // trailing edge; one at 80 is aligned to the leading edge. A view that fits is not moved. Only
    // the nearest enclosing list is scrolled.
    if (v->GetAbsY() + v->GetHeight() > bottom)
      list->ScrollChildIntoViewNow(list->listView, v, port, list->Margin(), 0, kAlignTrailing);
    else if (v->GetAbsY() < top)
      list->ScrollChildIntoViewNow(list->listView, v, port, list->Margin(), 0, kAlignLeading);
    return;
  }
}

bool FocusQuestionRow(UiNode* pageNode, const ControlInfo* c) {
  UiNode* list = pageNode && c ? FindVisibleRowList(pageNode) : nullptr;
  CApplication* app = GetApplication();
  for (UiNode* row = list ? list->FirstChild : nullptr; row && app; row = row->NextSibling) {
    const ActionRecord* a = row->Action;
    const auto* rc = a && a->Kind == kActionEngineBound && a->Command == kCommandEngineRow
                         ? static_cast<const ControlInfo*>(a->Parameter)
                         : nullptr;
    // Compares the page and both keys instead of pointers, so a different record of the same
    // question still finds its row. The back row is passed over because its action is not
    // engine-bound.
    if (!rc || rc->PageIndex != c->PageIndex || rc->PositionKey != c->PositionKey || rc->SecondKey != c->SecondKey)
      continue;
    UiNode* value = nullptr;
    for (UiNode* n = row->FirstChild; n && !value; n = n->NextSibling)
      if (n->Action && n->Action->Command == kCommandEngineValue) value = n;
    CControlBase* valueControl = value ? NodeControl(value) : nullptr;
    // The value control is preferred; when it is missing or cannot take focus, the first focusable
    // view inside the row is used. If there is none, the search ends with false even though the
    // row was found.
    CView* target = valueControl && valueControl->GetView()->IsFocusable() ? valueControl->GetView() : nullptr;
    CControlBase* rowControl = NodeControl(row);
    CView* rowView = rowControl ? rowControl->GetView() : nullptr;
    if (!target && rowView) target = rowView->FindFirstFocusable(rowView);
    if (!target) return false;
    app->SetFocus(target);
    // Must name the record that matches the focused view: the value's action if its control took
    // the focus, otherwise the row's.
    FrameFocusAction = target == (valueControl ? valueControl->GetView() : nullptr) ? value->Action : row->Action;
    if (EnginePageKeys* keys = EnginePageKeysOf(pageNode)) {
      keys->RowPositionKey = c->PositionKey;
      keys->RowSecondKey = c->SecondKey;
    }
    ScrollIntoList(rowView);
    return true;
  }
  return false;
}
const ScreenTable& RowStyleTable() { return screens::kRowStyleScreen; }

void SetBackRowHandler(ScreenNodeHandler handler) { gBackRowHandler = handler; }

// All or nothing: when a part of the row cannot be allocated, the frame and the children made so
// far are released and null is returned.
UiNode* AddPlainEngineRow(UiNode* list, const engine::ControlInfo* control, UINT16 formId) {
  if (!list || !control) return nullptr;
  InstallEngineRowProviders();
  UiNode* frame = nullptr;
  if (!AddPageRow(list, control, formId, formId, true, &frame) && frame) {
    ReleaseNodeTree(frame);  // unlinked from the list first
    return nullptr;
  }
  return frame;
}

// Returns 0 when no main page is found, which cannot be mistaken for a real result because the
// search starts at page 1.
UINT16 MainPageIndex() {
  UINT32 count = PageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PageInfo* p = nullptr;
    if (engine::GetPageInfo(i, &p) == EFI_SUCCESS && p && p->HiiHandle && p->FormId == kFormMain &&
        InFormSet(p, kSetupFormSetGuid))
      return UINT16(i);
  }
  return 0;
}

// Builds pages first up to but not including last, with last cut to the page count: of 40 pages, a
// range of 30 to 100 covers 30 to 39. Returns the last node made, which may be an incomplete page
// if memory ran out, or null if there was none.
UiNode* BuildPageRows(UINT32 first, UINT32 last) {
  if (!EnginePageArea) return nullptr;
  InstallEngineRowProviders();
  UINT32 count = PageCount();
  if (last > count) last = count;
  UiNode* built = nullptr;
  for (UINT32 i = first; i < last; ++i) {
    PageInfo* page = nullptr;
    if (engine::GetPageInfo(i, &page) != EFI_SUCCESS || !page) continue;
    if (!page->HiiHandle) continue;
    // FIXME: the engine does not yet record a boot-flow start page; until
    // it does, form 1 of the boot-flow form set is never shown.
    if (page->FormId == 1 && InFormSet(page, kBootFlowFormSetGuid)) continue;
    if (page->FormId == kFormMain) continue;  // its REFs are the tabs
    UiNode* node = nullptr;
    bool ok = BuildPageNode(page, &node);
    if (node) built = node;
    if (!ok) break;
  }
  return built;
}

bool AddEngineRow(UiNode* list, const engine::ControlInfo* control, UINT16 formId, UINT16 liveFormId) {
  return list && control && AddPageRow(list, control, formId, liveFormId);
}

// Checks direct children only; a child that is not an engine page has no keys and is skipped.
UiNode* FindEnginePageNode(UINT32 pageId) {
  if (!EnginePageArea) return nullptr;
  for (UiNode* n = EnginePageArea->FirstChild; n; n = n->NextSibling)
    if (EnginePageKeys* k = EnginePageKeysOf(n); k && k->PageId == pageId) return n;
  return nullptr;
}

UiNode* AddBackRow(UiNode* rowList, const PageInfo* page) {
  if (!rowList || !page) return nullptr;
  // A GUI item with no parameter, although it shares the row command: code that looks for engine
  // rows must check the action's kind before it reads a control from the parameter.
  UiNode* frame = NewNode(rowList, kNodeFrame, kActionGuiItem, kCommandEngineRow, nullptr, kRowStyleBackFrame);
  if (!frame) return nullptr;
  frame->HasHandler = 1;
  if (!NewNode(frame, kNodeImage, kActionEngineBound, 0, nullptr, kSetBackIcon)) return nullptr;
  auto* back = static_cast<BackRowRecord*>(fw::PoolAllocZero(sizeof(BackRowRecord)));
  if (!back) return nullptr;
  // Taken from the global at this moment, so SetBackRowHandler has to run before the page is
  // built.
  back->Item.Handler = gBackRowHandler;
  back->Page = page;
  back->PageId = page->PageIndex;
  back->FormId = page->FormId;
  back->ParentPageId = page->ParentPageIndex;
  back->PathPageIndex = page->PageIndex;
  UiNode* button = NewNode(frame, kNodeButton, kActionGuiItem, kCommandPagePath, back, kSetBackButton);
  if (!button) {
    fw::PoolFree(back);
    return nullptr;
  }
  button->ValueKind = kValueString;
  button->HasHandler = 1;
  return frame;
}

// Relies on the live styles having consecutive values, four numbered ones followed by the wide
// one. For a one-of prompt, kind 2 gives 0x10018 + 2, kRowStyleOneOfLive3, and 255 is cut to 4 and
// gives kRowStyleOneOfLiveWide. Prompts with other styles, including ones already narrowed, stay
// as they are.
void NarrowLiveValuePrompt(UiNode* prompt, UINT8 kind) {
  if (!prompt) return;
  UINT32 k = kind <= 3 ? kind : 4;
  if (prompt->PropertySetId == kRowStyleOneOfPrompt)
    prompt->PropertySetId = kRowStyleOneOfLive1 + k;
  else if (prompt->PropertySetId == kRowStylePrompt)
    prompt->PropertySetId = kRowStylePromptLive1 + k;
}

void OnRowSelected(ActionRecord* rowAction, void* value) {
  if (!rowAction || rowAction->Kind != kActionEngineBound) return;
  const auto* c = static_cast<const ControlInfo*>(rowAction->Parameter);
  CHAR16* text = nullptr;
  // A null value asks for this row's help; any other value skips the lookup, so the line is
  // emptied by the fallback below.
  if (!value && c) {
    // Both 0 and 0xFFFF stand for no help id. The control's own id is tried first, then the
    // question's.
    UINT16 help =
        c->HelpStringId != 0 && c->HelpStringId != 0xFFFF ? c->HelpStringId : engine::GetQuestionHelpId(c->Question);
    if (help != 0 && help != 0xFFFF) text = engine::GetEngineHiiString(c->HiiHandle, help);
    if (EnginePageKeys* keys = EnginePageKeysOf(CurrentTabPage)) {
      keys->RowPositionKey = c->PositionKey;
      keys->RowSecondKey = c->SecondKey;
    }
  }
  if (!text) text = engine::EngineStrDup(u"");
  UiNode* line = HelpLine();
  if (!line || !line->Action) {
    fw::PoolFree(text);
    return;
  }
  // The help line shows its record's text: a GUI item whose text is set
  // here (its string id cleared so that nothing else replaces it).
  line->ValueKind = kValueString;
  // The action record owns its text, so the previous block is freed before the new one takes its
  // place.
  fw::PoolFree(line->Action->ValueText);
  line->Action->ValueText = text;
  line->Action->ValueTextLength = text ? UINT32(engine::EngineStrLen(text)) : 0;
  if (CControlBase* control = NodeControl(line)) {
    // The control gets a block of its own, because the record's text is freed at the next
    // selection. The length counts characters without the terminator; the extra zeroed character
    // ends the copy.
    auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((line->Action->ValueTextLength + 1) * sizeof(CHAR16)));
    if (copy && text)
      for (UINT32 i = 0; i < line->Action->ValueTextLength; ++i) copy[i] = text[i];
    control->SetValueKind(kValueString);
    control->SetValue(copy);
  }
}

// The kind and command are checked before the cast because other nodes use the same OptionList
// slot for other records, such as option lists and ordered-list items.
EnginePageKeys* EnginePageKeysOf(const UiNode* pageNode) {
  if (!pageNode || !pageNode->Action || pageNode->Action->Kind != kActionEngineBound ||
      pageNode->Action->Command != kCommandEnginePage)
    return nullptr;
  return static_cast<EnginePageKeys*>(pageNode->Action->OptionList);
}

}  // namespace gui
