/*
 * Makes a fixed-size square view that shows the arrow picture, with this element as its owner;
 * nothing here moves it.
 */
#include "gui/framework/elements/pointer_element.h"

#include "gui/framework/views/view.h"
#include "uefi/board/image_provider.h"

namespace gui {

CPointerElement::CPointerElement(CView* parent) {
  CView* view = new CView(parent);
  if (!view) return;
  view->SetOwner(this);
  view->SetWidth(kPointerSize);
  view->SetHeight(kPointerSize);
  view->SetImage(&kGuiImageResourceGuid, kPointerArrowImage);
  view->SetShowImage(true);
}

}  // namespace gui
