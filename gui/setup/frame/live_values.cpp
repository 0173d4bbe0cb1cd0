/*
 * Counts down the refresh countdowns of a node tree, one step per call, and refreshes the nodes
 * whose countdown reaches zero. An expired node is first given a new countdown, then its command
 * and control kind decide how a change is detected, and only a change reaches the row refresh and
 * sets the caller's flag. The countdown comes first because later steps can return early, and a
 * node left at zero is skipped by the next walk. GuiRefreshAllowed holds back live readings and
 * the callback kinds, while actions and the remaining kinds are still processed.
 */
#include "gui/setup/frame/live_values.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/protocols/hii_ifr.h"

namespace gui {

// Only the live-reading branch tests this; the other kinds keep refreshing during a commit.
UINT8 EditCommitRefreshing;

namespace {

// The question whose SUPPRESS_IF makes an action's refresh also run its
// callback (a board's refresh trigger).
constexpr UINT16 kCallbackTriggerQuestion = 11;

const engine::ControlInfo* ControlOf(const ActionRecord* a) {
  if (!a || a->Kind != kActionEngineBound || !a->Parameter) return nullptr;
  // The command decides what Parameter points to: a live value wraps its control in a record,
  // other engine-bound nodes point at the control itself.
  if (a->Command == kCommandEngineLiveValue) return static_cast<const LiveValueRecord*>(a->Parameter)->Control;
  return static_cast<const engine::ControlInfo*>(a->Parameter);
}

// The control's outermost condition is SUPPRESS_IF over EQ_ID_VAL of the
// trigger question.
bool SuppressedByTrigger(const engine::ControlInfo& c) {
  const UINT8* op = c.Condition;
  if (!op || op[0] != EFI_IFR_SUPPRESS_IF_OP) return false;
  // The top bit of an IFR length byte is the scope flag, so it is masked off before the length is
  // used to step to the next opcode.
  UINT8 length = op[1] & 0x7F;
  if (length < 2) return false;
  const UINT8* test = op + length;
  return test[0] == EFI_IFR_EQ_ID_VAL_OP && (test[1] & 0x7F) >= 6 &&
         fw::LoadUnaligned<UINT16>(test + 2) == kCallbackTriggerQuestion;
}

// The pointer reports a held button (member +0x98 of the pointer device).
bool PointerHeld() {
  CApplication* app = ApplicationIfMade();
  GuiPointerProtocol* p = app && app->pointerSource ? app->pointerSource->device : nullptr;
  return p && p->IsButtonHeld && p->IsButtonHeld(p);
}

bool HasPointer() {
  CApplication* app = ApplicationIfMade();
  return app && app->pointerSource && app->pointerSource->device;
}

bool OnScreen(const UiNode* n) {
  CControlBase* c = NodeControl(n);
  // One hidden ancestor is enough to hide the node, so the whole parent chain is checked.
  for (CView* v = c ? c->GetView() : nullptr; v; v = v->GetParent())
    if (!v->IsVisible()) return false;
  return c != nullptr;
}

void Raise(UiNode* n, UINT8 work) {
  // Work is only ever raised, so a higher request already pending survives a lower one.
  if (n && n->PendingWork < work) n->PendingWork = work;
}

// The row would show something new: a node's state or the text of its
// prompt or value differs from what the row shows now.
bool RowShowsChange(const UiNode* row) {
  if (!row || !row->Action) return true;
  if (NodeStateFromCondition(row->Action) != row->Action->State) return true;
  for (const UiNode* ch = row->FirstChild; ch; ch = ch->NextSibling) {
    const ActionRecord* a = ch->Action;
    if (!a || a->Kind != kActionEngineBound) continue;
    if (NodeStateFromCondition(a) != a->State) return true;
    if (a->Command != kCommandEngineValue && a->Command != kCommandEnginePrompt) continue;
    UINT32 length = 0;
    CHAR16* text = GetNodeValueText(ch, &length);
    // A missing or empty new text counts as unchanged, so a value that gives no text does not
    // cause a redraw.
    const bool same = !text || length == 0 ||
                      (length == a->ValueTextLength && a->ValueText &&
                       fw::MemCompare(text, a->ValueText, size_t(length) * sizeof(CHAR16)) == 0);
    // The text fetched above is freed here on each pass, so the comparison has to come before
    // this.
    fw::PoolFree(text);
    if (!same) return true;
  }
  return false;
}

bool IsCallbackKind(UINT16 kind) {
  return kind == engine::kControlOneOf || kind == engine::kControlCheckbox || kind == engine::kControlString;
}

// One node whose countdown ran out.
void RefreshOne(UiNode* n, bool* changed) {
  ActionRecord* a = n->Action;
  const engine::ControlInfo* c = ControlOf(a);
  if (!c) return;
  UINT16 kind = engine::KindOf(*c);
  UINT32 ticks = engine::ControlRefreshTicks(*c);
  bool actionCallbackFailed = false;
  // 1. The countdown again.
  if (kind == engine::kControlDate || kind == engine::kControlTime) {
    // Ticks are scaled by kind: 20 ticks give a countdown of 4 here, 20 for an action, and 2 for
    // other kinds without a RefreshPeriod of their own.
    a->RefreshCountdown = UINT8(ticks / 5);
  } else if (kind == engine::kControlAction) {
    a->RefreshCountdown = UINT8(ticks);
    Raise(n, kWorkValueText);
    if (SuppressedByTrigger(*c)) {
      if (c->Flags & engine::kControlInteractive)
        actionCallbackFailed = EFI_ERROR(engine::InvokeActionCallback(c, c->QuestionId));
      // The trigger also raises the previous sibling row and everything beneath it, since the
      // callback may have changed what that row shows.
      UiNode* row = n->Parent;
      if (row && row->PrevSibling)
        for (UiNode* m = row->PrevSibling; m; m = NextNodeInTree(row->PrevSibling, m)) Raise(m, kWorkValueText);
    }
  } else {
    a->RefreshCountdown = a->RefreshPeriod ? a->RefreshPeriod : UINT8(ticks / 10);
  }
  // 2. Did the value change?
  bool moved = false;
  if (a->Command == kCommandEngineLiveValue) {
    // Without a pointer device the reading always goes ahead; with one, the button must be up and
    // the node on screen.
    if (a->RefreshPeriod && GuiRefreshAllowed && !EditCommitRefreshing &&
        (!HasPointer() || (!PointerHeld() && OnScreen(n)))) {
      Raise(n, kWorkValueText);
      moved = true;
    }
  } else if (IsCallbackKind(kind) && a->RefreshPeriod) {
    // The countdown is already set again, so a held button only postpones this refresh to the next
    // expiry.
    if (LivePageId == kFormHwMonitor && PointerHeld()) return;
    if (GuiRefreshAllowed) {
      // Strings skip the callback but still go through the row comparison below.
      if (kind != engine::kControlString && (c->Flags & engine::kControlInteractive)) {
        engine::SaveControlValueForCallback(nullptr);
        engine::InvokeControlCallback(c, c->QuestionId, engine::kCallbackChanging);
      }
      // What the driver left as it was redraws nothing.
      moved = RowShowsChange(n->Parent);
    }
  } else if (kind == engine::kControlAction) {
    // An action counts as changed unless its callback ran and failed, so one without a callback is
    // redrawn at each expiry.
    moved = !actionCallbackFailed;
  } else {
    moved = !EFI_ERROR(engine::RefreshControlValue(c));
  }
  if (!moved) return;
  // 3. The row redrawn.
  *changed = true;
  UiNode* row = n->Parent;
  if (GuiRefreshAllowed && IsCallbackKind(kind) && CurrentFrame && CurrentFrame == AdvancedFrameRoot) {
    RefreshRow(row, true);
    if (n->PropertySetId == kRowStyleCombo) {
      Raise(n, kWorkFullUpdate);
      RaiseComboRows(n);
    }
  } else if (row) {
    RefreshRow(row, IsCallbackKind(kind));
  }
}

}  // namespace

void RefreshLiveValues(UiNode* node, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  for (UiNode* n = node; n; n = NextNodeInTree(node, n)) {
    ActionRecord* a = n->Action;
    if (!a || !a->RefreshCountdown) continue;
    // A countdown of 3 becomes 2, then 1, and the third call brings it to 0 and refreshes the
    // node. Zero on entry means no refresh is scheduled, and the test above keeps it from wrapping
    // round.
    if (--a->RefreshCountdown) continue;
    RefreshOne(n, changed);
  }
}

}  // namespace gui
