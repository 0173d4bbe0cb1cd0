// The boot flow boots boot options only: an application option (a load
// option of another category, such as a firmware's own front page, which
// generic firmware keeps in BootOrder) is passed over in the normal boot.
#include <gtest/gtest.h>

#include "base/guid.h"
#include "support/boot_board.h"
#include "uefi/system_table.h"

namespace {

using namespace boottest;

TEST(BootCategory, AnApplicationOptionIsNotPartOfTheNormalBoot) {
  BoardSettings s;
  s.nvram = [](emu::Nvram& n) {
    // Boot0009: Windows' loader again, as an application (category 1).
    const emu::Variable* windows = n.Find(u"Boot0000", kEfiGlobalVariableGuid);
    ASSERT_NE(windows, nullptr);
    Bytes app = windows->data;
    uint32_t attributes = 0x00000101;  // active, category application
    std::memcpy(app.data(), &attributes, 4);
    n.Set(u"Boot0009", fw::GuidPtr(kEfiGlobalVariableGuid), 7, app.size(), app.data());
    Bytes order = Order({9, 1, 0});
    n.Set(u"BootOrder", fw::GuidPtr(kEfiGlobalVariableGuid), 7, order.size(), order.data());
  };
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  EXPECT_EQ(log.find("image-start \"Windows Boot Manager\""), std::string::npos) << log;
  EXPECT_NE(log.find("image-start \"ubuntu\""), std::string::npos) << log;
  board.ExpectNoFaults();
}

}  // namespace
