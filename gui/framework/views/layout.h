// CLayout: the layout objects of the containers, installed on a view with
// CView::SetLayout. The view calls Arrange when it lays out, ChildAdded
// when told of a new child (NotifyChildAdded) and ChildRemoved when one
// is removed. Reference counted: a layout starts with 1 (its creator's);
// the view takes its own, so a creator that drops its reference leaves
// the view the only holder.
#pragma once

#include <stdint.h>

#include "base/pool.h"

namespace gui {

class CView;

class CLayout : public fw::PoolObject {
 public:
  CLayout() = default;
  CLayout(const CLayout&) = delete;
  CLayout& operator=(const CLayout&) = delete;

  // Places the view's children.
  virtual void Arrange(CView* view) = 0;
  virtual void ChildAdded(CView* view, CView* child) {}
  virtual void ChildRemoved(CView* view, CView* child) {}
  virtual void AddRef() { ++refs_; }
  // At 0 the layout is deleted.
  virtual void Release() {
    if (--refs_ == 0) delete this;
  }
  // Records a child in the layout's own order.
  virtual void AddItem(CView* child) {}
  // Relinks the view's children in the recorded order and arranges them;
  // nothing in layouts without an order of their own.
  virtual void Refresh(CView* view) {}
  int32_t RefCount() const { return refs_; }

 protected:
  virtual ~CLayout() = default;

 private:
  int32_t refs_ = 1;
};

}  // namespace gui
