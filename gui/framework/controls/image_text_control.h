// CImageTextControl (node type 1017): an image control with a text drawn
// over its picture, white, at (text x, text y) or centred when both are
// -1 (properties 403, 404). The value is the text (kind 105); an empty
// text keeps the one shown.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/image_control.h"
#include "gui/framework/text/text_object.h"

namespace gui {

inline constexpr uint32_t kNodeTypeImageText = 1017;
inline constexpr uint32_t kPropImageTextX = 403;
inline constexpr uint32_t kPropImageTextY = 404;

class CImageTextControl : public CImageControl {
 public:
  explicit CImageTextControl(CView* parent);

  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;

  CTextObject* textObject = nullptr;
  int32_t textX = -1;
  int32_t textY = -1;
};

}  // namespace gui
