// ListLayout: stacks a view's visible children that take part in layout
// one after the other, from a start offset with a spacing after each,
// vertically (y) or horizontally (x). It records the children added to the
// view; with its apply-order flag set, Refresh relinks the view's children
// in that order first.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/item_list.h"
#include "gui/framework/views/layout.h"

namespace gui {

class ListLayout : public CLayout {
 public:
  // `vertical`: y positions (any value but 0), else x positions.
  explicit ListLayout(int32_t vertical = 1) : orientation(vertical) {}

  void Arrange(CView* view) override;
  void ChildAdded(CView* view, CView* child) override;
  void ChildRemoved(CView* view, CView* child) override;
  void AddItem(CView* child) override { items.Add(child); }
  void Refresh(CView* view) override;

  int32_t orientation;
  int32_t startOffset = 0;
  int32_t spacing = 0;
  ItemList items;
  bool applyOrder = false;

 private:
  bool arranging_ = false;
};

}  // namespace gui
