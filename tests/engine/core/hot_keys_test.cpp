// The hot-key list from Key#### variables: well-formed options with a
// matching boot option are listed; malformed records, wrong CRCs and
// missing boot options are left out without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/hot_keys.h"
#include "engine/core/key_map.h"
#include "engine/core/strings.h"
#include "support/cycling_names.h"
#include "support/engine_support.h"
#include "uefi/system_table.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PoolWatch;

// A second namespace for the Key0007 case, where name and record are well formed and the GUID
// alone rules the variable out.
const EFI_GUID kVendor = {0x5A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// These are bits of the packed word in a Key#### variable, not the EFI_*_PRESSED bits that the
// built list reports. kControl | kAlt is 0x600 here and comes out as ShiftPattern 0x8000003C: 0x0C
// for both Ctrl keys, 0x30 for both Alt keys, and the valid bit.
constexpr uint32_t kShift = 1u << 8, kControl = 1u << 9, kAlt = 1u << 10, kLogo = 1u << 11, kMenu = 1u << 12,
                   kSysReq = 1u << 13;

// Appends the value's bytes in host order with no padding. The callers name the type because it
// fixes the width: Put<uint16_t>(b, 0) adds two bytes, where a deduced int would add four.
template <class T>
void Put(Bytes& b, T v) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof v);
  b.insert(b.end(), raw, raw + sizeof v);
}

struct KeySpec {
  uint16_t scan;
  char16_t ch;
};

// A key option: key data, CRC, boot option, then the keys (packed at
// byte 10, or at byte 12 when `aligned`).
Bytes KeyOption(uint32_t modifiers, uint32_t crc, uint16_t option, const std::vector<KeySpec>& keys,
                bool aligned = false, int declaredCount = -1) {
  // A negative declaredCount takes the real number of keys. Any other value goes into the header
  // as it is, so a record can claim more keys than it holds.
  Bytes b;
  uint32_t count = declaredCount < 0 ? static_cast<uint32_t>(keys.size()) : static_cast<uint32_t>(declaredCount);
  // The key count sits in the top two bits, so it must stay within 0 to 3; a 4 would be shifted
  // out and read as 0. One key with Ctrl+Alt packs to 0x40000600.
  Put<uint32_t>(b, modifiers | (count << 30));
  Put<uint32_t>(b, crc);
  Put<uint16_t>(b, option);
  // The header is 4 + 4 + 2 = 10 bytes, so two zero bytes bring the first key to offset 12.
  if (aligned) Put<uint16_t>(b, 0);
  for (auto& k : keys) {
    Put<uint16_t>(b, k.scan);
    Put<uint16_t>(b, static_cast<uint16_t>(k.ch));
  }
  return b;
}

class HotKeys : public fwtest::MachineTest {
 protected:
  void TearDown() override {
    // The list belongs to the engine and not to the fixture, so it is given back while the machine
    // that served its memory is still up.
    engine::FreeHotKeyList();
    MachineTest::TearDown();
  }
  void Set(const std::u16string& name, const Bytes& data, const EFI_GUID& guid = kEfiGlobalVariableGuid) {
    // SetVariable takes non-const pointers, hence the casts. A failed ASSERT leaves this helper
    // only; the calling test is marked failed but runs on.
    ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(name.c_str()), const_cast<EFI_GUID*>(&guid), kNvBsRt, data.size(),
                                  const_cast<uint8_t*>(data.data())),
              EFI_SUCCESS);
  }
  // A boot option variable; returns its CRC-32.
  uint32_t BootOption(uint16_t number) {
    // Attributes 1 (active), then a file path list length of 4, which has to agree with the
    // four-byte end node appended after the description.
    Bytes data = {1, 0, 0, 0, 4, 0};
    // The letter varies the contents so that options get different CRCs: 1 gives B, 2 gives C, and
    // 0x1A is 26, which wraps to A.
    for (char16_t c : std::u16string(u"Option ") + char16_t(u'A' + number % 26)) Put<uint16_t>(data, c);
    Put<uint16_t>(data, 0);
    data.insert(data.end(), {0x7F, 0xFF, 0x04, 0x00});
    char16_t name[9];
    // Digits are filled from the lowest nibble backwards: 0x1A puts A in name[7], 1 in name[6] and
    // zeros before them, giving Boot001A.
    for (int i = 0; i < 4; ++i) name[7 - i] = u"0123456789ABCDEF"[(number >> (4 * i)) & 0xF];
    // Eight bytes are the four UTF-16 units of the prefix without its terminator, so the digits
    // already stored are kept.
    std::memcpy(name, u"Boot", 8);
    name[8] = 0;
    Set(name, data);
    uint32_t crc = 0;
    // The CRC covers the whole variable, and a key option must quote it to be tied to these exact
    // contents.
    EXPECT_EQ(m.bs()->CalculateCrc32(data.data(), data.size(), &crc), EFI_SUCCESS);
    return crc;
  }
  std::vector<engine::HotKeyInfo> List() {
    UINTN count = 0;
    const engine::HotKeyInfo* keys = engine::HotKeys(&count);
    // A null list reads as an empty one, so tests can check the size without a case for "no list".
    return keys ? std::vector<engine::HotKeyInfo>(keys, keys + count) : std::vector<engine::HotKeyInfo>();
  }
};

TEST_F(HotKeys, WellFormedOptionsAreListed) {
  uint32_t crc1 = BootOption(1), crc2 = BootOption(2), crc3 = BootOption(0x1A);
  Set(u"Key0001", KeyOption(kControl | kAlt, crc1, 1, {{SCAN_F1, 0}}));
  Set(u"Key0002", KeyOption(kShift | kLogo | kMenu | kSysReq, crc2, 2, {{SCAN_NULL, u'x'}}, /*aligned=*/true));
  Set(u"Key000A", KeyOption(0, crc3, 0x1A, {{SCAN_F2, 0}, {SCAN_NULL, u'q'}}));
  engine::BuildHotKeyList();

  auto keys = List();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].ShiftPattern, 0x8000003Cu) << "Ctrl+Alt";
  EXPECT_EQ(keys[0].ScanCode, SCAN_F1);
  EXPECT_EQ(keys[0].UnicodeChar, 0);
  EXPECT_EQ(keys[0].BootOption, 1);
  EXPECT_EQ(keys[0].BootOptionCrc, crc1);
  EXPECT_EQ(keys[0].KeyCount, 1);

  // Shift gives 0x03 and logo 0xC0, both sides of each pair; menu (0x100) and system request
  // (0x200) have one bit each. Together with the valid bit that is 0x800003C3.
  EXPECT_EQ(keys[1].ShiftPattern, 0x800003C3u) << "shift, logo, menu and system request";
  EXPECT_EQ(keys[1].UnicodeChar, u'x') << "keys aligned to 4 bytes are read there";

  // Two keys stay two keys, in order; the first stands in the record.
  EXPECT_EQ(keys[2].ShiftPattern, 0x80000000u);
  ASSERT_EQ(keys[2].KeyCount, 2);
  EXPECT_EQ(keys[2].Keys[0].ScanCode, SCAN_F2);
  EXPECT_EQ(keys[2].Keys[1].UnicodeChar, u'q');
  EXPECT_EQ(keys[2].ScanCode, SCAN_F2);
  EXPECT_EQ(keys[2].UnicodeChar, 0);
  // The built pattern is fed to the matcher: right Ctrl with left Alt is accepted because the
  // pattern holds both sides of each pair.
  EXPECT_TRUE(engine::ShiftStateMatches(EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED,
                                        keys[0].ShiftPattern));

  // Hot keys are marked supported, in a new variable with attributes 6.
  const emu::Variable* support = m->nvram().Find(u"BootOptionSupport", kEfiGlobalVariableGuid);
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->data, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(support->attributes, uint32_t(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
}

TEST_F(HotKeys, BadOptionsAreLeftOutWithoutHarm) {
  uint32_t crc = BootOption(1);
  // Apart from the truncated Key0004, each record is one change away from a valid Ctrl+F1 option,
  // so losing a single check would put that record in the list.
  struct {
    const char16_t* name;
    Bytes data;
    const EFI_GUID* guid;
  } cases[] = {
      {u"Key0001", KeyOption(kControl, crc ^ 1, 1, {{SCAN_F1, 0}}),
       fw::GuidPtr(kEfiGlobalVariableGuid)},                                                           // CRC mismatch
      {u"Key0002", KeyOption(kControl, crc, 7, {{SCAN_F1, 0}}), fw::GuidPtr(kEfiGlobalVariableGuid)},  // no Boot0007
      {u"Key0003", KeyOption(kControl, 0, 1, {{SCAN_F1, 0}}), fw::GuidPtr(kEfiGlobalVariableGuid)},    // CRC 0
      {u"Key0004", Bytes{1, 2, 3, 4, 5, 6}, fw::GuidPtr(kEfiGlobalVariableGuid)},  // shorter than its header
      {u"Key0005", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}, false, 3),
       fw::GuidPtr(kEfiGlobalVariableGuid)},  // names 3 keys, holds 1
      {u"Key0006",
       [&] {
         // The valid record has 14 bytes. With one more it fits neither the packed layout (10 + 4)
         // nor the aligned one (12 + 4).
         Bytes b = KeyOption(kControl, crc, 1, {{SCAN_F1, 0}});
         b.push_back(0);  // a stray byte
         return b;
       }(),
       fw::GuidPtr(kEfiGlobalVariableGuid)},
      {u"Key0007", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}), &kVendor},  // another vendor's
      {u"Key00G1", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}),
       fw::GuidPtr(kEfiGlobalVariableGuid)},  // not four hex digits
      {u"Key00011", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}),
       fw::GuidPtr(kEfiGlobalVariableGuid)},  // eight characters
      {u"Kez0001", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}), fw::GuidPtr(kEfiGlobalVariableGuid)},
  };
  for (auto& c : cases) Set(c.name, c.data, *c.guid);
  Set(u"Key00FF", KeyOption(kAlt, crc, 1, {{SCAN_F12, 0}}));  // the one good option
  engine::BuildHotKeyList();
  auto keys = List();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ScanCode, SCAN_F12);
  EXPECT_EQ(keys[0].ShiftPattern, 0x80000030u);
}

TEST_F(HotKeys, ManyOptionsAndRebuilds) {
  uint32_t crc = BootOption(3);
  // Every option names Boot0003, and the scan codes repeat after twelve, so F1 appears at 0, 12
  // and 24. All 25 are expected: neither a shared boot option nor a repeated key merges entries.
  for (uint16_t i = 0; i < 25; ++i) {
    char16_t name[8] = u"Key0000";
    for (int d = 0; d < 4; ++d) name[6 - d] = u"0123456789ABCDEF"[(i >> (4 * d)) & 0xF];
    Set(name, KeyOption(0, crc, 3, {{static_cast<uint16_t>(SCAN_F1 + i % 12), 0}}));
  }
  // An existing BootOptionSupport keeps its other bits and attributes.
  const Bytes support = {0x00, 0x03, 0, 0};
  // The stored value is 0x0300 with bit 0 clear. The build has to add bit 0 to it, giving 0x0301,
  // or 01 03 00 00 in bytes.
  ASSERT_EQ(m.rt()->SetVariable(
                const_cast<CHAR16*>(u"BootOptionSupport"), const_cast<EFI_GUID*>(fw::GuidPtr(kEfiGlobalVariableGuid)),
                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_NON_VOLATILE, 4,
                const_cast<uint8_t*>(support.data())),
            EFI_SUCCESS);
  // Started after the variables are written, so that what is counted comes from the builds below.
  PoolWatch watch(*m);
  engine::BuildHotKeyList();
  EXPECT_EQ(List().size(), 25u);
  // No free comes between the builds. The second has to drop the first list itself, or there would
  // be 50 entries or a leak at the end.
  engine::BuildHotKeyList();
  EXPECT_EQ(List().size(), 25u) << "a rebuild starts from an empty list";
  const emu::Variable* v = m->nvram().Find(u"BootOptionSupport", kEfiGlobalVariableGuid);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->data, (Bytes{0x01, 0x03, 0, 0}));
  EXPECT_EQ(v->attributes & EFI_VARIABLE_NON_VOLATILE, uint32_t(EFI_VARIABLE_NON_VOLATILE));
  engine::FreeHotKeyList();
  EXPECT_EQ(watch.Leaked(), 0u);
  EXPECT_TRUE(List().empty());
}

TEST_F(HotKeys, AStoreWhoseNamesComeRoundAgainListsEachKeyOnce) {
  uint32_t crc = BootOption(1);
  Set(u"Key0001", KeyOption(kControl, crc, 1, {{SCAN_F1, 0}}));
  // From here until MakeNamesEnd the enumeration does not finish by itself, so the build needs its
  // own way to stop. The normal behaviour is put back before the results are read.
  fwtest::MakeNamesComeRoundAgain(m.rt());
  engine::BuildHotKeyList();
  fwtest::MakeNamesEnd(m.rt());
  auto keys = List();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].BootOption, 1);
  EXPECT_TRUE(m->log().Contains("debug \"Hot keys: the variable names did not end"));
}

}  // namespace
