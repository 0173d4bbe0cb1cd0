// CDragListContainer (node type 2007): a row or a column of items that the
// user reorders by dragging (CDragListLayout), inside a scroll bar that
// scrolls along the list. The front page's large buttons and the KY mode
// page's row use it.
//
// Value: an ordered list of option ids (DragListValue, kind 202): SetValue
// gives the content view's children the ids in child order, as far as
// both go. On every release the dropped item settles, the children are
// relinked in the order of their positions (items beyond the tracked ten
// follow in their order), the key order follows, and the owner gets event
// 9 with a pointer to the items' ids in the new order (one UINT16 per
// item, Count() of them) - with a callback and valid user data only.
// Items with equal ids are each reported once, where they stand.
//
// Keys (and the navigation notifications of the items): Left/Up and
// Right/Down move the focus along the list and scroll the item reached
// into view; at an end, with forward-at-ends set (the default), the list
// posts NotifyNavUp (Left/Up) or NotifyNavDown (Right/Down) to its
// ancestors. Home and End take the first and last enabled registration.
//
// Properties: 340 orientation (0 vertical, 1 horizontal; other values
// leave the sizes alone), 341 extra size across the axis, 346 margin, 347
// spacing and scroll margin (both times the axis's factor).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gui/framework/containers/drag_list_layout.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/scroll_bar.h"

namespace gui {

inline constexpr char kDragListClass[] = "CDragListContainer";
inline constexpr uint32_t kPropDragListOrientation = 340;
inline constexpr uint32_t kPropDragListExtraSize = 341;
inline constexpr uint32_t kPropDragListMargin = 346;
inline constexpr uint32_t kPropDragListSpacing = 347;

// The list's value block: the ids its items take, in child order.
struct DragListValue {
  uint32_t kind;  // kBindingOptionList
  uint8_t count;
  const uint16_t* ids;  // `count` ids; read during SetValue only
};
static_assert(offsetof(DragListValue, count) == 4 && offsetof(DragListValue, ids) == 8, "DragListValue layout");

class CDragListContainer;

// The content view's layout pass: the list sizes its views to the extent.
class CDragListResizeListener : public CEventListener {
 public:
  explicit CDragListResizeListener(CDragListContainer* list) : list_(list) {}
  void Invoke() override;
  void Forget() { list_ = nullptr; }

 private:
  CDragListContainer* list_;
};

class CDragListContainer : public CControlBase {
 public:
  explicit CDragListContainer(CView* parent);
  ~CDragListContainer() override;

  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  CView* GetContentView() override { return contentView; }

  // Lays the items out again and scrolls back to the start (after the
  // owner changed or re-showed them).
  void ResetPositions();
  // 0 vertical, 1 horizontal, -1 (or other) neither.
  int32_t Orientation() const { return layoutValues[0]; }

  CScrollBar* scrollBar = nullptr;    // in the inner view; the view tree holds it
  CView* contentView = nullptr;       // in the scroll bar's view
  CDragListLayout* layout = nullptr;  // held by the content view
  int32_t lastContentHeight = -1;
  int32_t lastContentWidth = -1;
  int32_t forwardAtEnds = 1;

 private:
  int32_t ScrollMargin() const;
  bool Focus(CView* target, bool leading, bool trailing);
  void Relink(CView* const* ordered, uint32_t n);
  CDragListResizeListener* resize_ = nullptr;
};

}  // namespace gui
