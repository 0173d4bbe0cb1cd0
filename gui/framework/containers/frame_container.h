// CFrameContainer (node type 2004): a grouping frame. Its children go into
// a content view arranged by a CRowLayout (margins and spacings from
// properties 342-345, scaled; mode from 407); behind it a decoration view,
// inset 3 pixels at the top and bottom, takes colour 336 while the focus
// is inside the frame and 337 while the pointer is only over it (or the
// frame's view shows the focused picture, 324 or 368 with 373). With
// automatic height the frame follows the layout's content height.
//
// Left and Right move the focus among the frame's children with wrap in
// every layout mode but 0 (which passes them on), Tab does so in mode 1.
// Events to the owner: 3 with a null value when the focus enters the
// frame, 3 with a pointer to the UINT32 3 when it leaves.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/row_layout.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kFrameContainerClass[] = "CFrameContainer";
inline constexpr uint32_t kPropRowLayoutMode = 407;

class CFrameContainer;

// Follows the content view's layout changes (the frame's automatic
// height); the frame forgets it when it goes.
class CFrameHeightListener : public CEventListener {
 public:
  explicit CFrameHeightListener(CFrameContainer* frame) : frame_(frame) {}
  void Invoke() override;
  void Forget() { frame_ = nullptr; }

 private:
  CFrameContainer* frame_;
};

class CFrameContainer : public CControlBase {
 public:
  explicit CFrameContainer(CView* parent);
  ~CFrameContainer() override;

  bool OnKey(engine::KeyAction) override { return false; }
  void OnMovedY() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return contentView; }

  CRowLayout* Layout() const { return layout; }

  CView* decorationView = nullptr;
  CView* contentView = nullptr;
  CRowLayout* layout = nullptr;  // the content view holds it
  int32_t lastContentHeight = -1;
  int32_t layoutMode = 0;
  uint8_t hovered = 0;
  uint8_t focusInside = 0;

 private:
  void ShowHighlight(bool hoverOnly);
  void HideHighlight();
  void MoveFocus(bool backward);
  CFrameHeightListener* heightListener_ = nullptr;
};

}  // namespace gui
