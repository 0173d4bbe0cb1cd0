// A test component behind OnScreenKeyboardProtocol, for the setup's
// picture window: a keyboard-sized picture of its own (a grid of keys in
// fixed colours, KeyColour) at a place and size the test chooses. Redraw
// draws it again and sends the whole picture through the display it was
// given (RegisterDisplay) as one buffer-to-video Blt, as the real
// on-screen keyboard does; FillPixels copies it into the caller's buffer,
// or, with handBack, points the caller at the component's own buffer. It
// records what the setup told it (moves, layout, pointer, start/stop).
//
// Not part of the demo board: tests install it where they need one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/board/on_screen_keyboard.h"
#include "uefi/protocols/graphics_output.h"

namespace emu::board {

class TestKeyboard : public Component {
 public:
  TestKeyboard(int32_t x, int32_t y, uint32_t width, uint32_t height);

  // Installs the protocol on a new handle of the machine.
  EFI_STATUS Install(Machine& machine);
  OnScreenKeyboardProtocol* Interface() { return &holder_.protocol; }

  // The colour (0x00RRGGBB) of the pixel at (x, y) of its picture: keys of
  // 40 x 40 with a 4-pixel gap, each key its own colour by row and column.
  static uint32_t KeyColour(uint32_t x, uint32_t y);

  int32_t x, y;
  uint32_t width, height;
  bool handBack = false;  // FillPixels hands back the component's buffer
  std::vector<uint32_t> frame;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* display = nullptr;
  void* pointer = nullptr;
  uint32_t layout = 0;
  int starts = 0, stops = 0, redraws = 0, fills = 0;
  int32_t movedX = -1, movedY = -1;

 private:
  static TestKeyboard* Of(OnScreenKeyboardProtocol* p);
  static EFI_STATUS EFIAPI DoStart(OnScreenKeyboardProtocol* p);
  static EFI_STATUS EFIAPI DoStop(OnScreenKeyboardProtocol* p);
  static EFI_STATUS EFIAPI DoRedraw(OnScreenKeyboardProtocol* p);
  static EFI_STATUS EFIAPI DoCleanUp(OnScreenKeyboardProtocol*);
  static EFI_STATUS EFIAPI DoSetLayout(OnScreenKeyboardProtocol* p, UINT32 mode);
  static EFI_STATUS EFIAPI DoGetSize(OnScreenKeyboardProtocol* p, UINT32* outW, UINT32* outH);
  static EFI_STATUS EFIAPI DoMove(OnScreenKeyboardProtocol* p, UINT32, INT32 newY, INT32 newX);
  static EFI_STATUS EFIAPI DoGetPosition(OnScreenKeyboardProtocol* p, UINT32, INT32* outY, INT32* outX);
  static EFI_STATUS EFIAPI DoSetPointer(OnScreenKeyboardProtocol* p, VOID* pointer);
  static EFI_STATUS EFIAPI DoRegisterDisplay(OnScreenKeyboardProtocol* p, VOID* display, UINT8 reg);
  static EFI_STATUS EFIAPI DoFillPixels(OnScreenKeyboardProtocol* p, UINT32** pixels);
  void Draw();
  struct Holder {
    OnScreenKeyboardProtocol protocol;
    TestKeyboard* owner;
  };
  Holder holder_{};
  EFI_HANDLE handle_ = nullptr;
};

}  // namespace emu::board
