// Firmware volumes: the built fwsetup.fv as the parser sees it, the
// faults the parser refuses, file states, and the Firmware Volume 2
// protocol's reads by type and instance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/guid.h"
#include "platform/emu/board/board.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/dxe_core.h"
#include "platform/emu/storage/fv_device.h"
#include "support/fv_support.h"
#include "support/test_machine.h"

namespace {

using emu::storage::FvFile;
using emu::storage::FvImage;

// Parses firmware volumes with FvImage, both the built one and a small one packed from text, and
// then reads the small one through the Firmware Volume 2 protocol. The damage tests copy the good
// bytes, change a few at offsets that Where measured on the undamaged volume, and expect the
// parser to name the fault. The small volume is packed once and shared, so tests must work on
// copies of it. The protocol tests publish it on a fresh machine and compare sizes and bytes with
// the description in SmallVolume, so a change there moves the numbers expected further down.
EFI_GUID G(const char* text) {
  EFI_GUID g{};
  emu::TextToGuid(text, &g);
  return g;
}

// These four GUIDs occur both in the built volume and in the small one, so the same constants
// serve the tests of both.
const char kName[] = "83E7AD17-3188-4CBD-92BD-DD9A8729E9FF";
const char kDriver[] = "A2E432B8-AB67-4F44-99E9-1ABA14A31156";
const char kData[] = "10131007-9EDD-469F-A07A-6D875C1FF85F";
const char kRaw[] = "5C617E2E-B148-41C2-A6BA-886BC6A09420";

// A small volume: a checksummed driver, a free-form file of two raw
// sections, and a raw file.
std::string SmallVolume() {
  // The word "checksum" gives the driver a real checksum over its data. The other two files carry
  // the fixed value instead, so their data can be changed without a repair; the damage tests rely
  // on this difference.
  return std::string("volume\n  name ") + kName + "\n" + "file DRIVER " + kDriver + " checksum\n  section PE32 " +
         fvtest::MarkerHex("fwsetup") + "\n  section USER_INTERFACE \"one\"\n" + "file FREEFORM " + kData +
         "\n  section RAW hex:0102030405060708\n  section RAW hex:AABB\n" + "  section VERSION 3 \"1.2\"\n" +
         "file RAW " + kRaw + "\n  data hex:CAFE\n";
}

const std::vector<uint8_t>& Small() {
  // Packed on first use and kept for the rest of the run. If packing fails the vector is empty,
  // which is why the callers check for that first.
  static const std::vector<uint8_t> fv = fvtest::Pack(SmallVolume());
  return fv;
}

TEST(FirmwareVolume, TheBuiltVolumeHoldsTheDriverAndTheFilesReadByName) {
  // Read from the path the board itself uses, so the test sees the same file that a boot would.
  std::string bytes = fwtest::ReadFile(emu::board::DefaultFirmwareVolume());
  ASSERT_FALSE(bytes.empty()) << emu::board::DefaultFirmwareVolume();
  auto fv = fvtest::ParseOrFail(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(fv);
  EXPECT_TRUE(fv->HasName());
  EXPECT_EQ(fv->Name(), G(kName));
  EXPECT_EQ(fv->FileSystem(), kEfiFirmwareFileSystem2Guid);
  EXPECT_TRUE(fv->ErasePolarity());
  EXPECT_EQ(fv->BlockSize(), 0x1000u);
  // The driver first (the dispatcher's order), then the board's flash
  // driver and firmware information, the shell, the fonts, the pictures
  // and the GUI's image set.
  std::vector<std::string> names;
  for (const FvFile& f : fv->Files()) names.push_back(emu::GuidToText(f.name));
  // The POST screen's pictures, then (after the image set) the screens'
  // pictures: the front page's ground and buttons, the boot pages' ground,
  // back button and entries.
  const char* const kPictures[] = {"7BB28B99-61BB-11D5-9A5D-0090273FC14D", "63819805-67BB-46EF-AA8D-1524A19A01E4",
                                   "88EAB212-C64F-4DE0-B83C-0DBE614EEACC"};
  const std::vector<std::string> kScreenPictures = {
      "3DD936F6-59F7-4698-8953-8657F9AC65BB", "5DA03A14-28E4-49CF-885B-AB589A477703",
      "772A1AAD-BA92-4045-8327-D921F421C47E", "48B11B5B-6A7E-418D-B485-5F3B8B56B631",
      "00103A21-16AC-4509-AB00-2FF733258336", "A76585AA-5398-45C5-889F-D0403C6D22E1",
      "D421F340-251B-40FA-ADCA-625F6DD218FB", "773E94C8-BF6D-4540-9ACC-BA0D0D337147",
      "773E94C8-BF6D-4540-9ACC-BA0D0D337148", "6DC3AE5F-8F3E-415B-AAFD-1703050DE83C",
      "CD2231EE-5C07-4330-907D-05079B37881D", "746B962B-F24E-481E-A59F-2D1A9ABDDE1A",
      "53E1DEDC-F358-48B0-A02B-F524BA52D406", "85F5CB65-B6F9-4A91-A5C7-CCBDB3462ED2",
      "1AC4A665-F4BF-4E79-B114-FDE287126EC7", "F5ECDB16-53C8-4365-AF79-83ACB7B68E4E",
      "E3BA1793-5D2D-4A08-9DE4-D86035DEE96B", "04D2CD69-FAF5-4052-B7D6-E6274344E5DF",
      "CA5D72DD-C97C-4EB1-945A-BFE2F64849BB", "8A081F95-5CD2-4E2B-BE09-C6C57EE095CF",
      "D426818E-52BC-45B3-BD10-BAD32F5429D5", "8816B8FC-59FB-49D0-8A86-15A9B24E245C",
      "670E920D-3608-4733-9F9F-6C1AF9B67CEC", "42DA4EC2-4B58-41FA-BBD5-84024A03B6FC",
      "9D253DD6-4463-4A1A-81AF-D919001347FC", "9D6FD3BD-C2ED-4C46-B180-409EBE276533",
      "F6B31450-1EEA-4BEE-B9B0-B091BC48AEF5", "F6A79C4F-047F-4CAA-B24F-28D23FAD928F",
      "1611E3B5-3993-4CE6-B8E0-053D9BF71783", "77CD2E8D-2091-4136-BE1F-2027606060E7",
      "F2BAD6F7-08BF-426C-8CA0-292E7363777F", "39046D24-CBF5-4C86-8E57-B002F0C4A034",
  };
  // Together with the pictures appended below, this is the full file list in volume order. The
  // whole list is compared, so a file that is added, dropped or moved in the volume has to be
  // changed here as well.
  std::vector<std::string> expected = {kDriver,
                                       "97AF1D95-203C-42DE-8D6B-D13EB7E5A55A",
                                       "666DF98B-DD6C-4571-ACD3-67D0D1C3188C",
                                       "C57AD6B7-0515-40A8-9D21-551652854E37",
                                       kData,
                                       kRaw,
                                       "F1D5B606-ABF8-4DD1-93F3-165EFB07C8A1",
                                       kPictures[0],
                                       kPictures[1],
                                       kPictures[2],
                                       "CC5840D2-D8EA-459E-BAF4-349AC710EBBE"};
  expected.insert(expected.end(), kScreenPictures.begin(), kScreenPictures.end());
  EXPECT_EQ(names, expected);
  const FvFile& driver = fv->Files()[0];
  EXPECT_EQ(driver.type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_EQ(fv->UiName(driver), u"fwsetup");
  std::vector<uint8_t> types;
  for (auto& s : driver.sections) types.push_back(s.type);
  // The order counts as well as the set, because sections are found by their position among those
  // of a type.
  EXPECT_EQ(types, (std::vector<uint8_t>{EFI_SECTION_PE32, EFI_SECTION_USER_INTERFACE, EFI_SECTION_VERSION,
                                         EFI_SECTION_FREEFORM_SUBTYPE_GUID}));
  // The PE32 section holds the emulator's marker of the driver image.
  const auto* pe = fv->FindSection(driver, EFI_SECTION_PE32, 0);
  EXPECT_EQ(emu::ParseImageMarker(fv->SectionData(*pe), fv->SectionDataSize(*pe)), "fwsetup");
  // The setup-data section starts with its GUID.
  const auto* setup = fv->FindSection(driver, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0);
  // Stops the test before the copy below would read 16 bytes from a shorter section.
  ASSERT_GE(fv->SectionDataSize(*setup), 16u);
  EFI_GUID sub;
  std::memcpy(&sub, fv->SectionData(*setup), 16);
  EXPECT_EQ(sub, G("FE612B72-203C-47B1-8560-A66D946EB371"));
  // Each font is the raw section of its file: a TrueType file.
  const auto* font = fv->FindSection(*fv->Find(G(kData)), EFI_SECTION_RAW, 0);
  ASSERT_TRUE(font);
  // The length is given explicitly because the tag starts with a zero byte, at which a string
  // comparison would stop.
  EXPECT_EQ(std::memcmp(fv->SectionData(*font), "\0\1\0\0", 4), 0);
  EXPECT_GT(fv->SectionDataSize(*font), 100000u);
  // Each picture is the raw section of its file: a BMP.
  std::vector<std::string> pictures(std::begin(kPictures), std::end(kPictures));
  pictures.insert(pictures.end(), kScreenPictures.begin(), kScreenPictures.end());
  for (const std::string& text : pictures) {
    const char* guid = text.c_str();
    const FvFile* file = fv->Find(G(guid));
    ASSERT_TRUE(file) << guid;
    EXPECT_EQ(file->type, EFI_FV_FILETYPE_FREEFORM) << guid;
    const auto* raw = fv->FindSection(*file, EFI_SECTION_RAW, 0);
    ASSERT_TRUE(raw) << guid;
    // A BMP starts with a 14-byte file header and a 40-byte information header, so a picture needs
    // more than 54 bytes to hold pixels.
    ASSERT_GT(fv->SectionDataSize(*raw), 54u) << guid;
    EXPECT_EQ(std::memcmp(fv->SectionData(*raw), "BM", 2), 0) << guid;
  }
}

// Where a field of the small volume lives, for the faults below.
struct Layout {
  // Byte offsets from the start of the volume; the damage functions add the offset of a header
  // field to them.
  size_t driver, data, raw;  // file offsets
  size_t dataFirstSection;   // the free-form file's first section
  size_t end;                // the first byte of free space
};

Layout Where(const std::vector<uint8_t>& fv) {
  // Works on an undamaged volume alone: the positions come from the parser that the damage is
  // meant to upset.
  auto image = fvtest::ParseOrFail(fv);
  const auto& f = image->Files();
  Layout l{};
  l.driver = f[0].offset;
  l.data = f[1].offset;
  l.raw = f[2].offset;
  l.dataFirstSection = f[1].sections[0].offset;
  // Files start on 8-byte boundaries, so the end of the last one is rounded up. The raw file has a
  // 24-byte header and 2 data bytes: 26 becomes 32, and free space starts 32 bytes after its
  // offset.
  l.end = (f[2].offset + f[2].size + 7) & ~size_t(7);
  return l;
}

// One row of the damage table: a label for the trace, the change to make, and a part of the
// message that the parser must give.
struct Fault {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const Layout&)> damage;
  const char* message;
};

TEST(FirmwareVolume, DamagedVolumesAreRefusedWithTheFaultNamed) {
  // Where a changed field lies under a checksum, the checksum is repaired afterwards; otherwise
  // the parser would stop there and report the wrong fault. The rows on checksums leave it broken
  // on purpose. A file's state byte is outside the header checksum, and the free-form file has no
  // real data checksum, so changes there need no repair.
  const Fault faults[] = {
      {"signature", [](auto& fv, auto&) { fv[40] = 'X'; }, "no _FVH signature"},
      {"header checksum", [](auto& fv, auto&) { fv[0] = 1; }, "bad header checksum"},
      {"revision",
       [](auto& fv, auto&) {
         // Byte 55 of the volume header is its revision.
         fv[55] = 1;
         fvtest::FixVolumeChecksum(fv);
       },
       "header revision"},
      {"file system",
       [](auto& fv, auto&) {
         // The file system GUID starts at byte 16; inverting one byte makes it unknown.
         fv[16] ^= 0xFF;
         fvtest::FixVolumeChecksum(fv);
       },
       "not a firmware file system"},
      {"block map short of the length",
       [](auto& fv, auto&) {
         // Byte 61 belongs to the block length and turns 0x1000 into 0x800, so the map covers 2048
         // of the volume's 4096 bytes.
         fv[61] = 0x08;
         fvtest::FixVolumeChecksum(fv);
       },
       "the block map covers"},
      {"block map without its end",
       [](auto& fv, auto&) {
         fv[61] = 0x08;  // two entries of one 2 KiB block and no {0, 0}
         // Fills the terminator with a second entry. The two blocks of 2 KiB add up to the right
         // length, so the length check passes and the missing end is what remains to be found.
         fv[64] = 1;
         fv[69] = 0x08;
         fvtest::FixVolumeChecksum(fv);
       },
       "no terminating entry"},
      {"extended header outside",
       [](auto& fv, auto&) {
         // Bytes 52 and 53 hold the offset of the extended header with the low byte first: 0xFFF0
         // = 65520, far beyond the 4096 bytes.
         fv[52] = 0xF0;
         fv[53] = 0xFF;
         fvtest::FixVolumeChecksum(fv);
       },
       "bad extended header offset"},
      {"file header checksum", [](auto& fv, auto& l) { fv[l.data + 18] = 0x09; }, "bad header checksum"},
      {"file data checksum", [](auto& fv, auto& l) { fv[l.driver + 40] ^= 1; }, "bad data checksum"},
      {"fixed checksum", [](auto& fv, auto& l) { fv[l.data + 17] = 0x55; }, "bad fixed data checksum"},
      {"file past the volume",
       [](auto& fv, auto& l) {
         // Offset 22 is the top byte of the 24-bit file size, so the file now claims more than 8
         // million bytes.
         fv[l.raw + 22] = 0x7F;
         fvtest::FixFileHeaderChecksum(fv, l.raw);
       },
       "runs past the end of the volume"},
      {"file smaller than its header",
       [](auto& fv, auto& l) {
         // The size counts the 24-byte header too, so a file of 8 bytes is impossible. A parser
         // that subtracted the header without this check would wrap around to a huge data size.
         fv[l.raw + 20] = 8;
         fv[l.raw + 21] = 0;
         fv[l.raw + 22] = 0;
         fvtest::FixFileHeaderChecksum(fv, l.raw);
       },
       "smaller than its header"},
      {"section past its file", [](auto& fv, auto& l) { fv[l.dataFirstSection] = 0x40; },
       "runs past the end of its file"},
      {"section smaller than its header", [](auto& fv, auto& l) { fv[l.dataFirstSection] = 2; },
       "smaller than its header"},
      {"large section in a version-2 volume",
       [](auto& fv, auto& l) {
         // A size of 0xFFFFFF says that the real size follows in a longer header, a form that
         // belongs to version 3 of the file system.
         fv[l.dataFirstSection] = fv[l.dataFirstSection + 1] = fv[l.dataFirstSection + 2] = 0xFF;
       },
       "a large section in a version-2 file system"},
      {"large file in a version-2 volume",
       [](auto& fv, auto& l) {
         // The attribute announces a 64-bit size field, which version 2 does not know, so the flag
         // alone is enough for a refusal.
         fv[l.raw + 19] |= FFS_ATTRIB_LARGE_FILE;
         fvtest::FixFileHeaderChecksum(fv, l.raw);
       },
       "a large file in a version-2 file system"},
      {"misaligned data",
       [](auto& fv, auto& l) {
         // Puts 5 into the three alignment bits (0x28 >> 3), which asks for data on a 4 KiB
         // boundary. The raw file's data lies behind two other files in a 4 KiB volume and cannot
         // meet that.
         fv[l.raw + 19] |= 0x28;
         fvtest::FixFileHeaderChecksum(fv, l.raw);
       },
       "not aligned"},
      {"two files with one name",
       [](auto& fv, auto& l) {
         // The name is the first 16 bytes of a file header, so this gives the raw file the
         // free-form file's name.
         std::memcpy(&fv[l.raw], &fv[l.data], 16);
         fvtest::FixFileHeaderChecksum(fv, l.raw);
       },
       "two files named"},
      {"header under construction", [](auto& fv, auto& l) { fv[l.raw + 23] = 0xFE; }, "under construction"},
      {"data in the free space", [](auto& fv, auto& l) { fv[l.end + 100] = 0; }, "data in the free space"},
  };
  const std::vector<uint8_t>& good = Small();
  ASSERT_FALSE(good.empty());
  // Measured once on the good bytes; the copies have the same layout until they are damaged.
  const Layout layout = Where(good);
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // A new copy for each row, so that the faults do not add up.
    std::vector<uint8_t> fv = good;
    f.damage(fv, layout);
    std::string error;
    EXPECT_FALSE(FvImage::Parse(fv.data(), fv.size(), &error));
    // Compared as a part of the message, so the parser may add details such as a file's name or an
    // offset.
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
  }
  // A volume longer than the bytes given is refused too.
  std::string error;
  // The header still states the full length, which is now one byte more than was handed over.
  EXPECT_FALSE(FvImage::Parse(good.data(), good.size() - 1, &error));
  EXPECT_NE(error.find("exceeds"), std::string::npos) << error;
  // 40 bytes end just before the signature field, so the parser must check for a whole header
  // before it reads one.
  EXPECT_FALSE(FvImage::Parse(good.data(), 40, &error));
}

TEST(FirmwareVolume, EveryFlippedBitIsHandledWithoutACrash) {
  // The parser meets each damaged copy; it may accept a harmless change
  // (in a file's data, say) but must never read outside the volume.
  const std::vector<uint8_t>& good = Small();
  ASSERT_FALSE(good.empty());
  // Covers the headers, the files and 64 bytes of free space, capped at the volume's size. More
  // free space would add time but no new kind of damage.
  const size_t span = std::min<size_t>(good.size(), Where(good).end + 64);
  size_t refused = 0;
  for (size_t i = 0; i < span; ++i)
    for (int bit = 0; bit < 8; ++bit) {
      // A copy of exactly the volume's size, so a read past its end would leave the allocation.
      std::vector<uint8_t> fv(good.begin(), good.end());
      fv[i] ^= uint8_t(1 << bit);
      std::string error;
      if (!FvImage::Parse(fv.data(), fv.size(), &error)) ++refused;
    }
  // There are 8 flips per byte, so more than span * 4 refusals means that over half of the flips
  // were noticed.
  EXPECT_GT(refused, span * 4);  // most damage is caught
}

TEST(FirmwareVolume, DeletedAndInvalidFilesAreSkippedAndUpdatesStillRead) {
  std::vector<uint8_t> fv = Small();
  ASSERT_FALSE(fv.empty());
  const Layout l = Where(fv);
  // States are stored inverted on an erase-polarity-1 volume: setting a
  // state bit clears the stored one.
  fv[l.driver + 23] &= uint8_t(~EFI_FILE_DELETED);
  // A file marked for update stays valid until its replacement is complete, so it must still be
  // found; the deleted file and the one with an invalid header must not.
  fv[l.data + 23] &= uint8_t(~EFI_FILE_MARKED_FOR_UPDATE);
  fv[l.raw + 23] &= uint8_t(~EFI_FILE_HEADER_INVALID);
  // No checksum was repaired after these changes, because the state byte does not count in the
  // header checksum.
  auto image = fvtest::ParseOrFail(fv);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->Find(G(kDriver)));
  EXPECT_TRUE(image->Find(G(kData)));
  EXPECT_FALSE(image->Find(G(kRaw)));
}

TEST(FirmwareVolume, UncompressedEncapsulationsAreSearchedDepthFirst) {
  // A free-form file whose first section encapsulates two raw sections
  // (made as a raw section and then retyped as a compression section with
  // no compression: uncompressed length, type 0, the inner stream).
  std::string inner =
      "0C000019"
      "11223344"
      "55667788"
      "06000019"
      "9900";
  // The inner stream is a 12-byte section (4 header bytes and 8 of data) and a 6-byte one: 18 =
  // 0x12, the uncompressed length, followed by the compression type 0.
  std::string body =
      "12000000"
      "00" +
      inner;
  std::string desc =
      std::string("volume\nfile FREEFORM ") + kData + "\n  section RAW hex:" + body + "\n  section RAW hex:77\n";
  std::vector<uint8_t> fv = fvtest::Pack(desc);
  ASSERT_FALSE(fv.empty());
  auto plain = fvtest::ParseOrFail(fv);
  // The packed volume is parsed once as it is, to learn where the outer section's header starts.
  size_t at = plain->Files()[0].sections[0].offset;
  // Byte 3 of a section header is its type. The file has no real data checksum, so retyping the
  // section breaks nothing else.
  fv[at + 3] = EFI_SECTION_COMPRESSION;
  auto image = fvtest::ParseOrFail(fv);
  ASSERT_TRUE(image);
  const FvFile& f = image->Files()[0];
  std::vector<std::pair<uint8_t, int>> walk;
  for (auto& s : f.sections) walk.push_back({s.type, s.depth});
  // The parser lists sections flat: a container first, then its contents one level deeper, then
  // its next sibling at depth 0.
  EXPECT_EQ(walk, (std::vector<std::pair<uint8_t, int>>{
                      {EFI_SECTION_COMPRESSION, 0}, {EFI_SECTION_RAW, 1}, {EFI_SECTION_RAW, 1}, {EFI_SECTION_RAW, 0}}));
  // Instances count in that flat order, so raw number 1 is the second inner section and not the
  // outer one that holds 0x77.
  const auto* second = image->FindSection(f, EFI_SECTION_RAW, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(image->SectionDataSize(*second), 2u);
  EXPECT_EQ(image->SectionData(*second)[0], 0x99);
  // Counting sections of all types from 0, number 3 is the outer raw section, the last of four;
  // number 4 does not exist.
  EXPECT_EQ(image->FindSection(f, EFI_SECTION_ALL, 3)->depth, 0);
  EXPECT_FALSE(image->FindSection(f, EFI_SECTION_ALL, 4));
}

// ---------------------------------------------------------------------------
// The protocol over a published volume.

class Fv2Test : public fwtest::MachineTest {
 protected:
  // Publishes the shared small volume on this test's machine and fetches its protocol from the new
  // handle. The asserts stop a test here, before it could call through a null fv.
  void SetUp() override {
    ASSERT_FALSE(Small().empty());
    ASSERT_EQ(emu::storage::DxeCore::Of(*m).ProcessFirmwareVolume(Small().data(), Small().size(), &handle),
              EFI_SUCCESS);
    ASSERT_EQ(
        m.bs()->HandleProtocol(handle, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), reinterpret_cast<void**>(&fv)),
        EFI_SUCCESS);
  }
  // Reads one section into a vector and returns the service's status. On an error the vector keeps
  // its old contents, so a test must look at the status first.
  EFI_STATUS Section(const char* file, EFI_SECTION_TYPE type, UINTN instance, std::vector<uint8_t>* out) {
    EFI_GUID name = G(file);
    // A null buffer asks the service to allocate one from the pool, and the caller has to free it.
    VOID* buffer = nullptr;
    UINTN size = 0;
    // Starts at a value other than the expected 0, so the check below proves that the service
    // wrote it.
    UINT32 auth = 7;
    EFI_STATUS s = fv->ReadSection(fv, &name, type, instance, &buffer, &size, &auth);
    if (!EFI_ERROR(s)) {
      EXPECT_EQ(auth, 0u);
      out->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
      m.bs()->FreePool(buffer);
    }
    return s;
  }
  EFI_HANDLE handle = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL* fv = nullptr;
};

TEST_F(Fv2Test, ReadSectionFindsSectionsByTypeAndInstance) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Section(kData, EFI_SECTION_RAW, 0, &out), EFI_SUCCESS);
  // The section header is not part of what is returned: these are the 8 bytes from the
  // description.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Section(kData, EFI_SECTION_RAW, 1, &out), EFI_SUCCESS);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(Section(kData, EFI_SECTION_RAW, 2, &out), EFI_NOT_FOUND);
  // A version section: its build number, then the text.
  EXPECT_EQ(Section(kData, EFI_SECTION_VERSION, 0, &out), EFI_SUCCESS);
  // The build number takes two bytes with the low one first; "1.2" follows in UTF-16 with its
  // terminator, which makes 2 + 8 = 10 bytes.
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 0, '1', 0, '.', 0, '2', 0, 0, 0}));
  // Any type: the sections in order.
  EXPECT_EQ(Section(kData, EFI_SECTION_ALL, 2, &out), EFI_SUCCESS);
  // The two raw sections are numbers 0 and 1, so number 2 is the version, which starts with build
  // number 3.
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(Section(kDriver, EFI_SECTION_RAW, 0, &out), EFI_NOT_FOUND);
  EXPECT_EQ(Section(kRaw, EFI_SECTION_ALL, 0, &out), EFI_NOT_FOUND);  // a raw file has no sections
  // A name that the volume lacks gives the same status as a section that a file lacks.
  EXPECT_EQ(Section("00000000-0000-0000-0000-000000000001", EFI_SECTION_ALL, 0, &out), EFI_NOT_FOUND);
}

TEST_F(Fv2Test, CallerBuffersAreFilledUpToTheirSize) {
  EFI_GUID name = G(kData);
  uint8_t small[3] = {};
  // A buffer that is not null belongs to the caller: the service fills it and allocates nothing.
  VOID* buffer = small;
  UINTN size = sizeof small;
  UINT32 auth = 0;
  // Too small a buffer gives a warning and not an error: 3 of the 8 bytes are copied.
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_RAW, 0, &buffer, &size, &auth), EFI_WARN_BUFFER_TOO_SMALL);
  // The full size comes back, so the caller can see how much it missed and try again with more
  // room.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(small[2], 3);
  uint8_t big[16] = {};
  buffer = big;
  // Has to be set again, because the call above replaced the buffer's size with that of the
  // section.
  size = sizeof big;
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_RAW, 1, &buffer, &size, &auth), EFI_SUCCESS);
  EXPECT_EQ(size, 2u);
  // Here the address of the buffer pointer is missing, not just the buffer, so there is nowhere to
  // put a result.
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_RAW, 0, nullptr, &size, &auth), EFI_INVALID_PARAMETER);
}

TEST_F(Fv2Test, ReadFileGivesTheDataTypeAndAttributes) {
  EFI_GUID name = G(kRaw);
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 auth = 0;
  UINTN size = 0;
  // Without a buffer: only what the file is.
  EXPECT_EQ(fv->ReadFile(fv, &name, nullptr, &size, &type, &attributes, &auth), EFI_SUCCESS);
  // A raw file has no sections, so its data is the 2 bytes behind the header.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(type, EFI_FV_FILETYPE_RAW);
  EXPECT_TRUE(attributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED);
  // A pointer to a null buffer asks for an allocation, unlike the null argument above, which asks
  // for no data at all.
  VOID* buffer = nullptr;
  EXPECT_EQ(fv->ReadFile(fv, &name, &buffer, &size, &type, &attributes, &auth), EFI_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t*>(buffer)[0], 0xCA);
  m.bs()->FreePool(buffer);
  // A section file's data is its section stream.
  name = G(kData);
  EXPECT_EQ(fv->ReadFile(fv, &name, nullptr, &size, &type, &attributes, &auth), EFI_SUCCESS);
  EXPECT_EQ(type, EFI_FV_FILETYPE_FREEFORM);
  // The sections take 4 + 8, 4 + 2 and 4 + 2 + 8 bytes. The version has to start on a 4-byte
  // boundary, so 18 is padded to 20 and the stream ends at 34.
  EXPECT_EQ(size, 12u + 6u + 2u + 14u);  // two raw sections, padding, the version
  // Without a buffer the call is still valid, but the place for the type is required.
  EXPECT_EQ(fv->ReadFile(fv, &name, nullptr, &size, nullptr, &attributes, &auth), EFI_INVALID_PARAMETER);
}

TEST_F(Fv2Test, GetNextFileWalksTheFilesWithATypeFilter) {
  // The key holds the position of the walk: 0 starts at the first file, and each successful call
  // moves it on.
  uint64_t key = 0;
  std::vector<std::string> all;
  for (;;) {
    // Set anew in each round, because the call overwrites it with the type of the file it found;
    // left alone, it would filter the next call by that type.
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_GUID name;
    EFI_FV_FILE_ATTRIBUTES attributes;
    UINTN size;
    if (fv->GetNextFile(fv, &key, &type, &name, &attributes, &size) != EFI_SUCCESS) break;
    all.push_back(emu::GuidToText(name));
  }
  EXPECT_EQ(all, (std::vector<std::string>{kDriver, kData, kRaw}));
  // Starts the walk again from the first file.
  key = 0;
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_RAW;
  EFI_GUID name;
  EFI_FV_FILE_ATTRIBUTES attributes;
  UINTN size;
  EXPECT_EQ(fv->GetNextFile(fv, &key, &type, &name, &attributes, &size), EFI_SUCCESS);
  EXPECT_EQ(name, G(kRaw));
  // The type still reads RAW after the first hit, so the same filter applies and no further raw
  // file is found.
  EXPECT_EQ(fv->GetNextFile(fv, &key, &type, &name, &attributes, &size), EFI_NOT_FOUND);
  // The protocol tells callers how many bytes a key needs; this matches the uint64_t used here.
  EXPECT_EQ(fv->KeySize, 8u);
}

TEST_F(Fv2Test, TheVolumeIsReadOnlyAndNamedByItsDevicePath) {
  EFI_FV_ATTRIBUTES a = 0;
  EXPECT_EQ(fv->GetVolumeAttributes(fv, &a), EFI_SUCCESS);
  EXPECT_TRUE(a & EFI_FV2_READ_STATUS);
  EXPECT_FALSE(a & EFI_FV2_WRITE_STATUS);
  // The alignment is stored as a power of two from bit 16 on: 4 means 2^4 = 16 bytes.
  EXPECT_EQ((a & EFI_FV2_ALIGNMENT) >> 16, 4u);
  // Asks for one change, turning writing on, and leaves the other attributes as they were
  // reported.
  EFI_FV_ATTRIBUTES want = a | EFI_FV2_WRITE_STATUS;
  EXPECT_EQ(fv->SetVolumeAttributes(fv, &want), EFI_ACCESS_DENIED);
  EXPECT_EQ(fv->WriteFile(fv, 0, EFI_FV_RELIABLE_WRITE, nullptr), EFI_WRITE_PROTECTED);
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<void**>(&path)),
            EFI_SUCCESS);
  EXPECT_EQ(emu::DevicePathToText(path), std::string("Fv(") + kName + ")");
  // The same volume a second time would give two handles one path.
  EFI_HANDLE again = nullptr;
  // Identified by its name: the path made from it already exists, so the second copy is refused.
  EXPECT_EQ(emu::storage::DxeCore::Of(*m).ProcessFirmwareVolume(Small().data(), Small().size(), &again),
            EFI_ALREADY_STARTED);
}

}  // namespace
