/*
 * Embeds an outside keyboard component in the GUI by handing it a display and a pointer of the
 * GUI's own making. Opening locates the component, registers both records, starts it and creates
 * one picture window. From then on its drawing arrives through KeyboardBlt and is copied into that
 * window, while its pointer queries pass a filter that answers only over the keyboard. The
 * toggles, the edit box hooks and the page step all decide from the component's own Visible flag
 * and change it through Stop and Redraw. The shared state is a set of globals, which the release
 * puts back for the next run.
 */
#include "gui/setup/osk/on_screen_keyboard.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/consoles.h"
#include "engine/core/util_services.h"
#include "gfx/bitmap/bitmap.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/picture_window_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/runtime/gui_pointer_source.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/setup/tables/screen_table.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

OnScreenKeyboardProtocol* KeyboardProtocol;
CPictureWindowControl* KeyboardWindow;
CView* KeyboardWindowView;
UINT8 KeyboardShown;
UINT8 KeyboardShownForEdit;
EFI_GRAPHICS_OUTPUT_PROTOCOL KeyboardDisplay;
GuiPointerProtocol KeyboardPointer;

namespace {

// The real devices behind KeyboardDisplay and KeyboardPointer.
EFI_GRAPHICS_OUTPUT_PROTOCOL* gScreen;
// Set by FillKeyboardPointer at the open and cleared at the release. It may be null even while the
// component is running, so each forwarding member tests it.
GuiPointerProtocol* gPointer;
// Null while nothing is attached; OnKeyboardPageShown then treats no page as keyboard-free.
bool (*gIsKeyboardFree)(const UiNode* page);

// Screen coordinates. The 64-bit fields hold the component's INT32 position plus its UINT32 size
// without overflow, so x + w can be compared directly.
struct Area {
  INT64 x, y, w, h;
};

// The component's place and size; false when it does not answer.
bool ComponentArea(Area* a) {
  // Asked afresh at each call and not cached, so the answer follows the component when its
  // position or size changes. GetPosition takes y before x; swapping the two arguments would
  // compile without a warning and mirror the area.
  OnScreenKeyboardProtocol* p = KeyboardProtocol;
  if (!p || !p->GetPosition || !p->GetSize) return false;
  INT32 x = 0, y = 0;
  UINT32 w = 0, h = 0;
  if (EFI_ERROR(p->GetPosition(p, 0, &y, &x)) || EFI_ERROR(p->GetSize(p, &w, &h))) return false;
  *a = {x, y, w, h};
  return true;
}

// The component's own flag, read live. KeyboardShown and KeyboardShownForEdit record who showed
// the keyboard, not whether it is visible.
bool ComponentVisible() { return KeyboardProtocol && KeyboardProtocol->Visible; }

bool WindowMoving() { return KeyboardWindow && KeyboardWindow->moving; }

// Strictly inside: a point on the left or top edge is not over it.
bool StrictlyInside(const Area& a, INT64 x, INT64 y) { return a.x < x && x < a.x + a.w && a.y < y && y < a.y + a.h; }

// [start, start + length) inside [origin, origin + size).
bool SpanInside(UINTN start, UINTN length, INT64 origin, INT64 size) {
  // The limit comes before the casts: a huge UINTN would turn negative as INT64, or the sum would
  // overflow. The end may touch the border: with origin 100 and size 50, start 120 and length 30
  // gives 150 <= 150 and is inside, while length 31 is refused.
  if (start > 0x7FFFFFFF || length > 0x7FFFFFFF) return false;
  return INT64(start) >= origin && INT64(start) + INT64(length) <= origin + size;
}

// One of the component's plain members (start, redraw, stop, clean-up).
void Call(OSK_CALL OnScreenKeyboardProtocol::*member) {
  // The member pointer lets one function serve all of these slots, and a slot the component left
  // null is skipped.
  if (KeyboardProtocol && KeyboardProtocol->*member) (KeyboardProtocol->*member)(KeyboardProtocol);
}

void SetLayout(UINT32 mode) {
  if (KeyboardProtocol && KeyboardProtocol->SetLayout) KeyboardProtocol->SetLayout(KeyboardProtocol, mode);
}

// Giving null takes the pointer away. Each pointer reading ends up here through
// IsPointerOverEmbeddedWindow, so the component has a pointer only while the mouse is over it.
void GivePointer(bool give) {
  if (KeyboardProtocol && KeyboardProtocol->SetPointer)
    KeyboardProtocol->SetPointer(KeyboardProtocol, give ? &KeyboardPointer : nullptr);
}

// Stops the component and lets go of it: no display, no pointer.
void Forget() {
  // The order matters: the component stops and cleans up while its display and pointer are still
  // registered, then loses both. KeyboardProtocol is cleared last because every helper used here
  // does nothing once it is null.
  Call(&OnScreenKeyboardProtocol::Stop);
  Call(&OnScreenKeyboardProtocol::CleanUp);
  if (KeyboardProtocol && KeyboardProtocol->RegisterDisplay)
    KeyboardProtocol->RegisterDisplay(KeyboardProtocol, nullptr, 0);
  GivePointer(false);
  KeyboardProtocol = nullptr;
}

// The view is only sent behind the others here; making it invisible is left to the component,
// whose Blt without a buffer does that.
void Hide() {
  Call(&OnScreenKeyboardProtocol::Stop);
  if (KeyboardWindowView) KeyboardWindowView->SendToBack();
}

// Refreshed before it is raised, so the window does not come to the front with an old picture.
void Show() {
  RefreshOnScreenKeyboard();
  if (KeyboardWindowView) KeyboardWindowView->BringToFront();
}

// ---------------------------------------------------------------------------
// KeyboardPointer: the members other than position and state reach the
// real device with its own interface (a device finds its state through
// the interface it is called with, which the copy is not).

EFI_STATUS EFIAPI PointerReset(GuiPointerProtocol*) {
  // Like the members below, it ignores the interface it was called with and passes gPointer on.
  // Without a device, or when the device lacks the member, the answer is EFI_NOT_READY.
  return gPointer && gPointer->Reset ? gPointer->Reset(gPointer) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerPoll(GuiPointerProtocol*) {
  return gPointer && gPointer->Poll ? gPointer->Poll(gPointer) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerSetBounds(GuiPointerProtocol*, INT32 x0, INT32 y0, INT32 x1, INT32 y1) {
  return gPointer && gPointer->SetBounds ? gPointer->SetBounds(gPointer, x0, y0, x1, y1) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerEnable(GuiPointerProtocol*) {
  return gPointer && gPointer->Enable ? gPointer->Enable(gPointer) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerDisable(GuiPointerProtocol*) {
  return gPointer && gPointer->Disable ? gPointer->Disable(gPointer) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerGetBounds(GuiPointerProtocol*, INT32* x0, INT32* y0, INT32* x1, INT32* y1) {
  return gPointer && gPointer->GetBounds ? gPointer->GetBounds(gPointer, x0, y0, x1, y1) : EFI_NOT_READY;
}
BOOLEAN EFIAPI PointerIsEnabled(GuiPointerProtocol*) {
  // A BOOLEAN has no error value, so a missing device reads as not enabled.
  return gPointer && gPointer->IsEnabled ? gPointer->IsEnabled(gPointer) : FALSE;
}
EFI_STATUS EFIAPI PointerSetPosition(GuiPointerProtocol*, INT32 x, INT32 y) {
  return gPointer && gPointer->SetPosition ? gPointer->SetPosition(gPointer, x, y) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerSetMode(GuiPointerProtocol*, UINT32 mode) {
  return gPointer && gPointer->SetMode ? gPointer->SetMode(gPointer, mode) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerGetButtons(GuiPointerProtocol*, UINT32* buttons) {
  return gPointer && gPointer->GetButtons ? gPointer->GetButtons(gPointer, buttons) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerGetMode(GuiPointerProtocol*, UINT32* mode) {
  return gPointer && gPointer->GetMode ? gPointer->GetMode(gPointer, mode) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerStop(GuiPointerProtocol*) {
  return gPointer && gPointer->Stop ? gPointer->Stop(gPointer) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerSetSpeed(GuiPointerProtocol*, UINT32 percent) {
  return gPointer && gPointer->SetSpeed ? gPointer->SetSpeed(gPointer, percent) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerGetSpeed(GuiPointerProtocol*, UINT32* percent) {
  return gPointer && gPointer->GetSpeed ? gPointer->GetSpeed(gPointer, percent) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerSetCursorVisibility(GuiPointerProtocol*, UINT32 visibility) {
  return gPointer && gPointer->SetCursorVisibility ? gPointer->SetCursorVisibility(gPointer, visibility)
                                                   : EFI_NOT_READY;
}
EFI_STATUS EFIAPI PointerGetCursorVisibility(GuiPointerProtocol*, UINT32* visibility) {
  return gPointer && gPointer->GetCursorVisibility ? gPointer->GetCursorVisibility(gPointer, visibility)
                                                   : EFI_NOT_READY;
}
BOOLEAN EFIAPI PointerIsButtonHeld(GuiPointerProtocol*) {
  return gPointer && gPointer->IsButtonHeld ? gPointer->IsButtonHeld(gPointer) : FALSE;
}
VOID EFIAPI PointerService(GuiPointerProtocol*) {
  if (gPointer && gPointer->Service) gPointer->Service(gPointer);
}

// Must run before GivePointer(true), which hands out the record's address. Position and state go
// to the filtering functions instead of plain forwarders. WaitForInput is the real device's event
// itself, so waiting on it wakes for input anywhere on the screen, not just over the keyboard.
void FillKeyboardPointer(GuiPointerProtocol* real) {
  gPointer = real;
  KeyboardPointer = {};
  KeyboardPointer.Reset = PointerReset;
  KeyboardPointer.Poll = PointerPoll;
  KeyboardPointer.SetBounds = PointerSetBounds;
  KeyboardPointer.Enable = PointerEnable;
  KeyboardPointer.Disable = PointerDisable;
  KeyboardPointer.GetBounds = PointerGetBounds;
  KeyboardPointer.GetPosition = KeyboardPointerPosition;
  KeyboardPointer.SetPosition = PointerSetPosition;
  KeyboardPointer.SetMode = PointerSetMode;
  KeyboardPointer.GetState = KeyboardPointerState;
  KeyboardPointer.GetButtons = PointerGetButtons;
  KeyboardPointer.GetMode = PointerGetMode;
  KeyboardPointer.Stop = PointerStop;
  KeyboardPointer.IsEnabled = PointerIsEnabled;
  KeyboardPointer.SetSpeed = PointerSetSpeed;
  KeyboardPointer.GetSpeed = PointerGetSpeed;
  KeyboardPointer.SetCursorVisibility = PointerSetCursorVisibility;
  KeyboardPointer.GetCursorVisibility = PointerGetCursorVisibility;
  KeyboardPointer.WaitForInput = real ? real->WaitForInput : nullptr;
  KeyboardPointer.IsButtonHeld = PointerIsButtonHeld;
  KeyboardPointer.Service = PointerService;
}

void FillKeyboardDisplay() {
  // The engine's output is preferred, with the screen surface's as the fallback. Mode is shared
  // with the real output, so the component sees the real resolution and works in screen
  // coordinates, which is what the area checks in the two copy functions expect.
  gScreen = engine::gEngineGraphicsOutput ? engine::gEngineGraphicsOutput : GetScreenSurface()->GraphicsOutput();
  KeyboardDisplay = {};
  KeyboardDisplay.QueryMode = KeyboardQueryMode;
  KeyboardDisplay.SetMode = KeyboardSetMode;
  KeyboardDisplay.Blt = KeyboardBlt;
  KeyboardDisplay.Mode = gScreen ? gScreen->Mode : nullptr;
}

// Where the real pointer is and whether the component may have it: the
// position when it lies over the keyboard while its window is not being
// dragged.
EFI_STATUS PointerOverKeyboard(INT32* x, INT32* y, INT32* z) {
  // Both refusals are error codes: EFI_UNSUPPORTED for a hidden keyboard, EFI_NOT_READY for a
  // pointer that is elsewhere, unreadable or dragging the window. Success also guarantees that
  // gPointer is set, which KeyboardPointerState relies on. The outputs may hold the real position
  // even on refusal, so callers must not pass them on then.
  if (!ComponentVisible()) return EFI_UNSUPPORTED;
  Area a;
  if (!gPointer || !gPointer->GetPosition || !ComponentArea(&a)) return EFI_NOT_READY;
  if (EFI_ERROR(gPointer->GetPosition(gPointer, x, y, z))) return EFI_NOT_READY;
  return StrictlyInside(a, *x, *y) && !WindowMoving() ? EFI_SUCCESS : EFI_NOT_READY;
}

// ---------------------------------------------------------------------------
// The component's Blt into the window.

// The working copy a patch is drawn into: the picture shown when it is the
// component's size, else zeros (and the frame's first picture redraws).
UINT32* WorkingCopy(const Area& a) {
  // Four bytes a pixel, rows packed without padding. The caller frees the result; null means out
  // of memory.
  const UINTN bytes = UINTN(a.w) * UINTN(a.h) * 4;
  auto* work = static_cast<UINT32*>(fw::PoolAllocZero(bytes));
  if (!work) return nullptr;
  const gfx::Bitmap* picture = KeyboardWindow->pictureView->GetImage();
  // The copy below goes row by row at the keyboard's width, so a picture of another size cannot be
  // used as the base.
  if (picture && picture->IsDrawable() && picture->Width() == a.w && picture->Height() == a.h) {
    for (INT32 row = 0; row < picture->Height(); ++row)
      fw::MemCopy(work + UINTN(row) * UINTN(a.w), picture->Row(row), picture->RowBytes());
    return work;
  }
  // Follows first children only, down to the first image node.
  UiNode* n = CurrentFrame;
  while (n && n->NodeType != kNodeImage) n = n->FirstChild;
  if (n) {
    // Pending work is only ever raised, so a node already waiting for more than kWorkState keeps
    // that.
    if (n->PendingWork < kWorkState) n->PendingWork = kWorkState;
    ProcessPendingNodeWork(CurrentFrame);
  }
  return work;
}

// Source coordinates count within the buffer, destination coordinates on the screen. KeyboardBlt
// has already checked the window, its picture view and the nonzero size.
EFI_STATUS BufferToWindow(const UINT8* buffer, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h, UINTN delta) {
  Area a;
  if (!ComponentArea(&a) || a.w <= 0 || a.h <= 0) return EFI_NOT_READY;
  if (!SpanInside(dx, w, a.x, a.w) || !SpanInside(dy, h, a.y, a.h)) return EFI_INVALID_PARAMETER;
  const UINTN rowBytes = w * 4;
  // A row step shorter than the patch's row would make the rows overlap, so it is refused.
  if (sx > 0x7FFFFFFF || sy > 0x7FFFFFFF || delta < rowBytes) return EFI_INVALID_PARAMETER;
  const UINT8* source = buffer + sy * delta + sx * 4;
  // A packed patch covering the whole keyboard needs no merging and goes to the window straight
  // from the component's buffer.
  if (INT64(w) == a.w && INT64(h) == a.h && delta == rowBytes)
    return KeyboardWindow->Refresh(false, source, rowBytes * h) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  UINT32* work = WorkingCopy(a);
  if (!work) return EFI_OUT_OF_RESOURCES;
  // Screen to window coordinates; SpanInside has made sure neither is negative. For a keyboard at
  // (100, 50) that is 400 wide, a patch at (120, 60) gives left 20 and top 10, so its first pixel
  // is number 10 * 400 + 20 = 4020 of the copy.
  const UINTN left = UINTN(INT64(dx) - a.x), top = UINTN(INT64(dy) - a.y);
  for (UINTN r = 0; r < h; ++r) fw::MemCopy(work + (top + r) * UINTN(a.w) + left, source + r * delta, rowBytes);
  const bool shown = KeyboardWindow->Refresh(false, work, UINTN(a.w) * UINTN(a.h) * 4);
  fw::PoolFree(work);
  return shown ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// The reverse direction: source coordinates are on the screen, destination coordinates within the
// buffer. It reads the window's picture and never the real screen, so whatever covers the keyboard
// is not picked up.
EFI_STATUS WindowToBuffer(UINT8* buffer, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h, UINTN delta) {
  Area a;
  if (!ComponentArea(&a)) return EFI_NOT_READY;
  if (!SpanInside(sx, w, a.x, a.w) || !SpanInside(sy, h, a.y, a.h)) return EFI_INVALID_PARAMETER;
  const UINTN rowBytes = w * 4;
  if (dx > 0x7FFFFFFF || dy > 0x7FFFFFFF || delta < rowBytes) return EFI_INVALID_PARAMETER;
  const gfx::Bitmap* picture = KeyboardWindow->pictureView->GetImage();
  const INT64 left = INT64(sx) - a.x, top = INT64(sy) - a.y;
  // The picture's own size bounds what can be read.
  if (!picture || !picture->IsDrawable() || left + INT64(w) > picture->Width() || top + INT64(h) > picture->Height())
    return EFI_NOT_READY;
  UINT8* target = buffer + dy * delta + dx * 4;
  for (UINTN r = 0; r < h; ++r) fw::MemCopy(target + r * delta, picture->Row(INT32(top + INT64(r))) + left, rowBytes);
  return EFI_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------

EFI_STATUS OpenOnScreenKeyboard() {
  // Skipped once the component is held, so a repeated open does not start it twice.
  if (!KeyboardProtocol) {
    OnScreenKeyboardProtocol* p = nullptr;
    EFI_STATUS status = engine::LocateProtocolAs(kOnScreenKeyboardProtocolGuid, &p);
    if (EFI_ERROR(status)) return status;
    if (!p) return EFI_NOT_FOUND;
    // Set before the calls below, since GivePointer and Call work through this global.
    KeyboardProtocol = p;
    CApplication* app = GetApplication();
    FillKeyboardPointer(app && app->pointerSource ? app->pointerSource->device : nullptr);
    FillKeyboardDisplay();
    // Pointer and display are registered before Start, so the component has both when it begins.
    // The window does not exist yet: a Blt made during Start gets EFI_NOT_FOUND, and the first
    // picture comes with a later redraw.
    GivePointer(true);
    if (p->RegisterDisplay) p->RegisterDisplay(p, &KeyboardDisplay, 1);
    Call(&OnScreenKeyboardProtocol::Start);
  }
  if (KeyboardWindow) return EFI_SUCCESS;
  CScreenRoot* screen = GetScreenRoot();
  CView* content = screen ? screen->ContentRoot() : nullptr;
  CPictureWindowControl* window = content ? new CPictureWindowControl(content) : nullptr;
  // A window lacking its view or picture view is given back and handled like one that could not be
  // created.
  if (window && (!window->GetView() || !window->pictureView)) {
    window->Release();
    window = nullptr;
  }
  if (window) {
    window->Release();  // the content root keeps it
    window->component = KeyboardProtocol;
    KeyboardWindow = window;
    KeyboardWindowView = window->GetView();
    // Nothing to show before the component's first picture.
    KeyboardWindowView->SetVisible(false);
    // The new window joins the same content root as the pointer, which must be raised again to
    // stay above it.
    if (CElement* pointer = screen->PointerElement())
      if (CView* v = pointer->GetView()) v->BringToFront();
    return EFI_SUCCESS;
  }
  // Without a window the component is of no use. Forgetting it keeps the two together, and the
  // next open starts again from the locate.
  Forget();
  return EFI_NOT_FOUND;
}

void RefreshOnScreenKeyboard() {
  if (!KeyboardWindow || !KeyboardWindowView || !KeyboardProtocol) return;
  // The redraw may itself come back through KeyboardBlt before the window is made visible and
  // refreshed here.
  Call(&OnScreenKeyboardProtocol::Redraw);
  KeyboardWindowView->SetVisible(true);
  KeyboardWindow->Refresh(true, nullptr, 0);
}

EFI_STATUS ToggleOnScreenKeyboard() {
  EFI_STATUS status = OpenOnScreenKeyboard();
  if (EFI_ERROR(status)) return status;
  // Decided by the component's flag, so a keyboard that an edit box opened is hidden by this
  // toggle too.
  if (ComponentVisible()) {
    Hide();
    KeyboardShown = 0;
  } else {
    Show();
    KeyboardShown = 1;
  }
  return EFI_SUCCESS;
}

void CloseOnScreenKeyboard() {
  // Only a keyboard shown for an edit box is hidden; one brought up by ToggleOnScreenKeyboard
  // stays. The layout is reset in both cases.
  if (KeyboardShownForEdit) {
    Call(&OnScreenKeyboardProtocol::Stop);
    KeyboardShownForEdit = 0;
    if (KeyboardWindowView) KeyboardWindowView->SendToBack();
  }
  SetLayout(kKeyboardLayoutNone);
}

void StopOnScreenKeyboard() {
  // The window's place in the stack and the shown flags are left as they are.
  if (ComponentVisible()) Call(&OnScreenKeyboardProtocol::Stop);
}

bool IsPointerOverEmbeddedWindow(INT32 x, INT32 y) {
  if (!KeyboardProtocol) return false;
  Area a;
  const bool over = ComponentVisible() && ComponentArea(&a) && StrictlyInside(a, x, y) && !WindowMoving();
  // More than a question: each reading also hands the pointer over or takes it away, so a drag of
  // the window leaves the component without one.
  GivePointer(over);
  return over;
}

void ToggleKeyboardForEdit(UINT32 layout) {
  if (EFI_ERROR(OpenOnScreenKeyboard())) return;
  // The layout is chosen before Show, so the redraw there already uses it. Any value other than 1,
  // 2 or 3 leaves the layout alone.
  if (layout == 1)
    SetLayout(kKeyboardLayoutKeypad);
  else if (layout == 2 || layout == 3)
    SetLayout(kKeyboardLayoutFull);
  if (ComponentVisible()) {
    Hide();
    KeyboardShownForEdit = 0;
  } else {
    Show();
    KeyboardShownForEdit = 1;
  }
}

bool PointerPressedOnKeyboard() {
  if (WindowMoving()) return true;
  // A drag of the window ends (its tracker lets go) before the release
  // reaches the page: the release on the window counts as well.
  CWindowManager* wm = GetWindowManager();
  CView* pointer = wm ? wm->PointerView() : nullptr;
  CView* v = KeyboardWindowView;
  if (!pointer || !v || !v->IsVisible() || !ComponentVisible()) return false;
  // Tests the window's whole rectangle, frame included, with the left and top edges counted as
  // inside. This is wider than the component's area used for the pointer readings, where a point
  // on those edges is outside.
  const INT32 x = pointer->GetAbsX(), y = pointer->GetAbsY();
  return x >= v->GetAbsX() && x < v->GetAbsX() + v->GetWidth() && y >= v->GetAbsY() &&
         y < v->GetAbsY() + v->GetHeight();
}

void OnKeyboardPageShown(const UiNode* page) {
  if (!KeyboardProtocol || !page) return;
  const bool keyboardFree = gIsKeyboardFree && gIsKeyboardFree(page);
  // KeyboardHiddenFlag remembers that a keyboard-free page hid the keyboard. Example: the keyboard
  // is visible and a popup list opens, so it is hidden and the flag becomes 1; a message box on
  // top changes nothing; back on an ordinary page it is shown again and the flag returns to 0. A
  // keyboard that was not visible before is never brought up here.
  if (KeyboardHiddenFlag) {
    if (!keyboardFree) {
      ToggleOnScreenKeyboard();
      KeyboardHiddenFlag = 0;
    }
  } else if (ComponentVisible()) {
    if (keyboardFree) {
      ToggleOnScreenKeyboard();
      KeyboardHiddenFlag = 1;
    } else if (KeyboardWindowView) {
      // The page just shown may lie over the keyboard, so its window is raised again.
      KeyboardWindowView->BringToFront();
    }
  }
}

void AttachOnScreenKeyboard(bool (*isKeyboardFree)(const UiNode* page)) {
  gIsKeyboardFree = isKeyboardFree;
  gEditControlHooks.toggleKeyboard = &ToggleKeyboardForEdit;
  gEditControlHooks.closeKeyboard = &CloseOnScreenKeyboard;
  gEditControlHooks.pointerOnKeyboard = &PointerPressedOnKeyboard;
  PageShownKeyboardStep = &OnKeyboardPageShown;
  CApplication* app = GetApplication();
  // Installed only if the pointer source exists at this moment; one created later would not ask
  // about the keyboard until the next attach.
  if (app && app->pointerSource) app->pointerSource->overEmbeddedWindow = &IsPointerOverEmbeddedWindow;
}

// Takes back every pointer the attach handed out, so no edit box, page switch or pointer reading
// calls in here afterwards. The component itself keeps running until ReleaseOnScreenKeyboard.
void DetachOnScreenKeyboard() {
  gIsKeyboardFree = nullptr;
  gEditControlHooks.toggleKeyboard = nullptr;
  gEditControlHooks.closeKeyboard = nullptr;
  gEditControlHooks.pointerOnKeyboard = nullptr;
  PageShownKeyboardStep = nullptr;
  CApplication* app = GetApplication();
  if (app && app->pointerSource) app->pointerSource->overEmbeddedWindow = nullptr;
}

void ReleaseOnScreenKeyboard() {
  // The window went with the screen: the component's last Blt (its stop)
  // finds none.
  KeyboardWindow = nullptr;
  KeyboardWindowView = nullptr;
  // Forget runs while gPointer and gScreen are still set, since the component may use its pointer
  // or display while stopping. They are cleared only after it has let go.
  if (KeyboardProtocol) Forget();
  KeyboardShown = KeyboardShownForEdit = 0;
  KeyboardHiddenFlag = 0;
  gPointer = nullptr;
  gScreen = nullptr;
}

// ---------------------------------------------------------------------------

EFI_STATUS EFIAPI KeyboardQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 mode, UINTN* size,
                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  // Mode calls go to the real output, called with its own interface.
  return gScreen && gScreen->QueryMode ? gScreen->QueryMode(gScreen, mode, size, info) : EFI_NOT_READY;
}

EFI_STATUS EFIAPI KeyboardSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 mode) {
  return gScreen && gScreen->SetMode ? gScreen->SetMode(gScreen, mode) : EFI_NOT_READY;
}

EFI_STATUS EFIAPI KeyboardBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL*, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                              EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                              UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta) {
  // True before the window is made and again during the release, so drawing at those times is
  // refused instead of reaching a view that is not there.
  if (!KeyboardWindow || !KeyboardWindowView || !KeyboardWindow->pictureView) return EFI_NOT_FOUND;
  // Zero means packed rows: a width of 10 pixels gives 40 bytes.
  if (!delta) delta = width * 4;
  switch (operation) {
    case EfiBltVideoToBltBuffer:
      if (!buffer || !width || !height) return EFI_INVALID_PARAMETER;
      return WindowToBuffer(reinterpret_cast<UINT8*>(buffer), sourceX, sourceY, destinationX, destinationY, width,
                            height, delta);
    case EfiBltBufferToVideo:
      // No buffer: the component hides its picture.
      if (!buffer) {
        KeyboardWindowView->SetVisible(false);
        return EFI_SUCCESS;
      }
      if (!width || !height) return EFI_INVALID_PARAMETER;
      // Drawing brings back a window that an earlier Blt without a buffer had hidden.
      if (!KeyboardWindowView->IsVisible()) KeyboardWindowView->SetVisible(true);
      return BufferToWindow(reinterpret_cast<const UINT8*>(buffer), sourceX, sourceY, destinationX, destinationY, width,
                            height, delta);
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS EFIAPI KeyboardPointerPosition(GuiPointerProtocol*, INT32* x, INT32* y, INT32* z) {
  if (!x || !y) return EFI_INVALID_PARAMETER;
  INT32 rx = 0, ry = 0, rz = 0;
  // With no component held the answer is success at (0, 0). On any refusal the position is zeroed,
  // so the component never learns where the pointer is outside the keyboard.
  EFI_STATUS status = KeyboardProtocol ? PointerOverKeyboard(&rx, &ry, &rz) : EFI_SUCCESS;
  if (status != EFI_SUCCESS) rx = ry = rz = 0;
  *x = rx, *y = ry;
  if (z) *z = rz;
  return status;
}

// Reports buttons only while the pointer is over the keyboard, so a click elsewhere on the page
// does not press a key.
EFI_STATUS EFIAPI KeyboardPointerState(GuiPointerProtocol*, UINT32* state) {
  if (!state) return EFI_INVALID_PARAMETER;
  *state = GUI_POINTER_STATE_NONE;
  if (!KeyboardProtocol) return EFI_SUCCESS;
  INT32 x = 0, y = 0, z = 0;
  EFI_STATUS status = PointerOverKeyboard(&x, &y, &z);
  if (EFI_ERROR(status)) return status;
  // A failing device may have written part of its answer, so the state is put back to none before
  // returning.
  if (!gPointer->GetState || EFI_ERROR(gPointer->GetState(gPointer, state))) {
    *state = GUI_POINTER_STATE_NONE;
    return EFI_NOT_READY;
  }
  return EFI_SUCCESS;
}

}  // namespace gui
