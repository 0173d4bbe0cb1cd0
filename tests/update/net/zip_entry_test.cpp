// The archive reader: the header's checks as a table of archives, and
// unpacking stored and deflated entries, a wrong CRC, streams that end
// early or run past the declared size (a ZIP bomb), and sizes past the cap.
#include "update/net/zip_entry.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/pool.h"
#include "deflate_support.h"
#include "support/firmware_like.h"
#include "support/test_machine.h"

namespace fwtest {
namespace {

using ZipReader = MachineTest;

const Bytes kContent = FirmwareLikeImage(70000, 3);

TEST_F(ZipReader, HeaderChecks) {
  struct Row {
    const char* what;
    std::function<void(ZipSpec&)> change;
    EFI_STATUS expected;
    size_t cut = 0;  // bytes taken off the archive's end
  };
  // The row with an extra field past the archive clears the data, so the byte cut off is the extra
  // field's last: the header promises 40 and 39 are there. Flag bit 3 is accepted while the header
  // has the sizes; with zeros there, the entry is unsupported. 0x02014B50 is the signature of a
  // central directory header, a real ZIP record of the wrong kind.
  const Row rows[] = {
      {"a deflated entry", [](ZipSpec&) {}, EFI_SUCCESS},
      {"a stored entry", [](ZipSpec& z) { z.method = 0, z.data = kContent; }, EFI_SUCCESS},
      {"an extra field is skipped", [](ZipSpec& z) { z.extra = Bytes(36, 0x55); }, EFI_SUCCESS},
      {"sizes given twice (flag bit 3 with them in the header too)", [](ZipSpec& z) { z.flags = 8; }, EFI_SUCCESS},
      {"no local header signature", [](ZipSpec& z) { z.signature = 0x02014B50; }, EFI_VOLUME_CORRUPTED},
      {"the data cut by one byte", [](ZipSpec&) {}, EFI_VOLUME_CORRUPTED, 1},
      {"a compressed size past the archive", [](ZipSpec& z) { z.compressed = int64_t(z.data.size()) + 1; },
       EFI_VOLUME_CORRUPTED},
      {"a compressed size of 4 GiB", [](ZipSpec& z) { z.compressed = 0xFFFFFFFF; }, EFI_VOLUME_CORRUPTED},
      {"an extra field past the archive", [](ZipSpec& z) { z.extra = Bytes(40, 0), z.data.clear(), z.compressed = 0; },
       EFI_VOLUME_CORRUPTED, 1},
      {"an empty name", [](ZipSpec& z) { z.name = ""; }, EFI_VOLUME_CORRUPTED},
      {"a stored entry whose sizes differ", [](ZipSpec& z) { z.method = 0, z.data = kContent, z.size += 1; },
       EFI_VOLUME_CORRUPTED},
      {"encrypted", [](ZipSpec& z) { z.flags = 1; }, EFI_UNSUPPORTED},
      {"sizes only after the data", [](ZipSpec& z) { z.flags = 8, z.compressed = 0, z.size = 0, z.crc = 0; },
       EFI_UNSUPPORTED},
      {"method 12 (bzip2)", [](ZipSpec& z) { z.method = 12; }, EFI_UNSUPPORTED},
      {"a folder", [](ZipSpec& z) { z.name = "bios/"; }, EFI_UNSUPPORTED},
      {"an uncompressed size over the cap", [](ZipSpec& z) { z.size = net::kZipMaxUnpackedSize + 1; },
       EFI_BAD_BUFFER_SIZE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ZipSpec spec = Deflated(kContent);
    r.change(spec);
    Bytes zip = MakeZip(spec);
    // Cutting after MakeZip leaves the header's sizes as they were, so the archive is shorter than
    // it says.
    zip.resize(zip.size() - r.cut);
    net::ZipEntry entry{};
    EXPECT_EQ(net::ReadZipEntry(zip.data(), zip.size(), &entry), r.expected);
    if (r.expected == EFI_SUCCESS) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name), entry.nameLength), spec.name);
      // The entry points into the archive and holds no copy: its data starts after 30 fixed header
      // bytes, the name and the extra field. The archive must therefore outlive the entry.
      EXPECT_EQ(entry.data, zip.data() + 30 + spec.name.size() + spec.extra.size());
      EXPECT_EQ(entry.compressedSize, spec.data.size());
    }
  }
  // Shorter than a header.
  Bytes zip = MakeZip(Deflated(kContent));
  net::ZipEntry entry{};
  // Four bytes have room for the signature and nothing else; 29 is one short of the fixed header.
  for (size_t n : {0, 4, 29}) EXPECT_EQ(net::ReadZipEntry(zip.data(), n, &entry), EFI_VOLUME_CORRUPTED) << n;
}

// Reads and unpacks; the bytes when it worked.
EFI_STATUS Unpack(const ZipSpec& spec, Bytes* out, net::ZipUnpack* found) {
  Bytes zip = MakeZip(spec);
  net::ZipEntry entry{};
  EFI_STATUS s = net::ReadZipEntry(zip.data(), zip.size(), &entry);
  if (EFI_ERROR(s)) return s;
  // The start value is not null, so the check in the failure branch proves that UnpackZipEntry
  // cleared the pointer itself.
  UINT8* data = reinterpret_cast<UINT8*>(1);
  s = net::UnpackZipEntry(entry, &data, found);
  if (!EFI_ERROR(s)) {
    out->assign(data, data + entry.uncompressedSize);
    fw::PoolFree(data);
  } else {
    EXPECT_EQ(data, nullptr);
  }
  return s;
}

TEST_F(ZipReader, Unpacks) {
  Bytes out;
  net::ZipUnpack found;
  EXPECT_EQ(Unpack(Deflated(kContent), &out, &found), EFI_SUCCESS);
  EXPECT_TRUE(out == kContent);
  ZipSpec stored = Deflated(kContent);
  stored.method = 0;
  stored.data = kContent;
  EXPECT_EQ(Unpack(stored, &out, &found), EFI_SUCCESS) << "a stored entry is copied, not inflated";
  EXPECT_TRUE(out == kContent);
  ZipSpec empty = Deflated({});
  // Before this call out still holds the 70000 bytes of the stored entry, so finding it empty
  // shows that it was assigned anew.
  EXPECT_EQ(Unpack(empty, &out, &found), EFI_SUCCESS);
  EXPECT_TRUE(out.empty());
}

TEST_F(ZipReader, RefusesWhatDoesNotCheckOut) {
  Bytes out;
  net::ZipUnpack found;
  ZipSpec z = Deflated(kContent);
  z.crc ^= 1;
  EXPECT_EQ(Unpack(z, &out, &found), EFI_CRC_ERROR);
  // Flipping the lowest bit back gives the true CRC, which must be reported although it differs
  // from the declared one.
  EXPECT_EQ(found.crc32, z.crc ^ 1) << "the CRC of what was produced, for the log";

  z = Deflated(kContent);
  z.size -= 1;
  EXPECT_EQ(Unpack(z, &out, &found), EFI_VOLUME_CORRUPTED) << "a stream that runs past the declared size";
  // The value 1 means that the output was full before the stream ended: 69999 bytes are declared
  // and the stream has 70000.
  EXPECT_EQ(found.inflate, 1);

  z = Deflated(kContent);
  z.size += 1;
  EXPECT_EQ(Unpack(z, &out, &found), EFI_VOLUME_CORRUPTED) << "a stream that ends before it";
  // The stream itself is sound, so inflating reports 0; the error comes from 70000 bytes produced
  // against 70001 declared.
  EXPECT_EQ(found.inflate, 0);
  EXPECT_EQ(found.produced, kContent.size());

  z = Deflated(kContent);
  z.data.resize(z.data.size() / 2);
  EXPECT_EQ(Unpack(z, &out, &found), EFI_VOLUME_CORRUPTED) << "the data ends mid-stream";
  // ReadZipEntry can return the same status, so the 2, for input that ran out, shows that
  // inflating was reached.
  EXPECT_EQ(found.inflate, 2);

  z = Deflated(kContent);
  // Bits 1 and 2 of a deflate stream's first byte give the block type. Setting both makes 3, which
  // the format reserves.
  z.data[0] |= 6;  // block type 3
  EXPECT_EQ(Unpack(z, &out, &found), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(found.inflate, -1);
}

TEST_F(ZipReader, ZipBomb) {
  // 32 MiB of zeros in 32 KiB, declared as 1 MiB: inflating stops at the
  // declared size.
  Bytes zeros(32u << 20, 0);
  ZipSpec z = Deflated(zeros);
  ASSERT_LT(z.data.size(), 40000u);
  z.size = 1u << 20;
  Bytes out;
  net::ZipUnpack found;
  EXPECT_EQ(Unpack(z, &out, &found), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(found.inflate, 1);
  // The true size is past the cap: refused before anything is allocated.
  z.size = uint32_t(zeros.size()) * 4;
  // Four times 32 MiB declares 128 MiB. ReadZipEntry refuses that, so Unpack returns before it
  // calls UnpackZipEntry and leaves found as it was.
  EXPECT_EQ(Unpack(z, &out, &found), EFI_BAD_BUFFER_SIZE);
}

}  // namespace
}  // namespace fwtest
