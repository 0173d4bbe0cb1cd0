// CTooltip: a small white frame holding one text object, which the front
// end fills and moves next to the item it explains. SetText copies the
// text and sizes the frame to the text plus 3 pixels on every side; the
// frame starts hidden.
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/views/element.h"
#include "uefi/types.h"

namespace gui {

inline constexpr char kTooltipClass[] = "CTooltip";
inline constexpr int32_t kTooltipMargin = 3;
inline constexpr int32_t kTooltipTextWidth = 300;

class CTooltip : public CElement {
 public:
  explicit CTooltip(CView* parent);
  ~CTooltip() override;

  void SetText(const CHAR16* text);
  CTextObject* TextObject() const { return text_; }

  void OnMovedX() override;
  void OnMovedY() override;
  void OnResizedWidth() override;

 private:
  CTextObject* text_ = nullptr;  // lives with the frame view
};

}  // namespace gui
