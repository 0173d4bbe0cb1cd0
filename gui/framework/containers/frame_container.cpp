/*
 * Groups child controls in a content view and shows a highlight for focus or hover, either as a
 * picture on the frame's own view or as a colour on the decoration view. Properties configure the
 * row layout and arrange it. With automatic height, a listener on the content view then calls
 * OnResizedHeight, which copies the layout's height to the inner and content views. OnNotify
 * drives the rest: it tracks focus and pointer, moves the focus among the children and passes
 * other codes up to the owner's ancestor.
 */
#include "gui/framework/containers/frame_container.h"

#include "gui/framework/containers/container_focus.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

// The listener is reference counted and may outlive the frame; after Forget the pointer is null
// and a late event does nothing.
void CFrameHeightListener::Invoke() {
  if (frame_) frame_->OnResizedHeight();
}

CFrameContainer::CFrameContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kFrameContainerClass);
  if (!innerView) return;
  decorationView = new CView(innerView);
  contentView = new CView(innerView);
  if (contentView) {
    layout = new CRowLayout();
    if (layout) {
      contentView->SetLayout(layout);
      layout->Release();  // the content view holds it
    }
  }
  innerView->SetClipToBounds(false);
  // Gives the decoration view its starting offset, without waiting for a move.
  OnMovedY();
}

// The order matters: Forget first, so no event reaches a half-destroyed frame, then removal while
// the extra reference still keeps the content view alive, and the listener's own reference last.
CFrameContainer::~CFrameContainer() {
  if (heightListener_) {
    heightListener_->Forget();
    if (contentView) {
      contentView->RemoveListener(heightListener_);
      contentView->Release();
    }
    heightListener_->Release();
  }
}

void CFrameContainer::OnMovedY() {
  if (decorationView && innerView) decorationView->SetY(innerView->GetY() + 3);
}

void CFrameContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  if (contentView) contentView->SetWidth(innerView->GetWidth());
  if (decorationView) decorationView->SetWidth(innerView->GetWidth());
}

void CFrameContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  if (contentView && contentView->GetAutoHeight()) {
    // A height of -1 stands for no height yet and is applied as 0.
    int32_t h = layout ? layout->contentHeight : -1;
    if (h != lastContentHeight) {
      // Stored before the heights are set, because setting them can bring the listener back here.
      // The nested call then finds the same height and stops.
      lastContentHeight = h;
      innerView->SetHeight(h < 0 ? 0 : h);
      contentView->SetHeight(h < 0 ? 0 : h);
    }
  } else {
    innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
    if (contentView) contentView->SetHeight(innerView->GetHeight());
  }
  if (!decorationView) return;
  // The 6 is 3 pixels at each end: a height of 40 gives 34. Heights of 5 or less would turn
  // negative, so they give 0.
  if (innerView->GetHeight() > 5)
    decorationView->SetHeight(innerView->GetHeight() - 6);
  else if (decorationView->GetHeight() != 0)
    decorationView->SetHeight(0);
}

void CFrameContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t v = 0;
    if (e->id == kPropRowLayoutMode && PropertyU32(e, &v)) layoutMode = int32_t(v);
  }
  if (layout) {
    // 342-345: layout values 3-6.
    layout->SetMarginX(int32_t(float(layoutValues[2]) * LayoutScaleX));
    layout->SetMarginY(int32_t(float(layoutValues[3]) * LayoutScaleY));
    layout->SetSpacingX(int32_t(float(layoutValues[4]) * LayoutScaleX));
    layout->SetSpacingY(int32_t(float(layoutValues[5]) * LayoutScaleY));
    // Handed over with the margins and spacings before Arrange, so a single pass uses all the new
    // values.
    layout->mode = uint32_t(layoutMode);
    if (contentView) layout->Arrange(contentView);
  }
  CView* view = GetView();
  if (!view || !innerView || !contentView) return;
  if (view->GetAutoHeight()) {
    contentView->SetAutoHeight(true);
    // One listener however often the properties are applied.
    if (!heightListener_) {
      heightListener_ = new CFrameHeightListener(this);
      if (heightListener_) {
        contentView->AddListener(heightListener_, kViewEventLayout);
        // The view tree may end the content view before this control (a
        // parent view ends its children first): the listener's view stays
        // until the listener is off it.
        contentView->AddRef();
      }
    }
    // On the first call Arrange ran before the listener was attached, so the height it produced is
    // picked up here.
    OnResizedHeight();
  } else {
    innerView->SetHeight(view->GetHeight());
    contentView->SetHeight(view->GetHeight());
  }
}

// The first source that exists wins: the focused image file, then image slot 1, then a colour.
// With hoverOnly the hover colour is preferred, but a value of 0 falls back to the focus colour.
// The view is used unchecked; OnNotify has tested it.
void CFrameContainer::ShowHighlight(bool hoverOnly) {
  CView* view = GetView();
  if (const EFI_GUID* file = ImageFile(kVisualFocused)) {
    view->SetShowImage(true);
    view->SetImage(file, 0);
    return;
  }
  if (imageSlots[1].id != 0) {
    view->SetShowImage(true);
    view->SetImage(&imageSlots[1].guid, imageSlots[1].id);
    return;
  }
  uint32_t colour = backgroundColors[kVisualFocused];
  if (hoverOnly && backgroundColors[kVisualHovered] != 0) colour = backgroundColors[kVisualHovered];
  if (colour != 0 && decorationView) decorationView->SetBackgroundColor(colour);
}

void CFrameContainer::HideHighlight() {
  CView* view = GetView();
  // The same test as in ShowHighlight, so what is undone is the kind of highlight that was shown.
  if (ImageFile(kVisualFocused) || imageSlots[1].id != 0)
    view->SetShowImage(false);
  else if (decorationView)
    decorationView->SetBackgroundColor(0);
}

void CFrameContainer::MoveFocus(bool backward) {
  CView* view = GetView();
  // The walk starts from the child that kNotifyFocusEntered recorded. If it finds no target, the
  // focus stays where it is.
  CView* from = view->GetFocusChild();
  CView* target = WalkSiblings(contentView, from, backward, true);
  if (target)
    if (CApplication* app = GetApplication()) app->SetFocus(target);
}

void CFrameContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  switch (code) {
    case kNotifyLayoutChanged: {
      CView* parent = view->GetParent();
      if (!parent || !parent->GetLayout()) return;
      // The parent places its children again for the frame's new size. After that only the nearest
      // ancestor with an owner is told, and it decides whether the change goes further.
      parent->GetLayout()->Refresh(parent);
      for (CView* p = parent; p; p = p->GetParent())
        if (p->GetOwner()) {
          p->Notify(kNotifyLayoutChanged);
          break;
        }
      return;
    }
    case 0x9001: return;
    case kNotifyLeft:
    case kNotifyRight:
      if (layoutMode == 0)
        view->NotifyOwnerAncestor(code);
      else
        MoveFocus(code == kNotifyLeft);
      return;
    case kNotifyTabOut:
      if (layoutMode == 1)
        MoveFocus(false);
      else
        view->NotifyOwnerAncestor(code);
      return;
    case kNotifyFocusEntered:
      // The focused child must be recorded before FocusedView is replaced by the frame's view; the
      // other way round the frame would record itself.
      view->SetFocusChild(FocusedView);
      FocusedView = view;
      view->NotifyOwnerAncestor(code);
      SendEvent(kEventFrameFocus, nullptr);
      focusInside = 1;
      ShowHighlight(false);
      return;
    case kNotifyFocusLeft:
      view->NotifyOwnerAncestor(code);
      SendEventValue(kEventFrameFocus, 3);
      focusInside = 0;
      HideHighlight();
      // HideHighlight leaves the decoration alone when pictures are in use, so its colour is
      // cleared here in either case.
      if (decorationView) decorationView->SetBackgroundColor(0);
      return;
    case kNotifyPointerEntered:
      hovered = 1;
      // A frame that has the focus keeps its focus colour under the pointer; the hover colour is
      // asked for only without focus.
      ShowHighlight(!focusInside);
      return;
    case kNotifyPointerLeft:
      hovered = 0;
      if (!focusInside) HideHighlight();
      return;
    default: view->NotifyOwnerAncestor(code); return;
  }
}

}  // namespace gui
