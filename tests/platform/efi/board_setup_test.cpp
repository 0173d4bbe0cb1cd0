// The launcher's stand-in for the board's setup driver: on an empty NVRAM
// it leaves the variables the demo board's configuration driver and its
// hardware monitor leave, and serves the same form set on the same path.
#include "platform/efi/launcher/board_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/guid.h"
#include "platform/emu/board/setup_board.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BoardSetupTest : public fwtest::MachineTest {
 protected:
  Bytes Var(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = m->nvram().Find(name, guid);
    return v ? v->data : Bytes{};
  }
};

TEST_F(BoardSetupTest, ItLeavesWhatTheDemoBoardsDriverLeaves) {
  BoardFormsStandIn* driver = nullptr;
  UINTN created = 0;
  ASSERT_EQ(InstallBoardSetupStandIn(m.st(), &driver, &created), EFI_SUCCESS);
  BoardForms forms = LauncherBoardForms();
  EXPECT_TRUE(forms.devicePathGuid == emu::board::setup::kConfigDriverPathGuid);
  ASSERT_EQ(forms.packageListSize, emu::board::BoardPackageList().size());
  EXPECT_EQ(std::memcmp(forms.packageList, emu::board::BoardPackageList().data(), forms.packageListSize), 0);

  // The readings, volatile, as the demo board's monitor gives them.
  const emu::Variable* monitor = m->nvram().Find(u"HwMonitor", kHwMonitorVariableGuid);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->data, emu::board::setup::HwMonitorValues());
  EXPECT_EQ(monitor->attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  // Every store of the board's own with its defaults; the platform's
  // (language, timeout, boot order) and the engine's passwords untouched.
  size_t expected = 0;
  for (const emu::hii::FormsStore& s : emu::board::BoardForms().stores) {
    SCOPED_TRACE(std::string(s.name.begin(), s.name.end()));
    bool platform = s.guid == kEfiGlobalVariableGuid || s.guid == kPasswordRecordGuid;
    if (s.kind == emu::hii::FormsStore::Kind::NameValue) {
      for (const auto& n : s.names) EXPECT_EQ(Var(n.name, s.guid), n.value);
      expected += s.names.size();
    } else if (s.name == u"HwMonitor") {
      continue;
    } else if (platform) {
      EXPECT_TRUE(Var(s.name, s.guid).empty());
    } else {
      EXPECT_EQ(Var(s.name, s.guid), s.defaults);
      ++expected;
    }
  }
  EXPECT_EQ(created, expected);
  RemoveBoardFormsStandIn(driver);
}

}  // namespace
