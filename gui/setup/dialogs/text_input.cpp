#include "gui/setup/dialogs/text_input.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

TextInputState TextInput;

namespace {

// The edit box holds at most this many characters (its length field).
constexpr UINT64 kEditMaximum = 0xFFFF;

UINTN Length(const CHAR16* s) {
  UINTN n = 0;
  while (s && s[n]) ++n;
  return n;
}

// The caller's title and prompt go into two strings of the program's
// package, made once; the page's own 503 and 504 stay as they are.
UINT16 gTitleString;
UINT16 gPromptString;

// A node's text: the caller's string `id` of `handle` copied into
// `*target`, or (null handle) the page's own string.
void SetCallerText(UINT32 nodeId, EFI_HII_HANDLE handle, UINT16 id, UINT16* target) {
  if (!handle) return;
  CHAR16* text = engine::GetEngineHiiString(handle, id);
  if (text) SetProgramString(target, text);
  fw::PoolFree(text);
  if (*target) SetNodeStringId(FindNodeById(TextInputRoot, nodeId), *target);
}

// The edit box's starting text: the caller's, cut to the maximum (a pool
// copy the control takes over).
CHAR16* StartText() {
  UINTN n = Length(TextInput.Text);
  if (n > TextInput.MaxLength) n = UINTN(TextInput.MaxLength);
  auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
  if (copy) fw::MemCopy(copy, TextInput.Text, n * sizeof(CHAR16));
  return copy;
}

void PrepareEditBox() {
  UiNode* edit = FindNodeById(TextInputRoot, 36870);
  CControlBase* c = NodeControl(edit);
  if (!c) return;
  auto* binding = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
  if (binding) {
    UINT64 max = TextInput.MaxLength < kEditMaximum ? TextInput.MaxLength : kEditMaximum;
    *binding = {kBindingPlain, 0, uint16_t(max)};
    c->SetBindingKind(kBindingPlain);
    c->SetBinding(binding);
  }
  c->SetValueKind(kValueString);
  c->SetValue(StartText());
}

void CloseTextInput() {
  EndModalDialog();
  ModalDialogActive = 0;
}

}  // namespace

void CommitTextInput(const CHAR16* edited) {
  if (!TextInput.Text || !edited) return;
  UINTN n = Length(edited);
  if (n > TextInput.MaxLength) n = UINTN(TextInput.MaxLength);
  fw::MemCopy(TextInput.Text, edited, n * sizeof(CHAR16));
  TextInput.Text[n] = 0;
}

EFI_STATUS ShowTextInputPage(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16* text,
                             UINT64 maxLength) {
  if (!text) return EFI_INVALID_PARAMETER;
  TextInput = {text, maxLength};
  if (BuildTextInputPage()) {
    SetCallerText(36868, hiiHandle, titleId, &gTitleString);
    SetCallerText(36869, hiiHandle, promptId, &gPromptString);
    // The box's text and limit come from the caller, after the page's own
    // refresh (which knows no text for it).
    RunModalPage(TextInputRoot, FindNodeById(TextInputRoot, 36870), &PrepareEditBox);
    // The edited text lives in the box until the page goes: released now,
    // its buffers zeroed (an edit box may have held a secret).
    if (auto* edit = static_cast<CEditControl*>(NodeControl(FindNodeById(TextInputRoot, 36870)))) {
      if (edit->editBuffer) fw::SecureZero(edit->editBuffer, Length(edit->editBuffer) * sizeof(CHAR16));
      if (edit->text) fw::SecureZero(edit->text, Length(edit->text) * sizeof(CHAR16));
    }
    ReleaseScreenTree(&TextInputRoot);
    ShowCurrentFrame();
  }
  TextInput = {};
  return EFI_SUCCESS;
}

namespace screens {

// Enter in the box (its text) or Escape in it.
void TextInputEditHandler() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventActivate && e.value) CommitTextInput(static_cast<const CHAR16*>(e.value));
  CloseTextInput();
}

// Ok commits the box as Enter does (Escape on it closes without).
void TextInputOkHandler() {
  if (CurrentActivation().event == kEventDismiss) return CloseTextInput();
  if (CControlBase* edit = NodeControl(FindNodeById(TextInputRoot, 36870)))
    if (!edit->OnKey(engine::KeyAction::Enter)) CloseTextInput();
  // A text the box refused (too short or long) leaves the page open.
}

void TextInputCloseHandler() { CloseTextInput(); }
// Escape on the page: closed, the buffer as it was.
void TextInputRootHandler() {
  if (CurrentActivation().event == kEventDismiss) CloseTextInput();
}

}  // namespace screens
}  // namespace gui
