// The update index reader: a table of index texts and the releases each
// gives, highest version first.
#include "update/net/update_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pool.h"
#include "support/test_machine.h"

namespace fwtest {
namespace {

using UpdateIndex = MachineTest;

// The path is split at its last separator, which goes into neither part, and the year keeps two
// digits: "/a/b/X.zip" of 13/11/2019 becomes "X.zip", "/a/b", 13, 11 and 19.
struct Release {
  uint64_t version;
  std::u16string name, path;
  int day = 0, month = 0, year = 0;
};

// The path line gets its eol too, so two results can be joined with + and the second starts on a
// line of its own. Values go in unchecked, which lets a case pass "beta" as a version.
std::string Entry(const std::string& version, const std::string& date, const std::string& path,
                  const char* eol = "\r\n") {
  return "<version> " + version + eol + "<release-date> " + date + eol + "<path> " + path + eol;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

struct Case {
  const char* what;
  std::string text;
  std::vector<Release> releases;
};

std::vector<Case> Cases() {
  std::string ascending, many;
  // With the lowest version first, 21 comes last in the text: a reader that stopped once it had 20
  // releases would keep 1 to 20 and miss it.
  for (int v = 1; v <= 21; ++v) ascending += Entry(std::to_string(v), "1/1/2020", "/f/" + std::to_string(v) + ".zip");
  std::vector<Release> top;
  // Counting down from 21 to 2 gives the 20 releases in result order; version 1 is the one that
  // drops out.
  for (int v = 21; v >= 2; --v) {
    std::string n = std::to_string(v) + ".zip";
    top.push_back({uint64_t(v), std::u16string(n.begin(), n.end()), u"/f", 1, 1, 20});
  }
  // The path limit counts the separators and the file name: 1 + 120 + 6 characters for "/", the
  // p's and "/X.zip" make 127 and are kept, one more p drops the release. A bad version or path
  // costs the whole release, a bad date costs just its numbers: "13" gives day 13, month 0 and
  // year 0. The largest version is 2^64 - 1, and one more must not wrap round to 0. The NUL case
  // passes its length, 7, since a string built from the bare literal would end at the first NUL.
  return {
      {"one release, CR LF lines", Entry("0300", "13/11/2019", "/a/b/X.zip"), {{300, u"X.zip", u"/a/b", 13, 11, 19}}},
      {"LF lines keep the name whole",
       Entry("0300", "13/11/2019", "/a/b/X.zip", "\n"),
       {{300, u"X.zip", u"/a/b", 13, 11, 19}}},
      {"backslashes", Entry("7", "1/2/2021", "\\a\\X.zip"), {{7, u"X.zip", u"\\a", 1, 2, 21}}},
      {"mixed separators", Entry("7", "1/2/2021", "/a\\b/X.zip"), {{7, u"X.zip", u"/a\\b", 1, 2, 21}}},
      {"a file at the root", Entry("7", "1/2/2021", "/X.zip"), {{7, u"X.zip", u"", 1, 2, 21}}},
      {"tabs, blanks and other text",
       "K310P-OSPREY\n\n<version>\t2010  \r\nnote: beta\r\n<release-date>\t\t5/6/2020\r\n<path>\t/bios/K.zip \t\r\n",
       {{2010, u"K.zip", u"/bios", 5, 6, 20}}},
      {"newest first",
       Entry("2008", "1/3/2020", "/n/New.zip") + Entry("2007", "1/2/2020", "/o/Old.zip"),
       {{2008, u"New.zip", u"/n", 1, 3, 20}, {2007, u"Old.zip", u"/o", 1, 2, 20}}},
      {"oldest first: entry 0 is the newest with its own name",
       Entry("2007", "1/2/2020", "/o/Old.zip") + Entry("2008", "1/3/2020", "/n/New.zip"),
       {{2008, u"New.zip", u"/n", 1, 3, 20}, {2007, u"Old.zip", u"/o", 1, 2, 20}}},
      {"equal versions keep their order",
       Entry("5", "1/1/2020", "/a/First.zip") + Entry("5", "1/1/2020", "/a/Second.zip"),
       {{5, u"First.zip", u"/a", 1, 1, 20}, {5, u"Second.zip", u"/a", 1, 1, 20}}},
      {"21 releases: the 20 highest", ascending, top},
      {"an empty index", "", {}},
      {"no tags", "K310P-OSPREY 0300 /bios/k310p.zip\n", {}},
      {"a release without a date is skipped, the next one counts",
       "<version> 9999\r\n<path> /x/Bad.zip\r\n" + Entry("2007", "1/2/2020", "/o/Good.zip"),
       {{2007, u"Good.zip", u"/o", 1, 2, 20}}},
      {"a release without a path", "<version> 9999\r\n<release-date> 1/1/2020\r\n", {}},
      {"no fields taken from the next release",
       "<version> 1\n<path> /x/A.zip\n" + Entry("2", "1/1/2020", "/y/B.zip", "\n"),
       {{2, u"B.zip", u"/y", 1, 1, 20}}},
      {"a version that is no number", Entry("beta", "1/1/2020", "/a/X.zip"), {}},
      {"the largest version",
       Entry("18446744073709551615", "1/1/2020", "/a/X.zip"),
       {{~uint64_t(0), u"X.zip", u"/a", 1, 1, 20}}},
      {"a version past 64 bits", Entry("18446744073709551616", "1/1/2020", "/a/X.zip"), {}},
      {"a version of 40 digits", Entry(Repeat('9', 40), "1/1/2020", "/a/X.zip"), {}},
      {"a path of 127 characters",
       Entry("3", "1/1/2020", "/" + Repeat('p', 120) + "/X.zip"),
       {{3, u"X.zip", u"/" + std::u16string(120, u'p'), 1, 1, 20}}},
      {"a path of 128 characters", Entry("3", "1/1/2020", "/" + Repeat('p', 121) + "/X.zip"), {}},
      {"a path line of 100 000 characters", Entry("3", "1/1/2020", "/" + Repeat('p', 100000) + "/X.zip"), {}},
      {"a path with a blank", Entry("3", "1/1/2020", "/a b/X.zip"), {}},
      {"a path with a control character", Entry("3", "1/1/2020", "/a\x01/X.zip"), {}},
      {"a path ending in a separator", Entry("3", "1/1/2020", "/a/"), {}},
      {"a path without a separator", Entry("3", "1/1/2020", "X.zip"), {}},
      {"a date without slashes", Entry("3", "13", "/a/X.zip"), {{3, u"X.zip", u"/a", 13, 0, 0}}},
      {"a date that is no date", Entry("3", "soon", "/a/X.zip"), {{3, u"X.zip", u"/a", 0, 0, 0}}},
      {"a date of huge numbers",
       Entry("3", "99999999999/77/123456789012", "/a/X.zip"),
       {{3, u"X.zip", u"/a", 0, 0, 0}}},
      {"NUL bytes in the text",
       std::string("\0\0junk\0", 7) + Entry("4", "2/2/2022", "/a/X.zip"),
       {{4, u"X.zip", u"/a", 2, 2, 22}}},
  };
}

TEST_F(UpdateIndex, Table) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    auto* records = static_cast<IdxRecord*>(fw::PoolAllocZero(net::kIdxRecordCount * sizeof(IdxRecord)));
    ASSERT_NE(records, nullptr);
    // No case expects 99 releases, so a parser that returned without setting the count would fail
    // the comparison below.
    UINTN count = 99;
    ASSERT_EQ(net::ParseUpdateIndex(c.text.data(), c.text.size(), records, &count), EFI_SUCCESS);
    // A wrong count has to stop the test here, because the loop indexes c.releases with it and a
    // larger count would read past the end.
    ASSERT_EQ(count, c.releases.size());
    for (size_t i = 0; i < count; ++i) {
      const IdxRecord& r = records[i];
      const Release& want = c.releases[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(r.Version, want.version);
      // ASSERT rules out null before the strings are built, since constructing a std::u16string
      // from a null pointer is undefined.
      ASSERT_NE(r.Name, nullptr);
      ASSERT_NE(r.ROMPath, nullptr);
      EXPECT_EQ(std::u16string(r.Name), want.name);
      EXPECT_EQ(std::u16string(r.ROMPath), want.path);
      EXPECT_EQ(r.Day, want.day);
      EXPECT_EQ(r.Month, want.month);
      EXPECT_EQ(r.Year, want.year);
      EXPECT_EQ(r.Module_name, nullptr);
    }
    // An index without a usable release still succeeds. Entry 0 then carries the running
    // firmware's version, so code that compares it without looking at count finds nothing newer.
    if (count == 0) {
      EXPECT_EQ(records[0].Version, net::kRunningFirmwareVersion) << "an empty index is never newer";
      EXPECT_EQ(records[0].Name, nullptr);
      EXPECT_EQ(records[0].ROMPath, nullptr);
    }
    // With no releases this starts at 1, as entry 0 was checked just above; with two it starts at
    // 2.
    for (size_t i = std::max<size_t>(count, 1); i < net::kIdxRecordCount; ++i)
      EXPECT_EQ(records[i].Name, nullptr) << "entry " << i << " stays empty";
    net::FreeUpdateIndex(records);
  }
}

TEST_F(UpdateIndex, TheTextEndsAtItsLength) {
  // With a bare LF the text ends in ".zip\n", exactly the 5 bytes cut off below. They stay in
  // memory behind the given length, so a parser that searched on for the line end would return
  // "Long.zip".
  std::string text = Entry("5", "1/1/2020", "/a/Long.zip", "\n");
  auto* records = static_cast<IdxRecord*>(fw::PoolAllocZero(net::kIdxRecordCount * sizeof(IdxRecord)));
  UINTN count = 0;
  // Cut inside the name: the name is what lies inside the length.
  ASSERT_EQ(net::ParseUpdateIndex(text.data(), text.size() - 5, records, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(records[0].Name), u"Long");
  net::FreeUpdateIndex(records);
}

TEST_F(UpdateIndex, GetPathWithoutSeparatorLeavesTheRecord) {
  IdxRecord r{};
  r.Version = 7;
  const char line[] = "<path> X.zip\r\n";
  // The - 1 leaves out the literal's terminating NUL. A refusal must leave the record as it was,
  // with the 7 set above and no name.
  EXPECT_EQ(net::GetPath(line, sizeof line - 1, &r), EFI_NOT_FOUND);
  EXPECT_EQ(r.Name, nullptr);
  EXPECT_EQ(r.Version, 7u);
  const char good[] = "<path> /a/X.zip\r\n";
  ASSERT_EQ(net::GetPath(good, sizeof good - 1, &r), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(r.Name), u"X.zip");
  EXPECT_EQ(std::u16string(r.ROMPath), u"/a");
  // After a success the caller owns both strings. The record is on the stack, so they are freed
  // one by one and not through FreeUpdateIndex.
  fw::PoolFree(r.Name);
  fw::PoolFree(r.ROMPath);
}

}  // namespace
}  // namespace fwtest
