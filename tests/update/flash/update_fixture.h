// Update files for the update's tests: volumes that carry a flash driver
// (the emulator's, described by its marker), signed by the build's own
// tool with the build's key or another one, or left unsigned.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/fv_support.h"
#include "support/test_machine.h"

namespace flashtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The emulator's flash driver of one release; `extra` adds marker lines
// ("fail=flash\n").
inline Bytes FlashDriverMarker(int release, const std::string& extra = "") {
  return ToBytes("FWSETUP-EMU-IMAGE\nname=board-flash\nrelease=" + std::to_string(release) +
                 "\ndate=12/01/2020\nmodel=K310P-OSPREY\n" + extra);
}

// A volume with the flash driver file (and a free-form file before it).
inline Bytes DriverVolume(const Bytes& marker) {
  return fvtest::Pack(
      "volume\n  name 3C1A7D1E-8F58-4E8B-A1E2-1D2C0B9E7F10\n"
      "file FREEFORM 6E9B2A30-0C4D-4A6F-9B1D-77A2C3E4F501\n  section RAW hex:00112233\n"
      "file DRIVER 97AF1D95-203C-42DE-8D6B-D13EB7E5A55A\n  section PE32 input:flash\n"
      "  section USER_INTERFACE \"FlashDriver\"\n",
      {{"flash", marker}});
}

struct SignOptions {
  std::string key = FWSETUP_UPDATE_KEY;
  std::string model = "K310P-OSPREY";
  int version = 2007;
  bool unsigned_ = false;
};

// The update file of `image` made by tools/update/capsign.py.
inline Bytes Sign(const Bytes& image, const SignOptions& o = {}) {
  fwtest::TempDir dir;
  WriteBytes(dir.File("image.fv"), image);
  std::string command = "python3 " FWSETUP_CAPSIGN " sign --image " + dir.File("image.fv") + " --model '" + o.model +
                        "' --version " + std::to_string(o.version) + " --date 12/01/2020 -o " + dir.File("out.cap");
  command += o.unsigned_ ? " --unsigned" : " --key " + o.key;
  auto r = fwtest::RunProcess(command + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ToBytes(fwtest::ReadFile(dir.File("out.cap")));
}

}  // namespace flashtest
