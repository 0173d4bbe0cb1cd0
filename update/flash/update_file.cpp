/*
 * Decides whether an update file may be used and, if so, points the caller at the image inside it.
 * CheckUpdateFile first tests the capsule's sizes and certificate fields, then the RSA signature
 * over payload and monotonic count, and only then the model and version in the signed payload.
 * This order matters, because the later checks rely on data that the signature covers. Each
 * refusal goes through Refuse, which sets the verdict and the matching status together.
 */
#include "update/flash/update_file.h"

#include <bearssl.h>

#include "base/memory.h"
#include "update/firmware_release.h"

namespace update {

namespace {

// The default covers the missing signature, the other key and the bad signature. A new verdict
// would also land there unless it gets a case.
EFI_STATUS Refuse(UpdateFileVerdict* verdict, UpdateFileVerdict why) {
  *verdict = why;
  switch (why) {
    case UpdateFileVerdict::kNotUpdateFile: return EFI_UNSUPPORTED;
    case UpdateFileVerdict::kOtherModel:
    case UpdateFileVerdict::kOlderVersion: return EFI_INCOMPATIBLE_VERSION;
    default: return EFI_SECURITY_VIOLATION;
  }
}

// Copies a NUL-padded ASCII field; false when it holds anything but
// printable characters before its padding.
bool CopyText(const CHAR8* field, UINTN size, CHAR8* out) {
  // A field without any NUL is taken whole, so out needs room for size + 1 characters.
  UINTN n = 0;
  while (n < size && field[n]) ++n;
  for (UINTN i = n; i < size; ++i)
    if (field[i]) return false;
  for (UINTN i = 0; i < n; ++i)
    if (field[i] < 0x20 || field[i] > 0x7E) return false;
  fw::MemCopy(out, field, n);
  out[n] = 0;
  // An empty field is refused too, so an accepted file has both a model and a date.
  return n > 0;
}

bool TextEquals(const CHAR8* a, const CHAR8* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

RunningFirmware ThisFirmware() { return {FW_BOARD_MODEL, FW_FIRMWARE_RELEASE, FW_ALLOW_FIRMWARE_DOWNGRADE != 0}; }

// Tests only the length and the GUID; the sizes inside the header are left to CheckUpdateFile.
bool LooksLikeUpdateFile(const UINT8* file, UINTN size) {
  if (!file || size < sizeof(UpdateCapsuleHeader)) return false;
  auto h = fw::LoadUnaligned<UpdateCapsuleHeader>(file);
  return h.CapsuleGuid == kUpdateCapsuleGuid;
}

EFI_STATUS CheckUpdateFile(const UINT8* file, UINTN size, const UpdatePublicKey& key, const RunningFirmware& running,
                           UpdateImage* out, UpdateFileVerdict* verdict) {
  // Cleared first, so no refusal leaves a pointer to an image behind.
  fw::MemZero(out, sizeof *out);
  if (!LooksLikeUpdateFile(file, size)) {
    // A bare firmware volume is an image nobody signed.
    bool volume = file && size >= 44 && fw::LoadUnaligned<UINT32>(file + 40) == 0x4856465Fu;  // "_FVH"
    return Refuse(verdict, volume ? UpdateFileVerdict::kUnsigned : UpdateFileVerdict::kNotUpdateFile);
  }
  if (size > kUpdateFileMaxSize) return Refuse(verdict, UpdateFileVerdict::kNotUpdateFile);
  auto header = fw::LoadUnaligned<UpdateCapsuleHeader>(file);
  // The header must describe exactly this buffer, so extra bytes at the end are refused as well as
  // a cut file.
  if (header.CapsuleImageSize != size || header.HeaderSize != header.ImageOffset || header.ImageOffset > size)
    return Refuse(verdict, UpdateFileVerdict::kNotUpdateFile);
  // An image right after the capsule header (or anywhere before the end of
  // an authentication block) leaves no room for a signature.
  if (header.ImageOffset < kUpdatePayloadOffset + sizeof(UpdateImageInfo) || size <= header.ImageOffset)
    return Refuse(verdict, UpdateFileVerdict::kUnsigned);

  auto auth = fw::LoadUnaligned<UpdateAuthentication>(file + kUpdateAuthOffset);
  const WIN_CERTIFICATE_UEFI_GUID& cert = auth.Header.AuthInfo;
  if (cert.Hdr.dwLength != sizeof(WIN_CERTIFICATE_UEFI_GUID) + sizeof(EFI_CERT_BLOCK_RSA_2048_SHA256) ||
      cert.Hdr.wRevision != WIN_CERT_REVISION_2_0 || cert.Hdr.wCertificateType != WIN_CERT_TYPE_EFI_GUID ||
      cert.CertType != kEfiCertTypeRsa2048Sha256Guid || auth.Block.HashType != kEfiHashAlgorithmSha256Guid)
    return Refuse(verdict, UpdateFileVerdict::kUnsigned);
  // The key in the file is only compared, to report another key apart from a bad signature.
  // Verification below uses the caller's key.
  if (fw::MemCompare(auth.Block.PublicKey, key.modulus, sizeof auth.Block.PublicKey) != 0)
    return Refuse(verdict, UpdateFileVerdict::kOtherKey);

  // The digest of the payload and the monotonic count, then the signature
  // over it with this board's key.
  const UINT8* payload = file + kUpdatePayloadOffset;
  UINTN payloadSize = size - kUpdatePayloadOffset;
  br_sha256_context sha;
  br_sha256_init(&sha);
  br_sha256_update(&sha, payload, payloadSize);
  UINT8 count[8];
  // The count is hashed as eight bytes with the lowest first, so 0x0102 goes in as 02, 01 and six
  // zeros.
  for (int i = 0; i < 8; ++i) count[i] = UINT8(auth.Header.MonotonicCount >> (8 * i));
  br_sha256_update(&sha, count, sizeof count);
  UINT8 digest[32];
  br_sha256_out(&sha, digest);
  br_rsa_public_key pk = {const_cast<UINT8*>(key.modulus), 256, const_cast<UINT8*>(key.exponent), key.exponentSize};
  UINT8 signedDigest[32];
  // The call checks the padding and recovers the hash that was signed. It does not know the file's
  // digest, so the comparison after it is what ties the signature to this file.
  if (!br_rsa_i31_pkcs1_vrfy(auth.Block.Signature, sizeof auth.Block.Signature, BR_HASH_OID_SHA256, sizeof signedDigest,
                             &pk, signedDigest) ||
      fw::MemCompare(signedDigest, digest, sizeof digest) != 0)
    return Refuse(verdict, UpdateFileVerdict::kBadSignature);

  // From here on everything read is signed. A payload that contradicts
  // its own header is still refused: the layout must be the one signed.
  auto refuse = [&](UpdateFileVerdict why) {
    // CopyText may already have filled the model or date when a later check fails.
    fw::MemZero(out, sizeof *out);
    return Refuse(verdict, why);
  };
  auto info = fw::LoadUnaligned<UpdateImageInfo>(payload);
  // The digest starts at the payload, so the capsule header's fields are tied to it here by
  // comparison with the signed info.
  if (info.Signature != kUpdateInfoSignature || info.InfoSize != sizeof info ||
      info.ImageOffset != header.ImageOffset || info.ImageSize != size - header.ImageOffset ||
      info.Version != auth.Header.MonotonicCount || header.Flags != 0 || header.Reserved != 0 ||
      !CopyText(info.Model, sizeof info.Model, out->model) || !CopyText(info.Date, sizeof info.Date, out->date))
    return refuse(UpdateFileVerdict::kNotUpdateFile);
  // The gap between the info and the image must be all zero, so nothing undescribed can sit there.
  for (UINTN i = kUpdatePayloadOffset + sizeof info; i < header.ImageOffset; ++i)
    if (file[i]) return refuse(UpdateFileVerdict::kNotUpdateFile);
  if (!TextEquals(out->model, running.model)) return refuse(UpdateFileVerdict::kOtherModel);
  // An equal version is accepted, so the running release can be installed again: with version 5
  // running, 5 passes and 4 needs allowDowngrade.
  if (info.Version < running.version && !running.allowDowngrade) return refuse(UpdateFileVerdict::kOlderVersion);
  // No copy is made, so the image is valid only as long as the caller's file buffer.
  out->image = file + header.ImageOffset;
  out->imageSize = info.ImageSize;
  out->version = info.Version;
  *verdict = UpdateFileVerdict::kAccepted;
  return EFI_SUCCESS;
}

}  // namespace update
