/*
 * Gives each secure-boot key variable a one-byte state and passes those bytes, with the firmware's
 * mode flags, to the form browser. RefreshSecureBootKeys reads a variable whole, has
 * CountSignatures check its structure, then lets the default comparison and the certificate check
 * replace the state, the later one winning. The bytes travel through "SecureVarPresent":
 * PublishSecureBootState reads them back from there, so it has to run after the write. The list
 * walks share ListAt and step by the size each list states. The key variables themselves are only
 * read.
 */
#include "engine/board/secure_boot_state.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_services.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/hii_routines.h"
#include "uefi/board/boot_time_services.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/image_security.h"
#include "uefi/system_table.h"

namespace engine {

// The row number is the byte number in "SecureVarPresent": db is byte 3 and PK byte 5. Moving a
// row changes what readers of that variable see.
const SecureKeyVariable kSecureKeyVariables[kSecureKeyVariableCount] = {
    {u"dbx", u"dbxDefault", &kEfiImageSecurityDatabaseGuid}, {u"dbt", u"dbtDefault", &kEfiImageSecurityDatabaseGuid},
    {u"dbr", u"dbrDefault", &kEfiImageSecurityDatabaseGuid}, {u"db", u"dbDefault", &kEfiImageSecurityDatabaseGuid},
    {u"KEK", u"KEKDefault", &kEfiGlobalVariableGuid},        {u"PK", u"PKDefault", &kEfiGlobalVariableGuid},
};

// The board's platform-key and key-exchange-key certificates (SHA-256 of
// their DER data).
const UINT8 kKnownCertificateDigests[2][32] = {
    {0x02, 0x76, 0x24, 0xe9, 0x7a, 0x15, 0x26, 0xc0, 0xac, 0xe3, 0x96, 0x20, 0x28, 0xea, 0x81, 0x27,
     0x1f, 0xa0, 0x44, 0x87, 0x8c, 0x93, 0x73, 0x6b, 0x8b, 0xbe, 0xce, 0x72, 0x5b, 0xc8, 0x45, 0x86},
    {0x32, 0xef, 0x26, 0x96, 0x38, 0x63, 0x50, 0xdc, 0xba, 0x66, 0x47, 0xc3, 0x69, 0x7f, 0x03, 0x13,
     0xf3, 0xa0, 0xa4, 0xc9, 0x54, 0x48, 0x32, 0x0d, 0x68, 0x01, 0x8e, 0xea, 0x14, 0xdc, 0x49, 0x20},
};

namespace {

constexpr UINTN kListHeader = sizeof(EFI_SIGNATURE_LIST);

// CountSignatures refuses a whole variable over one list whose type is not in this table, so a new
// signature type must be added here before such variables pass.
const EFI_GUID* const kAcceptedTypes[] = {
    &kEfiCertX509Sha256Guid,    &kEfiCertX509Sha384Guid,  &kEfiCertX509Sha512Guid,
    &kEfiCertSha256Guid,        &kEfiCertX509Guid,        &kEfiCertRsa2048Guid,
    &kEfiCertRsa2048Sha256Guid, &kEfiCertRsa2048Sha1Guid, &kEfiCertExternalManagementGuid,
};

bool AcceptedType(const EFI_GUID& type) {
  for (const EFI_GUID* t : kAcceptedTypes)
    if (GuidEqual(*t, type)) return true;
  return false;
}

// The list header at `offset`, when a whole header lies inside the data.
bool ListAt(const UINT8* data, UINTN size, UINTN offset, EFI_SIGNATURE_LIST* list) {
  // The offset is compared first so that the unsigned subtraction cannot wrap.
  if (offset > size || size - offset < kListHeader) return false;
  // Copied out because a list may start at any byte offset, where reading its fields in place
  // could be misaligned.
  fw::MemCopy(list, data + offset, kListHeader);
  return true;
}

// Step 3: the default compared at each list boundary, bounded by the
// variable: the default must fit behind the boundary.
UINT8 DefaultState(const UINT8* data, UINTN size, const UINT8* def, UINTN defSize) {
  // An empty default would compare equal at the first boundary and be reported as a match.
  if (!defSize) return kKeyPresent;
  EFI_SIGNATURE_LIST list;
  for (UINTN at = 0; ListAt(data, size, at, &list); at += list.SignatureListSize) {
    // ListAt has shown that the offset lies inside the data, so size - at cannot wrap. Equal sizes
    // can match only at offset 0; a 100-byte default found in a 250-byte variable gives
    // kKeyStartsWithDefault, also when it sits behind another list.
    if (defSize <= size - at && fw::MemCompare(data + at, def, defSize) == 0)
      return size > defSize ? kKeyStartsWithDefault : kKeyIsDefault;
    // The size is the step of the loop. A list size of 0 would repeat the same offset forever.
    if (list.SignatureListSize < kSignatureListMin || list.SignatureListSize > kSignatureDataMax) break;
  }
  return kKeyPresent;
}

// Step 4: the first signature of each X.509 or RSA-2048 list, hashed when
// it lies wholly inside its list and the variable.
bool HoldsKnownCertificate(const UINT8* data, UINTN size, HashServiceProtocol* hash) {
  // Without the hash service no digest can be compared, and the state found earlier stands.
  if (!hash || !hash->Hash) return false;
  EFI_SIGNATURE_LIST list;
  for (UINTN at = 0; ListAt(data, size, at, &list); at += list.SignatureListSize) {
    if (list.SignatureListSize < kCertificateListMin || list.SignatureListSize > kSignatureDataMax) break;
    if (!GuidEqual(list.SignatureType, kEfiCertX509Guid) && !GuidEqual(list.SignatureType, kEfiCertRsa2048Guid))
      continue;
    // The header fields are 32-bit numbers taken from the variable, so their sums are formed in 64
    // bits and cannot wrap past the bounds check.
    UINT64 listEnd = static_cast<UINT64>(at) + list.SignatureListSize;
    UINT64 first = static_cast<UINT64>(at) + kListHeader + list.SignatureHeaderSize;
    UINT64 end = first + list.SignatureSize;
    // A signature no larger than its owner GUID has no data to hash, and would make the length
    // below zero or wrap it.
    if (list.SignatureSize <= kSignatureOwnerSize || end > listEnd || end > size) continue;
    // The owner GUID in front is left out, because the known digests cover the certificate data
    // alone.
    const UINT8* certificate = data + first + kSignatureOwnerSize;
    UINTN length = list.SignatureSize - kSignatureOwnerSize;
    UINT8 digest[32] = {};
    // A failed hash leaves the digest unusable, so the walk moves on to the next list.
    if (EFI_ERROR(hash->Hash(hash, &kHashAlgorithmSha256Guid, 1, &certificate, &length, digest))) continue;
    for (const auto& known : kKnownCertificateDigests)
      if (fw::MemCompare(digest, known, sizeof digest) == 0) return true;
  }
  return false;
}

// The variable into a new pool buffer; null when absent or unreadable.
UINT8* ReadKeyVariable(const CHAR16* name, const EFI_GUID& guid, UINTN* size) {
  *size = 0;
  // A zero-size read returns no data but reports the size needed; another status means there is
  // nothing to fetch.
  UINTN probe = 0;
  EFI_STATUS status =
      fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), nullptr, &probe, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return nullptr;
  auto* buffer = static_cast<UINT8*>(fw::PoolAlloc(probe ? probe : 1));
  if (!buffer) return nullptr;
  // probe goes in as the buffer's capacity and comes back as the size read. If the variable grew
  // since the first call, this read fails and the buffer is released.
  status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), nullptr, &probe, buffer);
  if (EFI_ERROR(status)) {
    fw::PoolFree(buffer);
    return nullptr;
  }
  *size = probe;
  return buffer;
}

}  // namespace

EFI_STATUS CountSignatures(const VOID* data, UINTN size, UINTN* count) {
  if (!data || size == 0 || size > kSignatureDataMax) return EFI_SECURITY_VIOLATION;
  const auto* bytes = static_cast<const UINT8*>(data);
  UINTN total = 0, lists = 0, at = 0;
  EFI_SIGNATURE_LIST list;
  while (at < size) {
    // A trailing part that cannot hold a header, or is shorter than the
    // list its header announces, ends the walk.
    if (!ListAt(bytes, size, at, &list) || list.SignatureListSize > size - at) break;
    if (!AcceptedType(list.SignatureType) || list.SignatureListSize < kSignatureListMin ||
        list.SignatureListSize > kSignatureDataMax || list.SignatureHeaderSize != 0 || list.SignatureSize == 0)
      return EFI_SECURITY_VIOLATION;
    // The header size was just required to be 0, so everything behind the 28-byte list header is
    // signatures.
    UINT32 body = list.SignatureListSize - kListHeader;
    // Rounded up, so a partial signature at the end counts as one: a body of 100 bytes with
    // signatures of 48 gives (100 + 47) / 48 = 3.
    total += (body + list.SignatureSize - 1) / list.SignatureSize;
    ++lists;
    at += list.SignatureListSize;
  }
  // Reached with no list when the first header is cut short or announces more bytes than the
  // variable has.
  if (!lists) return EFI_SECURITY_VIOLATION;
  if (count) *count = total;
  return EFI_SUCCESS;
}

EFI_STATUS RefreshSecureBootKeys() {
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  UINT8 states[kSecureVarPresentSize] = {};
  HashServiceProtocol* hash = nullptr;
  LocateProtocolAs(kHashServiceProtocolGuid, &hash);
  for (UINTN i = 0; i < kSecureKeyVariableCount; ++i) {
    const SecureKeyVariable& key = kSecureKeyVariables[i];
    UINTN size = 0;
    UINTN probe = 0;
    EFI_STATUS status = fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(key.name), fw::GuidPtr(*key.guid),
                                                          nullptr, &probe, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) continue;  // absent: state 0
    states[i] = kKeyPresent;
    UINT8* data = ReadKeyVariable(key.name, *key.guid, &size);
    UINTN signatures = 0;
    // A failed read leaves null data and size 0, which CountSignatures refuses, so an unreadable
    // variable ends the refresh like a malformed one.
    if (EFI_ERROR(CountSignatures(data, size, &signatures))) {
      fw::PoolFree(data);
      return EFI_SECURITY_VIOLATION;
    }
    // The default is read into a buffer of the variable's size: a longer
    // default cannot be what the variable starts with.
    auto* def = static_cast<UINT8*>(fw::PoolAlloc(size));
    // Capacity on the way in, the default's true length on the way out; DefaultState needs the
    // latter to tell an equal variable from a longer one.
    UINTN defSize = size;
    if (def && !EFI_ERROR(fw::gRuntimeServices->GetVariable(
                   const_cast<CHAR16*>(key.defaultName), fw::GuidPtr(kEfiGlobalVariableGuid), nullptr, &defSize, def)))
      states[i] = DefaultState(data, size, def, defSize);
    // Runs last on purpose: a known certificate outranks both default states.
    if (HoldsKnownCertificate(data, size, hash)) states[i] = kKeyHoldsKnownCertificate;
    fw::PoolFree(def);
    fw::PoolFree(data);
  }
  // Without the non-volatile attribute the variable lasts only for this boot. Its status is kept,
  // because the publishing below has a result of its own that is not reported.
  EFI_STATUS status =
      fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(u"SecureVarPresent"), fw::GuidPtr(kSecureVarPresentGuid),
                                        EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof states, states);
  PublishSecureBootState();
  return status;
}

void RefreshSecureBootKeyState() { RefreshSecureBootKeys(); }

EFI_STATUS PublishSecureBootState() {
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  // The flag is saved and put back, not cleared, so a call made inside an active callback sequence
  // leaves that sequence active.
  UINT8 saved = gCallbackSequenceActive;
  gCallbackSequenceActive = 1;
  UINT8 states[kSecureVarPresentSize] = {};
  UINTN size = sizeof states;
  if (!EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"SecureVarPresent"),
                                                   fw::GuidPtr(kSecureVarPresentGuid), nullptr, &size, states)))
    SetBrowserData(size, states, &kSecureVarPresentGuid, u"SecureVarPresent");
  static const CHAR16* const kModes[] = {u"SetupMode", u"SecureBoot", u"VendorKeys", u"AuditMode", u"DeployedMode"};
  for (const CHAR16* name : kModes) {
    UINT8 value = 0;
    UINTN one = sizeof value;
    if (!EFI_ERROR(fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(kEfiGlobalVariableGuid),
                                                     nullptr, &one, &value)))
      SetBrowserData(one, &value, &kEfiGlobalVariableGuid, name);
  }
  gCallbackSequenceActive = saved;
  UINT8 value = 0;
  UINTN one = sizeof value;
  fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"DeploymentModeNv"), fw::GuidPtr(kDeploymentModeNvGuid),
                                    nullptr, &one, &value);
  // The previous read may have changed the size, so it is set again before it serves as a
  // capacity.
  one = sizeof value;
  return fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"VendorKeysNv"), fw::GuidPtr(kVendorKeysNvGuid),
                                           nullptr, &one, &value);
}

}  // namespace engine
