/*
 * Keeps a framed window and an outside component at the same place, in both directions. Refresh
 * reads the component's position and size, derives the window's geometry from them and hands the
 * pixels to the picture view. A drag goes the other way: the release clamps the window to the
 * screen and reports the picture's new corner through Move. Both directions rely on the same
 * border, inner offsets and titleHeight, so a change to one layout formula has to be made in the
 * others too.
 */
#include "gui/framework/controls/picture_window_control.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

// The screen's size, 0 when no screen was built.
void ScreenSize(int64_t* w, int64_t* h) {
  CScreenRoot* root = GetScreenRoot();
  *w = root ? int64_t(root->Width()) : 0;
  *h = root ? int64_t(root->Height()) : 0;
}

// Keeps [pos, pos + size) inside [0, screen): a window larger than the
// screen goes to 0.
int64_t KeepOnScreen(int64_t pos, int64_t size, int64_t screen) {
  // The size test comes first so that screen - size below cannot be negative. For a screen of
  // 1024, a window of 200 at 900 moves to 824.
  if (pos < 0 || size > screen) return 0;
  if (pos + size > screen) return screen - size;
  return pos;
}

}  // namespace

CPictureWindowControl::CPictureWindowControl(CView* parent) : CControlBase(parent) {
  SetClassName(kPictureWindowClass);
  if (CView* view = GetView()) {
    view->SetBackgroundColor(kPictureWindowFrameColor);
    view->SetFocusable(true);
    view->SetAcceptsPointer(true);
  }
  // Either view may be missing after construction, which is why the other methods test both before
  // use.
  if (!innerView) return;
  pictureView = new CView(innerView);
  if (!pictureView) return;
  pictureView->SetBackgroundColor(kPictureWindowPictureColor);
  pictureView->SetFocusable(true);
  pictureView->SetAcceptsPointer(true);
  PlacePicture();
}

void CPictureWindowControl::PlacePicture() {
  // In the inner view: 2 pixels of frame at the side, the title above.
  if (!pictureView) return;
  pictureView->SetX(kPictureWindowBorder);
  pictureView->SetY(int32_t(titleHeight));
}

void CPictureWindowControl::OnMovedX() { PlacePicture(); }
void CPictureWindowControl::OnMovedY() { PlacePicture(); }

void CPictureWindowControl::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  // The frame shows on both sides, so two borders come off the width: an inner width of 304 leaves
  // 300 for the picture.
  if (pictureView) pictureView->SetWidth(innerView->GetWidth() - 2 * kPictureWindowBorder);
}

void CPictureWindowControl::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  // Only one border comes off the height, at the bottom, because the title strip takes the top.
  if (pictureView) pictureView->SetHeight(innerView->GetHeight() - int32_t(titleHeight) - kPictureWindowBorder);
}

bool CPictureWindowControl::Refresh(bool fetch, const void* pixels, size_t size) {
  CView* view = GetView();
  if (!view || !pictureView) return false;
  // A component that was found is kept for later refreshes; after a failed lookup the next refresh
  // tries again. Without one, the geometry part is skipped and the caller's pixels are used as
  // they are.
  if (!component && fw::gBootServices) {
    void* p = nullptr;
    if (!EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kOnScreenKeyboardProtocolGuid), nullptr, &p)))
      component = static_cast<OnScreenKeyboardProtocol*>(p);
  }
  void* allocated = nullptr;
  if (component) {
    INT32 x = 0, y = 0;
    UINT32 w = 0, h = 0;
    if (!component->GetPosition || !component->GetSize) return false;
    // The position call takes y before x, while the size call takes width before height; Move in
    // OnPointerUp also takes y first.
    if (EFI_ERROR(component->GetPosition(component, 0, &y, &x)) || EFI_ERROR(component->GetSize(component, &w, &h)))
      return false;
    int64_t screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    // The component's answers size a window and a buffer: nothing beyond
    // the screen, nothing empty.
    if (w == 0 || h == 0 || int64_t(w) > screenW || int64_t(h) > screenH) return false;
    titleHeight = h / 5;
    // The window is built outwards from the picture. With inner offsets of 0, a component of 300 x
    // 200 at x 100 gives a title of 40, a window x of 98, a width of 304 and a height of 242. The
    // resize methods take the same amounts off again, which returns 300 x 200 for the picture.
    const int32_t wx = x - innerOffsetX - kPictureWindowBorder, wy = y - innerOffsetY - int32_t(titleHeight);
    const int32_t ww = int32_t(w) + 2 * innerOffsetX + 2 * kPictureWindowBorder;
    const int32_t wh = int32_t(titleHeight) + 2 * innerOffsetY + int32_t(h) + kPictureWindowBorder;
    if (view->GetX() != wx) view->SetX(wx);
    if (view->GetY() != wy) view->SetY(wy);
    if (view->GetWidth() != ww) view->SetWidth(ww);
    if (view->GetHeight() != wh) view->SetHeight(wh);
    PlacePicture();
    OnResizedHeight();  // the title height decides the picture's
    const uint64_t needed = uint64_t(w) * uint64_t(h) * 4;
    if (fetch) {
      if (!component->FillPixels) return false;
      allocated = fw::PoolAllocZero(size_t(needed));
      if (!allocated) return false;
      UINT32* buffer = static_cast<UINT32*>(allocated);
      // The call may replace the pointer in buffer, so allocated keeps the original for the free
      // below. A failure leaves pixels null, and the block is then released on the refusal path.
      if (EFI_ERROR(component->FillPixels(component, &buffer))) buffer = nullptr;
      pixels = buffer;
      size = size_t(needed);
    } else if (!pixels || size < needed) {
      return false;
    }
  }
  if (!pixels) {
    fw::PoolFree(allocated);
    return false;
  }
  pictureView->SetShowImage(true);
  // The fetched block is freed right after this call, so the view must be done with the pixels by
  // the time it returns.
  pictureView->SetImagePixels(pixels, size, reinterpret_cast<const uint8_t*>(&kOnScreenKeyboardProtocolGuid));
  fw::PoolFree(allocated);
  return true;
}

void CPictureWindowControl::OnPointerEnter(int32_t, int32_t, uint32_t, CView* view) { overFrame = view == GetView(); }

void CPictureWindowControl::OnPointerLeave(int32_t, int32_t, uint32_t, CView* view) {
  // `view` is where the pointer went: onto the frame from the picture.
  overFrame = view == GetView();
}

void CPictureWindowControl::OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) {
  // Set ahead of the base handler so that the mode is already right when the press is processed:
  // true on the frame, false on the picture.
  dragMode = overFrame != 0;
  CWidget::OnPointerDown(x, y, flags, view);
  moving = 1;
}

void CPictureWindowControl::OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) {
  CWidget::OnPointerUp(x, y, flags, view);
  moving = 0;
  CView* own = GetView();
  int64_t screenW = 0, screenH = 0;
  ScreenSize(&screenW, &screenH);
  // With no screen size, clamping would send the window to 0, so both the clamp and the report are
  // left out.
  if (own && screenW && screenH) {
    const int64_t X = KeepOnScreen(own->GetAbsX(), own->GetWidth(), screenW);
    const int64_t Y = KeepOnScreen(own->GetAbsY(), own->GetHeight(), screenH);
    CView* parent = own->GetParent();
    const int64_t px = parent ? parent->GetAbsX() : 0, py = parent ? parent->GetAbsY() : 0;
    // Clamping works in screen coordinates but SetX takes a place within the parent: a clamped 824
    // under a parent at 50 becomes 774.
    own->SetX(int32_t(X - px));
    own->SetY(int32_t(Y - py));
    // This must follow SetX and SetY, since the inner view's absolute position is read here and
    // has to be the clamped one. The added title and border are the offsets PlacePicture uses.
    if (component && component->Move && innerView)
      component->Move(component, 0, innerView->GetAbsY() + int32_t(titleHeight),
                      innerView->GetAbsX() + kPictureWindowBorder);
  }
  overFrame = 0;
  dragMode = false;
}

}  // namespace gui
