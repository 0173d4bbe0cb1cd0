// Driver health over the board's Driver Health driver: names, the list of
// controllers and "DrvHealthCtrlCnt", and what acting on each state does.
#include "engine/forms/driver_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/forms/build_tables.h"
#include "forms_fixture.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/hii/health_driver.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"

namespace {

using emu::hii::HealthDriverState;
using formstest::FormsTest;
using namespace emu::hii::health;

std::string U8(const CHAR16* text) {
  std::string s;
  for (; text && *text; ++text) s += char(*text);
  return s;
}

// What the boot UI's message box was asked, and what it answers.
struct Boxes {
  std::vector<std::string> shown;  // "title | text | type"
  UINT8 answer = 0;
  EFI_STATUS result = EFI_SUCCESS;
};
Boxes gBoxes;
EFI_STATUS EFIAPI RecordBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  gBoxes.shown.push_back(U8(title) + " | " + U8(message) + " | " + std::to_string(type));
  if (selection) *selection = gBoxes.answer;
  return gBoxes.result;
}

std::vector<std::string> gCalls;  // reconnects and resets
EFI_STATUS EFIAPI RecordDisconnect(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
  gCalls.push_back("disconnect");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI RecordConnect(EFI_HANDLE, EFI_HANDLE*, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN recursive) {
  gCalls.push_back(recursive ? "connect recursive" : "connect");
  return EFI_SUCCESS;
}
VOID EFIAPI RecordReset(EFI_RESET_TYPE type, EFI_STATUS, UINTN, VOID*) {
  gCalls.push_back("reset " + std::to_string(int(type)));
}

// A driver that manages nothing (and, as a second driver, has no name).
EFI_STATUS EFIAPI NoControllers(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE,
                                EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE**, EFI_HII_HANDLE*) {
  if (controller) return EFI_UNSUPPORTED;
  *status = EfiDriverHealthStatusHealthy;
  return EFI_SUCCESS;
}
EFI_DRIVER_HEALTH_PROTOCOL gNoControllers = {NoControllers, nullptr};

class DriverHealthTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    gBoxes = {};
    gCalls.clear();
    emu::InstallConsoles(*m, {});
    ASSERT_EQ(emu::hii::HealthDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
    driver = m->Get<HealthDriverState>();
    ASSERT_TRUE(driver);
    static BootUiProtocol ui{};
    ui.ShowMessageBox = RecordBox;
    EFI_HANDLE h = nullptr;
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE, &ui),
              EFI_SUCCESS);
    m.bs()->DisconnectController = RecordDisconnect;
    m.bs()->ConnectController = RecordConnect;
    m.rt()->ResetSystem = RecordReset;
  }
  void TearDown() override {
    engine::FreeDriverHealthList();
    FormsTest::TearDown();
  }
  UINT64 StoredCount() {
    UINT64 v = ~0ull;
    UINTN size = sizeof v;
    EXPECT_EQ(m.rt()->GetVariable(const_cast<CHAR16*>(u"DrvHealthCtrlCnt"), fw::GuidPtr(kDriverHealthCountGuid),
                                  nullptr, &size, &v),
              EFI_SUCCESS);
    return v;
  }
  std::string ItemName(UINTN index) {
    CHAR16* text = engine::GetDriverHealthControllerName(engine::DriverHealthItemAt(index));
    std::string s = text ? U8(text) : "(none)";
    fw::PoolFree(text);
    return s;
  }
  std::string DriverName(UINTN index) {
    CHAR16* text = engine::GetDriverHealthName(index);
    std::string s = text ? U8(text) : "(none)";
    fw::PoolFree(text);
    return s;
  }
  HealthDriverState* driver = nullptr;
};

// Item indices of the board driver's list (controllers in handle order,
// the healthy one's child behind it).
enum { kItemHealthy, kItemChild, kItemRepair, kItemConfigure, kItemFailed, kItemReconnect, kItemReboot, kItems };

TEST_F(DriverHealthTest, DriversAndTheirControllersAreNamedWithTheirHealth) {
  EXPECT_EQ(DriverName(0), "Board Disk Health     Failed") << "the driver's worst controller";
  EXPECT_EQ(DriverName(1), "(none)");
  ASSERT_EQ(engine::UpdateDriverHealthCount(0), EFI_SUCCESS);
  EXPECT_EQ(StoredCount(), UINT64(kItems));
  const std::vector<std::string> expect = {"Healthy disk     Healthy",
                                           "Healthy disk, partition 1     Healthy",
                                           "Damaged disk     Repair Required",
                                           "Unset disk     Configuration Required",
                                           "Dead disk     Failed",
                                           "Stalled disk     Reconnect Required",
                                           "Pending disk     Reboot Required"};
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(ItemName(i), expect[i]) << i;
  EXPECT_EQ(ItemName(kItems), "(none)");
  EXPECT_EQ(engine::DriverHealthItemAt(kItemChild)->Child, driver->child);

  // A status past the known ones (a driver may answer anything) reads
  // "Unknown", never past the table.
  driver->status[kFailed] = EFI_DRIVER_HEALTH_STATUS(9);
  EXPECT_EQ(ItemName(kItemFailed), "Dead disk     Unknown");
  EXPECT_EQ(engine::DriverHealthItemAt(kItemFailed)->Status, 9u);

  // A second driver without Component Name 2 and without a device path,
  // that manages nothing.
  EFI_HANDLE bare = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&bare, fw::GuidPtr(kEfiDriverHealthProtocolGuid), EFI_NATIVE_INTERFACE,
                                             &gNoControllers),
            EFI_SUCCESS);
  char hex[40];
  std::snprintf(hex, sizeof hex, "Driver At Handle %llX",
                static_cast<unsigned long long>(reinterpret_cast<UINTN>(bare)));
  std::string name = DriverName(1);
  EXPECT_EQ(name.size(), std::string(hex).size());
  EXPECT_EQ(strcasecmp(name.c_str(), hex), 0) << name;
  ASSERT_EQ(engine::UpdateDriverHealthCount(1), EFI_SUCCESS);
  EXPECT_EQ(StoredCount(), 0u) << "a driver with no controllers";
  EXPECT_EQ(engine::gDriverHealthItems, nullptr);
}

// The debug report (SendForm's without the graphical front end): every
// driver, each controller and child with its health and messages, and no
// driver left chosen afterwards.
TEST_F(DriverHealthTest, TheReportNamesEachDriverControllerAndMessageAndKeepsNoList) {
  engine::ReportDriverHealth();
  EXPECT_EQ(Debug("fwsetup: driver health: Board Disk Health     Failed").size(), 1u);
  EXPECT_EQ(Debug("fwsetup: driver health:   Healthy disk, partition 1     Healthy").size(), 1u);
  EXPECT_EQ(Debug("fwsetup: driver health:   Unset disk     Configuration Required").size(), 1u);
  EXPECT_EQ(Debug("fwsetup: driver health:     The controller needs its settings chosen.").size(), 1u);
  EXPECT_EQ(Debug("fwsetup: driver health:   ").size(), size_t(kItems) + Debug("driver health:     ").size());
  EXPECT_EQ(engine::gDriverHealthItems, nullptr);
  EXPECT_EQ(engine::gDriverHealth, nullptr);
  EXPECT_TRUE(gBoxes.shown.empty()) << "a report shows nothing";
  for (int calls : driver->repairCalls) EXPECT_EQ(calls, 0) << "and repairs nothing";
}

TEST_F(DriverHealthTest, MessagesAreShownOnePerLineAtMostFifteen) {
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> list;
  for (int i = 0; i < 20; ++i)
    list.push_back({driver->hiiHandle, EFI_STRING_ID(i == 1 ? 0xFFFF : kStrMessage0 + i % kSlots), UINT64(i)});
  list.push_back({nullptr, 0, 0});
  engine::ShowDriverHealthMessages(list.data());
  ASSERT_EQ(gBoxes.shown.size(), 1u);
  const std::string& box = gBoxes.shown[0];
  EXPECT_EQ(box.rfind("Driver Health | The controller works.\nThe controller needs its settings chosen.\n", 0), 0u)
      << box;
  EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 14) << "15 messages, one of which has no text";
  EXPECT_EQ(box.substr(box.size() - 4), " | 1");

  gBoxes = {};
  EFI_DRIVER_HEALTH_HII_MESSAGE none[] = {{driver->hiiHandle, 0xFFFF, 0}, {nullptr, 0, 0}};
  engine::ShowDriverHealthMessages(none);
  EXPECT_TRUE(gBoxes.shown.empty()) << "no text, no box";
}

TEST_F(DriverHealthTest, EachStateIsHandledAndARebootOnlyOnConfirmation) {
  // Another form set to hold the driver-health page's control, and the
  // driver's configuration form, in the tables.
  EFI_HII_HANDLE other = BuildWith([] {
    ifr::Builder b;
    b.FormSet(formsupport::Guid(9), 1, 2).Form(1, 3).Ref({4, 5, 0x100, 0, 0, 0}, 1).End().End();
    return b.Package();
  }());
  ASSERT_EQ(PagesOf(driver->hiiHandle).size(), 1u);
  engine::ControlInfo* control = ControlsOf(other, 1).at(0);
  engine::PageInfo* config = PagesOf(driver->hiiHandle)[0];
  config->Flags |= engine::kPageNoTab;
  ASSERT_EQ(engine::UpdateDriverHealthCount(0), EFI_SUCCESS);
  auto item = [](int i) { return engine::DriverHealthItemAt(i); };

  // Healthy and failed: their messages.
  engine::ProcessDriverHealthItem(control, kItemHealthy);
  engine::ProcessDriverHealthItem(control, kItemFailed);
  EXPECT_EQ(gBoxes.shown, (std::vector<std::string>{"Driver Health | The controller works.\n | 1",
                                                    "Driver Health | The controller does not answer.\n | 1"}));

  // Repair: the first attempt fails (nothing shown, still to repair), the
  // second succeeds and shows the new health's messages.
  gBoxes = {};
  engine::ProcessDriverHealthItem(control, kItemRepair);
  EXPECT_EQ(driver->repairCalls[kRepair], 1);
  EXPECT_EQ(item(kItemRepair)->Status, UINT32(EfiDriverHealthStatusRepairRequired));
  EXPECT_TRUE(gBoxes.shown.empty());
  engine::ProcessDriverHealthItem(control, kItemRepair);
  EXPECT_EQ(driver->repairCalls[kRepair], 2);
  EXPECT_EQ(item(kItemRepair)->Status, UINT32(EfiDriverHealthStatusHealthy));
  EXPECT_EQ(gBoxes.shown.size(), 1u);

  // Configuration required: the driver's form becomes the control's
  // destination, under the control's page.
  gBoxes = {};
  engine::ProcessDriverHealthItem(control, kItemConfigure);
  EXPECT_EQ(control->DestinationPage, config->PageIndex);
  EXPECT_EQ(config->ParentPageIndex, control->PageIndex);
  EXPECT_FALSE(config->Flags & engine::kPageNoTab) << "no longer a dynamic form set's top page";
  EXPECT_EQ(gBoxes.shown.size(), 1u);
  // A link that would make a page its own ancestor leaves the parent:
  // here the control's page already hangs below the form's page.
  Page(control->PageIndex)->ParentPageIndex = config->PageIndex;
  config->ParentPageIndex = 0;
  engine::ProcessDriverHealthItem(control, kItemConfigure);
  EXPECT_EQ(control->DestinationPage, config->PageIndex);
  EXPECT_EQ(config->ParentPageIndex, 0);

  // Reconnect: only when the user agrees.
  gBoxes = {};
  gBoxes.answer = 1;
  engine::ProcessDriverHealthItem(control, kItemReconnect);
  EXPECT_TRUE(gCalls.empty());
  gBoxes.answer = 0;
  engine::ProcessDriverHealthItem(control, kItemReconnect);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"disconnect", "connect recursive"}));
  ASSERT_EQ(gBoxes.shown.size(), 2u);
  EXPECT_EQ(gBoxes.shown[0], "Driver Health | Proceed with Reconnecting the Controller | 2");

  // Reboot: declined (or a box that fails) repairs nothing and does not
  // reset; agreed, the controllers still to repair are repaired and the
  // system resets cold.
  gCalls.clear();
  driver->status[kRepair] = EfiDriverHealthStatusRepairRequired;
  item(kItemRepair)->Status = EfiDriverHealthStatusRepairRequired;
  driver->repairCalls[kRepair] = 0;
  gBoxes = {};
  gBoxes.answer = 1;
  engine::ProcessDriverHealthItem(control, kItemReboot);
  gBoxes.answer = 0;
  gBoxes.result = EFI_DEVICE_ERROR;
  engine::ProcessDriverHealthItem(control, kItemReboot);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(driver->repairCalls[kRepair], 0);
  gBoxes.result = EFI_SUCCESS;
  engine::ProcessDriverHealthItem(control, kItemReboot);
  EXPECT_EQ(gBoxes.shown.back(), "Driver Health | Proceed with Sytem Reboot | 2");
  EXPECT_EQ(driver->repairCalls[kRepair], 1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"reset " + std::to_string(int(EfiResetCold))}));
  EXPECT_EQ(engine::gDriverHealthItems, nullptr);
  engine::ProcessDriverHealthItem(control, kItemReboot);
  EXPECT_EQ(gCalls.size(), 1u) << "no list, nothing to act on";
}

}  // namespace
