/*
 * Builds firmware volumes by running the Python packer on files in a temporary folder, and repairs
 * header checksums in place after a test has changed bytes. The usual path is Pack, an edit, the
 * matching Fix function, then ParseOrFail. Failures are reported through EXPECT, so the test body
 * runs on and must cope with an empty vector or a null image.
 */
#include "support/fv_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/emu/images.h"
#include "support/test_machine.h"

namespace fvtest {

namespace {
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}
}  // namespace

std::vector<uint8_t> Pack(const std::string& description, const std::map<std::string, std::vector<uint8_t>>& inputs) {
  fwtest::TempDir dir;
  WriteFile(dir.File("test.fv.txt"), std::vector<uint8_t>(description.begin(), description.end()));
  std::string command =
      "python3 " + fwtest::SourceDir() + "/tools/fv/fvpack.py " + dir.File("test.fv.txt") + " -o " + dir.File("out.fv");
  for (auto& [name, data] : inputs) {
    WriteFile(dir.File(name + ".bin"), data);
    command += " --input " + name + "=" + dir.File(name + ".bin");
  }
  // The packer's error stream is joined to its output, so its message appears in the test failure.
  auto r = fwtest::RunProcess(command + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  if (r.exitCode != 0) return {};
  std::string bytes = fwtest::ReadFile(dir.File("out.fv"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string MarkerHex(const std::string& image) {
  std::string hex = "hex:";
  char buf[3];
  for (uint8_t b : emu::MakeImageMarker(image)) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    hex += buf;
  }
  return hex;
}

void FixVolumeChecksum(std::vector<uint8_t>& fv) {
  uint16_t length = uint16_t(fv[48] | (fv[49] << 8));
  // The old checksum must not count. The new one brings the header's 16-bit sum to zero: a sum of
  // 0x1234 stores 0xEDCC, as CC ED.
  fv[50] = fv[51] = 0;
  uint16_t sum = 0;
  for (size_t i = 0; i < length; i += 2) sum = uint16_t(sum + (fv[i] | (fv[i + 1] << 8)));
  uint16_t checksum = uint16_t(-sum);
  fv[50] = uint8_t(checksum & 0xFF);
  fv[51] = uint8_t(checksum >> 8);
}

void FixFileHeaderChecksum(std::vector<uint8_t>& fv, size_t off) {
  const size_t size = (fv[off + 19] & FFS_ATTRIB_LARGE_FILE) ? 32 : 24;
  fv[off + 16] = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = uint8_t(sum + fv[off + i]);
  // The file checksum (byte 17) and the state (byte 23) stay out of the header sum. If the rest
  // adds up to 0xF0, 0x10 is stored.
  sum = uint8_t(sum - fv[off + 17] - fv[off + 23]);
  fv[off + 16] = uint8_t(-sum);
}

std::unique_ptr<emu::storage::FvImage> ParseOrFail(const std::vector<uint8_t>& fv) {
  std::string error;
  auto image = emu::storage::FvImage::Parse(fv.data(), fv.size(), &error);
  EXPECT_TRUE(image) << error;
  return image;
}

}  // namespace fvtest
