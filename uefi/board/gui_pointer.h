// GuiPointerProtocol: the pointer device of the graphical setup.
//
// The platform provides it over whatever pointing hardware it has (an
// absolute pointer such as a tablet or touch screen, or a relative mouse).
// It keeps a pointer position inside bounds that the caller sets (screen
// pixels), the button state and the wheel, and reports them as the GUI
// asks: Poll takes new input from the device, GetPosition and GetState
// read the result. One state code stands for the whole button state, so
// the device reports one press or release, or one wheel step, per Poll:
// a click between two polls is never lost, and a wheel step shows for one
// Poll and is followed by the button state again.
//
// Every member takes the interface first. The member offsets are part of
// the contract (callers reach members by offset); the static_asserts
// below pin them. Code that copies this interface to override members
// must copy the whole record (sizeof(GuiPointerProtocol)), since callers
// reach members up to +0xA0.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kGuiPointerProtocolGuid = {
    0xC7A7030C, 0xC3D8, 0x45EE, {0xBE, 0xD9, 0x5D, 0x9E, 0x76, 0x76, 0x29, 0x53}};

// State codes of GetState (+0x48). A held left button wins over the right,
// the right over the third.
#define GUI_POINTER_STATE_NONE 0
#define GUI_POINTER_STATE_RIGHT 1
#define GUI_POINTER_STATE_THIRD 4
#define GUI_POINTER_STATE_LEFT 6
#define GUI_POINTER_STATE_WHEEL_UP 7
#define GUI_POINTER_STATE_WHEEL_DOWN 10

// Button bits of GetButtons (+0x50).
#define GUI_POINTER_BUTTON_LEFT 0x01
#define GUI_POINTER_BUTTON_RIGHT 0x02
#define GUI_POINTER_BUTTON_THIRD 0x04

// Mode bits of SetMode (+0x40): what Poll takes from the device.
#define GUI_POINTER_MODE_MOTION 0x01   // the position follows the device
#define GUI_POINTER_MODE_BUTTONS 0x02  // buttons and wheel are reported
#define GUI_POINTER_MODE_NORMAL 0x03

// Cursor visibility of SetCursorVisibility (+0x80): 0 hides the device's
// cursor, 2 shows it; other values are refused.
#define GUI_POINTER_CURSOR_HIDDEN 0
#define GUI_POINTER_CURSOR_SHOWN 2

struct GuiPointerProtocol;

typedef EFI_STATUS(EFIAPI* GUI_POINTER_RESET)(GuiPointerProtocol* This);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_POLL)(GuiPointerProtocol* This);
// The position stays within [X0, X1) x [Y0, Y1); EFI_INVALID_PARAMETER
// when a range is empty. A position outside the new bounds is clamped.
typedef EFI_STATUS(EFIAPI* GUI_POINTER_SET_BOUNDS)(GuiPointerProtocol* This, INT32 X0, INT32 Y0, INT32 X1, INT32 Y1);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_BOUNDS)(GuiPointerProtocol* This, INT32* X0, INT32* Y0, INT32* X1,
                                                   INT32* Y1);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_ENABLE)(GuiPointerProtocol* This);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_DISABLE)(GuiPointerProtocol* This);
typedef BOOLEAN(EFIAPI* GUI_POINTER_IS_ENABLED)(GuiPointerProtocol* This);
// Z is the wheel position: wheel steps away from the user count up.
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_POSITION)(GuiPointerProtocol* This, INT32* X, INT32* Y, INT32* Z);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_SET_POSITION)(GuiPointerProtocol* This, INT32 X, INT32 Y);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_SET_MODE)(GuiPointerProtocol* This, UINT32 Mode);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_MODE)(GuiPointerProtocol* This, UINT32* Mode);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_STATE)(GuiPointerProtocol* This, UINT32* StateCode);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_BUTTONS)(GuiPointerProtocol* This, UINT32* Buttons);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_STOP)(GuiPointerProtocol* This);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_SET_SPEED)(GuiPointerProtocol* This, UINT32 Percent);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_SPEED)(GuiPointerProtocol* This, UINT32* Percent);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_SET_CURSOR_VISIBILITY)(GuiPointerProtocol* This, UINT32 Visibility);
typedef EFI_STATUS(EFIAPI* GUI_POINTER_GET_CURSOR_VISIBILITY)(GuiPointerProtocol* This, UINT32* Visibility);
typedef BOOLEAN(EFIAPI* GUI_POINTER_IS_BUTTON_HELD)(GuiPointerProtocol* This);
typedef VOID(EFIAPI* GUI_POINTER_SERVICE)(GuiPointerProtocol* This);

struct GuiPointerProtocol {
  // Back to the start: position at the centre of the bounds, no button, no
  // wheel, queued device input dropped; bounds, mode and speed are kept.
  GUI_POINTER_RESET Reset;  // +0x00
  // Takes new input from the device (at most one button change or wheel
  // step per call). Nothing is taken while disabled or stopped.
  GUI_POINTER_POLL Poll;             // +0x08
  GUI_POINTER_SET_BOUNDS SetBounds;  // +0x10
  // Starts reporting again after Disable or Stop: device input that came
  // while it was off is dropped, buttons start released.
  GUI_POINTER_ENABLE Enable;  // +0x18
  // Stops reporting: the position stays, buttons read as released.
  GUI_POINTER_DISABLE Disable;           // +0x20
  GUI_POINTER_GET_BOUNDS GetBounds;      // +0x28
  GUI_POINTER_GET_POSITION GetPosition;  // +0x30
  // Moves the pointer (clamped to the bounds).
  GUI_POINTER_SET_POSITION SetPosition;  // +0x38
  GUI_POINTER_SET_MODE SetMode;          // +0x40
  // The state code (GUI_POINTER_STATE_*) after the last Poll.
  GUI_POINTER_GET_STATE GetState;      // +0x48
  GUI_POINTER_GET_BUTTONS GetButtons;  // +0x50
  GUI_POINTER_GET_MODE GetMode;        // +0x58
  // Releases the device for others (a boot, the end of the GUI): reporting
  // stops as with Disable and the device's cursor is hidden.
  GUI_POINTER_STOP Stop;             // +0x60
  GUI_POINTER_IS_ENABLED IsEnabled;  // +0x68
  // Speed of a relative device: pixels per 100 counts (default 100).
  GUI_POINTER_SET_SPEED SetSpeed;                         // +0x70
  GUI_POINTER_GET_SPEED GetSpeed;                         // +0x78
  GUI_POINTER_SET_CURSOR_VISIBILITY SetCursorVisibility;  // +0x80
  GUI_POINTER_GET_CURSOR_VISIBILITY GetCursorVisibility;  // +0x88
  // Signalled while the device has input that Poll would take.
  EFI_EVENT WaitForInput;  // +0x90
  // TRUE while a button is held (as of the last Poll).
  GUI_POINTER_IS_BUTTON_HELD IsButtonHeld;  // +0x98
  // Periodic housekeeping, called once per pass of the GUI's loop: binds
  // to a pointing device that arrived late and drops one that is gone.
  GUI_POINTER_SERVICE Service;  // +0xA0
};
static_assert(offsetof(GuiPointerProtocol, Poll) == 0x08, "GuiPointerProtocol +0x08");
static_assert(offsetof(GuiPointerProtocol, SetBounds) == 0x10, "GuiPointerProtocol +0x10");
static_assert(offsetof(GuiPointerProtocol, Enable) == 0x18, "GuiPointerProtocol +0x18");
static_assert(offsetof(GuiPointerProtocol, Disable) == 0x20, "GuiPointerProtocol +0x20");
static_assert(offsetof(GuiPointerProtocol, GetPosition) == 0x30, "GuiPointerProtocol +0x30");
static_assert(offsetof(GuiPointerProtocol, SetMode) == 0x40, "GuiPointerProtocol +0x40");
static_assert(offsetof(GuiPointerProtocol, GetState) == 0x48, "GuiPointerProtocol +0x48");
static_assert(offsetof(GuiPointerProtocol, Stop) == 0x60, "GuiPointerProtocol +0x60");
static_assert(offsetof(GuiPointerProtocol, SetCursorVisibility) == 0x80, "GuiPointerProtocol +0x80");
static_assert(offsetof(GuiPointerProtocol, IsButtonHeld) == 0x98, "GuiPointerProtocol +0x98");
static_assert(offsetof(GuiPointerProtocol, Service) == 0xA0, "GuiPointerProtocol +0xA0");
static_assert(sizeof(GuiPointerProtocol) == 0xA8, "GuiPointerProtocol size");
