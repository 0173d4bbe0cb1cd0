#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_menu.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "engine/boot/boot_options_internal.h"
#include "engine/boot/legacy_bios.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/post/bgrt.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "gfx/decode/bmp_decode.h"
#include "platform/hw.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/board/console_control.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/system_table.h"

namespace engine {

UINT8 gSetupOnlyBootFlow;
UINT64 gBootFlowDepth;
UINT8 gSetupRunning;
UINT8 gSetupEntryChecksRan;

namespace {

// Signals to other firmware modules at the points of the flow.
// Variables read by the flow.
// Protocols.

constexpr UINTN kSetupVariableSize = 456;
constexpr UINT16 kDefaultTimeout = 10;
constexpr UINT64 kTick = 1000000;  // 100 ms in 100 ns units

BootFlowServices gServices;

// The boot flows and what the engine does for each.
BootFlowRow gBootFlowTable[] = {
    // value, class, subclass, form, -, message, time-out, select, keep, not started, launch, no setup, -, function
    {kBootFlowNormal, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0, {}, nullptr},
    {kBootFlowFirmwareUpdate, 1, 0, 0x2714, {}, 0, 0, 1, 1, 0, 0, 0, {}, nullptr},
    {kBootFlowFirmwareUpdate2, 1, 0, 0x2714, {}, 0, 0, 1, 1, 0, 0, 0, {}, nullptr},
    {kBootFlowSetupPage1, 0xF00C, 0, 1, {}, 0, 0, 1, 0, 0, 1, 0, {}, nullptr},
    {kBootFlowSetupPage2, 0x40, 0, 1, {}, 0, 0, 1, 1, 0, 1, 0, {}, nullptr},
    {kBootFlowSetupPage9, 0x79, 0, 1, {}, 0, 0, 1, 1, 0, 1, 0, {}, nullptr},
    {kBootFlowEnterSetup, 1, 0, 0x2714, {}, 0, 0, 1, 1, 0, 1, 0, {}, nullptr},
    {kBootFlowPicture, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0, {}, ShowBootFlowPicture},
    {kBootFlowHotKeyOption, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0, {}, BootHotKeyOption},
    {kBootFlowBootMenu, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0, {}, RequestBootMenuFlow},
    {kBootFlowProviderHotKey, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0, {}, nullptr},
    {kBootFlowNoSetup, 0, 0, 0, {}, 0, 0, 0, 1, 1, 0, 1, {}, nullptr},
    {kBootFlowSingleBoot, 0, 0, 0, {}, 0, 0, 0, 1, 0, 1, 1, {}, MarkSingleBootFlow},
    {kBootFlowTableEnd, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, {}, nullptr},
};

// The message box a flow's row shows, and its closing timer.
VOID* gBootFlowMessage;
EFI_EVENT gBootFlowMessageTimer;

// How the last setup step went: not asked for, setup ran, setup cannot be
// shown (no graphical setup), or asked for but refused at the password's
// access level.
enum class SetupEntry { NotRequested, Ran, Unavailable, Refused };

UINT32 ReadVariable32(const CHAR16* name, const EFI_GUID& guid) {
  UINTN size = 0;
  UINT8* data = ReadEngineVariable(name, guid, &size);
  UINT32 v = data && size >= 4 ? fw::LoadUnaligned<UINT32>(data) : 0;
  FreePoolAndNull(&data);
  return v;
}

// The flow the stored variables ask for: a nonzero TPMBootFlow, else
// BootFlow.
UINT32 StoredFlow() {
  UINT32 tpm = ReadVariable32(u"TPMBootFlow", kTpmBootFlowGuid);
  return tpm ? tpm : ReadBootFlowVariable();
}

UINT32 AccessLevel() { return gServices.PasswordAccessLevel ? gServices.PasswordAccessLevel() : 0; }
bool UserPassword() { return gServices.UserPasswordInstalled && gServices.UserPasswordInstalled(); }
bool AdminPassword() { return gServices.AdminPasswordInstalled && gServices.AdminPasswordInstalled(); }

void PollKeys() { RunHookWithData(HookId::PostKeyPollHook, nullptr, 0); }

// Lets the console input run its own polling (timers are delivered while
// the firmware is polled).
void PollConsole() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = fw::gSystemTable ? fw::gSystemTable->ConIn : nullptr;
  if (in && in->WaitForKey) fw::gBootServices->CheckEvent(in->WaitForKey);
}

// Waits for the next tick of a periodic timer or a key, whichever comes
// first (without the tick: polls once).
void WaitForTickOrKey(EFI_EVENT tick) {
  if (!tick) {
    PollConsole();
    return;
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = fw::gSystemTable->ConIn;
  EFI_EVENT events[2] = {tick, in ? in->WaitForKey : nullptr};
  UINTN index = 0;
  fw::gBootServices->WaitForEvent(events[1] ? 2 : 1, events, &index);
}

VOID EFIAPI SetFlagNotify(EFI_EVENT, VOID* flag) {
  if (flag) *static_cast<volatile UINT8*>(flag) = 1;
}

VOID EFIAPI CloseBootFlowMessage(EFI_EVENT event, VOID*) {
  if (gBootFlowMessage && gServices.CloseMessage) gServices.CloseMessage(gBootFlowMessage);
  gBootFlowMessage = nullptr;
  if (event == gBootFlowMessageTimer) gBootFlowMessageTimer = nullptr;
  if (event) fw::gBootServices->CloseEvent(event);
}

// A row's message box, closed by a timer after its time-out.
void ShowRowMessage(const BootFlowRow* row) {
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (!EFI_ERROR(LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control)))
    control->SetMode(control, EfiConsoleControlScreenText);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = fw::gSystemTable->ConOut;
  if (out) {
    out->Reset(out, FALSE);
    UINTN columns = 0, rows = 0;
    QueryConsoleTextMode(&columns, &rows);
    SetTextScreenSize(columns, rows);
    ClearTextScreen();
  }
  if (!gServices.ShowMessage) return;
  if (gBootFlowMessage && gServices.CloseMessage) gServices.CloseMessage(gBootFlowMessage);
  gBootFlowMessage = gServices.ShowMessage(row->Message);
  if (row->MessageTimeout) {
    CloseEventAndNull(&gBootFlowMessageTimer);
    CreateTimerEvent(&gBootFlowMessageTimer, CloseBootFlowMessage, nullptr, TimerRelative,
                     UINT64(row->MessageTimeout) * 10000000ull, TPL_CALLBACK);
  }
}

// The timeout in seconds (variable index 2); a missing one is stored as 10.
// Without setup data the firmware's "Timeout" variable serves.
UINT16 ReadTimeout() {
  UINTN size = 0;
  UINT8* data = GetVariableByIndex(kVarBootTimeout, &size);
  if (data && size >= 2) {
    UINT16 v = fw::LoadUnaligned<UINT16>(data);
    FreePoolAndNull(&data);
    return v;
  }
  FreePoolAndNull(&data);
  UINT16 v = kDefaultTimeout;
  if (SetVariableByIndex(kVarBootTimeout, &v, sizeof v) != EFI_INVALID_PARAMETER) return v;
  data = ReadEngineVariable(u"Timeout", kEfiGlobalVariableGuid, &size);
  if (data && size >= 2)
    v = fw::LoadUnaligned<UINT16>(data);
  else
    WriteEngineVariable(u"Timeout", kEfiGlobalVariableGuid, kVarNvBsRt, sizeof v, &v);
  FreePoolAndNull(&data);
  return v;
}

// The stored size of the password record (variable index 5).
UINTN PasswordRecordSize() {
  UINTN size = 0;
  UINT8* data = GetVariableByIndex(kVarPasswords, &size);
  FreePoolAndNull(&data);
  return size;
}

// The working variable cache, built again when setup's working data was
// released.
void EnsureVariableCache() {
  if (!gVariableCache.entries) LoadVariableCache(&gVariableCache, nullptr);
}

// BootNext is for one boot: it is deleted before that boot, whatever
// attributes it was stored with (attributes 0 and size 0 delete any
// variable), and it must be gone: one that stays would boot at every boot,
// so it is reported and not booted. True when it is gone.
bool DeleteBootNext() {
  CHAR16* name = const_cast<CHAR16*>(u"BootNext");
  EFI_GUID* guid = fw::GuidPtr(kEfiGlobalVariableGuid);
  EFI_STATUS status = fw::gRuntimeServices->SetVariable(name, guid, 0, 0, nullptr);
  UINTN size = 0;
  if (fw::gRuntimeServices->GetVariable(name, guid, nullptr, &size, nullptr) == EFI_NOT_FOUND) return true;
  CHAR8 line[96];
  EngineAsciiSPrint(line, sizeof line, "Boot flow: BootNext could not be deleted (%r): not booted",
                    EFI_ERROR(status) ? status : EFI_DEVICE_ERROR);
  EngineReportDebugText(line);
  return false;
}

// Writes the "No option to boot to." text and waits for a key; the key is
// left to the key poll and dropped afterwards. Over the quiet-boot logo
// the text would never be seen: the logo goes first, to a clear screen.
void SayNothingToBootAndWait() {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (LeaveGraphicsMode() && st->ConOut) {
    st->ConOut->ClearScreen(st->ConOut);
    NoteConsoleCleared();
  }
  CHAR16* text = EngineText(fw::str::kStrNoOptionToBoot, u"No option to boot to.\r\n\r\n\r");
  if (st->ConOut && text) st->ConOut->OutputString(st->ConOut, text);
  FreePoolAndNull(&text);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = st->ConIn;
  UINTN index = 0;
  EFI_EVENT wait = in ? in->WaitForKey : nullptr;
  if (!wait || EFI_ERROR(fw::gBootServices->WaitForEvent(1, &wait, &index))) {
    // Without a console input to wait on, do not spin.
    fw::gBootServices->Stall(1000000);
  }
  PollKeys();
  if (in) {
    EFI_INPUT_KEY key;
    for (UINTN i = 0; i < 64 && !EFI_ERROR(in->ReadKeyStroke(in, &key)); ++i) {
    }
  }
}

// The setup step: enters the graphical setup when it is asked for and the
// password given allows it.
SetupEntry EnterSetup(EFI_STATUS* result) {
  if (AccessLevel() == 1 && gEnterSetupRequest) {
    gEnterSetupRequest = 0;
    return SetupEntry::Refused;
  }
  if (!gEnterSetupRequest) return SetupEntry::NotRequested;
  gPostMessagesEnabled = 0;
  if (gEngineState != kEngineBootMenuRequest) gEngineState = kEngineSetup;
  if (fw::gSystemTable->ConIn) fw::gSystemTable->ConIn->Reset(fw::gSystemTable->ConIn, FALSE);
  EnsureVariableCache();
  EFI_STATUS status = RunGraphicalSetup();
  *result = status;
  SignalProtocolEvent(&kSetupLeftGuid);
  gPostMessagesEnabled = 1;
  // Setup is left: the flow decides again (and consoles that arrive now
  // are taken, as before setup).
  gEngineState = kEngineBootFlow;
  // The request is served; a new one comes from the keys or the flow.
  gEnterSetupRequest = 0;
  return status == EFI_NOT_FOUND ? SetupEntry::Unavailable : SetupEntry::Ran;
}

// The boot prompt of the platform, when it has one.
void RunPlatformPrompt() {
  SignalProtocolEvent(&kBeforePromptGuid);
  BOOT_PROMPT_PROTOCOL* prompt = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootPromptProtocolGuid, &prompt))) return;
  UINT8 setup[kSetupVariableSize] = {};
  bool setupRead = false;
  if (ReadBootFlowVariable() == kBootFlowSingleBoot) {
    UINTN size = sizeof setup;
    setupRead = !EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"Setup"),
                                                             fw::GuidPtr(kSetupVariableGuid), nullptr, &size, setup));
    if (setupRead && setup[4] && setup[5] != 2 && prompt->Refresh) prompt->Refresh();
    prompt->Flag1 = 0;
  } else if (prompt->Refresh) {
    prompt->Refresh();
  }
  BOOT_PROMPT_CHECK_PROTOCOL* check = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootPromptCheckProtocolGuid, &check)) || !check->Check ||
      EFI_ERROR(check->Check(prompt)))
    return;
  if (!(prompt->Flag1 == 1 || prompt->Flag2 == 1 || (setupRead && setup[366] == 1 && setup[365] == 11))) return;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  LocateProtocolAs(kEfiGraphicsOutputProtocolGuid, &gop);
  ClearGraphicsScreen(gop);
  MarkBgrtNotDisplayed();
  UINT8 answer = 0;
  EFI_STATUS status = prompt->Prompt ? prompt->Prompt(&answer) : EFI_UNSUPPORTED;
  if (status == BOOT_PROMPT_ENTER_SETUP || answer == 1) {
    gEnterSetupRequest = 1;
    gBootFlowRequest = 0;
    WriteBootFlowVariable(0);
  }
  UINT8 flag[2] = {};
  UINTN size = sizeof flag;
  UINT32 attributes = 0;
  if (!EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"CMOSfailflag"), fw::GuidPtr(kCmosFailFlagGuid),
                                                   &attributes, &size, flag)) &&
      size == 2 && flag[1] == 1) {
    flag[1] = 0;
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"CMOSfailflag"), fw::GuidPtr(kCmosFailFlagGuid), kVarNvBsRt,
                                      sizeof flag, flag);
  }
}

// The boot flow from the setup step on (steps after the wait); returns
// only to abandon or, for a nested call, at once.
EFI_STATUS BootLoop(EFI_STATUS result, EFI_TPL caller);

EFI_STATUS Leave(EFI_STATUS status, EFI_TPL caller) {
  if (caller > TPL_APPLICATION) fw::gBootServices->RaiseTPL(caller);
  return status;
}

EFI_STATUS Abandon(EFI_STATUS status, EFI_TPL caller) {
  AbandonBootFlow();
  return Leave(status, caller);
}

// The category bits of a load option's attributes (0: a boot option).
constexpr UINT32 kLoadOptionCategoryMask = 0x00001F00;

// The number of leading BootOrder entries whose option is active.
UINTN ActiveLeadingEntries(const UINT16* order, UINTN count) {
  UINTN n = 0;
  while (n < count) {
    const BootOptionInfo* o = FindBootOption(order[n]);
    if (!o || !(o->Attributes & kLoadOptionActive)) break;
    ++n;
  }
  return n;
}

// A legacy option whose group in LegacyDevOrder is unusable, or whose
// first device is disabled, is passed over.
bool LegacyOptionBootable(const BootOptionInfo& option) {
  UINTN size = 0;
  UINT8* image = LegacyDevOrderCopy(&size);
  LegacyGroup group;
  bool ok = image && ReadLegacyGroup(image, size, option.LegacyGroupOffset, &group) == GroupRead::Ok &&
            group.DeviceCount && !(LegacyGroupEntry(image, group, 0) & 0xFF00);
  FreePoolAndNull(&image);
  return ok;
}

EFI_STATUS BootLoop(EFI_STATUS result, EFI_TPL caller) {
  SetupEntry setup = SetupEntry::NotRequested;
  bool enterSetup = true;  // the first pass starts at the setup step
  for (;;) {
    if (enterSetup) setup = EnterSetup(&result);
    enterSetup = false;
    // Nested calls end here.
    if (gBootFlowDepth != 1) {
      --gBootFlowDepth;
      return result;
    }
    if (gSetupOnlyBootFlow) {
      // The flow refused booting: setup again each time it is left. When
      // setup cannot be entered at all the flow goes back to the boot
      // manager.
      if (setup == SetupEntry::Unavailable || setup == SetupEntry::Refused) return Abandon(EFI_UNSUPPORTED, caller);
      gEnterSetupRequest = 1;
      enterSetup = true;
      continue;
    }
    if (PasswordRecordSize() < kPasswordRecordSize && gServices.LoadSetupDefaults) {
      result = gServices.LoadSetupDefaults();
      if (gServices.ExitSetupEngine) gServices.ExitSetupEngine(result);
    }
    gEngineState = kEngineBooting;
    RunHook(HookId::BootDefaultOrderHook);
    UINTN nextSize = 0;
    UINT8* next = ReadEngineVariable(u"BootNext", kEfiGlobalVariableGuid, &nextSize);
    if (next && nextSize == 2) {
      UINT16 number = fw::LoadUnaligned<UINT16>(next);
      FreePoolAndNull(&next);
      if (DeleteBootNext()) {
        if (gBootFlowRequest == kBootFlowSingleBoot) return Abandon(result, caller);
        BootOptionByNumber(number, nullptr, 0);
      }
    }
    FreePoolAndNull(&next);

    UINTN orderCount = 0;
    UINT16* order = ReadOrderVariable(u"BootOrder", &orderCount);
    const UINTN n = ActiveLeadingEntries(order, orderCount);
    if (n == 0) {
      result = BootRemovableMediaFallback();
      while (result == EFI_NOT_STARTED) {
        SayNothingToBootAndWait();
        if (gEnterSetupRequest) {
          enterSetup = true;
          break;
        }
        result = BootRemovableMediaFallback();
        gBootFlowRequest = 0;
      }
      FreePoolAndNull(&order);
      if (enterSetup) continue;
    } else {
      bool first = true;
      bool again = false;
      for (UINTN i = 0; i < n && !enterSetup; i = again ? 0 : i + 1) {
        again = false;
        const BootOptionInfo* option = FindBootOption(order[i]);
        bool tried = false;
        // An application option (category other than boot, such as a
        // firmware's own menu) is not part of the normal boot.
        if (option && (option->Attributes & kLoadOptionActive) && !(option->Attributes & kLoadOptionCategoryMask) &&
            (!IsLegacyOption(*option) || LegacyOptionBootable(*option))) {
          result = BootOptionByNumber(order[i], &order[i], n - i);
          tried = true;
        }
        if (tried && first) {
          first = false;
          SignalProtocolEvent(&kFirstBootAttemptGuid);
          if (gBootFlowRequest == kBootFlowSingleBoot) {
            FreePoolAndNull(&order);
            return Abandon(result, caller);
          }
        }
        if (i + 1 == n) {
          result = BootRemovableMediaFallback();
          if (result != EFI_NOT_STARTED) break;
          PollKeys();
          PollConsole();
          if (gEnterSetupRequest)
            enterSetup = true;
          else
            again = true;
        }
      }
      FreePoolAndNull(&order);
      if (enterSetup) continue;
    }
    // Nothing booted.
    if (AccessLevel() != 1) {
      gEnterSetupRequest = 1;
      setup = EnterSetup(&result);
    } else {
      // Setup is closed at this access level; the legacy BIOS may still
      // boot by its own priorities from the first legacy option.
      for (UINTN i = 0; i < gBootOptionCount; ++i)
        if (IsLegacyOption(gBootOptions[i]) && LocateLegacyBios()) {
          BootOptionByNumber(gBootOptions[i].OptionNumber, nullptr, 0);
          break;
        }
      setup = EnterSetup(&result);
    }
    if (setup != SetupEntry::Ran) {
      // Setup could not be shown: say so and wait for the user rather
      // than retrying without end.
      SayNothingToBootAndWait();
      if (gEnterSetupRequest) enterSetup = true;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

BootFlowRow* BootFlowTable() { return gBootFlowTable; }

BootFlowRow* FindBootFlowRow(UINT32 value) {
  for (BootFlowRow* row = gBootFlowTable; row->Value != kBootFlowTableEnd; ++row)
    if (row->Value == value) return row;
  return nullptr;
}

void AttachBootFlowServices(const BootFlowServices& services) { gServices = services; }
const BootFlowServices& GetBootFlowServices() { return gServices; }

UINT32 ReadBootFlowVariable() { return ReadVariable32(u"BootFlow", kBootFlowVariableGuid); }

EFI_STATUS WriteBootFlowVariable(UINT32 flow) {
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  return fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BootFlow"), fw::GuidPtr(kBootFlowVariableGuid),
                                           EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof flow, &flow);
}

UINT32 BootTimeoutTicks(UINT16 seconds) {
  if (seconds == 0xFFFF) return kWaitForever;
  if (seconds >= 6553) return 0xFFFE;
  return UINT32(seconds) * 10;
}

EFI_STATUS AbandonBootFlow() {
  gBootFlowRequest = 0;
  gSetupOnlyBootFlow = 0;
  if (gBootFlowDepth) --gBootFlowDepth;
  return WriteBootFlowVariable(0);
}

void SelectBootFlowPage(const BootFlowRow* row) {
  if (!row) return;
  // The flow asks for setup at this page; without the page setup opens at
  // its own start page.
  if (gServices.SelectSetupStartPage) gServices.SelectSetupStartPage(row->Class, row->Subclass, row->FormId);
  gEnterSetupRequest = 1;
}

EFI_STATUS RunBootFlowAction() {
  const BootFlowRow* row = FindBootFlowRow(StoredFlow());
  if (!row) return EFI_SUCCESS;
  EFI_STATUS result = row->Function ? row->Function(row) : EFI_SUCCESS;
  if (!row->KeepResult) result = EFI_UNSUPPORTED;
  if (row->Message) ShowRowMessage(row);
  if (row->SelectPage && row->Class) SelectBootFlowPage(row);
  if (row->NoSetup) {
    gEnterSetupRequest = 0;
    result = EFI_NOT_STARTED;
  }
  return result;
}

EFI_STATUS BootRemovableMediaFallback() {
  const BootFlowRow* row = FindBootFlowRow(StoredFlow());
  if (!row) return EFI_SUCCESS;
  if (row->Class) {
    SelectBootFlowPage(row);
    return EFI_NOT_STARTED;
  }
  EFI_STATUS result = row->FallbackNotStarted ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  if (row->FallbackLaunch) {
    LaunchFileOnAnyFileSystem(kRemovableMediaBootFile);
    SignalProtocolEvent(&kRemovableMediaTriedGuid);
    LaunchFvFile(kBuiltInShellFile);
  }
  return result;
}

EFI_STATUS ShowBootFlowPicture(const BootFlowRow*) {
  BOOT_FLOW_PICTURE_PROTOCOL* picture = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBootFlowPictureProtocolGuid, &picture);
  if (EFI_ERROR(status)) return status;
  if (!picture->GetPicture) return EFI_UNSUPPORTED;
  UINTN x = 0, y = 0, size = 0;
  VOID* bytes = nullptr;
  status = picture->GetPicture(picture, &x, &y, &bytes, &size);
  if (EFI_ERROR(status)) return status;
  if (bytes && size >= 2 && static_cast<const UINT8*>(bytes)[0] == 'B' && static_cast<const UINT8*>(bytes)[1] == 'M') {
    // Without a screen the picture is not shown, and the platform is not
    // told that it was.
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
    LocateProtocolAs(kEfiGraphicsOutputProtocolGuid, &gop);
    if (!gop || !gop->Mode || !gop->Mode->Info || !gop->Blt) return EFI_NOT_READY;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
    UINTN pixelBytes = 0, height = 0, width = 0;
    status = gfx::DecodeBmp(bytes, size, &pixels, &pixelBytes, &height, &width);
    if (EFI_ERROR(status)) return status;
    // Placed at the position the platform gave, clipped to the screen.
    const UINTN screenWidth = gop->Mode->Info->HorizontalResolution;
    const UINTN screenHeight = gop->Mode->Info->VerticalResolution;
    if (x < screenWidth && y < screenHeight) {
      UINTN w = width < screenWidth - x ? width : screenWidth - x;
      UINTN h = height < screenHeight - y ? height : screenHeight - y;
      status = gop->Blt(gop, pixels, EfiBltBufferToVideo, 0, 0, x, y, w, h, width * sizeof *pixels);
    }
    FreePoolAndNull(&pixels);
    if (EFI_ERROR(status)) return status;
  }
  return picture->Shown ? picture->Shown(picture) : EFI_SUCCESS;
}

EFI_STATUS BootHotKeyOption(const BootFlowRow*) {
  if (gHotKeyBootOption == ~0ull) return EFI_NOT_FOUND;
  return BootOptionByNumber(static_cast<UINT16>(gHotKeyBootOption), nullptr, 0);
}

EFI_STATUS RequestBootMenuFlow(const BootFlowRow*) {
  const bool user = UserPassword(), admin = AdminPassword();
  if (!((user && !admin) || (user && admin && AccessLevel() == 1))) {
    gEngineState = kEngineBootMenuRequest;
    gEnterSetupRequest = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS MarkSingleBootFlow(const BootFlowRow*) {
  gBootFlowRequest = kBootFlowSingleBoot;
  return EFI_SUCCESS;
}

EFI_STATUS RunGraphicalSetup() {
  if (gServices.CancelAuxiliaryPostTimer) gServices.CancelAuxiliaryPostTimer();
  gSetupRunning = 1;
  if (gServices.UpdateVersionStrings) gServices.UpdateVersionStrings();
  // The graphical setup runs only with its pointer device, and only when
  // the graphical front end attached its session. The setup-entry checks
  // (the setup password first) are the session's: they run before
  // anything of the setup pages is built, and count as done only once
  // they passed.
  GuiPointerProtocol* pointer = nullptr;
  EFI_STATUS status = EFI_NOT_FOUND;
  if (!EFI_ERROR(LocateProtocolAs(kGuiPointerProtocolGuid, &pointer)) && gServices.RunGuiSession)
    status = gServices.RunGuiSession(fw::gImageHandle, fw::gSystemTable);
  gSetupRunning = 0;
  return status;
}

EFI_STATUS EFIAPI RunBootFlow(VOID) {
  if (!fw::gBootServices || !fw::gRuntimeServices || !fw::gSystemTable) return EFI_NOT_READY;
  // A call made while the graphical setup runs (from a driver's callback)
  // would enter the setup's singletons again.
  if (gSetupRunning) return EFI_ALREADY_STARTED;
  ++gBootFlowDepth;
  if (gBootFlowDepth != 1) {
    gEnterSetupRequest = 1;
    return BootLoop(EFI_UNSUPPORTED, TPL_APPLICATION);
  }
  // Whether this flow refuses booting is decided afresh (an earlier flow
  // that refused was abandoned).
  gSetupOnlyBootFlow = 0;
  UINTN size = 0;
  UINT8* update = ReadEngineVariable(u"EnterKyUpdate", kEnterKyUpdateGuid, &size);
  if (update && size >= 1 && update[0] == 1) gBootFlowRequest = kBootFlowFirmwareUpdate;
  FreePoolAndNull(&update);

  RunHook(HookId::BootFlowStartHook);
  if (gServices.PostScreenDrawn && gServices.DrawPostScreen && !gServices.PostScreenDrawn()) gServices.DrawPostScreen();
  EnsureVariableCache();
  // The POST key timer stops (closed and forgotten) for the flow's own polls.
  CloseEventAndNull(&gPostKeyTimer);

  if (!gEnterSetupRequest && ReadBootFlowVariable() == kBootFlowSingleBoot && (hw::In8(hw::kKbcStatusPort) & 1)) {
    // A key is waiting in the keyboard controller: give the key poll a
    // second to see it.
    EFI_EVENT timer = nullptr;
    CreateTimerEvent(&timer, RunPostKeyHook, nullptr, TimerPeriodic, kTick, TPL_CALLBACK);
    hw::Out8(hw::kPostCodePort, hw::In8(hw::kKbcStatusPort));
    fw::gBootServices->Stall(1000000);
    PollKeys();
    CloseEventAndNull(&timer);
  }

  const EFI_TPL caller = fw::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  fw::gBootServices->RestoreTPL(TPL_APPLICATION);
  // The POST password prompt the console notification could not show.
  RunPendingPostPasswordCheck();
  if (gServices.RunPendingHddSecurity) gServices.RunPendingHddSecurity();
  EnumerateBootOptions();
  BuildLanguageList();
  if (gServices.UpdateSetupTitleStrings) gServices.UpdateSetupTitleStrings();
  gEngineState = kEngineBootFlow;

  const UINT32 ticks = BootTimeoutTicks(ReadTimeout());
  bool forever = ticks == kWaitForever;
  volatile UINT8 waitOver = !forever && ticks == 0;
  PollKeys();

  if (gBootFlowRequest || gEnterSetupRequest) {
    UINT32 stored = ReadBootFlowVariable();
    if (stored == kBootFlowSingleBoot) {
      if (gBootFlowRequest == kBootFlowSingleBoot && !gEnterSetupRequest)
        gBootFlowRequest = 0;
      else
        return Abandon(EFI_UNSUPPORTED, caller);
    } else if (stored) {
      gBootFlowRequest = 0;
    } else {
      WriteBootFlowVariable(gBootFlowRequest);
    }
  }
  RunPlatformPrompt();

  EFI_STATUS result = RunBootFlowAction();
  if (result == EFI_UNSUPPORTED) {
    forever = true;
    gSetupOnlyBootFlow = 1;
  } else if (result == EFI_NOT_STARTED) {
    waitOver = 1;
  }
  if (gBootFlowRequest == kBootFlowSingleBoot) {
    if (AccessLevel() == 0 && UserPassword()) return Abandon(EFI_UNSUPPORTED, caller);
  } else {
    gBootFlowRequest = 0;
  }

  EFI_EVENT timeout = nullptr;
  if (!forever && !waitOver)
    CreateTimerEvent(&timeout, SetFlagNotify, const_cast<UINT8*>(&waitOver), TimerRelative, UINT64(ticks) * kTick,
                     TPL_CALLBACK);
  SignalProtocolEvent(&kWaitStartsGuid);
  // The wait runs in 100 ms ticks: each pass polls the keys and runs the
  // wait-loop hook, and between passes the processor waits for the next
  // tick or a key instead of spinning.
  EFI_EVENT tick = nullptr;
  CreateTimerEvent(&tick, nullptr, nullptr, TimerPeriodic, kTick, TPL_CALLBACK);
  while (!waitOver) {
    if (gEnterSetupRequest || gBootFlowRequest) break;
    PollKeys();
    RunHook(HookId::BootWaitLoopHook);
    if (waitOver || gEnterSetupRequest || gBootFlowRequest) break;
    WaitForTickOrKey(tick);
  }
  CloseEventAndNull(&tick);
  SignalProtocolEvent(&kWaitEndedGuid);
  CloseEventAndNull(&timeout);
  if (!gSetupOnlyBootFlow && gBootFlowRequest) {
    WriteBootFlowVariable(gBootFlowRequest);
    RunBootFlowAction();
  }
  return BootLoop(result, caller);
}

EFI_STATUS AttachBootPathHookMembers() {
  AttachBootMenuHookMembers();
  return AttachHookFunction(HookFunction::SelectPreferredDisplayMode,
                            static_cast<HookPlainFn>(SelectPreferredDisplayMode));
}

}  // namespace engine
