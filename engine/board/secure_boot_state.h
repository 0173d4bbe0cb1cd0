// The state of the six secure-boot key variables as setup shows it, kept
// in "SecureVarPresent" (one byte per variable, in the order of
// kSecureKeyVariables): refreshed after defaults or the previous values
// are loaded, and handed to the form browser's current data.
//
// The key variables and their defaults are written by the operating
// system and by other firmware: every signature-list walk here is bounded
// by the buffer it reads, and a malformed variable ends the refresh
// without writing "SecureVarPresent".
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kSecureKeyVariableCount = 6;
inline constexpr UINTN kSecureVarPresentSize = kSecureKeyVariableCount;
// The largest key variable the engine reads, and the bounds of one list.
inline constexpr UINT64 kSignatureDataMax = 0x20000;
inline constexpr UINT32 kSignatureListMin = 45;
// Lists shorter than this hold no certificate worth hashing.
inline constexpr UINT32 kCertificateListMin = 76;

struct SecureKeyVariable {
  const CHAR16* name;
  const CHAR16* defaultName;
  const EFI_GUID* guid;  // the variable's own; every default has the EFI global GUID
};
// "dbx", "dbt", "dbr", "db", "KEK", "PK" with their defaults.
extern const SecureKeyVariable kSecureKeyVariables[kSecureKeyVariableCount];

enum SecureKeyState : UINT8 {
  kKeyAbsent = 0,
  kKeyPresent = 1,
  kKeyIsDefault = 2,
  kKeyStartsWithDefault = 3,
  kKeyHoldsKnownCertificate = 4,
};

// The SHA-256 digests of the two certificates the board recognises.
extern const UINT8 kKnownCertificateDigests[2][32];

// Walks the signature lists of a variable: EFI_SECURITY_VIOLATION for a
// null buffer, size 0 or above kSignatureDataMax, a list of an unknown
// signature type, a list size outside 45..0x20000, a header size other
// than 0 or a signature size of 0. A trailing part too short for its list
// (or for a list header) ends the walk: success when at least one list
// passed, else a violation. On success *count receives the number of
// signatures (each list's ceil((size - 28) / signature size)).
EFI_STATUS CountSignatures(const VOID* data, UINTN size, UINTN* count);

// AfterLoadDefaultsHook and AfterLoadPreviousHook: works out the state of
// every key variable, writes "SecureVarPresent" (boot-service access) and
// publishes the state (PublishSecureBootState). A variable that fails
// CountSignatures ends the refresh before anything is written.
void RefreshSecureBootKeyState();
// The same with its result: EFI_SECURITY_VIOLATION when a variable ended
// the refresh, else the status of writing "SecureVarPresent".
EFI_STATUS RefreshSecureBootKeys();

// Writes "SecureVarPresent" and the one-byte "SetupMode", "SecureBoot",
// "VendorKeys", "AuditMode", "DeployedMode" into the form browser's
// current data (with the callback sequence marked active), then reads
// "DeploymentModeNv" and "VendorKeysNv"; returns the status of the last
// read.
EFI_STATUS PublishSecureBootState();

}  // namespace engine
