// Hook dispatch: members in table order, the default only for a missing
// id, data and results passed as each call form says, attachment rules.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "support/product_state.h"

namespace {

using engine::HookForm;
using engine::HookFunction;
using engine::HookId;

// The log that the functions below write to and the tests compare. It is global because hooks are
// plain function pointers and carry no object to record into.
std::vector<std::string> gCalls;

// A template, so that each N is a separate function with its own address. Plain<3> logs "p3",
// which shows which attached function ran and when.
template <int N>
void Plain() {
  gCalls.push_back("p" + std::to_string(N));
}
// Logs all it received, for example "d1:cache:7". data must be null or a string with a terminating
// zero, since it is read as text.
template <int N>
void Data(VOID* data, UINT64 value) {
  gCalls.push_back("d" + std::to_string(N) + ":" + (data ? static_cast<const char*>(data) : "null") + ":" +
                   std::to_string(value));
}
// Its result depends on both the function and the object: N plus the UINT64 that object points to,
// or N alone for null.
template <int N>
UINT64 Object(VOID* object) {
  gCalls.push_back("o" + std::to_string(N));
  return static_cast<UINT64>(N) + (object ? *static_cast<UINT64*>(object) : 0);
}
// Returns N, so a test can give each member its own bit. The log has the number in decimal:
// Byte<0x04> writes "b4".
template <UINT8 N>
UINT8 Byte() {
  gCalls.push_back("b" + std::to_string(N));
  return N;
}

// Attached functions are state of the whole program, so they are reset before each test and again
// after it; otherwise a function attached here would still run in later tests.
class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::RestoreProductState();
    gCalls.clear();
  }
  void TearDown() override { fwtest::RestoreProductState(); }
};

// Turns any number into a HookId without a check, so that the tests can pass ids that the table
// does not have.
HookId Absent(UINT32 value) { return static_cast<HookId>(value); }

TEST_F(Hooks, MembersRunInTableOrderAndTheDefaultDoesNot) {
  // The numbers follow the members' places in PostLogoHook's list, so the right order reads p1 to
  // p5. None of them is 99, which is kept for the default.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawPostLogoAndPrompt, &Plain<1>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::RunPendingResetRequest, &Plain<2>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenPrompt, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::SignalConsoleReadyGroup, &Plain<4>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenLogo, &Plain<5>), EFI_SUCCESS);

  // Valid ids are 0xFFFF0000 plus a hook number from 0x01 to 0x27. That makes 0xFFFF0000 itself,
  // 0xFFFF0028 and a bare 0x01 missing ids, for which the default runs.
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
    // The log is emptied for each row, so a row sees only its own calls.
    gCalls.clear();
    engine::CallHook(c.id, &Plain<99>);
    EXPECT_EQ(gCalls, c.calls) << c.what;
  }

  // Detaching leaves the rest in order.
  fwtest::RestoreProductState();
  // Only the third and the fifth member are attached now, and the gaps between them are passed
  // over.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenPrompt, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DrawLargeScreenLogo, &Plain<5>), EFI_SUCCESS);
  gCalls.clear();
  // A null default is allowed. It is not needed here because the hook exists.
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
  // Both the hook's default and its one member are attached, so a runner that called the default
  // as well would log "p1" too.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::MarkAndOpenBootMenu, &Plain<2>), EFI_SUCCESS);
  // RunHook takes no default argument, unlike CallHook.
  engine::RunHook(HookId::BootMenuBootHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p2"}));

  // Where the default is also the first member it runs once, as a member.
  gCalls.clear();
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::InitPostDefaults, &Plain<3>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::InstallPostKeyService, &Plain<4>), EFI_SUCCESS);
  // InitPostDefaults is both the default and the first member of this hook, and a single "p3"
  // shows that it is not called twice.
  engine::RunHook(HookId::EngineInitHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p3", "p4"}));

  // Hooks whose members are the shared DoNothing run, and change nothing,
  // while their owners' members are still to come.
  gCalls.clear();
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::ClearCmosFlagBeforeReset, &Plain<5>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::DisableSataFeatureBeforeReset, &Plain<6>), EFI_SUCCESS);
  // The list holds six entries: the two attached functions stand first and last, with three
  // DoNothing entries and the unattached ReadAmdSetupBeforeReset between them. None of those four
  // writes to the log.
  engine::RunHook(HookId::BeforeSetupResetHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p5", "p6"}));
}

TEST_F(Hooks, DataHooksPassDataAndValueToEveryMember) {
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PollPostKeys, &Data<1>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PollPlatformPostService, &Data<2>), EFI_SUCCESS);
  char data[] = "cache";
  // Both members get the same pointer and the same value, in table order.
  engine::CallHookWithData(HookId::PostKeyPollHook, &Data<99>, data, 7);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d1:cache:7", "d2:cache:7"}));

  gCalls.clear();
  engine::CallHookWithData(Absent(0xFFFF0040), &Data<99>, data, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d99:cache:3"})) << "the default gets the same arguments";

  gCalls.clear();
  // PostLogoHook is in the table but has the plain form. A member of that form cannot take these
  // arguments, so the lookup fails and the default is called.
  engine::CallHookWithData(HookId::PostLogoHook, &Data<99>, nullptr, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d99:null:0"})) << "a plain hook called with data: missing";

  gCalls.clear();
  // The hook exists and has the data form, so Data<99> is not called even though the member does
  // nothing visible.
  engine::CallHookWithData(HookId::UnusedHook24, &Data<99>, data, 1);
  EXPECT_TRUE(gCalls.empty()) << "its member is the shared DoNothing";

  ASSERT_EQ(engine::AttachHookFunction(HookFunction::LoadDefaultsHookMember, &Data<3>), EFI_SUCCESS);
  gCalls.clear();
  engine::RunHookWithData(HookId::LoadDefaultsHook, data, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"d3:cache:0"}));
}

// The object hooks in the table have ReturnZero as their one member, so a result other than 0 has
// to come from the default.
TEST_F(Hooks, ObjectHooksReturnTheLastMembersResult) {
  UINT64 object = 100;
  // The object holds 100 and Object<9> would return 109, so 0 together with an empty log shows
  // that the default was not called.
  EXPECT_EQ(engine::CallObjectHook(HookId::ObjectHook10, &Object<9>, &object), 0u)
      << "the shared ReturnZero is the member";
  EXPECT_TRUE(gCalls.empty());
  // Object<9> adds the 100 stored in object to its own 9.
  EXPECT_EQ(engine::CallObjectHook(Absent(0xFFFF0099), &Object<9>, &object), 109u) << "the default's result";
  EXPECT_EQ(gCalls, (std::vector<std::string>{"o9"}));
  // With neither a hook nor a default there is nothing to call, and the result is 0.
  EXPECT_EQ(engine::CallObjectHook(Absent(0xFFFF0099), nullptr, &object), 0u);
}

// Each function returns a bit of its own, so the combined byte shows which of them ran: 0x01 |
// 0x04 = 0x05, and 0x80 would appear if the default had been called as well.
TEST_F(Hooks, PostPasswordHookOrsTheMemberBytes) {
  EXPECT_EQ(engine::RunPostPasswordHook(), 0) << "nothing attached yet";
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::PostPasswordCheck, &Byte<0x80>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::CheckUserPasswordAtPost, &Byte<0x01>), EFI_SUCCESS);
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::RegisterHddSecurityNotify, &Byte<0x04>), EFI_SUCCESS);
  EXPECT_EQ(engine::RunPostPasswordHook(), 0x05);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"b1", "b4"})) << "PostPasswordCheck is the default, not a member";
}

// The form of a function is checked when it is attached, because dispatch later calls it through a
// pointer of the hook's form.
TEST_F(Hooks, AttachingChecksTheForm) {
  using engine::AttachHookFunction;
  // The attach calls run while this array is being filled, from top to bottom, and the loop below
  // only compares the stored results. The null row needs its cast to choose the plain overload.
  struct {
    const char* what;
    EFI_STATUS status;
    EFI_STATUS expected;
  } cases[] = {
      {"plain function for a plain member", AttachHookFunction(HookFunction::StopPostTimers, &Plain<1>), EFI_SUCCESS},
      {"data function for a plain member", AttachHookFunction(HookFunction::StopPostTimers, &Data<1>),
       EFI_INVALID_PARAMETER},
      {"plain function for a data member", AttachHookFunction(HookFunction::HashPasswordRequest, &Plain<1>),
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
  // The hook's other members are not attached, so one "p2" shows that the new function took the
  // old one's place and was not added to it.
  engine::RunHook(HookId::BeforeUefiBootHook);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"p2"}));
}

TEST_F(Hooks, OwnDispatchersFindTheirMembers) {
  // The key, colour and pointer mappings walk their members themselves.
  engine::HookMembers members;
  // FindHook fills members with the hook's list, for callers that pass arguments or use results in
  // a way the general runners do not.
  ASSERT_TRUE(engine::FindHook(HookId::KeyMappingHook, HookForm::Key, &members));
  ASSERT_EQ(members.count, 1u);
  EXPECT_EQ(members.functions[0], HookFunction::MapKeyWithKeyTable);
  // A wrong form counts as not found, just like an unknown id.
  EXPECT_FALSE(engine::FindHook(HookId::KeyMappingHook, HookForm::Plain, &members)) << "form must match";
  EXPECT_FALSE(engine::FindHook(Absent(0xFFFF0050), HookForm::Key, &members));
  // A listed member with no function attached resolves to an empty HookFn, so a dispatcher has to
  // ask IsSet before it calls.
  EXPECT_FALSE(engine::ResolveHookFunction(HookFunction::MapKeyWithKeyTable).IsSet());

  static auto mapKey = [](KeyRecord*) -> UINT32 { return 9; };
  // The plus sign turns the lambda into a function pointer, from which the overload for the key
  // form can be chosen.
  ASSERT_EQ(engine::AttachHookFunction(HookFunction::MapKeyWithKeyTable, +mapKey), EFI_SUCCESS);
  // members still holds the list from the first lookup. This relies on the two failed lookups in
  // between leaving it as it was.
  engine::HookFn fn = engine::ResolveHookFunction(members.functions[0]);
  ASSERT_TRUE(fn.IsSet());
  EXPECT_EQ(fn.form, HookForm::Key);
  // HookFn carries its form beside the pointer, and the pointer has to be called through the
  // member that belongs to that form. Null is fine here because the lambda ignores its argument.
  EXPECT_EQ(fn.key(nullptr), 9u);
  EXPECT_TRUE(engine::ResolveHookFunction(HookFunction::DoNothing).IsSet()) << "shared functions are always there";
}

// The whole table as the engine's and the board's documents give it: each
// hook's id, name, call form, default and members in call order.
TEST(HookTable, ThirtyNineHooksWithTheirFormsDefaultsAndMembers) {
  using enum HookForm;
  // One expected table entry, with functions given by name. Inside this test Plain, Data and
  // Object mean call forms and hide the function templates of the same names above.
  struct Row {
    UINT32 number;
    const char* name;
    HookForm form;
    const char* defaultFunction;
    std::vector<std::string> members;
  };
  const std::vector<std::string> nothing = {"DoNothing"};
  // The rows must stay in table order, since they are compared by position. A member may appear
  // more than once, as DoNothing does in 0x1E, and each place counts.
  const Row rows[] = {
      {0x01,
       "PostLogoHook",
       Plain,
       "DrawPostLogoAndPrompt",
       {"DrawPostLogoAndPrompt", "RunPendingResetRequest", "DrawLargeScreenPrompt", "SignalConsoleReadyGroup",
        "DrawLargeScreenLogo"}},
      {0x02, "PostPasswordHook", OrByte, "PostPasswordCheck", {"CheckUserPasswordAtPost", "RegisterHddSecurityNotify"}},
      {0x03,
       "EnterSetupHook",
       Plain,
       "SetupPasswordCheck",
       {"SetupPasswordCheck", "AddPortNamesToBootOptions", "NotifyOsBootProtocolOnSetup"}},
      {0x04, "BootDefaultOrderHook", Plain, "DoNothing", nothing},
      {0x05, "EngineInitHook", Plain, "InitPostDefaults", {"InitPostDefaults", "InstallPostKeyService"}},
      {0x06, "BootFlowStartHook", Plain, "DoNothing", nothing},
      {0x07, "KeyMappingHook", Key, "MapKeyWithKeyTable", {"MapKeyWithKeyTable"}},
      {0x08, "PostKeyPollHook", Data, "PollPostKeys", {"PollPostKeys", "PollPlatformPostService"}},
      {0x09,
       "BeforeLegacyBootHook",
       Plain,
       "DoNothing",
       {"DoNothing", "SelectPreferredDisplayMode", "ClearLegacyMemoryRange"}},
      {0x0A, "AfterLegacyBootHook", Plain, "DoNothing", {"DoNothing", "RetryLegacyBootGroup"}},
      {0x0B,
       "BeforeUefiBootHook",
       Plain,
       "StopPostTimers",
       {"StopPostTimers", "SelectPreferredDisplayMode", "PrepareBootTablesBeforeBoot", "NotifyBeforeUefiBoot",
        "LaunchOsBootManagerFromDisk"}},
      {0x0C, "AfterUefiBootHook", Plain, "DoNothing", {"DoNothing", "NotifyAfterUefiBoot"}},
      {0x0D, "AfterSaveHook", Plain, "DoNothing", {"DoNothing", "IncrementSaveCount"}},
      {0x0E,
       "AfterLoadDefaultsHook",
       Plain,
       "DoNothing",
       {"DoNothing", "RefreshSecureBootKeyState", "RefreshTpmSetupFields"}},
      {0x0F, "BootWaitLoopHook", Plain, "DoNothing", nothing},
      {0x10, "ObjectHook10", Object, "ReturnZero", {"ReturnZero"}},
      {0x11, "ObjectHook11", Object, "ReturnZero", {"ReturnZero"}},
      {0x12, "ObjectHook12", Object, "ReturnZero", {"ReturnZero"}},
      {0x13, "ObjectHook13", Object, "ReturnZero", {"ReturnZero"}},
      {0x14, "PasswordEncodeHook", Data, "HashPasswordRequest", {"HashPasswordRequest"}},
      {0x15, "ColorSchemeHook", Color, "GetDefaultColorScheme", {"GetDefaultColorScheme"}},
      {0x16, "InvalidKeyHook", Plain, "DoNothing", nothing},
      {0x17, "AfterUserDefaultsHook", Plain, "DoNothing", nothing},
      {0x18, "AfterDefaultsBuiltHook", Plain, "DoNothing", nothing},
      {0x19, "AfterLoadPreviousHook", Plain, "DoNothing", {"DoNothing", "RefreshSecureBootKeyState"}},
      {0x1A, "ValueChangedHook", Plain, "DoNothing", nothing},
      {0x1B, "BootMenuHook", Plain, "ShowTextBbsPopup", {"ShowBootMenuViaBootUi"}},
      {0x1C, "BootMenuBootHook", Plain, "BootMenuChoiceThenOthers", {"MarkAndOpenBootMenu"}},
      {0x1D, "LoadDefaultsHook", Data, "LoadDefaultsHookMember", {"LoadDefaultsHookMember"}},
      {0x1E,
       "BeforeSetupResetHook",
       Plain,
       "DoNothing",
       {"ClearCmosFlagBeforeReset", "DoNothing", "DoNothing", "ReadAmdSetupBeforeReset", "DoNothing",
        "DisableSataFeatureBeforeReset"}},
      {0x1F, "PointerMappingHook", Pointer, "MapPointerEventDefault", {"MapPointerEventDefault"}},
      {0x20, "BootMenuSelectHook", Plain, "DoNothing", {"ResetIfFlashUpdateBootMode", "DoNothing"}},
      {0x21, "PostScreenReadyHook", Plain, "DoNothing", nothing},
      {0x22,
       "SetupStartHook",
       Plain,
       "PrepareSetupPages",
       {"PrepareSetupPages", "InstallDateTimeHandlers", "LoadAmdSetupForModel0", "LoadAmdSetupForModel1",
        "LoadAmdSetupForModel7"}},
      {0x23, "PostScreenRedrawHook", Plain, "DoNothing", {"DoNothing", "SignalConsoleReadyGroup"}},
      {0x24, "UnusedHook24", Data, "DoNothing", nothing},
      {0x25, "LeaveQuietBootHook", Plain, "DoNothing", nothing},
      {0x26,
       "SetupStartLateHook",
       Plain,
       "DoNothing",
       {"DoNothing", "DoNothing", "RegisterPreSaveCsmCheck", "InstallSetupServiceProtocol"}},
      {0x27, "UnusedHook27", Plain, "DoNothing", {}},
  };
  // Stops the build when a hook is added or removed without a row here, and keeps rows[i] within
  // bounds in the loop below.
  static_assert(std::size(rows) == engine::kHookCount);
  const engine::HookDefinition* table = engine::HookTable();
  for (UINT32 i = 0; i < engine::kHookCount; ++i) {
    const Row& want = rows[i];
    const engine::HookDefinition& h = table[i];
    SCOPED_TRACE(want.name);
    // The id is the short number on top of 0xFFFF0000: hook 0x1E has the id 0xFFFF001E.
    EXPECT_EQ(static_cast<UINT32>(h.id), 0xFFFF0000 + want.number);
    EXPECT_EQ(engine::HookNumber(h.id), want.number);
    // Comparing addresses shows that the lookup reaches this very entry, which would fail for the
    // later of two entries with the same id.
    EXPECT_EQ(engine::FindHookDefinition(h.id), &h);
    EXPECT_STREQ(h.name, want.name);
    EXPECT_EQ(h.form, want.form);
    EXPECT_STREQ(engine::HookFunctionName(h.defaultFunction), want.defaultFunction);
    // The default and each member must have the hook's own form, because the dispatcher passes
    // them all the same arguments.
    EXPECT_EQ(engine::HookFunctionForm(h.defaultFunction), want.form);
    std::vector<std::string> members;
    // memberCount bounds the list. For UnusedHook27 it has to be 0, so the loop does not run and
    // the empty list is compared.
    for (UINT8 k = 0; k < h.memberCount; ++k) {
      members.push_back(engine::HookFunctionName(h.members[k]));
      EXPECT_EQ(engine::HookFunctionForm(h.members[k]), want.form) << members.back();
    }
    EXPECT_EQ(members, want.members);
  }
  // Hook numbers start at 1, which leaves 0 free to mean that an id is not valid.
  EXPECT_EQ(engine::HookNumber(Absent(0x1E)), 0u) << "the short notation is no id";
}

}  // namespace
