// A test machine with the HII protocols located, and small builders.
#pragma once

#include <string>
#include <vector>

#include "platform/emu/hii/hii.h"
#include "support/test_machine.h"

namespace fwtest {

// Gives HII tests a machine whose four HII protocols are already located, with shortcuts that hide
// the two-call size convention and the freeing of pool strings. A test usually builds list bytes,
// passes them to Add and uses the handle it gets in Get or Export. SetUp has to succeed first,
// since those methods call through the pointers it fills. Failures come back as null or empty
// values, so a test that cares checks the handle or asks Get for its status.
class HiiTest : public MachineTest {
 public:
  void SetUp() override {
    db = Locate<EFI_HII_DATABASE_PROTOCOL>(kEfiHiiDatabaseProtocolGuid);
    str = Locate<EFI_HII_STRING_PROTOCOL>(kEfiHiiStringProtocolGuid);
    font = Locate<EFI_HII_FONT_PROTOCOL>(kEfiHiiFontProtocolGuid);
    routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(kEfiHiiConfigRoutingProtocolGuid);
    ASSERT_TRUE(db && str && font && routing);
  }
  template <class T>
  T* Locate(EFI_GUID guid) {
    // The status is dropped, so a lookup that finds nothing shows only as this null.
    void* p = nullptr;
    m.bs()->LocateProtocol(&guid, nullptr, &p);
    return static_cast<T*>(p);
  }
  static const EFI_HII_PACKAGE_LIST_HEADER* AsList(const std::vector<uint8_t>& list) {
    return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data());
  }
  EFI_HII_HANDLE Add(const std::vector<uint8_t>& list, EFI_HANDLE driver = nullptr) {
    EFI_HII_HANDLE h = nullptr;
    EXPECT_EQ(db->NewPackageList(db, AsList(list), driver, &h), EFI_SUCCESS);
    return h;
  }
  // Exports one list (or all, with null) into bytes.
  std::vector<uint8_t> Export(EFI_HII_HANDLE h) {
    UINTN size = 0;
    // Called without a buffer to learn the size; any status but EFI_BUFFER_TOO_SMALL ends in an
    // empty vector.
    if (db->ExportPackageLists(db, h, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
    std::vector<uint8_t> out(size);
    if (db->ExportPackageLists(db, h, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(out.data())) != EFI_SUCCESS)
      return {};
    out.resize(size);
    return out;
  }
  std::u16string Get(EFI_HII_HANDLE h, EFI_STRING_ID id, const char* lang, EFI_STATUS* status = nullptr) {
    CHAR16 buf[512];
    // In bytes: up to 511 characters and the terminator fit, and a longer text reads as empty.
    UINTN size = sizeof buf;
    EFI_STATUS s = str->GetString(str, lang, h, id, buf, &size, nullptr);
    if (status) *status = s;
    return s == EFI_SUCCESS ? std::u16string(buf) : std::u16string();
  }
  size_t ListCount() {
    UINTN size = 0;
    EFI_STATUS s = db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr);
    return s == EFI_BUFFER_TOO_SMALL ? size / sizeof(EFI_HII_HANDLE) : 0;
  }
  // Frees a pool string the services returned and gives its text.
  std::u16string Take(CHAR16* s) {
    std::u16string out = s ? std::u16string(s) : std::u16string();
    if (s) m.bs()->FreePool(s);
    return out;
  }

  EFI_HII_DATABASE_PROTOCOL* db = nullptr;
  EFI_HII_STRING_PROTOCOL* str = nullptr;
  EFI_HII_FONT_PROTOCOL* font = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
};

inline EFI_GUID TestGuid(uint8_t n) {
  // n sits at both ends, so different values give different GUIDs; above 15 the first field wraps,
  // 16 giving 0x11111110.
  return EFI_GUID{0x11111111u * n, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, n}};
}

// A string package with English-ish texts for ids 1..n.
inline std::vector<uint8_t> Strings(const char* lang, const std::vector<std::u16string>& texts) {
  emu::hii::StringPackageModel m;
  m.language = lang;
  // An empty text still takes up its id, so one language can lack a string that another has.
  for (auto& t : texts) m.strings.push_back(emu::hii::StringEntry{!t.empty(), t, -1});
  return emu::hii::EncodeStringPackage(m);
}

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

}  // namespace fwtest
