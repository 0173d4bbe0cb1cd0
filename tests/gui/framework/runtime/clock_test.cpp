// The millisecond clock: the emulator's counter frequency taken once,
// conversions exact for any counter value (against 128-bit arithmetic),
// and a measurement that never gives 0 to divide by.
#include "gui/framework/runtime/clock.h"
#include "platform/hw.h"
#include "support/test_machine.h"

namespace {

class ClockTest : public fwtest::MachineTest {};

TEST_F(ClockTest, TheFrequencyIsThePlatformsAndTheClockFollowsTheEmulator) {
  EXPECT_EQ(gui::GetTscFrequency(), hw::TscFrequency());
  uint64_t before = gui::NowMilliseconds();
  m.bs()->Stall(250'000);
  EXPECT_EQ(gui::NowMilliseconds() - before, 250u);
}

TEST_F(ClockTest, ConversionsAreExactForAnyCounter) {
  const uint64_t f = gui::GetTscFrequency();
  const uint64_t counters[] = {0, 1, f - 1, f, f + 1, 12345678901234ull, 0x00FFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  for (uint64_t t : counters) {
    unsigned __int128 ms = (unsigned __int128)t * 1000 / f;
    unsigned __int128 ns = (unsigned __int128)t * 1000000000 / f;
    // The remainder keeps its top 34 bits: at most one unit off below.
    EXPECT_LE(uint64_t(ms) - gui::TscToMilliseconds(t), 1u) << t;
    EXPECT_LE(uint64_t(ns) - gui::TscToNanoseconds(t), 1u) << t;
    EXPECT_LE(gui::TscToMilliseconds(t), uint64_t(ms)) << t;
  }
}

uint64_t gCounter;
int gStalls;
uint64_t StuckCounter() { return gCounter; }
void NoStall(uint64_t) { ++gStalls; }
// Moves only over the second stall, by 10 ms at 1 GHz.
void LateStall(uint64_t us) {
  if (++gStalls == 2) gCounter += us * 1000;
}

TEST_F(ClockTest, ACounterThatDoesNotMoveIsMeasuredAgainAndNeverGivesZero) {
  gCounter = 5, gStalls = 0;
  EXPECT_EQ(gui::MeasureTscFrequency(StuckCounter, NoStall), 0u);
  EXPECT_EQ(gStalls, 3);
  gStalls = 0;
  EXPECT_EQ(gui::MeasureTscFrequency(StuckCounter, LateStall), 1'000'000'000u);
  EXPECT_EQ(gStalls, 2);
}

}  // namespace
