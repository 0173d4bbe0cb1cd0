/*
 * Turns typed or downloaded UTF-16 text into the ASCII, octets and verdict that the online update
 * works with. Each function judges its input before it hands over a result, and reports refusal
 * through its return value. The credential and address paths build on the small checkers here,
 * while the path builder checks and converts in one pass. Nothing is kept between calls.
 */
#include "gui/setup/online/online_inputs.h"

#include "base/memory.h"

namespace gui {

namespace {

UINTN Length(const CHAR16* s) {
  UINTN n = 0;
  while (s && s[n]) ++n;
  return n;
}

bool Printable(CHAR16 c) { return c >= 0x20 && c <= 0x7E; }

// Has no bound and simply narrows each character, so the caller must have checked length and range
// first.
void CopyAscii(CHAR8* out, const CHAR16* text) {
  UINTN n = 0;
  for (; text && text[n]; ++n) out[n] = CHAR8(text[n]);
  out[n] = 0;
}

}  // namespace

bool CredentialAcceptable(const CHAR16* text, bool mayBeEmpty) {
  if (!text) return false;
  UINTN n = Length(text);
  if (n > kPppoeCredentialMax || (!n && !mayBeEmpty)) return false;
  for (UINTN i = 0; i < n; ++i)
    if (!Printable(text[i])) return false;
  return true;
}

EFI_STATUS FillPppoeConfig(PppoeConfig* config, const CHAR16* account, const CHAR16* password) {
  if (!config) return EFI_INVALID_PARAMETER;
  // Zeroing comes before the checks, so a refused call also leaves no earlier password in the
  // config.
  fw::SecureZero(config, sizeof *config);
  if (!CredentialAcceptable(account, false) || !CredentialAcceptable(password, true)) return EFI_INVALID_PARAMETER;
  static_assert(sizeof config->Login_Name > kPppoeCredentialMax && sizeof config->Login_Password > kPppoeCredentialMax,
                "the fields hold the longest credential and its NUL");
  CopyAscii(config->Login_Name, account);
  CopyAscii(config->Login_Password, password);
  return EFI_SUCCESS;
}

bool ParseOctet(const CHAR16* text, UINT16 top, UINT8* octet) {
  if (!text || !octet) return false;
  UINTN i = 0;
  while (text[i] == u' ') ++i;
  UINT32 value = 0;
  UINTN digits = 0;
  for (; text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    // A fourth digit is refused even after leading zeros: "007" gives 7, "0007" fails. This also
    // keeps value at 999 or less.
    if (digits == 3) return false;
    value = value * 10 + UINT32(text[i] - u'0');
  }
  while (text[i] == u' ') ++i;
  // Anything left after the trailing blanks refuses the text, so "1 2" fails.
  if (!digits || text[i] || value > top) return false;
  *octet = UINT8(value);
  return true;
}

UINT16 OctetTop(UINTN index) { return index == 0 || index == 8 || index == 12 ? 223 : 255; }

bool ParseFixedAddresses(const CHAR16* const texts[kFixedOctets], FixedAddresses* out, UINTN* refused) {
  // Octets gather here first, so a refusal halfway leaves no mixed addresses in out.
  UINT8 octets[kFixedOctets];
  for (UINTN i = 0; i < kFixedOctets; ++i)
    if (!ParseOctet(texts[i], OctetTop(i), &octets[i])) {
      if (refused) *refused = i;
      return false;
    }
  fw::MemCopy(out->station, octets, 4);
  fw::MemCopy(out->mask, octets + 4, 4);
  fw::MemCopy(out->gateway, octets + 8, 4);
  fw::MemCopy(out->dns, octets + 12, 4);
  return true;
}

EFI_STATUS BuildDownloadPath(const CHAR16* romPath, const CHAR16* name, CHAR8* out, UINTN capacity) {
  if (!out || !capacity) return EFI_INVALID_PARAMETER;
  out[0] = 0;
  if (!romPath || !name || !name[0]) return EFI_INVALID_PARAMETER;
  UINTN used = 0;
  const CHAR16* parts[3] = {romPath, u"/", name};
  for (const CHAR16* part : parts)
    for (const CHAR16* c = part; *c; ++c) {
      if (*c <= 0x20 || *c >= 0x7F) {
        out[0] = 0;
        return EFI_INVALID_PARAMETER;
      }
      // Keeps one byte for the NUL: a capacity of 4 takes three characters and refuses the fourth.
      if (used + 1 >= capacity) {
        out[0] = 0;
        return EFI_BUFFER_TOO_SMALL;
      }
      out[used++] = *c == u'\\' ? '/' : CHAR8(*c);
    }
  out[used] = 0;
  return EFI_SUCCESS;
}

IndexVerdict JudgeIndex(const IdxRecord* records, UINTN count, UINT64 runningRelease) {
  // The count is tested before entry 0 is read.
  if (!records || !count || !records[0].Name || !records[0].ROMPath) return IndexVerdict::kNoRelease;
  return records[0].Version > runningRelease ? IndexVerdict::kNewer : IndexVerdict::kUpToDate;
}

}  // namespace gui
