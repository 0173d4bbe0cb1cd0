/*
 * Keeps a growable array of child pointers in the order they were added, and can relink a view's
 * child chain to match it. It owns the array but not the views, so a child must be removed before
 * its view goes away.
 */
#include "gui/framework/containers/item_list.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

ItemList::~ItemList() { fw::PoolFree(items_); }

bool ItemList::Add(CView* child) {
  if (!child || Contains(child)) return true;
  if (count_ + 1 > capacity_) {
    // The extra slot beyond the capacity holds the null terminator. The first child makes room for
    // 200 and the 201st for 400; on failure the old array stays in use.
    const uint32_t capacity = capacity_ + kItemListGrowth;
    auto* grown = static_cast<CView**>(fw::PoolAllocZero((size_t(capacity) + 1) * sizeof(CView*)));
    if (!grown) return false;
    for (uint32_t i = 0; i < count_; ++i) grown[i] = items_[i];
    fw::PoolFree(items_);
    items_ = grown;
    capacity_ = capacity;
  }
  items_[count_++] = child;
  items_[count_] = nullptr;
  return true;
}

// Closes the gap in place, so the rest keep their order; a child that is not listed changes
// nothing.
void ItemList::Remove(CView* child) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i] != child) items_[kept++] = items_[i];
  count_ = kept;
  if (items_) items_[count_] = nullptr;
}

bool ItemList::Contains(const CView* child) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i] == child) return true;
  return false;
}

void ItemList::ApplyTo(CView* view) const {
  if (!view) return;
  CView* first = nullptr;
  CView* last = nullptr;
  auto link = [&](CView* v) {
    v->SetPrevSibling(last);
    v->SetNextSibling(nullptr);
    if (last)
      last->SetNextSibling(v);
    else
      first = v;
    last = v;
  };
  // The children that are not items, in their order; the chain is read
  // whole before any link changes.
  CView* c = view->GetFirstChild();
  while (c) {
    CView* next = c->GetNextSibling();
    if (!Contains(c)) link(c);
    c = next;
  }
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i]->GetParent() == view) link(items_[i]);
  view->SetFirstChild(first);
  view->SetLastChild(last);
}

}  // namespace gui
