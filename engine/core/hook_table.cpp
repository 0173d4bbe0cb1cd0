// The hook table: every hook the engine runs, in id order, with its call
// form, its default and its members in call order. This is the one place
// that shows the whole table; each function named here is attached by the
// part of the program that owns it (AttachHookFunction) when it starts.
//
// Where the default also stands in the list as the first member, it runs
// as a member. PostPasswordHook, BootMenuHook and BootMenuBootHook list
// members other than their default, so their default runs only for an id
// missing from the table, which never happens with this table.
#include "engine/core/hooks.h"
#include "engine/core/key_map.h"

namespace engine {

namespace {

using F = HookFunction;
using enum HookForm;

constexpr F kPostLogo[] = {F::DrawPostLogoAndPrompt, F::RunPendingResetRequest, F::DrawLargeScreenPrompt,
                           F::SignalConsoleReadyGroup, F::DrawLargeScreenLogo};
constexpr F kPostPassword[] = {F::CheckUserPasswordAtPost, F::RegisterHddSecurityNotify};
constexpr F kEnterSetup[] = {F::SetupPasswordCheck, F::AddPortNamesToBootOptions, F::NotifyOsBootProtocolOnSetup};
constexpr F kNothing[] = {F::DoNothing};
constexpr F kEngineInit[] = {F::InitPostDefaults, F::InstallPostKeyService};
constexpr F kKeyMapping[] = {F::MapKeyWithKeyTable};
constexpr F kPostKeyPoll[] = {F::PollPostKeys, F::PollPlatformPostService};
constexpr F kBeforeLegacyBoot[] = {F::DoNothing, F::SelectPreferredDisplayMode, F::ClearLegacyMemoryRange};
constexpr F kAfterLegacyBoot[] = {F::DoNothing, F::RetryLegacyBootGroup};
constexpr F kBeforeUefiBoot[] = {F::StopPostTimers, F::SelectPreferredDisplayMode, F::PrepareBootTablesBeforeBoot,
                                 F::NotifyBeforeUefiBoot, F::LaunchOsBootManagerFromDisk};
constexpr F kAfterUefiBoot[] = {F::DoNothing, F::NotifyAfterUefiBoot};
constexpr F kAfterSave[] = {F::DoNothing, F::IncrementSaveCount};
constexpr F kAfterLoadDefaults[] = {F::DoNothing, F::RefreshSecureBootKeyState, F::RefreshTpmSetupFields};
constexpr F kObject[] = {F::ReturnZero};
constexpr F kPasswordEncode[] = {F::HashPasswordRequest};
constexpr F kColorScheme[] = {F::GetDefaultColorScheme};
constexpr F kAfterLoadPrevious[] = {F::DoNothing, F::RefreshSecureBootKeyState};
constexpr F kBootMenu[] = {F::ShowBootMenuViaBootUi};
constexpr F kBootMenuBoot[] = {F::MarkAndOpenBootMenu};
constexpr F kLoadDefaults[] = {F::LoadDefaultsHookMember};
constexpr F kBeforeSetupReset[] = {F::ClearCmosFlagBeforeReset, F::DoNothing, F::DoNothing,
                                   F::ReadAmdSetupBeforeReset,  F::DoNothing, F::DisableSataFeatureBeforeReset};
constexpr F kPointerMapping[] = {F::MapPointerEventDefault};
constexpr F kBootMenuSelect[] = {F::ResetIfFlashUpdateBootMode, F::DoNothing};
constexpr F kSetupStart[] = {F::PrepareSetupPages, F::InstallDateTimeHandlers, F::LoadAmdSetupForModel0,
                             F::LoadAmdSetupForModel1, F::LoadAmdSetupForModel7};
constexpr F kPostScreenRedraw[] = {F::DoNothing, F::SignalConsoleReadyGroup};
constexpr F kNothingWithData[] = {F::DoNothingWithData};
constexpr F kSetupStartLate[] = {F::DoNothing, F::DoNothing, F::RegisterPreSaveCsmCheck,
                                 F::InstallSetupServiceProtocol};

template <UINTN N>
constexpr HookDefinition Hook(HookId id, const CHAR8* name, HookForm form, F defaultFunction, const F (&members)[N]) {
  return {id, name, form, defaultFunction, members, static_cast<UINT8>(N)};
}
constexpr HookDefinition Hook(HookId id, const CHAR8* name, HookForm form, F defaultFunction) {
  return {id, name, form, defaultFunction, nullptr, 0};
}

using H = HookId;

// id, name, form, default, members. Run by (for orientation):
constexpr HookDefinition kHooks[kHookCount] = {
    // the POST screen with quiet boot on
    Hook(H::PostLogoHook, "PostLogoHook", Plain, F::DrawPostLogoAndPrompt, kPostLogo),
    // the POST screen, through RunPostPasswordHook
    Hook(H::PostPasswordHook, "PostPasswordHook", OrByte, F::PostPasswordCheck, kPostPassword),
    // the setup-entry sequence of the graphical setup, once per boot
    Hook(H::EnterSetupHook, "EnterSetupHook", Plain, F::SetupPasswordCheck, kEnterSetup),
    // the boot flow before BootNext and BootOrder; boot menus left with Esc
    Hook(H::BootDefaultOrderHook, "BootDefaultOrderHook", Plain, F::DoNothing, kNothing),
    // the driver entry
    Hook(H::EngineInitHook, "EngineInitHook", Plain, F::InitPostDefaults, kEngineInit),
    // start of the boot flow
    Hook(H::BootFlowStartHook, "BootFlowStartHook", Plain, F::DoNothing, kNothing),
    // the key mapping
    Hook(H::KeyMappingHook, "KeyMappingHook", Key, F::MapKeyWithKeyTable, kKeyMapping),
    // the boot flow, the POST key timer, the password prompts
    Hook(H::PostKeyPollHook, "PostKeyPollHook", Data, F::PollPostKeys, kPostKeyPoll),
    // a launch, before a legacy boot
    Hook(H::BeforeLegacyBootHook, "BeforeLegacyBootHook", Plain, F::DoNothing, kBeforeLegacyBoot),
    // a launch, after a legacy boot returns
    Hook(H::AfterLegacyBootHook, "AfterLegacyBootHook", Plain, F::DoNothing, kAfterLegacyBoot),
    // a launch, before StartImage
    Hook(H::BeforeUefiBootHook, "BeforeUefiBootHook", Plain, F::StopPostTimers, kBeforeUefiBoot),
    // a launch, after the image returns
    Hook(H::AfterUefiBootHook, "AfterUefiBootHook", Plain, F::DoNothing, kAfterUefiBoot),
    // saving
    Hook(H::AfterSaveHook, "AfterSaveHook", Plain, F::DoNothing, kAfterSave),
    // loading defaults
    Hook(H::AfterLoadDefaultsHook, "AfterLoadDefaultsHook", Plain, F::DoNothing, kAfterLoadDefaults),
    // every pass of the boot-timeout wait
    Hook(H::BootWaitLoopHook, "BootWaitLoopHook", Plain, F::DoNothing, kNothing),
    // (not run)
    Hook(H::ObjectHook10, "ObjectHook10", Object, F::ReturnZero, kObject),
    Hook(H::ObjectHook11, "ObjectHook11", Object, F::ReturnZero, kObject),
    Hook(H::ObjectHook12, "ObjectHook12", Object, F::ReturnZero, kObject),
    Hook(H::ObjectHook13, "ObjectHook13", Object, F::ReturnZero, kObject),
    // every setup-password check and store: (PasswordHashRequest, its size)
    Hook(H::PasswordEncodeHook, "PasswordEncodeHook", Data, F::HashPasswordRequest, kPasswordEncode),
    // the colour scheme
    Hook(H::ColorSchemeHook, "ColorSchemeHook", Color, F::GetDefaultColorScheme, kColorScheme),
    // a popup or prompt that cannot use a key
    Hook(H::InvalidKeyHook, "InvalidKeyHook", Plain, F::DoNothing, kNothing),
    // restoring the user defaults
    Hook(H::AfterUserDefaultsHook, "AfterUserDefaultsHook", Plain, F::DoNothing, kNothing),
    // building the built-in defaults
    Hook(H::AfterDefaultsBuiltHook, "AfterDefaultsBuiltHook", Plain, F::DoNothing, kNothing),
    // loading the previous values
    Hook(H::AfterLoadPreviousHook, "AfterLoadPreviousHook", Plain, F::DoNothing, kAfterLoadPrevious),
    // writing a variable value
    Hook(H::ValueChangedHook, "ValueChangedHook", Plain, F::DoNothing, kNothing),
    // (not run)
    Hook(H::BootMenuHook, "BootMenuHook", Plain, F::ShowTextBbsPopup, kBootMenu),
    // the graphical boot menu
    Hook(H::BootMenuBootHook, "BootMenuBootHook", Plain, F::BootMenuChoiceThenOthers, kBootMenuBoot),
    // the defaults commands: (defaults cache, confirmation message)
    Hook(H::LoadDefaultsHook, "LoadDefaultsHook", Data, F::LoadDefaultsHookMember, kLoadDefaults),
    // the graphical setup ending with a reset pending, before the reset
    Hook(H::BeforeSetupResetHook, "BeforeSetupResetHook", Plain, F::DoNothing, kBeforeSetupReset),
    // the pointer mapping
    Hook(H::PointerMappingHook, "PointerMappingHook", Pointer, F::MapPointerEventDefault, kPointerMapping),
    // before a boot-menu item is launched
    Hook(H::BootMenuSelectHook, "BootMenuSelectHook", Plain, F::DoNothing, kBootMenuSelect),
    // end of the POST screen
    Hook(H::PostScreenReadyHook, "PostScreenReadyHook", Plain, F::DoNothing, kNothing),
    // the graphical setup entering its pages
    Hook(H::SetupStartHook, "SetupStartHook", Plain, F::PrepareSetupPages, kSetupStart),
    // redrawing the POST screen
    Hook(H::PostScreenRedrawHook, "PostScreenRedrawHook", Plain, F::DoNothing, kPostScreenRedraw),
    // (not run)
    Hook(H::UnusedHook24, "UnusedHook24", Data, F::DoNothingWithData, kNothingWithData),
    // TAB leaving the quiet-boot logo
    Hook(H::LeaveQuietBootHook, "LeaveQuietBootHook", Plain, F::DoNothing, kNothing),
    // the graphical setup, right after SetupStartHook
    Hook(H::SetupStartLateHook, "SetupStartLateHook", Plain, F::DoNothing, kSetupStartLate),
    // (not run; no members)
    Hook(H::UnusedHook27, "UnusedHook27", Plain, F::DoNothing),
};

struct FunctionInfo {
  const CHAR8* name;
  HookForm form;
};

constexpr FunctionInfo kFunctions[static_cast<UINTN>(F::Count)] = {
    {"DoNothing", Plain},
    {"DoNothing", Data},
    {"ReturnZero", Object},
    {"DrawPostLogoAndPrompt", Plain},
    {"DrawLargeScreenPrompt", Plain},
    {"SignalConsoleReadyGroup", Plain},
    {"PostPasswordCheck", OrByte},
    {"CheckUserPasswordAtPost", OrByte},
    {"RegisterHddSecurityNotify", OrByte},
    {"SetupPasswordCheck", Plain},
    {"AddPortNamesToBootOptions", Plain},
    {"NotifyOsBootProtocolOnSetup", Plain},
    {"InitPostDefaults", Plain},
    {"InstallPostKeyService", Plain},
    {"MapKeyWithKeyTable", Key},
    {"PollPostKeys", Data},
    {"PollPlatformPostService", Data},
    {"SelectPreferredDisplayMode", Plain},
    {"ClearLegacyMemoryRange", Plain},
    {"StopPostTimers", Plain},
    {"PrepareBootTablesBeforeBoot", Plain},
    {"NotifyBeforeUefiBoot", Plain},
    {"LaunchOsBootManagerFromDisk", Plain},
    {"NotifyAfterUefiBoot", Plain},
    {"IncrementSaveCount", Plain},
    {"RefreshSecureBootKeyState", Plain},
    {"RefreshTpmSetupFields", Plain},
    {"HashPasswordRequest", Data},
    {"GetDefaultColorScheme", Color},
    {"ShowTextBbsPopup", Plain},
    {"ShowBootMenuViaBootUi", Plain},
    {"BootMenuChoiceThenOthers", Plain},
    {"MarkAndOpenBootMenu", Plain},
    {"LoadDefaultsHookMember", Data},
    {"DisableSataFeatureBeforeReset", Plain},
    {"MapPointerEventDefault", Pointer},
    {"ResetIfFlashUpdateBootMode", Plain},
    {"PrepareSetupPages", Plain},
    {"InstallDateTimeHandlers", Plain},
    {"RegisterPreSaveCsmCheck", Plain},
    {"RunPendingResetRequest", Plain},
    {"DrawLargeScreenLogo", Plain},
    {"RetryLegacyBootGroup", Plain},
    {"ClearCmosFlagBeforeReset", Plain},
    {"ReadAmdSetupBeforeReset", Plain},
    {"LoadAmdSetupForModel0", Plain},
    {"LoadAmdSetupForModel1", Plain},
    {"LoadAmdSetupForModel7", Plain},
    {"InstallSetupServiceProtocol", Plain},
};

// The table is checked when the program is built: ids in order, and every
// member and default of the form its hook calls.
constexpr bool TableIsConsistent() {
  for (const FunctionInfo& f : kFunctions)
    if (!f.name) return false;
  for (UINT32 i = 0; i < kHookCount; ++i) {
    const HookDefinition& h = kHooks[i];
    if (static_cast<UINT32>(h.id) != kHookIdBase + 1 + i) return false;
    if (kFunctions[static_cast<UINTN>(h.defaultFunction)].form != h.form) return false;
    for (UINT8 k = 0; k < h.memberCount; ++k)
      if (kFunctions[static_cast<UINTN>(h.members[k])].form != h.form) return false;
  }
  return true;
}
static_assert(TableIsConsistent(), "hook table out of order, a function without a name, or a member of the wrong form");

}  // namespace

const HookDefinition* HookTable() { return kHooks; }

const HookDefinition* FindHookDefinition(HookId id) {
  UINT32 n = HookNumber(id);
  return n ? &kHooks[n - 1] : nullptr;
}

const CHAR8* HookFunctionName(HookFunction f) {
  UINTN i = static_cast<UINTN>(f);
  return i < static_cast<UINTN>(F::Count) ? kFunctions[i].name : nullptr;
}

HookForm HookFunctionForm(HookFunction f) {
  UINTN i = static_cast<UINTN>(f);
  return i < static_cast<UINTN>(F::Count) ? kFunctions[i].form : Plain;
}

}  // namespace engine
