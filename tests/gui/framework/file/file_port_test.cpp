// The file port: the built-in font by its exact name, reads and seeks of
// built-in files, and device files: the program's own volume only for
// "file://" resources, volumes named by number or by exact label, decimal
// volume numbers past 9, the real count of a short read, and the tags.
#include <filesystem>
#include <fstream>

#include "base/guid.h"
#include "base/services.h"
#include "gui/framework/file/file_port.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"
#include "support/test_machine.h"
#include "uefi/protocols/loaded_image.h"

namespace {

using emu::storage::HostVolume;
using emu::storage::VolumeConfig;

void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(PortFile* f) {
  std::string s(sk_fgetsize(f), '\0');
  s.resize(sk_fread(f, s.data(), s.size()));
  return s;
}

class FilePort : public fwtest::MachineTest {
 protected:
  // Adds a volume over a fresh folder; returns its index in the volume
  // list (volumes are listed in the order they were installed).
  EFI_HANDLE Mount(const std::u16string& label, fwtest::TempDir& dir) {
    auto path = emu::DevicePathBuilder().Pci(1, 1).Pci(0, static_cast<uint8_t>(paths.size())).Build();
    paths.push_back(path);
    EFI_HANDLE handle = nullptr;
    m->handles().Install(&handle, kEfiDevicePathProtocolGuid, paths.back().data());
    VolumeConfig c;
    c.folder = dir.path();
    c.label = label;
    m->Add<HostVolume>(*m, handle, c);
    return handle;
  }
  // Makes the image look loaded from `device`.
  void LoadedFrom(EFI_HANDLE device) {
    image = {};
    image.DeviceHandle = device;
    imageHandle = nullptr;
    m->handles().Install(&imageHandle, kEfiLoadedImageProtocolGuid, &image);
    fw::BaseInitialize(imageHandle, m->SystemTable());
  }
  std::vector<std::vector<uint8_t>> paths;
  EFI_LOADED_IMAGE_PROTOCOL image{};
  EFI_HANDLE imageHandle = nullptr;
};

TEST_F(FilePort, BuiltInFontByItsExactName) {
  PortFile* f = sk_fopen("DroidSans.ttf", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(sk_fgetsize(f), 100000u);
  char head[4];
  ASSERT_EQ(sk_fread(f, head, 4), 4u);
  EXPECT_EQ(memcmp(head, "\0\1\0\0", 4), 0);  // a TrueType font
  sk_fclose(f);
  EXPECT_EQ(sk_fopen("droidsans.ttf", "rb"), nullptr);
  EXPECT_EQ(sk_fopen("DroidSerif-Regular.ttf", "rb"), nullptr);
  EXPECT_EQ(sk_fopen(nullptr, "rb"), nullptr);
}

TEST_F(FilePort, BuiltInReadsAndSeeksStayInsideTheFile) {
  PortFile* f = sk_fopen("DroidSans.ttf", "rb");
  ASSERT_NE(f, nullptr);
  uint32_t size = static_cast<uint32_t>(sk_fgetsize(f));
  // Steps that do not fit the rest read nothing and keep the position.
  ASSERT_EQ(sk_fseek(f, static_cast<int32_t>(size - 100), 0), EFI_SUCCESS);
  char buf[40];
  EXPECT_EQ(sk_fread(f, buf, 40), 40u);
  EXPECT_EQ(sk_fread(f, buf, 40), 40u);
  EXPECT_EQ(sk_fread(f, buf, 40), 0u);
  EXPECT_EQ(f->position, size - 20);
  // Relative seeks, forward and back; never past either end.
  ASSERT_EQ(sk_fseek(f, 30, 0), EFI_SUCCESS);
  EXPECT_EQ(sk_fseek(f, 10, 1), EFI_SUCCESS);
  EXPECT_EQ(f->position, 40u);
  EXPECT_EQ(sk_fseek(f, -50, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(sk_fseek(f, static_cast<int32_t>(size), 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(f->position, 40u);
  EXPECT_EQ(sk_fseek(f, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(f->position, size);
  EXPECT_EQ(sk_fseek(f, 0, 3), EFI_INVALID_PARAMETER);
  sk_fclose(f);
}

TEST_F(FilePort, ResourcesComeOnlyFromTheOwnVolume) {
  fwtest::TempDir a, b, c;
  Put(a.File("invalid.png"), "from volume 0");
  Put(b.File("other.png"), "from volume 1");
  Put(c.File("invalid.png"), "from volume 2");
  Mount(u"USB", a);
  Mount(u"DATA", b);
  EFI_HANDLE own = Mount(u"OWN", c);
  LoadedFrom(own);
  PortFile* f = sk_fopen("file://invalid.png", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "from volume 2");
  sk_fclose(f);
  // Missing on the own volume: no other volume stands in for it.
  EXPECT_EQ(sk_fopen("file://other.png", "rb"), nullptr);
  // Named volumes are the caller's choice: by number, any case.
  f = sk_fopen("FILE://fs1:\\other.png", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "from volume 1");
  sk_fclose(f);
}

TEST_F(FilePort, VolumeNumbersWinOverLabelsAndLabelsMatchWhole) {
  fwtest::TempDir dirs[12];
  for (int i = 0; i < 12; ++i) Put(dirs[i].File("fonts/a.ttf"), "volume " + std::to_string(i));
  // Volume 3 is labelled "fs1 DATA": it must not capture "fs1:".
  for (int i = 0; i < 12; ++i) Mount(i == 3 ? u"fs1 DATA" : u"VOL", dirs[i]);
  struct {
    const char* path;
    const char* want;  // null: refused
  } cases[] = {
      {"fs1:\\fonts\\a.ttf", "volume 1"}, {"FS11:\\fonts\\a.ttf", "volume 11"},    {"fs10:\\fonts\\a.ttf", "volume 10"},
      {"fs12:\\fonts\\a.ttf", nullptr},   {"fs1_DATA:\\fonts\\a.ttf", "volume 3"}, {"fs1_DAT:\\fonts\\a.ttf", nullptr},
      {"fs:\\fonts\\a.ttf", nullptr},     {"fs1:\\fonts\\missing.ttf", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    gui::DeviceFile* f = gui::OpenDeviceFile(c.path, 1);
    if (!c.want) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    std::string s(f->size, '\0');
    size_t read = 0;
    EXPECT_EQ(gui::DeviceFileRead(f, s.data(), s.size(), &read), EFI_SUCCESS);
    EXPECT_EQ(s.substr(0, read), c.want);
    EXPECT_EQ(gui::DeviceFileClose(f), EFI_SUCCESS);
  }
  // A path of 512 bytes or more is refused.
  std::string longPath = "fs1:\\" + std::string(520, 'a');
  EXPECT_EQ(gui::OpenDeviceFile(longPath.c_str(), 1), nullptr);
}

TEST_F(FilePort, DeviceReadsReturnWhatWasReadAndSeeksStayInside) {
  fwtest::TempDir d;
  Put(d.File("data.bin"), std::string(100, 'x'));
  LoadedFrom(Mount(u"OWN", d));
  PortFile* f = sk_fopen("file://data.bin", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(sk_fgetsize(f), 100u);
  char buf[64];
  EXPECT_EQ(sk_fread(f, buf, 64), 64u);
  EXPECT_EQ(sk_fread(f, buf, 64), 36u);  // the rest, not 64
  EXPECT_EQ(sk_fread(f, buf, 64), 0u);
  EXPECT_EQ(sk_fseek(f, 10, 0), EFI_SUCCESS);
  EXPECT_EQ(sk_fseek(f, 95, 1), EFI_NOT_FOUND);
  EXPECT_EQ(sk_fseek(f, 5, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(sk_fread(f, buf, 10), 10u);
  // A damaged record is refused by every operation.
  auto* head = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(f->device) - 8);
  uint32_t saved = *head;
  *head = 0;
  size_t read;
  EXPECT_EQ(gui::DeviceFileRead(f->device, buf, 1, &read), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::DeviceFileSeek(f->device, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::DeviceFileClose(f->device), EFI_INVALID_PARAMETER);
  *head = saved;
  sk_fclose(f);
}

}  // namespace
