// The update file in a capsule block of the HOB list: found behind its
// outer capsule header or bare, and every block whose sizes do not fit is
// passed over.
#include "update/flash/capsule_hob.h"
#include "update/flash/update_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "uefi/fwsetup/update_file.h"
#include "uefi/pi/hob.h"
#include "uefi/system_table.h"
#include "update_fixture.h"

namespace {

using flashtest::Bytes;

// Lays out capsule memory and HOB lists by hand, runs update::FindUpdateCapsuleIn over them, and
// compares the pointer and size it gives with the place where the update file was put. Capsule
// makes the memory, HobList describes it in capsule HOBs, and the test drives a table of block
// lists through both. The HOBs hold only the raw address of a block, so its bytes must stay alive
// and unmoved until the search and the authentication after it are done.
constexpr EFI_GUID kOuter = {0x75FA694A, 0xF67F, 0x57E6, {0xA6, 0x78, 0x36, 0x3D, 0x90, 0xD0, 0x48, 0x99}};

// A capsule's memory: an outer header of `headerSize` (0: none), then the
// update file.
Bytes Capsule(const Bytes& file, uint32_t headerSize) {
  Bytes c;
  if (headerSize) {
    // The resize zeroes the flags at offset 20, which nothing below sets. A nonzero headerSize
    // must be at least 28, because the last copy fills bytes 24 to 27.
    c.resize(headerSize, 0);
    std::memcpy(c.data(), &kOuter, 16);
    std::memcpy(c.data() + 16, &headerSize, 4);
    uint32_t total = uint32_t(headerSize + file.size());
    std::memcpy(c.data() + 24, &total, 4);
  }
  c.insert(c.end(), file.begin(), file.end());
  return c;
}

struct HobList {
  std::vector<uint8_t> bytes;
  // The length is passed apart from the memory so that a case can declare a block shorter than the
  // bytes behind it.
  void Add(const Bytes& memory, uint64_t length) {
    EFI_HOB_UEFI_CAPSULE h{};
    h.Header.HobType = EFI_HOB_TYPE_UEFI_CAPSULE;
    h.Header.HobLength = sizeof h;
    h.BaseAddress = reinterpret_cast<uintptr_t>(memory.data());
    h.Length = length;
    auto* p = reinterpret_cast<const uint8_t*>(&h);
    bytes.insert(bytes.end(), p, p + sizeof h);
  }
  // Call it once, after the last Add: the returned pointer leads into the vector, and a later Add
  // could move the bytes and would land behind the end marker.
  const void* End() {
    EFI_HOB_GENERIC_HEADER end{};
    end.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
    end.HobLength = sizeof end;
    auto* p = reinterpret_cast<const uint8_t*>(&end);
    bytes.insert(bytes.end(), p, p + sizeof end);
    return bytes.data();
  }
};

TEST(CapsuleHobTest, TheFirstCapsuleHoldingAnUpdateFileIsTaken) {
  Bytes file = flashtest::Sign(flashtest::DriverVolume(flashtest::FlashDriverMarker(2007)));
  Bytes wrapped = Capsule(file, 28);
  Bytes bare = Capsule(file, 0);
  Bytes bigHeader = Capsule(file, 28);
  uint32_t huge = 0x7FFFFFFF;
  // Offset 16 is the outer header's own size, so this header claims to reach far past its block.
  std::memcpy(bigHeader.data() + 16, &huge, 4);
  Bytes shortFile = bare;
  uint32_t longer = uint32_t(file.size() + 1);
  // Offset 24 of the update file's own header is its total size, here one byte more than the block
  // holds.
  std::memcpy(shortFile.data() + 24, &longer, 4);
  Bytes text(64, 'x');

  const struct {
    const char* what;
    std::vector<std::pair<const Bytes*, uint64_t>> blocks;
    const Bytes* expected;
    size_t offset;
  } cases[] = {
      {"wrapped", {{&wrapped, wrapped.size()}}, &wrapped, 28},
      {"bare", {{&bare, bare.size()}}, &bare, 0},
      {"outer header past its block, then a good one",
       {{&bigHeader, bigHeader.size()}, {&bare, bare.size()}},
       &bare,
       0},
      {"file longer than its block", {{&shortFile, shortFile.size()}}, nullptr, 0},
      {"block shorter than the file", {{&bare, bare.size() - 1}}, nullptr, 0},
      {"block shorter than a header", {{&wrapped, 20}}, nullptr, 0},
      {"no update file", {{&text, text.size()}}, nullptr, 0},
  };
  for (auto& c : cases) {
    HobList list;
    for (auto& [memory, length] : c.blocks) list.Add(*memory, length);
    const UINT8* found = nullptr;
    UINTN size = 0;
    EFI_STATUS s = update::FindUpdateCapsuleIn(list.End(), kOuter, &found, &size);
    if (!c.expected) {
      EXPECT_EQ(s, EFI_NOT_FOUND) << c.what;
      continue;
    }
    ASSERT_EQ(s, EFI_SUCCESS) << c.what;
    // Comparing addresses, not contents, shows that the result points into the block itself: 28
    // bytes in for the wrapped file, 0 for the bare one.
    EXPECT_EQ(found, c.expected->data() + c.offset) << c.what;
    EXPECT_EQ(size, file.size()) << c.what;
    // What is found is then authenticated like a file from a drive.
    update::UpdateImage image;
    update::UpdateFileVerdict verdict;
    EXPECT_EQ(
        update::CheckUpdateFile(found, size, update::BuiltInUpdateKey(), update::ThisFirmware(), &image, &verdict),
        EFI_SUCCESS)
        << c.what;
  }
}

}  // namespace
