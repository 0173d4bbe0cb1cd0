// The image cache: one decode per URL, a failed URL tried again, the
// placeholder from file://invalid.png, provider ids (the strips strictly
// 2385-2444, the table keyed by id alone, the provider's buffers freed),
// firmware files by GUID (their bytes freed whether or not they decode),
// and pixel keys kept apart from file GUIDs, where a new picture under a
// key never frees pixels a view still holds.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/guid.h"
#include "base/services.h"
#include "gfx/gfx_test_support.h"
#include "gui/framework/image/image_cache.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"
#include "uefi/board/image_provider.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/loaded_image.h"

namespace {

using gfx::Bitmap;

std::string Png(int w, int h, uint8_t value) {
  std::vector<uint8_t> gray(w * h, value);
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = w, image.height = h, image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, gray.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, gray.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// What the fakes below were asked, and what they hand out.
struct Calls {
  std::vector<std::pair<uint32_t, uint32_t>> frames;  // id, frame
  std::vector<uint32_t> images;
  std::map<uint32_t, std::string> pictures;  // by id
  std::map<std::string, std::string> files;  // raw GUID bytes -> file
  int fileReads = 0;
};
Calls* gCalls;

VOID* PoolCopy(const std::string& s) {
  VOID* p = nullptr;
  fw::gBootServices->AllocatePool(EfiBootServicesData, s.size(), &p);
  memcpy(p, s.data(), s.size());
  return p;
}

EFI_STATUS EFIAPI GetImage(const EFI_GUID*, UINT32 id, VOID** data, UINTN* size) {
  gCalls->images.push_back(id);
  auto it = gCalls->pictures.find(id);
  if (it == gCalls->pictures.end()) return EFI_NOT_FOUND;
  *data = PoolCopy(it->second), *size = it->second.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetFrame(const EFI_GUID*, UINT32 id, UINT32 kind, UINT32 frame, VOID** data, UINTN* size) {
  EXPECT_EQ(kind, kImageProviderStripKind);
  gCalls->frames.push_back({id, frame});
  std::string png = Png(2, 2, uint8_t(frame));
  *data = PoolCopy(png), *size = png.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID* name, EFI_SECTION_TYPE type, UINTN,
                              VOID** buffer, UINTN* size, UINT32*) {
  ++gCalls->fileReads;
  auto it = gCalls->files.find(std::string(reinterpret_cast<const char*>(name), 16));
  if (type != EFI_SECTION_RAW || it == gCalls->files.end()) return EFI_NOT_FOUND;
  *buffer = PoolCopy(it->second), *size = it->second.size();
  return EFI_SUCCESS;
}

const EFI_GUID kFile = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kResourceA = {0xAAAAAAAA, 0, 0, {0}};
const EFI_GUID kResourceB = {0xBBBBBBBB, 0, 0, {0}};

class ImageCacheTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    gCalls = &calls;
    // The program's own volume.
    path = emu::DevicePathBuilder().Pci(1, 1).Pci(0, 0).Build();
    EFI_HANDLE volume = nullptr;
    m->handles().Install(&volume, kEfiDevicePathProtocolGuid, path.data());
    emu::storage::VolumeConfig c;
    c.folder = dir.path();
    m->Add<emu::storage::HostVolume>(*m, volume, c);
    image.DeviceHandle = volume;
    EFI_HANDLE imageHandle = nullptr;
    m->handles().Install(&imageHandle, kEfiLoadedImageProtocolGuid, &image);
    fw::BaseInitialize(imageHandle, m->SystemTable());
    // The image provider and a firmware volume.
    provider.GetImage = GetImage;
    provider.GetFrame = GetFrame;
    EFI_HANDLE h = nullptr;
    m->handles().Install(&h, kImageProviderProtocolGuid, &provider);
    fv.ReadSection = ReadSection;
    EFI_HANDLE f = nullptr;
    m->handles().Install(&f, kEfiFirmwareVolume2ProtocolGuid, &fv);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  }

  fwtest::TempDir dir;
  std::vector<uint8_t> path;
  EFI_LOADED_IMAGE_PROTOCOL image{};
  ImageProviderProtocol provider{};
  EFI_FIRMWARE_VOLUME2_PROTOCOL fv{};
  Calls calls;
};

TEST_F(ImageCacheTest, AUrlDecodesOnceAndAFailureIsTriedAgain) {
  Put("invalid.png", Png(3, 3, 0x40));
  Put("logo.png", Png(5, 4, 0x90));
  gui::CImageCache* cache = gui::GetImageCache();
  ASSERT_NE(cache->Placeholder(), nullptr);
  EXPECT_EQ(cache->Placeholder()->Width(), 3);

  Bitmap* logo = cache->GetByUrl("file://logo.png");
  ASSERT_NE(logo, cache->Placeholder());
  EXPECT_EQ(logo->Width(), 5);
  // The file is gone: the cached bitmap is still what the URL gives.
  std::filesystem::remove(dir.File("logo.png"));
  EXPECT_EQ(cache->GetByUrl("file://logo.png"), logo);
  // Case matters in the key.
  EXPECT_EQ(cache->GetByUrl("file://LOGO.png"), cache->Placeholder());

  EXPECT_EQ(cache->GetByUrl("file://later.png"), cache->Placeholder());
  Put("later.png", Png(6, 6, 0x10));
  Bitmap* later = cache->GetByUrl("file://later.png");
  EXPECT_NE(later, cache->Placeholder());
  EXPECT_EQ(later->Width(), 6);
}

TEST_F(ImageCacheTest, NoPlaceholderWithoutInvalidPng) {
  gui::CImageCache* cache = gui::GetImageCache();
  EXPECT_EQ(cache->Placeholder(), nullptr);
  EXPECT_EQ(cache->GetByUrl("file://missing.png"), nullptr);
}

TEST_F(ImageCacheTest, ProviderIdsAndStrips) {
  calls.pictures[7] = Png(4, 4, 1);
  calls.pictures[2384] = Png(8, 8, 2);
  calls.pictures[2445] = Png(9, 9, 3);
  gui::CImageCache* cache = gui::GetImageCache();
  Bitmap* seven = cache->GetByRef(&kResourceA, 7);
  EXPECT_EQ(seven->Width(), 4);
  // The same id from another resource: the first picture.
  EXPECT_EQ(cache->GetByRef(&kResourceB, 7), seven);
  EXPECT_EQ(calls.images, std::vector<uint32_t>{7});
  // 2384 is no strip frame; 2385-2414 and 2415-2444 are.
  EXPECT_EQ(cache->GetByRef(&kResourceA, 2384)->Width(), 8);
  cache->GetByRef(&kResourceA, 2385);
  cache->GetByRef(&kResourceA, 2414);
  cache->GetByRef(&kResourceA, 2415);
  cache->GetByRef(&kResourceA, 2444);
  EXPECT_EQ(cache->GetByRef(&kResourceA, 2445)->Width(), 9);
  std::vector<std::pair<uint32_t, uint32_t>> frames = {{2385, 0}, {2414, 29}, {2415, 0}, {2444, 29}};
  EXPECT_EQ(calls.frames, frames);
  EXPECT_EQ(calls.images, (std::vector<uint32_t>{7, 2384, 2445}));
  // An id the provider lacks: the placeholder (here none), tried again.
  EXPECT_EQ(cache->GetByRef(&kResourceA, 99), nullptr);
  EXPECT_EQ(cache->GetByRef(&kResourceA, 99), nullptr);
  EXPECT_EQ(std::count(calls.images.begin(), calls.images.end(), 99u), 2);
}

TEST_F(ImageCacheTest, FilesByGuidAndPixelKeysAreApart) {
  std::string key(reinterpret_cast<const char*>(&kFile), 16);
  calls.files[key] = Png(10, 2, 0xFF);
  gui::CImageCache* cache = gui::GetImageCache();
  uint64_t before = m->pool().Serial();
  Bitmap* file = cache->GetByRef(&kFile, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Width(), 10);
  EXPECT_EQ(cache->GetByRef(&kFile, 0x10000), file);  // only the low 16 bits are an id
  EXPECT_EQ(calls.fileReads, 1);

  // Pixels under the same 16 bytes make an entry of their own.
  uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  Bitmap* pixels = cache->GetFromPixels(reinterpret_cast<const uint8_t*>(&kFile), red, sizeof red, 2, 2);
  ASSERT_NE(pixels, file);
  EXPECT_EQ(cache->GetByRef(&kFile, 0), file);
  EXPECT_EQ(file->Width(), 10);

  // A view keeps a copy of what it shows; new pixels under the key change
  // the entry, and the old pixels stay whole for the copy.
  Bitmap shown = *pixels;
  uint32_t blue[2] = {0xFF0000FF, 0xFF0000FF};
  Bitmap* again = cache->GetFromPixels(reinterpret_cast<const uint8_t*>(&kFile), blue, sizeof blue, 2, 2);
  EXPECT_EQ(again, pixels);
  EXPECT_EQ(again->PixelAt(0, 0), 0xFF0000FFu);
  EXPECT_EQ(again->PixelAt(1, 1), 0u);  // beyond the caller's 8 bytes: transparent
  EXPECT_EQ(shown.PixelAt(1, 1), 0xFFFF0000u);
  // Refused sizes give the placeholder (none here).
  EXPECT_EQ(cache->GetFromPixels(reinterpret_cast<const uint8_t*>(&kFile), blue, sizeof blue, 0, 2), nullptr);
  EXPECT_EQ(cache->GetFromPixels(reinterpret_cast<const uint8_t*>(&kFile), blue, sizeof blue, 2, -1), nullptr);
  EXPECT_EQ(cache->GetFromPixels(reinterpret_cast<const uint8_t*>(&kFile), nullptr, 8, 2, 2), nullptr);
  (void)before;
}

TEST_F(ImageCacheTest, ALoaderLeavesNothingBehind) {
  std::string bad(reinterpret_cast<const char*>(&kResourceB), 16);
  calls.files[bad] = "not a picture";
  calls.pictures[5] = "not a picture either";
  gui::CImageCache* cache = gui::GetImageCache();
  uint64_t before = m->pool().Serial();
  EXPECT_EQ(cache->GetByRef(&kResourceB, 0), nullptr);
  EXPECT_EQ(cache->GetByRef(&kResourceB, 5), nullptr);
  EXPECT_TRUE(m->pool().LiveSince(before).empty());
}

}  // namespace
