// CComboControl (node type 1008): the drop-down selector. It shows the
// text of the selected option of an option-list binding (value kind 106,
// binding 202) beside a push button; the button, a click or Enter opens a
// pop-up list box (CListBoxControl) under the control (above it when it
// would not fit in its page); choosing a line closes it and reports the
// index. Plus and Minus choose the next or previous option without
// opening. A three-option list whose third option is a message marker
// shows the marker's message (in its colour, without frame, glow and
// button) instead.
//
// The value and the binding are the list box's (it frees them); the
// selector keeps pointers only. While the list is open GuiRefreshAllowed
// is 0.
//
// Events: 9 with a pointer to the UINT32 index of the chosen option (when
// a callback is set). States 1 and 2 take no input.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/button_control.h"
#include "gui/framework/controls/list_box_control.h"
#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeCombo = 1008;

enum ComboProperty : uint32_t {
  kPropComboTextX = 333,
  kPropComboTextInset = 334,
  kPropComboOpenUpward = 391,
  kPropComboButtonHeight = 512,
  kPropComboButtonWidth = 513,
};

class CComboControl : public CControlBase {
 public:
  explicit CComboControl(CView* parent);
  ~CComboControl() override;

  void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t) override {}
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValueKind(uint32_t kind) override;
  void SetBindingKind(uint32_t kind) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  void SetBinding(void* record) override;
  CView* GetContentView() override { return textObject ? textObject->GetView() : nullptr; }
  void UpdateAppearance() override;

  void OpenList();
  void CloseList();
  static void OnButtonEvent(uint64_t userData, uint32_t* event, void* value);
  static void OnListEvent(uint64_t userData, uint32_t* event, void* value);

  const CHAR16* DisplayText() const { return displayText ? displayText : u""; }

  CTextObject* textObject = nullptr;
  CButtonControl* button = nullptr;
  CListBoxControl* listBox = nullptr;
  CHAR16* displayText = nullptr;  // owned
  bool open = false;
  bool messageMode = false;
  uint32_t savedTextColors[4] = {};  // normal, focused, disabled, hovered
  bool openUpward = true;
  // The ancestors the open list raised to the front (so that it draws over
  // the rows after its own), each with the sibling it followed: closing
  // puts them back, since the row list lays its rows out in child order.
  struct Raised {
    CView* view = nullptr;
    CView* after = nullptr;  // held while the list is open
  };
  Raised raised[2];

 private:
  int32_t ListY();
  void Raise(int slot, CView* view);
  void PutRaisedBack();
  void SetDisplay(const CHAR16* t, uint32_t n);
};

}  // namespace gui
