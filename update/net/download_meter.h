// The progress of a download while Download_File blocks in the REST
// service: a periodic timer at TPL_CALLBACK samples the board's byte
// counters (tarndownload's DownloadFileProgress) every 100 ms and hands
// them to the caller's painter.
//
// The painter runs inside the timer's notification, in the middle of a
// GUI handler that started the download: it may only draw (move the bar
// and blit it to the screen). It must not read keys, run handlers or a
// pass of a GUI loop.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

namespace net {

inline constexpr UINT64 kDownloadMeterPeriod = 1'000'000;  // 100 ms in 100 ns units

// percent: received x 100 / total (0 while the total is unknown).
using DownloadPainter = void (*)(VOID* context, UINTN percent, UINT64 received, UINT64 total);

// Starts the timer; the painter is called on every tick whose sample
// differs from the last one drawn. EFI_ALREADY_STARTED while a meter
// runs, EFI_NOT_READY before the network interfaces are installed,
// EFI_INVALID_PARAMETER without a painter, else the timer's status.
EFI_STATUS StartDownloadMeter(DownloadPainter painter, VOID* context);
// Stops it (nothing when none runs).
void StopDownloadMeter();

// received x 100 / total, at most 100; 0 for a total of 0. Safe for any
// counters the outside service reports.
UINTN DownloadPercent(UINT64 received, UINT64 total);

}  // namespace net
