// The image provider stand-in: the GUI's image set served by id (built in
// and from the demo board's firmware volume), open and close counts, and
// image-set files that fail the checks.
#include "platform/standins/image_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/guid.h"
#include "support/boot_board.h"
#include "support/test_machine.h"
#include "uefi/board/image_provider.h"

namespace {

std::vector<uint8_t> BuiltSet() {
  std::ifstream f(FWSETUP_GUI_IMAGE_SET, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

ImageProviderProtocol* Provider() {
  void* p = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateProtocol(fw::GuidPtr(kImageProviderProtocolGuid), nullptr, &p)))
    return nullptr;
  return static_cast<ImageProviderProtocol*>(p);
}

// A picture's first bytes, or an empty vector with the status.
std::vector<uint8_t> Picture(ImageProviderProtocol* p, const EFI_GUID& set, UINT32 id, EFI_STATUS* status) {
  VOID* data = nullptr;
  UINTN size = 0;
  *status = p->GetImage(&set, id, &data, &size);
  if (EFI_ERROR(*status)) return {};
  std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  fw::gBootServices->FreePool(data);
  return out;
}

bool IsPng(const std::vector<uint8_t>& b) { return b.size() > 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

constexpr EFI_GUID kOtherSet = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

class ImageProviderTest : public fwtest::MachineTest {};

TEST_F(ImageProviderTest, ServesTheBuiltInSetById) {
  std::vector<uint8_t> set = BuiltSet();
  ASSERT_FALSE(set.empty());
  ASSERT_EQ(InstallImageProviderStandIn(m.st(), &kGuiImageResourceGuid, set.data(), set.size()), EFI_SUCCESS);
  ImageProviderProtocol* p = Provider();
  ASSERT_NE(p, nullptr);
  EFI_STATUS s;
  // Every picture the controls name is there.
  for (UINT32 id : {256u, 265u, 268u, 272u, 273u, 276u, 277u, 542u, 543u, 1034u, 1036u, 1837u, 1839u, 1844u, 1845u,
                    1854u, 2560u, 2561u}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsPng(Picture(p, kGuiImageResourceGuid, id, &s)));
    EXPECT_EQ(s, EFI_SUCCESS);
  }
  EXPECT_TRUE(Picture(p, kGuiImageResourceGuid, 9999, &s).empty());
  EXPECT_EQ(s, EFI_NOT_FOUND);
  EXPECT_TRUE(Picture(p, kOtherSet, 256, &s).empty());
  EXPECT_EQ(s, EFI_NOT_FOUND);
  // A strip frame is the picture of its own id.
  VOID* data = nullptr;
  UINTN size = 0;
  ASSERT_EQ(p->GetFrame(&kGuiImageResourceGuid, 1841, kImageProviderStripKind, 3, &data, &size), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size),
            Picture(p, kGuiImageResourceGuid, 1841, &s));
  fw::gBootServices->FreePool(data);
  // Opens and closes are counted; an unknown set cannot be opened.
  EXPECT_EQ(p->OpenImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
  EXPECT_EQ(p->OpenImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
  EXPECT_EQ(p->CloseImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
  EXPECT_TRUE(IsPng(Picture(p, kGuiImageResourceGuid, 256, &s)));
  EXPECT_EQ(p->CloseImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
  EXPECT_EQ(p->CloseImageSet(&kGuiImageResourceGuid), EFI_NOT_FOUND);
  EXPECT_EQ(p->OpenImageSet(&kOtherSet), EFI_NOT_FOUND);
  // A second install keeps the first provider.
  EXPECT_EQ(InstallImageProviderStandIn(m.st()), EFI_SUCCESS);
  EXPECT_EQ(Provider(), p);
}

TEST_F(ImageProviderTest, RefusesBrokenSets) {
  std::vector<uint8_t> good = BuiltSet();
  ASSERT_GT(good.size(), 64u);
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  uint32_t count = 0;
  std::memcpy(&count, &good[12], 4);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"version", [&](auto& b) { put32(b, 8, 2); }},
      {"count beyond the file", [&](auto& b) { put32(b, 12, 0x10000000); }},
      {"entry past the end", [&](auto& b) { put32(b, 16 + 8, uint32_t(b.size())); }},
      {"offset inside the table", [&](auto& b) { put32(b, 16 + 4, 16); }},
      {"offset + size overflows", [&](auto& b) { put32(b, 16 + 4, 0xFFFFFFF0u), put32(b, 16 + 8, 0x20); }},
      {"cut short", [](auto& b) { b.resize(20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    const UINT8* data = nullptr;
    UINTN size = 0;
    EXPECT_FALSE(FindImageSetPicture(bad.data(), bad.size(), 256, &data, &size));
    EXPECT_EQ(InstallImageProviderStandIn(m.st(), &kGuiImageResourceGuid, bad.data(), bad.size()),
              EFI_INVALID_PARAMETER);
  }
  const UINT8* data = nullptr;
  UINTN size = 0;
  EXPECT_TRUE(FindImageSetPicture(good.data(), good.size(), 256, &data, &size));
  EXPECT_GT(count, 40u);
}

// The demo board installs the provider over its firmware volume's image
// set; without it (the absent path) there is none.
TEST(ImageProviderBoard, ServesTheFirmwareVolumesSet) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    boottest::BoardSettings settings;
    settings.bootUi = false;
    settings.options.imageProvider = present;
    boottest::Board board(settings);
    board.SetUp();
    ImageProviderProtocol* p = nullptr;
    board->Run([&] { p = Provider(); });
    if (!present) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    board->Run([&] {
      EFI_STATUS s;
      EXPECT_EQ(p->OpenImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
      EXPECT_TRUE(IsPng(Picture(p, kGuiImageResourceGuid, 2561, &s)));
      EXPECT_EQ(p->CloseImageSet(&kGuiImageResourceGuid), EFI_SUCCESS);
      // Closed, it is read for the one call.
      EXPECT_TRUE(IsPng(Picture(p, kGuiImageResourceGuid, 256, &s)));
    });
    board.ExpectNoFaults();
  }
}

}  // namespace
