#include "gui/setup/ky/ky_mode_logic.h"

namespace gui {

namespace {

INT64 Clamp(INT64 v, INT64 lo, INT64 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Where the chart reads the curve of each profile (Standard, Silent,
// Turbo, Manual, Full Speed) in a record: its curve table of kind k lies
// at byte 16, 96, 56, 176 and 136.
constexpr UINTN kChartBlockWord[5] = {4, 24, 14, 44, 34};
// Where the fan services keep them.
constexpr UINTN kRecordBlockWord[5] = {kFanRecordStandard, kFanRecordSilent, kFanRecordTurbo, kFanRecordManual,
                                       kFanRecordFullSpeedSet};

}  // namespace

UINT8 TuningModePrevious(UINT8 mode, UINT8 count, bool noPowerSaving) {
  if (count < 2) return 0;
  if (mode >= count) mode = UINT8(count - 1);
  UINT8 next;
  if (mode == 0)
    next = UINT8(count - 2);
  else if (mode == 1 && noPowerSaving)
    next = UINT8(count - 2);
  else
    next = UINT8(mode - 1);
  // From the shown-only last mode the step lands inside the carousel.
  if (next > count - 2) next = UINT8(count - 2);
  return next;
}

UINT8 TuningModeNext(UINT8 mode, UINT8 count, bool noPowerSaving) {
  if (count < 2) return 0;
  UINT8 next = mode + 1 < count - 1 ? UINT8(mode + 1) : 0;
  if (next == 0 && noPowerSaving && count > 2) next = 1;
  return next;
}

UINT8 MemoryProfileChoices(UINT8 availability, const MemoryProfileStrings& s, UINT16 ids[3], UINT8* disabled) {
  UINT8 n = 0;
  if (availability == 1 || availability == 3) ids[n++] = s.Profile1;
  if (availability == 2 || availability == 3) ids[n++] = s.Profile2;
  *disabled = n;
  ids[n++] = s.Disabled;
  return n;
}

UINT8 MemoryProfileIndex(UINT8 selected, UINT8 count, UINT8 disabled) {
  return selected == 0xFF || selected >= count ? disabled : selected;
}

void ConvertFanRecordToChart(const FanControlRecord& in, FanControlRecord* out) {
  *out = in;
  for (UINTN b = 0; b < 5; ++b) {
    const UINT32* src = in.Words + kRecordBlockWord[b];
    UINT32* dst = out->Words + kChartBlockWord[b];
    for (UINTN i = 0; i < 5; ++i) {
      INT64 t = Clamp(INT32(src[i]), 0, 100);
      INT64 duty = Clamp(INT32(src[5 + i]), 0, 255);
      INT64 percent = (duty * 200 + 255) / 510;
      dst[i] = UINT32((2 * kKyChartWidth * t + 100) / 200);
      dst[5 + i] = UINT32((2 * (100 * kKyChartHeight - kKyChartHeight * percent) + 100) / 200);
    }
  }
}

bool MergeDraggedBootOrder(const UINT16* current, UINTN n, const UINT16* shown, const UINT16* dragged, UINTN count,
                           UINT16* out) {
  if (!current || !out || (count && (!shown || !dragged)) || count > n) return false;
  // The dragged entries are the shown ones, each as often as it was shown.
  for (UINTN i = 0; i < count; ++i) {
    UINTN inShown = 0, inDragged = 0, inCurrent = 0;
    for (UINTN j = 0; j < count; ++j) {
      inShown += shown[j] == dragged[i];
      inDragged += dragged[j] == dragged[i];
    }
    for (UINTN j = 0; j < n; ++j) inCurrent += current[j] == dragged[i];
    if (inShown != inDragged || inCurrent < inShown) return false;
  }
  // The slots of the shown entries, in order, take the dragged order.
  UINT16 merged[256];
  if (n > sizeof merged / sizeof merged[0]) return false;
  bool used[256] = {};
  UINTN next = 0;
  for (UINTN j = 0; j < n; ++j) {
    merged[j] = current[j];
    bool isShown = false;
    for (UINTN i = 0; i < count && !isShown; ++i)
      if (!used[i] && shown[i] == current[j]) {
        used[i] = true;
        isShown = true;
      }
    if (isShown) merged[j] = dragged[next++];
  }
  if (next != count) return false;
  for (UINTN j = 0; j < n; ++j) out[j] = merged[j];
  return true;
}

}  // namespace gui
