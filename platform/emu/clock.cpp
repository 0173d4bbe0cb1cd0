/*
 * Tells time in 100 ns units, from a stored value that SetVirtual raises or from the host's
 * monotonic clock counted from construction, and sleeps the host until a given time.
 */
#include "platform/emu/clock.h"

#include <poll.h>
#include <time.h>

namespace emu {

namespace {
int64_t HostMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

Clock::Clock(ClockMode mode, uint64_t start)
    : mode_(mode), virtualNow_(start), start_(start), hostBaseNs_(HostMonotonicNs()) {}

uint64_t Clock::Now() const {
  if (mode_ == ClockMode::Virtual) return virtualNow_;
  int64_t elapsed = HostMonotonicNs() - hostBaseNs_;
  return start_ + uint64_t(elapsed / 100);
}

void Clock::SetVirtual(uint64_t t) {
  if (t > virtualNow_) virtualNow_ = t;
}

void Clock::SleepUntil(uint64_t t) const {
  uint64_t now = Now();
  if (t <= now) return;
  uint64_t units = t - now;
  // Splits units into seconds and nanoseconds: 25,000,000 units give 2 s and 500,000,000 ns.
  timespec ts{time_t(units / kUnitsPerSecond), long((units % kUnitsPerSecond) * 100)};
  if (wakeFd_ >= 0) {
    pollfd p{wakeFd_, POLLIN, 0};
    ppoll(&p, 1, &ts, nullptr);
    return;
  }
  nanosleep(&ts, nullptr);
}

}  // namespace emu
