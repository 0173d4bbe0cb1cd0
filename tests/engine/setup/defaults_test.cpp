// The defaults caches and the user defaults on the engine's own setup
// data: no defaults source or user-defaults blob ever carries or brings
// back a password (the password record, the HDD view), the blob's records
// are bounded by the blob, and a record whose variable changed its size
// is skipped.
#include "engine/setup/defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../forms/forms_fixture.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "uefi/fwsetup/variables.h"

namespace {

using namespace formstest;

class Defaults : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  }
  void Fill(UINTN index, const Bytes& value) {
    ASSERT_EQ(engine::AccessVariableCache(engine::kCacheWrite, &engine::gVariableCache, index, 0, value.size(),
                                          const_cast<uint8_t*>(value.data())),
              EFI_SUCCESS);
  }
  Bytes Entry(const engine::VariableCacheTable& cache, UINTN index) {
    const engine::VariableCacheEntry& e = cache.entries[index];
    return e.Data ? Bytes(e.Data, e.Data + e.Size) : Bytes();
  }
  // A blob record for a variable of the list.
  static Bytes Record(UINT32 index, const engine::VariableInfo& v, const Bytes& value) {
    Bytes r(102 + value.size(), 0);
    std::memcpy(r.data(), &index, 4);
    uint16_t size = uint16_t(value.size());
    std::memcpy(r.data() + 4, &size, 2);
    std::memcpy(r.data() + 6, &v.Guid, 16);
    std::memcpy(r.data() + 22, v.Name, std::min<size_t>(80, sizeof v.Name));
    std::copy(value.begin(), value.end(), r.begin() + 102);
    return r;
  }
  static bool HasRun(const Bytes& b, uint8_t v, size_t n) { return std::search_n(b.begin(), b.end(), n, v) != b.end(); }
};

TEST_F(Defaults, UserDefaultsNeverHoldOrRestoreSecrets) {
  Fill(engine::kVarPasswords, Bytes(81, 0xAA));
  Fill(engine::kVarHddSecurity, Bytes(146, 0xBB));
  Fill(2, {0x12, 0x34});
  ASSERT_EQ(engine::SaveUserDefaults(), EFI_SUCCESS);
  Bytes blob = Entry(engine::gVariableCache, engine::kVarUserDefaults);
  ASSERT_GE(blob.size(), 4u);
  const emu::Variable* stored = m->nvram().Find(u"Var3", engine::VariableAt(3)->Guid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, blob);
  EXPECT_FALSE(HasRun(blob, 0xAA, 16)) << "no password record";
  EXPECT_FALSE(HasRun(blob, 0xBB, 16)) << "no HDD password texts";
  // Every record names an index outside the excluded classes.
  UINT32 records = 0;
  std::memcpy(&records, blob.data(), 4);
  size_t at = 4;
  for (UINT32 r = 0; r < records; ++r) {
    ASSERT_LE(at + 102, blob.size());
    UINT32 index = 0;
    uint16_t size = 0;
    std::memcpy(&index, blob.data() + at, 4);
    std::memcpy(&size, blob.data() + at + 4, 2);
    EXPECT_FALSE(engine::IsUserDefaultsExcludedIndex(index) || engine::IsSecretIndex(index)) << index;
    at += 102 + size;
  }
  EXPECT_EQ(at, blob.size());

  // A blob from elsewhere with a password record: the other values come
  // back, the passwords do not.
  Bytes crafted = blob;
  Bytes secret = Record(engine::kVarPasswords, *engine::VariableAt(engine::kVarPasswords), Bytes(81, 0xCC));
  crafted.insert(crafted.end(), secret.begin(), secret.end());
  // Var4's record with a size it no longer has is skipped.
  Bytes resized = Record(4, *engine::VariableAt(4), {1, 2, 3, 4});
  crafted.insert(crafted.end(), resized.begin(), resized.end());
  UINT32 more = records + 2;
  std::memcpy(crafted.data(), &more, 4);
  Fill(engine::kVarUserDefaults, crafted);
  Fill(2, {0, 0});
  Fill(4, {7, 7});
  engine::gValuesChanged = 0;
  ASSERT_EQ(engine::RestoreUserDefaults(), EFI_SUCCESS);
  EXPECT_EQ(Entry(engine::gVariableCache, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(Entry(engine::gVariableCache, engine::kVarPasswords), Bytes(81, 0xAA));
  EXPECT_EQ(Entry(engine::gVariableCache, 4), (Bytes{7, 7}));
  EXPECT_EQ(engine::gValuesChanged, 1);

  // A record count past the blob's end: the records before stand.
  Fill(2, {0, 0});
  UINT32 tooMany = more + 5;
  std::memcpy(crafted.data(), &tooMany, 4);
  Fill(engine::kVarUserDefaults, crafted);
  EXPECT_EQ(engine::RestoreUserDefaults(), EFI_COMPROMISED_DATA);
  EXPECT_EQ(Entry(engine::gVariableCache, 2), (Bytes{0x12, 0x34}));
}

TEST_F(Defaults, NoDefaultsSourceSuppliesPasswords) {
  const engine::VariableInfo* record = engine::VariableAt(engine::kVarPasswords);
  std::u16string name(reinterpret_cast<const char16_t*>(record->Name));
  // A "StdDefaults" image with passwords in its password record.
  Bytes image(10 + 16 + name.size() + 1 + 81, 0xAA);
  const uint8_t head[10] = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, 0x80 | 0x04 | 0x02};
  std::memcpy(image.data(), head, sizeof head);
  std::memcpy(image.data() + 10, &record->Guid, 16);
  for (size_t i = 0; i < name.size(); ++i) image[26 + i] = uint8_t(name[i]);
  image[26 + name.size()] = 0;
  image[4] = uint8_t(image.size());
  image[5] = uint8_t(image.size() >> 8);
  ASSERT_TRUE(m->nvram().Put(u"StdDefaults", kDefaultsStoreGuid, 3, image));

  // Nothing stored: the defaults' password fields are zero.
  ASSERT_EQ(engine::LoadBuiltinDefaults(), EFI_SUCCESS);
  Bytes d = Entry(engine::gStdDefaultsCache, engine::kVarPasswords);
  ASSERT_EQ(d.size(), 81u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 80), Bytes(80, 0));
  EXPECT_EQ(d[80], 0xAA) << "the record's other byte comes from the image";

  // A stored record: its password fields, whatever the image says.
  Bytes stored(81, 0x11);
  ASSERT_TRUE(m->nvram().Put(name, record->Guid, record->Attributes, stored));
  ASSERT_EQ(engine::LoadBuiltinDefaults(), EFI_SUCCESS);
  d = Entry(engine::gStdDefaultsCache, engine::kVarPasswords);
  ASSERT_EQ(d.size(), 81u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 80), Bytes(80, 0x11));
  Bytes mfg = Entry(engine::gMfgDefaultsCache, engine::kVarPasswords);
  ASSERT_EQ(mfg.size(), 81u);
  EXPECT_EQ(Bytes(mfg.begin(), mfg.begin() + 80), Bytes(80, 0x11));
}

}  // namespace
