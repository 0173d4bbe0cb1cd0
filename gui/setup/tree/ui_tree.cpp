/*
 * Turns node trees into live controls and keeps them current while pages are shown.
 * AttachNodeWidgets makes the controls and views, then BindNodeTree wires callbacks in mode 1 and
 * fills in values, focusability and state in mode 2. ShowPage attaches a page that is not yet in
 * the content root, raises one that is, and has ProcessPendingNodeWork carry out the work noted on
 * each node. Events come back with the node's ActionRecord as user data and reach either the
 * registered event handler or the item's own. The page shown, PageRebuildFlag and the page timer
 * are shared state that ShowPage updates in a fixed order.
 */
#include "gui/setup/tree/ui_tree.h"

#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/forms/conditions.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"

namespace gui {

UiNode* CurrentPage;
ActionRecord* CurrentPageAction;
// Set by ShowPage while it brings in a different page: the focusable list has been emptied, so
// ProcessPendingNodeWork must register even the nodes without pending work.
UINT8 PageRebuildFlag;
UINT8 KeyboardHiddenFlag;
void (*PageShownKeyboardStep)(const UiNode* page);

namespace {

// The page timer: one view timer that follows the page shown.
uint32_t gPageTimer;
// Stays false when no timer was free, so the next ShowPage tries again.
bool gPageTimerRegistered;
NodeValueTextProvider gTextProvider;
NodeBindingProvider gBindingProvider;
NodeEventHandler gEventHandler;
ActivatedEvent gActivated;

constexpr UINT32 kPageTimerTicks = 10;  // 1 s at the 100 ms tick

bool IsPageType(UINT32 type) { return type == kNodePageContainer || type == kNodePopup || type == kNodeSetupPage; }

CView* NodeView(const UiNode* n) {
  if (!n) return nullptr;
  if (n->PlainView) return n->PlainView;
  return n->Control ? n->Control->GetView() : nullptr;
}

// The next node after n's subtree in a walk of root's tree.
UiNode* NextAfterSubtree(UiNode* root, UiNode* n) {
  // Climbs until a node has a next sibling; stopping at root keeps a subtree walk from running on
  // into root's own siblings.
  for (; n && n != root; n = n->Parent)
    if (n->NextSibling) return n->NextSibling;
  return nullptr;
}

// What Parameter points to depends on the command: a live value wraps its control in a small
// record, while other engine commands are read as the ControlInfo itself. Call it only for
// commands where that holds.
const engine::ControlInfo* EngineControlOf(const ActionRecord* a) {
  if (!a || a->Kind != kActionEngineBound) return nullptr;
  if (a->Command == kCommandEngineLiveValue) {
    // {u16 key, u16 form id, byte type, control}
    struct LiveValue {
      // The layout must match what fills the parameter: the first three fields take 5 bytes, so
      // with 8-byte pointers Control lies at offset 8.
      UINT16 Key;
      UINT16 FormId;
      UINT8 Type;
      const engine::ControlInfo* Control;
    };
    const auto* live = static_cast<const LiveValue*>(a->Parameter);
    return live ? live->Control : nullptr;
  }
  return static_cast<const engine::ControlInfo*>(a->Parameter);
}

// Handlers take no arguments, so the activation is left in gActivated for CurrentActivation to
// return. The outer value is put back afterwards, so a handler that sets off another one finds its
// own activation again.
void RunHandler(ScreenNodeHandler handler, ActionRecord* action, uint32_t event, void* value) {
  ActivatedEvent outer = gActivated;
  gActivated = {action, event, value};
  handler();
  gActivated = outer;
}

// A screen-table item's handler on activation and dismissal.
void OnScreenItemEvent(uint64_t userData, uint32_t* event, void* value) {
  auto* a = reinterpret_cast<ActionRecord*>(userData);
  if (!a || !event || (*event != kEventActivate && *event != kEventDismiss)) return;
  // Parameter may be read as a GuiItemParameter only for this kind; engine-bound records keep
  // other structures there.
  if (a->Kind != kActionGuiItem || !a->Parameter) return;
  if (ScreenNodeHandler handler = static_cast<GuiItemParameter*>(a->Parameter)->Handler)
    RunHandler(handler, a, *event, value);
}

}  // namespace

// The tag is the low 32 bits of the action record's address, e.g. 0x17A2B3C40 gives 0x7A2B3C40. A
// node without an action record gets 0, the id that HideCoveredPages takes for "not a page".
UINT32 NodePageTag(const UiNode* node) {
  return node && node->Action ? UINT32(reinterpret_cast<UINTN>(node->Action)) : 0;
}

void AttachNodeWidgets(UiNode* node) {
  CScreenRoot* screen = GetScreenRoot();
  CView* content = screen ? screen->ContentRoot() : nullptr;
  // A root of its own keeps its parent: a subtree being rebuilt goes back
  // where its parent node's children go.
  CView* rootParent = node && node->Parent ? NodeChildParentView(node->Parent) : content;
  // Without a screen, or a parent view to go into, nothing is made and the node stays detached.
  if (!node || !rootParent) return;
  AttachNodeControls(node, rootParent);
  for (UiNode* n = node; n; n = NextNodeInTree(node, n))
    if (IsPageType(n->NodeType))
      if (CView* v = NodeView(n)) v->SetId(NodePageTag(n));
}

// Mode 1 wires callbacks, mode 2 refreshes contents, and other modes do nothing. Plain views have
// no control to bind, but the walk still goes on to their children.
void BindNodeTree(UiNode* node, UINT32 mode) {
  for (UiNode* n = node; n; n = NextNodeInTree(node, n)) {
    if (n->NodeType == kNodePlainView) continue;
    if (mode == 1)
      AttachNodeCallbacks(n);
    else if (mode == 2)
      UpdateNodeControl(n);
  }
}

// Mode 2 is left out on purpose: BuildNodeTree marks its nodes for a full update, so values and
// states arrive when ProcessPendingNodeWork first runs over the tree.
UiNode* BuildScreenTree(UiNode* root) {
  if (!root) return nullptr;
  AttachNodeWidgets(root);
  BindNodeTree(root, 1);
  return root;
}

void ReleaseScreenTree(UiNode** root) {
  if (!root) return;
  ReleaseNodeTree(*root);
  *root = nullptr;
}

void AttachNodeCallbacks(UiNode* node) {
  CControlBase* c = NodeControl(node);
  if (!c) return;
  c->SetUserData(reinterpret_cast<uint64_t>(node->Action));
  if (node->PropertyList) c->ApplyProperties(node->PropertyList);
  // Engine labels report activation even without a handler in their node record, because the
  // registered event handler decides what they do.
  bool engineLabel = node->Action && node->Action->Kind == kActionEngineBound && node->NodeType == kNodeLabel;
  if (node->HasHandler || engineLabel) c->SetActivateCallback(&OnBoundNodeEvent);
}

void UpdateNodeControl(UiNode* node) {
  CControlBase* c = NodeControl(node);
  if (!c) return;
  if (node->BindingKind) {
    // The binding provider gives the descriptor (limits, option lists):
    // the engine rows attach theirs; a node it has none for keeps none.
    void* descriptor = gBindingProvider ? gBindingProvider(node) : nullptr;
    if (descriptor) {
      c->SetBindingKind(node->BindingKind);
      c->SetBinding(descriptor);
    }
  }
  RefreshNodeValueText(node);
  RefreshNodeFocusable(node);
  // State comes last because it also registers the control, by which time its focusable flag has
  // to be up to date.
  RefreshNodeState(node);
}

void RefreshNodeValueText(UiNode* node) {
  CControlBase* c = NodeControl(node);
  if (!c || !node->ValueKind) return;
  UINT32 length = 0;
  // The new text is fetched before the old one is freed, so a provider can still read the record's
  // current ValueText.
  CHAR16* text = node->Action ? GetNodeValueText(node, &length) : nullptr;
  if (node->Action) {
    fw::PoolFree(node->Action->ValueText);
    node->Action->ValueText = nullptr;
    node->Action->ValueTextLength = 0;
  }
  c->SetValueKind(node->ValueKind);
  if (!text) {
    c->SetValue(nullptr);
    return;
  }
  // The record keeps the text; the control owns a copy of its own.
  auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((UINTN(length) + 1) * sizeof(CHAR16)));
  // The extra zeroed character terminates the copy: a length of 5 allocates 6 characters and fills
  // the first 5. If the allocation fails, the control gets null and the record still keeps its
  // text.
  if (copy)
    for (UINT32 i = 0; i < length; ++i) copy[i] = text[i];
  // The record owns this text from here on and frees it with PoolFree at the next refresh or with
  // the node, so providers must return pool memory. Text is non-null only when the node has an
  // action record.
  node->Action->ValueText = text;
  node->Action->ValueTextLength = length;
  c->SetValue(copy);
}

void RefreshNodeFocusable(UiNode* node) {
  CControlBase* c = NodeControl(node);
  if (!c) return;
  // Nodes without an action record, or with one of another kind, stay out of the focus order.
  const ActionRecord* a = node->Action;
  bool focusable = false;
  if (a && a->Kind == kActionGuiItem) {
    switch (node->NodeType) {
      case kNodeButton:
      case kNodeSwitch:
      case kNodeListBox:
      case kNodeEdit:
      case kNodeCombo:
      case kNodeListItem:
      case kNodeIconButton:
      case kNodeCheckBox:
      case kNodeTreeNode:
      case kNodeClock: focusable = true; break;
      default: break;
    }
    // These two commands override the node type, so even a button carrying one of them cannot take
    // the focus.
    if (a->Command == kCommandNeverFocusableA || a->Command == kCommandNeverFocusableB) focusable = false;
  } else if (a && a->Kind == kActionEngineBound) {
    const engine::ControlInfo* control = EngineControlOf(a);
    UINT16 kind = control ? engine::KindOf(*control) : 0;
    bool readOnly = control && (control->Flags & engine::kControlReadOnly);
    if (a->Command == kCommandEnginePrompt)
      focusable =
          control && !readOnly &&
          (kind == engine::kControlSubmenu || kind == engine::kControlPassword || kind == engine::kControlAction);
    else if (a->Command == kCommandEngineValue)
      // An ordered list's stops are its items, not the list.
      focusable = control && !readOnly && kind != engine::kControlText && kind != engine::kControlSubtitle &&
                  kind != engine::kControlAction && kind != engine::kControlOrderedList;
    else if (a->Command == kCommandEngineOrderedItem)
      focusable = control && !readOnly;
    else if (a->Command == kCommandEngineFocusable)
      focusable = true;
  }
  c->SetFocusable(focusable);
}

// Returns 0 for normal, 1 for grayed or read-only and 2 for suppressed. With no condition in
// force, a read-only control gives 1 on an engine-bound record but 0 on a GUI item, where
// readOnlyRule is off.
UINT8 NodeStateFromCondition(const ActionRecord* a) {
  if (!a) return 0;
  const engine::ControlInfo* control = nullptr;
  bool readOnlyRule = true;
  if (a->Kind == kActionEngineBound) {
    switch (a->Command) {
      case kCommandEnginePrompt:
      case kCommandEngineHelp:
      case kCommandEngineValue:
      case kCommandEngineRow:
      case kCommandEngineFocusable:
      case kCommandEngineOrderedItem:
      case kCommandEngineLiveValue: control = EngineControlOf(a); break;
      // Other engine commands must not reach EngineControlOf, which would read their parameter as
      // a control.
      default: return 0;
    }
  } else if (a->Kind == kActionGuiItem && a->Command == kCommandGuiEngineControl) {
    const auto* item = static_cast<const EngineControlItem*>(a->Parameter);
    control = item ? item->Control : nullptr;
    readOnlyRule = false;
  }
  if (!control) return 0;
  // Condition 2 (never produced) counts as suppressed.
  switch (UINT8(engine::CheckControlCondition(control))) {
    case engine::kConditionNone: return readOnlyRule && (control->Flags & engine::kControlReadOnly) ? 1 : 0;
    case engine::kConditionSuppress:
    case 2: return 2;
    case engine::kConditionGrayOut: return 1;
    default: return 0;
  }
}

void RefreshNodeState(UiNode* node) {
  UINT8 state = NodeStateFromCondition(node->Action);
  // The record gets the state even when the node has no control, so it can be read while the page
  // is detached.
  if (node->Action) node->Action->State = state;
  CControlBase* c = NodeControl(node);
  if (!c) return;
  c->SetState(state);
  c->RegisterFocusable();
}

// Ends the views and controls but keeps the nodes, action records and property lists, so
// AttachNodeWidgets can make the widgets again from the same tree.
void DestroyNodeWidgets(UiNode* node) {
  if (!node) return;
  if (CView* v = NodeView(node)) {
    // The parent view's reference is the last one: the view and the
    // controls under it end here.
    if (CView* parent = v->GetParent())
      parent->RemoveChild(v);
    else if (node->PlainView)
      v->Release();
    else
      node->Control->Release();
  }
  // The controls below went with the view, so every pointer in the subtree is cleared before
  // anything can follow it. The walk uses only node links, which are still valid.
  for (UiNode* n = node; n; n = NextNodeInTree(node, n)) {
    n->Control = nullptr;
    n->PlainView = nullptr;
  }
}

void ProcessPendingNodeWork(UiNode* root) {
  UiNode* n = root;
  while (n) {
    UINT8 work = n->PendingWork;
    // Cleared before the work is done, so that work raised on this node by the refresh itself is
    // kept for the next pass.
    n->PendingWork = kWorkNone;
    bool rebuilt = false;
    switch (work) {
      case kWorkState: RefreshNodeState(n); break;
      case kWorkValueText:
        RefreshNodeValueText(n);
        RefreshNodeState(n);
        break;
      case kWorkFullUpdate: UpdateNodeControl(n); break;
      case kWorkRebuild: {
        CApplication* app = GetApplication();
        // With PageRebuildFlag set, ShowPage has already emptied the list, and emptying it again
        // would drop the nodes this walk has registered so far.
        if (app && !PageRebuildFlag) app->ClearFocusables();
        if (app) app->ResetPointerHover();
        DestroyNodeWidgets(n);
        AttachNodeWidgets(n);
        BindNodeTree(n, 1);
        BindNodeTree(n, 2);
        rebuilt = true;
        break;
      }
      case kWorkNone:
        // Nothing changed on this node, but the list was emptied for the page change, so its
        // control has to register again.
        if (PageRebuildFlag)
          if (CControlBase* c = NodeControl(n)) c->RegisterFocusable();
        break;
      default: break;
    }
    // A rebuild has already bound and updated the whole subtree, so the walk goes on after it.
    n = rebuilt ? NextAfterSubtree(root, n) : NextNodeInTree(root, n);
  }
}

namespace {

// A page that fills the screen with an opaque background hides what lies
// under it.
bool CoversScreen(const CView* page, const CView* content) {
  // The top byte of the color is its alpha: 0xFF202020 can cover, 0x80000000 cannot. A page at x 0
  // and 1024 wide covers a 1024-wide content root, since 0 + 1024 reaches its right edge.
  return (page->GetBackgroundColor() >> 24) == 0xFF && page->GetX() <= 0 && page->GetY() <= 0 &&
         page->GetX() + page->GetWidth() >= content->GetWidth() &&
         page->GetY() + page->GetHeight() >= content->GetHeight();
}

// The pages lie stacked in the content root, the one shown on top. Those
// down to the first opaque full-screen page show (a dialog's dim layer
// lets the page under it through); the pages under that one are hidden:
// neither updated nor composed, they give back their surfaces (a screen's
// worth of pixels or more each) and make new ones when shown again.
void HideCoveredPages(CView* content) {
  // Goes from the top page down. With opaque pages A and B under a dialog that does not cover the
  // screen, the dialog and B show, B sets covered, and A is hidden.
  bool covered = false;
  for (CView* v = content ? content->GetLastChild() : nullptr; v; v = v->GetPrevSibling()) {
    if (!v->GetId()) continue;  // not a page
    const bool show = !covered;
    if (v->IsVisible() != show) v->SetVisible(show);
    if (show && CoversScreen(v, content)) covered = true;
  }
}

}  // namespace

// Shows the page on top of the others and, when focus is given, focuses the node that holds that
// action record. A page attached earlier is reused with its controls.
void ShowPage(UiNode* page, ActionRecord* focus) {
  if (!page) return;
  CWindowManager* wm = GetWindowManager();
  CApplication* app = GetApplication();
  if (wm && wm->TooltipView()) {
    wm->TooltipView()->SendToBack();
    wm->TooltipView()->Invalidate();
  }
  PageRebuildFlag = 0;
  CScreenRoot* screen = GetScreenRoot();
  CView* content = screen ? screen->ContentRoot() : nullptr;
  UINT32 tag = NodePageTag(page);
  CView* found = nullptr;
  // Pages are recognized by the tag AttachNodeWidgets gave their view. A tag of 0 ends the search
  // at once, as it would match views that are not pages.
  for (CView* v = content ? content->GetFirstChild() : nullptr; v && tag; v = v->GetNextSibling())
    if (v->GetId() == tag) {
      found = v;
      break;
    }
  if (!found) {
    AttachNodeWidgets(page);
    BindNodeTree(page, 1);
    PageRebuildFlag = 1;
  } else {
    found->BringToFront();
    // Showing the current page again keeps its focusable list and only carries out pending work.
    if (page->Action != CurrentPageAction) PageRebuildFlag = 1;
  }
  if (PageRebuildFlag && app) {
    app->CancelPointerPress();
    app->ClearFocusables();
  }
  // Has to run while PageRebuildFlag is still set, since it refills the focusable list emptied
  // above.
  ProcessPendingNodeWork(page);
  HideCoveredPages(content);

  // Looked up only now, because a rebuild of the page node in the step above replaces its view.
  CView* view = NodeView(page);
  if (CTimerManager* timers = GetTimerManager()) {
    if (!gPageTimerRegistered) {
      if (view) {
        gPageTimer = timers->AddViewTimer(view, kPageTimerTicks, 0);
        // No free view timer: nothing is registered, nothing re-pointed.
        gPageTimerRegistered = gPageTimer != kNoTimer;
      }
    } else if (page != CurrentPage) {
      // One timer serves all pages, so it is pointed at the new page's view instead of adding
      // another.
      timers->SetViewTimerTarget(gPageTimer, view);
    }
  }
  // An action record that is not in this page's tree, or whose node has no control, leaves the
  // focus alone.
  if (focus && app)
    if (UiNode* holder = FindNodeByAction(focus, page))
      if (CView* v = NodeView(holder); v && holder->Control) app->SetFocus(v);
  if (CKeyRouter* keys = GetKeyRouter()) keys->EnsureFocus();
  if (found && PageRebuildFlag && view) view->Invalidate();
  if (PageShownKeyboardStep) PageShownKeyboardStep(page);
  // Set this late because the timer step compares against the previous page; the keyboard step
  // also still sees the previous page here.
  CurrentPage = page;
  PageRebuildFlag = 0;
  if (wm) wm->SetDefaultKeyView(view);
  CurrentPageAction = page->Action;
}

UiNode* FindNodeByAction(const ActionRecord* action, UiNode* root) {
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (n->Action == action) return n;
  return nullptr;
}

// The search starts below root, so root's own set id never matches; of several nodes sharing a
// set, the first in depth-first order is returned.
UiNode* FindNodeBySetId(UiNode* root, UINT32 key) {
  if (!root) return nullptr;
  for (UiNode* n = NextNodeInTree(root, root); n; n = NextNodeInTree(root, n))
    if (n->PropertySetId == key) return n;
  return nullptr;
}

// Does nothing unless child is found among parent's children. The child is only unlinked, not
// freed, and keeps its own parent and sibling pointers.
void RemoveChildNode(UiNode* parent, UiNode* child) {
  if (!parent || !child || !parent->FirstChild) return;
  UiNode* first = parent->FirstChild;
  while (first->PrevSibling) first = first->PrevSibling;
  UiNode* n = first;
  while (n && n != child) n = n->NextSibling;
  if (!n) return;
  if (child->PrevSibling) child->PrevSibling->NextSibling = child->NextSibling;
  if (child->NextSibling) child->NextSibling->PrevSibling = child->PrevSibling;
  // Removing A from A, B makes B the first child; removing an only child leaves null.
  if (parent->FirstChild == child) parent->FirstChild = child->PrevSibling ? child->PrevSibling : child->NextSibling;
}

void SetNodeValueTextProvider(NodeValueTextProvider provider) { gTextProvider = provider; }
void SetNodeBindingProvider(NodeBindingProvider provider) { gBindingProvider = provider; }

// Asks the provider first, then falls back to the item's own string. The caller takes over the
// returned text; null means there is none.
CHAR16* GetNodeValueText(const UiNode* node, UINT32* length) {
  *length = 0;
  if (!node || !node->Action) return nullptr;
  // A provider that returns text must set the length too, as it is not counted here and the
  // control's copy is cut to it.
  CHAR16* text = gTextProvider ? gTextProvider(node, length) : nullptr;
  if (text) return text;
  const ActionRecord* a = node->Action;
  if (a->Kind != kActionGuiItem || !a->Parameter) return nullptr;
  UINT16 id = static_cast<const GuiItemParameter*>(a->Parameter)->StringId;
  if (!id) return nullptr;
  text = engine::GetEngineHiiString(engine::OwnStrings(), id);
  if (!text) return nullptr;
  UINT32 n = 0;
  while (text[n]) ++n;
  *length = n;
  return text;
}

// Lets an event handler set from outside run an item's handler with the same saving and restoring
// of the current activation.
void RunItemHandler(ScreenNodeHandler handler, ActionRecord* action, uint32_t event, void* value) {
  if (handler) RunHandler(handler, action, event, value);
}

void SetNodeEventHandler(NodeEventHandler handler) { gEventHandler = handler; }

// A registered handler replaces the default completely, so it has to call RunItemHandler itself
// for the screen items it wants run.
void OnBoundNodeEvent(uint64_t userData, uint32_t* event, void* value) {
  if (gEventHandler)
    gEventHandler(userData, event, value);
  else
    OnScreenItemEvent(userData, event, value);
}

// Meaningful only while a handler runs. The reference is to the shared record, which a nested
// handler changes until it returns.
const ActivatedEvent& CurrentActivation() { return gActivated; }

// Releases no page. With CurrentPageAction null, the next ShowPage treats even an attached page as
// changed and registers a new timer.
void ForgetShownPages() {
  if (gPageTimerRegistered)
    if (CTimerManager* timers = TimerManagerIfMade()) timers->CancelTimer(gPageTimer);
  gPageTimerRegistered = false;
  CurrentPage = nullptr;
  CurrentPageAction = nullptr;
  PageRebuildFlag = 0;
}

// Keeps ShowPage from comparing against a page that is going away. The timer stays registered and
// is re-pointed at the next page shown, which can no longer equal CurrentPage.
void ForgetShownPage(const UiNode* page) {
  if (!page || CurrentPage != page) return;
  CurrentPage = nullptr;
  CurrentPageAction = nullptr;
}

}  // namespace gui
