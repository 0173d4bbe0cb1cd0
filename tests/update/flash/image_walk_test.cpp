// The image walk: the flash driver's section is found through nested
// volumes, GUID-defined and compressed sections, and every length of the
// image is checked, so a damaged image ends the walk without reading past
// its buffer, looping or nesting without end.
#include "update/flash/image_walk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/guid.h"
#include "base/pool.h"
#include "support/test_machine.h"
#include "uefi/fwsetup/update_file.h"
#include "uefi/pi/ffs.h"
#include "uefi/pi/guided_section_extraction.h"
#include "uefi/protocols/decompress.h"
#include "update_fixture.h"

namespace {

using flashtest::Bytes;

// Builds firmware volumes byte by byte and runs update::FindSectionInFile over them to find the
// PE32 section of the file named kFlashDriverFileGuid. The builders nest from the inside out:
// sections are joined into a stream, a stream becomes a file, files become a volume, and a whole
// stream can be wrapped again as one GUID-defined or compressed section. ImageWalkTest holds the
// walk state and installs the extraction protocol that opens kWrapGuid sections. The damaged
// images are made by patching fixed offsets of a good one, so those tests depend on the exact
// layout the builders write.
constexpr EFI_GUID kWrapGuid = {0x5B0E4C1A, 0x2D3F, 0x4A6B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};

void Put(Bytes& b, const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
void Put32(Bytes& b, uint32_t v) { Put(b, &v, 4); }
// Pads by the buffer's own size, so the boundary counts from the start of b: with a = 8, 73 bytes
// grow by 7 to 80. The alignment a must not be 0.
void Align(Bytes& b, size_t a, uint8_t fill = 0) {
  while (b.size() % a) b.push_back(fill);
}

Bytes Section(uint8_t type, const Bytes& body) {
  Bytes s;
  // The size counts the 4-byte header and is stored in 24 bits, low byte first: a body of 300
  // bytes gives 304, stored as 30 01 00 in hex. Higher bits are dropped, so a body must stay below
  // 16 MiB less the header.
  uint32_t size = uint32_t(4 + body.size());
  s.push_back(uint8_t(size));
  s.push_back(uint8_t(size >> 8));
  s.push_back(uint8_t(size >> 16));
  s.push_back(type);
  Put(s, body.data(), body.size());
  return s;
}

// A run of sections, each on a 4-byte boundary.
Bytes Stream(std::initializer_list<Bytes> sections) {
  Bytes s;
  for (const Bytes& one : sections) {
    // Padding goes before a section, not after it, so the stream ends with the last section's own
    // final byte. Sections of 9 and 12 bytes give 9 + 3 + 12 = 24.
    Align(s, 4);
    Put(s, one.data(), one.size());
  }
  return s;
}

// Writes a 24-byte header and then the data. The tests patch this header by position: attributes
// at 19, the 24-bit size at 20, which includes the header, and the state byte at 23.
Bytes File(const EFI_GUID& name, uint8_t type, const Bytes& data) {
  Bytes f;
  Put(f, &name, 16);
  f.push_back(0);
  f.push_back(0xAA);
  f.push_back(type);
  f.push_back(0);
  uint32_t size = uint32_t(24 + data.size());
  f.push_back(uint8_t(size));
  f.push_back(uint8_t(size >> 8));
  f.push_back(uint8_t(size >> 16));
  f.push_back(0xF8);
  Put(f, data.data(), data.size());
  return f;
}

// A volume (no checksums: the walk reads none) of the files, then free
// space.
Bytes Volume(std::initializer_list<Bytes> files, size_t freeSpace = 64) {
  Bytes v(16, 0);
  const EFI_GUID ffs2 = {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
  Put(v, &ffs2, 16);
  Put(v, "\0\0\0\0\0\0\0\0", 8);  // FvLength, below
  Put32(v, 0x4856465F);
  Put32(v, 0x0004FEFF);
  // 56 fixed bytes and two 8-byte block map entries make 72. As 72 is a multiple of 8, the first
  // file starts right behind the header without padding.
  uint16_t header = 72, zero = 0;
  Put(v, &header, 2);
  Put(v, &zero, 2);
  // An extended header offset of 0 at byte 52 means the volume has none.
  Put(v, &zero, 2);
  v.push_back(0);
  v.push_back(2);
  // The block map is one block as long as the whole volume, closed by an entry of zeros.
  Put32(v, 1);
  Put32(v, 0);  // block length, below
  Put32(v, 0);
  Put32(v, 0);
  for (const Bytes& f : files) {
    Align(v, 8, 0xFF);
    Put(v, f.data(), f.size());
  }
  Align(v, 8, 0xFF);
  v.insert(v.end(), freeSpace, 0xFF);
  // The length is known only once files, padding and free space are in place, so both length
  // fields are filled in last: FvLength at 32 and the block length at 60.
  uint64_t length = v.size();
  std::memcpy(v.data() + 32, &length, 8);
  uint32_t blockLength = uint32_t(length);
  std::memcpy(v.data() + 60, &blockLength, 4);
  return v;
}

Bytes Pe32() { return Section(EFI_SECTION_PE32, flashtest::FlashDriverMarker(2007)); }
Bytes DriverFile(const Bytes& sections) { return File(kFlashDriverFileGuid, EFI_FV_FILETYPE_DRIVER, sections); }

Bytes GuidDefined(const Bytes& stream) {
  Bytes body;
  Put(body, &kWrapGuid, 16);
  // The data offset counts from the start of the section: 4 bytes of section header, 16 of GUID
  // and two 2-byte fields make 24.
  uint16_t offset = 24, attributes = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  Put(body, &offset, 2);
  Put(body, &attributes, 2);
  Put(body, stream.data(), stream.size());
  return Section(EFI_SECTION_GUID_DEFINED, body);
}

// LZMA of the data (Python's lzma module, the ".lzma" layout) with its
// decoded size in the header.
Bytes Lzma(const Bytes& data) {
  fwtest::TempDir dir;
  flashtest::WriteBytes(dir.File("in"), data);
  auto r = fwtest::RunProcess(
      "python3 -c \"import lzma,sys; sys.stdout.buffer.write(lzma.compress(open(sys.argv[1],"
      "'rb').read(), format=lzma.FORMAT_ALONE))\" " +
      dir.File("in") + " > " + dir.File("out"));
  EXPECT_EQ(r.exitCode, 0);
  Bytes out = flashtest::ToBytes(fwtest::ReadFile(dir.File("out")));
  uint64_t size = data.size();
  // A ".lzma" header has 13 bytes: one of properties, four of dictionary size, then the 8-byte
  // decoded size at offset 5. The module writes that size as unknown, so the real one is put in.
  // The length check keeps the copy inside the buffer when the Python run gave no output.
  if (out.size() >= 13) std::memcpy(out.data() + 5, &size, 8);
  return out;
}

// As the tests use it, kind 0 is stored data, 1 is standard compression and 2 is LZMA. The callers
// here all pass a length of 0, and the good images are still found, so the walk does not need this
// field to be right.
Bytes Compressed(uint8_t kind, uint32_t length, const Bytes& data) {
  Bytes body;
  Put32(body, length);
  body.push_back(kind);
  Put(body, data.data(), data.size());
  return Section(EFI_SECTION_COMPRESSION, body);
}

// The extraction protocol of kWrapGuid: the section's data after its
// DataOffset, in a pool buffer of its own.
EFI_STATUS EFIAPI Unwrap(EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL*, const VOID* section, VOID** out, UINTN* size,
                         UINT32* auth) {
  const uint8_t* s = static_cast<const uint8_t*>(section);
  // The total must not be below the data offset, or the subtraction wraps; GuidDefined ensures
  // this, as its sections are at least 24 bytes long.
  uint32_t total = Ffs24BitSize(s);
  uint16_t offset;
  // Byte 20 is the data offset field, behind the 4-byte header and the GUID. It is copied out
  // because the section need not be aligned in memory.
  std::memcpy(&offset, s + 20, 2);
  *size = total - offset;
  *out = fw::PoolAlloc(*size ? *size : 1);
  std::memcpy(*out, s + offset, *size);
  *auth = 0;
  return EFI_SUCCESS;
}
EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL gUnwrap = {Unwrap};

// A Decompress protocol that only counts its calls.
int gDecompressCalls;
EFI_STATUS EFIAPI CountGetInfo(EFI_DECOMPRESS_PROTOCOL*, VOID*, UINT32, UINT32*, UINT32*) {
  ++gDecompressCalls;
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CountDecompress(EFI_DECOMPRESS_PROTOCOL*, VOID*, UINT32, VOID*, UINT32, VOID*, UINT32) {
  ++gDecompressCalls;
  return EFI_UNSUPPORTED;
}
EFI_DECOMPRESS_PROTOCOL gCountingDecompress = {CountGetInfo, CountDecompress};

class ImageWalkTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    EFI_HANDLE h = nullptr;
    m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kWrapGuid), EFI_NATIVE_INTERFACE, &gUnwrap);
  }
  void TearDown() override {
    // Buffers such as the one Unwrap allocates come from the firmware pool, so the walk gives them
    // back before the base class's teardown runs.
    update::ReleaseWalk(&walk);
    fwtest::MachineTest::TearDown();
  }
  // The flash driver's PE32 in an image: its status, and the section's
  // contents when found.
  EFI_STATUS FindDriver(const Bytes& image, Bytes* contents = nullptr) {
    const UINT8* section = nullptr;
    UINTN size = 0;
    EFI_STATUS s = update::FindSectionInFile(&walk, image.data(), image.size(), &kFlashDriverFileGuid, EFI_SECTION_PE32,
                                             &section, &size);
    // The found section starts with its 4-byte header, which is skipped. The bytes are copied
    // because the pointer leads into the image, often a temporary of the caller, or into a buffer
    // that ReleaseWalk gives back. On failure contents is left alone.
    if (!EFI_ERROR(s) && contents) contents->assign(section + 4, section + size);
    return s;
  }
  update::ImageWalk walk;
};

TEST_F(ImageWalkTest, TheDriverIsFoundThroughEveryEncapsulation) {
  // From the outside in: a volume, a file holding a volume section, the inner volume, the driver's
  // file, a GUID-defined section, an LZMA section, and a stream in which the PE32 comes second,
  // behind a raw section of 304 bytes.
  Bytes nestedLzmaInGuid =
      Volume({File({0x11, 0, 0, {}}, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                   Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE,
                           Volume({DriverFile(GuidDefined(Compressed(
                               2, 0, Lzma(Stream({Section(EFI_SECTION_RAW, Bytes(300, 7)), Pe32()})))))})))});
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"plain", Volume({File({0x22, 0, 0, {}}, EFI_FV_FILETYPE_FREEFORM, Section(EFI_SECTION_RAW, Bytes(5, 1))),
                        DriverFile(Stream({Section(EFI_SECTION_USER_INTERFACE, Bytes(8, 0)), Pe32()}))})},
      {"GUID-defined", Volume({DriverFile(GuidDefined(Stream({Pe32()})))})},
      {"not compressed", Volume({DriverFile(Compressed(0, 0, Stream({Pe32()})))})},
      {"LZMA", Volume({DriverFile(Compressed(2, 0, Lzma(Stream({Pe32()}))))})},
      {"LZMA in GUID-defined in nested volume", nestedLzmaInGuid},
      {"second volume at a 4 KiB step",
       [] {
         Bytes b = Volume({File({0x33, 0, 0, {}}, EFI_FV_FILETYPE_RAW, Bytes(40, 3))});
         // The first volume is only 200 bytes long: 72 of header, a 64-byte file and 64 of free
         // space. The zeros up to 8192 make the walk pass an empty 4 KiB step at 4096 before it
         // meets the second volume.
         b.resize(8192, 0);
         Bytes second = Volume({DriverFile(Stream({Pe32()}))});
         b.insert(b.end(), second.begin(), second.end());
         return b;
       }()},
  };
  for (auto& c : cases) {
    Bytes contents;
    EXPECT_EQ(FindDriver(c.image, &contents), EFI_SUCCESS) << c.what;
    EXPECT_EQ(contents, flashtest::FlashDriverMarker(2007)) << c.what;
    update::ReleaseWalk(&walk);
  }
}

TEST_F(ImageWalkTest, ThePackedVolumeOfTheBuildsPackerIsWalked) {
  // This volume comes from the packer instead of the builders above, so the walk is not measured
  // only against this file's own idea of the layout.
  Bytes contents;
  ASSERT_EQ(FindDriver(flashtest::DriverVolume(flashtest::FlashDriverMarker(2009)), &contents), EFI_SUCCESS);
  EXPECT_EQ(contents, flashtest::FlashDriverMarker(2009));
}

TEST_F(ImageWalkTest, TheWalkStopsWhereTheImageSaysNothingMoreIsThere) {
  Bytes driver = DriverFile(Stream({Pe32()}));
  // A file with the erased state byte ends its volume's walk.
  Bytes erased = File({0x44, 0, 0, {}}, EFI_FV_FILETYPE_FREEFORM, Bytes(16, 0));
  erased[23] = 0xFF;
  // The intact driver file follows the erased one, so EFI_NOT_FOUND shows that the walk stopped
  // there and did not skip ahead.
  EXPECT_EQ(FindDriver(Volume({erased, driver})), EFI_NOT_FOUND);
  // Raw and pad files are not searched for sections.
  Bytes raw = File(kFlashDriverFileGuid, EFI_FV_FILETYPE_RAW, Stream({Pe32()}));
  // Name and contents are those of a good driver file; only the file type differs.
  EXPECT_EQ(FindDriver(Volume({raw})), EFI_NOT_FOUND);
  // Sections of all ones end the file's walk.
  Bytes ones = DriverFile(Stream({Bytes(4, 0xFF), Pe32()}));
  EXPECT_EQ(FindDriver(Volume({ones})), EFI_NOT_FOUND);
  EXPECT_EQ(FindDriver(Bytes(100000, 0xFF)), EFI_NOT_FOUND);
}

TEST_F(ImageWalkTest, LengthsThatDoNotFitTheirContainerEndTheWalk) {
  Bytes good = Volume({DriverFile(Stream({Pe32()}))});
  // The first file starts at 72, behind the volume header, and its first section at 96, behind the
  // 24-byte file header.
  const size_t file = 72, section = 72 + 24;
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // The bytes overwrite fields low byte first: 00 00 10 makes FvLength 0x100000, or 1 MiB, and 20
  // 00 00 makes it 32, less than the 72-byte header. A 24-bit section size of all ones sends the
  // reader to an extended size in the bytes that follow.
  const Case cases[] = {
      {"FvLength past the image", 32, {0x00, 0x00, 0x10}},
      {"FvLength below its header", 32, {0x20, 0, 0}},
      {"HeaderLength past FvLength", 48, {0xFF, 0xFF}},
      {"HeaderLength too small", 48, {0x10, 0}},
      {"extended header past the volume", 52, {0xF0, 0xFF}},
      {"file size 0", file + 20, {0, 0, 0}},
      {"file size below its header", file + 20, {8, 0, 0}},
      {"file past its volume", file + 20, {0xFF, 0xFF, 0x7F}},
      {"large file without room", file + 19, {FFS_ATTRIB_LARGE_FILE}},
      {"section size 0", section, {0, 0, 0}},
      {"section size 3", section, {3, 0, 0}},
      {"section past its file", section, {0xF0, 0xFF, 0x00}},
      {"extended section size past the file", section, {0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    // Only success is ruled out, as the status depends on which length is found wrong.
    EXPECT_NE(FindDriver(image), EFI_SUCCESS) << c.what;
    update::ReleaseWalk(&walk);
  }
  // The unpatched image still gives the driver, so the failures above come from the patches alone.
  EXPECT_EQ(FindDriver(good), EFI_SUCCESS);
}

TEST_F(ImageWalkTest, NestingAndExpansionAreBounded) {
  // Nine GUID-defined sections around the driver: one more than the walk goes into.
  Bytes stream = Stream({Pe32()});
  // Each round adds one layer, so the stream ends with exactly kWalkMaxDepth of them, the deepest
  // nesting that must still work.
  for (size_t i = 0; i < update::kWalkMaxDepth; ++i) stream = Stream({GuidDefined(stream)});
  EXPECT_EQ(FindDriver(Volume({DriverFile(stream)})), EFI_SUCCESS);
  update::ReleaseWalk(&walk);
  EXPECT_EQ(FindDriver(Volume({DriverFile(Stream({GuidDefined(stream)}))})), EFI_VOLUME_CORRUPTED);
  update::ReleaseWalk(&walk);

  // LZMA sizes unknown, of 4 GiB and more, above the budget, and streams too short.
  Bytes lzma = Lzma(Stream({Pe32()}));
  // Offset 5 is the declared decoded size. All ones is the format's mark for an unknown size, 1 <<
  // 32 no longer fits in 32 bits, the third is one byte over the budget, and 0 is refused too.
  for (uint64_t size : {~uint64_t(0), uint64_t(1) << 32, uint64_t(update::kWalkMaxExpanded) + 1, uint64_t(0)}) {
    Bytes bad = lzma;
    std::memcpy(bad.data() + 5, &size, 8);
    EXPECT_EQ(FindDriver(Volume({DriverFile(Compressed(2, 0, bad))})), EFI_VOLUME_CORRUPTED) << size;
    update::ReleaseWalk(&walk);
  }
  // Thirteen bytes are the header alone with no compressed data behind it, which gives a status of
  // its own.
  EXPECT_EQ(FindDriver(Volume({DriverFile(Compressed(2, 0, Bytes(lzma.begin(), lzma.begin() + 13)))})),
            EFI_INVALID_PARAMETER);
  // A size that differs from what the stream holds is a damaged stream.
  Bytes longer = lzma;
  uint64_t size = Stream({Pe32()}).size() + 1;
  std::memcpy(longer.data() + 5, &size, 8);
  EXPECT_EQ(FindDriver(Volume({DriverFile(Compressed(2, 0, longer))})), EFI_VOLUME_CORRUPTED);
  update::ReleaseWalk(&walk);
  // Without the Decompress protocol, standard compression cannot be opened.
  EXPECT_EQ(FindDriver(Volume({DriverFile(Compressed(1, 0, Bytes(32, 0)))})), EFI_NOT_FOUND);
}

TEST_F(ImageWalkTest, AGuidDefinedSectionNamingTheDecompressProtocolIsNotOpened) {
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kEfiDecompressProtocolGuid), EFI_NATIVE_INTERFACE,
                                             &gCountingDecompress),
            EFI_SUCCESS);
  Bytes section = GuidDefined(Stream({Pe32()}));
  // The section's GUID sits behind its 4-byte header, so this replaces kWrapGuid. The Decompress
  // interface is now installed under the GUID the section names, but its functions take other
  // arguments than an extraction protocol's, so it must not be called as one.
  std::memcpy(section.data() + 4, &kEfiDecompressProtocolGuid, 16);
  gDecompressCalls = 0;
  EXPECT_EQ(FindDriver(Volume({DriverFile(section)})), EFI_NOT_FOUND);
  EXPECT_EQ(gDecompressCalls, 0);
  // Standard compression still goes to it.
  EXPECT_EQ(FindDriver(Volume({DriverFile(Compressed(1, 0, Bytes(32, 0)))})), EFI_UNSUPPORTED);
  // One call, not two: once GetInfo returns EFI_UNSUPPORTED, Decompress is not tried, and that
  // status comes back from the walk.
  EXPECT_EQ(gDecompressCalls, 1);
}

}  // namespace
