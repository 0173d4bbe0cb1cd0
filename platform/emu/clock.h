// The emulator's one clock: Stall, timers, the RTC and the time-stamp
// counter all read it. Units are 100 ns (the UEFI timer unit).
//
// Virtual: time moves only when the emulator moves it (Stall, idle waits,
// a small quantum per polling service call), so runs are deterministic
// and a ten-second timeout passes in microseconds of host time.
// Real: time follows the host's monotonic clock (the desktop demo).
#pragma once

#include <cstdint>

namespace emu {

enum class ClockMode { Virtual, Real };

class Clock {
 public:
  Clock(ClockMode mode, uint64_t start);
  ClockMode Mode() const { return mode_; }
  bool IsVirtual() const { return mode_ == ClockMode::Virtual; }
  // Time since the start of the run, in 100 ns units.
  uint64_t Now() const;
  // Virtual mode: moves time forward to t (never backwards).
  void SetVirtual(uint64_t t);
  // Real mode: sleeps the host until t (or at most maxWait units), or
  // until the wake descriptor (when set) has input.
  void SleepUntil(uint64_t t) const;
  // A descriptor whose input ends a sleep early (the window's input); -1
  // for none.
  void SetWakeFd(int fd) { wakeFd_ = fd; }

 private:
  ClockMode mode_;
  uint64_t virtualNow_;
  uint64_t start_;      // run time at construction
  int64_t hostBaseNs_;  // host monotonic time at construction
  int wakeFd_ = -1;
};

inline constexpr uint64_t kUnitsPerUs = 10;
inline constexpr uint64_t kUnitsPerMs = 10'000;
inline constexpr uint64_t kUnitsPerSecond = 10'000'000;
inline constexpr uint64_t kNever = UINT64_MAX;

}  // namespace emu
