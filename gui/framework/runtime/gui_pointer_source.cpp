/*
 * Turns the device's position and state code into a PointerStateRecord and holds back a reading
 * equal to the last one reported. A device error also comes out as EFI_NOT_READY, so the caller
 * cannot tell a failed read from an idle pointer.
 */
#include "gui/framework/runtime/gui_pointer_source.h"

namespace gui {

EFI_STATUS GuiPointerSource::ReadPointerState(PointerStateRecord* state) {
  if (!device || !state) return EFI_NOT_READY;
  if (EFI_ERROR(device->Poll(device))) return EFI_NOT_READY;
  INT32 x = 0, y = 0, z = 0;
  UINT32 code = GUI_POINTER_STATE_NONE;
  if (EFI_ERROR(device->GetPosition(device, &x, &y, &z))) return EFI_NOT_READY;
  // Over an embedded window the buttons are its owner's: a move, always
  // reported.
  const bool embedded = overEmbeddedWindow && overEmbeddedWindow(x, y);
  if (!embedded && EFI_ERROR(device->GetState(device, &code))) return EFI_NOT_READY;
  if (embedded) {
    read_ = true;
    // With no button stored here, a button still held when the position leaves the window differs
    // from code_ and is reported at the next read.
    x_ = x, y_ = y, code_ = GUI_POINTER_STATE_NONE;
    *state = {};
    state->x = x < 0 ? 0 : static_cast<uint32_t>(x);
    state->y = y < 0 ? 0 : static_cast<uint32_t>(y);
    return EFI_SUCCESS;
  }
  if (read_ && x == x_ && y == y_ && code == code_) return EFI_NOT_READY;
  read_ = true;
  x_ = x, y_ = y, code_ = code;
  *state = {};
  state->x = x < 0 ? 0 : static_cast<uint32_t>(x);
  state->y = y < 0 ? 0 : static_cast<uint32_t>(y);
  state->leftDown = code == GUI_POINTER_STATE_LEFT;
  state->rightDown = code == GUI_POINTER_STATE_RIGHT;
  state->thirdDown = code == GUI_POINTER_STATE_THIRD;
  state->wheelUp = code == GUI_POINTER_STATE_WHEEL_UP;
  state->wheelDown = code == GUI_POINTER_STATE_WHEEL_DOWN;
  return EFI_SUCCESS;
}

}  // namespace gui
