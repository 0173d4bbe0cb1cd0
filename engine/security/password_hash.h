// The stored form of the setup passwords: each 40-byte field of the
// password record holds a marker, a salt and a truncated salted, iterated
// hash of the password (PBKDF2-HMAC-SHA-256), never the password itself.
//
//   bytes 0-3    marker "\xA7PK\x01" (a field in the older scrambled form
//                may start with anything else)
//   bytes 4-11   salt (random per stored password)
//   bytes 12-39  the first 28 bytes of PBKDF2-HMAC-SHA-256(password, salt,
//                kPasswordHashIterations)
//
// A field of 40 zero bytes holds no password. The password is hashed as
// the UTF-16LE bytes of its first 20 characters with 'a'-'z' folded to
// 'A'-'Z' (the setup passwords have always been case-blind).
//
// Hook 0x14 (PasswordEncodeHook) computes the hash: it is called with a
// PasswordHashRequest and its size, and its default is HashPasswordRequest.
// Every check of a setup password goes through VerifyPassword, which runs
// the hook with the stored field's salt and compares in constant time. A
// field in the older scrambled form is still recognised (and callers
// rewrite it in the hashed form once the password has been given).
//
// No routine here keeps a copy of the password: every buffer that held
// one is zeroed before it is released.
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kPasswordFieldSize = 40;
inline constexpr UINTN kPasswordMaxChars = 20;
inline constexpr UINTN kPasswordMarkerSize = 4;
inline constexpr UINT8 kPasswordHashMarker[kPasswordMarkerSize] = {0xA7, 'P', 'K', 0x01};
inline constexpr UINTN kPasswordSaltSize = 8;
inline constexpr UINTN kPasswordHashSize = kPasswordFieldSize - kPasswordMarkerSize - kPasswordSaltSize;
inline constexpr UINT32 kPasswordHashIterations = 10000;

// What hook 0x14 receives: the text, the salt, where the hash goes.
struct PasswordHashRequest {
  const CHAR16* Text;  // up to kPasswordMaxChars characters are used
  const UINT8* Salt;   // kPasswordSaltSize bytes
  UINT8* Hash;         // receives kPasswordHashSize bytes
  EFI_STATUS Status;   // set by the hook (EFI_SUCCESS when Hash is filled)
};

enum class PasswordFieldForm { Empty, Hashed, Scrambled };
PasswordFieldForm ClassifyPasswordField(const UINT8* field);

// Stores `text` into a field: a new salt and its hash. An empty text
// gives an empty field. EFI_DEVICE_ERROR when no hash could be made
// (the field is then left empty).
EFI_STATUS StorePasswordInField(const CHAR16* text, UINT8 field[kPasswordFieldSize]);

// TRUE when `text` is the password held by the field (hashed or in the
// older scrambled form); FALSE for an empty field or an empty text.
BOOLEAN VerifyPassword(const CHAR16* text, const UINT8 field[kPasswordFieldSize]);

// Hook 0x14's default (data form): `data` is a PasswordHashRequest and
// `size` its size.
void HashPasswordRequest(VOID* data, UINT64 size);

// PBKDF2 with HMAC-SHA-256 (RFC 8018), over BearSSL's HMAC.
void Pbkdf2HmacSha256(const UINT8* password, UINTN passwordSize, const UINT8* salt, UINTN saltSize, UINT32 iterations,
                      UINT8* out, UINTN outSize);

// Equal contents, in a time that does not depend on where they differ.
BOOLEAN ConstantTimeEqual(const VOID* a, const VOID* b, UINTN size);

// The older stored form, kept only to recognise records written by it:
// 'a'-'z' upper-cased, then character k (from 1) XOR k x 0x9E37.
void ScramblePassword(CHAR16* text, UINTN size);

// Random bytes for salts: the platform's RNG protocol when there is one,
// else the time-stamp counter and the time of day through SHA-256.
void GetSaltBytes(UINT8* out, UINTN size);

// Attaches the hook default.
void AttachPasswordHashHook();

}  // namespace engine
