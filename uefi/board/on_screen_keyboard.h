// OnScreenKeyboardProtocol: the board's on-screen keyboard, an outside
// component that draws its keys into a screen of its own. The setup embeds
// it in a movable window: it registers a display record for the
// component's Blt output, hands it a pointer interface, asks for its place
// and size, moves it where the user drops the window and fetches its
// pixels for a full refresh.
//
// Every member takes the interface first. Sizes and places are screen
// pixels; Move and GetPosition take a reserved 0 before y and x (in that
// order). FillPixels writes width x height 32-bit pixels (blue, green, red,
// reserved) into the buffer *Pixels points to; the component may point
// *Pixels at a buffer of its own instead, which stays the component's.
// Visible is a field, non-zero while the keyboard is shown.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kOnScreenKeyboardProtocolGuid = {
    0x96FD60F3, 0x0BC8, 0x4A11, {0x84, 0xF1, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3}};

// SetLayout modes.
inline constexpr UINT32 kKeyboardLayoutNone = 0;
inline constexpr UINT32 kKeyboardLayoutKeypad = 1;
inline constexpr UINT32 kKeyboardLayoutFull = 3;

struct OnScreenKeyboardProtocol;
typedef EFI_STATUS(EFIAPI* OSK_CALL)(OnScreenKeyboardProtocol* This);
typedef EFI_STATUS(EFIAPI* OSK_SET_LAYOUT)(OnScreenKeyboardProtocol* This, UINT32 Mode);
typedef EFI_STATUS(EFIAPI* OSK_GET_SIZE)(OnScreenKeyboardProtocol* This, UINT32* Width, UINT32* Height);
typedef EFI_STATUS(EFIAPI* OSK_MOVE)(OnScreenKeyboardProtocol* This, UINT32 Reserved, INT32 Y, INT32 X);
typedef EFI_STATUS(EFIAPI* OSK_GET_POSITION)(OnScreenKeyboardProtocol* This, UINT32 Reserved, INT32* Y, INT32* X);
typedef EFI_STATUS(EFIAPI* OSK_SET_POINTER)(OnScreenKeyboardProtocol* This, VOID* Pointer);
typedef EFI_STATUS(EFIAPI* OSK_REGISTER_DISPLAY)(OnScreenKeyboardProtocol* This, VOID* Display, UINT8 Register);
typedef EFI_STATUS(EFIAPI* OSK_FILL_PIXELS)(OnScreenKeyboardProtocol* This, UINT32** Pixels);

struct OnScreenKeyboardProtocol {
  OSK_CALL Start;                        // +0
  VOID* Reserved1[2];                    // +8
  OSK_CALL Redraw;                       // +24
  OSK_CALL Stop;                         // +32
  VOID* Reserved2[2];                    // +40
  OSK_SET_LAYOUT SetLayout;              // +56
  OSK_GET_SIZE GetSize;                  // +64
  OSK_MOVE Move;                         // +72
  OSK_GET_POSITION GetPosition;          // +80
  OSK_SET_POINTER SetPointer;            // +88
  UINT8 Visible;                         // +96
  OSK_CALL CleanUp;                      // +104
  OSK_REGISTER_DISPLAY RegisterDisplay;  // +112
  VOID* Reserved3;                       // +120
  OSK_FILL_PIXELS FillPixels;            // +128
};
static_assert(offsetof(OnScreenKeyboardProtocol, Redraw) == 24, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, SetLayout) == 56, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, GetSize) == 64, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, Move) == 72, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, GetPosition) == 80, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, SetPointer) == 88, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, Visible) == 96, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, CleanUp) == 104, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, RegisterDisplay) == 112, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, FillPixels) == 128, "on-screen keyboard layout");
