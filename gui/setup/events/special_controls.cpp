/*
 * Carries out what a special control stands for, with the engine supplying both the control's
 * value and the entry that says what to do. An entry with the engine bit goes to EngineAction,
 * which switches on its action code; otherwise the entry's file GUID or paths are launched as an
 * image. Boot items and images run through RunFromSetup, each as a callback with a context on the
 * caller's stack, and neither starts while setup values are changed. The boolean result tells the
 * caller whether the control is finished or its destination page may still open.
 */
#include "gui/setup/events/special_controls.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/control_values.h"
#include "engine/forms/driver_health.h"
#include "engine/security/hdd_security.h"
#include "engine/setup/save.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/events/launches.h"
#include "resources/strings/string_ids.h"

namespace gui {

namespace {

// The engine actions by code (flag bit 0 of the special entry).
enum : UINT32 {
  kActionBootOverride = 1,
  kActionExitCommand = 2,
  kActionNotifyDriver = 3,
  kActionLegacyDevice = 7,
  kActionHddSecurity = 8,
  kActionDriverHealthCount = 16,
  kActionDriverHealthItem = 17,
};

const MessageBoxRecord kLaunchRefusedBox = {0,       fw::str::kStrWarningTitle,       0,
                                            nullptr, fw::str::kStrShellLaunchRefused, {}};
const MessageBoxRecord kLaunchNotFoundBox = {0,       fw::str::kStrErrorTitle,         0,
                                             nullptr, fw::str::kStrLaunchFileNotFound, {}};

// A launch refused while values are changed asks to save and reset first.
bool LaunchBlockedByChanges() {
  // True means the launch must be abandoned: the save-and-reset box has been opened in its place.
  if (!engine::gValuesChanged) return false;
  OpenMessageBox(&kSaveAndResetBox, MessageBoxCommand::SaveAndReset);
  return true;
}

// Carries the arguments in and the verdict out, because the callback itself can return only a
// status. LaunchImages gives EFI_NOT_FOUND for a denied image too, so the caller picks its message
// from the verdict.
struct ImageLaunch {
  const EFI_GUID* file;
  const CHAR16* paths;
  LaunchVerdict verdict;
};

EFI_STATUS LaunchImages(void* context) {
  auto* launch = static_cast<ImageLaunch*>(context);
  launch->verdict = LaunchImageFromSetup(launch->file, launch->paths);
  return launch->verdict == LaunchVerdict::Started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS BootMenuItem(void* context) { return engine::LaunchBootMenuItem(*static_cast<UINT16*>(context)); }

bool EngineAction(engine::ControlInfo* control, ActionRecord* action, const engine::SpecialGuidInfo& entry, UINT16 n) {
  switch (entry.ActionCode) {
    case kActionBootOverride:
      // Both refusals return true, so a boot item that may not start does not open a page instead.
      if (LaunchBlockedByChanges() || engine::gSetupOnlyBootFlow) return true;
      RunFromSetup(&BootMenuItem, &n);
      return true;
    case kActionExitCommand:
      if (n == 12 || n == 13) {
        ShowCurrentFrame();
        BindPopupListToControl(action);
      }
      // Only the low byte selects the command: a value of 0x0102 runs command 2.
      RunExitCommand(n & 0xFF);
      return true;
    case kActionNotifyDriver: engine::NotifyQuestionChanged(control->HiiHandle, control->QuestionId, n); return false;
    case kActionLegacyDevice:
      // The device count is written only when the selection succeeded and left an option selected;
      // otherwise the variable keeps its value.
      if (engine::SelectLegacyBootOption(n) && engine::gSelectedBootOption) {
        UINT16 devices = engine::gSelectedBootOption->LegacyDeviceCount;
        engine::WriteVariableValue(engine::kVarLegacyDeviceCount, 0, sizeof devices, &devices);
      }
      return false;
    case kActionHddSecurity: {
      UINT8 view[engine::kHddViewSize] = {};
      engine::ReadVariableValue(engine::kVarHddSecurity, 0, sizeof view, view, FALSE);
      engine::FillHddSecurityRecord(view, n);
      engine::WriteVariableValue(engine::kVarHddSecurity, 0, sizeof view, view);
      // The view may hold security data, so the stack copy is wiped once it has been written back.
      fw::SecureZero(view, sizeof view);
      return false;
    }
    case kActionDriverHealthCount: engine::UpdateDriverHealthCount(n); return false;
    case kActionDriverHealthItem: engine::ProcessDriverHealthItem(control, n); return false;
    default: return false;
  }
}

}  // namespace

bool SpecialControlAction(engine::ControlInfo* control, ActionRecord* action) {
  if (!control) return false;
  const engine::SpecialGuidInfo* entry = nullptr;
  UINT16 n = engine::GetSpecialControlValue(control, &entry);
  if (n == engine::kNotSpecial || !entry) return false;
  // The engine bit is tested first, so an entry that also has a launch bit set never reaches the
  // launch code.
  if (entry->Actions & engine::kSpecialActionEngine) return EngineAction(control, action, *entry, n);

  const bool fv = (entry->Actions & engine::kSpecialActionFvFile) != 0;
  const bool files = (entry->Actions & engine::kSpecialActionFilePath) != 0;
  if (!fv && !files) return false;
  if (LaunchBlockedByChanges()) return true;
  if (engine::gSetupOnlyBootFlow) return false;
  // The entry's file paths, terminated within the record.
  CHAR16 paths[sizeof entry->Text / sizeof(CHAR16) + 1] = {};
  // The array has one element more than the record's text and starts zeroed, so text that fills
  // the record still ends in a NUL.
  if (files)
    for (UINTN i = 0; i < sizeof entry->Text / sizeof(CHAR16) && entry->Text[i]; ++i) paths[i] = entry->Text[i];
  // The verdict starts as NotFound, so if the callback is not run the user still gets the
  // not-found box.
  ImageLaunch launch = {fv ? &entry->Guid : nullptr, files ? paths : nullptr, LaunchVerdict::NotFound};
  RunFromSetup(&LaunchImages, &launch);
  if (launch.verdict == LaunchVerdict::Denied)
    OpenMessageBox(&kLaunchRefusedBox, MessageBoxCommand::Acknowledge);
  else if (launch.verdict == LaunchVerdict::NotFound)
    OpenMessageBox(&kLaunchNotFoundBox, MessageBoxCommand::Acknowledge);
  return true;
}

}  // namespace gui
