// Outside input that is damaged at random: package lists, string packages
// and configuration strings. Every call must end with a status (ASan and
// UBSan watch the reads), and what is refused must leave nothing behind.
#include <cstring>
#include <random>

#include "hii_fixture.h"
#include "platform/emu/hii/config_string.h"
#include "platform/emu/hii/sample_driver.h"

namespace fwtest {
namespace {

TEST_F(HiiTest, DamagedPackageListsNeverCrashTheDatabase) {
  std::vector<uint8_t> good = emu::hii::SamplePackageList();
  std::mt19937 rng(20191114);
  size_t before = ListCount();
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> list = good;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % list.size();
      switch (rng() % 3) {
        case 0: list[at] = uint8_t(rng()); break;               // a byte changed
        case 1: list[at] ^= uint8_t(1u << (rng() % 8)); break;  // a bit flipped
        case 2: list.resize(std::max<size_t>(24, at)); break;   // cut short
      }
    }
    // The header's length may claim more than there is: keep it honest, as
    // a caller's buffer would be, by padding to what it claims (bounded).
    uint32_t claimed;
    std::memcpy(&claimed, list.data() + 16, 4);
    if (claimed > list.size() && claimed < 1u << 16) list.resize(claimed, 0);
    if (claimed > list.size()) continue;
    // Unique GUID per round so that good lists do not collide.
    list[15] = uint8_t(round);
    list[14] = uint8_t(round >> 8);
    EFI_HII_HANDLE h = nullptr;
    EFI_STATUS s = db->NewPackageList(db, AsList(list), nullptr, &h);
    if (s == EFI_SUCCESS) {
      ++accepted;
      // Whatever was accepted reads back whole and can be used.
      std::vector<uint8_t> out = Export(h);
      EXPECT_EQ(emu::hii::CheckPackageList(out.data(), out.size()), "");
      char langs[256];
      UINTN size = sizeof langs;
      str->GetLanguages(str, h, langs, &size);
      for (EFI_STRING_ID id = 1; id < 16; ++id) Get(h, id, "en-US");
      EXPECT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
    } else {
      EXPECT_EQ(s, EFI_INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(ListCount(), before);
  EXPECT_GT(accepted, 0);  // some damage lands in string text and stays valid
}

TEST_F(HiiTest, DamagedConfigurationStringsNeverCrashRouting) {
  emu::ImageDefinition def = emu::hii::SampleDriverDefinition();
  m->images().Register(def);
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(m->images().LoadDefinition(*m->images().FindDefinition(def.name), m->images().CoreHandle(), nullptr, {}, {},
                                       &image),
            EFI_SUCCESS);
  ASSERT_EQ(m->images().Start(image, nullptr, nullptr), EFI_SUCCESS);
  auto* state = m->Get<emu::hii::SampleDriverState>();
  std::u16string hdr = emu::hii::cfg::Header(emu::hii::sample::kVarGuid, emu::hii::sample::kVarName, state->devicePath);
  const std::u16string seed = hdr + u"&OFFSET=0&WIDTH=2&VALUE=0102&OFFSET=4&WIDTH=4&VALUE=0a0b0c0d";
  const char16_t alphabet[] = u"&=0123456789abcdefABCDEFGUIDNAMEPATHOFFSETWIDTHVALUEALTCFG\x00e9";
  std::mt19937 rng(7);
  for (int round = 0; round < 1500; ++round) {
    std::u16string text = seed;
    int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet / 2 - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet / 2 - 1)]); break;
      }
    }
    CHAR16* progress = nullptr;
    EFI_STATUS s = routing->RouteConfig(routing, text.data(), &progress);
    EXPECT_TRUE(progress >= text.data() && progress <= text.data() + text.size()) << round;
    (void)s;
    CHAR16* results = nullptr;
    routing->ExtractConfig(routing, text.data(), &progress, &results);
    Take(results);
    uint8_t block[16];
    UINTN size = sizeof block;
    routing->ConfigToBlock(routing, text.data(), block, &size, &progress);
    CHAR16* config = nullptr;
    routing->BlockToConfig(routing, text.data(), block, sizeof block, &config, &progress);
    Take(config);
    CHAR16* alt = nullptr;
    routing->GetAltConfig(routing, text.data(), nullptr, nullptr, nullptr, nullptr, &alt);
    Take(alt);
  }
}

}  // namespace
}  // namespace fwtest
