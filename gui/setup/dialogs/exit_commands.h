// The exit, save and load commands of the graphical setup: the exit
// command table that the engine's special controls and the exit page's
// rows name by value, the boxes those commands open, what each box
// command does when its first or second button is pressed, and the F1,
// F2, F5, F10 and Escape hot keys.
//
// The commands reach pages that are built above the dialogs (the front
// page, the advanced mode's frame, the KY-mode page) and steps that
// belong to them (the language discard, the front page's button order)
// through DialogPageHooks, which those pages' owners fill in while the
// GUI runs; a hook left null is a page that does not exist, and its step
// is skipped.
#pragma once

#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The exit commands' codes: the value of an engine special control or an
// exit-page row. A code space of its own (9 here is the review; the box
// command 9 is save and reset).
enum class ExitCommand : UINT8 {
  SaveAndExit = 1,
  ExitWithoutSaving = 2,
  SaveValues = 3,
  LoadPreviousValues = 4,
  LoadOptimizedDefaults = 5,
  SaveUserDefaults = 6,
  RestoreUserDefaults = 7,
  SaveResetReview = 9,
  ResetWithoutSaving = 0x0A,
  OpenFlashUtility = 0x27,
};

// A record of the exit command table: a code (its low byte is matched)
// and its handler. The table ends with the code 0xFF.
struct ExitCommandRecord {
  UINT64 Code;
  void (*Handler)();
};
extern const ExitCommandRecord ExitCommandTable[];
inline constexpr UINT64 kExitCommandTableEnd = 0xFF;

// Runs the first record whose code's low byte is `value`; false when none
// matches (nothing runs).
bool RunExitCommand(UINT64 value);

// The table's handlers: each opens its box (not modal) with its command;
// the flash utility's opens the flash utility.
void OpenFlashUtilityCommand();
void AskSaveAndExit();
void AskExitWithoutSaving();
void AskResetWithoutSaving();
void AskSaveValues();
void AskLoadPreviousValues();
void AskLoadOptimizedDefaults();
void AskSaveUserDefaults();
void AskRestoreUserDefaults();
// The F10 review of the changed settings ("Save & reset").
void ShowSaveResetReview();

// Hot keys. Escape: on the advanced mode's main frame, the Exit Without
// Saving box (discard and leave); in a running dialog, the dialog ends
// without an answer; elsewhere CurrentFrame again. F1 (General Help) and
// F2 (Load Previous Values) only on the advanced mode's main frame; F5
// (Load Optimized Defaults) and F10 (the review) there and on the KY-mode
// page, F10 after committing the KY-mode boot order.
void OnEscapeKey();
void OnHelpKey();
void OnPreviousValuesKey();
void OnDefaultsKey();
void OnSaveKey();

// The standard defaults into the working values without a box (the setup
// service's member), the pages' texts refreshed.
void LoadOptimizedDefaultsNow();

// The box commands (the buttons' handlers call these with their code).
void RunMessageBoxYes(MessageBoxCommand command);
void RunMessageBoxNo(MessageBoxCommand command);

// Notify function of the 5-second timer armed after a successful flash:
// a cold reset.
VOID EFIAPI ColdResetNotify(EFI_EVENT event, VOID* context);

// Writes an edited boot order (`size` bytes) through the working cache
// and to NVRAM. EFI_INVALID_PARAMETER unless it is the same size as the
// current order and a permutation of its entries (nothing is written).
EFI_STATUS StoreEditedBootOrder(const UINT16* order, UINTN size);

// What the commands need of the pages above the dialogs.
struct DialogPageHooks {
  UiNode* (*FrontPage)();
  UiNode* (*BootPriorityPage)();
  UiNode* (*BootOverridePage)();
  // The advanced mode's main frame and its remembered focus.
  bool (*IsAdvancedMainFrame)(const UiNode* page);
  ActionRecord* (*AdvancedFrameFocus)();
  bool (*IsKyModePage)(const UiNode* page);
  // Writes the front page's button order.
  void (*SaveFrontPageOrder)();
  // Writes the favourites ("MyFav") once the settings are saved.
  void (*SaveFavorites)();
  // The KY-mode page's overclocking-profile choice and edited boot order
  // committed; its boot list rebuilt after a defaults load.
  void (*CommitKyModeChoices)();
  void (*RebuildKyModeBootList)();
  // The boot-priority page's edited order, handed over (pool memory the
  // caller frees; null when none was edited).
  UINT16* (*TakeEditedBootOrder)(UINTN* size);
  // Undoes a language change of this run.
  void (*DiscardLanguageChange)();
  // Re-evaluates the rows of CurrentFrame (conditions and value texts).
  void (*RefreshFrameRows)();
  // Whether the row binding flagged CurrentFrame (rows are being bound).
  bool (*FrameRowsBinding)();
  EFI_STATUS (*OpenFlashUtility)();
};
extern DialogPageHooks PageHooks;

}  // namespace gui
