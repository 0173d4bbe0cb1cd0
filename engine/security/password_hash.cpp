/*
 * Turns a typed password into a stored field and checks later entries against it. Storing draws a
 * new salt, hashes the case-folded text through the password hook and writes marker, salt and hash
 * in that order; checking classifies the field first, then repeats the same hash with the stored
 * salt. Fields in the older scrambled form can still be checked, but storing writes only the
 * hashed form. Buffers holding password bytes or computed hashes are wiped after use.
 */
#include "engine/security/password_hash.h"

#include <bearssl.h>

#include "base/memory.h"
#include "base/services.h"
#include "engine/core/hooks.h"
#include "engine/core/util_services.h"
#include "platform/hw.h"
#include "uefi/protocols/rng.h"

namespace engine {

namespace {

// Changing this value would make every field already stored in the scrambled form fail its check.
constexpr UINT16 kScrambleMultiplier = 0x9E37;

// The bytes the hash is taken over: UTF-16LE, case folded, at most 20
// characters. Returns the byte count.
UINTN PasswordBytes(const CHAR16* text, UINT8 out[kPasswordMaxChars * 2]) {
  // Only ASCII a to z is folded, so "aB" gives 41 00 42 00 and a count of 4. Null text gives 0,
  // and characters past the twentieth do not affect the hash.
  UINTN n = 0;
  for (; text && n < kPasswordMaxChars && text[n]; ++n) {
    CHAR16 c = text[n];
    if (c >= u'a' && c <= u'z') c = static_cast<CHAR16>(c - u'a' + u'A');
    out[2 * n] = static_cast<UINT8>(c);
    out[2 * n + 1] = static_cast<UINT8>(c >> 8);
  }
  return 2 * n;
}

BOOLEAN IsZero(const UINT8* p, UINTN size) {
  UINT8 any = 0;
  for (UINTN i = 0; i < size; ++i) any |= p[i];
  return any == 0;
}

// Runs hook 0x14 for the text and salt; FALSE when it made no hash.
BOOLEAN RunHashHook(const CHAR16* text, const UINT8* salt, UINT8 hash[kPasswordHashSize]) {
  // EFI_NOT_STARTED marks a request nobody has answered; any other status is taken as the hook's
  // answer, and the built-in hash is then not run.
  PasswordHashRequest request{text, salt, hash, EFI_NOT_STARTED};
  CallHookWithData(HookId::PasswordEncodeHook, &HashPasswordRequest, &request, sizeof request);
  // A hook whose members are not attached answers nothing: the built-in
  // hash still stands, so a password is never stored or checked unhashed.
  if (request.Status == EFI_NOT_STARTED) HashPasswordRequest(&request, sizeof request);
  return request.Status == EFI_SUCCESS;
}

}  // namespace

// Reads every byte even after a difference, so the time taken does not tell how many leading bytes
// matched. A size of 0 compares equal.
BOOLEAN ConstantTimeEqual(const VOID* a, const VOID* b, UINTN size) {
  auto* x = static_cast<const volatile UINT8*>(a);
  auto* y = static_cast<const volatile UINT8*>(b);
  UINT8 diff = 0;
  for (UINTN i = 0; i < size; ++i) diff |= static_cast<UINT8>(x[i] ^ y[i]);
  return diff == 0;
}

void Pbkdf2HmacSha256(const UINT8* password, UINTN passwordSize, const UINT8* salt, UINTN saltSize, UINT32 iterations,
                      UINT8* out, UINTN outSize) {
  br_hmac_key_context key;
  br_hmac_key_init(&key, &br_sha256_vtable, password, passwordSize);
  UINT8 u[32], t[32];
  // Each block yields 32 bytes and its number starts at 1: an outSize of 40 takes 32 bytes from
  // block 1 and 8 from block 2.
  for (UINT32 block = 1; outSize > 0; ++block) {
    br_hmac_context mac;
    br_hmac_init(&mac, &key, 0);
    br_hmac_update(&mac, salt, saltSize);
    // The block number goes in big-endian after the salt, as PBKDF2 requires; another order would
    // give different hashes.
    UINT8 index[4] = {static_cast<UINT8>(block >> 24), static_cast<UINT8>(block >> 16), static_cast<UINT8>(block >> 8),
                      static_cast<UINT8>(block)};
    br_hmac_update(&mac, index, sizeof index);
    br_hmac_out(&mac, u);
    fw::MemCopy(t, u, sizeof t);
    // The first round is already done above, so counting starts at 1. The key context is reused,
    // which saves hashing the password again each round.
    for (UINT32 i = 1; i < iterations; ++i) {
      br_hmac_init(&mac, &key, 0);
      br_hmac_update(&mac, u, sizeof u);
      br_hmac_out(&mac, u);
      for (UINTN j = 0; j < sizeof t; ++j) t[j] ^= u[j];
    }
    UINTN n = outSize < sizeof t ? outSize : sizeof t;
    fw::MemCopy(out, t, n);
    out += n;
    outSize -= n;
    fw::SecureZero(&mac, sizeof mac);
  }
  fw::SecureZero(u, sizeof u);
  fw::SecureZero(t, sizeof t);
  fw::SecureZero(&key, sizeof key);
}

void HashPasswordRequest(VOID* data, UINT64 size) {
  // Too small a request is left untouched, its Status included.
  if (!data || size < sizeof(PasswordHashRequest)) return;
  auto* request = static_cast<PasswordHashRequest*>(data);
  if (!request->Salt || !request->Hash) {
    request->Status = EFI_INVALID_PARAMETER;
    return;
  }
  UINT8 bytes[kPasswordMaxChars * 2];
  UINTN n = PasswordBytes(request->Text, bytes);
  Pbkdf2HmacSha256(bytes, n, request->Salt, kPasswordSaltSize, kPasswordHashIterations, request->Hash,
                   kPasswordHashSize);
  fw::SecureZero(bytes, sizeof bytes);
  request->Status = EFI_SUCCESS;
}

PasswordFieldForm ClassifyPasswordField(const UINT8* field) {
  // The order matters: empty is tested first, then the marker, and whatever remains counts as
  // scrambled.
  if (!field || IsZero(field, kPasswordFieldSize)) return PasswordFieldForm::Empty;
  if (fw::MemCompare(field, kPasswordHashMarker, kPasswordMarkerSize) == 0) return PasswordFieldForm::Hashed;
  return PasswordFieldForm::Scrambled;
}

void ScramblePassword(CHAR16* text, UINTN size) {
  for (UINTN k = 0; text && k < size / 2; ++k) {
    CHAR16 c = text[k];
    if (c >= u'a' && c <= u'z') c = static_cast<CHAR16>(c - u'a' + u'A');
    // The mask depends on the position and is cut to 16 bits: 0x9E37 for the first character,
    // 0x3C6E for the second. A leading 'a' is folded to 0x0041 and becomes 0x9E76.
    text[k] = static_cast<CHAR16>(c ^ static_cast<UINT16>((k + 1) * kScrambleMultiplier));
  }
}

void GetSaltBytes(UINT8* out, UINTN size) {
  EFI_RNG_PROTOCOL* rng = nullptr;
  // The null algorithm asks the RNG driver for its default one.
  if (!EFI_ERROR(LocateProtocolAs(kEfiRngProtocolGuid, &rng)) && rng &&
      !EFI_ERROR(rng->GetRNG(rng, nullptr, size, out)))
    return;
  // No RNG: a salt need only differ between passwords and machines; the
  // counter and the time of day through SHA-256 give that.
  struct {
    UINT64 tsc;
    EFI_TIME time;
    const VOID* where;
  } seed{};
  seed.tsc = hw::ReadTsc();
  if (fw::gRuntimeServices) fw::gRuntimeServices->GetTime(&seed.time, nullptr);
  seed.where = out;
  br_sha256_context sha;
  br_sha256_init(&sha);
  br_sha256_update(&sha, &seed, sizeof seed);
  UINT8 digest[32];
  br_sha256_out(&sha, digest);
  // A request longer than 32 bytes repeats the digest from its start.
  for (UINTN i = 0; i < size; ++i) out[i] = digest[i % sizeof digest];
}

EFI_STATUS StorePasswordInField(const CHAR16* text, UINT8 field[kPasswordFieldSize]) {
  // Clearing comes first, so empty text removes the password and a failed hash leaves the field
  // empty, not with its old content. The text must therefore not lie inside the field.
  fw::MemZero(field, kPasswordFieldSize);
  if (!text || !text[0]) return EFI_SUCCESS;
  UINT8 salt[kPasswordSaltSize];
  GetSaltBytes(salt, sizeof salt);
  UINT8 hash[kPasswordHashSize];
  if (!RunHashHook(text, salt, hash)) {
    fw::SecureZero(hash, sizeof hash);
    return EFI_DEVICE_ERROR;
  }
  fw::MemCopy(field, kPasswordHashMarker, kPasswordMarkerSize);
  fw::MemCopy(field + kPasswordMarkerSize, salt, kPasswordSaltSize);
  fw::MemCopy(field + kPasswordMarkerSize + kPasswordSaltSize, hash, kPasswordHashSize);
  fw::SecureZero(hash, sizeof hash);
  return EFI_SUCCESS;
}

BOOLEAN VerifyPassword(const CHAR16* text, const UINT8 field[kPasswordFieldSize]) {
  // An empty entry never matches, not even against an empty field.
  if (!text || !text[0]) return FALSE;
  switch (ClassifyPasswordField(field)) {
    case PasswordFieldForm::Empty: return FALSE;
    case PasswordFieldForm::Hashed: {
      UINT8 hash[kPasswordHashSize];
      // The salt is read from just behind the marker, so the offsets here must match the layout
      // StorePasswordInField writes.
      BOOLEAN ok = RunHashHook(text, field + kPasswordMarkerSize, hash) &&
                   ConstantTimeEqual(hash, field + kPasswordMarkerSize + kPasswordSaltSize, kPasswordHashSize);
      fw::SecureZero(hash, sizeof hash);
      return ok;
    }
    case PasswordFieldForm::Scrambled: {
      // The older form: the whole 40-byte field, the entry zero-padded.
      CHAR16 copy[kPasswordMaxChars] = {};
      for (UINTN i = 0; i < kPasswordMaxChars && text[i]; ++i) copy[i] = text[i];
      // The padding is scrambled too, so the zeros after a short entry become mask values, and the
      // comparison covers the entry's length as well.
      ScramblePassword(copy, sizeof copy);
      BOOLEAN ok = ConstantTimeEqual(copy, field, kPasswordFieldSize);
      fw::SecureZero(copy, sizeof copy);
      return ok;
    }
  }
  return FALSE;
}

// Until this has run, RunHashHook can still fall back to calling the same function directly.
void AttachPasswordHashHook() { AttachHookFunction(HookFunction::HashPasswordRequest, &HashPasswordRequest); }

}  // namespace engine
