// CDragContainer (node type 2006): tiles in rows that the user rearranges
// with the pointer (CDragLayout). A tile dragged more than half its width
// over a neighbour exchanges places with it; on release the tile settles
// in its slot and the keyboard order of the tiles follows their
// left-to-right positions (rows are not considered; equal x keeps child
// order). At most ten tiles take part (drag_layout.h).
//
// Keys: the tiles are ordinary controls, whose arrow, Home and End keys
// come up as navigation notifications; the container takes those as its
// own keys (Left/Up the previous enabled registration, Right/Down the
// next, End the last, Home the first; no wrap) and passes a notification
// it cannot act on up to its ancestors. The owner is not told of the new
// order: the container sends no events.
//
// Properties: 342/343 margins and 344/345 spacings (times LayoutScaleX or
// LayoutScaleY).
#pragma once

#include <stdint.h>

#include "gui/framework/containers/drag_layout.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kDragContainerClass[] = "CDragContainer";

class CDragContainer : public CControlBase {
 public:
  explicit CDragContainer(CView* parent);

  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnNotify(uint32_t code) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return contentView; }

  CView* contentView = nullptr;   // in the inner view; holds the tiles
  CDragLayout* layout = nullptr;  // held by the content view
};

}  // namespace gui
