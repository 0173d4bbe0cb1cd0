// DNS messages of the client (RFC 1035): the type-A query for one host
// name, and the reader of a reply, which is outside input.
//
// The reader walks names properly (labels and compression pointers, each
// pointer pointing strictly backwards, the whole name at most 255 bytes),
// follows the CNAME chain from the asked name, and takes only an A record
// of class IN with RDLENGTH 4 whose owner is on that chain. It never reads
// past the given length.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace net {

inline constexpr UINTN kDnsQueryMax = 128;
inline constexpr UINTN kDnsLabelMax = 31;

// The query for `hostName` with `id`, into `query` (kDnsQueryMax bytes).
// EFI_INVALID_PARAMETER for an empty name, an empty label, a label over 31
// characters, a character other than a letter, digit, '-' or '_' in a
// label, or a query over 128 bytes; nothing is written then.
EFI_STATUS BuildDnsQuery(UINT16 id, const CHAR8* hostName, UINT8* query, UINTN* length);

enum class DnsReply {
  Address,    // an A record for the asked name: *address set
  NotOurs,    // not an answer to this query (identifier, question or direction differ): keep waiting
  NoAddress,  // the server answered, with no address for the name (or an error code)
  Malformed,  // the server's answer is cut short or broken
};

// Reads `reply` as the answer to `query` (the bytes BuildDnsQuery made).
DnsReply ParseDnsReply(const UINT8* reply, UINTN replyLength, const UINT8* query, UINTN queryLength, UINT8 address[4]);

}  // namespace net
