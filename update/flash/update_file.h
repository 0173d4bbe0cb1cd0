// The update file's authentication (uefi/fwsetup/update_file.h for its
// layout). Nothing of an update file is used before the whole file has
// passed CheckUpdateFile: its signature against the public key built into
// this driver, then the model and version of the signed payload against
// the running board's.
#pragma once

#include "uefi/fwsetup/update_file.h"
#include "uefi/status.h"
#include "uefi/types.h"

namespace update {

// Why a file was refused (or kAccepted).
enum class UpdateFileVerdict {
  kAccepted,
  kNotUpdateFile,  // no capsule header, or sizes that do not add up
  kUnsigned,       // no RSA-2048/SHA-256 authentication block
  kOtherKey,       // signed, but not with this board's key
  kBadSignature,   // this board's key, but the signature does not match the file
  kOtherModel,     // signed for another board model
  kOlderVersion,   // older than the running firmware (and downgrades are off)
};

// The largest update file taken (a board's flash is 16 or 32 MiB).
inline constexpr UINTN kUpdateFileMaxSize = 64u << 20;

// What an accepted file holds, inside the caller's buffer.
struct UpdateImage {
  const UINT8* image;  // the firmware image (firmware volumes)
  UINTN imageSize;
  UINT64 version;
  CHAR8 model[25];  // NUL-terminated
  CHAR8 date[17];
};

// The running firmware: the model it accepts and the version it refuses
// to go below (build settings; see update/firmware_release.h).
struct RunningFirmware {
  const CHAR8* model;
  UINT64 version;
  bool allowDowngrade;
};
RunningFirmware ThisFirmware();

// The key a file must be signed with: a 2048-bit modulus (big-endian) and
// its public exponent.
struct UpdatePublicKey {
  const UINT8* modulus;  // 256 bytes
  const UINT8* exponent;
  UINTN exponentSize;
};
// The key built into this driver (a generated source of the build).
const UpdatePublicKey& BuiltInUpdateKey();

// Checks the whole file. EFI_SUCCESS and *out filled when accepted;
// EFI_SECURITY_VIOLATION (a signature that is missing or wrong, another
// key), EFI_INCOMPATIBLE_VERSION (model, version) or EFI_UNSUPPORTED (not
// an update file) otherwise, with *verdict saying why.
EFI_STATUS CheckUpdateFile(const UINT8* file, UINTN size, const UpdatePublicKey& key, const RunningFirmware& running,
                           UpdateImage* out, UpdateFileVerdict* verdict);

// Whether a buffer starts like an update file (the capsule header's GUID
// and sizes): such a file must be authenticated, never read raw.
bool LooksLikeUpdateFile(const UINT8* file, UINTN size);

}  // namespace update
