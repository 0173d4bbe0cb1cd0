// The driver entry on the demo board: dispatched from the board's
// fwsetup.fv, the driver loads its setup data and builds the working
// cache from the board's NVRAM; with a setup data that has no variables
// the entry fails with a status and the board boots on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/nvram_config_access.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"

namespace {

namespace setup = emu::board::setup;
using Bytes = std::vector<uint8_t>;

Bytes Entry(size_t index) {
  const engine::VariableCacheEntry& e = engine::gVariableCache.entries[index];
  return e.Data ? Bytes(e.Data, e.Data + e.Size) : Bytes();
}

TEST(BoardSetupData, TheDriverEntryBuildsTheCacheFromTheBoardsSetupData) {
  fwtest::TempDir disks;
  fwtest::TestMachine m([&](emu::MachineConfig& c) {
    emu::board::BoardOptions o;
    o.disks = disks.path();
    emu::board::Configure(c, o);
  });
  EXPECT_EQ(m->Boot(), emu::EndReason::OsBooted);
  EXPECT_FALSE(m->log().Contains("driver-failed"));

  ASSERT_EQ(engine::VariableCount(), 36u);
  ASSERT_EQ(engine::gVariableCache.count, 36u);
  EXPECT_EQ(std::u16string(engine::VariableAt(0)->Name), u"Setup");
  EXPECT_EQ(engine::EngineTables().strings->BannerStringId, engine::kBannerStringId);
  EXPECT_EQ(Entry(0), setup::SetupDefaults());
  EXPECT_EQ(Entry(1), (Bytes{'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_EQ(Entry(2), (Bytes{setup::kBootTimeoutSeconds, 0}));
  const std::string codes = setup::kLanguageCodes;
  Bytes codeBytes(codes.begin(), codes.end());
  codeBytes.push_back(0);
  EXPECT_EQ(Entry(4), codeBytes);
  EXPECT_EQ(Entry(5), setup::PasswordRecordDefaults());
  EXPECT_EQ(Entry(7), (Bytes{0, 0, 1, 0, 2, 0, 3, 0}));
  EXPECT_EQ(Entry(17), setup::BoardItemsDefaults());
  // The routed variables wait for the board's form set to be parsed.
  for (size_t i : {16u, 19u, 21u}) EXPECT_EQ(Entry(i), Bytes()) << i;

  // Bound as the IFR parser binds them, they read through routing from
  // the board's configuration driver, and a write goes back to its NVRAM.
  auto* driver = m->Get<emu::board::ConfigDriverState>();
  ASSERT_TRUE(driver);
  for (size_t i : {16u, 19u, 21u}) {
    engine::VariableAt(i)->HiiHandle = driver->hiiHandle;
    engine::RefreshVariableCacheEntry(i);
  }
  EXPECT_EQ(Entry(16), setup::SecureBootDefaults());
  EXPECT_EQ(Entry(19), setup::HwMonitorValues());
  EXPECT_EQ(Entry(21), setup::AmdSetupDefaults());
  uint8_t smtOff = 0;
  ASSERT_EQ(engine::WriteVariableValue(21, 0, 1, &smtOff), EFI_SUCCESS);
  ASSERT_EQ(engine::SetVariableByIndex(21, engine::gVariableCache.entries[21].Data, 32), EFI_SUCCESS);
  const emu::Variable* amd = m->nvram().Find(u"AmdSetup", kAmdSetupGuid);
  ASSERT_TRUE(amd);
  EXPECT_EQ(amd->data[0], 0);
  EXPECT_GE(driver->access->routeCalls, 1);

  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

TEST(BoardSetupData, NoVariablesFailTheDriverEntryAndTheBoardBootsOn) {
  Bytes data = sdtest::BoardSetupData();
  ASSERT_FALSE(data.empty());
  sdtest::SetVariableCount(data, 0);
  Bytes fv = fvtest::Pack(
      "volume\n  name 83E7AD17-3188-4CBD-92BD-DD9A8729E9FF\n"
      "file DRIVER A2E432B8-AB67-4F44-99E9-1ABA14A31156 checksum\n  section PE32 " +
          fvtest::MarkerHex("fwsetup") +
          "\n  section FREEFORM_SUBTYPE_GUID FE612B72-203C-47B1-8560-A66D946EB371 input:sd\n",
      {{"sd", data}});
  ASSERT_FALSE(fv.empty());
  fwtest::TempDir dir;
  std::ofstream(dir.File("empty.fv"), std::ios::binary)
      .write(reinterpret_cast<const char*>(fv.data()), std::streamsize(fv.size()));
  fwtest::TestMachine m([&](emu::MachineConfig& c) {
    emu::board::BoardOptions o;
    o.disks = dir.File("disks");
    o.firmwareVolume = dir.File("empty.fv");
    emu::board::Configure(c, o);
  });
  EXPECT_EQ(m->Boot(), emu::EndReason::OsBooted);
  std::string log;
  for (const std::string& line : m->log().Lines()) log += line + "\n";
  EXPECT_TRUE(m->log().Contains("driver-failed \"fwsetup setup engine\" 0x8000000000000001")) << log;
  EXPECT_TRUE(m->log().Contains("image-start \"Windows Boot Manager\"")) << log;
  EXPECT_EQ(engine::gVariableCache.entries, nullptr);
}

}  // namespace
