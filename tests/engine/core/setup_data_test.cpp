// The setup data: found in the driver's own firmware file through Loaded
// Image and Firmware Volume 2, checked, and its header turned into the
// engine's table pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/board/amd_setup.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/firmware_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PoolWatch;
using sdtest::U32;

// The section GUID as text, for the volume descriptions; the loaded bytes are compared with its
// binary form, kSetupDataGuid.
const char kSetupVariableGuid[] = "FE612B72-203C-47B1-8560-A66D946EB371";

// Makes one section line for a volume description. The source is literal hex, a named input such
// as input:sd, or empty for a section without data.
std::string Section(const char* guid, const std::string& source) {
  return std::string("  section FREEFORM_SUBTYPE_GUID ") + guid + " " + source + "\n";
}

class SetupDataLoad : public sdtest::SetupDataTest {};

TEST_F(SetupDataLoad, TheFirstSectionWithTheGuidIsTakenWhereverItStands) {
  const Bytes& data = sdtest::BoardSetupData();
  ASSERT_FALSE(data.empty());
  // Other free-form sections before it (one shorter than a GUID), and a
  // second setup-data section after it.
  Bytes decoy = data;
  // One changed byte is enough to tell which of the two sections with the same GUID was loaded.
  decoy[20] ^= 0xFF;
  Publish("  section RAW hex:00112233\n" + Section("0B64E1A7-4B6C-4E3D-9A1F-7C2D5E8F6A01", "hex:01020304") +
              Section("1B64E1A7-4B6C-4E3D-9A1F-7C2D5E8F6A01", "") + Section(kSetupVariableGuid, "input:sd") +
              Section(kSetupVariableGuid, sdtest::Hex(decoy)),
          data);
  // Created after Publish, so the count covers the load alone.
  PoolWatch watch(*m);
  ASSERT_EQ(engine::LoadSetupData(image), EFI_SUCCESS);
  engine::SetupTables& t = engine::EngineTables();
  ASSERT_NE(t.base, nullptr);
  // Base and size are both asserted before a byte range is built from them.
  ASSERT_EQ(t.size, data.size());
  EXPECT_EQ(Bytes(t.base, t.base + t.size), data);
  // The GUID stands in the 16 bytes before t.base, so t.base is not the start of the section's
  // contents and must not be treated as such when the memory is freed.
  EXPECT_EQ(std::memcmp(t.base - 16, &kSetupDataGuid, 16), 0);
  // Only the kept section is still allocated: the others were freed.
  EXPECT_EQ(watch.Leaked(), 1u);
  // t refers to the engine's own tables and not to a copy, so the reset is visible through it
  // below.
  engine::UnloadSetupData();
  EXPECT_EQ(watch.Leaked(), 0u);
  EXPECT_EQ(t.base, nullptr);
}

TEST_F(SetupDataLoad, AMissingPieceFailsWithItsStatusAndLeavesNothingBehind) {
  // Sixty bytes end inside the header, whose form-set list offset is at byte 64.
  Bytes truncated(sdtest::BoardSetupData().begin(), sdtest::BoardSetupData().begin() + 60);
  Bytes listOutside = sdtest::BoardSetupData();
  // Header offset 52 locates the variable list. Moved to two bytes before the end, the list has no
  // room for even one 32-bit value.
  sdtest::PutU32(listOutside, 52, uint32_t(listOutside.size() - 2));  // the variable list
  Bytes recordOutside = sdtest::BoardSetupData();
  sdtest::SetVariableCount(recordOutside, 1000);  // offsets run into other data and past the end
  Bytes recordMisaligned = sdtest::BoardSetupData();
  // The first record's offset follows the 32-bit count, at list + 4. Adding 2 keeps that record
  // near its place but off its alignment.
  sdtest::PutU32(recordMisaligned, U32(recordMisaligned, 52) + 4,
                 U32(recordMisaligned, U32(recordMisaligned, 52) + 4) + 2);
  struct Case {
    const char* what;
    std::string sections;
    Bytes data;
    EFI_STATUS expected;
  } cases[] = {
      {"no setup-data section", Section("0B64E1A7-4B6C-4E3D-9A1F-7C2D5E8F6A01", "hex:01"), {}, EFI_NOT_FOUND},
      {"a section too short for the header", Section(kSetupVariableGuid, "input:sd"), truncated, EFI_VOLUME_CORRUPTED},
      {"the variable list past the end", Section(kSetupVariableGuid, "input:sd"), listOutside, EFI_VOLUME_CORRUPTED},
      {"records past the end", Section(kSetupVariableGuid, "input:sd"), recordOutside, EFI_VOLUME_CORRUPTED},
      {"a misaligned record", Section(kSetupVariableGuid, "input:sd"), recordMisaligned, EFI_VOLUME_CORRUPTED},
  };
  // The cases share one machine and one set of engine tables, so a failed load must leave the base
  // null and no allocation behind before the next case runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(c.sections, c.data);
    PoolWatch watch(*m);
    EXPECT_EQ(engine::LoadSetupData(image), c.expected);
    EXPECT_EQ(engine::EngineTables().base, nullptr);
    EXPECT_EQ(watch.Leaked(), 0u);
  }

  // The protocols the search goes through.
  Publish(Section(kSetupVariableGuid, "input:sd"), sdtest::BoardSetupData());
  // Installing on a null handle creates a new one. It needs some protocol to exist, so it gets an
  // unrelated one and lacks both that the loader asks for.
  EFI_HANDLE bare = nullptr;
  EFI_GUID other = {0x12345678, 0, 0, {0}};
  int dummy = 0;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&bare, &other, EFI_NATIVE_INTERFACE, &dummy), EFI_SUCCESS);
  EXPECT_EQ(engine::LoadSetupData(bare), EFI_UNSUPPORTED) << "no Loaded Image";
  // Loaded Image is now found, but the device it names has no Firmware Volume 2, so the search
  // fails one step later.
  loaded.DeviceHandle = bare;
  EXPECT_EQ(engine::LoadSetupData(image), EFI_UNSUPPORTED) << "a device without Firmware Volume 2";
  // The volume is put back first, so that the next two failures come from the file path alone.
  loaded.DeviceHandle = volume;
  // A well-formed path: a six-byte file path node and a four-byte end node. The walk reaches the
  // end without meeting a firmware-file node.
  Bytes noFile = {
      MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 6, 0, 'a', 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(noFile.data());
  EXPECT_EQ(engine::LoadSetupData(image), EFI_NOT_FOUND) << "a file path without a firmware-file node";
  // The node claims two bytes, less than its own four-byte header, and no end node follows. A walk
  // that trusted the length would run out of the array.
  Bytes badNode = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 2, 0};
  loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(badNode.data());
  EXPECT_EQ(engine::LoadSetupData(image), EFI_NOT_FOUND) << "a node shorter than its header";
  // Restores the fixture's path, since loaded would otherwise keep a pointer to a local array. The
  // success that follows shows that the changed pieces caused the failures above.
  loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(filePath.data());
  EXPECT_EQ(engine::LoadSetupData(image), EFI_SUCCESS);
}

TEST_F(SetupDataLoad, TheHeaderSetsTheTablePointers) {
  // The compiler's own layout of a small description, read back through
  // the engine's pointers.
  Bytes data = sdtest::Compile(R"(
setup-data
  engine-form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE
  strings title=7 version=8 banner=9
variable 0 "Setup" EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 size=456 attributes=NV+BS+RT flags=efi-store varstore=1
variable 1 "AmdSetup" 3A997502-647A-4C82-998E-52EF9486A247 size=32 attributes=NV+BS
special 22222222-2222-4333-8444-555555555555 actions=engine code=0x27
form-set A462370D-8EB9-4CEF-B369-7E8F40DA38FE class=1 subclass=2
form-set 44444444-2222-4333-8444-555555555555 package-length=0x1234
)");
  ASSERT_FALSE(data.empty());
  PoolWatch watch(*m);
  // This is the fixture's helper, which takes the bytes themselves, and not the engine's function
  // of the same name, which takes an image handle.
  LoadSetupData(data);
  engine::SetupTables& t = engine::EngineTables();
  // The progress-bar state is not part of the setup data: it is a block of its own that must start
  // as 80 zero bytes.
  ASSERT_NE(t.progressBar, nullptr);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(t.progressBar), reinterpret_cast<uint8_t*>(t.progressBar) + 80),
            Bytes(80, 0));
  uint8_t* b = t.base;
  // The header holds 32-bit offsets from its own start, at bytes 40 to 64, and each table pointer
  // is the base plus one of them.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t.strings), b + U32(data, 40));
  EXPECT_EQ(t.pageList, b + U32(data, 44));
  EXPECT_EQ(t.staticPageList, t.pageList);
  EXPECT_EQ(t.pageBase, b);
  EXPECT_EQ(t.controlData, b + U32(data, 48));
  EXPECT_EQ(t.variableList, b + U32(data, 52));
  EXPECT_EQ(t.formSetLengths, b + U32(data, 56));
  EXPECT_EQ(t.formSetLengthsSize, 8u);
  EXPECT_EQ(t.specialGuidList, b + U32(data, 60));
  EXPECT_EQ(t.formSetList, b + U32(data, 64));

  ASSERT_EQ(engine::VariableCount(), 2u);
  EXPECT_EQ(std::u16string(engine::VariableAt(0)->Name), u"Setup");
  EXPECT_EQ(engine::VariableAt(0)->Size, 456);
  EXPECT_EQ(engine::VariableAt(0)->Flags, engine::kVariableEfiStore);
  // Two variables have indexes 0 and 1, so 2 is the first one out of range and gives null.
  EXPECT_EQ(engine::VariableAt(2), nullptr);
  // Starts at a value that is no valid index, so the 1 checked below must have been written by the
  // call.
  UINTN index = 9;
  EXPECT_EQ(engine::FindVariableInfo(kAmdSetupGuid, nullptr, &index), engine::VariableAt(1));
  EXPECT_EQ(index, 1u);
  // With a name given, both parts must match in one record. This GUID and this name exist, but in
  // different records. The index pointer may be null.
  EXPECT_EQ(engine::FindVariableInfo(kAmdSetupGuid, u"Setup", nullptr), nullptr);
  ASSERT_EQ(engine::SpecialGuidCount(), 1u);
  EXPECT_EQ(engine::SpecialGuidAt(0)->Actions, engine::kSpecialActionEngine);
  EXPECT_EQ(engine::SpecialGuidAt(0)->ActionCode, 0x27u);
  ASSERT_EQ(engine::FormSetCount(), 2u);
  EXPECT_EQ(t.firstFormSet, engine::FormSetAt(0));
  EXPECT_EQ(t.firstFormSet->Class, 1);
  EXPECT_EQ(t.firstFormSet->SubClass, 2);
  EXPECT_EQ(std::memcmp(&t.firstFormSet->Guid, b + 20, 16), 0);

  // The strings record's three ids are forced to the engine's own.
  EXPECT_EQ(t.strings->TitleStringId, 7);
  // Overwrites the ids in the loaded data, so it has to come after the load; the 7 from the
  // description is checked first.
  engine::ForceSetupStringIds();
  EXPECT_EQ(t.strings->TitleStringId, engine::kTitleStringId);
  EXPECT_EQ(t.strings->VersionStringId, engine::kVersionStringId);
  EXPECT_EQ(t.strings->BannerStringId, engine::kBannerStringId);

  // The built-in page list: the root page alone.
  engine::PageInfo* page = nullptr;
  EXPECT_EQ(engine::GetPageInfo(0, &page), EFI_SUCCESS);
  // Entries of the page list are offsets too, counted from the base; the first follows the list's
  // 32-bit count.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(page), b + U32(data, U32(data, 44) + 4));
  EXPECT_EQ(page->ControlCount, 0u);
  EXPECT_EQ(engine::GetPageInfo(1, &page), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(engine::IsPageModal(0));
  // The page pointer leads into the loaded data and not to a copy, so setting the flag here
  // changes what IsPageModal reads.
  page->Flags = engine::kPageModal;
  EXPECT_TRUE(engine::IsPageModal(0));

  // Parsing again replaces the progress-bar state.
  ASSERT_NE(engine::ParseSetupDataHeader(), nullptr);
  engine::UnloadSetupData();
  // A zero count after two parses shows that the second one released the first progress-bar block.
  EXPECT_EQ(watch.Leaked(), 0u);
  // Without loaded data the answer is "not ready", even for index 0, which was valid before. The
  // old page pointer must not be used after the unload.
  EXPECT_EQ(engine::GetPageInfo(0, &page), EFI_NOT_READY);
  EXPECT_EQ(engine::VariableCount(), 0u);
}

}  // namespace
