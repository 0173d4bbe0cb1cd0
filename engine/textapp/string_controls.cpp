// The text entry controls: string and password, and the engine-string
// boxes the browser shows.
#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/security/password_hash.h"
#include "engine/textapp/control_classes.h"
#include "resources/strings/string_ids.h"

namespace engine {

// Lets the user edit string and password questions in a popup and passes an accepted text on as a
// control message. On both paths Enter on the focused control leads to EditInPopup, where RunEntry
// loops until the popup has a result; a null return leaves the question as it was. The string
// control re-reads its value into a buffer it owns, which Initialize has to allocate before the
// control draws, measures or edits. The password control keeps no text between calls: it reads the
// stored field when it needs it and releases its own password buffers with a wiping free.
void ShowInvalidInputRange() {
  ShowEngineMessageBoxIds(fw::str::kStrErrorTitle, fw::str::kStrInvalidInputRange, kMessageOk);
}
void ShowInvalidPassword() {
  ShowEngineMessageBoxIds(fw::str::kStrErrorTitle, fw::str::kStrInvalidPassword, kMessageOk);
}

namespace {

// Runs an entry popup until Enter or Escape; TRUE for Enter.
BOOLEAN RunEntry(UiEntryPopup* popup) {
  InputAction* input = EngineInputAction();
  if (!input) return FALSE;
  // The popup runs its own input loop, so the page gets no actions until it ends. Each pass draws
  // before it waits, which shows the effect of the last key.
  while (popup->result == UiEntryPopup::Result::Running) {
    input->ClearAction();
    popup->Draw();
    FlushTextScreen();
    if (EFI_ERROR(input->GetAction())) {
      // A failed read is retried while there is a key input. Without one the loop ends with the
      // result still Running, which the caller sees as FALSE, the same as Escape.
      if (!HaveKeyInput()) break;
      continue;
    }
    popup->HandleAction(*input);
  }
  input->ClearAction();
  return popup->result == UiEntryPopup::Result::Accepted;
}

// An entry popup titled `title`, holding `text` at first; on Enter a new
// pool copy of the entry (room for `maxChars` + 1 characters), else null.
// A masked entry's copies are wiped before they are freed.
CHAR16* EditInPopup(const CHAR16* title, const CHAR16* text, UINTN maxChars, BOOLEAN masked) {
  // The caller owns the returned copy. Plain text goes back through PoolFree, password text
  // through FreeText with the same `maxChars`.
  if (maxChars == 0) return nullptr;
  auto* popup = new UiEntryPopup();
  if (!popup) return nullptr;
  CHAR16* result = nullptr;
  if (!EFI_ERROR(popup->Initialize(title, maxChars, masked)) && !EFI_ERROR(popup->SetText(text)) && RunEntry(popup)) {
    result = static_cast<CHAR16*>(fw::PoolAllocZero((maxChars + 1) * sizeof(CHAR16)));
    if (result) EngineStrCpyS(result, maxChars + 1, popup->Text());
  }
  delete popup;
  FlushTextScreen();
  return result;
}

// `chars` is the capacity given to EditInPopup, not the length of the text, so the size matches
// the allocation and the whole buffer is wiped. Null is accepted and the pointer is reset, so a
// second call does nothing.
void FreeText(CHAR16*& text, UINTN chars) {
  if (text) fw::PoolFreeSecure(text, (chars + 1) * sizeof(CHAR16));
  text = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// String

UiStringControl::~UiStringControl() { fw::PoolFree(text_); }

EFI_STATUS UiStringControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  // Clearing the lowest bit keeps whole 16-bit characters: a width of 41 bytes becomes 40, which
  // is 20 characters, and the terminator takes the two extra bytes allocated below.
  storage_ = QuestionStorageWidth(&info) & ~static_cast<UINTN>(1);
  // Every text buffer holds the storage width and a terminator, zeroed.
  text_ = static_cast<CHAR16*>(fw::PoolAllocZero(storage_ + 2));
  return text_ ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Refreshes `text_` from the variable, so a value changed elsewhere shows on the next draw. The
// last line ends the text even when the stored value fills its whole width without a terminator.
void UiStringControl::ReadText() {
  fw::MemZero(text_, storage_ + 2);
  if (storage_) ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage_, text_, FALSE);
  text_[storage_ / 2] = 0;
}

EFI_STATUS UiStringControl::Draw() {
  ReadText();
  BOOLEAN empty = text_[0] == 0;
  EFI_STATUS status = DrawPromptPart(empty);
  // An unsupported prompt ends the drawing before the value is touched; any other status is kept
  // and returned after the value is drawn.
  if (status == EFI_UNSUPPORTED) return status;
  if (!empty) {
    // The highlight needs focus and a control that is not grey; a grey control keeps the grey
    // colour even when it has the focus.
    UINT8 attribute =
        focused && !grey_ ? Attr(SchemeColor(6), SchemeColor(5)) : Attr(grey_ ? 0x08 : SchemeColor(11), background);
    // One row cuts the text at the column's width; with more rows it wraps, up to `height` lines.
    if (height < 2)
      DrawCut(ValueColumn(), row, ValueRoom(), text_, attribute);
    else
      DrawWrappedText(ValueColumn(), row, ValueRoom(), height, text_, attribute);
  }
  return status;
}

EFI_STATUS UiStringControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return Tick();
  if (ReadOnly() || !focused || ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  ReadText();
  CHAR16* title = ControlString(info.HiiHandle, PromptId());
  // The flag covers only the popup. It is down again before the range message or the driver
  // callback runs.
  editing = TRUE;
  CHAR16* entered = EditInPopup(title, text_, storage_ / 2, FALSE);
  editing = FALSE;
  fw::PoolFree(title);
  // Escape: no message, no callback.
  if (!entered) return EFI_SUCCESS;
  UINTN n = EngineStrLen(entered);
  UINT64 minimum = GetQuestionMinimum(info.Question), maximum = GetQuestionMaximum(info.Question);
  // Length zero skips the range check, so a string can always be emptied. With a minimum of 3 and
  // a maximum of 20, two characters are refused and none are accepted.
  if (n && (n < minimum || n > maximum)) {
    fw::PoolFree(entered);
    ShowInvalidInputRange();
    return EFI_ABORTED;
  }
  // The value sent is exactly the storage width: the text, zero-filled.
  auto* value = static_cast<CHAR16*>(fw::PoolAllocZero(storage_ + 2));
  if (!value) {
    fw::PoolFree(entered);
    return EFI_OUT_OF_RESOURCES;
  }
  // With a width of 40 bytes, a 5-character text fills 10 bytes and the other 30 stay zero, so
  // nothing of a longer old value is left behind.
  for (UINTN i = 0; i < n && i < storage_ / 2; ++i) value[i] = entered[i];
  fw::PoolFree(entered);
  // This has to come before SendValue, while the question still holds its old value.
  SaveControlValueForCallback(&info);
  SendValue(value, storage_);
  EFI_STATUS result = EFI_SUCCESS;
  if (Interactive()) {
    SavePasswordTextForCallback(&info, value);
    EFI_STATUS status = InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
    // EFI_UNSUPPORTED from the callback counts as no objection; any other error is reported to the
    // caller as EFI_ABORTED.
    if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) result = EFI_ABORTED;
  }
  fw::PoolFree(value);
  return result;
}

// The height is the larger of what the base class needs and the number of lines the current text
// wraps to, so it can change with the value.
EFI_STATUS UiStringControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  ReadText();
  UINTN a = 1, b = 1;
  UiValueControl::GetControlHeight(frame, &a);
  UINTN frameWidth = frame ? frame->Width : width + 4;
  // The test keeps the unsigned subtraction from wrapping round. A frame 60 wide with the value
  // column at 30 leaves 26 columns; a frame too narrow gets 1. Without a frame the added 4 cancels
  // out, leaving `width` less the value column.
  UINTN room = frameWidth > TextValueColumn() + 4 ? frameWidth - TextValueColumn() - 4 : 1;
  if (text_[0]) CountWrapped(text_, room, &b);
  *lines = fw::Max(a, b);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Password

EFI_STATUS UiPasswordControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  foreground = SchemeColor(8);
  background = SchemeColor(7);
  return EFI_SUCCESS;
}

// Passes TRUE whether or not a password is set, so the row shows the prompt part alone and gives
// no value text.
EFI_STATUS UiPasswordControl::Draw() { return DrawPromptPart(TRUE); }

EFI_STATUS UiPasswordControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  CHAR16* prompt = ControlString(info.HiiHandle, PromptId());
  // Only the prompt decides the height, as no value is drawn beside it. Two columns are taken off
  // the frame's width, and a missing or very narrow frame falls back to the control's own width.
  CountWrapped(prompt, frame && frame->Width > 2 ? frame->Width - 2u : width, lines);
  fw::PoolFree(prompt);
  return EFI_SUCCESS;
}

BOOLEAN UiPasswordControl::HasValue() const {
  UINTN storage = QuestionStorageWidth(&info);
  if (storage == 0) return FALSE;
  // ClassifyPasswordField is given no length, so the buffer is at least one full password field
  // and a narrower question is padded with zeros.
  auto* stored = static_cast<UINT8*>(fw::PoolAllocZero(fw::Max(storage, kPasswordFieldSize)));
  if (!stored) return FALSE;
  ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage, stored, FALSE);
  // A plain password counts as set when its first 16-bit character is not zero, hence the OR of
  // the first two bytes.
  BOOLEAN set = IsEncodedPassword(&info) ? ClassifyPasswordField(stored) != PasswordFieldForm::Empty
                                         : (stored[0] | stored[1]) != 0;
  fw::PoolFreeSecure(stored, fw::Max(storage, kPasswordFieldSize));
  return set;
}

BOOLEAN UiPasswordControl::Matches(const CHAR16* text) const {
  UINTN storage = QuestionStorageWidth(&info);
  if (storage == 0 || !text) return FALSE;
  UINTN size = fw::Max(storage, kPasswordFieldSize);
  auto* stored = static_cast<UINT8*>(fw::PoolAllocZero(size));
  auto* typed = static_cast<UINT8*>(fw::PoolAllocZero(size + 2));
  BOOLEAN match = FALSE;
  if (stored && typed) {
    ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage, stored, FALSE);
    if (IsEncodedPassword(&info)) {
      // The one verify routine: the typed text hashed with the stored
      // field's salt, compared in constant time.
      match = VerifyPassword(text, stored);
    } else {
      auto* t = reinterpret_cast<CHAR16*>(typed);
      // The typed text is laid out as a plain field is stored, cut at the width and zero-filled.
      // For a 40-byte question "ABC" gives 6 bytes and 34 zeros, and comparing the full width
      // makes a stored "ABCD" differ.
      for (UINTN i = 0; text[i] && i < storage / 2; ++i) t[i] = text[i];
      match = ConstantTimeEqual(stored, typed, storage);
    }
  }
  // Either allocation may have failed alone, so each buffer is tested before it is wiped and
  // freed.
  if (stored) fw::PoolFreeSecure(stored, size);
  if (typed) fw::PoolFreeSecure(typed, size + 2);
  return match;
}

EFI_STATUS UiPasswordControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return EFI_UNSUPPORTED;
  if (!focused || ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  editing = TRUE;
  // The result is dropped on purpose of the return below: Enter counts as handled even when the
  // change is refused or given up.
  ChangePassword();
  editing = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS UiPasswordControl::ChangePassword() {
  UINTN storage = QuestionStorageWidth(&info);
  UINTN maxChars = storage / 2;
  // An encoded field holds a hash, so its width does not limit the text alone; kPasswordMaxChars
  // caps it as well.
  if (IsEncodedPassword(&info)) maxChars = fw::Min(maxChars, kPasswordMaxChars);
  if (maxChars == 0) return EFI_SUCCESS;
  UINT64 minimum = GetQuestionMinimum(info.Question), maximum = GetQuestionMaximum(info.Question);
  // For these two variables each entry is folded to upper case, the current password as well as
  // the new one, so "Ab1" and "AB1" are the same password. Folding only one of them would make a
  // correct entry fail.
  BOOLEAN upcase = info.VariableIndex == 5 || info.VariableIndex == 6;
  // Returns a text the caller must release with FreeText, or null on Escape or failure. Each entry
  // starts empty.
  auto ask = [&](UINT16 id) {
    CHAR16* title = ControlString(nullptr, id);
    CHAR16* text = EditInPopup(title, u"", maxChars, TRUE);
    fw::PoolFree(title);
    if (text && upcase)
      for (CHAR16* p = text; *p; ++p)
        if (*p >= u'a' && *p <= u'z') *p = static_cast<CHAR16>(*p - u'a' + u'A');
    return text;
  };
  CHAR16 *current = nullptr, *fresh = nullptr, *confirm = nullptr;
  // Read once before any prompt; it decides whether the current password is asked and whether an
  // empty new one means clearing.
  BOOLEAN set = HasValue();
  // The current password is always asked when one is set (no service may
  // waive it for a setup password).
  if (set) {
    current = ask(fw::str::kStrEnterCurrentPassword);
    if (!current) return EFI_SUCCESS;
    BOOLEAN ok = Matches(current);
    // The typed password is wiped before a message box can hold up the flow.
    FreeText(current, maxChars);
    if (!ok) {
      ShowInvalidPassword();
      return EFI_SUCCESS;
    }
  }
  for (UINTN tries = 0;; ++tries) {
    fresh = ask(fw::str::kStrCreateNewPassword);
    if (!fresh) return EFI_SUCCESS;
    if (fresh[0] || !set) break;
    // An empty text clears a password that is set, once confirmed.
    UINT8 choice = ShowEngineMessageBoxIds(fw::str::kStrWarningTitle, fw::str::kStrClearOldPassword, kMessageYesNo);
    // Choice 0 accepts the clearing and leaves the loop with `fresh` empty. Another answer asks
    // again, until the box is left without a choice or the ninth refusal, when `tries` is 8.
    if (choice == 0) break;
    FreeText(fresh, maxChars);
    if (choice == kNoChoice || tries >= 8) return EFI_SUCCESS;
  }
  UINTN n = EngineStrLen(fresh);
  EFI_STATUS result = EFI_SUCCESS;
  // An empty text skips the range check: with a password set it goes on to clear it, without one
  // it is refused below.
  if (n && (n < minimum || n > maximum)) {
    ShowInvalidInputRange();
  } else if (n == 0 && !set) {
    ShowInvalidPassword();
  } else {
    // Only a new text is typed twice; clearing was already confirmed in the loop.
    if (n) confirm = ask(fw::str::kStrConfirmNewPassword);
    if (n && !confirm) {
      // Escape: nothing changes.
    } else if (n && EngineStrCmp(confirm, fresh) != 0) {
      ShowInvalidPassword();
    } else {
      // The stored form is written first (hashed for the setup
      // passwords); the driver of an interactive question then sees the
      // new text, and a refusal puts the old bytes back.
      auto* old = static_cast<UINT8*>(fw::PoolAllocZero(storage));
      // The old bytes must be read before Callback, which may overwrite them.
      if (old) ReadQuestionBytes(&info, old, storage);
      SavePasswordTextForCallback(&info, fresh);
      if (callback_ && template_) {
        ControlMessage message = *template_;
        message.VariableIndex = info.VariableIndex;
        message.Offset = static_cast<UINT32>(GetQuestionVarOffset(&info));
        // The size is the question's width, not the length of `fresh`, whose buffer can be
        // shorter. A receiver has to stop at the terminator, as OnPasswordMessage does.
        message.DataSize = static_cast<UINT32>(storage);
        message.Data = fresh;
        result = Callback(&message);
      }
      if (!EFI_ERROR(result) && Interactive()) {
        EFI_STATUS status = InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
        // EFI_NOT_FOUND is accepted here besides EFI_UNSUPPORTED; neither undoes the change.
        if (EFI_ERROR(status) && status != EFI_UNSUPPORTED && status != EFI_NOT_FOUND) {
          if (old) StoreQuestionBytes(&info, old, storage);
          result = EFI_ABORTED;
        }
      } else {
        SavePasswordTextForCallback(&info, nullptr);
      }
      if (old) fw::PoolFreeSecure(old, storage);
    }
  }
  // The branches above meet here, so both entries are wiped whatever the outcome; `confirm` may
  // still be null.
  FreeText(fresh, maxChars);
  FreeText(confirm, maxChars);
  return result;
}

}  // namespace engine
