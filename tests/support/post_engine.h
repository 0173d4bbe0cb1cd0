// A machine for the tests of the engine's start-up, POST screen, boot-UI
// protocol and logo: the board's consoles, a firmware volume of test
// pictures, the driver's own strings, and helpers for the settings, keys
// and the event log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/hot_keys.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_pool.h"
#include "engine/entry/boot_ui.h"
#include "engine/entry/entry.h"
#include "engine/post/bgrt.h"
#include "engine/post/logo.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/hii/hii.h"
#include "support/engine_support.h"
#include "support/setup_data_loader.h"
#include "support/test_pictures.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/pi/firmware_volume2.h"
#include "uefi/protocols/hii_database.h"

namespace posttest {

using Bytes = std::vector<uint8_t>;

inline Bytes GuidKey(const EFI_GUID& g) {
  auto* b = reinterpret_cast<const uint8_t*>(&g);
  return Bytes(b, b + 16);
}

// A firmware volume whose files hold one raw section each.
class PictureVolume {
 public:
  explicit PictureVolume(EFI_BOOT_SERVICES* bs) {
    wrapper_.p.ReadSection = &ReadSection;
    wrapper_.self = this;
    EXPECT_EQ(bs->InstallProtocolInterface(&handle_, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), EFI_NATIVE_INTERFACE,
                                           &wrapper_.p),
              EFI_SUCCESS);
  }
  void Put(const EFI_GUID& file, Bytes data) { files_[GuidKey(file)] = std::move(data); }
  void Remove(const EFI_GUID& file) { files_.erase(GuidKey(file)); }
  int reads = 0;

 private:
  struct Wrapper {
    EFI_FIRMWARE_VOLUME2_PROTOCOL p;
    PictureVolume* self;
  };
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* p, const EFI_GUID* name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* size,
                                       UINT32* authentication) {
    PictureVolume& v = *reinterpret_cast<const Wrapper*>(p)->self;
    ++v.reads;
    auto it = v.files_.find(GuidKey(*name));
    if (type != EFI_SECTION_RAW || instance != 0 || it == v.files_.end()) return EFI_NOT_FOUND;
    *buffer = engine::EngineAllocatePool(std::max<size_t>(it->second.size(), 1));
    std::memcpy(*buffer, it->second.data(), it->second.size());
    *size = it->second.size();
    *authentication = 0;
    return EFI_SUCCESS;
  }
  Wrapper wrapper_{};
  EFI_HANDLE handle_ = nullptr;
  std::map<Bytes, Bytes> files_;
};

// A BMP of one colour (0x00RRGGBB), 24 bits per pixel.
inline Bytes SolidBmp(int width, int height, uint32_t rgb) {
  fwtest::pictures::BmpSpec s;
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<size_t>(width) * height, rgb);
  return fwtest::pictures::WriteBmp(s);
}

// The engine on a machine with the board's consoles.
class EngineTest : public fwtest::MachineTest {
 protected:
  // A new boot: a new machine and a fresh product, as after a reset.
  void NewMachine() {
    volume.reset();
    loader.reset();
    image = nullptr;
    published = false;
    consoles = nullptr;
    m.~TestMachine();
    new (&m) fwtest::TestMachine();
  }

  emu::ConsoleSystem* InstallConsoles(emu::ConsoleOptions options = {}) {
    consoles = emu::InstallConsoles(*m, options);
    return consoles;
  }
  PictureVolume& Volume() {
    if (!volume) volume = std::make_unique<PictureVolume>(m.bs());
    return *volume;
  }

  // The driver entry, for an image whose firmware file carries the
  // board's setup data (or `setupData`) and whose handle carries the
  // driver's strings.
  EFI_STATUS StartEngine() { return RunEntry(); }
  EFI_STATUS RunEntry() {
    if (!image) {
      if (!published) {
        loader = std::make_unique<sdtest::Loader>(m);
        loader->Publish("  section FREEFORM_SUBTYPE_GUID FE612B72-203C-47B1-8560-A66D946EB371 input:sd\n",
                        setupData.empty() ? sdtest::BoardSetupData() : setupData);
        published = true;
      }
      image = loader->image;
      packageList = emu::hii::DriverPackageList();
      EXPECT_EQ(m.bs()->InstallProtocolInterface(&image, fw::GuidPtr(kEfiHiiPackageListProtocolGuid),
                                                 EFI_NATIVE_INTERFACE, packageList.data()),
                EFI_SUCCESS);
    }
    return engine::SetupEngineEntry(image, m.st());
  }
  // Only the entry's steps after the setup data (for tests of the
  // consoles, which do not need it).
  EFI_STATUS StartServicesOnly() {
    EXPECT_EQ(engine::LocateHiiProtocols(), EFI_SUCCESS);
    EXPECT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
    return engine::StartEngineServices();
  }
  // An image whose firmware file has no setup data.
  void PublishWithoutSetupData() {
    loader = std::make_unique<sdtest::Loader>(m);
    loader->Publish("");
    published = true;
  }

  void SetVariable(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes, const Bytes& data) {
    EFI_GUID g = guid;
    ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(name.c_str()), &g, attributes, data.size(),
                                  const_cast<uint8_t*>(data.data())),
              EFI_SUCCESS)
        << enginetest::U8(name);
  }
  // The engine settings record with its quiet-boot byte.
  void SetQuietBoot(uint8_t value) {
    Bytes record(engine::kPasswordRecordSize, 0);
    record[engine::kQuietBootByte] = value;
    SetVariable(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, record);
  }
  void SetSetupPrompt(uint8_t value) {
    Bytes control(engine::kBoardItemControlSize, 0);
    control[engine::kSetupPromptByte] = value;
    SetVariable(u"SIBoardItemControl", kBoardItemControlGuid, kNvBs, control);
  }

  // Event-log lines that hold a fragment.
  int Count(const std::string& fragment) {
    int n = 0;
    for (auto& line : m->log().Lines())
      if (line.find(fragment) != std::string::npos) ++n;
    return n;
  }
  void Press(const std::string& combo) {
    emu::KeyCombo k;
    std::string error;
    ASSERT_TRUE(emu::ParseKeyCombo(combo, &k, &error)) << error;
    consoles->PressCombo(k);
  }
  // Lets the POST key timer run once more.
  void Poll() { m.bs()->Stall(600000); }

  uint32_t PixelAt(int x, int y) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL p{};
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = consoles->Gop();
    gop->Blt(gop, &p, EfiBltVideoToBltBuffer, static_cast<UINTN>(x), static_cast<UINTN>(y), 0, 0, 1, 1, 0);
    return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
  }
  std::u16string Row(int row) {
    std::u16string s = consoles->RowText(row);
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
  }

  static constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  static constexpr uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

  emu::ConsoleSystem* consoles = nullptr;
  std::unique_ptr<PictureVolume> volume;
  EFI_HANDLE image = nullptr;
  Bytes packageList;
  Bytes setupData;
  std::unique_ptr<sdtest::Loader> loader;
  bool published = false;
};

}  // namespace posttest
