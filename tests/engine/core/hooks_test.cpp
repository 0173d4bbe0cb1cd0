// Hook dispatch: members in table order, the default only for a missing
// id, data and results passed as each call form says, attachment rules.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "engine/core/key_map.h"

namespace {

using engine::HookForm;
using engine::HookFunction;
using engine::HookId;

std::vector<std::string> gCalls;

template <int N>
void Plain() {
  gCalls.push_back("p" + std::to_string(N));
}
template <int N>
void Data(VOID* data, UINT64 value) {
  gCalls.push_back("d" + std::to_string(N) + ":" + (data ? static_cast<const char*>(data) : "null") + ":" +
                   std::to_string(value));
}
template <int N>
UINT64 Object(VOID* object) {
  gCalls.push_back("o" + std::to_string(N));
  return static_cast<UINT64>(N) + (object ? *static_cast<UINT64*>(object) : 0);
}
template <UINT8 N>
UINT8 Byte() {
  gCalls.push_back("b" + std::to_string(N));
  return N;
}

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::DetachHookFunctions();
    gCalls.clear();
  }
  void TearDown() override { engine::DetachHookFunctions(); }
};

HookId Absent(UINT32 value) { return static_cast<HookId>(value); }

TEST_F(Hooks, MembersRunInTableOrderAndTheDefaultDoesNot) {
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawPostLogoAndPrompt, &Plain<1>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::RunPendingResetRequest, &Plain<2>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenPrompt, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::SignalConsoleReadyGroup, &Plain<4>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::BlankLargeScreenPrompt, &Plain<5>), EFI_SUCCESS);

  struct {
    const char* what;
    HookId id;
    std::vector<std::string> calls;
  } cases[] = {
      {"all members in order, not the default", HookId::PostLogoHook, {"p1", "p2", "p3", "p4", "p5"}},
      {"a function named in two hooks serves both", HookId::PostScreenRedrawHook, {"p4"}},
      {"a hook with no members runs nothing", HookId::UnusedHook27, {}},
      {"members not attached are skipped", HookId::EnterSetupHook, {}},
      {"id 0 is missing: the default runs once", Absent(0), {"p99"}},
      {"the base value is no hook", Absent(0xFFFF0000), {"p99"}},
      {"beyond the last hook", Absent(0xFFFF0028), {"p99"}},
      {"the short notation is not an id", Absent(0x01), {"p99"}},
      {"a data hook called plain: treated as missing", HookId::PostKeyPollHook, {"p99"}},
  };
  for (auto& c : cases) {
    gCalls.clear();
    engine::CallHook(c.id, &Plain<99>);
    EXPECT_EQ(gCalls, c.calls) << c.what;
  }

  // Detaching leaves the rest in order.
  engine::DetachHookFunctions();
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenPrompt, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::BlankLargeScreenPrompt, &Plain<5>), EFI_SUCCESS);
  gCalls.clear();
  engine::CallHook(HookId::PostLogoHook, nullptr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p3", "p5"}));
  gCalls.clear();
  engine::CallHook(Absent(0xFFFF0030), nullptr);  // missing, no default: nothing
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Hooks, DefaultsThatAreNotMembersRunOnlyForMissingIds) {
  // BootMenuBootHook's default is not in its list: its runner calls the
  // member only.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::BootMenuChoiceThenOthers, &Plain<1>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::MarkAndOpenBootMenu, &Plain<2>), EFI_SUCCESS);
  engine::RunHook(HookId::BootMenuBootHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p2"}));

  // Where the default is also the first member it runs once, as a member.
  gCalls.clear();
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::InitPostDefaults, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::InstallPostKeyService, &Plain<4>), EFI_SUCCESS);
  engine::RunHook(HookId::EngineInitHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p3", "p4"}));

  // Hooks whose members are the shared DoNothing run, and change nothing,
  // while their owners' members are still to come.
  gCalls.clear();
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::ClearCmosFlagBeforeReset, &Plain<5>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DisableSataFeatureBeforeReset, &Plain<6>), EFI_SUCCESS);
  engine::RunHook(HookId::BeforeSetupResetHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p5", "p6"}));
}

TEST_F(Hooks, DataHooksPassDataAndValueToEveryMember) {
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PollPostKeys, &Data<1>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PollPlatformPostService, &Data<2>), EFI_SUCCESS);
  char data[] = "cache";
  engine::CallHookWithData(HookId::PostKeyPollHook, &Data<99>, data, 7);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d1:cache:7", "d2:cache:7"}));

  gCalls.clear();
  engine::CallHookWithData(Absent(0xFFFF0040), &Data<99>, data, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d99:cache:3"})) << "the default gets the same arguments";

  gCalls.clear();
  engine::CallHookWithData(HookId::PostLogoHook, &Data<99>, nullptr, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d99:null:0"})) << "a plain hook called with data: missing";

  gCalls.clear();
  engine::CallHookWithData(HookId::UnusedHook24, &Data<99>, data, 1);
  EXPECT_TRUE(gCalls.empty()) << "its member is the shared DoNothing";

  ASSERT_EQ(engine::AttachHookFunction(HookFunction::LoadDefaultsHookMember, &Data<3>), EFI_SUCCESS);
  gCalls.clear();
  engine::RunHookWithData(HookId::LoadDefaultsHook, data, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d3:cache:0"}));
}

TEST_F(Hooks, ObjectHooksReturnTheLastMembersResult) {
  UINT64 object = 100;
  EXPECT_EQ(engine::CallObjectHook(HookId::ObjectHook10, &Object<9>, &object), 0u)
      << "the shared ReturnZero is the member";
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(engine::CallObjectHook(Absent(0xFFFF0099), &Object<9>, &object), 109u) << "the default's result";
  EXPECT_EQ(gCalls, (std::vector<std::string>{"o9"}));
  EXPECT_EQ(engine::CallObjectHook(Absent(0xFFFF0099), nullptr, &object), 0u);
  EXPECT_EQ(engine::RunObjectHook(HookId::ObjectHook13, &object), 0u);
}

TEST_F(Hooks, PostPasswordHookOrsTheMemberBytes) {
  EXPECT_EQ(engine::RunPostPasswordHook(), 0) << "nothing attached yet";
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PostPasswordCheck, &Byte<0x80>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::CheckUserPasswordAtPost, &Byte<0x01>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::RegisterHddSecurityNotify, &Byte<0x04>), EFI_SUCCESS);
  EXPECT_EQ(engine::RunPostPasswordHook(), 0x05);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"b1", "b4"})) << "PostPasswordCheck is the default, not a member";
}

TEST_F(Hooks, AttachingChecksTheForm) {
  using engine::AttachHookFunction;
  struct {
    const char* what;
    EFI_STATUS status;
    EFI_STATUS expected;
  } cases[] = {
      {"plain function for a plain member", AttachHookFunction(HookFunction::StopPostTimers, &Plain<1>), EFI_SUCCESS},
      {"data function for a plain member", AttachHookFunction(HookFunction::StopPostTimers, &Data<1>),
       EFI_INVALID_PARAMETER},
      {"plain function for a data member", AttachHookFunction(HookFunction::ScramblePassword, &Plain<1>),
       EFI_INVALID_PARAMETER},
      {"byte function for a password member", AttachHookFunction(HookFunction::CheckUserPasswordAtPost, &Byte<1>),
       EFI_SUCCESS},
      {"the shared DoNothing stays", AttachHookFunction(HookFunction::DoNothing, &Plain<1>), EFI_INVALID_PARAMETER},
      {"the shared ReturnZero stays", AttachHookFunction(HookFunction::ReturnZero, &Object<1>), EFI_INVALID_PARAMETER},
      {"null", AttachHookFunction(HookFunction::StopPostTimers, static_cast<engine::HookPlainFn>(nullptr)),
       EFI_INVALID_PARAMETER},
      {"beyond the names", AttachHookFunction(HookFunction::Count, &Plain<1>), EFI_INVALID_PARAMETER},
  };
  for (auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;

  // Attaching again replaces.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::StopPostTimers, &Plain<2>), EFI_SUCCESS);
  gCalls.clear();
  engine::RunHook(HookId::BeforeUefiBootHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p2"}));
}

TEST_F(Hooks, OwnDispatchersFindTheirMembers) {
  // The key, colour and pointer mappings walk their members themselves.
  engine::HookMembers members;
  ASSERT_TRUE(engine::FindHook(HookId::KeyMappingHook, HookForm::Key, &members));
  ASSERT_EQ(members.count, 1u);
  EXPECT_EQ(members.functions[0], HookFunction::MapKeyWithKeyTable);
  EXPECT_FALSE(engine::FindHook(HookId::KeyMappingHook, HookForm::Plain, &members)) << "form must match";
  EXPECT_FALSE(engine::FindHook(Absent(0xFFFF0050), HookForm::Key, &members));
  EXPECT_FALSE(engine::ResolveHookFunction(HookFunction::MapKeyWithKeyTable).IsSet());

  static auto mapKey = [](KeyRecord*) -> UINT32 { return 9; };
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::MapKeyWithKeyTable, +mapKey), EFI_SUCCESS);
  engine::HookFn fn = engine::ResolveHookFunction(members.functions[0]);
  ASSERT_TRUE(fn.IsSet());
  EXPECT_EQ(fn.form, HookForm::Key);
  EXPECT_EQ(fn.key(nullptr), 9u);
  EXPECT_TRUE(engine::ResolveHookFunction(HookFunction::DoNothing).IsSet()) << "shared functions are always there";
}

TEST(HookTable, ThirtyNineHooksWithTheBoardsMemberNames) {
  const engine::HookDefinition* table = engine::HookTable();
  std::set<std::string> names;
  for (UINT32 i = 0; i < engine::kHookCount; ++i) {
    EXPECT_EQ(static_cast<UINT32>(table[i].id), 0xFFFF0001 + i);
    EXPECT_EQ(engine::FindHookDefinition(table[i].id), &table[i]);
    names.insert(table[i].name);
  }
  EXPECT_EQ(names.size(), 39u) << "one name per hook";

  auto memberNames = [](HookId id) {
    std::vector<std::string> out;
    const engine::HookDefinition* h = engine::FindHookDefinition(id);
    for (UINT8 i = 0; i < h->memberCount; ++i) out.push_back(engine::HookFunctionName(h->members[i]));
    return out;
  };
  // The board's members under the names its own documents use.
  EXPECT_EQ(memberNames(HookId::PostLogoHook),
            (std::vector<std::string>{"DrawPostLogoAndPrompt", "RunPendingResetRequest", "DrawLargeScreenPrompt",
                                      "SignalConsoleReadyGroup", "BlankLargeScreenPrompt"}));
  EXPECT_EQ(memberNames(HookId::AfterLegacyBootHook), (std::vector<std::string>{"DoNothing", "RetryLegacyBootGroup"}));
  EXPECT_EQ(memberNames(HookId::BeforeSetupResetHook)[0], "ClearCmosFlagBeforeReset");
  EXPECT_TRUE(memberNames(HookId::UnusedHook27).empty());
  EXPECT_STREQ(engine::FindHookDefinition(HookId::SetupStartHook)->name, "SetupStartHook");
  EXPECT_EQ(engine::HookNumber(HookId::BeforeSetupResetHook), 0x1Eu);
  EXPECT_EQ(engine::HookNumber(Absent(0x1E)), 0u);
}

}  // namespace
