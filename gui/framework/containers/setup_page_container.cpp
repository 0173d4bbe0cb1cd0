/*
 * Routes notifications that rise from the page's controls: sideways moves go to the tab row,
 * tabbing out goes to the ancestors, and an arriving focus may become an event for the owner.
 * Codes without a case end here.
 */
#include "gui/framework/containers/setup_page_container.h"

#include "gui/framework/containers/container_focus.h"
#include "gui/framework/containers/horizontal_list_container.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/view.h"

namespace gui {

CTarnSetupPageContainer::CTarnSetupPageContainer(CView* parent) : CPageContainer(parent) {
  SetClassName(kSetupPageContainerClass);
}

CView* CTarnSetupPageContainer::HeaderRow() const {
  CView* view = const_cast<CTarnSetupPageContainer*>(this)->GetView();
  for (CView* c = view ? view->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
    if (c->GetOwner() && c->GetOwner()->IsClass(kHorizontalListClass)) return c;
  return nullptr;
}

void CTarnSetupPageContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view || !view->GetParent()) return;
  CScreenRoot* root = GetScreenRoot();
  // As the screen's content root, or without a parent, the container handles no notifications at
  // all.
  if (root && view == root->ContentRoot()) return;
  switch (code) {
    case kNotifyLeft:
    case kNotifyRight: {
      CView* header = HeaderRow();
      if (!header || inHeaderRow_) return;
      // The row may post the same code back before OnKey returns; the flag makes that nested call
      // return at once instead of recursing.
      inHeaderRow_ = true;
      header->GetOwner()->OnKey(code == kNotifyLeft ? engine::KeyAction::Left : engine::KeyAction::Right);
      inHeaderRow_ = false;
      return;
    }
    case kNotifyTabOut: view->NotifyOwnerAncestor(code); return;
    case kNotifyFocusEntered: {
      RecordFocusEntry();
      view->UpdateActiveView();
      CView* child = view->GetFocusChild();
      CElement* owner = child ? child->GetOwner() : nullptr;
      if (!owner || !owner->IsClass(kPageContainerClass)) return;
      CView* last = nullptr;
      // Follows the focus chain to its deepest view. If the nested page has no focused child, last
      // stays null and no event is sent.
      for (CView* v = child->GetFocusChild(); v; v = v->GetFocusChild()) last = v;
      if (!last || !activateCallback) return;
      // Only controls carry a class name; the value is the user data itself.
      CElement* control = last->GetOwner();
      if (!control || !control->GetClassName()) return;
      SendEvent(kEventNestedFocus,
                reinterpret_cast<void*>(uintptr_t(static_cast<CControlBase*>(control)->GetUserData())));
      return;
    }
    default: return;
  }
}

}  // namespace gui
