#include "gui/setup/dialogs/password_dialog.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/security/password_hash.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/hdd_password.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/password_page.h"

namespace gui {

namespace {

using engine::ControlInfo;

// ---------------------------------------------------------------------------
// The stored side

UINTN StorageWidth(const ControlInfo* c) { return engine::QuestionStorageWidth(c); }

// The stored bytes of a control's password (at least a hashed field's
// size, zero-filled past the storage), or null. Freed with FreeStored.
UINT8* ReadStored(const ControlInfo* c, UINTN* size) {
  UINTN width = StorageWidth(c);
  *size = fw::Max(width, engine::kPasswordFieldSize) + sizeof(CHAR16);
  auto* stored = static_cast<UINT8*>(fw::PoolAllocZero(*size));
  if (stored && width && EFI_ERROR(engine::ReadQuestionBytes(c, stored, width))) fw::MemZero(stored, *size);
  return stored;
}
void FreeStored(UINT8* stored, UINTN size) {
  if (stored) fw::PoolFreeSecure(stored, size);
}

// The typed text is the control's current password.
bool CurrentMatches(const ControlInfo* c, const CHAR16* text) {
  if (IsHddPasswordControl(c)) return !EFI_ERROR(CheckHddCurrentPassword(c, text));
  UINTN size = 0;
  UINT8* stored = ReadStored(c, &size);
  if (!stored) return false;
  bool match = false;
  UINTN width = StorageWidth(c);
  if (engine::IsEncodedPassword(c)) {
    // The one verify routine: hashed with the stored field's salt,
    // compared in constant time.
    match = width >= engine::kPasswordFieldSize && engine::VerifyPassword(text, stored);
  } else if (width) {
    auto* typed = static_cast<UINT8*>(fw::PoolAllocZero(size));
    if (typed) {
      auto* t = reinterpret_cast<CHAR16*>(typed);
      for (UINTN i = 0; text[i] && i < width / sizeof(CHAR16); ++i) t[i] = text[i];
      match = engine::ConstantTimeEqual(stored, typed, width);
      fw::PoolFreeSecure(typed, size);
    }
  }
  FreeStored(stored, size);
  return match;
}

bool SameText(const CHAR16* a, UINT16 la, const CHAR16* b, UINT16 lb) {
  if (la != lb) return false;
  // No early exit: the time does not tell where two passwords differ.
  CHAR16 diff = 0;
  for (UINT16 i = 0; i < la; ++i) diff = CHAR16(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace

UINT16 PasswordMaxChars(const ControlInfo* c) {
  if (!c || !c->Question) return 0;
  UINTN chars = IsHddPasswordControl(c) ? HddPasswordMaxChars(c) : StorageWidth(c) / sizeof(CHAR16);
  UINT64 maximum = engine::GetQuestionMaximum(c->Question);
  if (maximum && maximum < chars) chars = UINTN(maximum);
  if (engine::IsEncodedPassword(c) && !IsHddPasswordControl(c)) chars = fw::Min(chars, engine::kPasswordMaxChars);
  return UINT16(fw::Min<UINTN>(chars, 0xFFFE));
}

BOOLEAN EditPasswordField(PasswordFields* f, PasswordField field, engine::KeyAction action, CHAR16 c) {
  if (!f || field >= kPasswordFieldCount || !f->MaxChars) return FALSE;
  UINT16& length = f->Length[field];
  if (action == engine::KeyAction::Backspace) {
    if (!length || !f->Text[field]) return FALSE;
    f->Text[field][--length] = 0;
    return TRUE;
  }
  if (c < 0x20 || c > 0x7E) return FALSE;
  // A full field takes no more: nothing is written past MaxChars + 1.
  if (length >= f->MaxChars) return FALSE;
  if (!f->Text[field]) {
    f->Text[field] = static_cast<CHAR16*>(fw::PoolAllocZero((UINTN(f->MaxChars) + 1) * sizeof(CHAR16)));
    if (!f->Text[field]) return FALSE;
  }
  f->Text[field][length++] = c;
  f->Text[field][length] = 0;
  return TRUE;
}

void ClearPasswordField(PasswordFields* f, PasswordField field) {
  if (!f || field >= kPasswordFieldCount) return;
  if (f->Text[field]) fw::PoolFreeSecure(f->Text[field], (UINTN(f->MaxChars) + 1) * sizeof(CHAR16));
  f->Text[field] = nullptr;
  f->Length[field] = 0;
}

void ClearPasswordFields(PasswordFields* f) {
  if (!f) return;
  for (UINT8 i = 0; i < kPasswordFieldCount; ++i) ClearPasswordField(f, PasswordField(i));
}

BOOLEAN HasStoredPassword(const ControlInfo* c) {
  if (!c) return FALSE;
  if (IsHddPasswordControl(c)) return HddCurrentPasswordRequired(c);
  UINTN size = 0;
  UINT8* stored = ReadStored(c, &size);
  if (!stored) return FALSE;
  BOOLEAN set = FALSE;
  if (engine::IsEncodedPassword(c))
    set = engine::ClassifyPasswordField(stored) != engine::PasswordFieldForm::Empty;
  else
    set = (stored[0] | stored[1]) != 0;
  FreeStored(stored, size);
  return set;
}

BOOLEAN CurrentPasswordRequired(const ControlInfo* c) { return HasStoredPassword(c); }

EFI_STATUS StoreControlPassword(const ControlInfo* c, const CHAR16* text, const CHAR16* current) {
  if (!c || !c->Question) return EFI_INVALID_PARAMETER;
  if (!text) text = u"";
  if (IsHddPasswordControl(c)) return StoreHddPassword(c, text, current);
  UINTN width = StorageWidth(c);
  if (!width) return EFI_UNSUPPORTED;
  const bool encoded = engine::IsEncodedPassword(c);
  if (encoded && width < engine::kPasswordFieldSize) return EFI_BAD_BUFFER_SIZE;
  // The stored form: the hashed field of an engine password (zeros clear
  // it), another driver's text zero-filled to the storage width.
  UINTN size = width + sizeof(CHAR16);
  auto* value = static_cast<UINT8*>(fw::PoolAllocZero(size));
  auto* old = static_cast<UINT8*>(fw::PoolAllocZero(size));
  EFI_STATUS status = value && old ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(status)) {
    engine::ReadQuestionBytes(c, old, width);
    if (encoded) {
      if (text[0]) status = engine::StorePasswordInField(text, value);
    } else {
      auto* chars = reinterpret_cast<CHAR16*>(value);
      for (UINTN i = 0; text[i] && i < width / sizeof(CHAR16); ++i) chars[i] = text[i];
    }
  }
  if (!EFI_ERROR(status)) status = engine::WriteQuestionBytes(c, value, width);
  if (!EFI_ERROR(status) && (c->Flags & engine::kControlInteractive)) {
    // The driver of an interactive question sees the new text; a refusal
    // puts the old bytes back.
    engine::SavePasswordTextForCallback(c, text);
    EFI_STATUS answer = engine::InvokeControlCallback(c, c->QuestionId, engine::kCallbackChanging);
    if (EFI_ERROR(answer) && answer != EFI_UNSUPPORTED && answer != EFI_NOT_FOUND) {
      engine::StoreQuestionBytes(c, old, width);
      status = EFI_ABORTED;
    }
  }
  if (value) fw::PoolFreeSecure(value, size);
  if (old) fw::PoolFreeSecure(old, size);
  return status;
}

PasswordCheckResult CheckPasswordDialog(const ControlInfo* c, const PasswordFields& f, BOOLEAN currentRequired) {
  // Every check starts from nothing: an earlier result never stands in.
  if (!c || !c->Question) return PasswordCheckResult::kInvalidNew;
  const CHAR16* current = f.Text[kFieldCurrent] ? f.Text[kFieldCurrent] : u"";
  const CHAR16* fresh = f.Text[kFieldNew] ? f.Text[kFieldNew] : u"";
  const CHAR16* confirm = f.Text[kFieldConfirm] ? f.Text[kFieldConfirm] : u"";
  const UINT16 lc = f.Length[kFieldCurrent], ln = f.Length[kFieldNew], lf = f.Length[kFieldConfirm];
  if (lc) {
    // A wrong current password ends the check: nothing is stored.
    if (!CurrentMatches(c, current)) return PasswordCheckResult::kWrongCurrent;
    if (!ln && !lf) return PasswordCheckResult::kClearRequested;
  } else if (currentRequired || (!ln && !lf)) {
    return PasswordCheckResult::kInvalidNew;
  }
  UINT64 minimum = engine::GetQuestionMinimum(c->Question);
  UINT16 maximum = PasswordMaxChars(c);
  if (ln < minimum || ln > maximum || !SameText(fresh, ln, confirm, lf)) return PasswordCheckResult::kInvalidNew;
  return EFI_ERROR(StoreControlPassword(c, fresh, lc ? current : nullptr)) ? PasswordCheckResult::kStoreFailed
                                                                           : PasswordCheckResult::kStored;
}

// ---------------------------------------------------------------------------
// The dialog

UiNode* PasswordDialogRoot;

namespace {

constexpr UINT32 kNodeRoot = 24;
constexpr UINT32 kCurrentRowIds[] = {29, 30, 31};
constexpr UINT32 kFieldNodeIds[kPasswordFieldCount] = {31, 34, 37};
constexpr UINT32 kCommandPasswordField = 0x10141;

enum class DialogEnd : UINT8 { kOpen, kOk, kCancel };

struct DialogState {
  const ControlInfo* control;
  PasswordFields fields;
  BOOLEAN currentRequired;
  DialogEnd end;
  UiNode* returnPage;
};
DialogState gDialog;

UINT32 PasswordCommand(UINT32 id) {
  if (id == kNodeRoot) return kCommandPasswordRoot;
  if (id == 31 || id == 34 || id == 37) return kCommandPasswordField;
  return id >= 27 ? kCommandText : 0;
}

void ReleasePage() {
  // The boxes' buffers (their masked and typed texts) are wiped as they go.
  ReleaseScreenTree(&PasswordDialogRoot);
}

// The page for this opening, without the current-password row when no
// password is set.
bool BuildPasswordPage(BOOLEAN currentRow) {
  ReleasePage();
  const ScreenTable& source = screens::kPasswordDialogScreen;
  fw::PoolPtr<ScreenNodeRecord> nodes(
      static_cast<ScreenNodeRecord*>(fw::PoolAlloc(source.NodeCount * sizeof(ScreenNodeRecord))));
  if (!nodes) return false;
  fw::MemCopy(nodes.Get(), source.Nodes, source.NodeCount * sizeof(ScreenNodeRecord));
  UINT64 count = source.NodeCount;
  if (!currentRow) RemoveNodeRecords(nodes.Get(), &count, kCurrentRowIds, 3);
  ScreenTable table = source;
  table.Nodes = nodes.Get();
  table.NodeCount = UINT32(count);
  PasswordDialogRoot = BuildNodeTree(table, &PasswordCommand);
  if (!PasswordDialogRoot) return false;
  BuildScreenTree(PasswordDialogRoot);
  return true;
}

PasswordField FieldOfAction(const ActionRecord* a) {
  for (UINT8 i = 0; i < kPasswordFieldCount; ++i) {
    UiNode* n = FindNodeById(PasswordDialogRoot, kFieldNodeIds[i]);
    if (n && n->Action == a) return PasswordField(i);
  }
  return kPasswordFieldCount;
}

void EndDialog(DialogEnd end) {
  gDialog.end = end;
  if (CApplication* app = GetApplication()) app->modalDone = 1;
}

// A box's keys: every character and Backspace (the box asks before it
// takes one), and Enter (9 with the box's text, which is not used: the
// field buffers hold the texts).
void OnFieldEvent(uint64_t userData, uint32_t* event, void* value) {
  if (!event || !IsValidUserData(userData)) return;
  PasswordField field = FieldOfAction(reinterpret_cast<const ActionRecord*>(userData));
  if (field == kPasswordFieldCount || *event == kEventEditing) return;
  if (*event == kEventActivate) {
    // Enter in the confirmation box is Ok (the others move on by
    // themselves).
    if (field == kFieldConfirm) EndDialog(DialogEnd::kOk);
    return;
  }
  // Keys come flagged apart from the event codes.
  if (!(*event & kEventKeyFlag)) return;
  auto action = engine::KeyAction(*event & ~kEventKeyFlag);
  if (action == engine::KeyAction::Backspace) {
    EditPasswordField(&gDialog.fields, field, action, 0);
    return;
  }
  if (!value) return;
  auto* c = static_cast<uint16_t*>(value);
  if (!EditPasswordField(&gDialog.fields, field, action, CHAR16(*c))) *c = kPasswordKeyRefused;
}

// The popup's own keys: Escape is Cancel.
void OnRootEvent(uint64_t, uint32_t* event, void* value) {
  if (!event || *event != KeyEventCode(engine::KeyAction::Escape)) return;
  if (value) *static_cast<uint8_t*>(value) = 1;
  EndDialog(DialogEnd::kCancel);
}

// The three boxes: masked, as long as the question allows, empty, and
// their keys to the dialog.
void PrepareFields() {
  for (UINT8 i = 0; i < kPasswordFieldCount; ++i) {
    UiNode* n = FindNodeById(PasswordDialogRoot, kFieldNodeIds[i]);
    auto* edit = static_cast<CEditControl*>(NodeControl(n));
    if (!edit) continue;
    auto* binding = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
    if (binding) *binding = {kBindingPlain, 0, gDialog.fields.MaxChars};
    edit->SetBindingKind(kBindingPlain);
    edit->SetBinding(binding);
    edit->SetValueKind(kValuePassword);
    edit->SetValue(engine::EngineStrDup(u""));
    edit->ReportPasswordEnter(true);
    edit->SetActivateCallback(&OnFieldEvent);
  }
  if (CControlBase* root = NodeControl(PasswordDialogRoot)) root->SetActivateCallback(&OnRootEvent);
}

UiNode* FirstFieldNode() {
  for (UINT32 id : kFieldNodeIds)
    if (UiNode* n = FindNodeById(PasswordDialogRoot, id)) return n;
  return nullptr;
}

// One run of the page until Ok, Cancel or Escape.
DialogEnd RunPage() {
  CApplication* app = GetApplication();
  if (!app || !BuildPasswordPage(gDialog.currentRequired)) return DialogEnd::kCancel;
  gDialog.end = DialogEnd::kOpen;
  UiNode* first = FirstFieldNode();
  UINT8 outer = ModalDialogActive;
  ModalDialogActive = 1;
  ShowPage(PasswordDialogRoot, first ? first->Action : nullptr);
  PrepareFields();
  app->CancelPointerPress();
  app->RunModalLoop();
  ModalDialogActive = outer;
  return gDialog.end == DialogEnd::kOpen ? DialogEnd::kCancel : gDialog.end;
}

// A box over the dialog; TRUE for its first button (Ok or Yes).
bool Ask(UINT16 title, UINT16 message, UINT8 type) {
  UINT8 answer = 1;
  ShowMessageBoxIds(title, message, type, &answer);
  return answer == 0;
}
constexpr UINT8 kBoxOk = kMessageBoxOk, kBoxYesNo = kMessageBoxYesNo, kBoxOkCancel = 2;

void ShowFrameAgain() {
  UiNode* page = CurrentFrame ? CurrentFrame : gDialog.returnPage;
  if (page) ShowPage(page, CurrentFrame ? FrameFocusAction : nullptr);
}

}  // namespace

BOOLEAN PasswordDialogOpen() { return gDialog.control ? TRUE : FALSE; }

void OpenPasswordDialog(const ControlInfo* control) {
  if (!control || !control->Question || gDialog.control) return;
  gDialog = {};
  gDialog.control = control;
  gDialog.returnPage = CurrentPage;
  gDialog.fields.MaxChars = PasswordMaxChars(control);
  for (bool again = true; again;) {
    again = false;
    gDialog.currentRequired = CurrentPasswordRequired(control);
    DialogEnd end = RunPage();
    PasswordCheckResult result = end == DialogEnd::kOk
                                     ? CheckPasswordDialog(control, gDialog.fields, gDialog.currentRequired)
                                     : PasswordCheckResult::kNone;
    // The boxes go with the page (once the frame is shown again: a box
    // below comes back to a page that exists); the new texts are not
    // needed again.
    ShowFrameAgain();
    ReleasePage();
    ClearPasswordField(&gDialog.fields, kFieldNew);
    ClearPasswordField(&gDialog.fields, kFieldConfirm);
    switch (result) {
      case PasswordCheckResult::kClearRequested:
        if (Ask(fw::str::kStrWarningTitle, fw::str::kStrClearOldPassword, kBoxYesNo)) {
          if (EFI_ERROR(StoreControlPassword(control, u"", gDialog.fields.Text[kFieldCurrent])))
            Ask(fw::str::kStrErrorTitle, fw::str::kStrPasswordNotStored, kBoxOk);
        } else {
          again = true;
        }
        break;
      case PasswordCheckResult::kInvalidNew:
        again = Ask(fw::str::kStrErrorTitle, fw::str::kStrInvalidPassword, kBoxOkCancel);
        break;
      case PasswordCheckResult::kWrongCurrent:
        again = Ask(fw::str::kStrErrorTitle, fw::str::kStrInvalidCurrentPasswordRetry, kBoxYesNo);
        break;
      case PasswordCheckResult::kStoreFailed:
        Ask(fw::str::kStrErrorTitle, fw::str::kStrPasswordNotStored, kBoxOk);
        break;
      default: break;
    }
    ClearPasswordField(&gDialog.fields, kFieldCurrent);
  }
  ClearPasswordFields(&gDialog.fields);
  ShowFrameAgain();
  gDialog = {};
}

// Commands 18 and 19 of a box opened without waiting for its answer. The
// dialog asks its clear and retry questions itself and waits for them (its
// fields must be wiped whatever the answer), so nothing here holds a
// password: both lead back to the frame.
void OnClearPasswordAnswer(bool) { ShowCurrentFrame(); }
void OnRetryPasswordAnswer(bool) { ShowCurrentFrame(); }

// The page's table names its buttons' handlers.
namespace screens {
void PasswordOkHandler() { EndDialog(DialogEnd::kOk); }
void PasswordCancelHandler() { EndDialog(DialogEnd::kCancel); }
void PasswordRootHandler() {}
}  // namespace screens

}  // namespace gui
