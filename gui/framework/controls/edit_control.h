// CEditControl (node type 1006): edits a text, a password or a number in
// place. It keeps an edit buffer beside the text of the committed value,
// filters keys by value kind and display format, steps numbers with Plus
// and Minus, checks length, range and step on Enter, masks passwords,
// shows a caret while it has the focus, and opens the on-screen keyboard
// on a click (through gEditControlHooks).
//
// Limits: texts (105) and passwords (114) take their minimum and maximum
// length from the plain binding (201); numbers take their range, step and
// format from the numeric binding, and may be as long as the longest of
// their minimum and maximum in the display format (a '-' counts; it can
// be typed first in format 0x00 when the minimum is negative). A box
// without room (maximum length 0, or no value yet) takes no characters.
//
// Events (only with a callback):
//  - 31 (null): the first accepted key or Backspace of an edit, and every
//    Plus or Minus step;
//  - 9 on a commit by Enter: texts and passwords with the edit buffer,
//    numbers with a pointer to the 8-byte value (snapped to the step);
//    passwords only when the owner asked for it (ReportPasswordEnter) and
//    its user data is valid;
//  - passwords: every typed character and Backspace as a key event
//    (kEventKeyFlag with its key action) and a pointer to the UINT16 character, which the owner may change;
//    0 or 0x2000 refuses the key.
// A text out of its length limits comes back silently; a number out of
// range or unparsable comes back after the hooks' invalidInput. The owner
// writes the committed value back with SetValue.
//
// Every buffer that held a password (text, edit buffer, masked buffer) is
// zeroed before it is freed. States 1 and 2 take no input.
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"

namespace gui {

inline constexpr uint32_t kNodeTypeEdit = 1006;

enum EditProperty : uint32_t {
  kPropEditVerticalAlign = 312,
  kPropEditTextX = 333,
  kPropEditAutoCommit = 355,
};

// Bit 0 while an auto-commit text box commits because of Plus, bit 1
// because of Minus (the setup service reports it).
extern uint64_t EditCommitFlags;
inline constexpr uint64_t kEditCommitPlus = 1;
inline constexpr uint64_t kEditCommitMinus = 2;

// The owner's answer to a password key that refuses it.
inline constexpr uint16_t kPasswordKeyRefused = 0x2000;

class CEditControl : public CControlBase {
 public:
  explicit CEditControl(CView* parent);
  ~CEditControl() override;

  void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  // Reads the limits from the binding (set it first).
  void SetValueKind(uint32_t kind) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override;
  void UpdateAppearance() override;

  // Passwords: whether Enter reports 9 (the owner's decision: a password
  // dialog's box does, a box that only collects does not).
  void ReportPasswordEnter(bool on) { reportPasswordEnter = on; }

  bool IsPassword() const { return valueKind == kValuePassword; }
  bool IsText() const { return valueKind == kValueString; }
  bool IsNumber() const { return IsNumberKind(valueKind); }
  // The text being edited (empty without a buffer) and the committed text.
  const CHAR16* EditText() const { return editBuffer ? editBuffer : u""; }
  const CHAR16* CommittedText() const { return text ? text : u""; }
  CTextObject* TextObject() const { return textObject; }

  CHAR16* text = nullptr;  // owned
  CHAR16 maskCharacter = u'*';
  CHAR16* editBuffer = nullptr;    // owned, `capacity` + 1 units
  CHAR16* maskedBuffer = nullptr;  // passwords, same capacity
  uint16_t length = 0;
  uint16_t minLength = 0;
  uint16_t maxLength = 0;
  uint8_t format = kFormatSigned;
  CTextObject* textObject = nullptr;  // lives with the inner view
  bool autoCommit = false;
  bool modified = false;
  bool reportPasswordEnter = false;
  NumberLimits limits = {};
  bool hasLimits = false;

 private:
  bool Accept(engine::KeyAction action, CHAR16 c);
  bool AcceptNumberCharacter(CHAR16* c) const;
  bool TypeCharacter(engine::KeyAction action);
  bool StepValue(bool up);
  bool Commit();
  void CommitNumber();
  // The text back into the edit buffer (masked for passwords), shown.
  void RestoreText();
  // Replaces the edit buffer's contents with `t` (within capacity).
  void FillBuffer(const CHAR16* t);
  void Show();
  void FreeBuffers();
  void FreeText();
  void SizeToText();
  CHAR16 KeyCharacter() const;
  bool KeyHasScan() const;
  void CloseKeyboard();
  uint16_t capacity_ = 0;
};

}  // namespace gui
