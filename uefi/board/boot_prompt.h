// The outside platform services around the boot flow: the boot prompt,
// the single-attempt boot service and the boot-flow picture. Each is
// absent on a board that does not have it.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

// ---------------------------------------------------------------------------
// The platform's boot prompt: a platform module that can ask the user,
// before the boot, whether to enter setup (a "press a key" or confirmation
// screen of its own). Bytes 1 and 2 are request flags the module sets.

inline constexpr EFI_GUID kBootPromptProtocolGuid = {
    0x3EBBF3E6, 0x455B, 0x4526, {0x86, 0x45, 0xAE, 0x5D, 0xF3, 0x27, 0xFB, 0xCD}};

// What Prompt returns when the user chose setup whatever the answer says.
#define BOOT_PROMPT_ENTER_SETUP ((EFI_STATUS)0x88000001u)

typedef EFI_STATUS(EFIAPI* BOOT_PROMPT_ASK)(UINT8* Answer);  // *Answer 1: enter setup
typedef VOID(EFIAPI* BOOT_PROMPT_REFRESH)(VOID);

struct BOOT_PROMPT_PROTOCOL {
  UINT8 Reserved0;              // +0
  UINT8 Flag1;                  // +1: the first flag byte
  UINT8 Flag2;                  // +2: the second flag byte
  UINT8 Reserved3[5];           // +3
  BOOT_PROMPT_ASK Prompt;       // +8
  VOID* Reserved16[2];          // +16
  BOOT_PROMPT_REFRESH Refresh;  // +32
};
static_assert(offsetof(BOOT_PROMPT_PROTOCOL, Flag1) == 1 && offsetof(BOOT_PROMPT_PROTOCOL, Prompt) == 8 &&
                  offsetof(BOOT_PROMPT_PROTOCOL, Refresh) == 32,
              "boot prompt layout");

// Decides whether the boot prompt is to be shown.
inline constexpr EFI_GUID kBootPromptCheckProtocolGuid = {
    0xE9B69347, 0x0A01, 0x43BE, {0x99, 0xC1, 0x85, 0xC0, 0xE1, 0x46, 0xD4, 0xE0}};

typedef EFI_STATUS(EFIAPI* BOOT_PROMPT_CHECK)(BOOT_PROMPT_PROTOCOL* Prompt);  // success: show it

struct BOOT_PROMPT_CHECK_PROTOCOL {
  BOOT_PROMPT_CHECK Check;
};

// ---------------------------------------------------------------------------
// The platform's single-attempt boot service: in the single-boot flow the
// engine leaves the boot itself to it (what it boots is its own business).

inline constexpr EFI_GUID kSingleBootServiceProtocolGuid = {
    0x30CB7768, 0xECDE, 0x445A, {0xBA, 0xAC, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22}};

typedef EFI_STATUS(EFIAPI* SINGLE_BOOT_SERVICE_BOOT)(VOID);

struct SINGLE_BOOT_SERVICE_PROTOCOL {
  SINGLE_BOOT_SERVICE_BOOT Boot;  // first member
};

// ---------------------------------------------------------------------------
// The platform's boot-flow picture: a picture (a BMP image) to show at a
// position of its choice before the boot, and the call that tells the
// platform it was shown.

inline constexpr EFI_GUID kBootFlowPictureProtocolGuid = {
    0x8FE545E5, 0xDCA9, 0x4D52, {0xBF, 0xCD, 0x8F, 0x13, 0xE7, 0x17, 0x01, 0x5F}};

struct BOOT_FLOW_PICTURE_PROTOCOL;
typedef EFI_STATUS(EFIAPI* BOOT_FLOW_PICTURE_SHOWN)(BOOT_FLOW_PICTURE_PROTOCOL* This);
// *Picture stays owned by the platform; *Size is its byte size.
typedef EFI_STATUS(EFIAPI* BOOT_FLOW_PICTURE_GET)(BOOT_FLOW_PICTURE_PROTOCOL* This, UINTN* X, UINTN* Y, VOID** Picture,
                                                  UINTN* Size);

struct BOOT_FLOW_PICTURE_PROTOCOL {
  BOOT_FLOW_PICTURE_SHOWN Shown;     // first member
  BOOT_FLOW_PICTURE_GET GetPicture;  // second member
};
