// CRowLayout: places a view's children in rows, first fit. Each child
// starts at the top-left corner (margin x, margin y) and moves right past
// every placed child it overlaps (spacing x after it), dropping below the
// blocking child (spacing y) when it no longer fits the view's width.
// Children excluded from layout stay where they are and are obstacles;
// hidden children are placed like the others.
//
// Mode 3 fills right to left from the bottom-right corner (10 pixels in
// from the right, 15 between children); a child that no longer fits the
// row moves to a row above it.
//
// The content height (the span of the children from the first one up to
// the first hidden one, plus twice margin y; 0 when the first child is
// hidden or the span is empty; -1 before the first arrange) is what a
// frame with automatic height takes.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/item_list.h"
#include "gui/framework/views/layout.h"

namespace gui {

inline constexpr uint32_t kRowLayoutRightToLeft = 3;

class CRowLayout : public CLayout {
 public:
  void Arrange(CView* view) override;
  void ChildAdded(CView* view, CView* child) override;
  void ChildRemoved(CView* view, CView* child) override;
  void AddItem(CView* child) override { children.Add(child); }
  // Relinks the view's children in the order they were added (children
  // the layout never saw stay in front), then arranges.
  void Refresh(CView* view) override;

  void SetMarginX(int32_t v) { marginX = v; }
  void SetMarginY(int32_t v) { marginY = v; }
  void SetSpacingX(int32_t v) { spacingX = v; }
  void SetSpacingY(int32_t v) { spacingY = v; }

  int32_t marginX = 0;
  int32_t marginY = 0;
  int32_t spacingX = 0;
  int32_t spacingY = 0;
  int32_t contentHeight = -1;
  ItemList children;
  uint32_t mode = 0;

 private:
  bool arranging_ = false;
};

}  // namespace gui
