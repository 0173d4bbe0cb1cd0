// The review's and the last-modified dialog's pages (change_review.h).
#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/change_review.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/event_log.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/change_review.h"
#include "screens/last_modified.h"

namespace gui {

UiNode* ChangeReviewRoot;
UiNode* LastModifiedRoot;

namespace {

constexpr UINT32 kReviewListNode = 40967;
constexpr UINT32 kLastModifiedListNode = 41223;
// The list box takes at most this many lines (its count is a byte).
constexpr UINT32 kMaxShownLines = 255;

enum class ReviewEnd : UINT8 { kOpen, kOk, kCancel };
ReviewEnd gEnd;

// The texts the shown list points at (owned here while a page is shown).
ChangeLines gShown;

UINT32 ReviewCommand(UINT32 id) {
  if (id == 40960 || id == 41216) return kCommandMessageRoot;
  if (id == kReviewListNode || id == kLastModifiedListNode) return kCommandPopupList;
  return kCommandText;
}

void Release(UiNode** root) {
  ReleaseNodeTree(*root);
  *root = nullptr;
}

UiNode* Build(const ScreenTable& table) {
  UiNode* root = BuildNodeTree(table, &ReviewCommand);
  if (!root) return nullptr;
  BuildScreenTree(root);
  return root;
}

void End(ReviewEnd end) {
  gEnd = end;
  if (CApplication* app = GetApplication()) app->modalDone = 1;
}

// Escape on the page is Cancel.
void OnRootKey(uint64_t, uint32_t* event, void* value) {
  if (!event || *event != KeyEventCode(engine::KeyAction::Escape)) return;
  if (value) *static_cast<uint8_t*>(value) = 1;
  End(ReviewEnd::kCancel);
}

// Gives the list box the shown lines (the no-change text when there are
// none).
void FillList(UiNode* root, UINT32 listId) {
  if (!gShown.Count) {
    CHAR16* none = engine::GetEngineHiiString(engine::OwnStrings(), fw::str::kStrNoSettingsChanged);
    if (none) {
      gShown.Lines = static_cast<CHAR16**>(fw::PoolAllocZero(sizeof(CHAR16*)));
      if (gShown.Lines) {
        gShown.Lines[0] = none;
        gShown.Count = gShown.Capacity = 1;
      } else {
        fw::PoolFree(none);
      }
    }
  }
  CControlBase* list = NodeControl(FindNodeById(root, listId));
  if (!list || !gShown.Count) return;
  OptionListBinding* binding =
      NewTextOptionList(gShown.Lines, gShown.Count < kMaxShownLines ? UINT32(gShown.Count) : kMaxShownLines);
  if (!binding) return;
  list->SetBindingKind(kBindingOptionList);
  list->SetBinding(binding);
  // The selection starts on the first line.
  auto* index = static_cast<INT16*>(fw::PoolAllocZero(sizeof(INT16)));
  list->SetValueKind(kValueOption);
  list->SetValue(index);
}

// Runs a page until Ok, Cancel or Escape; the page the dialog came from
// (CurrentFrame for the review) is shown again by the caller.
ReviewEnd RunPage(UiNode* root, UINT32 listId, ActionRecord* focus) {
  CApplication* app = GetApplication();
  if (!app || !root) return ReviewEnd::kCancel;
  gEnd = ReviewEnd::kOpen;
  UINT8 outer = ModalDialogActive;
  ModalDialogActive = 1;
  ShowPage(root, focus);
  FillList(root, listId);
  if (CControlBase* c = NodeControl(root)) c->SetActivateCallback(&OnRootKey);
  app->CancelPointerPress();
  app->RunModalLoop();
  ModalDialogActive = outer;
  return gEnd == ReviewEnd::kOpen ? ReviewEnd::kCancel : gEnd;
}

void ShowPageAgain(UiNode* before, bool withFocus) {
  UiNode* page = CurrentFrame ? CurrentFrame : before;
  if (page) ShowPage(page, CurrentFrame && withFocus ? FrameFocusAction : nullptr);
}

}  // namespace

void ShowSaveResetReview() {
  if (ChangeReviewRoot || LastModifiedRoot) return;
  UiNode* before = CurrentPage;
  // Every review makes its batch afresh: only what this review lists is
  // logged by its Ok.
  FreeChangeLines(&gShown);
  CollectChangedSettings(&gShown);
  if (gShown.Count) {
    BeginPendingEventLog(nullptr);
    for (UINT32 i = 0; i < gShown.Count; ++i) AppendPendingEventLine(gShown.Lines[i]);
  } else {
    ClearPendingEventLog();
  }
  ChangeReviewRoot = Build(screens::kChangeReviewScreen);
  UiNode* ok = FindNodeById(ChangeReviewRoot, 40968);
  ReviewEnd end = RunPage(ChangeReviewRoot, kReviewListNode, ok ? ok->Action : nullptr);
  // The page goes only once another is shown: a box the save opens comes
  // back to the page shown before it.
  ShowPageAgain(before, true);
  Release(&ChangeReviewRoot);
  FreeChangeLines(&gShown);
  if (end == ReviewEnd::kOk) ConfirmSaveAndReset();
}

EFI_STATUS ConfirmSaveAndReset() {
  // The KY mode page's overclocking profile and boot order go into the
  // working values, so that the save stores them with the rest.
  if (CurrentFrame && PageHooks.IsKyModePage && PageHooks.IsKyModePage(CurrentFrame) && PageHooks.CommitKyModeChoices)
    PageHooks.CommitKyModeChoices();
  // Saved first: a save that is refused (a no-submit condition) or fails
  // has said why in its own box, and the setup stays with the edits kept
  // and nothing logged or written.
  EFI_STATUS status = engine::SaveChangesNoPrompt();
  if (EFI_ERROR(status)) return status;
  // The log tells only what was saved. A write that fails loses the
  // history line, never the settings.
  if (PendingEventLog(nullptr)) WritePendingEventLog();
  ClearPendingEventLog();
  if (PageHooks.SaveFavorites) PageHooks.SaveFavorites();
  if (PageHooks.SaveFrontPageOrder) PageHooks.SaveFrontPageOrder();
  engine::gValuesChanged = 1;
  if (CApplication* app = GetApplication()) app->quit = 1;
  return EFI_SUCCESS;
}

void ShowLastModified() {
  if (ChangeReviewRoot || LastModifiedRoot) return;
  UiNode* before = CurrentPage;
  FreeChangeLines(&gShown);
  EventLogLines log = ReadEventLogLines();
  gShown.Lines = log.Lines;
  gShown.Count = gShown.Capacity = log.Count;
  LastModifiedRoot = Build(screens::kLastModifiedScreen);
  UiNode* cancel = FindNodeById(LastModifiedRoot, 41225);
  RunPage(LastModifiedRoot, kLastModifiedListNode, cancel ? cancel->Action : nullptr);
  ShowPageAgain(before, false);
  Release(&LastModifiedRoot);
  FreeChangeLines(&gShown);
}

void ReleaseChangeReview() {
  Release(&ChangeReviewRoot);
  Release(&LastModifiedRoot);
  FreeChangeLines(&gShown);
  ClearPendingEventLog();
}

namespace screens {
void ChangeReviewOkHandler() { End(ReviewEnd::kOk); }
void ChangeReviewCancelHandler() { End(ReviewEnd::kCancel); }
// Escape in the list leaves the dialog; a line chosen does nothing.
void ChangeReviewListHandler() {
  if (CurrentActivation().event == kEventDismiss) End(ReviewEnd::kCancel);
}
void ChangeReviewRootHandler() {}
void LastModifiedCancelHandler() { End(ReviewEnd::kCancel); }
void LastModifiedListHandler() { ChangeReviewListHandler(); }
void LastModifiedRootHandler() {}
}  // namespace screens

}  // namespace gui
