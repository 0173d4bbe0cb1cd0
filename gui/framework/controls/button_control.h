// CButtonControl (node type 1002): the clickable control. It shows the text
// form of its value on a holder view, optionally an icon beside or above
// the text (layout modes 1 left, 2 right, 3 above), and per visual state a
// background picture or colour, a text colour and a text background.
//
// Events (only with a callback, valid user data and a focusable view; the
// value points to a UINT32):
//  - 9 (value null) on a click, Enter or Activate; with "activate on
//    focus" on gaining the focus instead, and clicks are then ignored;
//    property 399 sends it also from a view that is not focusable;
//  - 26 (1) on focus gained, 27 (0) on focus lost;
//  - with hover reports (401): 28 (0) on entering, 29 (1) on leaving, on
//    losing the focus and before every 9.
// States 1 and 2 take no pointer input; state 1 and the disabled look draw
// the disabled colours.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeButton = 1002;

enum ButtonProperty : uint32_t {
  kPropHolderAutoSize = 349,
  kPropIconSize = 350,
  kPropLayoutWidth = 351,
  kPropLayoutMode = 352,
  kPropActivateOnFocus = 392,
  kPropTextBackground = 396,
  kPropFocusedTextBackground = 397,
  kPropActivateWhenNotFocusable = 399,
  kPropHoverReports = 401,
  kPropTextAutoHeight = 406,
};

enum : uint32_t { kButtonTextOnly = 0, kButtonIconLeft = 1, kButtonIconRight = 2, kButtonIconAbove = 3 };

class CButtonControl;

// The button's click action: a deferred-call functor whose invocation
// fires the button.
class CButtonClickAction : public CEventListener {
 public:
  explicit CButtonClickAction(CButtonControl* button) : button_(button) {}
  void Invoke() override;
  void Forget() { button_ = nullptr; }

 private:
  CButtonControl* button_;
};

class CButtonControl : public CControlBase {
 public:
  explicit CButtonControl(CView* parent);
  ~CButtonControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void UpdateActiveFlag() override;
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return holderView; }
  void UpdateAppearance() override;

  // Sends 29 (hover reports) and 9 as the conditions allow.
  void Fire();
  // Lays out `text` without touching the value (the pickers' dates).
  void SetText(const CHAR16* text);
  void SetHoveredImage(uint32_t size, const void* guid, uint16_t id);
  void SetFocusedImage(uint32_t size, const void* guid, uint16_t id);

  bool HasIcon() const;
  CTextObject* TextObject() const { return textObject; }
  const CHAR16* GetText() const { return text ? text : u""; }

  CHAR16* text = nullptr;  // owned
  CTextObject* textObject = nullptr;
  CView* holderView = nullptr;
  CView* iconView = nullptr;
  uint32_t layoutMode = kButtonTextOnly;
  uint32_t layoutWidth = 200;
  bool activateOnFocus = false;
  uint32_t focusedTextBackground = 0;
  uint32_t textBackground = 0;
  uint16_t holderAlpha = 255;
  bool activateWhenNotFocusable = false;
  bool hoverReports = false;
  CButtonClickAction* clickAction = nullptr;

 private:
  void LayOut(const CHAR16* text, bool fromValue);
  bool CanSend() const;
};

}  // namespace gui
