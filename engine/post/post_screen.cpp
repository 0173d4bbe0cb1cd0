/*
 * Puts up the first screen of a boot and turns key presses into requests. DrawPostScreen reads the
 * quiet-boot byte, prints the sign-on into the text window, shows the logo or the text, and starts
 * the key timer last. PollPostKeys reads keys in bursts and passes each burst to DecideKey, which
 * only records what was asked. gQuietBootActive links both halves: while it is not 0, TAB leaves
 * the logo and DrawQuietBootText draws, and it is cleared before the text screen is redrawn here.
 * AttachPostScreenHookMembers must run before the hooks that are to find these members.
 */
#include "engine/post/post_screen.h"
#include "engine/core/console_keys.h"
#include "engine/core/consoles.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "engine/core/firmware_files.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/hot_keys.h"
#include "engine/core/key_map.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/post/bgrt.h"
#include "engine/post/firmware_version.h"
#include "engine/post/logo.h"
#include "engine/post/post_window.h"
#include "engine/post/progress_bar.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/console_control.h"
#include "uefi/board/key_code_input.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/firmware_files.h"
#include "uefi/fwsetup/post_key_service.h"
#include "uefi/fwsetup/variables.h"

namespace engine {

EnginePostFlags gEnginePostFlags;

// Holds the setting byte itself, not just 0 or 1, so test it against 0. DrawPostScreen puts it
// back to 0 when a logo was asked for but there is no graphics output to show it on.
UINT8 gQuietBootActive = 0;
UINT8 gLogoCaptureFlag = 0;

namespace {

constexpr UINT32 kBbsPopupCalled = 0x55AA55AA;

// The prompt drawn over the logo: grey on black, 60 pixels above the
// bottom, centred.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kPromptForeground = {0x98, 0x98, 0x98, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kPromptBackground = {0, 0, 0, 0};
constexpr UINTN kPromptY = 60;
const CHAR16 kPromptFallback[] = u"Please press DEL or F2 to enter UEFI BIOS setting";

constexpr UINTN kLargeScreenWidth = 3840;
constexpr UINTN kLargeScreenHeight = 2160;

// A poll reads at most this many keys, and keeps the first few of each
// burst (keys that arrived together) to match multi-key hot keys.
constexpr UINTN kMaxKeysPerPoll = 16;
// Together with the limit above this bounds one poll: 16 bursts of 1 + 64 keys are at most 1040
// keys, even if a key is held down or a console keeps delivering.
constexpr UINTN kMaxReadsPerBurst = 64;
// Pictures taken from one badging handle at most, so that a driver whose GetImage never reports an
// error cannot hold up the boot.
constexpr UINTN kBadgeLimit = 256;

BOOLEAN gBootMenuMessageShown;
BOOLEAN gSetupMessageShown;
// Set when the check is asked for above TPL_APPLICATION, and cleared before the check is run.
BOOLEAN gPasswordCheckPending;
// Points into the interface of another driver: it is never freed here, and it stays null when
// InstallPostKeyService finds no such protocol.
const UINT8* gPostPasswordGate;
EFI_HANDLE gPostKeyServiceHandle;
EFI_EVENT gReadyToBootEvent;
EFI_EVENT gAuxiliaryPostTimer;  // no code of this system arms it

// Without HDD security in the build the member refuses.
EFI_STATUS EFIAPI RunHddSecurityUnavailable() { return EFI_UNSUPPORTED; }

// Not const, because AttachPostKeyHddSecurity replaces the third member in place. The published
// interface is this object, so users of the protocol see the replacement without a new
// installation.
PostKeyServiceProtocol gPostKeyService = {PollPostHotKeys, StopPostKeyTimer, RunHddSecurityUnavailable};

EFI_SYSTEM_TABLE* St() { return fw::gSystemTable; }

// The current task priority (raised to the top and put back at once).
EFI_TPL CurrentTpl() {
  // UEFI has no call that just reads the priority, but RaiseTPL returns the previous one. The top
  // level is used because raising to a level below the current one is not allowed.
  EFI_TPL old = fw::gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  fw::gBootServices->RestoreTPL(old);
  return old;
}

// Reads one byte of a variable through a stack buffer. Failures also give 0, so a caller cannot
// tell them from a stored 0. The variable may be shorter than bufferSize if it still covers the
// index, but not longer: with size 35 and index 7, 8 bytes are enough, 7 give 0, and 36 do not fit
// the buffer and give 0 too.
UINT8 ReadByteOfVariable(const CHAR16* name, const EFI_GUID& guid, UINTN bufferSize, UINTN index) {
  if (!fw::gRuntimeServices || index >= bufferSize) return 0;
  UINT8 buffer[kPasswordRecordSize] = {};
  if (bufferSize > sizeof buffer) return 0;
  UINTN size = bufferSize;
  EFI_STATUS status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(&guid),
                                                        nullptr, &size, buffer);
  if (EFI_ERROR(status) || size <= index) return 0;
  return buffer[index];
}

using KeySource = ConsoleKeySource;

// With partial keys exposed, a console reports a modifier pressed alone as a record without scan
// code or character. The poll takes such a record as the end of the input.
bool IsEmptyPartialKey(const KeyRecord& k) {
  return (k.KeyToggleState & EFI_KEY_STATE_EXPOSED) && k.ScanCode == SCAN_NULL && k.UnicodeChar == CHAR_NULL;
}

// The '.' that requests setup is the keypad's. A source that cannot tell
// the physical key (physical key 0) is taken at its word.
bool IsKeypadPeriod(const KeyRecord& k) {
  return k.ScanCode == SCAN_NULL && k.UnicodeChar == u'.' && (k.PhysicalKey == EfiKeyPeriod || k.PhysicalKey == 0);
}

// A hot key matches when the keys read together hold every key it names,
// pressed with the modifiers it asks for (in any order: keys pressed
// together arrive in no fixed order). An option of no keys (modifiers
// alone) is never matched: a poll sees no key for a modifier pressed
// alone.
bool HotKeyMatches(const HotKeyInfo& hot, const KeyRecord* keys, UINTN count) {
  // More keys than a burst keeps could never all be found, so such an option is refused before its
  // keys are looked at.
  if (hot.KeyCount == 0 || hot.KeyCount > kHotKeyMaxKeys) return false;
  // The modifiers are taken from the first key of the burst only.
  if (!ShiftStateMatches(keys[0].KeyShiftState, hot.ShiftPattern)) return false;
  // Each named key is searched for in the whole burst, and extra keys do no harm: A, B and C read
  // together still match a hot key of A and B.
  for (UINTN i = 0; i < hot.KeyCount; ++i) {
    bool found = false;
    for (UINTN k = 0; k < count && !found; ++k)
      found = keys[k].ScanCode == hot.Keys[i].ScanCode && keys[k].UnicodeChar == hot.Keys[i].UnicodeChar;
    if (!found) return false;
  }
  return true;
}

// Does the same switch to text as LeaveQuietBoot, but also runs LeaveQuietBootHook and needs no
// check of its own, since DecideKey has seen that the logo is active. The flag goes first, so that
// a hook calling DrawQuietBootText is refused.
void LeaveLogoByTab() {
  gQuietBootActive = 0;
  ClearGraphicsScreen(gEngineGraphicsOutput);
  MarkBgrtNotDisplayed();
  RunHook(HookId::LeaveQuietBootHook);
  RedrawPostScreen();
  EngineReportDebugText("POST: TAB left the quiet-boot logo");
}

// What one key (with the keys that arrived with it) asks for.
void DecideKey(const KeyRecord* keys, UINTN count) {
  const KeyRecord& k = keys[0];
  const bool plain = ShiftStateMatches(k.KeyShiftState, 0);
  if (plain &&
      ((k.UnicodeChar == CHAR_NULL && (k.ScanCode == SCAN_DELETE || k.ScanCode == SCAN_F2)) || IsKeypadPeriod(k))) {
    if (!gEnterSetupRequest) {
      // Shown once, as the boot menu's line is.
      if (!gSetupMessageShown) {
        gSetupMessageShown = TRUE;
        // The string is a pool allocation that belongs to this code. If there is none, the line is
        // left out but the request is still made.
        if (CHAR16* text = GetEngineHiiString(OwnStrings(), fw::str::kStrEnteringSetup)) {
          PrintPostLine(text);
          fw::PoolFree(text);
        }
      }
      EngineReportDebugText("POST: setup requested");
    }
    gEnterSetupRequest = 1;
    return;
  }
  if (plain && k.UnicodeChar == CHAR_NULL && k.ScanCode == SCAN_F8) {
    if (!gBootMenuMessageShown) {
      gBootMenuMessageShown = TRUE;
      if (CHAR16* text = GetEngineHiiString(OwnStrings(), fw::str::kStrEnteringBootMenu)) {
        PrintPostLine(text);
        fw::PoolFree(text);
      }
      EngineReportDebugText("POST: boot menu requested");
    }
    // Outside the test above: a later F8, after the boot flow has taken the first request, asks
    // for the menu again without printing the line again.
    gBootFlowRequest = kBootFlowBootMenu;
    return;
  }
  UINTN hotCount = 0;
  const HotKeyInfo* hot = HotKeys(&hotCount);
  // The list may be null, which the loop condition covers. If two options share a hot key, the
  // earlier one in the list wins.
  for (UINTN i = 0; hot && i < hotCount; ++i) {
    if (!HotKeyMatches(hot[i], keys, count)) continue;
    gBootFlowRequest = kBootFlowHotKeyOption;
    gHotKeyBootOption = hot[i].BootOption;
    CHAR8 line[48];
    // The number is padded to four hex digits: option 0x1A gives "Boot001A". That makes 26
    // characters and a terminator, well within the 48 of the buffer.
    EngineAsciiSPrint(line, sizeof line, "POST: hot key for Boot%04X", hot[i].BootOption);
    EngineReportDebugText(line);
    return;
  }
  if (MatchProviderHotKey(k)) {
    gBootFlowRequest = kBootFlowProviderHotKey;
    return;
  }
  if (k.UnicodeChar == CHAR_TAB && k.ScanCode == SCAN_NULL && gQuietBootActive) LeaveLogoByTab();
}

void PollKeysBody() {
  KeySource source;
  if (!source.Open()) return;
  EFI_SYSTEM_TABLE* st = St();
  // A request that still stands, or a missing console input, ends the poll before any key is read.
  if (!st->ConIn || gEnterSetupRequest || gBootFlowRequest) return;
  // A dialog waiting for a key owns the keys.
  if (gDialogKeyWaits) return;
  for (UINTN n = 0; n < kMaxKeysPerPoll; ++n) {
    KeyRecord keys[kHotKeyMaxKeys];
    if (EFI_ERROR(source.Read(&keys[0])) || IsEmptyPartialKey(keys[0])) return;
    // Keys that came with this one are dropped; the first few of them
    // still count for hot keys of several keys.
    UINTN count = 1;
    // The burst is read to its end even when the array is full. With DEL and F8 in one burst,
    // DecideKey sees DEL first and asks for setup; the F8 is used up and does not come back as a
    // key of its own.
    for (UINTN r = 0; r < kMaxReadsPerBurst; ++r) {
      KeyRecord more;
      if (EFI_ERROR(source.Read(&more)) || IsEmptyPartialKey(more)) break;
      if (count < kHotKeyMaxKeys) keys[count++] = more;
    }
    DecideKey(keys, count);
  }
}

// The check is found through the hook table, so this file does not depend on the password code. If
// nothing of the expected form is attached, the result is 0.
UINT8 RunPostPasswordCheckNow() {
  HookFn check = ResolveHookFunction(HookFunction::PostPasswordCheck);
  return check.form == HookForm::OrByte && check.byte ? check.byte() : 0;
}

// Runs at TPL_CALLBACK, as the timer's poll does, so neither can interrupt the other and the timer
// is not closed in the middle of a poll.
VOID EFIAPI OnReadyToBoot(EFI_EVENT, VOID*) { StopPostKeyTimer(); }

// Prints the sign-on (the version line) and, when the board enables it,
// the setup prompt into the POST message window.
void PrintSignOn() {
  UpdateVersionStrings();
  if (CHAR16* version = GetEngineHiiString(OwnStrings(), fw::str::kStrVersionLine)) {
    // An empty string is skipped because printing it as a line would still move the cursor down
    // and leave a blank row.
    if (version[0]) PrintPostWindowText(version, PostPrint::Line);
    fw::PoolFree(version);
  }
  if (!ReadSetupPromptSetting()) return;
  CHAR16* prompt = GetEngineHiiString(OwnStrings(), fw::str::kStrPostSetupPrompt);
  PrintPostWindowText(prompt && prompt[0] ? prompt : kPromptFallback, PostPrint::Line);
  fw::PoolFree(prompt);
}

}  // namespace

bool IsLargeScreen() {
  UINTN w = 0, h = 0;
  if (EFI_ERROR(GetScreenResolution(&w, &h))) return false;
  return w >= kLargeScreenWidth || h >= kLargeScreenHeight;
}

UINT8 ReadQuietBootSetting() {
  if (!fw::gRuntimeServices) return 0;
  UINTN size = 0;
  auto* record = static_cast<UINT8*>(GetVariableAlloc(u"ORLQVSSetup", &kPasswordRecordGuid, nullptr, &size));
  // The whole record must be there, so a truncated one counts as quiet boot off even if
  // GetVariable succeeded.
  UINT8 value = record && size >= kPasswordRecordSize ? record[kQuietBootByte] : 0;
  fw::PoolFree(record);
  return value;
}

UINT8 ReadSetupPromptSetting() {
  return ReadByteOfVariable(u"SIBoardItemControl", kBoardItemControlGuid, kBoardItemControlSize, kSetupPromptByte);
}

// ---------------------------------------------------------------------------
// The POST screen

void DrawPostScreen() {
  EFI_SYSTEM_TABLE* st = St();
  if (!st || !fw::gBootServices) return;
  auto* control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(ConsoleInterface(kConsoleControl));
  BuildLanguageList();
  // Read before the text modes are compared, because a console larger than the text screen is left
  // in its mode while a logo is wanted.
  gQuietBootActive = ReadQuietBootSetting();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = st->ConOut;
  if (out) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(QueryConsoleTextMode(&columns, &rows))) {
      SetTextScreenSize(columns, rows);
    } else if (gScreenRows > rows && gScreenColumns > columns) {
      // The rows are repacked before the new size is set: ReflowTextScreen takes the old row
      // length from the current size. This happens only when the console is smaller both ways, for
      // example 80 x 25 against a text screen of 100 x 31.
      ReflowTextScreen(columns);
      SetTextScreenSize(columns, rows);
    } else if (gScreenRows < rows && gScreenColumns < columns && !gQuietBootActive) {
      SetConsoleModeToScreen();
    }
  }
  // Printed in quiet boot as well. The lines wait in the text screen buffer and appear when the
  // window is placed, for instance after TAB.
  PrintSignOn();

  RunPostPasswordHook();

  // Must come before the test below, which reads the output it selects.
  SelectGraphicsOutput();
  const bool graphics = (gConsolePresentMask & kConsoleGraphics) && gEngineGraphicsOutput;
  if (graphics && gQuietBootActive) {
    gEngineState = kEngineQuietBootLogo;
    if (control) control->SetMode(control, EfiConsoleControlScreenGraphics);
    // The logo comes on a black screen: what the console showed before
    // (the lines of the drivers that started first) goes.
    ClearGraphicsScreen(gEngineGraphicsOutput);
    RunHook(HookId::PostLogoHook);
    ShowProgressBarWithLogo();
    EngineReportDebugText("POST screen: quiet-boot logo");
  }
  if (out) {
    if (!gQuietBootActive || !graphics) {
      // Also reached when quiet boot is set but there is no graphics console. Clearing the flag
      // keeps TAB and DrawQuietBootText from acting on a logo that was never drawn.
      gQuietBootActive = 0;
      ClearGraphicsScreen(gEngineGraphicsOutput);
      MarkBgrtNotDisplayed();
      RedrawPostScreen();
      EngineReportDebugText("POST screen: text");
    }
    RunHook(HookId::PostScreenReadyHook);
  }
  // Comes last because the timer's first poll is signalled at once, and a TAB in it would redraw
  // the screen while it is still being built.
  StartPostKeyTimer();
}

// Draws the firmware's own logo and then the OEM badges in one logo pass, so that the bounding box
// covers them all. The area is captured and the prompt drawn only if the own logo succeeded and no
// badge failed.
void DrawPostLogoAndPrompt() {
  VOID* logo = nullptr;
  UINTN logoSize = 0;
  bool drewLogo = false;
  bool failed = false;
  // Passed as the fit argument for the first picture only: the own logo if it could be read,
  // otherwise the first badge. Later pictures get false.
  bool fitting = true;
  gScaledLogoMode = 1;
  if (!EFI_ERROR(ReadFirmwarePicture(&kPostLogoFile, &logo, &logoSize))) {
    UINTN placement = kPlaceCentre;
    if (ReadQuietBootSetting() == kQuietBootPreferredMode) {
      gLogoCaptureFlag = 1;
      HookFn preferred = ResolveHookFunction(HookFunction::SelectPreferredDisplayMode);
      // The display mode is selected before anything is drawn, since placement and scaling depend
      // on the screen size.
      if (preferred.form == HookForm::Plain && preferred.plain) preferred.plain();
      placement = kPlaceCentreTop;
    } else {
      gLogoCaptureFlag = 0;
    }
    BeginLogoPass();
    UINTN w = 0, h = 0;
    failed = EFI_ERROR(DrawLogoImage(logo, logoSize, placement, 0, 0, TRUE, &w, &h));
    drewLogo = !failed;
    fitting = false;
    fw::PoolFree(logo);
  } else {
    // The badges below need an open pass even when there is no logo of our own.
    BeginLogoPass();
  }

  // The OEM badges, each handle's pictures in turn.
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (!EFI_ERROR(fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kOemBadgingProtocolGuid), nullptr,
                                                       &count, &handles))) {
    for (UINTN i = 0; i < count; ++i) {
      OemBadgingProtocol* badging = nullptr;
      if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kOemBadgingProtocolGuid),
                                                      reinterpret_cast<VOID**>(&badging))) ||
          !badging || !badging->GetImage)
        continue;
      // Starts at 0 for each handle and is passed by address, so that the driver keeps its place
      // in its list between calls.
      UINT32 instance = 0;
      for (UINTN n = 0; n < kBadgeLimit; ++n) {
        UINT32 format = 0, attribute = 0;
        UINT8* image = nullptr;
        UINTN size = 0, x = 0, y = 0;
        if (EFI_ERROR(badging->GetImage(badging, &instance, &format, &image, &size, &attribute, &x, &y))) break;
        UINTN w = 0, h = 0;
        // One bad badge does not stop the others, but it withholds the capture and the prompt
        // further down.
        if (EFI_ERROR(DrawLogoImage(image, size, attribute, x, y, fitting, &w, &h))) failed = true;
        fitting = false;
        fw::PoolFree(image);
      }
    }
    fw::PoolFree(handles);
  }
  EndLogoPass();

  if (drewLogo && !failed) {
    // Captured after the last badge and before the prompt, so that the prompt text does not get
    // into the boot graphics. The box gives the top left corner that is published with the
    // picture.
    if (gLogoCaptureFlag) {
      UINTN x = 0, y = 0;
      GetLogoBox(&x, &y, nullptr, nullptr);
      UINTN size = 0;
      if (VOID* bmp = CaptureLogoAreaAsBmp(&size))
        InstallBgrtTable(bmp, static_cast<UINT32>(x), static_cast<UINT32>(y), TRUE);
    }
    SelectGraphicsOutput();
    if ((!gEngineGraphicsOutput || !IsLargeScreen()) && ReadSetupPromptSetting()) {
      CHAR16* prompt = GetEngineHiiString(OwnStrings(), fw::str::kStrPostSetupPrompt);
      DrawQuietBootText(prompt && prompt[0] ? prompt : kPromptFallback, 0, kPromptY, kPlaceCentreBottom,
                        kPromptForeground, kPromptBackground);
      fw::PoolFree(prompt);
    }
  }
  // The resolution the boot launcher goes back to before a boot.
  UINTN w = 0, h = 0;
  // Recorded whether or not a logo was drawn.
  if (!EFI_ERROR(GetScreenResolution(&w, &h))) RecordBootGraphicsMode(static_cast<UINT32>(w), static_cast<UINT32>(h));
}

void DrawLargeScreenPrompt() {
  SelectGraphicsOutput();
  if (!IsLargeScreen()) return;
  VOID* picture = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(ReadFirmwarePicture(&kLargeScreenPromptFile, &picture, &size))) return;
  DrawLargeScreenPicture(picture, size);
  fw::PoolFree(picture);
}

// BeginLogoPass empties the bounding box, so the box of the main logo is lost here.
// DrawPostLogoAndPrompt has used it by the time it returns. Scaling is turned off because this
// picture is drawn at its own size.
void DrawLargeScreenPicture(const VOID* picture, UINTN size) {
  gScaledLogoMode = 0;
  gLogoCaptureFlag = 0;
  BeginLogoPass();
  UINTN w = 0, h = 0;
  DrawLogoImage(picture, size, kPlaceCentreBottom, 0, 0, TRUE, &w, &h);
  EndLogoPass();
}

// ---------------------------------------------------------------------------
// The POST password

UINT8 CheckUserPasswordAtPost() {
  UINT8 checkUser = ReadByteOfVariable(u"CheckUserPSW", kCheckUserPasswordGuid, 1, 0);
  const UINT8* gate = gPostPasswordGate;
  // The check is skipped only if all four conditions hold. With no gate, with its byte 0 equal to
  // 0, with its byte 69 equal to 1, or with CheckUserPSW not 0, it goes ahead.
  if (gate && gate[0] != 0 && gate[69] != 1 && checkUser == 0) return 0;
  // The prompt waits for keys: it cannot run inside a notification.
  if (CurrentTpl() > TPL_APPLICATION) {
    // The 0 returned here means "not asked yet", not a result. RunPendingPostPasswordCheck
    // delivers the result later.
    gPasswordCheckPending = TRUE;
    return 0;
  }
  gPasswordCheckPending = FALSE;
  return RunPostPasswordCheckNow();
}

UINT8 RunPendingPostPasswordCheck() {
  if (!gPasswordCheckPending) return 0;
  // Cleared before the check runs, so that a call made while the prompt waits for keys does not
  // start a second one.
  gPasswordCheckPending = FALSE;
  return RunPostPasswordCheckNow();
}

// ---------------------------------------------------------------------------
// The POST keys

void InstallPostKeyService() {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs) return;
  // A null handle makes the firmware create a new one for the service.
  gPostKeyServiceHandle = nullptr;
  bs->InstallProtocolInterface(&gPostKeyServiceHandle, fw::GuidPtr(kPostKeyServiceProtocolGuid), EFI_NATIVE_INTERFACE,
                               &gPostKeyService);
  // Looked up into a local first, so that a failed lookup leaves the stored pointer as it was.
  const UINT8* gate = nullptr;
  if (!EFI_ERROR(LocateProtocolAs(kPostPasswordGateProtocolGuid, &gate))) gPostPasswordGate = gate;
  // The POST keys end when the platform starts to boot: a key typed into a
  // boot loader or a shell is not the engine's.
  EFI_GUID readyToBoot = EFI_EVENT_GROUP_READY_TO_BOOT;
  if (!gReadyToBootEvent)
    bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr, &readyToBoot, &gReadyToBootEvent);
}

void PollPostKeys(VOID*, UINT64) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs || !St()) return;
  // The timer's poll must not interrupt one the boot flow is running.
  EFI_TPL current = CurrentTpl();
  EFI_TPL old = 0;
  // Raised only from below: the boot flow at TPL_APPLICATION goes up to TPL_CALLBACK and back,
  // while the timer's notification already runs there and leaves the level alone.
  bool raised = current < TPL_CALLBACK;
  if (raised) old = bs->RaiseTPL(TPL_CALLBACK);
  PollKeysBody();
  if (raised) bs->RestoreTPL(old);
}

void PollPlatformPostService(VOID*, UINT64) {
  VOID* service = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kPlatformPostServiceGuid, &service))) return;
  // The interface starts with the function pointer, and the function gets the interface itself as
  // its first argument. It is located anew on each poll, so a service installed late is still
  // found.
  auto poll = *static_cast<PlatformPostServicePoll*>(service);
  if (poll) poll(service, 0);
}

// Runs the poll hook first, so the answer includes keys pressed just now and does not depend on
// the timer. The requests are copied, not cleared, and either pointer may be null.
EFI_STATUS EFIAPI PollPostHotKeys(UINT8* setupRequested, UINT32* bootFlow) {
  RunHookWithData(HookId::PostKeyPollHook, nullptr, 0);
  if (setupRequested) *setupRequested = gEnterSetupRequest;
  if (bootFlow) *bootFlow = gBootFlowRequest;
  return gEnterSetupRequest || gBootFlowRequest ? EFI_SUCCESS : EFI_NOT_READY;
}

// The event pointer becomes null as well, which is what lets StartPostKeyTimer create a new timer
// later.
EFI_STATUS EFIAPI StopPostKeyTimer() {
  CloseEventAndNull(&gPostKeyTimer);
  return EFI_SUCCESS;
}

BOOLEAN MatchProviderHotKey(const KeyRecord&) {
  // No provider is registered in this system.
  return FALSE;
}

void AttachPostKeyHddSecurity(EFI_STATUS(EFIAPI* run)()) {
  // Null puts the refusing function back, so the member can be called at any time.
  gPostKeyService.RunHddSecurityOnce = run ? run : RunHddSecurityUnavailable;
}

// Deals with the auxiliary timer only; the key timer has its own StopPostKeyTimer.
void StopPostTimers() {
  if (gAuxiliaryPostTimer) {
    fw::gBootServices->SetTimer(gAuxiliaryPostTimer, TimerCancel, 0);
    CloseEventAndNull(&gAuxiliaryPostTimer);
  }
}

void MarkAndOpenBootMenu() {
  UINT32 marker = kBbsPopupCalled;
  // Written before the menu opens, so that code run by the menu can already read it. Without the
  // non-volatile attribute the marker is gone after a reset. A failed write does not keep the menu
  // from opening.
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"BbsPopupCalled"), const_cast<EFI_GUID*>(&kBbsPopupGuid),
                                      EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof marker, &marker);
  HookFn menu = ResolveHookFunction(HookFunction::BootMenuChoiceThenOthers);
  if (menu.form == HookForm::Plain && menu.plain) menu.plain();
}

void AttachPostScreenHookMembers() {
  AttachHookFunction(HookFunction::DrawPostLogoAndPrompt, &DrawPostLogoAndPrompt);
  AttachHookFunction(HookFunction::DrawLargeScreenPrompt, &DrawLargeScreenPrompt);
  AttachHookFunction(HookFunction::CheckUserPasswordAtPost, &CheckUserPasswordAtPost);
  AttachHookFunction(HookFunction::InstallPostKeyService, &InstallPostKeyService);
  AttachHookFunction(HookFunction::PollPostKeys, &PollPostKeys);
  AttachHookFunction(HookFunction::PollPlatformPostService, &PollPlatformPostService);
  AttachHookFunction(HookFunction::StopPostTimers, &StopPostTimers);
  AttachHookFunction(HookFunction::MarkAndOpenBootMenu, &MarkAndOpenBootMenu);
  // Until this is set, RedrawPostScreen draws no logo and starts the text at the top row.
  SetPostLogoDrawer(&DrawSmallPostLogo);
}

// ---------------------------------------------------------------------------
// The quiet-boot members of the boot-UI protocol

EFI_STATUS EFIAPI DrawQuietBootText(const CHAR16* text, UINTN x, UINTN y, UINTN placement,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL background) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  SelectGraphicsOutput();
  UINTN w = 0, h = 0;
  if (EFI_ERROR(LocateHiiProtocols()) || !gEngineGraphicsOutput || EFI_ERROR(GetScreenResolution(&w, &h)) ||
      !gQuietBootActive)
    return EFI_UNSUPPORTED;
  // Nothing to draw counts as success, but only after the checks above: without a logo on screen
  // even an empty text is refused.
  if (!text || !text[0]) return EFI_SUCCESS;
  UINTN width = 0, rowLength = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
  EFI_STATUS status = RenderStringToBitmap(text, foreground, background, &width, &bitmap, &rowLength);
  if (EFI_ERROR(status)) return status;
  // The rows of the bitmap may be longer than the visible text, so rowLength is passed separately
  // from the width.
  DrawImageAtPlacement(bitmap, placement, width, kQuietBootTextHeight, static_cast<INT64>(x), static_cast<INT64>(y),
                       rowLength);
  fw::PoolFree(bitmap);
  return status;
}

EFI_STATUS EFIAPI LeaveQuietBoot() {
  if (!gPostMessagesEnabled || !gQuietBootActive) return EFI_UNSUPPORTED;
  SelectGraphicsOutput();
  if (!gEngineGraphicsOutput) return EFI_UNSUPPORTED;
  gQuietBootActive = 0;
  ClearGraphicsScreen(gEngineGraphicsOutput);
  MarkBgrtNotDisplayed();
  // The last row is inclusive: 25 rows are marked as 0 to 24.
  MarkRowsDirty(0, TextScreenRows() - 1);
  FlushTextScreen();
  RedrawPostScreen();
  return EFI_SUCCESS;
}

}  // namespace engine
