/*
 * Carries out the setup's exit commands, its hot keys and the answers to its message boxes. A
 * command code or key mostly just opens a box with a MessageBoxCommand; the work happens when
 * RunMessageBoxYes or RunMessageBoxNo gets that command back. Leaving setup means setting the
 * application's quit flag, while gValuesChanged and gSavePending carry what happened to the values
 * beyond the main loop. Pages owned elsewhere are reached through PageHooks, and where a page
 * cannot be had the current frame is shown instead.
 */
#include "gui/setup/dialogs/exit_commands.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_launch.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/defaults.h"
#include "engine/setup/save.h"
#include "gui/framework/runtime/application.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/system_table.h"

namespace gui {

// Every hook is optional: the code here tests each one before calling it.
DialogPageHooks PageHooks;

namespace {

UiNode* FrontPage() { return PageHooks.FrontPage ? PageHooks.FrontPage() : nullptr; }

bool IsKyModePage(const UiNode* page) { return page && PageHooks.IsKyModePage && PageHooks.IsKyModePage(page); }

// The advanced mode's main frame: the frame's own answer once it gives
// one; until then CurrentFrame while the setup pages run (the front page
// is never it).
bool IsAdvancedMainFrame(const UiNode* page) {
  if (!page) return false;
  if (PageHooks.IsAdvancedMainFrame) return PageHooks.IsAdvancedMainFrame(page);
  return page == CurrentFrame && page != FrontPage() && !IsKyModePage(page);
}

void EndMainLoop() {
  // Only raises a flag: the caller runs on, so the cases below set their engine flags before
  // calling this.
  if (CApplication* app = ApplicationIfMade()) app->quit = 1;
}

// Every main page's texts are recomputed on the next refresh.
void MarkMainPageTexts() { PageTextsStale = 1; }

// CurrentFrame with the advanced frame's remembered focus when it is the
// advanced mode's main frame.
void ShowFrameWithRememberedFocus() {
  // The remembered focus belongs to the advanced frame alone; other frames go through
  // ShowCurrentFrame.
  if (IsAdvancedMainFrame(CurrentFrame) && PageHooks.AdvancedFrameFocus) {
    ShowPage(CurrentFrame, PageHooks.AdvancedFrameFocus());
    return;
  }
  ShowCurrentFrame();
}

// The front page, made CurrentFrame (focus on its first node).
void ShowFrontPageAsFrame() {
  UiNode* front = FrontPage();
  if (!front) {
    ShowCurrentFrame();
    return;
  }
  // Changed before the page is shown, so later returns to the current frame lead here. The focus
  // kept for the former frame is cleared with it.
  CurrentFrame = front;
  FrameFocusAction = nullptr;
  ShowPage(front, nullptr);
}

// Falls back to the current frame both when the hook is not set and when it gives no page.
void ShowHookPage(UiNode* (*page)()) {
  if (UiNode* p = page ? page() : nullptr)
    ShowPage(p, nullptr);
  else
    ShowCurrentFrame();
}

// The stored values back (no box); ValuesChanged stays only when a save
// happened in this run.
void DiscardChanges() {
  if (!engine::gSavePending) engine::gValuesChanged = 0;
  engine::LoadPreviousValues(FALSE);
  MarkMainPageTexts();
}

// Saves for Save & Exit and Save & Reset: false (the reason shown by the
// save, setup goes on) when the save failed or was refused.
bool SaveForExit() {
  // The pages' own edits are handed over before the save so that it can include them. CurrentFrame
  // is asked and not CurrentPage, because a box or the review may be the page on screen while its
  // answer runs.
  if (PageHooks.SaveFrontPageOrder) PageHooks.SaveFrontPageOrder();
  if (IsKyModePage(CurrentFrame) && PageHooks.CommitKyModeChoices) PageHooks.CommitKyModeChoices();
  if (EFI_ERROR(engine::SaveChangesNoPrompt())) {
    ShowCurrentFrame();
    return false;
  }
  // Reached only once the values are stored; a failed save leaves the favorites alone.
  if (PageHooks.SaveFavorites) PageHooks.SaveFavorites();
  return true;
}

void LaunchShell() {
  // The built-in shell comes first; only when it fails to launch is the removable-media boot file
  // tried on the file systems.
  EFI_STATUS status = engine::LaunchFvFile(kBuiltInShellFile);
  if (EFI_ERROR(status)) engine::LaunchFileOnAnyFileSystem(engine::kRemovableMediaBootFile);
  // The setup's screen comes back after the shell (or a failed launch).
  ShowCurrentFrame();
}

}  // namespace

// ---------------------------------------------------------------------------
// The exit command table

void OpenFlashUtilityCommand() {
  // The GUI start attaches the utility's opening while setup runs.
  if (PageHooks.OpenFlashUtility) PageHooks.OpenFlashUtility();
}
// This and the functions like it change no value themselves. The command passed along picks the
// case that runs once the user answers.
void AskSaveAndExit() { OpenMessageBox(&kSaveAndExitBox, MessageBoxCommand::SaveAndExit); }
void AskExitWithoutSaving() { OpenMessageBox(&kExitWithoutSavingBox, MessageBoxCommand::ExitWithoutSaving); }
void AskResetWithoutSaving() { OpenMessageBox(&kResetWithoutSavingBox, MessageBoxCommand::ResetWithoutSaving); }
void AskSaveValues() { OpenMessageBox(&kSaveValuesBox, MessageBoxCommand::SaveValues); }
void AskLoadPreviousValues() { OpenMessageBox(&kLoadPreviousValuesBox, MessageBoxCommand::LoadPreviousValues); }
void AskLoadOptimizedDefaults() {
  OpenMessageBox(&kLoadOptimizedDefaultsBox, MessageBoxCommand::LoadOptimizedDefaults);
}
void AskSaveUserDefaults() { OpenMessageBox(&kSaveUserDefaultsBox, MessageBoxCommand::SaveUserDefaults); }
void AskRestoreUserDefaults() { OpenMessageBox(&kRestoreUserDefaultsBox, MessageBoxCommand::RestoreUserDefaults); }

// Searched from the top until kExitCommandTableEnd, so new records go above the last one and need
// a low byte of their own: the first match wins.
const ExitCommandRecord ExitCommandTable[] = {
    {UINT64(ExitCommand::OpenFlashUtility), &OpenFlashUtilityCommand},
    {UINT64(ExitCommand::SaveAndExit), &AskSaveAndExit},
    {UINT64(ExitCommand::ExitWithoutSaving), &AskExitWithoutSaving},
    {UINT64(ExitCommand::SaveResetReview), &ShowSaveResetReview},
    {UINT64(ExitCommand::ResetWithoutSaving), &AskResetWithoutSaving},
    {UINT64(ExitCommand::SaveValues), &AskSaveValues},
    {UINT64(ExitCommand::LoadPreviousValues), &AskLoadPreviousValues},
    {UINT64(ExitCommand::LoadOptimizedDefaults), &AskLoadOptimizedDefaults},
    {UINT64(ExitCommand::SaveUserDefaults), &AskSaveUserDefaults},
    {UINT64(ExitCommand::RestoreUserDefaults), &AskRestoreUserDefaults},
    {kExitCommandTableEnd, nullptr},
};

// Compares the lowest byte only, so 0x10005 finds the record whose code ends in 0x05. True means a
// record was found, not that its handler achieved anything: the flash utility command returns true
// even with no hook attached.
bool RunExitCommand(UINT64 value) {
  for (const ExitCommandRecord* r = ExitCommandTable; r->Code != kExitCommandTableEnd; ++r)
    if ((r->Code & 0xFF) == (value & 0xFF)) {
      if (r->Handler) r->Handler();
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------
// Hot keys

void OnEscapeKey() {
  // The modal case has to come first: a dialog runs in its own loop, which must be ended rather
  // than have another page shown over it.
  if (ModalDialogActive) {
    // A dialog ends without an answer: the box's stays 1, the list's
    // choice is dropped, the text input's buffer keeps its text.
    PopupList.Chosen = 0;
    EndModalDialog();
    return;
  }
  // A box that is not modal closes without running either of its answers.
  if (CurrentPage && CurrentPage == MessageBoxRoot) {
    ShowCurrentFrame();
    return;
  }
  if (IsAdvancedMainFrame(CurrentPage)) {
    // The same box as for exit without saving, but with another command: yes here drops the
    // changes and goes to the front page, and setup keeps running.
    OpenMessageBox(&kExitWithoutSavingBox, MessageBoxCommand::DiscardAndLeave);
    return;
  }
  ShowCurrentFrame();
}

void OnHelpKey() {
  if (!ModalDialogActive && IsAdvancedMainFrame(CurrentPage))
    OpenMessageBox(&kGeneralHelpBox, MessageBoxCommand::Acknowledge);
}

void OnPreviousValuesKey() {
  if (!ModalDialogActive && IsAdvancedMainFrame(CurrentPage)) AskLoadPreviousValues();
}

void OnDefaultsKey() {
  // Also works on the KY-mode page, whose boot list LoadOptimizedDefaultsNow rebuilds.
  if (!ModalDialogActive && (IsAdvancedMainFrame(CurrentPage) || IsKyModePage(CurrentPage))) AskLoadOptimizedDefaults();
}

void OnSaveKey() {
  // Checked before the commit below, so the key changes no working value while a dialog is open.
  if (ModalDialogActive) return;
  // The KY-mode page's edited boot order goes into the working values
  // (not storage): Cancel on the review leaves it unsaved like any edit.
  if (IsKyModePage(CurrentPage) && PageHooks.CommitKyModeChoices) PageHooks.CommitKyModeChoices();
  if (IsAdvancedMainFrame(CurrentPage) || IsKyModePage(CurrentPage)) ShowSaveResetReview();
}

// ---------------------------------------------------------------------------
// The box commands

void LoadOptimizedDefaultsNow() {
  engine::RunHookWithData(engine::HookId::LoadDefaultsHook, &engine::gStdDefaultsCache, 0);
  // Follows the hook so that the list is rebuilt after the defaults were loaded.
  if (IsKyModePage(CurrentFrame) && PageHooks.RebuildKyModeBootList) PageHooks.RebuildKyModeBootList();
  MarkMainPageTexts();
}

// Runs the confirmed command. A case has to end the main loop, show a page, end the modal dialog
// or pass the answer to a password handler, or the answered box would stay on screen.
void RunMessageBoxYes(MessageBoxCommand command) {
  switch (command) {
    case MessageBoxCommand::SaveAndExit:
      // Nothing more to do on failure: SaveForExit has already shown the current frame.
      if (SaveForExit()) EndMainLoop();
      return;
    case MessageBoxCommand::SaveAndReset:
      if (!SaveForExit()) return;
      // Forced to 1 by both reset commands, even when no value was edited; the exit commands do
      // not force it.
      engine::gValuesChanged = 1;
      EndMainLoop();
      return;
    case MessageBoxCommand::ExitWithoutSaving:
      DiscardChanges();
      // Cleared only after DiscardChanges, which reads it. After an earlier SaveValues it is 1
      // there, so gValuesChanged survives the discard.
      engine::gSavePending = 0;
      EndMainLoop();
      return;
    case MessageBoxCommand::ResetWithoutSaving:
      // Unlike ExitWithoutSaving, the working values are not loaded back before the loop ends.
      engine::gValuesChanged = 1;
      engine::gSavePending = 0;
      EndMainLoop();
      return;
    case MessageBoxCommand::SaveValues:
      if (!EFI_ERROR(engine::SaveChangesNoPrompt())) {
        engine::RefreshSavedLanguage();
        // Remembers that this run has stored values, so a later discard does not clear
        // gValuesChanged.
        engine::gSavePending = 1;
      }
      ShowCurrentFrame();
      return;
    case MessageBoxCommand::LoadPreviousValues:
      engine::LoadPreviousValues(FALSE);
      // The display language goes back to the one setup started with.
      if (PageHooks.DiscardLanguageChange) PageHooks.DiscardLanguageChange();
      MarkMainPageTexts();
      ShowFrameWithRememberedFocus();
      return;
    case MessageBoxCommand::LoadOptimizedDefaults:
      LoadOptimizedDefaultsNow();
      ShowFrameWithRememberedFocus();
      return;
    case MessageBoxCommand::SaveUserDefaults:
      if (!EFI_ERROR(engine::SaveUserDefaults())) engine::RefreshSavedLanguage();
      ShowCurrentFrame();
      return;
    case MessageBoxCommand::RestoreUserDefaults:
      engine::RestoreUserDefaults();
      MarkMainPageTexts();
      ShowFrameWithRememberedFocus();
      return;
    case MessageBoxCommand::StoreBootOrder: {
      UINTN size = 0;
      // The hook hands over a pool buffer, which is freed here whether or not the order was
      // stored; size is in bytes.
      UINT16* order = PageHooks.TakeEditedBootOrder ? PageHooks.TakeEditedBootOrder(&size) : nullptr;
      if (order) StoreEditedBootOrder(order, size);
      fw::PoolFree(order);
      ShowFrontPageAsFrame();
      return;
    }
    case MessageBoxCommand::DiscardAndLeave:
      DiscardChanges();
      if (PageHooks.DiscardLanguageChange) PageHooks.DiscardLanguageChange();
      engine::gSavePending = 0;
      ShowFrontPageAsFrame();
      return;
    case MessageBoxCommand::ClearPassword: OnClearPasswordAnswer(true); return;
    case MessageBoxCommand::RetryPassword: OnRetryPasswordAnswer(true); return;
    case MessageBoxCommand::ModalAnswer:
      // 0 is yes and 1 is no. Set before the dialog ends, so the answer is in place when the code
      // waiting on the modal loop goes on.
      MessageBoxAnswer = 0;
      EndModalDialog();
      // When FrameRowsBinding answers true, neither the rows nor the page texts are refreshed
      // here. Otherwise the frame refreshes its own rows if it can, and the texts are marked stale
      // if it cannot.
      if (!(PageHooks.FrameRowsBinding && PageHooks.FrameRowsBinding())) {
        if (PageHooks.RefreshFrameRows)
          PageHooks.RefreshFrameRows();
        else
          MarkMainPageTexts();
      }
      return;
    case MessageBoxCommand::BackToFrontPage:
      // Shows the front page without making it CurrentFrame, unlike ShowFrontPageAsFrame, so a
      // later return to the frame goes to the former one.
      if (UiNode* front = FrontPage())
        ShowPage(front, nullptr);
      else
        ShowCurrentFrame();
      return;
    case MessageBoxCommand::LaunchShell: LaunchShell(); return;
    default:
      // 20, 21, 23, and codes no command has: nothing runs.
      ShowCurrentFrame();
      return;
  }
}

// Declining changes no setting here: it picks the page to go back to, or passes the answer on.
void RunMessageBoxNo(MessageBoxCommand command) {
  switch (command) {
    case MessageBoxCommand::ModalAnswer:
      MessageBoxAnswer = 1;
      EndModalDialog();
      return;
    // Back to the page the order was edited on; the edited order is not taken from it.
    case MessageBoxCommand::StoreBootOrder: ShowHookPage(PageHooks.BootPriorityPage); return;
    case MessageBoxCommand::BackToFrontPage: ShowHookPage(PageHooks.BootOverridePage); return;
    case MessageBoxCommand::ClearPassword: OnClearPasswordAnswer(false); return;
    case MessageBoxCommand::RetryPassword: OnRetryPasswordAnswer(false); return;
    // Listed one by one because the default leads elsewhere. A command without a case, such as
    // LaunchShell, makes the front page the current frame, so a new command that should return to
    // its frame belongs in this list.
    case MessageBoxCommand::SaveAndExit:
    case MessageBoxCommand::ExitWithoutSaving:
    case MessageBoxCommand::SaveValues:
    case MessageBoxCommand::LoadPreviousValues:
    case MessageBoxCommand::LoadOptimizedDefaults:
    case MessageBoxCommand::SaveUserDefaults:
    case MessageBoxCommand::RestoreUserDefaults:
    case MessageBoxCommand::SaveAndReset:
    case MessageBoxCommand::ResetWithoutSaving:
    case MessageBoxCommand::DiscardAndLeave:
    case MessageBoxCommand::Acknowledge:
    case MessageBoxCommand::NoValidFile:
    case MessageBoxCommand::Acknowledge23: ShowCurrentFrame(); return;
    default: ShowFrontPageAsFrame(); return;
  }
}

// Has the signature of an event notification, so it can be given to an event; both arguments are
// ignored.
VOID EFIAPI ColdResetNotify(EFI_EVENT, VOID*) {
  if (fw::gRuntimeServices) fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

// Replaces the BootOrder variable only with a rearrangement of its present entries. The order
// stays the caller's buffer, and size is in bytes.
EFI_STATUS StoreEditedBootOrder(const UINT16* order, UINTN size) {
  if (!order || !size || size % sizeof(UINT16) || !fw::gRuntimeServices) return EFI_INVALID_PARAMETER;
  CHAR16 name[] = u"BootOrder";
  UINTN currentSize = 0;
  EFI_STATUS status =
      fw::gRuntimeServices->GetVariable(name, fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &currentSize, nullptr);
  // The size query has to report exactly the edited length: with four entries stored (8 bytes), an
  // edit of three (6 bytes) is refused before anything is compared.
  if (status != EFI_BUFFER_TOO_SMALL || currentSize != size) return EFI_INVALID_PARAMETER;
  auto* current = static_cast<UINT16*>(fw::PoolAllocZero(size));
  if (!current) return EFI_OUT_OF_RESOURCES;
  status = fw::gRuntimeServices->GetVariable(name, fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &currentSize, current);
  // The edit only reorders: every current entry exactly once.
  UINTN n = size / sizeof(UINT16);
  // A failed read starts this at false, so the loop is skipped and nothing is written.
  bool permutation = !EFI_ERROR(status);
  for (UINTN i = 0; permutation && i < n; ++i) {
    // Counts how often each current entry occurs on both sides. Current 1, 2, 3 against edited 3,
    // 1, 1 fails at once, as 1 occurs once and twice. Since both lists are equally long, matching
    // counts also leave no room for an entry that was not there before.
    UINTN inCurrent = 0, inEdited = 0;
    for (UINTN j = 0; j < n; ++j) {
      inCurrent += current[j] == current[i];
      inEdited += order[j] == current[i];
    }
    permutation = inCurrent == inEdited;
  }
  fw::PoolFree(current);
  if (!permutation) return EFI_INVALID_PARAMETER;
  status = fw::gRuntimeServices->SetVariable(
      name, fw::GuidPtr(kEfiGlobalVariableGuid),
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, size,
      const_cast<UINT16*>(order));
  // The working copy follows, so a later save writes this order and not
  // the one setup read at its start.
  if (!EFI_ERROR(status)) engine::ReloadOrderSetupCopy(engine::kVarBootOrder);
  return status;
}

}  // namespace gui
