// What the online update takes from the user and the update server:
// refused, never mended.
#include "gui/setup/online/online_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace gui {
namespace {

TEST(OnlineInputs, CredentialsOverTheLimitOrOutsidePrintableAsciiAreRefused) {
  const std::u16string max(kPppoeCredentialMax, u'a');
  struct Case {
    std::u16string text;
    bool mayBeEmpty;
    bool accepted;
  } cases[] = {
      {u"tarn", false, true},
      {max, false, true},
      {max + u"a", false, false},  // 33 characters: refused, not cut to 32
      {u"", false, false},         // an account is needed
      {u"", true, true},           // a password may be empty
      {u"caf\u00e9", false, false},
      {u"tab\there", true, false},
      {u" ~!{}", true, true},
  };
  for (const Case& c : cases) {
    // Narrows each UTF-16 unit to a char, which is good enough here because the text only labels a
    // failure.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(CredentialAcceptable(c.text.c_str(), c.mayBeEmpty), c.accepted);
  }
  // A null pointer is not an empty text: it is refused even where an empty one is allowed.
  EXPECT_FALSE(CredentialAcceptable(nullptr, true));
}

TEST(OnlineInputs, ThePppoeConfigHoldsTheTextsOrNothing) {
  PppoeConfig config;
  // Filled with a nonzero pattern first, so the zeros checked below must have been written by the
  // call.
  memset(&config, 0x5A, sizeof config);
  std::u16string longest(kPppoeCredentialMax, u'p');
  ASSERT_EQ(FillPppoeConfig(&config, u"tarn", longest.c_str()), EFI_SUCCESS);
  EXPECT_STREQ(config.Login_Name, "tarn");
  // The string is read up to its NUL, so equality also shows that a password of full length is
  // still terminated.
  EXPECT_EQ(std::string(config.Login_Password), std::string(kPppoeCredentialMax, 'p'));
  EXPECT_EQ(config.ServiceName, nullptr) << "the rest zeroed";
  EXPECT_EQ(config.PeerAddress[0], 0);

  // A refused password leaves no copy of anything behind.
  std::u16string over = longest + u"p";
  // The account is valid and config still holds both texts of the first call, so the sweep below
  // shows that a refusal wipes the old contents too.
  EXPECT_EQ(FillPppoeConfig(&config, u"tarn", over.c_str()), EFI_INVALID_PARAMETER);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&config);
  for (size_t i = 0; i < sizeof config; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(OnlineInputs, AddressPartsAreTakenAsTypedOrRefused) {
  // top is inclusive: 223 passes under 223, 250 does not. Spaces around the number are skipped but
  // not inside it, and "0010" is refused although its value would be 10.
  struct Case {
    const char16_t* text;
    UINT16 top;
    bool accepted;
    UINT8 value;
  } cases[] = {
      {u"10", 255, true, 10},   {u" 255 ", 255, true, 255}, {u"0", 223, true, 0},    {u"256", 255, false, 0},
      {u"250", 223, false, 0},  {u"223", 223, true, 223},   {u"", 255, false, 0},    {u"1a", 255, false, 0},
      {u"0010", 255, false, 0}, {u"-1", 255, false, 0},     {u"1 2", 255, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // No accepted row yields 77, so a write on refusal would show.
    UINT8 octet = 77;
    EXPECT_EQ(ParseOctet(c.text, c.top, &octet), c.accepted);
    EXPECT_EQ(octet, c.accepted ? c.value : 77) << "a refused text changes nothing";
  }
}

TEST(OnlineInputs, FixedAddressesInRowOrderAndTheFirstPartsAtMost223) {
  // Four rows of four parts: address 0-3, mask 4-7, gateway 8-11, DNS server 12-15.
  const char16_t* texts[kFixedOctets] = {u"10", u"77", u"0", u"60", u"255", u"255", u"255", u"0",
                                         u"10", u"77", u"0", u"1",  u"10",  u"77",  u"0",   u"1"};
  FixedAddresses a = {};
  UINTN refused = 99;
  ASSERT_TRUE(ParseFixedAddresses(texts, &a, &refused));
  EXPECT_EQ(memcmp(a.station, "\x0A\x4D\x00\x3C", 4), 0);
  EXPECT_EQ(memcmp(a.mask, "\xFF\xFF\xFF\x00", 4), 0);
  EXPECT_EQ(memcmp(a.gateway, "\x0A\x4D\x00\x01", 4), 0);
  EXPECT_EQ(memcmp(a.dns, "\x0A\x4D\x00\x01", 4), 0);
  EXPECT_EQ(refused, 99u);

  // The first part of the address, the gateway and the DNS server take
  // 223 at most; the mask's first part takes 255.
  for (UINTN first : {0u, 8u, 12u}) {
    const char16_t* bad[kFixedOctets];
    memcpy(bad, texts, sizeof bad);
    // 250 would pass under 255, so only the lower limit for first parts can refuse it. The index
    // reported counts over all sixteen texts.
    bad[first] = u"250";
    FixedAddresses kept = a;
    EXPECT_FALSE(ParseFixedAddresses(bad, &kept, &refused));
    EXPECT_EQ(refused, first);
    EXPECT_EQ(memcmp(&kept, &a, sizeof a), 0) << "nothing stored";
  }
  EXPECT_EQ(OctetTop(4), 255);
  const char16_t* empty[kFixedOctets];
  memcpy(empty, texts, sizeof empty);
  // The last text is the missing one: fifteen good parts before it do not help, and it is not read
  // as 0.
  empty[15] = u"";
  EXPECT_FALSE(ParseFixedAddresses(empty, &a, &refused));
  EXPECT_EQ(refused, 15u);
}

TEST(OnlineInputs, TheDownloadPathIsBoundedAndPlainAscii) {
  CHAR8 out[kDownloadPathSize];
  // Backslashes become slashes, and one slash joins the folder to the name.
  ASSERT_EQ(BuildDownloadPath(u"\\pub\\TARN\\bios", u"K310P2007.zip", out, sizeof out), EFI_SUCCESS);
  EXPECT_STREQ(out, "/pub/TARN/bios/K310P2007.zip");
  ASSERT_EQ(BuildDownloadPath(u"", u"a.zip", out, sizeof out), EFI_SUCCESS) << "a file at the root";
  EXPECT_STREQ(out, "/a.zip");

  // The longest path the server's index may name fits; one more does not.
  std::u16string dir = u"/" + std::u16string(net::kIdxPathMax - 7, u'd');
  // The slash, kIdxPathMax - 7 letters, the joining slash and the five characters of "a.zip" add
  // up to exactly kIdxPathMax.
  EXPECT_EQ(BuildDownloadPath(dir.c_str(), u"a.zip", out, sizeof out), EFI_SUCCESS);
  EXPECT_EQ(strlen(out), net::kIdxPathMax);
  dir += u"d";
  EXPECT_EQ(BuildDownloadPath(dir.c_str(), u"a.zip", out, sizeof out), EFI_BUFFER_TOO_SMALL);
  // The buffer held the longest path until now, so a refusal empties it and leaves no cut path.
  EXPECT_STREQ(out, "");
  for (const char16_t* name : {u"a b.zip", u"\u00e4.zip", u"a\r\n.zip"}) {
    EXPECT_EQ(BuildDownloadPath(u"/pub", name, out, sizeof out), EFI_INVALID_PARAMETER);
    EXPECT_STREQ(out, "");
  }
  // A null folder is an error, unlike the empty one above, which means the root.
  EXPECT_EQ(BuildDownloadPath(nullptr, u"a.zip", out, sizeof out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildDownloadPath(u"/pub", nullptr, out, sizeof out), EFI_INVALID_PARAMETER);
}

TEST(OnlineInputs, OnlyANewerCompleteReleaseIsOffered) {
  CHAR16 name[] = u"K310P2007.zip";
  CHAR16 path[] = u"/pub";
  IdxRecord records[2] = {};
  records[0] = {nullptr, name, 2007, 19, 11, 13, path};
  EXPECT_EQ(JudgeIndex(records, 1, 2006), IndexVerdict::kNewer);
  EXPECT_EQ(JudgeIndex(records, 1, 2007), IndexVerdict::kUpToDate);
  // The file name still says 2007, so the verdict follows the Version field.
  records[0].Version = 2005;
  EXPECT_EQ(JudgeIndex(records, 1, 2006), IndexVerdict::kUpToDate) << "an older image is not offered";
  // An empty index: entry 0 names nothing, whatever its version says.
  IdxRecord empty[1] = {};
  // 4024 is above the running 2006 and would count as newer if the record count of 0 were not
  // decisive.
  empty[0].Version = 4024;
  EXPECT_EQ(JudgeIndex(empty, 0, 2006), IndexVerdict::kNoRelease);
  EXPECT_EQ(JudgeIndex(nullptr, 0, 2006), IndexVerdict::kNoRelease);
}

}  // namespace
}  // namespace gui
