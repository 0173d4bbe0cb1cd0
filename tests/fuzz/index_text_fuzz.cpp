// libFuzzer target: the update index reader on arbitrary texts. The
// releases it keeps must be complete and in order, their strings inside
// the limits, and everything must come back to the pool.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "update/net/update_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  fuzz::Pool pool;
  auto* records = static_cast<IdxRecord*>(fw::PoolAllocZero(net::kIdxRecordCount * sizeof(IdxRecord)));
  FUZZ_CHECK(records);
  UINTN count = 99;
  EFI_STATUS s = net::ParseUpdateIndex(text.empty() ? nullptr : text.data(), text.size(), records, &count);
  FUZZ_CHECK(s == EFI_SUCCESS || s == EFI_OUT_OF_RESOURCES);
  FUZZ_CHECK(count <= net::kIdxRecordCount);
  for (UINTN i = 0; i < count; ++i) {
    const IdxRecord& r = records[i];
    FUZZ_CHECK(r.Name && r.ROMPath && r.Name[0] && !r.Module_name);
    if (i) FUZZ_CHECK(records[i - 1].Version >= r.Version);
    size_t n = 0, p = 0;
    for (; r.Name[n]; ++n) FUZZ_CHECK(r.Name[n] > 0x20 && r.Name[n] < 0x7F && r.Name[n] != '/' && r.Name[n] != '\\');
    for (; r.ROMPath[p]; ++p) FUZZ_CHECK(r.ROMPath[p] > 0x20 && r.ROMPath[p] < 0x7F);
    FUZZ_CHECK(p + 1 + n <= net::kIdxPathMax);
    FUZZ_CHECK(r.Day <= 31 && r.Month <= 12);
  }
  if (s == EFI_SUCCESS && count == 0) FUZZ_CHECK(records[0].Version == net::kRunningFirmwareVersion);
  for (UINTN i = count ? count : 1; i < net::kIdxRecordCount; ++i) FUZZ_CHECK(!records[i].Name && !records[i].ROMPath);
  net::FreeUpdateIndex(records);
  return 0;
}
