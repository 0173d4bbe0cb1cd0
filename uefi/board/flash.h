// The flash driver's interface. Every firmware image carries the flash
// driver that writes that image; the running firmware's driver installs
// it at boot, and the update loads the new image's own driver, which
// installs it on its image handle when started.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kFlashProtocolGuid = {
    0x87D4C966, 0x0B3D, 0x486B, {0x8D, 0x53, 0xE5, 0xD1, 0xC9, 0xD8, 0x2E, 0x40}};

// The progress callback Flash calls while it writes (no arguments: the
// caller reads the driver's counter of work remaining).
typedef VOID(EFIAPI* FLASH_PROGRESS)(VOID);
// Flash and Verify take the whole update file as it was read; 16 is the
// only mode there is. 0 means success (Flash) or an acceptable image
// (Verify).
typedef UINTN(EFIAPI* FLASH_IMAGE)(VOID* Image, FLASH_PROGRESS Progress, UINT32 Mode);

// The driver's data block: 8-byte pointers at odd byte offsets.
#pragma pack(push, 1)
struct FlashDriverData {
  UINT8 Reserved0[0x19];
  CHAR8* VersionMajor;  // 0x19: ASCII, the version's first part ("20")
  CHAR8* VersionMinor;  // 0x21: ASCII, its second part ("06")
  UINT8 Reserved1[0x31 - 0x29];
  CHAR8* Date;  // 0x31: ASCII "MM/DD/YYYY"
  UINT8 Reserved2[0x3D - 0x39];
  UINT32* Options;    // 0x3D: written 0x00040101 before each Verify and Flash
  UINT32* Remaining;  // 0x45: work remaining, counts down while Flash writes
  CHAR8* Model;       // 0x4D: ASCII board model
  CHAR8* ErrorText;   // 0x55: ASCII text of the last failure
};
#pragma pack(pop)
static_assert(__builtin_offsetof(FlashDriverData, VersionMajor) == 0x19 &&
                  __builtin_offsetof(FlashDriverData, Date) == 0x31 &&
                  __builtin_offsetof(FlashDriverData, Options) == 0x3D &&
                  __builtin_offsetof(FlashDriverData, Remaining) == 0x45 &&
                  __builtin_offsetof(FlashDriverData, Model) == 0x4D &&
                  __builtin_offsetof(FlashDriverData, ErrorText) == 0x55,
              "flash driver data layout");

inline constexpr UINT32 kFlashOptionWord = 0x00040101;
inline constexpr UINT32 kFlashMode = 16;

struct FlashProtocol {
  UINT64 Revision;
  FlashDriverData* Data;  // 0x08
  FLASH_IMAGE Flash;      // 0x10
  FLASH_IMAGE Verify;     // 0x18
};
static_assert(__builtin_offsetof(FlashProtocol, Flash) == 0x10 && __builtin_offsetof(FlashProtocol, Verify) == 0x18,
              "flash protocol layout");
