// CIconButtonControl (node type 1022): a focusable button made of a face
// (a picture per state) holding a text label, an optional side icon left
// (layout mode 1) or right (2) of the label, and an optional badge at the
// right edge whose picture changes while the pointer is over it.
//
// Events 9 (callback, valid user data and a focusable view), the value a
// pointer to a UINT32:
//  - 0 on a click within the right-hand 23 pixels (the remove spot) and
//    on Delete;
//  - 3 on the third pointer action elsewhere, on F4 and on Activate.
// Enter is taken with no action. States 1 and 2 take no input.
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeIconButton = 1022;
inline constexpr int32_t kIconButtonRemoveSpot = 23;
inline constexpr uint32_t kIconButtonRemove = 0;
inline constexpr uint32_t kIconButtonOpen = 3;

enum IconButtonProperty : uint32_t {
  kPropIconLabelAnchorX = 312,
  kPropIconLabelAnchorY = 328,
  kPropIconLabelAutoHeight = 330,
  kPropIconLabelAutoSize = 332,
  kPropIconLabelX = 333,
  kPropIconFaceAutoSize = 349,
  kPropIconSideSize = 350,
  kPropIconTextWidth = 351,
  kPropIconLayoutMode = 352,
  kPropIconFocusedTextBackground = 397,
  kPropIconBadgeNormal = 604,
  kPropIconBadgeHovered = 605,
};

class CIconButtonControl : public CControlBase {
 public:
  explicit CIconButtonControl(CView* parent);
  ~CIconButtonControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerButton3(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void UpdateActiveFlag() override;
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  CView* GetContentView() override { return faceView; }
  void UpdateAppearance() override;

  bool HasSideIcon() const;

  CHAR16* valueText = nullptr;  // owned
  CTextObject* label = nullptr;
  CView* faceView = nullptr;
  CView* sideIconView = nullptr;
  CView* badgeView = nullptr;
  uint32_t layoutMode = 0;
  int32_t textWidth = 200;
  uint32_t focusedTextBackground = 0;
  uint32_t normalTextBackground = 0;
  uint8_t savedFaceAlpha = 255;
  uint16_t badgeIds[2] = {};  // normal, pointer over the badge
  bool badgePresent = false;
  bool pointerOverBadge = false;

 private:
  bool InRemoveSpot(int32_t x, int32_t y);
  void Send(uint32_t v);
  void ShowIcon(int slot);
};

}  // namespace gui
