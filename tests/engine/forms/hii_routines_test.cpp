// The forms engine's HII routines: writing a block into the form browser's
// copy of a variable through a browser of the test's own and the
// emulator's configuration routing, and the configuration-table look-up.
#include "engine/forms/hii_routines.h"

#include <gtest/gtest.h>

#include <string>

#include "base/guid.h"
#include "engine/core/util_pool.h"
#include "support/engine_support.h"
#include "uefi/protocols/form_browser2.h"

namespace {

// Serves both as the variable's GUID, which the browser checks, and as the first configuration
// table's key.
constexpr EFI_GUID kVarGuid = {0x5E7A1C20, 0x3B4D, 0x4F61, {0x8A, 0x92, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51}};

// A browser whose copy of the variable is a configuration body of two
// blocks; it keeps what it is given to store.
struct Browser {
  // The blocks cover bytes 0, 1 and 4, so the 0xEE bytes at 2 and 3 of the test's block must not
  // reach the stored text. Bytes 34 12 come back as VALUE=1234, the little-endian number.
  std::u16string results = u"OFFSET=0&WIDTH=2&VALUE=0000&OFFSET=4&WIDTH=1&VALUE=00";
  EFI_STATUS firstStatus = EFI_BUFFER_TOO_SMALL;
  std::u16string stored;
  std::u16string name;
  int calls = 0;
};
Browser gBrowser;

// Retrieval takes two calls: a null or short buffer gets the needed size in bytes, terminator
// included, and a large enough one gets the text.
EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL*, UINTN* size, EFI_STRING data, BOOLEAN retrieve,
                                  CONST EFI_GUID* guid, CONST CHAR16* name) {
  ++gBrowser.calls;
  if (!guid || !GuidEqual(*guid, kVarGuid) || !name) return EFI_NOT_FOUND;
  gBrowser.name = reinterpret_cast<const char16_t*>(name);
  if (!retrieve) {
    // The size counts bytes with the terminator, so half of it less one is the number of
    // characters kept.
    gBrowser.stored.assign(reinterpret_cast<const char16_t*>(data), *size / 2 - 1);
    return EFI_SUCCESS;
  }
  UINTN needed = (gBrowser.results.size() + 1) * 2;
  if (!data || *size < needed) {
    *size = needed;
    // A case can put EFI_NOT_FOUND here, so that the size query itself fails and nothing is
    // stored.
    return gBrowser.firstStatus;
  }
  std::memcpy(data, gBrowser.results.c_str(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

class HiiRoutines : public fwtest::MachineTest {
 protected:
  // The callback records into a global, which would otherwise carry one test's results into the
  // next.
  void SetUp() override { gBrowser = Browser{}; }
  void InstallBrowser() {
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), EFI_NATIVE_INTERFACE,
                                               &browser),
              EFI_SUCCESS);
  }
  // Only the callback is filled in; the null SendForm must not be called.
  EFI_FORM_BROWSER2_PROTOCOL browser{nullptr, BrowserCallback};
  EFI_HANDLE handle = nullptr;
};

TEST_F(HiiRoutines, SetBrowserDataFillsTheBrowsersBlocksFromTheBlock) {
  const UINT8 block[] = {0x34, 0x12, 0xEE, 0xEE, 0x56};
  struct Case {
    const char* what;
    bool browser;
    EFI_STATUS first;
    EFI_STATUS status;
    std::u16string stored;
  } const cases[] = {
      // First: the browser, once located, is kept.
      {"no browser", false, EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND, u""},
      {"the blocks the browser holds, from the caller's bytes", true, EFI_BUFFER_TOO_SMALL, EFI_SUCCESS,
       u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=4&WIDTH=1&VALUE="
       u"56"},
      {"a browser that does not know the variable", true, EFI_NOT_FOUND, EFI_NOT_FOUND, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset comes before firstStatus is set, or it would undo the case's choice.
    gBrowser = Browser{};
    gBrowser.firstStatus = c.first;
    // A non-null handle marks the browser as installed, so the third case reuses the second's.
    if (c.browser && !handle) InstallBrowser();
    EXPECT_EQ(engine::SetBrowserData(sizeof block, block, &kVarGuid, u"Setup"), c.status);
    EXPECT_EQ(enginetest::U8(gBrowser.stored), enginetest::U8(c.stored));
    if (c.browser) {
      // The name is recorded before the retrieve branch, so it is there even when the size query
      // fails.
      EXPECT_EQ(enginetest::U8(gBrowser.name), "Setup");
    }
  }
}

TEST_F(HiiRoutines, ConfigurationTablesAreFoundByGuid) {
  static UINT8 acpi, smbios;
  ASSERT_EQ(m->InstallConfigurationTable(kVarGuid, &acpi), EFI_SUCCESS);
  EFI_GUID other = kVarGuid;
  other.Data1 ^= 1;
  ASSERT_EQ(m->InstallConfigurationTable(other, &smbios), EFI_SUCCESS);
  EXPECT_EQ(engine::GetSystemConfigurationTable(kVarGuid), &acpi);
  EXPECT_EQ(engine::GetSystemConfigurationTable(other), &smbios);
  // Data1 now differs from the first key by 3 and from the second by 2, so it matches neither
  // table.
  other.Data1 ^= 2;
  EXPECT_EQ(engine::GetSystemConfigurationTable(other), nullptr);
}

}  // namespace
