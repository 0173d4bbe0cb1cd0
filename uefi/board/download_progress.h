// The board's download progress record: byte counters of the transfer the
// platform's REST service is carrying out, read while it blocks.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kDownloadProgressProtocolGuid = {
    0x4E9C54B9, 0x7416, 0x48A0, {0xBA, 0x42, 0x2A, 0xD5, 0xE4, 0xC9, 0x7D, 0x50}};

struct DownloadProgressProtocol {
  UINT64 Reserved;
  UINT64 Total;     // bytes of the transfer; 0 until known
  UINT64 Received;  // bytes received so far
};
static_assert(offsetof(DownloadProgressProtocol, Total) == 8, "download progress layout");
static_assert(offsetof(DownloadProgressProtocol, Received) == 16, "download progress layout");
