// The download meter's percentage for any counters the outside service
// reports (the meter itself runs in download_test.cpp, against nginx).
#include "update/net/download_meter.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"
#include "update/net/network.h"

namespace fwtest {
namespace {

TEST(DownloadMeter, Percent) {
  struct Row {
    UINT64 received, total;
    UINTN percent;
  };
  // Percentages round down, a total of 0 gives 0 instead of a division, and more received than
  // expected stays at 100. In the last two rows received * 100 would not fit in 64 bits; half of
  // the largest value falls just short of 50, hence 49.
  const Row rows[] = {{0, 0, 0},
                      {5, 0, 0},
                      {0, 10, 0},
                      {1, 3, 33},
                      {2, 3, 66},
                      {10, 10, 100},
                      {11, 10, 100},
                      {3ull << 60, 4ull << 60, 75},
                      {~0ull / 2, ~0ull, 49}};
  for (const Row& r : rows)
    EXPECT_EQ(net::DownloadPercent(r.received, r.total), r.percent) << r.received << "/" << r.total;
}

using DownloadMeterStart = MachineTest;

TEST_F(DownloadMeterStart, NeedsTheInterfacesAndOneMeterAtATime) {
  auto paint = [](VOID*, UINTN, UINT64, UINT64) {};
  EXPECT_EQ(net::StartDownloadMeter(paint, nullptr), EFI_NOT_READY);
  net::InstallNetworkProtocols();
  // A null callback is refused without taking the meter's single place, so the next start
  // succeeds.
  EXPECT_EQ(net::StartDownloadMeter(nullptr, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(net::StartDownloadMeter(paint, nullptr), EFI_SUCCESS);
  EXPECT_EQ(net::StartDownloadMeter(paint, nullptr), EFI_ALREADY_STARTED);
  // Stopping frees the place for another start.
  net::StopDownloadMeter();
  EXPECT_EQ(net::StartDownloadMeter(paint, nullptr), EFI_SUCCESS);
  net::StopDownloadMeter();
}

}  // namespace
}  // namespace fwtest
