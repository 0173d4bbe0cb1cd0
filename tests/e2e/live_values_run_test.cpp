// fwsetup-emu left alone on a page with live values, as a user watching
// the hardware monitor: for a virtual minute the screen changes only where
// a shown value moves. The events log's `screen-update` rectangles must
// each lie inside a live value's box: the hardware-monitor panel's value
// labels (one label a rectangle) or the clock's time, which changes once,
// at the minute. Idle on the H/W Monitor tab (its own rows hold values the
// board wrote at boot) and on the fan page (nothing on it moves).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

struct Box {
  int x, y, w, h;
  bool Inside(const Box& outer) const {
    return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
  }
};

struct Update {
  long long ms;
  std::vector<Box> rects;
};

// The `screen-update` lines at or after `from` ms.
std::vector<Update> UpdatesFrom(const std::string& events, long long from) {
  std::vector<Update> out;
  std::istringstream in(events);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string time, what;
    long long count = 0, pixels = 0;
    if (!(l >> time >> what) || what != "screen-update" || !(l >> count >> pixels)) continue;
    Update u{std::atoll(time.c_str()), {}};
    if (u.ms < from) continue;
    std::string r;
    while (l >> r) {
      Box b{};
      if (std::sscanf(r.c_str(), "%d,%d,%dx%d", &b.x, &b.y, &b.w, &b.h) == 4) u.rects.push_back(b);
    }
    out.push_back(u);
  }
  return out;
}

// At 1024 x 768: the clock's time text and the panel's column of value
// labels (two 78-pixel cells a line, or one of 156), each 20 high.
constexpr Box kClockTime = {88, 43, 100, 34};
constexpr Box kPanelValues = {844, 80, 180, 400};
constexpr int kValueLabelHeight = 20;

struct Idle {
  const char* what;
  const char* steps;  // the script up to the page (DEL at 300 ms opens setup)
  bool panelShows;    // the panel's values are in view (and move)
};

// The panel fetches one of its eleven values a tick (200 ms) and relabels
// after the last: its redraws come a round (2.2 s) apart.
constexpr long long kPanelRoundMs = 2200, kPanelSlackMs = 300;

TEST(LiveValuesRun, IdlePagesRedrawOnlyTheValuesThatMove) {
  constexpr long long kFrom = 4000, kTo = 64000;  // a virtual minute on the page
  const Idle cases[] = {
      {"the H/W Monitor tab", "at 2500 pointer 636 93 none\nat 2550 pointer 636 93 left\nat 2600 pointer 636 93 none\n",
       true},
      {"the fan page (F6)", "at 2500 key F6\n", false},
  };
  for (const Idle& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TempDir dir;
    std::ofstream(dir.File("script")) << "at 300 key DEL\n" << c.steps << "at " << kTo << " frame idle\n";
    auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                                " --script " + dir.File("script") + " --frames " + dir.path() + " --timeout " +
                                std::to_string(kTo / 1000 + 1) + " 2>&1");
    EXPECT_EQ(r.exitCode, 3) << "the run ends at its time limit\n" << r.output;
    std::string events = fwtest::ReadFile(dir.File("events"));
    std::vector<Update> updates = UpdatesFrom(events, kFrom);
    int clock = 0;
    std::vector<long long> panelTimes;
    for (const Update& u : updates) {
      if (u.ms >= kTo) break;
      for (const Box& b : u.rects) {
        if (b.Inside(kPanelValues) && (panelTimes.empty() || panelTimes.back() != u.ms)) panelTimes.push_back(u.ms);
        if (b.Inside(kClockTime)) {
          ++clock;
          continue;
        }
        EXPECT_TRUE(b.Inside(kPanelValues) && b.h <= kValueLabelHeight)
            << u.ms << " ms: " << b.x << "," << b.y << " " << b.w << "x" << b.h << " is no live value's box";
      }
    }
    // The clock shows minutes: its one change in the minute.
    EXPECT_EQ(clock, 1) << events.substr(events.size() > 4000 ? events.size() - 4000 : 0);
    if (c.panelShows) {
      // The board's voltages move: a redraw every round or two, no more often.
      EXPECT_GE(panelTimes.size(), size_t((kTo - kFrom) / kPanelRoundMs / 2));
      for (size_t i = 1; i < panelTimes.size(); ++i)
        EXPECT_GE(panelTimes[i] - panelTimes[i - 1], kPanelRoundMs - kPanelSlackMs) << panelTimes[i] << " ms";
    }
    EXPECT_GT(fwtest::ReadFile(dir.File("idle.png")).size(), 1000u);
  }
}

}  // namespace
