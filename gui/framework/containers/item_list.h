// ItemList: the child order a list or tree layout keeps of its view, in
// the order the children were added. It grows by 200 entries and forgets
// a child that leaves the view, so relinking never names a freed view.
#pragma once

#include <stdint.h>

namespace gui {

class CView;

inline constexpr uint32_t kItemListGrowth = 200;

class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList();

  // Appends (null and a child already listed are ignored); false when the list could not grow.
  bool Add(CView* child);
  void Remove(CView* child);
  // Relinks the view's children: those that are not items keep their
  // order at the front (a tree node's label), then the items in list
  // order. Items that are no longer children of the view are left out.
  void ApplyTo(CView* view) const;

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  CView* At(uint32_t i) const { return i < count_ ? items_[i] : nullptr; }

 private:
  bool Contains(const CView* child) const;
  CView** items_ = nullptr;  // count_ entries and a null terminator
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace gui
