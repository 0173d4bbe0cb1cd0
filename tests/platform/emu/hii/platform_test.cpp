// The rest of the board's HII platform: the package list on an image
// handle and Unicode Collation.
#include <cstring>

#include "base/guid.h"
#include "hii_fixture.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/parts.h"
#include "uefi/protocols/hii_unicode_collation.h"

namespace fwtest {
namespace {

// Loads a driver image and checks that its package list appears as a protocol on the image handle,
// byte for byte, can be registered from there and goes away with the image. The second test checks
// the two Unicode Collation protocols: comparison, patterns, case mapping and FAT names.
// Definitions have to be registered before FindDefinition can return them. The tests share nothing
// but the fixture.
TEST_F(HiiTest, TheDriverImageCarriesItsPackageListOnItsHandle) {
  emu::board::RegisterImages(*m);
  ASSERT_NE(m->images().FindDefinition("fwsetup"), nullptr);
  // A copy, so that the end of the test can change the name and the list without touching the
  // registered definition.
  const emu::ImageDefinition def = *m->images().FindDefinition("fwsetup");
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(m->images().LoadDefinition(*m->images().FindDefinition("fwsetup"), m->images().CoreHandle(), nullptr, {},
                                       {}, &image),
            EFI_SUCCESS);
  void* iface = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiHiiPackageListProtocolGuid), &iface), EFI_SUCCESS);
  auto* list = static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(iface);
  auto expected = emu::hii::DriverPackageList();
  // Asserted before the memcmp, which reads expected.size() bytes from the image's list.
  ASSERT_EQ(list->PackageLength, expected.size());
  EXPECT_EQ(std::memcmp(list, expected.data(), expected.size()), 0);
  // The driver registers it as it finds it.
  EFI_HII_HANDLE h = nullptr;
  ASSERT_EQ(db->NewPackageList(db, list, image, &h), EFI_SUCCESS);
  EXPECT_EQ(Get(h, 56, "fr-FR"), u"OK");
  // Gone with the image.
  ASSERT_EQ(m.bs()->UnloadImage(image), EFI_SUCCESS);
  // The handle itself is invalid after the unload; a live handle without the protocol gives
  // EFI_UNSUPPORTED instead, as below.
  EXPECT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiHiiPackageListProtocolGuid), &iface), EFI_INVALID_PARAMETER);

  // Images without HII resources have no such protocol.
  emu::ImageDefinition plain = def;
  plain.name = "plain";
  plain.hiiPackageList.clear();
  m->images().Register(plain);
  ASSERT_EQ(m->images().LoadDefinition(*m->images().FindDefinition("plain"), m->images().CoreHandle(), nullptr, {}, {},
                                       &image),
            EFI_SUCCESS);
  EXPECT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiHiiPackageListProtocolGuid), &iface), EFI_UNSUPPORTED);
}

TEST_F(HiiTest, UnicodeCollationComparesAndMatchesWithoutCase) {
  auto* uc = Locate<EFI_UNICODE_COLLATION_PROTOCOL>(kEfiUnicodeCollation2ProtocolGuid);
  // The older protocol names languages by three-letter codes, the newer one by language tags,
  // hence "eng" and "en".
  auto* old = Locate<EFI_UNICODE_COLLATION_PROTOCOL>(kEfiUnicodeCollationProtocolGuid);
  ASSERT_TRUE(uc && old);
  EXPECT_STREQ(uc->SupportedLanguages, "en");
  EXPECT_STREQ(old->SupportedLanguages, "eng");
  auto coll = [&](std::u16string a, std::u16string b) { return uc->StriColl(uc, a.data(), b.data()); };
  EXPECT_EQ(coll(u"BootOrder", u"BOOTORDER"), 0);
  EXPECT_EQ(coll(u"Ünïcode Ж", u"üNÏCODE ж"), 0);
  EXPECT_LT(coll(u"Boot0001", u"boot0002"), 0);
  EXPECT_GT(coll(u"Key", u"Ke"), 0);
  struct Case {
    std::u16string text, pattern;
    bool match;
  };
  // Four classes match exactly four characters: in Key00G1 the G is no hex digit, Key001 is one
  // short and Key00011 one too long.
  const std::u16string key = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  for (const Case& c : std::vector<Case>{{u"Key0001", key, true},
                                         {u"KEY00aF", key, true},
                                         {u"Key00G1", key, false},
                                         {u"Key001", key, false},
                                         {u"Key00011", key, false},
                                         {u"Boot0003", u"Boot*", true},
                                         {u"Boot", u"Boot?", false},
                                         {u"Driver0001", u"*00?1", true},
                                         {u"abc", u"[xyzA]bc", true},
                                         {u"", u"*", true}}) {
    std::u16string t = c.text, p = c.pattern;
    EXPECT_EQ(uc->MetaiMatch(uc, t.data(), p.data()), c.match ? TRUE : FALSE)
        << Narrow(c.text) << " " << Narrow(c.pattern);
  }
  std::u16string s = u"Mixed Ärger";
  uc->StrUpr(uc, s.data());
  EXPECT_EQ(s, u"MIXED ÄRGER");
  uc->StrLwr(uc, s.data());
  EXPECT_EQ(s, u"mixed ärger");
  // At most eleven characters go in, so the zeroed twelfth byte ends the string.
  char fat[12] = {};
  std::u16string name = u"read me?.txt";
  EXPECT_EQ(uc->StrToFat(uc, name.data(), 11, fat), TRUE);  // '?' is not allowed in FAT names
  // The space and the period are dropped and '?' becomes '_', so twelve characters shrink to ten;
  // the substitution is what the TRUE reports.
  EXPECT_STREQ(fat, "README_TXT");
  CHAR16 back[16];
  // The size 6 leaves out the terminator, so FatToStr has to write one itself for the comparison
  // below to hold.
  uc->FatToStr(uc, 6, const_cast<char*>("README"), back);
  EXPECT_EQ(std::u16string(back), u"README");
}

}  // namespace
}  // namespace fwtest
