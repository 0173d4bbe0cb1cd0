// CSlidingPanelContainer (node type 2005): a panel whose list stays hidden
// until the pointer enters the panel's top-right 20 x 20 corner; the panel
// then slides in from the right (700 ms, ease-in cubic), its list items
// become focusable, and it slides out and hides when the pointer leaves it
// towards the left (the items are then disabled and some view keeps the
// focus). Once closed the panel is hidden until its owner shows it again.
//
// The list (a list layout: 340 picks vertical 0 or horizontal 1, 346 the
// start offset and 347 the spacing, scaled along the direction) may show
// the normal background picture (313, or the set's id 372). Up and Down
// move the focus along the list.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/list_layout.h"
#include "gui/framework/runtime/animation.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kSlidingPanelClass[] = "CSlidingPanelContainer";
inline constexpr uint32_t kPanelSlideMs = 700;
inline constexpr int32_t kPanelCorner = 20;

class CSlidingPanelContainer : public CControlBase {
 public:
  explicit CSlidingPanelContainer(CView* parent);

  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return listView; }

  // CAnimationClient: the slide (id 0) and the base's scroll.
  void Finished(uint32_t id) override;
  void Step(uint32_t id, double eased) override;

  CView* listView = nullptr;
  ListLayout* layout = nullptr;  // the list view holds it
  CAnimation slide;
  uint8_t opening = 0;
  uint8_t animating = 0;
  uint8_t open = 0;
  uint8_t firstTime = 1;
  int32_t restX = 0, restY = 0;
  int32_t startX = 0, startY = 0, endX = 0, endY = 0;

 private:
  void RegisterItems(bool enabled);
};

}  // namespace gui
