// The on-screen keyboard: setup used with a pointer alone. The keyboard is
// an outside component of the board (OnScreenKeyboardProtocol) that draws
// its keys into a screen of its own and types what is clicked; here it is
// embedded in the GUI:
// - its screen is KeyboardDisplay, a record laid out like the Graphics
//   Output protocol whose Blt lands in one movable picture window
//   (CPictureWindowControl) on the screen's content root;
// - its pointer is KeyboardPointer, a copy of the GUI's pointer device
//   whose position and state report the real pointer only while it lies
//   over the keyboard (and the window is not being dragged); every other
//   member reaches the real device with the device's own interface;
// - the GUI's pointer reader asks IsPointerOverEmbeddedWindow with each
//   reading and takes a reading over the keyboard as a plain move, so the
//   clicks there are the component's and not the page's.
// An edit box opens it on a click (with a layout for its kind) and closes
// it when it loses the focus; ShowPage hides it for the keyboard-free
// pages (message box, password dialog, popup list, front page) and shows
// it again after them.
//
// Located once per GUI run on the first open, and kept with its window
// until ReleaseOnScreenKeyboard at the run's end. Without the component
// every operation here does nothing: the open returns the locate status,
// the pointer question answers false.
//
// Outside input: the component's Blt rectangles must lie inside its own
// area (else EFI_INVALID_PARAMETER); Delta is honoured (0: width pixels a
// row); the operations other than the two copies are EFI_UNSUPPORTED.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/on_screen_keyboard.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace gui {

class CPictureWindowControl;
class CView;

// The component, its window and what it was given. All null / 0 until the
// first successful open, and again after the release.
extern OnScreenKeyboardProtocol* KeyboardProtocol;
extern CPictureWindowControl* KeyboardWindow;
extern CView* KeyboardWindowView;
// 1 while a page switch has put the keyboard in front; 1 while an edit
// box has.
extern UINT8 KeyboardShown;
extern UINT8 KeyboardShownForEdit;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL KeyboardDisplay;
extern GuiPointerProtocol KeyboardPointer;

// Locates and starts the component (once) and makes the window: EFI_SUCCESS
// when both exist; the locate status without the component; EFI_NOT_FOUND
// when the window cannot be made (the component is stopped and forgotten).
EFI_STATUS OpenOnScreenKeyboard();
// The component redraws; the window shows its pixels (fetched).
void RefreshOnScreenKeyboard();
// Hides a shown keyboard, shows a hidden one (refreshed, in front).
EFI_STATUS ToggleOnScreenKeyboard();
// An edit box lets go: the keyboard it showed is hidden; the layout goes
// back to none.
void CloseOnScreenKeyboard();
// Stops the component when it is shown (a discarded language change).
void StopOnScreenKeyboard();

// With each pointer reading: true when (x, y) lies strictly inside the
// shown keyboard and its window is not being dragged; the component then
// has KeyboardPointer, otherwise it has no pointer.
bool IsPointerOverEmbeddedWindow(INT32 x, INT32 y);

// The edit box's click: layout 1 decimal digits, 2 hexadecimal digits,
// 3 text (the component shows its keypad for 1, its full keyboard for 2
// and 3), 0 keeps the component's layout; then the keyboard is hidden
// when shown, else shown.
void ToggleKeyboardForEdit(UINT32 layout);
// True while the pointer is pressed on the keyboard's window (its frame
// is being handled) or released over it: a press there does not close the
// keyboard.
bool PointerPressedOnKeyboard();

// ShowPage's step for the page it shows (see the header comment).
void OnKeyboardPageShown(const UiNode* page);

// Fills the edit boxes' hooks, ShowPage's step and the pointer reader's
// question (`pointerSource`: the GUI's, may be null); keyboard-free pages
// are those `isKeyboardFree` names.
void AttachOnScreenKeyboard(bool (*isKeyboardFree)(const UiNode* page));
void DetachOnScreenKeyboard();
// The end of a GUI run (its views already gone): the component is stopped,
// cleaned up, given no display and no pointer, and forgotten.
void ReleaseOnScreenKeyboard();

// The members the component calls (KeyboardDisplay, KeyboardPointer).
EFI_STATUS EFIAPI KeyboardQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode, UINTN* size,
                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
EFI_STATUS EFIAPI KeyboardSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode);
EFI_STATUS EFIAPI KeyboardBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                              EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                              UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);
EFI_STATUS EFIAPI KeyboardPointerPosition(GuiPointerProtocol* This, INT32* x, INT32* y, INT32* z);
EFI_STATUS EFIAPI KeyboardPointerState(GuiPointerProtocol* This, UINT32* state);

}  // namespace gui
