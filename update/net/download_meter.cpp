/*
 * Samples a running download's byte counters from a timer and passes changed values to a painter.
 * Start fills the shared meter record and creates the timer, each tick compares a sample with the
 * record, and stop closes the timer and clears it. A non-null timer marks a running meter, so a
 * second start is refused until stop.
 */
#include "update/net/download_meter.h"

#include "engine/core/util_services.h"
#include "update/net/network.h"

namespace net {

namespace {

struct Meter {
  EFI_EVENT timer;
  DownloadPainter painter;
  VOID* context;
  UINT64 received, total;  // the last sample drawn
  // Lets the first sample through even when it is 0 of 0, equal to the cleared counters.
  bool drawn;
};
Meter gMeter;

void EFIAPI Tick(EFI_EVENT, VOID*) {
  if (!gMeter.painter || !gDownloadInterface) return;
  UINT64 total = gMeter.total, received = gMeter.received;
  gDownloadInterface->DownloadFileProgress(gDownloadInterface, &total, &received);
  if (gMeter.drawn && total == gMeter.total && received == gMeter.received) return;
  gMeter.total = total;
  gMeter.received = received;
  gMeter.drawn = true;
  gMeter.painter(gMeter.context, DownloadPercent(received, total), received, total);
}

}  // namespace

UINTN DownloadPercent(UINT64 received, UINT64 total) {
  if (!total) return 0;
  if (received >= total) return 100;
  // Scale both down so that x 100 cannot overflow.
  while (total > (~UINT64(0)) / 100) {
    // Halving both keeps the ratio, and received stays no larger than total.
    total >>= 1;
    received >>= 1;
  }
  return UINTN(received * 100 / total);
}

EFI_STATUS StartDownloadMeter(DownloadPainter painter, VOID* context) {
  if (!painter) return EFI_INVALID_PARAMETER;
  if (gMeter.timer) return EFI_ALREADY_STARTED;
  if (!gDownloadInterface) return EFI_NOT_READY;
  gMeter = {nullptr, painter, context, 0, 0, false};
  EFI_STATUS status =
      engine::CreateTimerEvent(&gMeter.timer, Tick, nullptr, TimerPeriodic, kDownloadMeterPeriod, TPL_CALLBACK);
  if (EFI_ERROR(status)) gMeter = {};
  return status;
}

void StopDownloadMeter() {
  // The event is closed before the record is cleared, or its handle would be lost.
  engine::CloseEventAndNull(&gMeter.timer);
  gMeter = {};
}

}  // namespace net
