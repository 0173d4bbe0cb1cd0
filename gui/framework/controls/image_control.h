// CImageControl (node type 1005): a picture per visual state from the
// control's image files (313, 324, 326, 327) or image slots (367-376),
// on a main view, with the hovered picture on a hover view drawn over it.
// Without a hovered picture hovering changes nothing; a disabled control
// without a disabled picture (no property sets one) shows its normal
// picture. A picture id of 0 is never shown (the view keeps what it had).
// States 1 and 2 take no pointer input.
#pragma once

#include <stdint.h>

#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeImage = 1005;

class CImageControl : public CControlBase {
 public:
  explicit CImageControl(CView* parent);

  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return mainView; }
  void UpdateAppearance() override;

  // Shows the visual state's picture (file, else slot with an id) on a
  // view; false when the state has none.
  bool ShowStatePicture(CView* view, uint32_t visual);

  CView* mainView = nullptr;
  CView* hoverView = nullptr;
  bool disabledPicturePresent = false;
  bool hoverPicturePresent = false;
};

}  // namespace gui
