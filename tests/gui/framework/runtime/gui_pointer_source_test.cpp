// The pointer source over the GUI pointer protocol: readings report
// changes only, and a position over an embedded window (the on-screen
// keyboard) is a move without buttons at every reading, whatever the
// device's buttons, and the device's state is not read for it.
#include "gui/framework/runtime/gui_pointer_source.h"

#include <gtest/gtest.h>

namespace {

struct Device {
  static inline INT32 x, y;
  static inline UINT32 state;
  static inline int stateReads;
};

GuiPointerProtocol MakeDevice() {
  GuiPointerProtocol p = {};
  p.Poll = [](GuiPointerProtocol*) EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
  p.GetPosition = [](GuiPointerProtocol*, INT32* x, INT32* y, INT32* z) EFIAPI -> EFI_STATUS {
    *x = Device::x, *y = Device::y, *z = 0;
    return EFI_SUCCESS;
  };
  p.GetState = [](GuiPointerProtocol*, UINT32* s) EFIAPI -> EFI_STATUS {
    ++Device::stateReads;
    *s = Device::state;
    return EFI_SUCCESS;
  };
  return p;
}

TEST(GuiPointerSource, AReadingOverAnEmbeddedWindowIsAMoveWithoutButtons) {
  GuiPointerProtocol device = MakeDevice();
  gui::GuiPointerSource source(&device);
  source.overEmbeddedWindow = [](INT32 x, INT32) { return x < 100; };
  Device::stateReads = 0;
  const struct {
    const char* what;
    INT32 x, y;
    UINT32 state;
    EFI_STATUS status;
    bool left;
  } rows[] = {
      {"a press beside the window", 150, 40, GUI_POINTER_STATE_LEFT, EFI_SUCCESS, true},
      {"unchanged", 150, 40, GUI_POINTER_STATE_LEFT, EFI_NOT_READY, false},
      {"the press over the window", 50, 40, GUI_POINTER_STATE_LEFT, EFI_SUCCESS, false},
      {"over it again, unchanged", 50, 40, GUI_POINTER_STATE_LEFT, EFI_SUCCESS, false},
      {"back beside it, still pressed", 150, 40, GUI_POINTER_STATE_LEFT, EFI_SUCCESS, true},
      {"released", 150, 40, GUI_POINTER_STATE_NONE, EFI_SUCCESS, false},
  };
  int reads = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Device::x = r.x, Device::y = r.y, Device::state = r.state;
    gui::PointerStateRecord s = {};
    s.leftDown = !r.left;
    ASSERT_EQ(source.ReadPointerState(&s), r.status);
    reads += r.x >= 100;
    EXPECT_EQ(Device::stateReads, reads) << "the state is read beside the window only";
    if (r.status != EFI_SUCCESS) continue;
    EXPECT_EQ(s.x, uint32_t(r.x));
    EXPECT_EQ(s.leftDown, r.left);
  }
}

}  // namespace
