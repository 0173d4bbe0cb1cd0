// Fixed-disk boot options named after the board's connectors when setup
// is entered: the text is shown only, never written back, so it cannot
// pile up from boot to boot.
#include <gtest/gtest.h>

#include <string>

#include "engine/board/port_names.h"
#include "engine/boot/boot_options.h"
#include "engine/core/hooks.h"
#include "support/boot_board.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::Bytes;
using boottest::LoadOption;
namespace eb = emu::board;

std::u16string Text(const CHAR16* s) { return s ? std::u16string(s) : u"<null>"; }

class PortNames : public ::testing::Test {
 protected:
  void Make(BoardSettings s = {}) {
    s.bootUi = false;
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
    ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  }
  void TearDown() override {
    if (board) board->ExpectNoFaults();
  }
  const eb::AttachedDisk* Disk(const char* name) { return eb::AttachedDisks::Of(**board)->Named(name); }
  std::unique_ptr<Board> board;
};

TEST_F(PortNames, FixedDiskOptionsShowTheirConnectorAndKeepTheirStoredText) {
  Make([] {
    BoardSettings s;
    // An option on the SATA disk's partition without a file system.
    s.nvram = [](emu::Nvram& n) {
      const eb::DiskRow& sata = eb::Disks()[0];
      n.Put(u"Boot0009", kEfiGlobalVariableGuid, boottest::kNvBsRt,
            LoadOption(1, u"Windows", eb::PartitionNodePath(sata, sata.partitions[1])));
    };
    return s;
  }());
  Bytes stored = (*board)->nvram().Find(u"Boot0000", kEfiGlobalVariableGuid)->data;
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_EQ(Text(engine::FindBootOption(0)->Description), u"Windows Boot Manager (SATA6G_1)");
  EXPECT_EQ(Text(engine::FindBootOption(0)->StoredDescription), u"Windows Boot Manager");
  EXPECT_EQ(Text(engine::FindBootOption(1)->Description), u"ubuntu") << "NVMe, without a controller name";
  EXPECT_EQ(Text(engine::FindBootOption(9)->Description), u"Windows (Drive not present)");
  // Paths that do not start with a hard-drive node keep their text.
  EXPECT_EQ(Text(engine::FindBootOption(2)->Description), u"UEFI: SanDisk Ultra, Partition 1 (14664MB) ");
  // Nothing reaches NVRAM; the options read again (as a save does) and
  // decorated again carry one suffix.
  EXPECT_EQ((*board)->nvram().Find(u"Boot0000", kEfiGlobalVariableGuid)->data, stored);
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(Text(engine::FindBootOption(0)->Description), u"Windows Boot Manager");
  engine::AddPortNamesToBootOptions();
  EXPECT_EQ(Text(engine::FindBootOption(0)->Description), u"Windows Boot Manager (SATA6G_1)");
}

TEST_F(PortNames, ThePortOfEachOfTheBoardsDisks) {
  Make();
  EXPECT_EQ(engine::SataPortOfDisk(Disk("SATA6G_1")->disk), 0);
  EXPECT_EQ(engine::SataPortOfDisk(Disk("M.2")->disk), engine::kPortNone);
  EXPECT_EQ(engine::SataPortOfDisk(Disk("USB")->disk), engine::kPortNone);
  // Chipset port 2 is wired to the board's M.2 connector.
  EXPECT_EQ(engine::SataPortOfDisk(Disk("SATA6G_3")->disk), engine::kPortM2);
  // A partition's whole disk, and a whole disk is its own.
  const eb::AttachedDisk* sata = Disk("SATA6G_1");
  EXPECT_EQ(engine::WholeDiskHandle(sata->partitions[0]), sata->disk);
  EXPECT_EQ(engine::WholeDiskHandle(sata->disk), sata->disk);
}

}  // namespace
