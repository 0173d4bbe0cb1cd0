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

#include "engine/core/boot_flow.h"
#include "uefi/uefi.h"

namespace engine {

// The quiet-boot logo is on screen.
extern UINT8 gQuietBootActive;
// The requests the POST keys make (gEnterSetupRequest, gBootFlowRequest,
// gHotKeyBootOption) are the boot flow's (boot_flow.h), which acts on them.
// Set when the drawn logo area is to be published as the boot graphics
// (the quiet-boot byte is 2).
extern UINT8 gLogoCaptureFlag;

// {42544F90-B0C2-42F2-884D-2769AE6599C5}
inline constexpr EFI_GUID kPostKeyServiceProtocolGuid = {
    0x42544F90, 0xB0C2, 0x42F2, {0x88, 0x4D, 0x27, 0x69, 0xAE, 0x65, 0x99, 0xC5}};
struct PostKeyServiceProtocol {
  EFI_STATUS(EFIAPI* PollPostHotKeys)(UINT8* setupRequested, UINT32* bootFlow);
  EFI_STATUS(EFIAPI* StopPostKeyTimer)();
  // HDD security is not part of this build yet: EFI_UNSUPPORTED.
  EFI_STATUS(EFIAPI* RunHddSecurityOnce)();
};

// {0302CB4F-AF05-4A16-99A9-31ADCF870890}: outside; bytes 0 and 69 of its
// interface gate the POST password prompt.
inline constexpr EFI_GUID kPostPasswordGateProtocolGuid = {
    0x0302CB4F, 0xAF05, 0x4A16, {0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90}};
// {170E13C0-BF1B-4218-871D-2ABDC6F887BC}: outside; OEM badges drawn with
// the logo.
inline constexpr EFI_GUID kOemBadgingProtocolGuid = {
    0x170E13C0, 0xBF1B, 0x4218, {0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC}};
struct OemBadgingProtocol;
using OemBadgingGetImage = EFI_STATUS(EFIAPI*)(OemBadgingProtocol* This, UINT32* instance, UINT32* format,
                                               UINT8** image, UINTN* size, UINT32* attribute, UINTN* x,
                                               UINTN* y);
struct OemBadgingProtocol {
  OemBadgingGetImage GetImage;
};
// {C7D5F90C-142D-4378-9CEA-50999C883913}: outside; its first member is
// called on every POST key poll.
inline constexpr EFI_GUID kPlatformPostServiceGuid = {
    0xC7D5F90C, 0x142D, 0x4378, {0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13}};
using PlatformPostServicePoll = EFI_STATUS(EFIAPI*)(VOID* This, UINTN value);

// The engine settings variable "ORLQVSSetup" (the password record; byte 80
// is the quiet-boot setting) and the board's "SIBoardItemControl" (byte 7
// enables the setup prompt).
inline constexpr EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
inline constexpr UINTN kEngineSettingsSize = 81;
inline constexpr UINTN kQuietBootByte = 80;
inline constexpr EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
inline constexpr UINTN kBoardItemControlSize = 35;
inline constexpr UINTN kSetupPromptByte = 7;

// The quiet-boot byte of the password record (0 when the record is
// shorter than 81 bytes or cannot be read).
UINT8 ReadQuietBootSetting();
// Byte 7 of "SIBoardItemControl" (0 when it cannot be read).
UINT8 ReadSetupPromptSetting();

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
BOOLEAN PostPasswordCheckPending();
// Runs the pending check (PostPasswordCheck, when the password code is
// attached); returns its result, 0 when nothing was pending.
UINT8 RunPendingPostPasswordCheck();

// PostKeyServiceProtocol's members.
EFI_STATUS EFIAPI PollPostHotKeys(UINT8* setupRequested, UINT32* bootFlow);
EFI_STATUS EFIAPI StopPostKeyTimer();

// Hot-key providers: functions that may claim a key for a boot flow of
// their own; the list is empty in this system. TRUE when one claimed it.
struct KeyRecord;
BOOLEAN MatchProviderHotKey(const KeyRecord& key);

// Attaches this file's hook members to their table names.
void AttachPostScreenHookMembers();

// Forgets the state of an earlier boot or test machine.
void ResetPostScreenState();

}  // namespace engine
