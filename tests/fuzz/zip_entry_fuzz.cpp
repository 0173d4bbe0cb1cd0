// libFuzzer target: the archive reader on arbitrary downloads. What it
// unpacks must be exactly the declared size with the header's CRC, and
// nothing may stay allocated.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "update/net/crc32.h"
#include "update/net/zip_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> zip(data, data + size);
  const uint8_t* in = zip.empty() ? data : zip.data();
  fuzz::Pool pool;
  net::ZipEntry entry{};
  EFI_STATUS s = net::ReadZipEntry(in, zip.size(), &entry);
  FUZZ_CHECK(s == EFI_SUCCESS || s == EFI_VOLUME_CORRUPTED || s == EFI_UNSUPPORTED || s == EFI_BAD_BUFFER_SIZE);
  if (s != EFI_SUCCESS) return 0;
  FUZZ_CHECK(entry.nameLength > 0 && entry.name >= in + net::kZipLocalHeaderSize);
  FUZZ_CHECK(entry.data + entry.compressedSize <= in + zip.size());
  FUZZ_CHECK(entry.uncompressedSize <= net::kZipMaxUnpackedSize);
  UINT8* out = nullptr;
  net::ZipUnpack found;
  s = net::UnpackZipEntry(entry, &out, &found);
  FUZZ_CHECK(s == EFI_SUCCESS || s == EFI_VOLUME_CORRUPTED || s == EFI_CRC_ERROR || s == EFI_OUT_OF_RESOURCES);
  FUZZ_CHECK((s == EFI_SUCCESS) == (out != nullptr));
  if (out) {
    FUZZ_CHECK(found.produced == entry.uncompressedSize);
    FUZZ_CHECK(net::Crc32(out, entry.uncompressedSize) == entry.crc32);
    fw::PoolFree(out);
  }
  return 0;
}
