// The network client's log: one ASCII debug record per line through the
// status-code channel. Never given a secret.
#pragma once

#include "engine/core/util_format.h"
#include "engine/core/util_services.h"

namespace net {

template <class... A>
inline void NetLog(const CHAR8* format, const A&... args) {
  CHAR8 line[256];
  engine::EngineAsciiSPrint(line, sizeof line, format, args...);
  engine::EngineReportDebugText(line);
}

// `prefix` followed by the bytes in hex, at most 64 of them per record.
void NetLogHex(const CHAR8* prefix, const UINT8* data, UINTN length);

// "%d.%d.%d.%d" of four bytes into a buffer of 16 characters.
void FormatIpv4(const UINT8* address, CHAR8* text);
void FormatIpv4(const UINT8* address, CHAR16* text);

}  // namespace net
