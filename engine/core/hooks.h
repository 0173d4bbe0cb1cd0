// The engine's hooks: at 39 fixed points the engine runs a hook by its
// id, and a hook is an ordered list of functions. The table of hooks, with
// each hook's call form, its default and its members in call order, is
// fixed when the program is built (hook_table.cpp shows all of it).
//
// Hook ids are the 32-bit values 0xFFFF0000 + n, n from 0x01 to 0x27;
// some board documents write only the number n (0x01, 0x0A, 0x1E), which
// is the same hook. HookId holds the full value.
//
// Members are named in the table by HookFunction, so the table keeps its
// order wherever the functions live: the engine and the board's front end
// attach their functions to those names when they start
// (AttachHookFunction). A member whose function is not attached is skipped.
//
// Dispatch: when the id is in the table, its members run in table order
// and the default does not run (a hook with no members runs nothing);
// only for an id missing from the table the caller's default runs, once.
#pragma once

#include "engine/core/key_map.h"
#include "uefi/board/key_code_input.h"
#include "uefi/uefi.h"

namespace engine {

// The key record of the key-code input service (defined with the key
// mapping).

enum class HookId : UINT32 {
  PostLogoHook = 0xFFFF0001,
  PostPasswordHook = 0xFFFF0002,
  EnterSetupHook = 0xFFFF0003,
  BootDefaultOrderHook = 0xFFFF0004,
  EngineInitHook = 0xFFFF0005,
  BootFlowStartHook = 0xFFFF0006,
  KeyMappingHook = 0xFFFF0007,
  PostKeyPollHook = 0xFFFF0008,
  BeforeLegacyBootHook = 0xFFFF0009,
  AfterLegacyBootHook = 0xFFFF000A,
  BeforeUefiBootHook = 0xFFFF000B,
  AfterUefiBootHook = 0xFFFF000C,
  AfterSaveHook = 0xFFFF000D,
  AfterLoadDefaultsHook = 0xFFFF000E,
  BootWaitLoopHook = 0xFFFF000F,
  ObjectHook10 = 0xFFFF0010,
  ObjectHook11 = 0xFFFF0011,
  ObjectHook12 = 0xFFFF0012,
  ObjectHook13 = 0xFFFF0013,
  PasswordEncodeHook = 0xFFFF0014,
  ColorSchemeHook = 0xFFFF0015,
  InvalidKeyHook = 0xFFFF0016,
  AfterUserDefaultsHook = 0xFFFF0017,
  AfterDefaultsBuiltHook = 0xFFFF0018,
  AfterLoadPreviousHook = 0xFFFF0019,
  ValueChangedHook = 0xFFFF001A,
  BootMenuHook = 0xFFFF001B,
  BootMenuBootHook = 0xFFFF001C,
  LoadDefaultsHook = 0xFFFF001D,
  BeforeSetupResetHook = 0xFFFF001E,
  PointerMappingHook = 0xFFFF001F,
  BootMenuSelectHook = 0xFFFF0020,
  PostScreenReadyHook = 0xFFFF0021,
  SetupStartHook = 0xFFFF0022,
  PostScreenRedrawHook = 0xFFFF0023,
  UnusedHook24 = 0xFFFF0024,
  LeaveQuietBootHook = 0xFFFF0025,
  SetupStartLateHook = 0xFFFF0026,
  UnusedHook27 = 0xFFFF0027,
};

inline constexpr UINT32 kHookIdBase = 0xFFFF0000;
inline constexpr UINT32 kHookCount = 0x27;

// The hook's number n (1-0x27) of an id, 0 for a value that is no hook id.
constexpr UINT32 HookNumber(HookId id) {
  UINT32 v = static_cast<UINT32>(id);
  return v > kHookIdBase && v <= kHookIdBase + kHookCount ? v - kHookIdBase : 0;
}

// How a hook's members are called.
enum class HookForm : UINT8 {
  Plain,    // no arguments, no result
  OrByte,   // no arguments; the byte results are ORed together
  Data,     // (data pointer, 64-bit value), no result
  Object,   // (object) -> 64-bit; the last member's result
  Key,      // (key record) -> key action; the last member's result
  Color,    // (15 optional attribute slots) -> status; the last member's
  Pointer,  // (pointer record) -> key action; the last member's result
};

using HookPlainFn = void (*)();
using HookByteFn = UINT8 (*)();
using HookDataFn = void (*)(VOID* data, UINT64 value);
using HookObjectFn = UINT64 (*)(VOID* object);
using HookKeyFn = UINT32 (*)(KeyRecord* record);
using HookColorFn = EFI_STATUS (*)(UINT8* const* slots /* 15 */);
using HookPointerFn = UINT32 (*)(const VOID* pointerRecord);

// A function of some form, or none.
struct HookFn {
  HookForm form = HookForm::Plain;
  union {
    HookPlainFn plain = nullptr;
    HookByteFn byte;
    HookDataFn data;
    HookObjectFn object;
    HookKeyFn key;
    HookColorFn color;
    HookPointerFn pointer;
  };
  bool IsSet() const {
    switch (form) {
      case HookForm::Plain: return plain != nullptr;
      case HookForm::OrByte: return byte != nullptr;
      case HookForm::Data: return data != nullptr;
      case HookForm::Object: return object != nullptr;
      case HookForm::Key: return key != nullptr;
      case HookForm::Color: return color != nullptr;
      case HookForm::Pointer: return pointer != nullptr;
    }
    return false;
  }
};

// Every function the table names: its members and defaults. The first
// three are the engine's own shared functions, always present.
enum class HookFunction : UINT8 {
  DoNothing,          // plain: does nothing
  DoNothingWithData,  // data form: does nothing
  ReturnZero,         // object form: returns 0
  // Boot, POST and setup (engine core)
  DrawPostLogoAndPrompt,
  DrawLargeScreenPrompt,
  SignalConsoleReadyGroup,
  PostPasswordCheck,
  CheckUserPasswordAtPost,
  RegisterHddSecurityNotify,
  SetupPasswordCheck,
  AddPortNamesToBootOptions,
  NotifyOsBootProtocolOnSetup,
  InitPostDefaults,
  InstallPostKeyService,
  MapKeyWithKeyTable,
  PollPostKeys,
  PollPlatformPostService,
  SelectPreferredDisplayMode,
  ClearLegacyMemoryRange,
  StopPostTimers,
  PrepareBootTablesBeforeBoot,
  NotifyBeforeUefiBoot,
  LaunchOsBootManagerFromDisk,
  NotifyAfterUefiBoot,
  IncrementSaveCount,
  RefreshSecureBootKeyState,
  RefreshTpmSetupFields,
  HashPasswordRequest,
  GetDefaultColorScheme,
  ShowTextBbsPopup,
  ShowBootMenuViaBootUi,
  BootMenuChoiceThenOthers,
  MarkAndOpenBootMenu,
  LoadDefaultsHookMember,
  DisableSataFeatureBeforeReset,
  MapPointerEventDefault,
  ResetIfFlashUpdateBootMode,
  PrepareSetupPages,
  InstallDateTimeHandlers,
  RegisterPreSaveCsmCheck,
  // The board's graphical front end
  RunPendingResetRequest,
  DrawLargeScreenLogo,
  RetryLegacyBootGroup,
  ClearCmosFlagBeforeReset,
  ReadAmdSetupBeforeReset,
  LoadAmdSetupForModel0,
  LoadAmdSetupForModel1,
  LoadAmdSetupForModel7,
  InstallSetupServiceProtocol,
  Count
};

// One hook of the table.
struct HookDefinition {
  HookId id;
  const CHAR8* name;
  HookForm form;
  HookFunction defaultFunction;  // what the hook's own runner passes as default
  const HookFunction* members;   // in call order
  UINT8 memberCount;
};

// The table, in ascending id order (kHookCount entries).
const HookDefinition* HookTable();
// The definition of an id, or null when the table has no such hook.
const HookDefinition* FindHookDefinition(HookId id);

// The name and form of a table function.
const CHAR8* HookFunctionName(HookFunction f);
HookForm HookFunctionForm(HookFunction f);

// Binds a function to its table name. EFI_INVALID_PARAMETER for a null
// function, one of the engine's shared functions, or a function whose form
// differs from the one the table calls it with. Attaching again replaces.
EFI_STATUS AttachHookFunction(HookFunction f, HookPlainFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookByteFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookDataFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookObjectFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookKeyFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookColorFn fn);
EFI_STATUS AttachHookFunction(HookFunction f, HookPointerFn fn);
// The function bound to a table name (the shared ones always), or an
// unset HookFn.
HookFn ResolveHookFunction(HookFunction f);

// The members of a hook, for dispatchers of their own (the key, colour
// and pointer mappings). Returns false when the id is not in the table or
// its form differs from `form`.
struct HookMembers {
  const HookFunction* functions = nullptr;
  UINTN count = 0;
};
bool FindHook(HookId id, HookForm form, HookMembers* members);

// The dispatchers. A call whose form does not match the hook's form in the
// table treats the id as missing, so only the default runs.
void CallHook(HookId id, HookPlainFn defaultFn);
void CallHookWithData(HookId id, HookDataFn defaultFn, VOID* data, UINT64 value);
UINT64 CallObjectHook(HookId id, HookObjectFn defaultFn, VOID* object);
// Hook 0x02: the ORed byte results of its members, or the result of
// PostPasswordCheck when the id is missing (0 while that is not attached).
UINT8 RunPostPasswordHook();
// Runs a hook the way its own runner does: with the default the table
// names for it (nothing runs for a default not attached yet).
void RunHook(HookId id);
void RunHookWithData(HookId id, VOID* data, UINT64 value);
// The anchor of PostKeyPollHook and the notify function of the POST key
// timers: runs the hook with (event, context).
VOID EFIAPI RunPostKeyHook(EFI_EVENT event, VOID* context);

// The engine's shared functions.
void DoNothing();
void DoNothingWithData(VOID* data, UINT64 value);
UINT64 ReturnZero(VOID* object);

}  // namespace engine
