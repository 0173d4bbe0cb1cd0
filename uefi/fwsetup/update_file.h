// The firmware update file (".cap") the flash utility reads, and the
// file in the new image that holds its flash driver.
//
//   offset 0    capsule header: kUpdateCapsuleGuid, HeaderSize (= ImageOffset),
//               Flags 0, CapsuleImageSize (= the file's size)
//          28   UINT16 ImageOffset of the firmware image, UINT16 0
//          32   EFI_FIRMWARE_IMAGE_AUTHENTICATION: MonotonicCount (= the
//               release's version number) and a WIN_CERTIFICATE_UEFI_GUID
//               of type RSA-2048/SHA-256
//          592  the signed payload: UpdateImageInfo, zeros up to ImageOffset,
//               then the firmware image (firmware volumes) to the end
//
// The signature covers the payload followed by MonotonicCount, so the
// model, version, date and every byte of the image are signed; the
// capsule header's fields are all fixed by the payload and checked to
// match it exactly.
#pragma once

#include "uefi/image_security.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kUpdateCapsuleGuid = {
    0x4A3CA68B, 0x7723, 0x48FB, {0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}};
// The FFS file of a firmware image that holds its flash driver (a PE32
// section).
inline constexpr EFI_GUID kFlashDriverFileGuid = {
    0x97AF1D95, 0x203C, 0x42DE, {0x8D, 0x6B, 0xD1, 0x3E, 0xB7, 0xE5, 0xA5, 0x5A}};

// "FwUpdCapGuid": the GUID of the outer capsule the platform wraps an
// update file in when the operating system hands it over in memory (16
// bytes), and the GUID taken when the variable is absent.
inline constexpr EFI_GUID kFwUpdCapGuidVariableGuid = {
    0x8E99C26B, 0x2C18, 0x44CE, {0x9F, 0x89, 0x1D, 0x93, 0x48, 0x57, 0xCE, 0xA2}};
inline constexpr EFI_GUID kDefaultOuterCapsuleGuid = {
    0x75FA694A, 0xF67F, 0x57E6, {0xA6, 0x78, 0x36, 0x3D, 0x90, 0xD0, 0x48, 0x99}};

#pragma pack(push, 1)
struct UpdateCapsuleHeader {
  EFI_GUID CapsuleGuid;
  UINT32 HeaderSize;
  UINT32 Flags;
  UINT32 CapsuleImageSize;
  UINT16 ImageOffset;
  UINT16 Reserved;
};

struct UpdateAuthentication {
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header;
  EFI_CERT_BLOCK_RSA_2048_SHA256 Block;
};

inline constexpr UINT32 kUpdateInfoSignature = 0x49505546;  // "FUPI"
struct UpdateImageInfo {
  UINT32 Signature;
  UINT32 InfoSize;     // sizeof(UpdateImageInfo)
  UINT64 Version;      // the release number, e.g. 2007 ("20" and "07")
  UINT32 ImageOffset;  // in the file
  UINT32 ImageSize;    // to the end of the file
  CHAR8 Model[24];     // ASCII, NUL-padded
  CHAR8 Date[16];      // ASCII "MM/DD/YYYY", NUL-padded
};
#pragma pack(pop)
static_assert(sizeof(UpdateCapsuleHeader) == 32, "update capsule header");
static_assert(sizeof(UpdateAuthentication) == 32 + 528, "update authentication");
static_assert(sizeof(UpdateImageInfo) == 64, "update image info");

inline constexpr UINT32 kUpdateAuthOffset = sizeof(UpdateCapsuleHeader);
inline constexpr UINT32 kUpdatePayloadOffset = kUpdateAuthOffset + sizeof(UpdateAuthentication);  // 592
