// The KY mode page's rules that need no screen: the tuning-mode carousel,
// the memory-profile choices, the fan curve in chart pixels and the boot
// order after a drag. The page (ky_mode_page.cpp) applies them.
#pragma once

#include "uefi/fwsetup/fan_control.h"
#include "uefi/types.h"

namespace gui {

// The tuning carousel over `count` modes (4: Power Saving, Normal, TARN
// Optimal, Customized). It runs over modes 0 to count - 2; the last mode
// (Customized) is only shown, never reached by the arrows. On processors
// without the power-saving mode (`noPowerSaving`) it runs over 1 to
// count - 2.
UINT8 TuningModePrevious(UINT8 mode, UINT8 count, bool noPowerSaving);
UINT8 TuningModeNext(UINT8 mode, UINT8 count, bool noPowerSaving);

// The memory-profile choices for the profile service's availability (0
// none, 1 profile 1, 2 profile 2, 3 both): up to three string ids into
// `ids`, their count returned, and the index of "Disabled" in *disabled.
// Another availability counts as none.
struct MemoryProfileStrings {
  UINT16 Profile1;
  UINT16 Profile2;
  UINT16 Disabled;
};
UINT8 MemoryProfileChoices(UINT8 availability, const MemoryProfileStrings& strings, UINT16 ids[3], UINT8* disabled);
// The index shown for the service's selected index (255: none chosen
// yet, and anything past the list: the "Disabled" index).
UINT8 MemoryProfileIndex(UINT8 selected, UINT8 count, UINT8 disabled);

// The simple page's fan chart: 236 x 143 pixels.
inline constexpr INT32 kKyChartWidth = 236;
inline constexpr INT32 kKyChartHeight = 143;
// A copy of a fan control record with its five curve blocks (five
// temperatures, five duties each) in chart pixels: x = 236 x T / 100,
// y = 143 - 143 x percent / 100 (both rounded half up, temperatures
// clamped to 0-100 degrees and duties to 0-255 first, as they come from
// stored settings). Each block lands where the chart reads the curve of
// its profile, and word 1 (the profile in force) stays as it is.
void ConvertFanRecordToChart(const FanControlRecord& in, FanControlRecord* out);

// The boot order after the list's drag: `current` (n entries, the
// working BootOrder) with the entries the list shows (`shown`, as they
// were listed) replaced, slot by slot, by `dragged` (the same entries in
// their new order); entries the list does not show (hidden options, the
// disabled marker) keep their slots. False, with `out` untouched, when
// `dragged` is not a permutation of `shown` or a shown entry is not in
// `current`.
bool MergeDraggedBootOrder(const UINT16* current, UINTN n, const UINT16* shown, const UINT16* dragged, UINTN count,
                           UINT16* out);

}  // namespace gui
