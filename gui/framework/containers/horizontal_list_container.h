// CHorizontalListContainer (node type 2003): a horizontally scrolling row
// of focusable items (tab rows, hot-key button rows). The items live in a
// content view that grows with them (a horizontal list layout: start
// offset 346, spacing 347, scaled by LayoutScaleX) inside a horizontal
// scroll bar, which the user drags or flings. Left/Up and Right/Down move
// the focus along the row, wrapping at the ends unless no-wrap (400) is
// set (Left at the first item then goes to the ancestors as NotifyNavLeft
// and the key is not handled); Home and End take the first and last
// focusable. The item focused is scrolled into view (margin 347), and
// with activate-on-focus (388) it is also activated (Enter to its owner).
#pragma once

#include <stdint.h>

#include "gui/framework/containers/list_layout.h"
#include "gui/framework/containers/scroll_bar.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kHorizontalListClass[] = "CHorizontalListContainer";
inline constexpr uint32_t kPropListActivateOnFocus = 388;
inline constexpr uint32_t kPropNoWrap = 400;

class CHorizontalListContainer : public CControlBase {
 public:
  explicit CHorizontalListContainer(CView* parent);

  bool OnKey(engine::KeyAction action) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return contentView; }

  CScrollBar* scrollBar = nullptr;  // the view tree holds it
  CView* contentView = nullptr;
  ListLayout* layout = nullptr;  // the content view holds it
  uint8_t activateOnFocus = 0;
  uint8_t noWrap = 0;

 private:
  int32_t Margin() const;
  bool FocusAndScroll(CView* target, bool toLeading, bool toTrailing);
};

}  // namespace gui
