// Setup data for the engine's tests: compiled by the build's own compiler
// (tools/setupdata/sdc.py), packed into a firmware volume by the build's
// packer, and published on a test machine as the firmware file of a
// driver image, so that LoadSetupData finds it the way the driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/board/amd_setup.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/dxe_core.h"
#include "support/fv_support.h"
#include "support/test_machine.h"

namespace sdtest {

inline std::string Source() { return fwtest::SourceDir(); }

// Compiles a description file; an empty result fails the test.
inline std::vector<uint8_t> CompileFile(const std::string& path) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess("python3 " + Source() + "/tools/setupdata/sdc.py " + path + " -o " + dir.File("out.sd") +
                              " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  if (r.exitCode != 0) return {};
  std::string bytes = fwtest::ReadFile(dir.File("out.sd"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> Compile(const std::string& description) {
  fwtest::TempDir dir;
  std::ofstream(dir.File("test.setup")) << description;
  return CompileFile(dir.File("test.setup"));
}

// The board's setup data (resources/setupdata/k310p.setup), compiled once.
inline const std::vector<uint8_t>& BoardSetupData() {
  static const std::vector<uint8_t> data = CompileFile(Source() + "/resources/setupdata/k310p.setup");
  return data;
}

inline uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
inline void PutU32(std::vector<uint8_t>& d, size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); }

// Where variable record `index` lies in a compiled setup data.
inline size_t VariableRecord(const std::vector<uint8_t>& d, size_t index) {
  size_t list = U32(d, 52);
  return list + U32(d, list + 4 + 4 * index);
}
inline void SetVariableCount(std::vector<uint8_t>& d, uint32_t count) { PutU32(d, U32(d, 52), count); }
inline void SetAttributes(std::vector<uint8_t>& d, size_t index, uint32_t attributes) {
  PutU32(d, VariableRecord(d, index) + 96, attributes);
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out = "hex:";
  char buf[3];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

inline constexpr char kDriverFile[] = "6A0E55C1-8B2D-4E47-A0B3-1F5D7C9E2B40";

// A firmware volume on a test machine whose driver file carries the given
// sections, and an image handle whose Loaded Image names that file.
class Loader {
 public:
  explicit Loader(fwtest::TestMachine& machine) : m(machine) {}

  // Publishes the volume (sections: packer lines after the file line;
  // input:sd is `data`) and makes the image handle.
  void Publish(const std::string& sections, const std::vector<uint8_t>& data = {}) {
    std::map<std::string, std::vector<uint8_t>> inputs;
    if (!data.empty()) inputs["sd"] = data;
    // Each volume gets a name of its own: the board refuses two volumes
    // with one device path.
    char name[40];
    std::snprintf(name, sizeof name, "3C1B6F0E-9D2A-4B7C-8E15-A4F6D0C2%04X", ++volumes);
    fv = fvtest::Pack(std::string("volume\n  name ") + name + "\nfile DRIVER " + kDriverFile + "\n  section PE32 " +
                          fvtest::MarkerHex("none") + "\n" + sections,
                      inputs);
    ASSERT_FALSE(fv.empty());
    ASSERT_EQ(emu::storage::DxeCore::Of(*m).ProcessFirmwareVolume(fv.data(), fv.size(), &volume), EFI_SUCCESS);
    EFI_GUID file;
    emu::TextToGuid(kDriverFile, &file);
    filePath = emu::DevicePathBuilder().FvFile(file).Build();
    loaded = {};
    loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    loaded.SystemTable = m.st();
    loaded.DeviceHandle = volume;
    loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(filePath.data());
    image = nullptr;
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), EFI_NATIVE_INTERFACE,
                                               &loaded),
              EFI_SUCCESS);
  }

  // Publishes `data` as the driver's setup-data section and loads it as
  // the driver entry does.
  void LoadSetupData(const std::vector<uint8_t>& data) {
    Publish("  section FREEFORM_SUBTYPE_GUID FE612B72-203C-47B1-8560-A66D946EB371 input:sd\n", data);
    ASSERT_EQ(engine::LoadSetupData(image), EFI_SUCCESS);
    ASSERT_NE(engine::ParseSetupDataHeader(), nullptr);
  }

  fwtest::TestMachine& m;
  int volumes = 0;
  std::vector<uint8_t> fv, filePath;
  EFI_HANDLE volume = nullptr, image = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loaded{};
};

// A test machine with a loader.
class SetupDataTest : public fwtest::MachineTest {
 protected:
  void Publish(const std::string& sections, const std::vector<uint8_t>& data = {}) { loader.Publish(sections, data); }
  void LoadSetupData(const std::vector<uint8_t>& data) { loader.LoadSetupData(data); }

  Loader loader{m};
  std::vector<uint8_t>& filePath = loader.filePath;
  EFI_HANDLE& volume = loader.volume;
  EFI_HANDLE& image = loader.image;
  EFI_LOADED_IMAGE_PROTOCOL& loaded = loader.loaded;
};

}  // namespace sdtest
