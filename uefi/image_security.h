// Secure boot: the vendor GUID of the image-security databases ("db",
// "dbx", "dbt", "dbr"), the signature-list format those variables and
// "KEK" and "PK" hold, and the signature types.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kEfiImageSecurityDatabaseGuid = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

// A signature list: this header, SignatureHeaderSize bytes of header, then
// signatures of SignatureSize bytes each (an owner GUID and the data).
#pragma pack(push, 1)
struct EFI_SIGNATURE_LIST {
  EFI_GUID SignatureType;
  UINT32 SignatureListSize;
  UINT32 SignatureHeaderSize;
  UINT32 SignatureSize;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SIGNATURE_LIST) == 28, "signature list header");
inline constexpr UINTN kSignatureOwnerSize = 16;

inline constexpr EFI_GUID kEfiCertSha256Guid = {
    0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
inline constexpr EFI_GUID kEfiCertRsa2048Guid = {
    0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
inline constexpr EFI_GUID kEfiCertRsa2048Sha256Guid = {
    0xE2B36190, 0x879B, 0x4A3D, {0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84}};
inline constexpr EFI_GUID kEfiCertSha1Guid = {
    0x826CA512, 0xCF10, 0x4AC9, {0xB1, 0x87, 0xBE, 0x01, 0x49, 0x66, 0x31, 0xBD}};
inline constexpr EFI_GUID kEfiCertRsa2048Sha1Guid = {
    0x67F8444F, 0x8743, 0x48F1, {0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80}};
inline constexpr EFI_GUID kEfiCertX509Guid = {
    0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
inline constexpr EFI_GUID kEfiCertSha224Guid = {
    0x0B6E5233, 0xA65C, 0x44C9, {0x94, 0x07, 0xD9, 0xAB, 0x83, 0xBF, 0xC8, 0xBD}};
inline constexpr EFI_GUID kEfiCertSha384Guid = {
    0xFF3E5307, 0x9FD0, 0x48C9, {0x85, 0xF1, 0x8A, 0xD5, 0x6C, 0x70, 0x1E, 0x01}};
inline constexpr EFI_GUID kEfiCertSha512Guid = {
    0x093E0FAE, 0xA6C4, 0x4F50, {0x9F, 0x1B, 0xD4, 0x1E, 0x2B, 0x89, 0xC1, 0x9A}};
inline constexpr EFI_GUID kEfiCertX509Sha256Guid = {
    0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}};
inline constexpr EFI_GUID kEfiCertX509Sha384Guid = {
    0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}};
inline constexpr EFI_GUID kEfiCertX509Sha512Guid = {
    0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}};
inline constexpr EFI_GUID kEfiCertPkcs7Guid = {
    0x4AAFD29D, 0x68DF, 0x49EE, {0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};
inline constexpr EFI_GUID kEfiCertExternalManagementGuid = {
    0x452E8CED, 0xDFFF, 0x4B8C, {0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C}};

// SHA-256, as the hash type of a signature block.
inline constexpr EFI_GUID kEfiHashAlgorithmSha256Guid = {
    0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};

// Signed firmware images: a WIN_CERTIFICATE_UEFI_GUID whose CertType names
// the form of CertData. An RSA-2048/SHA-256 certificate carries the
// signer's modulus and a PKCS#1 v1.5 signature over the SHA-256 digest,
// both big-endian.
#define WIN_CERT_REVISION_2_0 0x0200
#define WIN_CERT_TYPE_EFI_GUID 0x0EF1
inline constexpr EFI_GUID kEfiCertTypeRsa2048Sha256Guid = {
    0xA7717414, 0xC616, 0x4977, {0x94, 0x20, 0x84, 0x47, 0x12, 0xA7, 0x35, 0xBF}};

#pragma pack(push, 1)
struct WIN_CERTIFICATE {
  UINT32 dwLength;  // the whole certificate, this header included
  UINT16 wRevision;
  UINT16 wCertificateType;
};
struct EFI_CERT_BLOCK_RSA_2048_SHA256 {
  EFI_GUID HashType;
  UINT8 PublicKey[256];
  UINT8 Signature[256];
};
struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
  // UINT8 CertData[] follows
};
// A firmware image's authentication: the signature covers the image that
// follows this structure and then MonotonicCount (8 bytes, little-endian).
struct EFI_FIRMWARE_IMAGE_AUTHENTICATION {
  UINT64 MonotonicCount;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
};
#pragma pack(pop)
static_assert(sizeof(WIN_CERTIFICATE) == 8, "certificate header");
static_assert(sizeof(EFI_CERT_BLOCK_RSA_2048_SHA256) == 528, "RSA-2048/SHA-256 block");
static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24, "GUID certificate header");
static_assert(sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION) == 32, "image authentication header");

// The board's secure-boot driver's own records of the deployment mode
// and of the vendor keys (one byte each).
inline constexpr EFI_GUID kDeploymentModeNvGuid = {
    0x97E8965F, 0xC761, 0x4F48, {0xB6, 0xE4, 0x9F, 0xFA, 0x9C, 0xB2, 0xA2, 0xD6}};
inline constexpr EFI_GUID kVendorKeysNvGuid = {
    0x550E42E1, 0xB6FA, 0x4E99, {0xBB, 0xD9, 0x1A, 0x90, 0x1F, 0x00, 0x1D, 0x7A}};
