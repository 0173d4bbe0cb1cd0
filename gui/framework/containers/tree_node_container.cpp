/*
 * Draws and drives one row of a tree and nests further rows inside its own children view, so a
 * subtree is a chain of views within views. Navigation walks that chain through sibling and parent
 * views and skips what is hidden; focusing a row scrolls the enclosing vertical list, and paging
 * measures its progress by that scroll. Height travels the other way: the layout totals the
 * children, OnTreeHeight hands the total to OnResizedHeight, and the node's own view grows with
 * it. Expansion and control state are kept apart, so expanding a node does not reveal a child that
 * its state hides.
 */
#include "gui/framework/containers/tree_node_container.h"

#include "base/pool.h"
#include "gfx/canvas/canvas.h"
#include "gfx/canvas/paint.h"
#include "gui/framework/containers/vertical_list_container.h"
#include "gui/framework/image/image_cache.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

const char kTreeNodeClassName[] = "CTreeNodeContainer";

namespace {

using engine::KeyAction;

constexpr int32_t kModeTop = 1, kModeBottom = 2;

int32_t ScaledX(int32_t v) { return static_cast<int32_t>(float(v) * LayoutScaleX); }
int32_t ScaledY(int32_t v) { return static_cast<int32_t>(float(v) * LayoutScaleY); }

}  // namespace

int32_t TreeRowHeight() {
  // At a factor of 1.5 the product 34.5 is cut to 34; at 0.8 the result is 18 and the minimum of
  // 23 wins.
  const int32_t h = ScaledY(kTreeRowHeight);
  return h > kTreeRowHeight ? h : kTreeRowHeight;
}

namespace {
// The icons' centre line: y = 11 in a row of 23.
int32_t IconCentre() { return TreeRowHeight() / 2; }
}  // namespace

// Setup stops at the first piece that cannot be made, so label, layout and childrenView may be
// null and the methods that use them check first.
CTreeNodeContainer::CTreeNodeContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kTreeNodeClassName);
  if (!innerView) return;
  innerView->SetClipToBounds(true);
  childrenView = new CView(innerView);
  if (!childrenView) return;
  label = new CTextObject(childrenView);
  if (label) {
    label->Release();  // the children view keeps it
    label->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
    label->verticalAlign = 1;
    if (CView* lv = label->GetView()) {
      lv->SetForegroundColor(0xFFFFFFFF);
      lv->SetAutoWidth(true);
      lv->SetHeight(TreeRowHeight());
    }
  }
  // Installed after the label: the item list holds the child nodes only.
  layout = new TreeLayout();
  if (!layout) return;
  // The client is set before the layout is attached, so an arrange during SetLayout would already
  // reach this node.
  layout->client = this;
  childrenView->SetLayout(layout);
  layout->Release();  // the children view holds the only reference
}

// The children view (with the layout) has gone before its node: the
// node's view ends its subtree first.
CTreeNodeContainer::~CTreeNodeContainer() { fw::PoolFree(valueText); }

// The class name is checked before the cast, so the label, other controls and views without an
// owner all give null.
CTreeNodeContainer* CTreeNodeContainer::AsTreeNode(CView* v) {
  CElement* o = v ? v->GetOwner() : nullptr;
  return o && o->IsClass(kTreeNodeClassName) ? static_cast<CTreeNodeContainer*>(o) : nullptr;
}

// The search starts at the parent view, so a node does not find itself. Null means a top-level
// node, which SetState relies on.
CTreeNodeContainer* CTreeNodeContainer::FindTreeNodeAncestor() const {
  CView* own = const_cast<CTreeNodeContainer*>(this)->GetView();
  for (CView* p = own ? own->GetParent() : nullptr; p; p = p->GetParent())
    if (CTreeNodeContainer* t = AsTreeNode(p)) return t;
  return nullptr;
}

CVerticalListContainer* CTreeNodeContainer::FindListContainerAncestor() const {
  CView* own = const_cast<CTreeNodeContainer*>(this)->GetView();
  for (CView* p = own ? own->GetParent() : nullptr; p; p = p->GetParent()) {
    CElement* o = p->GetOwner();
    if (o && o->IsClass(kVerticalListClassName)) return static_cast<CVerticalListContainer*>(o);
  }
  return nullptr;
}

// Hidden child nodes count too, so FindNext and FindPrevious still check that a child qualifies
// before stepping into it.
bool CTreeNodeContainer::HasChildNodes() const {
  if (!childrenView) return false;
  for (CView* c = childrenView->GetFirstChild(); c; c = c->GetNextSibling())
    if (AsTreeNode(c)) return true;
  return false;
}

// A row navigation can land on: a shown tree node not hidden by its state.
bool CTreeNodeContainer::Qualifies(CView* v) const {
  CTreeNodeContainer* t = AsTreeNode(v);
  return t && v->GetHeight() > 0 && v->IsVisible() && !t->hiddenByState;
}

CTreeNodeContainer* CTreeNodeContainer::FirstFrom(CView* v) const {
  for (; v; v = v->GetNextSibling())
    if (Qualifies(v)) return AsTreeNode(v);
  return nullptr;
}

CTreeNodeContainer* CTreeNodeContainer::LastFrom(CView* v) const {
  for (; v; v = v->GetPrevSibling())
    if (Qualifies(v)) return AsTreeNode(v);
  return nullptr;
}

// The row above is the last one shown under the previous sibling, or the parent when there is no
// such sibling. With A open over A1 and A2, and B below A, going up from B gives A2 and from A1
// gives A.
CTreeNodeContainer* CTreeNodeContainer::FindPrevious() {
  CTreeNodeContainer* found = LastFrom(GetView()->GetPrevSibling());
  if (!found) return FindTreeNodeAncestor();
  // Down to the deepest last shown descendant.
  while (found->expanded && found->expandable && found->HasChildNodes()) {
    CTreeNodeContainer* last = LastFrom(found->childrenView->GetLastChild());
    // An open node whose children are all hidden counts as a row without children.
    if (!last) break;
    found = last;
  }
  return found;
}

// The order is the first shown child, then the next sibling, then the next sibling of the nearest
// ancestor that has one. From A2, the last row under A, the loop climbs to A and finds B.
CTreeNodeContainer* CTreeNodeContainer::FindNext() {
  if (expanded && expandable && HasChildNodes())
    if (CTreeNodeContainer* child = FirstFrom(childrenView->GetFirstChild())) return child;
  for (CTreeNodeContainer* at = this; at; at = at->FindTreeNodeAncestor())
    if (CTreeNodeContainer* next = FirstFrom(at->GetView()->GetNextSibling())) return next;
  return nullptr;
}

void CTreeNodeContainer::FocusNode(CTreeNodeContainer* node) {
  if (node)
    if (CApplication* app = GetApplication()) app->SetFocus(node->GetView());
}

// The three settings change together: a hidden row must neither take the pointer nor keep space in
// the layout.
void CTreeNodeContainer::Show(CView* child, bool shown) {
  child->SetAcceptsPointer(shown);
  child->SetLayoutExcluded(!shown);
  child->SetVisible(shown);
}

// Only direct children change. A nested node keeps its own expanded flag and comes back as it was
// left. The label is skipped because it belongs to the row itself, and redrawing the icon is left
// to the caller.
void CTreeNodeContainer::Expand() {
  if (childrenView) {
    CView* first = label ? label->GetView() : nullptr;
    for (CView* c = childrenView->GetFirstChild(); c; c = c->GetNextSibling()) {
      if (c == first) continue;
      CTreeNodeContainer* t = AsTreeNode(c);
      if (!t || !t->hiddenByState) Show(c, true);
    }
  }
  expanded = 1;
}

void CTreeNodeContainer::Collapse() {
  if (childrenView) {
    CView* first = label ? label->GetView() : nullptr;
    for (CView* c = childrenView->GetFirstChild(); c; c = c->GetNextSibling()) {
      if (c == first) continue;
      CTreeNodeContainer* t = AsTreeNode(c);
      if (!t || !t->hiddenByState) Show(c, false);
    }
  }
  expanded = 0;
}

// Enter and a click in the action square both end here. Without a callback, valid user data and a
// focusable view nothing is sent.
void CTreeNodeContainer::Activate() {
  if (activateCallback && IsValidUserData(userData) && GetView()->IsFocusable()) SendEvent(kEventActivate, nullptr);
}

void CTreeNodeContainer::OnClick(int32_t x, int32_t y, uint32_t, CView*) {
  // Only x is tested, so a click in the left strip counts at any height, and it is used up even
  // when the node cannot expand.
  if (x <= kTreeIndent) {
    if (!expandable) return;
    if (expanded)
      Collapse();
    else
      Expand();
    GetView()->Invalidate();
    return;
  }
  const int32_t w = innerView ? innerView->GetWidth() : 0;
  // In a row 200 wide and 23 high the square covers x 178 to 200 and y 1 to 23.
  if (w - TreeRowHeight() < x && x <= w && y >= 1 && y <= TreeRowHeight() && activateCallback) Activate();
}

void CTreeNodeContainer::OnPointerEnter(int32_t x, int32_t y, uint32_t f, CView* v) {
  if (state != kControlNormal) return;
  const int32_t w = innerView ? innerView->GetWidth() : 0;
  // With a width of 200 the zone is x 186 to 195 and y 7 to 21. It is fixed in pixels and smaller
  // than the square OnClick accepts.
  const uint8_t over = w - 15 < x && x <= w - 5 && y >= 7 && y <= 21;
  if (over != pointerOverAction) {
    pointerOverAction = over;
    hovered = 0;  // the base reports the hover again and the row redraws
    CControlBase::OnPointerEnter(x, y, f, v);
    GetView()->Invalidate();
  } else if (!hovered) {
    CControlBase::OnPointerEnter(x, y, f, v);
    GetView()->Invalidate();
  }
}

void CTreeNodeContainer::OnPointerLeave(int32_t x, int32_t y, uint32_t f, CView* v) {
  if (state != kControlNormal) return;
  pointerOverAction = 0;
  CControlBase::OnPointerLeave(x, y, f, v);
  GetView()->Invalidate();
}

void CTreeNodeContainer::Draw(gfx::Canvas* canvas) {
  if (!canvas) return;
  CWidget::Draw(canvas);
  const float w = static_cast<float>(innerView ? innerView->GetWidth() : 0);
  gfx::Paint paint;
  // The fill covers this row only, not the child rows below it, and the focus colour wins when the
  // row is also hovered.
  if (focused || hovered) {
    paint.SetColor(focused ? kTreeFocusedColor : kTreeHoveredColor);
    canvas->DrawRect({0, 0, w, float(TreeRowHeight())}, paint);
  }
  CImageCache* cache = GetImageCache();
  const EFI_GUID* resource = &imageSlots[0].guid;
  if (!cache) return;
  // Both icon ids must be set, because moving the pointer within the row switches between them.
  if (hovered && actionIcon && actionIconHovered) {
    actionPicture = cache->GetByRef(resource, pointerOverAction ? actionIconHovered : actionIcon);
    if (actionPicture)
      canvas->DrawBitmap(*actionPicture, w - 5 - float(actionPicture->Width()),
                         float(IconCentre() - actionPicture->Height() / 2));
  }
  if (expandable) {
    const uint16_t id = expanded ? expandedIcon : collapsedIcon;
    if (id)
      if (gfx::Bitmap* icon = cache->GetByRef(resource, id))
        canvas->DrawBitmap(*icon, 0, float(IconCentre() - icon->Height() / 2));
  }
}

// Paging walks the focus row by row and lets OnSetFocus scroll the list, until the list has moved
// by about one view or the rows run out.
void CTreeNodeContainer::PageBy(bool down) {
  CVerticalListContainer* list = FindListContainerAncestor();
  if (!list || !list->listView || !list->innerView) return;
  CView* lv = list->listView;
  const int32_t visible = list->innerView->GetHeight();
  // d is how far the list can still move in this direction, at most one view. For a list 500 high
  // at y -250 in a view 200 high, 50 remain downwards; upwards 250 remain, capped to 200.
  int32_t d = down ? lv->GetHeight() + lv->GetY() - visible : -lv->GetY();
  if (d > visible) d = visible;
  if (d <= 0) return;
  const int32_t start = lv->GetY();
  CTreeNodeContainer* at = this;
  // Every step moves the focus on by a row; the walk ends after as many
  // steps as there are rows at most.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    CTreeNodeContainer* next = down ? at->FindNext() : at->FindPrevious();
    if (!next) break;
    FocusNode(next);
    // The list's y is read just below, so events still waiting from the focus change are handled
    // first; otherwise the walk could measure a position that is out of date.
    GetEventPump()->DispatchPending();
    at = next;
    const int32_t moved = down ? start - lv->GetY() : lv->GetY() - start;
    if (moved >= d) break;
  }
}

// Left and Right are used up by an expandable node even if it is already in that state; other
// nodes pass them to the base. Keys without a case, such as Home and End, return false.
bool CTreeNodeContainer::OnKey(KeyAction action) {
  switch (action) {
    case KeyAction::Left:
      if (!expandable) return CControlBase::OnKey(action);
      Collapse();
      GetView()->Invalidate();
      return true;
    case KeyAction::Right:
      if (!expandable) return CControlBase::OnKey(action);
      Expand();
      GetView()->Invalidate();
      return true;
    case KeyAction::Up: FocusNode(FindPrevious()); return true;
    case KeyAction::Down: FocusNode(FindNext()); return true;
    case KeyAction::PageUp: PageBy(false); return true;
    case KeyAction::PageDown: PageBy(true); return true;
    case KeyAction::Tab: GetView()->NotifyOwnerAncestor(kNotifyTabOut); return true;
    case KeyAction::Enter:
      // Enter counts as handled even when there is no callback.
      if (activateCallback) Activate();
      return true;
    default: return false;
  }
}

// Moves the list view directly, without an animation, which lets PageBy read the new position
// straight after a focus change. The position before the move is kept in recordedListX and
// recordedListY.
void CTreeNodeContainer::ScrollListToItem(CVerticalListContainer* list, int32_t mode) {
  if (!list || !list->listView || !list->innerView) return;
  CView* lv = list->listView;
  recordedListX = lv->GetX();
  recordedListY = lv->GetY();
  const int32_t offset = GetView()->GetAbsY() - list->innerView->GetAbsY();
  // With the list at y -40 and a row 30 above the visible top, offset is -30 and y becomes -10, so
  // the row meets the top. In bottom mode, with a view 200 high, a row height of 23 and offset
  // 190, y is -230 + 177 = -53: the row rises by 13 and ends at the lower edge.
  int32_t y = lv->GetY() - offset;
  if (mode == kModeBottom) y += list->innerView->GetHeight() - TreeRowHeight();
  lv->SetY(y);
}

void CTreeNodeContainer::OnSetFocus() {
  CControlBase::OnSetFocus();
  if (CVerticalListContainer* list = FindListContainerAncestor())
    if (list->innerView) {
      const int32_t top = list->innerView->GetAbsY(), bottom = top + list->innerView->GetHeight();
      const int32_t row = GetView()->GetAbsY();
      // Only the row's own height is tested, not its open subtree. A row already fully visible
      // leaves the list where it is.
      if (row + TreeRowHeight() > bottom)
        ScrollListToItem(list, kModeBottom);
      else if (row < top)
        ScrollListToItem(list, kModeTop);
    }
  GetView()->Invalidate();
}

void CTreeNodeContainer::OnKillFocus() {
  CControlBase::OnKillFocus();
  GetView()->Invalidate();
}

void CTreeNodeContainer::OnResizedWidth() {
  CView* own = GetView();
  CView* parent = own ? own->GetParent() : nullptr;
  if (!parent || !innerView) return;
  // The width comes from the parent view rather than the node's own, so each level is one indent
  // narrower than the view it sits in.
  innerView->SetWidth(parent->GetWidth() - kTreeIndent);
  if (childrenView) childrenView->SetWidth(innerView->GetWidth());
}

void CTreeNodeContainer::OnTreeHeight() {
  // With a fixed height the layout's total has no effect on the node.
  if (childrenView && childrenView->GetAutoHeight()) OnResizedHeight();
}

void CTreeNodeContainer::OnResizedHeight() {
  CView* own = GetView();
  if (!own || !innerView || !childrenView || !layout) return;
  if (childrenView->GetAutoHeight()) {
    // An unchanged total ends the call here, which stops the height changes made below from going
    // round again. Before the first arrange both values are -1, so nothing is resized yet.
    if (layout->totalHeight == lastHeight) return;
    lastHeight = layout->totalHeight;
    const int32_t h = lastHeight < 0 ? 0 : lastHeight;
    innerView->SetHeight(h);
    childrenView->SetHeight(h);
    // The node grows and shrinks with its children.
    if (own->GetAutoHeight()) own->SetHeight(h + 2 * innerOffsetY);
  } else {
    innerView->SetHeight(own->GetHeight() - 2 * innerOffsetY);
    childrenView->SetHeight(innerView->GetHeight());
  }
}

void CTreeNodeContainer::OnNotify(uint32_t code) {
  CView* own = GetView();
  if (!own) return;
  switch (code) {
    case kNotifyLayoutChanged:
      // The parent's layout places this node again, then the code climbs so that each enclosing
      // node can do the same for its own parent.
      if (CView* parent = own->GetParent())
        if (CLayout* l = parent->GetLayout()) l->Refresh(parent);
      own->NotifyOwnerAncestor(kNotifyLayoutChanged);
      return;
    case kNotifyUp: OnKey(KeyAction::Up); return;
    case kNotifyDown: OnKey(KeyAction::Down); return;
    case kNotifyShowFocused:
    case kNotifyTabOut: own->NotifyOwnerAncestor(code); return;
    case kNotifyCollapseAll:
    case kNotifyExpandAll: {
      if (CVerticalListContainer* list = FindListContainerAncestor())
        if (list->listView) {
          // Only the node that is the list's first visible child takes the focus, and it does so
          // before any rows are hidden or shown.
          CView* first = list->listView->GetFirstChild();
          while (first && !first->IsVisible()) first = first->GetNextSibling();
          if (first == own) own->SetFocus();
        }
      if (code == kNotifyCollapseAll)
        Collapse();
      else
        Expand();
      own->Invalidate();
      return;
    }
    case kNotifyFocusEntered: {
      int32_t index = 0;
      // The index counts tree nodes only. With the label, A and B as children, focus entering B
      // stores 1.
      for (CView* c = childrenView ? childrenView->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
        if (!AsTreeNode(c)) continue;
        if (c == FocusedView && layout) layout->focusedChild = index;
        ++index;
      }
      // FocusedView names the child the focus came through. It is recorded here and then replaced
      // by this node's view, so the next level up records this node in turn.
      own->SetFocusChild(FocusedView);
      FocusedView = own;
      own->NotifyOwnerAncestor(kNotifyFocusEntered);
      return;
    }
    default: return;
  }
}

void CTreeNodeContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* lv = label ? label->GetView() : nullptr;
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    // An entry that does not yield a number is passed over and the earlier setting stays.
    if (!PropertyU32(e, &u)) continue;
    switch (e->id) {
      case kPropTextAlignX:
        if (lv) lv->SetAnchorX(u);
        break;
      case kPropTextAlignY:
        if (lv) lv->SetAnchorY(u);
        break;
      case kPropAutoSize:
        if (lv) lv->SetAutoSize(u != 0);
        break;
      case kPropTextX:
        if (lv) lv->SetX(static_cast<int32_t>(u));
        break;
      case kPropTreeExpandable: expandable = u != 0; break;
      case kPropTreeExpandedIcon: expandedIcon = uint16_t(u); break;
      case kPropTreeCollapsedIcon: collapsedIcon = uint16_t(u); break;
      case kPropTreeActionIcon: actionIcon = uint16_t(u); break;
      case kPropTreeActionIconHovered: actionIconHovered = uint16_t(u); break;
      default: break;  // 601 is accepted and has no effect
    }
  }
  if (label) {
    if (FontFile()) label->SetFontGuid(FontFile());
    // A font size from the properties replaces the scaled 20 of the constructor, while the row
    // height still follows the screen factor alone.
    if (fontSize && lv) {
      label->fontSize = static_cast<int32_t>(fontSize);
      lv->Invalidate();
      lv->SetHeight(TreeRowHeight());
    }
  }
  if (layout && childrenView) {
    const int32_t* p = &layoutValues[kPropLayoutValue1 + 2 - kPropLayoutValue1];  // 342-345
    layout->xOffset = ScaledX(p[0]);
    layout->topMargin = ScaledY(p[1]);
    layout->unusedParameter = ScaledX(p[2]);
    layout->rowSpacing = ScaledY(p[3]);
    layout->Arrange(childrenView);
  }
  CView* own = GetView();
  if (!own || !childrenView || !innerView) return;
  if (own->GetAutoHeight()) {
    childrenView->SetAutoHeight(true);
    // The Arrange above may have run before the children view had auto height, when OnTreeHeight
    // ignores the total. This call picks it up, and returns at once if the total was already
    // applied.
    OnResizedHeight();
  } else {
    innerView->SetHeight(own->GetHeight() - 2 * innerOffsetY);
    childrenView->SetHeight(innerView->GetHeight());
  }
}

void CTreeNodeContainer::SetValue(void* block) {
  CControlBase::SetValue(block);
  // Without a binding or a value kind the label keeps the text it has.
  if (!binding && !valueKind) return;
  // Freeing also nulls the pointer, so a null value leaves no stale text and the label is not set
  // again.
  fw::PoolFreeAndNull(valueText);
  if (value) ValueToText(value, &valueText, valueKind, 0);
  if (valueText && label) label->SetText(valueText);
}

void CTreeNodeContainer::SetState(uint32_t s) {
  CControlBase::SetState(s);
  CView* own = GetView();
  if (!own) return;
  // A nested node is hidden by this call even in the normal state and appears when its parent
  // expands; a top-level node shows at once.
  const bool shown = s == kControlNormal && !FindTreeNodeAncestor();
  // This flag leaves out the case of a nested node in the normal state, since Expand skips flagged
  // children and could not reveal it otherwise.
  hiddenByState = s != kControlNormal;
  Show(own, shown);
  expanded = 0;
}

}  // namespace gui
