// The reader of an HTTP response as the REST service hands it back:
// outside input, checked before anything of it is used.
//
// - at most 128 headers; each name a token (RFC 9110) of 1 to 256
//   characters, each value at most 8 KiB of visible characters, spaces
//   and tabs (both read up to their bounds only);
// - Content-Length: decimal digits only, below 2^32, repeated copies equal,
//   and equal to the body the service delivered (a server that lies about
//   its length is refused, never trusted either way);
// - Transfer-Encoding: only "chunked", never together with Content-Length;
//   a chunked body (when the service passes the coding on) is decoded in
//   place, strictly: hex sizes of at most 8 digits, each chunk ending in
//   CRLF, the last chunk, trailer lines and the final CRLF, nothing after.
#pragma once

#include "uefi/protocols/http.h"
#include "uefi/status.h"

namespace net {

inline constexpr UINTN kHttpMaxHeaders = 128;

// EFI_SUCCESS with *bodyLength the usable (decoded) length;
// EFI_PROTOCOL_ERROR for a response that breaks the rules above;
// EFI_UNSUPPORTED for a transfer coding other than chunked.
EFI_STATUS CheckHttpResponse(const EFI_HTTP_HEADER* headers, UINTN headerCount, UINT8* body, UINTN* bodyLength);

}  // namespace net
