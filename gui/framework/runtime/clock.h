// The GUI's clock: milliseconds from the processor's time-stamp counter.
//
// The counter's frequency is found once per boot: the platform's own
// figure when the hardware seam knows it (the emulator drives the counter
// from its clock and says how fast; processors that report the
// TSC/crystal ratio), else measured over a stall of the boot services. A
// counter that does not advance over the stall is measured again over
// longer stalls and, failing that, taken at a fixed frequency: the
// frequency is never 0, so no conversion divides by 0.
//
// Conversions split the counter into whole seconds and a remainder that
// keeps at most 34 significant bits before it is multiplied, so the
// products stay inside 64 bits for any counter value.
#pragma once

#include <stdint.h>

namespace gui {

// Ticks of the time-stamp counter per second; measured on the first call.
uint64_t GetTscFrequency();

// Counter values (or differences) to milliseconds and nanoseconds at the
// frequency above.
uint64_t TscToMilliseconds(uint64_t counter);
uint64_t TscToNanoseconds(uint64_t counter);

// The counter now, in milliseconds.
uint64_t NowMilliseconds();

// The measurement itself, over the given counter and stall: the counter's
// advance over a 1 ms stall, times 1000; when it does not advance, again
// over 10 ms and 100 ms; 0 when it never does.
uint64_t MeasureTscFrequency(uint64_t (*readCounter)(), void (*stall)(uint64_t microseconds));

// The frequency taken when neither the platform nor a measurement gives
// one.
inline constexpr uint64_t kFallbackTscFrequency = 2'000'000'000;

}  // namespace gui
