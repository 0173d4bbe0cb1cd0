// OnScreenKeyboardProtocol: the board's on-screen keyboard component. It
// draws itself through a display the caller registers (a record laid out
// like the Graphics Output protocol: Blt of its pixels to show it, Blt of
// a null buffer to hide it) and takes pointer input from a pointer
// interface the caller gives it (GuiPointerProtocol, uefi/board/gui_pointer.h),
// only while the caller gives one. Where it delivers the keys the user
// presses is its own choice.
//
// Members are reached at fixed offsets (pinned below); every one takes the
// interface first. Sizes and positions are screen pixels; Move and
// GetPosition take a reserved 0 and then y before x.
#pragma once

#include <stddef.h>

#include "uefi/protocols/graphics_output.h"
#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kOnScreenKeyboardProtocolGuid = {
    0x96FD60F3, 0x0BC8, 0x4A11, {0x84, 0xF1, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3}};

// Layouts of SetLayout.
inline constexpr UINT32 kOskLayoutNone = 0;
inline constexpr UINT32 kOskLayoutNumeric = 1;
inline constexpr UINT32 kOskLayoutFull = 3;

struct GuiPointerProtocol;
struct OnScreenKeyboardProtocol;
typedef EFI_STATUS(EFIAPI* OSK_ACTION)(OnScreenKeyboardProtocol* This);
typedef EFI_STATUS(EFIAPI* OSK_SET_LAYOUT)(OnScreenKeyboardProtocol* This, UINT32 Layout);
typedef EFI_STATUS(EFIAPI* OSK_GET_SIZE)(OnScreenKeyboardProtocol* This, UINT32* Width, UINT32* Height);
typedef EFI_STATUS(EFIAPI* OSK_MOVE)(OnScreenKeyboardProtocol* This, UINT32 Reserved, UINT32 Y, UINT32 X);
typedef EFI_STATUS(EFIAPI* OSK_GET_POSITION)(OnScreenKeyboardProtocol* This, UINT32 Reserved, UINT32* Y, UINT32* X);
typedef EFI_STATUS(EFIAPI* OSK_SET_POINTER)(OnScreenKeyboardProtocol* This, GuiPointerProtocol* Pointer);
typedef EFI_STATUS(EFIAPI* OSK_REGISTER_DISPLAY)(OnScreenKeyboardProtocol* This, EFI_GRAPHICS_OUTPUT_PROTOCOL* Display,
                                                 UINT32 Register);
// Copies the keyboard's picture (width x height 32-bit pixels, the
// display's pixel order) into *Pixels.
typedef EFI_STATUS(EFIAPI* OSK_FILL_PIXELS)(OnScreenKeyboardProtocol* This, VOID** Pixels);

struct OnScreenKeyboardProtocol {
  OSK_ACTION Start;              // +0
  VOID* Reserved1[2];            // +8, +16
  OSK_ACTION Redraw;             // +24
  OSK_ACTION Stop;               // +32
  VOID* Reserved2[2];            // +40, +48
  OSK_SET_LAYOUT SetLayout;      // +56
  OSK_GET_SIZE GetSize;          // +64
  OSK_MOVE Move;                 // +72
  OSK_GET_POSITION GetPosition;  // +80
  OSK_SET_POINTER SetPointer;    // +88
  UINT8 Visible;                 // +96, non-zero while shown
  UINT8 Reserved3[7];
  OSK_ACTION CleanUp;                    // +104
  OSK_REGISTER_DISPLAY RegisterDisplay;  // +112
  VOID* Reserved4;                       // +120
  OSK_FILL_PIXELS FillPixels;            // +128
};
static_assert(offsetof(OnScreenKeyboardProtocol, Redraw) == 24, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, SetLayout) == 56, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, SetPointer) == 88, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, Visible) == 96, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, CleanUp) == 104, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, RegisterDisplay) == 112, "on-screen keyboard layout");
static_assert(offsetof(OnScreenKeyboardProtocol, FillPixels) == 128, "on-screen keyboard layout");
