// TreeLayout: the layout of a tree node's children view. Every visible
// child (the label first, then the child nodes) goes 20 pixels right of
// the x offset, one below the other from the top margin with the row
// spacing between them; the total height is the span of the visible
// children plus the top margin above and below (none when the span is
// empty). The node hears of every new total (OnTreeHeight).
#pragma once

#include <stdint.h>

#include "gui/framework/containers/item_list.h"
#include "gui/framework/views/layout.h"

namespace gui {

inline constexpr int32_t kTreeIndent = 20;

class TreeLayoutClient {
 public:
  virtual void OnTreeHeight() = 0;

 protected:
  ~TreeLayoutClient() = default;
};

class TreeLayout : public CLayout {
 public:
  void Arrange(CView* view) override;
  void ChildAdded(CView* view, CView* child) override;
  void ChildRemoved(CView* view, CView* child) override;
  void AddItem(CView* child) override { items.Add(child); }
  // Relinks the children: the label (no item) first, then the child nodes
  // in the order they were added; then arranges.
  void Refresh(CView* view) override;

  int32_t xOffset = 0;
  int32_t topMargin = 0;
  int32_t unusedParameter = 0;  // accepted and kept; the tree does not read it
  int32_t rowSpacing = 0;
  int32_t totalHeight = -1;
  ItemList items;
  int32_t childCount = 0;
  int32_t focusedChild = 0;
  TreeLayoutClient* client = nullptr;  // the node; cleared when it goes

 private:
  bool arranging_ = false;
};

}  // namespace gui
