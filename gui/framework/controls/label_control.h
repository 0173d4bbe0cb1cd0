// CLabelControl (node type 1001): static text. It shows the text form of
// its value through a text object on its inner view, sizes itself to the
// text when its view is auto-sized, colours text and background by visual
// state, and reports a click with event 32 (value null) whenever a
// callback is set, whatever the user data. States 1 and 2 take no pointer
// input. No key handling of its own.
//
// An empty value text clears the text shown (and an auto-sized label
// takes width and height 0).
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeLabel = 1001;
inline constexpr uint32_t kPropFixedHeight = 402;

class CLabelControl : public CControlBase {
 public:
  explicit CLabelControl(CView* parent);
  ~CLabelControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override;
  // The text object's view (null without one).
  CView* TextView() const;
  void UpdateAppearance() override;

  CTextObject* TextObject() const { return textObject; }
  const CHAR16* GetText() const { return text ? text : u""; }

  CHAR16* text = nullptr;  // owned
  uint16_t textLength = 0;
  CTextObject* textObject = nullptr;  // lives with the inner view
  uint16_t fixedHeight = 0;
};

}  // namespace gui
