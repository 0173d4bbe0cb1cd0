/*
 * A keyboard protocol implementation that draws a plain grid of coloured keys and records how it
 * was used. The constructor fills the protocol's function table, and Install publishes it on a
 * handle. The static callbacks get back to their object through Of, then update its counters,
 * position or display. Redraw and FillPixels both render the frame anew through Draw; the first
 * sends it to the registered display, the second gives it to the caller.
 */
#include "platform/emu/board/test_keyboard.h"

#include <cstddef>

#include "platform/emu/handles.h"

namespace emu::board {

namespace {
constexpr uint32_t kKey = 40, kGap = 4, kGapColour = 0x202020;
}  // namespace

TestKeyboard::TestKeyboard(int32_t px, int32_t py, uint32_t w, uint32_t h) : x(px), y(py), width(w), height(h) {
  // The holder points back at this object, so the object must stay at its address while the
  // protocol is in use.
  holder_.owner = this;
  holder_.protocol.Start = DoStart;
  holder_.protocol.Stop = DoStop;
  holder_.protocol.Redraw = DoRedraw;
  holder_.protocol.CleanUp = DoCleanUp;
  holder_.protocol.SetLayout = DoSetLayout;
  holder_.protocol.GetSize = DoGetSize;
  holder_.protocol.Move = DoMove;
  holder_.protocol.GetPosition = DoGetPosition;
  holder_.protocol.SetPointer = DoSetPointer;
  holder_.protocol.RegisterDisplay = DoRegisterDisplay;
  holder_.protocol.FillPixels = DoFillPixels;
}

EFI_STATUS EFIAPI TestKeyboard::DoStart(OnScreenKeyboardProtocol* p) {
  Of(p)->starts++;
  Of(p)->holder_.protocol.Visible = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoStop(OnScreenKeyboardProtocol* p) {
  Of(p)->stops++;
  Of(p)->holder_.protocol.Visible = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoRedraw(OnScreenKeyboardProtocol* p) {
  TestKeyboard* k = Of(p);
  k->redraws++;
  k->Draw();
  // With no display registered, the frame is still drawn and the call succeeds; otherwise the Blt
  // status is returned. The last argument, 0, means the rows are packed at the frame's full width.
  if (k->display && k->display->Blt)
    return k->display->Blt(k->display, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(k->frame.data()),
                           EfiBltBufferToVideo, 0, 0, UINTN(k->x), UINTN(k->y), k->width, k->height, 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoCleanUp(OnScreenKeyboardProtocol*) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI TestKeyboard::DoSetLayout(OnScreenKeyboardProtocol* p, UINT32 mode) {
  Of(p)->layout = mode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoGetSize(OnScreenKeyboardProtocol* p, UINT32* outW, UINT32* outH) {
  if (!outW || !outH) return EFI_INVALID_PARAMETER;
  *outW = Of(p)->width;
  *outH = Of(p)->height;
  return EFI_SUCCESS;
}

// Y comes before X here, as in DoGetPosition. Only the position changes; the picture moves at the
// next redraw.
EFI_STATUS EFIAPI TestKeyboard::DoMove(OnScreenKeyboardProtocol* p, UINT32, INT32 newY, INT32 newX) {
  TestKeyboard* k = Of(p);
  k->movedX = newX, k->movedY = newY;
  k->x = newX, k->y = newY;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoGetPosition(OnScreenKeyboardProtocol* p, UINT32, INT32* outY, INT32* outX) {
  if (!outY || !outX) return EFI_INVALID_PARAMETER;
  *outY = Of(p)->y;
  *outX = Of(p)->x;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoSetPointer(OnScreenKeyboardProtocol* p, VOID* pointer) {
  Of(p)->pointer = pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoRegisterDisplay(OnScreenKeyboardProtocol* p, VOID* display, UINT8 reg) {
  Of(p)->display = reg ? static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(display) : nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestKeyboard::DoFillPixels(OnScreenKeyboardProtocol* p, UINT32** pixels) {
  TestKeyboard* k = Of(p);
  if (!pixels) return EFI_INVALID_PARAMETER;
  k->fills++;
  k->Draw();
  // With handBack the caller gets a pointer to this object's own frame, which the next Draw
  // overwrites. Otherwise the pixels are copied into the caller's buffer, which must hold width *
  // height of them; a null buffer pointer copies nothing and still succeeds.
  if (k->handBack) {
    *pixels = k->frame.data();
  } else if (*pixels) {
    for (size_t i = 0; i < k->frame.size(); ++i) (*pixels)[i] = k->frame[i];
  }
  return EFI_SUCCESS;
}

TestKeyboard* TestKeyboard::Of(OnScreenKeyboardProtocol* p) {
  // The interface is the first member of the holder, which names its owner.
  return reinterpret_cast<Holder*>(p)->owner;
}

// Keys repeat every 44 pixels, 40 of key and 4 of gap. Pixel (50, 10) is in column 1, row 0, and
// gives 0x2848C0; x = 42 falls in a gap. The remainders keep red at most 220 and green at most
// 240, so neither spills into the next byte.
uint32_t TestKeyboard::KeyColour(uint32_t px, uint32_t py) {
  const uint32_t col = px / (kKey + kGap), row = py / (kKey + kGap);
  if (px % (kKey + kGap) >= kKey || py % (kKey + kGap) >= kKey) return kGapColour;
  return ((40 + 30 * (row % 7)) << 16) | ((60 + 12 * (col % 16)) << 8) | 0xC0;
}

void TestKeyboard::Draw() {
  frame.assign(size_t(width) * height, 0);
  for (uint32_t py = 0; py < height; ++py)
    for (uint32_t px = 0; px < width; ++px) frame[size_t(py) * width + px] = 0xFF000000 | KeyColour(px, py);
}

// The published interface lies inside this object, so the object must outlive its use.
EFI_STATUS TestKeyboard::Install(Machine& machine) {
  return machine.handles().Install(&handle_, kOnScreenKeyboardProtocolGuid, &holder_.protocol);
}

}  // namespace emu::board
