// CVerticalListContainer (node type 2002): the scrolling list. Its
// children (created in the list view, GetContentView) are stacked top to
// bottom by a list layout; a vertical scroll bar in the inner view clips
// the list view and lets the pointer drag and fling it; the arrow, page,
// Home and End keys (and the notifications the children send up for them)
// move the focus through the focusable items and scroll the list so that
// the focused item stays visible.
//
// Properties: 346 start offset and 347 spacing (both times the vertical
// factor; 347 is also the margin kept between a scrolled-to item and the
// edge of the visible area). Sends no events of its own.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/list_layout.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/scroll_bar.h"

namespace gui {

inline constexpr uint32_t kNodeTypeVerticalList = 2002;
inline constexpr uint32_t kPropListStartOffset = 346;
inline constexpr uint32_t kPropListSpacing = 347;
// The key code (no name in the key table) that shows the last item and
// lets its owner see a focus and a focus loss without taking the focus.
inline constexpr uint32_t kKeyShowLastItem = 25;

extern const char kVerticalListClassName[];

// The list's content view: a plain view (its own class, so that it can be
// told apart).
class CListView : public CView {
 public:
  using CView::CView;
};

class CVerticalListContainer : public CControlBase {
 public:
  explicit CVerticalListContainer(CView* parent);

  bool OnKey(engine::KeyAction action) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return listView; }

  // The list view's y: 0 at the top, negative when scrolled down.
  int32_t ScrollY() const { return listView ? listView->GetY() : 0; }
  // The key margin (property 347 scaled).
  int32_t Margin() const;

  CScrollBar* scrollBar = nullptr;  // lives with its view in the inner view
  CListView* listView = nullptr;    // child of the scroll bar's view
  ListLayout* layout = nullptr;     // held by the list view

 private:
  bool InList(const CView* v) const;
  void Focus(CView* v);
  void KeyUp();
  void KeyDown();
  void PageUp();
  void PageDown();
  void Home();
  // The last focusable view at or before the last visible child, after
  // scrolling to that child.
  CView* End();
  CView* FirstFocusableInside();
};

}  // namespace gui
