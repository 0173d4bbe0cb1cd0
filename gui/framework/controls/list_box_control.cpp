/*
 * Builds one list item per option of a bound option list, stacks the items in a scrolling view and
 * moves a focused line through them by keyboard. SetBinding leads to BuildLines, which creates or
 * reuses the items, fills in their texts and ends with StackLines for positions and heights. A
 * chosen line reports back through the shared listener to OnLineActivated, which raises the event.
 * focusedIndex is the line the keys act on, while selectedIndex is the chosen one that Escape
 * returns to. Properties must be applied before the binding for their colours and font to reach
 * newly created lines.
 */
#include "gui/framework/controls/list_box_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/option_text.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_kinds.h"

namespace gui {
namespace {

using engine::KeyAction;

// The visual state each pair of line colours (1016-1023) belongs to.
constexpr uint32_t kLineColourState[4] = {kVisualNormal, kVisualFocused, kVisualHovered, kVisualHoveredFocused};

// The visual states of the list box's own colour pairs (1010-1015).
constexpr uint32_t kListColourState[3] = {kVisualNormal, kVisualFocused, kVisualHovered};

// A pool copy of `n` characters of a text, terminated.
CHAR16* CopyText(const CHAR16* t, uint32_t n) {
  // One extra unit holds the terminator, so 3 characters take 8 bytes.
  auto* c = static_cast<CHAR16*>(fw::PoolAlloc((size_t(n) + 1) * sizeof(CHAR16)));
  if (!c) return nullptr;
  for (uint32_t i = 0; i < n; ++i) c[i] = t[i];
  c[n] = 0;
  return c;
}

}  // namespace

void CListBoxLineListener::OnLineActivated(uint32_t index) {
  // box_ is tested because a line may still hold the listener after the box has let go of it.
  if (box_) box_->OnLineActivated(index);
}

CListBoxControl::CListBoxControl(CView* parent) : CControlBase(parent) {
  // The lines scroll in a vertical scroll bar: keys, a drag of the lines
  // (with fling) and the thumb move them.
  scrollBar = new CScrollBar(innerView, kScrollVertical);
  if (scrollBar) {
    scrollBar->Release();  // its view keeps it
    listView = new CView(scrollBar->GetView());
  }
  if (listView) {
    listView->SetX(1);
    listView->SetAutoSize(true);
    listView->SetAutoHeight(true);
    scrollBar->Attach(listView);
  }
  lineListener_ = new CListBoxLineListener(this);
  CView* v = GetView();
  v->SetDrawFill(true);
  v->SetDrawFrame(true);
  v->SetShadow(true);
  frameColor = 0xFFFFFFFF;
  fillColor = 0xFF000000;
  // Lines are white on the black fill unless the table says otherwise
  // (their colours fall back to these).
  textColors[kVisualNormal] = 0xFFFFFFFF;
}

CListBoxControl::~CListBoxControl() {
  if (lineListener_) {
    // Forget comes before Release, since other holders can keep the listener alive beyond this
    // box.
    lineListener_->Forget();
    lineListener_->Release();
  }
  // Only the pointer array is freed; the list view keeps the items themselves.
  fw::PoolFree(lines);
}

// Gives null for a negative index, one past the shown lines, or a slot whose item could not be
// created. Callers therefore pass focusedIndex or selectedIndex unchecked and test the result.
CListItemControl* CListBoxControl::Line(int32_t i) const {
  if (!lines || i < 0 || uint32_t(i) >= shownOptions) return nullptr;
  return lines[i];
}

// An inset of 10 at a vertical scale of 1.5 gives a margin of 15.
int32_t CListBoxControl::Margin() const { return static_cast<int32_t>(float(inset) * LayoutScaleY); }

void CListBoxControl::OnClickElsewhere(int32_t, int32_t, uint32_t, CView*) {
  if (dismissOnClickElsewhere && activateCallback && GetView()->IsFocusable()) SendEvent(kEventDismiss, nullptr);
}

void CListBoxControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  // The box holds the real focus and passes it on to its current line, which shows it.
  if (CListItemControl* l = Line(focusedIndex)) l->OnSetFocus();
}

void CListBoxControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  if (CListItemControl* l = Line(focusedIndex)) l->OnKillFocus();
}

void CListBoxControl::OnMovedX() {
  if (listView) listView->SetX(1);
}

void CListBoxControl::OnMovedY() {}

void CListBoxControl::OnResizedWidth() {
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetWidth(innerView->GetWidth());
  if (listView && !listView->GetAutoWidth()) listView->SetWidth(innerView->GetWidth() - 4);
}

void CListBoxControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetHeight(innerView->GetHeight());
  if (listView && !listView->GetAutoHeight()) listView->SetHeight(innerView->GetHeight());
}

void CListBoxControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) ApplyListProperty(e);
}

// Returns true when the entry was used. A known id whose value has the wrong type fails its
// condition and ends in the false branch as well.
bool CListBoxControl::ApplyListProperty(const PropertyListEntry* e) {
  uint32_t u = 0;
  bool flag = false;
  if (e->id == kPropListAutoHeight && PropertyFlag(e, &flag)) {
    if (listView) {
      listView->SetAutoHeight(flag);
      listView->SetAutoSize(flag);
    }
  } else if (e->id == kPropDismissOnClickElsewhere && PropertyFlag(e, &flag)) {
    dismissOnClickElsewhere = flag;
  } else if (e->id >= kPropListTextColor && e->id <= kPropListBackgroundColorHovered && PropertyU32(e, &u)) {
    // Colours come in pairs, text first and background second, so k / 2 picks the state and k % 2
    // the kind. For k = 3 that is the focused background.
    uint32_t k = e->id - kPropListTextColor;
    uint32_t vs = kListColourState[k / 2];
    if (k % 2)
      backgroundColors[vs] = u;
    else
      textColors[vs] = u;
  } else if (e->id >= kPropLineColorFirst && e->id <= kPropLineColorLast && PropertyU32(e, &u)) {
    lineColors[e->id - kPropLineColorFirst] = u;
  } else {
    return false;
  }
  return true;
}

void CListBoxControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  if (!value || valueKind != kValueOption) return;
  // Read through the helper because the value block need not be aligned for a 16-bit load.
  int16_t index = fw::LoadUnaligned<int16_t>(value);
  // Stored even when no such line is shown; Line() later gives null for it.
  selectedIndex = index;
  // An index from outside moves the focus only onto a shown line.
  if (index >= 0 && uint32_t(index) < shownOptions) {
    // The old line drops its focus look now. The new line gets its own when the box is focused or
    // a key is handled.
    if (CListItemControl* l = Line(focusedIndex)) l->OnKillFocus();
    focusedIndex = index;
  }
}

void CListBoxControl::SetBinding(void* record) {
  CControlBase::SetBinding(record);
  BuildLines();
}

void CListBoxControl::BuildLines() {
  if (bindingKind != kBindingOptionList || !binding || !listView) return;
  const auto* options = static_cast<const OptionListBinding*>(binding);
  if (!options->options) return;
  uint32_t count = options->count;
  // With exactly three options and a marker text in the third, just two lines are built, and the
  // page keys then do nothing.
  hiddenMarker = count == 3 && IsMarkerOption(options->options[2].text);
  uint32_t shown = hiddenMarker ? 2 : count;
  // The array goes but the items stay as children of the list view, ready for reuse. shownOptions
  // is cleared along with it, so Line() gives null if the new allocation fails.
  fw::PoolFreeAndNull(lines);
  shownOptions = 0;
  if (shown) {
    lines = static_cast<CListItemControl**>(fw::PoolAllocZero(shown * sizeof(CListItemControl*)));
    if (!lines) return;
  }
  shownOptions = shown;
  visibleRows = static_cast<int16_t>(shown < uint32_t(kListVisibleRows) ? shown : kListVisibleRows);
  // Lines of an earlier binding are reused in place; surplus ones go.
  CView* child = listView->GetFirstChild();
  for (uint32_t i = 0; i < shown; ++i) {
    CListItemControl* line = nullptr;
    if (child) {
      // Children are matched to options by order. The cast relies on the list view holding nothing
      // but views owned by list items.
      line = static_cast<CListItemControl*>(child->GetOwner());
      child = child->GetNextSibling();
    } else {
      line = new CListItemControl(listView, listView->GetWidth());
      // The slot stays null from the zeroed allocation, which is why later loops test each line.
      if (!line) continue;
      line->Release();  // the list view keeps it
      for (int k = 0; k < 4; ++k) {
        uint32_t vs = kLineColourState[k];
        // Entry 2k is the text colour and 2k + 1 the background, so k = 1 reads entries 2 and 3
        // for the focused state. A 0 falls back to the box's own colour for that state.
        line->textColors[vs] = lineColors[2 * k] ? lineColors[2 * k] : textColors[vs];
        line->backgroundColors[vs] = lineColors[2 * k + 1] ? lineColors[2 * k + 1] : backgroundColors[vs];
      }
      if (textColors[kVisualDisabled]) line->textColors[kVisualDisabled] = textColors[kVisualDisabled];
      if (line->textObject) {
        if (fontSize) line->textObject->fontSize = static_cast<int32_t>(fontSize);
        line->textObject->SetFontGuid(FontFile());
      }
      // The index given here is what OnLineActivated receives when the line is chosen.
      line->SetActivateListener(lineListener_, i);
    }
    lines[i] = line;
  }
  while (child) {
    // The sibling is read first, because removing the child may destroy it.
    CView* next = child->GetNextSibling();
    listView->RemoveChild(child);
    child = next;
  }
  for (uint32_t i = 0; i < shown; ++i) {
    CListItemControl* line = lines[i];
    if (!line) continue;
    const OptionEntry& o = options->options[i];
    // Lines show texts; an entry that names another kind is still a text.
    line->SetValueKind(o.valueKind == kValueText ? kValueText : kValueString);
    if (line->textObject) {
      line->textObject->GetView()->SetAutoHeight(true);
      line->textObject->GetView()->SetWidth(listView->GetWidth() - kListLineInset);
    }
    ColorText colour;
    // A colour prefix with no text after it does not count; such an option is copied whole.
    bool coloured = ParseColorText(o.text, &colour) && colour.count;
    CHAR16* copy = coloured ? CopyText(colour.text, colour.count) : CopyText(o.text, OptionTextLength(o.text));
    if (coloured) {
      line->textColors[kVisualNormal] = colour.textColour;
      line->backgroundColors[kVisualNormal] = colour.backgroundColour;
    }
    line->SetValue(copy);  // the line owns the copy
    if (coloured) {
      line->OnSetFocus();
      line->OnKillFocus();
    }
  }
  // Runs after the texts are set, since the stacking reads the resulting line heights.
  StackLines();
}

// Lays the lines out from top to bottom: heights of 20, 20 and 30 give y = 0, 20 and 40 and a list
// height of 70.
void CListBoxControl::StackLines() {
  int32_t y = 0, sum = 0;
  for (uint32_t i = 0; i < shownOptions; ++i) {
    CListItemControl* line = lines[i];
    if (!line) continue;
    if (line->textObject) line->textObject->GetView()->SetX(kListLineInset);
    line->GetView()->SetY(y);
    int32_t h = line->GetView()->GetHeight();
    y += h;
    // Only the first visibleRows texts count toward the box height; further lines are reached by
    // scrolling. Four texts 18 high give 72, and the box becomes 80.
    if (i < uint32_t(visibleRows) && line->textObject) sum += line->textObject->GetView()->GetHeight();
  }
  listView->SetHeight(y);
  if (listView->GetAutoHeight() && sum > 0)
    GetView()->SetHeight(sum + 8);
  else if (!listView->GetAutoHeight())
    GetView()->SetHeight(innerView->GetHeight() + 8);
}

void CListBoxControl::OnLineActivated(uint32_t index) {
  if (!activateCallback || !GetView()->IsFocusable()) return;
  // A hook that returns true has taken the choice, so no event follows.
  if (gListBoxHooks.popupLineChosen && gListBoxHooks.popupLineChosen(index)) return;
  SendEventValue(kEventActivate, index);
}

// Either index may be out of range, as Line() then gives null. The new index is stored before the
// new line is told, so focusedIndex is already right during that call.
void CListBoxControl::MoveFocus(int32_t from, int32_t to) {
  if (CListItemControl* a = Line(from)) a->OnKillFocus();
  focusedIndex = static_cast<int16_t>(to);
  if (CListItemControl* b = Line(to)) b->OnSetFocus();
}

void CListBoxControl::ScrollDownTo(int32_t i) {
  CListItemControl* l = Line(i);
  if (!l || !l->textObject) return;
  CView* t = l->textObject->GetView();
  // Scrolls only when the text's lower edge lies below the inner view, so a line already in sight
  // does not shift the list.
  if (t->GetAbsY() + t->GetHeight() > innerView->GetAbsY() + innerView->GetHeight())
    ScrollChildIntoView(listView, t, innerView, Margin(), 0, 2);
}

void CListBoxControl::ScrollUpTo(int32_t i) {
  CListItemControl* l = Line(i);
  if (!l || !l->textObject) return;
  CView* t = l->textObject->GetView();
  if (t->GetAbsY() < innerView->GetAbsY()) ScrollChildIntoView(listView, t, innerView, Margin(), 0, 1);
}

void CListBoxControl::SelectNeighbour(bool next) {
  if (!shownOptions) return;
  int32_t last = int32_t(shownOptions) - 1;
  int32_t from = focusedIndex >= 0 && focusedIndex <= last ? focusedIndex : 0;
  // Wraps at both ends: with four lines, next from 3 goes to 0 and previous from 0 goes to 3. The
  // arrow keys, in contrast, stop at the ends.
  int32_t to = next ? (from >= last ? 0 : from + 1) : (from <= 0 ? last : from - 1);
  MoveFocus(focusedIndex, to);
  selectedIndex = static_cast<int16_t>(to);
  // Activated as if focusable (a closed selector's list is not), then the
  // view's own setting comes back.
  CView* v = GetView();
  bool wasFocusable = v->IsFocusable();
  v->SetFocusable(true);
  if (CListItemControl* l = Line(to)) l->Activate();
  v->SetFocusable(wasFocusable);
}

bool CListBoxControl::OnKey(KeyAction action) {
  if (state != kControlNormal) return false;
  int32_t last = int32_t(shownOptions) - 1;
  int32_t f = focusedIndex;
  switch (action) {
    case KeyAction::Up:
      if (f > 0 && f <= last) MoveFocus(f, f - 1);
      // Repeated even when the focus did not move, so pressing the key at the end of the list
      // still shows the current line as focused.
      if (CListItemControl* l = Line(focusedIndex)) l->OnSetFocus();
      // After a drag the line may lie beyond either edge.
      ScrollUpTo(focusedIndex);
      ScrollDownTo(focusedIndex);
      return true;
    case KeyAction::Down:
      if (f >= 0 && f < last) MoveFocus(f, f + 1);
      if (CListItemControl* l = Line(focusedIndex)) l->OnSetFocus();
      ScrollDownTo(focusedIndex);
      ScrollUpTo(focusedIndex);
      return true;
    case KeyAction::PageUp: {
      if (hiddenMarker || !Line(f)) return true;
      for (int32_t p = f; p >= 0; --p) {
        CListItemControl* l = Line(p);
        if (l && l->textObject && l->textObject->GetView()->GetAbsY() < innerView->GetAbsY()) {
          int32_t to = p - visibleRows + 1;
          MoveFocus(f, to < 0 ? 0 : to);
          ScrollUpTo(focusedIndex);
          break;
        }
      }
      return true;
    }
    case KeyAction::PageDown: {
      if (hiddenMarker || !Line(f)) return true;
      int32_t bottom = innerView->GetAbsY() + innerView->GetHeight();
      for (int32_t p = f; p <= last; ++p) {
        CListItemControl* l = Line(p);
        if (!l || !l->textObject) continue;
        CView* t = l->textObject->GetView();
        if (t->GetAbsY() + t->GetHeight() > bottom) {
          int32_t to = p + visibleRows - 1;
          MoveFocus(f, to > last ? last : to);
          ScrollDownTo(focusedIndex);
          break;
        }
      }
      return true;
    }
    case KeyAction::Tab: return CControlBase::OnKey(action);
    case KeyAction::Enter:
      if (CListItemControl* l = Line(f)) l->Activate();
      return true;
    case KeyAction::Plus:
    // Plus and Minus move and activate in one step, unlike the arrows, which leave selectedIndex
    // unchanged.
    case KeyAction::Minus: SelectNeighbour(action == KeyAction::Plus); return true;
    case KeyAction::Escape:
      if (activateCallback && GetView()->IsFocusable()) SendEvent(kEventDismiss, nullptr);
      if (shownOptions) {
        // Takes back arrow moves that were never confirmed by returning the focus to the selected
        // line. If that line is not shown, the focus stays where it is.
        if (CListItemControl* s = Line(selectedIndex)) {
          if (CListItemControl* l = Line(f)) l->OnKillFocus();
          s->OnSetFocus();
          focusedIndex = selectedIndex;
        }
      }
      return true;
    case KeyAction::Home:
      if (shownOptions) {
        // Works from an invalid focus index too, since MoveFocus ignores a line that does not
        // exist.
        MoveFocus(f, 0);
        ScrollUpTo(0);
      }
      return true;
    case KeyAction::End:
      if (shownOptions) {
        MoveFocus(f, last);
        ScrollDownTo(last);
      }
      return true;
    default: return false;
  }
}

}  // namespace gui
