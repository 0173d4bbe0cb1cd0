// The AMD setup members on each emulated processor: the AMD setup
// variable is loaded into the working cache, and the model's flag set,
// only on its own family 17h model in package type 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/board/amd_setup.h"
#include "engine/core/hooks.h"
#include "engine/core/setup_data.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/config_routing.h"
#include "platform/emu/board/setup_board.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"

namespace {

namespace setup = emu::board::setup;
using Bytes = std::vector<uint8_t>;

constexpr size_t kAmdIndex = 21;  // "AmdSetup" in the board's setup data

struct Model {
  const char* cpu;
  int loadedModel;  // the extended model whose flag is set, -1 none
  bool readBeforeReset;
};

class AmdSetup : public ::testing::TestWithParam<Model> {};

TEST_P(AmdSetup, LoadsOnItsOwnModelOnly) {
  const Model& model = GetParam();
  fwtest::TestMachine m([&](emu::MachineConfig& c) { c.cpuModel = model.cpu; });
  {
    sdtest::Loader loader(m);
    emu::board::PutSetupVariables(m->nvram());
    ASSERT_EQ(emu::board::ConfigDriverDefinition().entry(nullptr, m.st()), EFI_SUCCESS);
    loader.LoadSetupData(sdtest::BoardSetupData());
    engine::AttachConfigRouting();  // as the driver entry does
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    // The entry is routed: empty until the board's form set binds it.
    ASSERT_EQ(engine::gVariableCache.entries[kAmdIndex].Data, nullptr);
    engine::VariableAt(kAmdIndex)->HiiHandle = m->Get<emu::board::ConfigDriverState>()->hiiHandle;

    ASSERT_EQ(engine::AttachAmdSetupMembers(), EFI_SUCCESS);
    engine::RunHook(engine::HookId::SetupStartHook);
    for (uint8_t ext : {0, 1, 7}) EXPECT_EQ(engine::AmdSetupLoadedForModel(ext), ext == model.loadedModel) << int(ext);
    EXPECT_FALSE(engine::AmdSetupLoadedForModel(2));
    const engine::VariableCacheEntry& e = engine::gVariableCache.entries[kAmdIndex];
    Bytes loaded = e.Data ? Bytes(e.Data, e.Data + e.Size) : Bytes();
    EXPECT_EQ(loaded, model.loadedModel >= 0 ? setup::AmdSetupDefaults() : Bytes());

    engine::RunHook(engine::HookId::BeforeSetupResetHook);
    EXPECT_EQ(engine::LastAmdSetupReadStatus(), model.readBeforeReset ? EFI_SUCCESS : EFI_NOT_STARTED);
    if (model.readBeforeReset) {
      m->nvram().Set(u"AmdSetup", &kAmdSetupGuid, 0, 0, nullptr);
      engine::RunHook(engine::HookId::BeforeSetupResetHook);
      EXPECT_EQ(engine::LastAmdSetupReadStatus(), EFI_NOT_FOUND);
    }
  }
  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

INSTANTIATE_TEST_SUITE_P(EmulatedProcessors, AmdSetup,
                         ::testing::Values(Model{"amd-zen2", 7, true}, Model{"amd-zen1", 0, false},
                                           Model{"amd-raven", 1, false}, Model{"intel-core", -1, false}),
                         [](const ::testing::TestParamInfo<Model>& p) {
                           std::string name = p.param.cpu;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(AmdSetupMembers, AttachToTheirTableNames) {
  fwtest::TestMachine m;  // a fresh product: nothing attached yet
  ASSERT_EQ(engine::AttachAmdSetupMembers(), EFI_SUCCESS);
  for (auto f : {engine::HookFunction::LoadAmdSetupForModel0, engine::HookFunction::LoadAmdSetupForModel1,
                 engine::HookFunction::LoadAmdSetupForModel7, engine::HookFunction::ReadAmdSetupBeforeReset}) {
    engine::HookFn fn = engine::ResolveHookFunction(f);
    EXPECT_EQ(fn.form, engine::HookForm::Plain);
    EXPECT_TRUE(fn.IsSet()) << engine::HookFunctionName(f);
  }
}

}  // namespace
