// The control classes of the text-mode browser behind the class table
// (text_controls.h): the classes' own fields and the helpers they share.
#pragma once

#include "engine/textapp/text_controls.h"
#include "engine/textui/list_popup.h"
#include "engine/textui/popups.h"

namespace engine {

// A pool text of a string of the control's package (or the engine's);
// null when it cannot be had.
CHAR16* ControlString(EFI_HII_HANDLE handle, UINT16 id);
// Draws text in at most `columns` cells from (column, row); a longer text
// keeps what fits in columns - 3 and ends in "...".
void DrawCut(UINTN column, UINTN row, UINTN columns, const CHAR16* text, UINT8 attribute);
// Blanks `columns` cells.
void DrawBlanks(UINTN column, UINTN row, UINTN columns, UINT8 attribute);
inline UINT8 Attr(UINT8 foreground, UINT8 background) {
  return static_cast<UINT8>((foreground & 0x0F) | (background & 0xF0));
}

// Label, action and reset button: the prompt alone.
class UiLabelControl : public UiControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;

 protected:
  virtual UINT16 TextId() const;
  UINT8 focusFg_ = 0x0F, focusBg_ = 0x70;
};
class UiActionControl : public UiLabelControl {
 public:
  EFI_STATUS HandleAction(InputAction& action) override;

 protected:
  UINT16 TextId() const override { return PromptId(); }
};
class UiResetButtonControl : public UiActionControl {
 public:
  EFI_STATUS HandleAction(InputAction& action) override;
};

// TEXT: the prompt and the second text, never focused.
class UiTextControl : public UiControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS SetFocus(BOOLEAN) override { return EFI_UNSUPPORTED; }
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;
};

// REF: a pointer in the margin and the prompt; Enter goes to its page.
class UiSubmenuControl : public UiControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;
};

// The value controls: the prompt left, the value from the value column.
class UiValueControl : public UiControl {
 public:
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;

 protected:
  // The prompt in its colours: focused ? output 10 : output 11; grey when
  // greyed out. Returns 3 for a greyed-out control, EFI_UNSUPPORTED when
  // it is not shown, else 0.
  EFI_STATUS DrawPromptPart(BOOLEAN highlight);
  UINTN ValueColumn() const { return column + TextValueColumn(); }
  UINTN ValueRoom() const { return width > TextValueColumn() ? width - TextValueColumn() : 1; }
  BOOLEAN ReadOnly() const { return (info.Flags & kControlReadOnly) != 0; }
  BOOLEAN Interactive() const { return (info.Flags & kControlInteractive) != 0; }
  // The tick rule of the value controls: countdown while nothing edits,
  // the value re-read at expiry.
  EFI_STATUS Tick();
  BOOLEAN grey_ = FALSE;
};

// NUMERIC: typed digits (decimal or hex), '+' and '-' by the step.
class UiNumericControl : public UiValueControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  UINT64 Value() const { return value_; }

  // One rule per base for the range test, the clamp and the step: signed
  // decimal compares as signed numbers of the storage width, the other
  // bases as unsigned 64-bit numbers.
  BOOLEAN InRange(UINT64 v) const;
  UINT64 Clamp(UINT64 v) const;
  // v + step or v - step, saturating at the bounds (and never wrapping);
  // FALSE when v stays.
  BOOLEAN Step(UINT64* v, BOOLEAN up) const;
  void Format(UINT64 v, CHAR16* out, UINTN capacity) const;
  BOOLEAN Parse(const CHAR16* text, UINT64* v) const;

 private:
  EFI_STATUS Commit();
  void ReadValue();
  INT64 Signed(UINT64 v) const;
  UINT64 min_ = 0, max_ = 0, step_ = 0, value_ = 0;
  UINT8 base_ = 10;  // 16, 10, or 32 (signed decimal)
  UINTN storage_ = 1;
  CHAR16 text_[24] = {};
  CHAR16 backup_[24] = {};
  UINTN maxLength_ = 4;
};

// DATE and TIME: three fields edited one at a time.
class UiDateTimeControl : public UiValueControl {
 public:
  explicit UiDateTimeControl(BOOLEAN isTime) : isTime_(isTime) {}
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS SetFocus(BOOLEAN focus) override;
  UINTN Field() const { return field_; }

  // The fields' limits: month 1-12, day up to the month's length, year
  // 1900-9999; hour below 24, minute and second below 60.
  static BOOLEAN DateValid(const EFI_TIME& t);
  static BOOLEAN TimeValid(const EFI_TIME& t);

 private:
  EFI_STATUS KeyAction_(KeyAction what, CHAR16 character);
  void FieldStep(EFI_TIME* t, BOOLEAN up) const;
  EFI_STATUS CommitTyped();
  UINT16 FieldValue(const EFI_TIME& t) const;
  BOOLEAN isTime_;
  UINTN field_ = 0;
  CHAR16 typed_[5] = {};
  EFI_TIME time_{};
};

// STRING: the stored text; Enter edits it in an entry popup.
class UiStringControl : public UiValueControl {
 public:
  ~UiStringControl() override;
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;

 private:
  // The stored text into text_ (storage width + 2 bytes, zeroed).
  void ReadText();
  CHAR16* text_ = nullptr;
  UINTN storage_ = 0;
};

// PASSWORD: the prompt; Enter asks for the current, new and confirmed
// password.
class UiPasswordControl : public UiValueControl {
 public:
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;
  EFI_STATUS ChangePassword();
  // TRUE when the control's stored password is set.
  BOOLEAN HasValue() const;
  BOOLEAN Matches(const CHAR16* text) const;
};

// ONE_OF and CHECKBOX: "[option]"; Enter opens the options, '+' and '-'
// step through them.
class UiOneOfControl : public UiValueControl {
 public:
  ~UiOneOfControl() override;
  EFI_STATUS Initialize(const ControlInfo* record) override;
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;
  UINTN Selected() const { return selected_; }
  UINTN OptionCount() const { return count_; }
  BOOLEAN PopupOpen() const { return popup_ != nullptr; }

 protected:
  EFI_STATUS LoadOptions();
  // Selects the stored value's option; `repair` writes a fallback (the
  // default's option, else the smallest value) for a stored value that
  // matches none.
  void Sync(BOOLEAN repair);
  EFI_STATUS Commit();
  EFI_STATUS MoveOrderEntry(BOOLEAN up);
  void ClosePopup();
  static EFI_STATUS OnPopupDone(VOID* container, UiControl* control, ControlMessage* message);
  EFI_HII_HANDLE optionHandle_ = nullptr;
  UINT16* ids_ = nullptr;
  UINT64* values_ = nullptr;
  UINTN count_ = 0;
  UINTN selected_ = 0;
  UiListPopup* popup_ = nullptr;
};

// ORDERED_LIST: one row per option in the stored order; in its popup '+'
// and '-' move the highlighted option.
class UiOrderedListControl : public UiOneOfControl {
 public:
  EFI_STATUS Draw() override;
  EFI_STATUS HandleAction(InputAction& action) override;
  EFI_STATUS GetControlHeight(const TextFrameLayout* frame, UINTN* lines) override;

 private:
  void SyncOrder();
  EFI_STATUS CommitOrder();
  EFI_STATUS MoveOption(BOOLEAN up);
  UINTN elementWidth_ = 1;
};

// The text of one-of option `i` of a control (null when it cannot be had).
CHAR16* OptionText(EFI_HII_HANDLE handle, const UINT16* ids, UINTN count, UINTN i);

}  // namespace engine
