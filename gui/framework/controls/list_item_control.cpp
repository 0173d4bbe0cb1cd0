/*
 * A click, or Enter on a standalone line, ends in Activate, which passes the stored index to the
 * one listener held. A standalone line installs its own sender in the constructor and turns that
 * call into an event; the other lines wait for SetActivateListener.
 */
#include "gui/framework/controls/list_item_control.h"

#include "gui/framework/views/view.h"

namespace gui {
namespace {

// The 1013 line's listener: event 9 of the line itself.
class CLineEventSender : public CLineActivateListener {
 public:
  // The pointer back to the line is not owned; Forget clears it so a sender that outlives its line
  // does nothing.
  explicit CLineEventSender(CListItemControl* line) : line_(line) {}
  void OnLineActivated(uint32_t) override {
    if (line_ && line_->HasOwner() && line_->GetView()->IsFocusable()) line_->SendEvent(kEventActivate, nullptr);
  }
  void Forget() { line_ = nullptr; }

 private:
  CListItemControl* line_;
};

}  // namespace

CListItemControl::CListItemControl(CView* parent, int32_t width, bool isStandalone)
    : CLabelControl(parent), standalone(isStandalone) {
  CView* v = GetView();
  v->SetX(0);
  v->SetY(0);
  v->SetWidth(width);
  v->SetHeight(0);
  innerView->SetAnchorOffsetX(0);
  innerView->SetAnchorOffsetY(0);
  if (textObject) {
    textObject->wordWrap = 0;
    textObject->insetWidth = kListLineInset;
    textObject->GetView()->SetForegroundColor(0xFFFFFFFF);
  }
  textColors[kVisualNormal] = 0xFFFFFFFF;
  v->SetHasContent(false);
  v->SetAcceptsPointer(true);
  v->SetFocusable(true);
  if (standalone) {
    auto* sender = new CLineEventSender(this);
    if (sender) {
      SetActivateListener(sender, 0);
      // The count goes from 1 at creation to 2 in SetActivateListener, then back to 1, so the line
      // is left as the sole holder.
      sender->Release();
    }
  }
}

CListItemControl::~CListItemControl() {
  if (listener) {
    // The cast is unchecked: a standalone line must keep the sender from its constructor as its
    // listener.
    if (standalone) static_cast<CLineEventSender*>(listener)->Forget();
    listener->Release();
    listener = nullptr;
  }
}

CLineActivateListener* CListItemControl::SetActivateListener(CLineActivateListener* l, uint32_t i) {
  // The new reference is taken before the old one is dropped, so setting the same listener again
  // cannot delete it.
  if (l) l->AddRef();
  if (listener) listener->Release();
  listener = l;
  index = i;
  return l;
}

void CListItemControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  Activate();
}

bool CListItemControl::OnKey(engine::KeyAction action) {
  if (standalone) {
    if (state != kControlNormal || action == engine::KeyAction::Tab) return false;
    if (action == engine::KeyAction::Enter) {
      Activate();
      return true;
    }
  }
  return CControlBase::OnKey(action);
}

void CListItemControl::OnSetFocus() {
  if (standalone) {
    CLabelControl::OnSetFocus();
    return;
  }
  focused = true;
  UpdateAppearance();
}

void CListItemControl::OnKillFocus() {
  if (standalone) {
    CLabelControl::OnKillFocus();
    return;
  }
  // The list box owns the focus; its lines only change their look.
  focused = false;
  UpdateAppearance();
}

void CListItemControl::Activate() {
  // The state is not tested here, only in OnClick and OnKey, so a direct caller must decide for
  // itself whether the line may act.
  if (listener) listener->OnLineActivated(index);
}

void CListItemControl::ApplyProperties(const PropertyListEntry* list) {
  CLabelControl::ApplyProperties(list);
  if (!textObject) return;
  CView* t = textObject->GetView();
  t->SetAutoHeight(true);
  if (GetView()->GetParent()) t->SetWidth(GetView()->GetParent()->GetWidth());
}

}  // namespace gui
