// The walk over the firmware's variable names: every name once, however
// long, the buffer freed; and a store whose names come round again cut
// at the limit, with one report.
#include "engine/core/variable_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cycling_names.h"
#include "support/engine_support.h"
#include "uefi/system_table.h"

namespace {

const EFI_GUID kVendor = {0x0C4F2D1E, 0x7A3B, 0x4C59, {0x8E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F}};

class VariableNames : public fwtest::MachineTest {
 protected:
  void Set(const std::u16string& name) {
    uint8_t one = 1;
    ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(name.c_str()), const_cast<EFI_GUID*>(&kVendor),
                                  EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &one),
              EFI_SUCCESS);
  }
  // Keeps only the names under kVendor, so variables the machine holds under other GUIDs can't
  // upset the comparisons. The walk object is local, so it is already destroyed when a caller
  // looks at the pool.
  std::vector<std::u16string> Walk(bool* stopped) {
    std::vector<std::u16string> names;
    engine::VariableNameWalk walk("Test walk");
    while (walk.Next())
      if (walk.Guid() == kVendor) names.push_back(std::u16string(walk.Name(), walk.Length()));
    EXPECT_FALSE(walk.Next()) << "a walk that ended goes on";
    *stopped = walk.Stopped();
    return names;
  }
};

TEST_F(VariableNames, EveryNameOnceHoweverLongAndTheBufferFreed) {
  // 300 characters and the terminator take 602 bytes. The long name is set between two short ones,
  // so the walk must also carry on correctly after its buffer has grown.
  const std::u16string longName(300, u'L');  // the buffer grows from 80 bytes
  Set(u"Short");
  Set(longName);
  Set(u"After");
  // Started after the variables are set, so that the count covers the walk and not the setup.
  enginetest::PoolWatch pool(*m);
  bool stopped = true;
  EXPECT_EQ(Walk(&stopped), (std::vector<std::u16string>{u"Short", longName, u"After"}));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(pool.Leaked(), 0u);
  EXPECT_FALSE(m->log().Contains("did not end"));
}

TEST_F(VariableNames, AStoreWhoseNamesComeRoundAgainIsCutAtTheLimitAndReported) {
  Set(u"One");
  Set(u"Two");
  fwtest::MakeNamesComeRoundAgain(m.rt());
  bool stopped = false;
  std::vector<std::u16string> names = Walk(&stopped);
  fwtest::MakeNamesEnd(m.rt());
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fwtest::gVariableNameCalls, engine::kMaxVariableNames);
  // The limit is 8192, as the message below says, so at least 4095 names must come back. The bound
  // is lower than the number of calls because Walk drops names of other vendors.
  EXPECT_GE(names.size(), engine::kMaxVariableNames / 2 - 1);
  size_t reports = 0;
  for (const std::string& line : m->log().Lines())
    reports += line.find("debug \"Test walk: the variable names did not end; the walk stopped after 8192\"") !=
               std::string::npos;
  EXPECT_EQ(reports, 1u);
}

}  // namespace
