// CDragListLayout: the layout of the drag-reorder list. A single row
// (horizontal) or column (vertical) of items from a margin with a spacing
// between them, whose extent along the axis (first item's start to last
// item's end plus twice the margin; 0 at an end whose item is hidden) the
// list gives its content view. Items are dragged along the axis only: the
// other coordinate is held at the home, and the position is clamped to
// [margin, extent - margin - size] in the content view's coordinates, so a
// scrolled list clamps as an unscrolled one. Exchanges as CDragLayout.
// Items keep the ids their owner gave them.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/drag_layout.h"

namespace gui {

enum : int32_t { kDragListHorizontal = 0, kDragListVertical = 1 };

class CDragListLayout : public CDragLayout {
 public:
  void Arrange(CView* view) override;
  void ChildAdded(CView* view, CView* child) override;
  void OnChildMovedX() override;
  void OnChildMovedY() override;

  bool Vertical() const { return orientation == kDragListVertical; }

  int32_t orientation = kDragListHorizontal;
  int32_t margin = 0;
  int32_t spacing = 0;
  int32_t contentHeight = -1;        // extent of a vertical list
  int32_t contentWidth = -1;         // extent of a horizontal list
  uint16_t ids[kMaxDragItems] = {};  // item ids in the order of the last release

 private:
  void OnMovedAlong(bool vertical);
};

}  // namespace gui
