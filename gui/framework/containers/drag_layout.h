// CDragLayout: the layout of the drag-reorder container, and the drag
// machinery the drag-reorder list shares (CDragListLayout derives from it).
//
// Arrange flows the visible children in rows (margins 342/343, spacings
// 344/345). Every child added becomes a draggable item: its widget's drag
// mode goes on (a press raises it to the front and the drag tracker moves
// it with the pointer) and three listeners on its view follow it. While an
// item is dragged, moves are clamped inside the parent (in the parent's
// own coordinates) and, once the item has passed more than half its width
// over a neighbour, the two exchange places: the neighbour takes the
// dragged item's slot (its home), the dragged item owns the neighbour's.
// Settle puts the dropped item into its slot; ComputeOrder gives the
// items by position.
//
// Bounds: at most kMaxDragItems items are tracked. A child added beyond
// that is refused: it stays an ordinary child (shown, not draggable, not
// in the order). The count is always the number of tracked items that are
// still children; a child removed leaves the table, and every loop runs
// over the live items only. The order is kept by a flag per item, so
// items with equal ids or positions are all placed once.
//
// The layout names views without holding them: items leave the table
// through ChildRemoved (the parent's RemoveChild calls it before the
// child goes), and the listeners forget the layout when it goes.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/layout.h"

namespace gui {

class CView;
class CDragLayout;

inline constexpr uint32_t kMaxDragItems = 10;

// One of the three deferred reactions to an item's changes; the layout
// owns one of each and registers it on every item.
class CDragLayoutListener : public CEventListener {
 public:
  enum Kind { kMovedX, kMovedY, kRaised };
  CDragLayoutListener(CDragLayout* layout, Kind kind) : layout_(layout), kind_(kind) {}
  void Invoke() override;
  void Forget() { layout_ = nullptr; }

 private:
  CDragLayout* layout_;
  Kind kind_;
};

class CDragLayout : public CLayout {
 public:
  CDragLayout();
  ~CDragLayout() override;

  void Arrange(CView* view) override;
  void ChildAdded(CView* view, CView* child) override;
  void ChildRemoved(CView* view, CView* child) override;

  // The listeners' work. Each acts on the dragged item, not on the child
  // that fired, and only while that item's widget is being dragged.
  virtual void OnChildMovedX();
  virtual void OnChildMovedY();
  // The frontmost visible item becomes the dragged one, its position its
  // home; an exchange also moves the home to the slot taken over.
  void OnChildRaised();

  // The dragged item to the slot it owns now: the one taken over in an
  // exchange, else its home. Nothing when no home was recorded.
  void Settle();
  // The items in order of their x (y when `vertical`), the earliest in
  // child order on a tie, hidden ones too when `withHidden`; returns how
  // many were written to `out` (room for kMaxDragItems).
  uint32_t ComputeOrder(CView** out, bool vertical, bool withHidden) const;

  bool Tracks(const CView* v) const { return IndexOf(v) >= 0; }
  uint32_t Count() const { return count; }
  CView* Item(uint32_t i) const { return i < count ? items[i] : nullptr; }

  CView* dragged = nullptr;  // the item being dragged: the frontmost visible
  CView* parent = nullptr;   // the view the layout arranges
  int32_t homeX = 0, homeY = 0;
  int32_t targetX = 0, targetY = 0;
  uint8_t recordPending = 1;  // the home is to be taken from the dragged item
  uint8_t exchanged = 0;      // an exchange since the home was last recorded
  int32_t marginX = 0, marginY = 0;
  int32_t spacingX = 0, spacingY = 0;
  CView* items[kMaxDragItems] = {};  // in the order they were added
  uint32_t count = 0;
  CView* order[kMaxDragItems] = {};  // the order computed on the last release

 protected:
  int32_t IndexOf(const CView* v) const;
  // True while the dragged item is visible, tracked and held by its tracker.
  bool DragActive() const;
  // Makes the child a draggable item (pointer, layout exclusion, drag mode,
  // listeners); false when the table is full or it is tracked already.
  bool Track(CView* child, int32_t axisMode);
  // Exchange along one axis, measured from the home: backward once the
  // dragged item has moved half its extent towards an item before its home,
  // forward once it has passed half an item after it.
  void ExchangeAlong(bool vertical);
  // Clamps the dragged item's position on an axis inside [margin, extent -
  // margin - size]; true when it moved it.
  bool ClampAlong(bool vertical, int32_t margin);

 private:
  void Exchange(CView* q);
  CDragLayoutListener* listeners_[3] = {};
};

}  // namespace gui
