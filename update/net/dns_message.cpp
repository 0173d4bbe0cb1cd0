#include "update/net/dns_message.h"

#include "base/memory.h"

namespace net {

namespace {

constexpr UINTN kHeaderSize = 12;
constexpr UINTN kNameMax = 255;
constexpr UINT16 kTypeA = 1, kTypeCname = 5, kClassIn = 1;

UINT16 Read16(const UINT8* p) { return static_cast<UINT16>((p[0] << 8) | p[1]); }

bool IsLabelChar(CHAR8 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

CHAR8 Lower(UINT8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<CHAR8>(c + 32) : static_cast<CHAR8>(c); }

// A name in wire form, decompressed: length-prefixed labels and the final
// zero, lower case.
struct Name {
  UINT8 bytes[kNameMax + 1];
  UINTN length = 0;
};

// Reads the name at *offset. *offset moves past the name as it stands in
// the message (past the first pointer when there is one). False when the
// name runs past the message, a pointer points at or after itself or past
// the message, a label length has the reserved top bits 01 or 10, or the
// name grows over 255 bytes.
bool ReadName(const UINT8* msg, UINTN length, UINTN* offset, Name* out) {
  UINTN at = *offset;
  UINTN resume = 0;  // where the message goes on after the first pointer
  bool jumped = false;
  UINTN lowest = at;  // every pointer must point below the previous one
  out->length = 0;
  for (;;) {
    if (at >= length) return false;
    UINT8 len = msg[at];
    if ((len & 0xC0) == 0xC0) {
      if (at + 1 >= length) return false;
      UINTN target = (static_cast<UINTN>(len & 0x3F) << 8) | msg[at + 1];
      if (target >= lowest) return false;  // forwards or onto itself: a loop
      if (!jumped) resume = at + 2;
      jumped = true;
      lowest = target;
      at = target;
      continue;
    }
    if (len & 0xC0) return false;
    if (out->length + 1 + len > kNameMax) return false;
    if (at + 1 + len > length) return false;
    out->bytes[out->length++] = len;
    if (len == 0) break;
    for (UINTN i = 0; i < len; ++i) out->bytes[out->length++] = static_cast<UINT8>(Lower(msg[at + 1 + i]));
    at += 1 + len;
  }
  *offset = jumped ? resume : at + 1;
  return true;
}

bool SameName(const Name& a, const Name& b) {
  return a.length == b.length && fw::MemCompare(a.bytes, b.bytes, a.length) == 0;
}

}  // namespace

EFI_STATUS BuildDnsQuery(UINT16 id, const CHAR8* hostName, UINT8* query, UINTN* length) {
  if (!hostName || !query || !length || !*hostName) return EFI_INVALID_PARAMETER;
  UINT8 out[kDnsQueryMax];
  out[0] = static_cast<UINT8>(id >> 8);
  out[1] = static_cast<UINT8>(id);
  out[2] = 0x01;  // recursion desired
  out[3] = 0x00;
  out[4] = 0;
  out[5] = 1;  // one question
  fw::MemZero(out + 6, 6);
  UINTN at = kHeaderSize;
  const CHAR8* p = hostName;
  for (;;) {
    const CHAR8* start = p;
    while (*p && *p != '.') {
      if (!IsLabelChar(*p)) return EFI_INVALID_PARAMETER;
      ++p;
    }
    UINTN label = static_cast<UINTN>(p - start);
    if (label == 0 || label > kDnsLabelMax) return EFI_INVALID_PARAMETER;
    // The label, the final zero and the type and class must fit.
    if (at + 1 + label + 1 + 4 > kDnsQueryMax) return EFI_INVALID_PARAMETER;
    out[at++] = static_cast<UINT8>(label);
    fw::MemCopy(out + at, start, label);
    at += label;
    if (!*p) break;
    ++p;  // the dot; a name ending in a dot has an empty last label
  }
  out[at++] = 0;
  out[at++] = 0;
  out[at++] = kTypeA;
  out[at++] = 0;
  out[at++] = kClassIn;
  fw::MemCopy(query, out, at);
  *length = at;
  return EFI_SUCCESS;
}

DnsReply ParseDnsReply(const UINT8* reply, UINTN replyLength, const UINT8* query, UINTN queryLength, UINT8 address[4]) {
  if (!reply || !query || queryLength < kHeaderSize + 5) return DnsReply::NotOurs;
  // Identifier and direction first: anything else is not an answer to us.
  if (replyLength < 3 || reply[0] != query[0] || reply[1] != query[1] || !(reply[2] & 0x80)) {
    return DnsReply::NotOurs;
  }
  if (replyLength < kHeaderSize) return DnsReply::Malformed;
  if ((reply[2] & 0x78) != 0) return DnsReply::Malformed;  // an opcode other than a standard query
  // The question must be ours, byte for byte but for letter case.
  if (Read16(reply + 4) != 1) return DnsReply::NotOurs;
  UINTN at = kHeaderSize;
  Name asked, echoed;
  UINTN queryAt = kHeaderSize;
  if (!ReadName(query, queryLength, &queryAt, &asked)) return DnsReply::NotOurs;
  if (!ReadName(reply, replyLength, &at, &echoed)) return DnsReply::Malformed;
  if (!SameName(asked, echoed)) return DnsReply::NotOurs;
  if (at + 4 > replyLength) return DnsReply::Malformed;
  if (Read16(reply + at) != kTypeA || Read16(reply + at + 2) != kClassIn) return DnsReply::NotOurs;
  at += 4;

  UINT8 rcode = reply[3] & 0x0F;
  if (rcode != 0) return DnsReply::NoAddress;

  // The answers: follow CNAMEs from the asked name; the first A record of
  // the name reached gives the address.
  Name current = asked;
  UINT16 answers = Read16(reply + 6);
  for (UINT16 i = 0; i < answers; ++i) {
    Name owner;
    if (!ReadName(reply, replyLength, &at, &owner)) return DnsReply::Malformed;
    if (at + 10 > replyLength) return DnsReply::Malformed;
    UINT16 type = Read16(reply + at);
    UINT16 klass = Read16(reply + at + 2);
    UINT16 rdLength = Read16(reply + at + 8);
    at += 10;
    if (rdLength > replyLength - at) return DnsReply::Malformed;
    UINTN rdata = at;
    at += rdLength;
    if (klass != kClassIn || !SameName(owner, current)) continue;
    if (type == kTypeA) {
      if (rdLength != 4) return DnsReply::Malformed;
      fw::MemCopy(address, reply + rdata, 4);
      return DnsReply::Address;
    }
    if (type == kTypeCname) {
      UINTN target = rdata;
      Name alias;
      if (!ReadName(reply, rdata + rdLength, &target, &alias) || target != rdata + rdLength) {
        return DnsReply::Malformed;
      }
      current = alias;
    }
  }
  return DnsReply::NoAddress;
}

}  // namespace net
