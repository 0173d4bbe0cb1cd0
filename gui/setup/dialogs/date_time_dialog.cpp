#include "gui/setup/dialogs/date_time_dialog.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/calendar.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "screens/date_time.h"

namespace gui {

EFI_TIME EditedDateTime;
UiNode* DateTimePage;
UINT8 DateTimeLive;

namespace {

constexpr UINT32 kCommandDateTimeRoot = 0x10100;
constexpr UINT32 kCommandFieldFirst = 0x10020;  // year, month, day, hour, minute, second
constexpr UINT32 kCommandFieldLast = 0x10025;
constexpr UINT32 kCommandDateTimeButton = 0x10015;
constexpr UINT32 kCommandDateTimeLabel = 0x10013;
// The fields' binding: a 16-bit signed range of the dialog's own (the
// edit box reads its limits by this kind).
constexpr UINT32 kFieldBinding = kBindingS16;
constexpr UINT16 kErrorTitle = 71;
constexpr UINT16 kClockNotSetText = 9503;

UINT32 DateTimeCommand(UINT32 nodeId) {
  switch (nodeId) {
    case kDateTimeRootId: return kCommandDateTimeRoot;
    case 40967: return kCommandFieldFirst;
    case 40970: return kCommandFieldFirst + 1;
    case 40973: return kCommandFieldFirst + 2;
    case 40977: return kCommandFieldFirst + 3;
    case 40980: return kCommandFieldFirst + 4;
    case 40983: return kCommandFieldLast;
    case 40985:
    case 40986: return kCommandDateTimeButton;
    case 40961:
    case 40962:
    case 40965:
    case 40975:
    case 40984: return 0;
    default: return kCommandDateTimeLabel;
  }
}

bool IsField(const UiNode* node) {
  return node && node->Action && node->Action->Kind == kActionGuiItem && node->Action->Command >= kCommandFieldFirst &&
         node->Action->Command <= kCommandFieldLast;
}

UINT16 FieldNumber(UINT32 command) {
  const EFI_TIME& t = EditedDateTime;
  switch (command - kCommandFieldFirst) {
    case 0: return t.Year;
    case 1: return t.Month;
    case 2: return t.Day;
    case 3: return t.Hour;
    case 4: return t.Minute;
    default: return t.Second;
  }
}

// A field's value: its number as the 64-bit block number edit boxes read.
CHAR16* FieldText(const UiNode* node, UINT32* length) {
  if (!IsField(node)) return nullptr;
  auto* block = static_cast<CHAR16*>(fw::PoolAllocZero(5 * sizeof(CHAR16)));
  if (!block) return nullptr;
  fw::StoreUnaligned<UINT64>(block, FieldNumber(node->Action->Command));
  *length = 4;
  return block;
}

// What a field takes: any number of its width (the store clamps it, so
// that 2100 typed as the year gives the clock's last year, not a refusal).
void* FieldBinding(const UiNode* node) {
  if (!IsField(node) || node->BindingKind != kFieldBinding) return nullptr;
  auto* b = static_cast<S16Binding*>(fw::PoolAllocZero(sizeof(S16Binding)));
  if (!b) return nullptr;
  b->kind = kBindingS16;
  b->minimum = 0;
  b->maximum = node->Action->Command == kCommandFieldFirst ? 9999 : 99;
  b->step = 1;
  return b;
}

// The clock into the record; a clock that cannot be read leaves the
// record as it was.
bool ReadClock() {
  EFI_TIME t = {};
  if (!fw::gRuntimeServices || EFI_ERROR(fw::gRuntimeServices->GetTime(&t, nullptr))) return false;
  EditedDateTime = t;
  return true;
}

void RefreshFields() {
  if (!DateTimePage) return;
  MarkNodeTextsForRefresh(DateTimePage);
  ProcessPendingNodeWork(DateTimePage);
}

void BackToFrame() {
  if (CurrentFrame) ShowPage(CurrentFrame, FrameFocusAction);
}

}  // namespace

bool IsDateTimeDialog(const UiNode* page) { return page && page == DateTimePage; }

UiNode* BuildDateTimePage() {
  UiNode* root = BuildNodeTree(screens::kDateTimeScreen, &DateTimeCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  for (UiNode* n = root; n; n = NextNodeInTree(root, n))
    if (IsField(n)) n->BindingKind = kFieldBinding;
  return root;
}

void ShowDateTimeDialog() {
  DateTimeLive = 1;
  // A clock that cannot be read shows a zeroed time: Save refuses it
  // until the user gives every field.
  if (!ReadClock()) EditedDateTime = {};
  ReleaseDateTimeDialog();
  AddGuiValueTextProvider(&FieldText);
  AddGuiBindingProvider(&FieldBinding);
  DateTimePage = BuildDateTimePage();
  if (DateTimePage) ShowPage(DateTimePage, nullptr);
}

EFI_STATUS SaveEditedDateTime() {
  EFI_TIME t = EditedDateTime;
  if (t.Year < kRtcFirstYear || t.Year > kRtcLastYear || !engine::IsValidDate(t.Year, t.Month, t.Day) || t.Hour > 23 ||
      t.Minute > 59 || t.Second > 59)
    return EFI_INVALID_PARAMETER;
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  return fw::gRuntimeServices->SetTime(&t);
}

void ReleaseDateTimeDialog() {
  if (!DateTimePage) return;
  ForgetShownPage(DateTimePage);
  DestroyNodeWidgets(DateTimePage);
  ReleaseScreenTree(&DateTimePage);
}

namespace screens {

// Every second: the fields follow the clock until the user types.
void OnDateTimeTick() {
  if (DateTimeLive && ReadClock()) RefreshFields();
}

// A field began editing (the clock is no longer followed), committed (its
// number is stored: the fields show the record again), or was left with
// Escape (the dialog ends as Cancel does).
void OnDateTimeFieldEvent() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventEditing) {
    DateTimeLive = 0;
  } else if (e.event == kEventDismiss) {
    BackToFrame();
  } else {
    RefreshFields();
  }
}

void OnDateTimeSave() {
  if (!EFI_ERROR(SaveEditedDateTime())) {
    BackToFrame();
    return;
  }
  // The clock keeps its time: say so, and stay in the dialog.
  UINT8 answer = 0;
  ShowMessageBoxIds(kErrorTitle, kClockNotSetText, 1, &answer);
  if (DateTimePage) ShowPage(DateTimePage, nullptr);
}

void OnDateTimeCancel() { BackToFrame(); }

}  // namespace screens

}  // namespace gui
