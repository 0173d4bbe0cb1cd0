// CListBoxControl (node type 1004): the options of an option-list binding
// (202) as a vertical list of lines (CListItemControl) in a clipped
// viewport, with a focused line (the keyboard highlight) and a selected
// line (the value, an INT16 index, value kind 106).
//
// The lines scroll in a vertical scroll bar: a drag of the lines (with
// fling) or of its thumb moves them within the list; the wheel moves the
// focus as Up and Down do.
// Keys: Up, Down, PageUp, PageDown, Home and End move the focus and
// scroll the focused line into view (animated); Enter activates the
// focused line; Plus and Minus select and activate the next or previous
// line at once, wrapping; Escape dismisses; Tab leaves.
// Events (callback set and the view focusable): 9 with a pointer to the
// UINT32 index of an activated line (unless gListBoxHooks' pop-up took
// it), 13 (null) on Escape and, with property 408, on a press elsewhere.
//
// Option texts stay their builder's: each line shows its own copy. A
// colour text shows its characters in its own colours; a third option
// that is a marker is never shown. Indexes from outside (the value) are
// used only within the shown lines. States 1 and 2 take no keys.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/list_item_control.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/scroll_bar.h"

namespace gui {

inline constexpr uint32_t kNodeTypeListBox = 1004;
inline constexpr int16_t kListVisibleRows = 10;
inline constexpr int kListLineColours = 8;

enum ListBoxProperty : uint32_t {
  kPropListAutoHeight = 390,
  kPropDismissOnClickElsewhere = 408,
  kPropListTextColor = 1010,  // 1010-1015: the list box's own colours
  kPropListBackgroundColor = 1011,
  kPropListTextColorFocused = 1012,
  kPropListBackgroundColorFocused = 1013,
  kPropListTextColorHovered = 1014,
  kPropListBackgroundColorHovered = 1015,
  kPropLineColorFirst = 1016,  // 1016-1023: line text/background colours
  kPropLineColorLast = 1023,   // of normal, focused, hovered, hovered-and-focused
};

class CListBoxControl;

class CListBoxLineListener : public CLineActivateListener {
 public:
  explicit CListBoxLineListener(CListBoxControl* box) : box_(box) {}
  void OnLineActivated(uint32_t index) override;
  void Forget() { box_ = nullptr; }

 private:
  CListBoxControl* box_;
};

class CListBoxControl : public CControlBase {
 public:
  explicit CListBoxControl(CView* parent);
  ~CListBoxControl() override;

  void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnClick(int32_t, int32_t, uint32_t, CView*) override {}
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnMovedX() override;
  void OnMovedY() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetValue(void* block) override;
  void SetBinding(void* record) override;
  CView* GetContentView() override { return listView; }

  void OnLineActivated(uint32_t index);
  // One of the list box's own ids (390, 408, 1010-1023); false for others.
  bool ApplyListProperty(const PropertyListEntry* e);

  // The line at i when 0 <= i < shown options and it exists, else null.
  CListItemControl* Line(int32_t i) const;
  bool HasHiddenMarker() const { return hiddenMarker; }

  int16_t selectedIndex = 0;
  int16_t focusedIndex = 0;
  int16_t visibleRows = kListVisibleRows;
  uint32_t shownOptions = 0;
  CScrollBar* scrollBar = nullptr;  // lives with its view in the inner view
  CView* listView = nullptr;        // the scroll bar's content; holds the lines
  CListItemControl** lines = nullptr;
  uint32_t lineColors[kListLineColours] = {};
  bool dismissOnClickElsewhere = false;
  bool hiddenMarker = false;

 private:
  void BuildLines();
  void StackLines();
  void MoveFocus(int32_t from, int32_t to);
  void ScrollDownTo(int32_t i);
  void ScrollUpTo(int32_t i);
  void SelectNeighbour(bool next);
  int32_t Margin() const;
  CListBoxLineListener* lineListener_ = nullptr;
};

}  // namespace gui
