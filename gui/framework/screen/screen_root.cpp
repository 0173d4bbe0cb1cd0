/*
 * Builds and tears down the screen's one view tree, with the screen root keeping pointers to its
 * parts. BuildScreen checks the singletons, releases the previous tree, makes the new one and,
 * once its parts exist, links it to the window manager, the application and the pointer router. A
 * failed singleton check leaves the old screen standing; a failure after the release leaves none.
 */
#include "gui/framework/screen/screen_root.h"

#include "base/pool.h"
#include "gui/framework/elements/pointer_element.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

namespace {
CScreenRoot* gScreenRoot;
}

CScreenRoot* GetScreenRoot() {
  if (gScreenRoot) return gScreenRoot;
  gScreenRoot = new CScreenRoot();
  if (gScreenRoot) gScreenRoot->Release();  // made with 2; the content root holds the one left
  return gScreenRoot;
}

CScreenRoot::~CScreenRoot() {
  if (CView* content = GetView()) content->SetOwner(nullptr);
  ForgetView();
  if (topView_) topView_->Release();
  if (gScreenRoot == this) gScreenRoot = nullptr;
}

void ReleaseScreen() {
  CScreenRoot* root = gScreenRoot;
  if (!root || !root->topView_) return;
  // The content root stops naming the screen root first: the screen root
  // outlives its views.
  if (CView* content = root->GetView()) content->SetOwner(nullptr);
  root->ForgetView();
  CView* top = root->topView_;
  // Cleared before the Release, so code that runs while the views are destroyed finds no top view
  // through the root.
  root->topView_ = nullptr;
  root->pointer_ = root->tooltip_ = nullptr;
  root->width_ = root->height_ = 0;
  top->Release();
}

bool BuildScreen(uint32_t width, uint32_t height, CElement* (*makeTooltip)(CView* topView)) {
  CScreenRoot* root = GetScreenRoot();
  CWindowManager* wm = GetWindowManager();
  CApplication* app = GetApplication();
  CPointerRouter* router = GetPointerRouter();
  if (!root || !wm || !app || !router || !GetScreenSurface()) return false;
  ReleaseScreen();
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  CView* top = new CView(nullptr);
  if (!top) return false;
  top->SetWidth(w);
  top->SetHeight(h);
  top->SetHasContent(false);
  // Handed to the root before the children are made, so that ReleaseScreen can let go of a
  // half-built tree in the failure branch.
  root->topView_ = top;
  root->width_ = width;
  root->height_ = height;
  // Children in drawing order: the pages' root, the tooltip, the pointer.
  CView* content = new CView(top);
  CElement* tooltip = makeTooltip ? makeTooltip(top) : nullptr;
  auto* pointer = new CPointerElement(top);
  // SetRoot stands last in the test, so the window manager gets the tree only when the parts
  // before it were made.
  if (!content || !pointer || !pointer->GetView() || (makeTooltip && !tooltip) || !wm->SetRoot(top)) {
    if (pointer) pointer->Release();
    if (tooltip) tooltip->Release();
    ReleaseScreen();
    return false;
  }
  content->SetWidth(w);
  content->SetHeight(h);
  root->pointer_ = pointer;
  root->tooltip_ = tooltip;
  // The elements are still used below and through the root's plain pointers, so they depend on a
  // reference held elsewhere in the tree.
  pointer->Release();
  if (tooltip) tooltip->Release();
  content->SetOwner(root);
  wm->RegisterHandlers();
  wm->SetTooltipView(tooltip ? tooltip->GetView() : nullptr);
  wm->SetPointerView(pointer->GetView());
  pointer->GetView()->SetX(w / 2);
  pointer->GetView()->SetY(h / 2);
  app->cursor = wm;
  router->PushEventRoot(content);
  return true;
}

}  // namespace gui
