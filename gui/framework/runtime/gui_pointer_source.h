// GuiPointerSource: the pointer source over the board's GUI pointer
// protocol. Each read polls the device and reports its position and state
// code (left 6, right 1, third 4, wheel up 7, wheel down 10, anything else
// no button); EFI_NOT_READY when neither changed since the last read. The
// first read always reports. A position over an embedded window
// (overEmbeddedWindow) is reported at every read with no button, and the
// state code is not read.
#pragma once

#include "gui/framework/runtime/application.h"

namespace gui {

class GuiPointerSource : public CPointerSource {
 public:
  explicit GuiPointerSource(GuiPointerProtocol* pointer) { device = pointer; }
  EFI_STATUS ReadPointerState(PointerStateRecord* state) override;

 private:
  bool read_ = false;
  INT32 x_ = 0, y_ = 0;
  UINT32 code_ = 0;
};

}  // namespace gui
