// The POST screen and the POST hot keys.
//
// When the consoles are ready the engine draws the POST screen once:
// either the quiet-boot logo with its setup prompt, or the text POST
// screen (the small logo, the sign-on line, the setup prompt and the
// lines other modules printed). From then on a 0.5 s periodic timer polls
// the keyboard for the POST hot keys: DEL, F2 or keypad '.' request setup,
// F8 the boot menu, a Key#### hot key its boot option, and TAB leaves the
// quiet-boot logo. The boot flow polls the same keys while it waits, and
// other firmware modules reach them through PostKeyServiceProtocol.
// A setup request prints "Entering Setup..." and the first boot-menu
// request "Entering Boot Menu..." in the POST message window, once each.
// The keys are polled until the platform signals ReadyToBoot (a key typed
// into a boot loader or a shell is not the engine's).
//
// The poll records requests only (EnterSetupRequest, BootFlowRequest,
// HotKeyBootOption); the boot flow acts on them. A request stays until
// the boot flow takes it: a later key of another kind does not replace it.
// Each request is also reported as a debug status code.
#pragma once

#include "engine/core/boot_requests.h"
#include "engine/core/key_map.h"
#include "engine/core/setup_data.h"
#include "uefi/board/key_code_input.h"
#include "uefi/fwsetup/post_key_service.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// The quiet-boot logo is on screen.
// The engine's group of four POST flag bytes (handed to the outside UI
// override as one block); the third is PostScreenShown.
struct EnginePostFlags {
  UINT8 Reserved0;
  UINT8 Reserved1;
  UINT8 PostScreenShown;  // the POST screen was drawn from the console notifications
  UINT8 Reserved3;
};
extern EnginePostFlags gEnginePostFlags;

extern UINT8 gQuietBootActive;
// The requests the POST keys make (gEnterSetupRequest, gBootFlowRequest,
// gHotKeyBootOption) are the boot flow's (boot_flow.h), which acts on them.
// Set when the drawn logo area is to be published as the boot graphics
// (the quiet-boot byte is 2).
extern UINT8 gLogoCaptureFlag;

// The quiet-boot byte of the password record (kPasswordRecordSize bytes)
// and the board's "SIBoardItemControl" (byte 7 enables the setup prompt).
inline constexpr UINTN kQuietBootByte = 80;
inline constexpr UINTN kBoardItemControlSize = 35;
inline constexpr UINTN kSetupPromptByte = 7;

// The quiet-boot value that asks for the top-centred logo and the
// preferred display mode.
inline constexpr UINT8 kQuietBootPreferredMode = 2;

// The quiet-boot byte of the password record (0 when the record is
// shorter than 81 bytes or cannot be read): the one reader of it, for the
// POST screen and for the display mode before a boot.
UINT8 ReadQuietBootSetting();
// Byte 7 of "SIBoardItemControl" (0 when it cannot be read).
UINT8 ReadSetupPromptSetting();
// A large screen: at least 3840 wide or at least 2160 high (either one;
// false when the resolution cannot be read). It gets the prompt picture in
// place of the prompt text.
bool IsLargeScreen();

// Draws the POST screen (see post_screen.cpp); called once from the
// console notifications, or from the boot flow when they never drew it.
void DrawPostScreen();

// Members of the POST hooks.
void DrawPostLogoAndPrompt();
void DrawLargeScreenPrompt();
// Draws the large-screen prompt picture (a BMP or JPEG held in memory) at
// the bottom centre, unscaled.
void DrawLargeScreenPicture(const VOID* picture, UINTN size);
UINT8 CheckUserPasswordAtPost();
void InstallPostKeyService();
void PollPostKeys(VOID* data, UINT64 value);
void PollPlatformPostService(VOID* data, UINT64 value);
void StopPostTimers();
void MarkAndOpenBootMenu();

// The POST password check cannot ask at TPL_CALLBACK (the console
// notification that draws the POST screen): there it is left pending and
// the boot flow runs it at its own level before it acts on any request.
// Runs the pending check (PostPasswordCheck, when the password code is
// attached); returns its result, 0 when nothing was pending.
UINT8 RunPendingPostPasswordCheck();

// PostKeyServiceProtocol's members.
EFI_STATUS EFIAPI PollPostHotKeys(UINT8* setupRequested, UINT32* bootFlow);
EFI_STATUS EFIAPI StopPostKeyTimer();
// Member 2 (the HDD freeze before a module boots by itself): the HDD
// security's, attached by the entry; EFI_UNSUPPORTED until then.
void AttachPostKeyHddSecurity(EFI_STATUS(EFIAPI* run)());

// Hot-key providers: functions that may claim a key for a boot flow of
// their own; the list is empty in this system. TRUE when one claimed it.
BOOLEAN MatchProviderHotKey(const KeyRecord& key);

// Attaches this file's hook members to their table names.
void AttachPostScreenHookMembers();

// BootUiProtocol members 3 and 5: text drawn over the quiet-boot logo, and
// leaving the logo for the text POST screen.
EFI_STATUS EFIAPI DrawQuietBootText(const CHAR16* text, UINTN x, UINTN y, UINTN placement,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground, EFI_GRAPHICS_OUTPUT_BLT_PIXEL background);
EFI_STATUS EFIAPI LeaveQuietBoot();

}  // namespace engine
