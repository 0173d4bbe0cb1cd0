#include "gui/framework/runtime/clock.h"

#include "base/services.h"
#include "platform/hw.h"

namespace gui {

namespace {

uint64_t gTscFrequency;  // 0: not yet found

int HighestBit(uint64_t v) { return v ? 63 - __builtin_clzll(v) : -1; }

// (counter / f) * unit + (counter mod f) * unit / f, the remainder cut to
// at most 34 significant bits (s = highest bit - 33) so that it times a
// unit of up to 2^30 fits in 64 bits.
uint64_t Convert(uint64_t counter, uint64_t unit) {
  uint64_t f = GetTscFrequency();
  uint64_t q = counter / f, r = counter % f;
  int s = HighestBit(r) - 33;
  if (s < 0) s = 0;
  return q * unit + ((r >> s) * unit) / (f >> s);
}

void BootServicesStall(uint64_t microseconds) {
  if (fw::gBootServices) fw::gBootServices->Stall(static_cast<UINTN>(microseconds));
}

uint64_t ReadCounter() { return hw::ReadTsc(); }

}  // namespace

uint64_t MeasureTscFrequency(uint64_t (*readCounter)(), void (*stall)(uint64_t microseconds)) {
  static constexpr uint64_t kStalls[] = {1000, 10'000, 100'000};  // microseconds
  for (uint64_t us : kStalls) {
    uint64_t t0 = readCounter();
    stall(us);
    uint64_t t1 = readCounter();
    if (t1 > t0) return (t1 - t0) * (1'000'000 / us);
  }
  return 0;
}

uint64_t GetTscFrequency() {
  if (gTscFrequency) return gTscFrequency;
  uint64_t f = hw::TscFrequency();
  if (!f) f = MeasureTscFrequency(ReadCounter, BootServicesStall);
  gTscFrequency = f ? f : kFallbackTscFrequency;
  return gTscFrequency;
}

uint64_t TscToMilliseconds(uint64_t counter) { return Convert(counter, 1000); }

uint64_t TscToNanoseconds(uint64_t counter) { return Convert(counter, 1'000'000'000); }

uint64_t NowMilliseconds() { return TscToMilliseconds(hw::ReadTsc()); }

}  // namespace gui
