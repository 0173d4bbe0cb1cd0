/*
 * Decides whether an HTTP response may be used and how long its body is. CheckHttpResponse first
 * bounds and validates each header's text, because the comparing and trimming helpers run to the
 * terminator without a limit. It then picks the framing: a chunked body is decoded in place,
 * otherwise a stated Content-Length must match the delivered length. With neither header, the
 * delivered length stands.
 */
#include "update/net/http_response.h"

#include "base/memory.h"

namespace net {

namespace {

constexpr UINTN kNameMax = 256;
constexpr UINTN kValueMax = 8192;

bool IsTokenChar(CHAR8 c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const CHAR8* p = "!#$%&'*+-.^_`|~"; *p; ++p)
    if (c == *p) return true;
  return false;
}

// The length of a header text, when every character passes and a
// terminator comes within `max`; otherwise -1.
INTN CheckedLength(const CHAR8* text, UINTN max, bool name) {
  if (!text) return -1;
  // The terminator may sit at index max itself: a 256-character name ends at i = 256 and passes.
  // An empty value gives 0, so callers test for a negative result.
  for (UINTN i = 0; i <= max; ++i) {
    CHAR8 c = text[i];
    if (c == 0) return (name && i == 0) ? -1 : static_cast<INTN>(i);
    if (name ? !IsTokenChar(c) : !((c >= 0x20 && c != 0x7F) || c == '\t' || (c & 0x80))) return -1;
  }
  return -1;
}

bool EqualsNoCase(const CHAR8* a, const CHAR8* b) {
  for (;; ++a, ++b) {
    CHAR8 x = (*a >= 'A' && *a <= 'Z') ? static_cast<CHAR8>(*a + 32) : *a;
    CHAR8 y = (*b >= 'A' && *b <= 'Z') ? static_cast<CHAR8>(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

// The value without blanks around it, as [begin, end).
void Trim(const CHAR8* value, const CHAR8** begin, const CHAR8** end) {
  const CHAR8* b = value;
  while (*b == ' ' || *b == '\t') ++b;
  const CHAR8* e = b;
  while (*e) ++e;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  *begin = b;
  *end = e;
}

bool ParseLength(const CHAR8* value, UINT64* out) {
  const CHAR8 *b, *e;
  Trim(value, &b, &e);
  // Ten digits are enough for 4294967295 and cannot overflow 64 bits; the later range test refuses
  // 4294967296.
  if (b == e || e - b > 10) return false;
  UINT64 v = 0;
  for (const CHAR8* p = b; p < e; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<UINT64>(*p - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = v;
  return true;
}

int HexDigit(UINT8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Moves *at past the CRLF that ends the line starting there; false when
// none comes (or a lone CR or LF does).
bool SkipLine(const UINT8* body, UINTN length, UINTN* at) {
  for (UINTN i = *at; i < length; ++i) {
    if (body[i] == '\n') return false;
    if (body[i] == '\r') {
      if (i + 1 >= length || body[i + 1] != '\n') return false;
      *at = i + 2;
      return true;
    }
  }
  return false;
}

// Reads at in and writes at out within one buffer. For "4", CRLF, "data", CRLF, "0", CRLF, CRLF,
// bytes 3 to 6 move to 0 to 3 and the decoded length is 4. On failure the body may already be
// partly overwritten.
bool DecodeChunked(UINT8* body, UINTN length, UINTN* decoded) {
  UINTN in = 0, out = 0;
  for (;;) {
    UINT64 size = 0;
    UINTN digits = 0;
    while (in < length && HexDigit(body[in]) >= 0) {
      if (++digits > 8) return false;
      size = size * 16 + static_cast<UINT64>(HexDigit(body[in++]));
    }
    // Without this, a missing size would read as 0 and pass for the last chunk.
    if (digits == 0) return false;
    // Chunk extensions (";name=value") are ignored, up to the line's end.
    if (in < length && body[in] != '\r' && body[in] != ';') return false;
    if (!SkipLine(body, length, &in)) return false;
    if (size == 0) break;
    // Compared by subtraction because in + size could wrap; in never exceeds length.
    if (size > length - in) return false;
    // A move, since source and target overlap when a chunk is longer than the framing removed so
    // far.
    fw::MemMove(body + out, body + in, static_cast<UINTN>(size));
    out += static_cast<UINTN>(size);
    in += static_cast<UINTN>(size);
    if (length - in < 2 || body[in] != '\r' || body[in + 1] != '\n') return false;
    in += 2;
  }
  // Trailer lines, then an empty line, then nothing.
  for (;;) {
    if (length - in >= 2 && body[in] == '\r' && body[in + 1] == '\n') {
      in += 2;
      break;
    }
    UINTN line = in;
    if (!SkipLine(body, length, &in) || in - line < 3) return false;
  }
  if (in != length) return false;
  *decoded = out;
  return true;
}

}  // namespace

EFI_STATUS CheckHttpResponse(const EFI_HTTP_HEADER* headers, UINTN headerCount, UINT8* body, UINTN* bodyLength) {
  if (!bodyLength || (*bodyLength && !body)) return EFI_PROTOCOL_ERROR;
  if (headerCount > kHttpMaxHeaders || (headerCount && !headers)) return EFI_PROTOCOL_ERROR;
  bool haveLength = false, chunked = false;
  UINT64 contentLength = 0;
  for (UINTN i = 0; i < headerCount; ++i) {
    const EFI_HTTP_HEADER& h = headers[i];
    if (CheckedLength(h.FieldName, kNameMax, true) < 0) return EFI_PROTOCOL_ERROR;
    if (CheckedLength(h.FieldValue, kValueMax, false) < 0) return EFI_PROTOCOL_ERROR;
    if (EqualsNoCase(h.FieldName, "Content-Length")) {
      UINT64 v;
      if (!ParseLength(h.FieldValue, &v)) return EFI_PROTOCOL_ERROR;
      if (haveLength && v != contentLength) return EFI_PROTOCOL_ERROR;
      haveLength = true;
      contentLength = v;
    } else if (EqualsNoCase(h.FieldName, "Transfer-Encoding")) {
      const CHAR8 *b, *e;
      Trim(h.FieldValue, &b, &e);
      // One byte more than "chunked", zero-filled, so the copy stays terminated. A list such as
      // "gzip, chunked" fails the length test first.
      CHAR8 coding[8] = {};
      if (e - b != 7) return EFI_UNSUPPORTED;
      fw::MemCopy(coding, b, 7);
      if (!EqualsNoCase(coding, "chunked") || chunked) return EFI_UNSUPPORTED;
      chunked = true;
    }
  }
  if (chunked) {
    // Two framings could disagree about where the body ends, so neither is chosen.
    if (haveLength) return EFI_PROTOCOL_ERROR;
    UINTN decoded = 0;
    if (!DecodeChunked(body, *bodyLength, &decoded)) return EFI_PROTOCOL_ERROR;
    *bodyLength = decoded;
    return EFI_SUCCESS;
  }
  if (haveLength && contentLength != *bodyLength) return EFI_PROTOCOL_ERROR;
  return EFI_SUCCESS;
}

}  // namespace net
