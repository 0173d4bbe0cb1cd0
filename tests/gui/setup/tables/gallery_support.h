// What the gallery pages' tests share: texts in pool memory for the
// controls' values, the build's image set, the tables' scaling, the
// display modes the pages are drawn in and the pages' fixture.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/pool.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/ui_node.h"
#include "platform/standins/image_provider.h"
#include "support/gui_screen.h"
#include "uefi/board/image_provider.h"
#include "uefi/uefi.h"

namespace gallery {

// A control's value text: a pool copy the control takes.
inline CHAR16* PoolText(const std::u16string& s) {
  auto* t = static_cast<CHAR16*>(fw::PoolAllocZero((s.size() + 1) * sizeof(CHAR16)));
  std::memcpy(t, s.data(), s.size() * sizeof(CHAR16));
  return t;
}

// The image set the build packs into the firmware volume.
inline std::vector<uint8_t> BuiltImageSet() {
  std::ifstream f(FWSETUP_GUI_IMAGE_SET, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A table's position or size at a layout scale, as the tables scale them.
inline int32_t Scaled(int32_t v, float f) { return int32_t(std::trunc(float(v) * f)); }

struct Mode {
  uint32_t width, height;
  uint32_t displayMode;  // the emulated display's graphics mode of that size
};

// A gallery page's machine: the GUI with the display in the mode's size (a
// layout for 1920 x 1080 on a 1024 x 768 display shows only its top-left
// corner) and the build's image set behind the image provider, installed
// before the fixture's own provider so that it is the one found. The
// page's node tree is released at the end.
class PageTest : public guitest::GuiTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    imageSet = BuiltImageSet();
    ASSERT_FALSE(imageSet.empty());
    ASSERT_EQ(m.Run([&] {
      EXPECT_EQ(InstallImageProviderStandIn(m.st(), &kGuiImageResourceGuid, imageSet.data(), imageSet.size()),
                EFI_SUCCESS);
    }),
              emu::EndReason::None);
    options.initialMode = GetParam().displayMode;
    Start();
  }
  void TearDown() override {
    m.Run([&] { gui::ReleaseNodeTree(root); });
    root = nullptr;
    guitest::GuiTest::TearDown();
  }
  gui::CControlBase* Control(UINT32 id) { return gui::NodeControl(gui::FindNodeById(root, id)); }
  gui::CView* View(UINT32 id) { return Control(id)->GetView(); }

  std::vector<uint8_t> imageSet;
  gui::UiNode* root = nullptr;
};

}  // namespace gallery
