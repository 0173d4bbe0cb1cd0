// Runtime variable services: the attribute rules and persistence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

// Checks the runtime variable calls by writing, reading, listing and deleting small values and
// comparing status, size, attributes and bytes. Set and Get fix the vendor GUID, so names alone
// tell variables apart; a test calls the service directly where a size or pointer is itself under
// test. Steps within a test build on each other, since each relies on what the earlier ones left
// stored. The persistence test runs two machines in turn over one file instead of using the
// fixture.
EFI_GUID kVendor = {0x12345678, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4}};
constexpr uint32_t NV = EFI_VARIABLE_NON_VOLATILE;
constexpr uint32_t BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t RT = EFI_VARIABLE_RUNTIME_ACCESS;

// The cast only fits the services' non-const parameter. It suits names that are read, not
// GetNextVariableName's buffer, which the service writes to.
CHAR16* Name(const char16_t* s) { return const_cast<CHAR16*>(s); }

class VariablesTest : public fwtest::MachineTest {
 protected:
  EFI_STATUS Set(const char16_t* name, uint32_t attrs, std::vector<uint8_t> data) {
    // Empty data goes out as size 0 with a null pointer, the form used below to delete.
    return m.rt()->SetVariable(Name(name), &kVendor, attrs, data.size(), data.empty() ? nullptr : data.data());
  }
  std::vector<uint8_t> Get(const char16_t* name, EFI_STATUS* status = nullptr, uint32_t* attrs = nullptr) {
    // The first call offers no room and so learns the size; the second fills a vector of that
    // size. For three stored bytes, size goes from 0 to 3. Any status but EFI_BUFFER_TOO_SMALL is
    // passed on without a second call.
    UINTN size = 0;
    EFI_STATUS s = m.rt()->GetVariable(Name(name), &kVendor, attrs, &size, nullptr);
    std::vector<uint8_t> data(size);
    if (s == EFI_BUFFER_TOO_SMALL) s = m.rt()->GetVariable(Name(name), &kVendor, attrs, &size, data.data());
    if (status) *status = s;
    return data;
  }
};

TEST_F(VariablesTest, ReadsReportTheSizeAndWritesFollowTheAttributeRules) {
  ASSERT_EQ(Set(u"Value", NV | BS | RT, {1, 2, 3}), EFI_SUCCESS);
  UINTN size = 0;
  uint32_t attrs = 0;
  EXPECT_EQ(m.rt()->GetVariable(Name(u"Value"), &kVendor, &attrs, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3u);
  uint8_t two[2];
  // The call above left 3 in size, so it is set again to describe the two-byte buffer.
  size = 2;
  EXPECT_EQ(m.rt()->GetVariable(Name(u"Value"), &kVendor, nullptr, &size, two), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3u);
  EFI_STATUS s;
  EXPECT_EQ(Get(u"Value", &s, &attrs), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(s, EFI_SUCCESS);
  EXPECT_EQ(attrs, NV | BS | RT);

  struct Case {
    const char* what;
    uint32_t attrs;
    std::vector<uint8_t> data;
    EFI_STATUS expected;
  } cases[] = {
      {"rewrite with other attributes", BS | RT, {9}, EFI_INVALID_PARAMETER},
      {"runtime without boot-service access", NV | RT, {9}, EFI_INVALID_PARAMETER},
      {"authenticated write", NV | BS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, {9}, EFI_UNSUPPORTED},
      {"unknown attribute bit", NV | BS | 0x100, {9}, EFI_INVALID_PARAMETER},
      {"hardware error record without runtime",
       NV | BS | EFI_VARIABLE_HARDWARE_ERROR_RECORD,
       {9},
       EFI_INVALID_PARAMETER},
  };
  for (auto& c : cases) EXPECT_EQ(Set(u"Value", c.attrs, c.data), c.expected) << c.what;
  EXPECT_EQ(Get(u"Value"), (std::vector<uint8_t>{1, 2, 3})) << "refused writes changed nothing";

  // Append, then delete by size 0 and by attributes 0.
  EXPECT_EQ(Set(u"Value", NV | BS | RT | EFI_VARIABLE_APPEND_WRITE, {4}), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Value"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Set(u"Value", NV | BS | RT, {}), EFI_SUCCESS);
  Get(u"Value", &s);
  EXPECT_EQ(s, EFI_NOT_FOUND);
  EXPECT_EQ(Set(u"Value", NV | BS | RT, {}), EFI_NOT_FOUND);
  ASSERT_EQ(Set(u"Other", BS, {7}), EFI_SUCCESS);
  // Attributes of 0 delete even though a data byte is passed.
  EXPECT_EQ(Set(u"Other", 0, {7}), EFI_SUCCESS);
  Get(u"Other", &s);
  EXPECT_EQ(s, EFI_NOT_FOUND);

  // Argument checks.
  EXPECT_EQ(m.rt()->SetVariable(Name(u""), &kVendor, BS, 1, two), EFI_INVALID_PARAMETER);
  EXPECT_EQ(m.rt()->SetVariable(Name(u"X"), &kVendor, BS, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(m.rt()->GetVariable(Name(u"X"), nullptr, nullptr, &size, two), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, GetNextVariableNameWalksEveryVariableOnce) {
  Set(u"First", BS, {1});
  Set(u"SecondLongerName", NV | BS, {2});
  // The caller's buffer starts at one character and grows when the
  // service asks for more, as a real caller's would.
  std::vector<std::u16string> names;
  // A single zero character is the empty name, which starts the walk.
  std::vector<CHAR16> buf(1, 0);
  EFI_GUID guid{};
  int grows = 0;
  for (;;) {
    UINTN size = buf.size() * 2;
    EFI_STATUS s = m.rt()->GetNextVariableName(&size, buf.data(), &guid);
    if (s == EFI_NOT_FOUND) break;
    if (s == EFI_BUFFER_TOO_SMALL) {
      // Without this check, a service that asked for no more than it was given would keep the loop
      // going forever.
      ASSERT_GT(size, buf.size() * 2);
      // Resizing keeps the current name, so the retry continues from the same place. "First" needs
      // 6 characters with its terminator and "SecondLongerName" 17, hence two grows from a buffer
      // of one.
      buf.resize(size / 2, 0);
      ++grows;
      continue;
    }
    ASSERT_EQ(s, EFI_SUCCESS);
    names.push_back(buf.data());
  }
  EXPECT_EQ(grows, 2);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"SecondLongerName"}));
  // A name that does not exist is not a place to continue from.
  std::u16string missing = u"Missing";
  UINTN size = (missing.size() + 1) * 2;
  EXPECT_EQ(m.rt()->GetNextVariableName(&size, missing.data(), &guid), EFI_INVALID_PARAMETER);
  // Nor is a name that is not terminated within the given size.
  std::u16string first = u"First";
  // Four bytes hold only "Fi", so the terminator lies outside the size although the variable
  // exists.
  size = 4;
  EXPECT_EQ(m.rt()->GetNextVariableName(&size, first.data(), &kVendor), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, QueryVariableInfoAccountsForStoredVariables) {
  UINT64 max, remaining, biggest;
  ASSERT_EQ(m.rt()->QueryVariableInfo(NV | BS, &max, &remaining, &biggest), EFI_SUCCESS);
  EXPECT_EQ(max, remaining);
  Set(u"Big", NV | BS, std::vector<uint8_t>(1000, 0x5A));
  UINT64 after;
  m.rt()->QueryVariableInfo(NV | BS, &max, &after, &biggest);
  // Strictly less, because the variable must cost more than its 1000 data bytes.
  EXPECT_LT(after, remaining - 1000);
  EXPECT_EQ(m.rt()->QueryVariableInfo(0, &max, &after, &biggest), EFI_INVALID_PARAMETER);
  // A variable larger than the maximum is refused.
  EXPECT_EQ(Set(u"Huge", NV | BS, std::vector<uint8_t>(biggest + 1, 1)), EFI_OUT_OF_RESOURCES);
}

TEST(VariablesPersistence, NonVolatileSurviveAResetAndVolatileDoNot) {
  fwtest::TempDir dir;
  const std::string store = dir.File("nvram");
  auto config = [&](emu::MachineConfig& c) {
    c.nvramPath = store;
    c.nvramDefaults = [](emu::Nvram& nv) { nv.Put(u"Seeded", kVendor, NV | BS, {0x42}); };
  };
  {
    // The inner block ends this machine's life before the next one opens the same file.
    fwtest::TestMachine m(config);
    UINTN size = 1;
    uint8_t v = 0;
    EXPECT_EQ(m.rt()->GetVariable(Name(u"Seeded"), &kVendor, nullptr, &size, &v), EFI_SUCCESS);
    EXPECT_EQ(v, 0x42);
    uint8_t one = 1, two = 2;
    // The space and percent sign also show that such characters come back from the file unchanged.
    m.rt()->SetVariable(Name(u"Kept Name%"), &kVendor, NV | BS | RT, 1, &one);
    m.rt()->SetVariable(Name(u"Lost"), &kVendor, BS | RT, 1, &two);
    EXPECT_EQ(m.Run([&] { m.rt()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr); }), emu::EndReason::Reset);
    EXPECT_TRUE(m->log().Contains("reset warm ResetSystem"));
  }
  fwtest::TestMachine next(config);
  uint8_t v = 0;
  UINTN size = 1;
  EXPECT_EQ(next.rt()->GetVariable(Name(u"Kept Name%"), &kVendor, nullptr, &size, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(next.rt()->GetVariable(Name(u"Lost"), &kVendor, nullptr, &size, &v), EFI_NOT_FOUND);
}

}  // namespace
