// The headless demo's script (scripts/demo-headless.script) run as
// scripts/demo.sh runs it without a display: every frame it names is
// written, the tuning mode chosen in the first boot is in the NVRAM file
// and the event log variable, and the second boot's setup finds it kept.
// And Escape on each of setup's boxes answers it as its Cancel/No; the
// exit page's Save & Exit and Exit Without Saving rows ask and then leave
// setup with the change kept or dropped.
//
// The runs start from a store whose "Page Animation" is off: the tab
// slides draw many frames each, which takes seconds under the sanitizers,
// and every page looks the same once its slide has ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_pictures.h"
#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

const char kSetupVariable[] = "var EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 7 Setup ";
const char kEventLogVariable[] = "var 4034591C-48EA-4CDC-864F-E7CB61CFD0F2 7 BiosEventLog ";
constexpr size_t kTuningModeByte = 453;     // 1 Normal, 2 TARN Optimal
constexpr size_t kPageAnimationByte = 454;  // 1: pages do not slide

// The hex bytes of an NVRAM file's variable line that starts with `prefix`
// ("var GUID ATTR NAME "), empty when there is none.
std::string StoredHex(const std::string& nvram, const std::string& prefix) {
  std::istringstream in(nvram);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

int ByteAt(const std::string& hex, size_t index) {
  return hex.size() < (index + 1) * 2 ? -1 : std::stoi(hex.substr(index * 2, 2), nullptr, 16);
}

// An ASCII text as the UTF-16LE hex an NVRAM file line holds.
std::string Utf16Hex(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : text) hex += {kDigits[c >> 4], kDigits[c & 15], '0', '0'};
  return hex;
}

// How many pixels of a PNG frame's rows y to y+h have the colour of the
// dialogs' band (0x2B2C2D); -1 when the file cannot be read.
int BandPixels(const std::string& path, uint32_t y, uint32_t h) {
  fwtest::RgbPicture frame = fwtest::ReadPngPicture(path);
  return frame.pixels.empty() ? -1 : frame.Count(0, y, frame.width, h, 0x2B2C2D);
}

// A store made from the board's defaults by a short run, with the page
// animation turned off.
void MakeStore(const std::string& path) {
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + path + " --timeout 0.1 2>&1");
  ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  std::string nvram = fwtest::ReadFile(path), out, line;
  std::istringstream in(nvram);
  bool found = false;
  while (std::getline(in, line)) {
    if (line.compare(0, sizeof kSetupVariable - 1, kSetupVariable) == 0) {
      size_t at = sizeof kSetupVariable - 1 + kPageAnimationByte * 2;
      ASSERT_LT(at + 2, line.size());
      line.replace(at, 2, "01");
      found = true;
    }
    out += line + "\n";
  }
  ASSERT_TRUE(found) << nvram;
  std::ofstream(path, std::ios::trunc) << out;
}

// The names of a script's "frame" lines.
std::vector<std::string> FrameNames(const std::string& script) {
  std::vector<std::string> names;
  std::istringstream in(script);
  std::string at, ms, verb, name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (words >> at >> ms >> verb >> name && at == "at" && verb == "frame") names.push_back(name);
  }
  return names;
}

TEST(DemoRun, TheHeadlessDemoSavesAValueThatTheNextBootKeeps) {
  fwtest::TempDir dir;
  const std::string nv = dir.File("nv");
  MakeStore(nv);
  ASSERT_EQ(ByteAt(StoredHex(fwtest::ReadFile(nv), kSetupVariable), kTuningModeByte), 1) << "Normal at first";
  const std::string scriptPath = fwtest::SourceDir() + "/scripts/demo-headless.script";
  const std::string script = fwtest::ReadFile(scriptPath);
  // demo.sh's own options for a run without a display.
  auto r = fwtest::RunProcess(Emu() + " --nvram " + nv + " --events " + dir.File("events") + " --disks " +
                              dir.File("disks") + " --headless --timeout 60 --frames " + dir.path() + " --script " +
                              scriptPath + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;

  std::vector<std::string> frames = FrameNames(script);
  EXPECT_GE(frames.size(), 12u) << "the start page, the drop-down, the value, five tabs, the reviews, the next boot";
  for (const std::string& name : frames) EXPECT_GT(fwtest::ReadFile(dir.File(name + ".png")).size(), 1000u) << name;

  std::string events = fwtest::ReadFile(dir.File("events"));
  size_t firstReset = events.find("reset cold"), secondBoot = events.find(" boot 2\n"),
         keptFrame = events.find("frame after-reset.png"), thirdBoot = events.find(" boot 3\n");
  ASSERT_NE(firstReset, std::string::npos) << events;
  EXPECT_NE(events.find("hii-callback board CHANGED 0x1005"), std::string::npos) << "the board saw the change";
  EXPECT_LT(secondBoot, keptFrame) << "the value is shown by the second boot's setup";
  EXPECT_LT(keptFrame, thirdBoot);
  EXPECT_NE(events.find("os-loader", thirdBoot), std::string::npos) << "the last boot goes on to the OS";

  std::string nvram = fwtest::ReadFile(nv);
  EXPECT_EQ(ByteAt(StoredHex(nvram, kSetupVariable), kTuningModeByte), 2) << "TARN Optimal kept";
  // The first review's line is logged; the second, with nothing changed,
  // leaves the log as it was.
  std::string log = StoredHex(nvram, kEventLogVariable);
  EXPECT_NE(log.find(Utf16Hex("System Tuning Mode [Normal]->[TARN Optimal]")), std::string::npos) << log;
}

// Each box opened by a hot key, closed with Escape: the box's Cancel (or
// No), so nothing it asks about happens. A change made first must survive
// the defaults and previous-values boxes; the last F10 opens the review
// only when no box is left up, and its Ok saves and resets.
TEST(DemoRun, EscapeAnswersEachBoxWithItsCancel) {
  fwtest::TempDir dir;
  const std::string nv = dir.File("nv");
  MakeStore(nv);
  std::string script = dir.File("script");
  std::ofstream(script) << "at 300 key DEL\n"
                           "at 2300 key DOWN\nat 2500 key DOWN\nat 2700 key DOWN\nat 2900 key DOWN\nat 3100 key DOWN\n"
                           "at 3300 key ENTER\nat 3600 key DOWN\nat 3800 key ENTER\n"  // TARN Optimal
                           "at 4000 key ESC\nat 4400 frame box-exit\nat 4500 key ESC\n"
                           "at 4900 key F5\nat 5300 frame box-defaults\nat 5400 key ESC\n"
                           "at 5800 key F2\nat 6200 frame box-previous\nat 6300 key ESC\n"
                           "at 6700 key F1\nat 7100 frame box-help\nat 7200 key ESC\n"
                           "at 7600 key F10\nat 8000 frame box-review\nat 8100 key ESC\n"
                           "at 8500 frame closed\n"
                           "at 8600 key F10\nat 9000 key ENTER\n";
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + nv + " --events " + dir.File("events") + " --script " +
                              script + " --frames " + dir.path() + " --timeout 30 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("reset cold"), std::string::npos) << "the last review was opened and saved";
  EXPECT_EQ(ByteAt(StoredHex(fwtest::ReadFile(nv), kSetupVariable), kTuningModeByte), 2)
      << "neither the defaults nor the previous values were loaded";
  // Every box was up before its Escape (its band across the screen) and
  // is gone after it.
  for (const char* box : {"box-exit", "box-defaults", "box-previous", "box-help", "box-review"})
    EXPECT_GT(BandPixels(dir.File(std::string(box) + ".png"), 240, 100), 1024 * 50) << box;
  EXPECT_EQ(BandPixels(dir.File("closed.png"), 240, 100), 0);
}

// The exit page's two leaving rows, clicked after a change: each asks in
// its box (the band is up), Ok leaves setup and the board goes on to the
// OS; Save & Exit has stored the change, Exit Without Saving has not.
TEST(DemoRun, TheExitPageRowsAskThenLeaveWithTheChangeKeptOrDropped) {
  struct Case {
    const char* row;
    int rowY;
    int storedMode;
  };
  for (const Case& c : {Case{"Save Changes and Exit", 131, 2}, Case{"Discard Changes and Exit", 168, 1}}) {
    SCOPED_TRACE(c.row);
    fwtest::TempDir dir;
    const std::string nv = dir.File("nv");
    MakeStore(nv);
    std::string script = dir.File("script");
    std::ofstream(script)
        << "at 300 key DEL\n"
           "at 2300 key DOWN\nat 2500 key DOWN\nat 2700 key DOWN\nat 2900 key DOWN\nat 3100 key DOWN\n"
           "at 3300 key ENTER\nat 3600 key DOWN\nat 3800 key ENTER\n"  // TARN Optimal
           // My Favorite, then the tab left of it: Exit.
           "at 4300 pointer 95 93 left\nat 4350 pointer 95 93 none\nat 5100 key LEFT\n"
           "at 5900 frame exit-page\n"
           "at 6000 pointer 124 "
        << c.rowY << " left\nat 6050 pointer 124 " << c.rowY
        << " none\n"
           "at 6600 frame exit-box\nat 6700 key ENTER\n";
    auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + nv + " --events " + dir.File("events") + " --script " +
                                script + " --frames " + dir.path() + " --timeout 30 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GT(BandPixels(dir.File("exit-box.png"), 240, 100), 1024 * 50) << "the row's box is up";
    std::string events = fwtest::ReadFile(dir.File("events"));
    EXPECT_NE(events.find("os-loader"), std::string::npos) << "setup was left and the boot went on\n" << events;
    EXPECT_EQ(events.find("reset cold"), std::string::npos) << "leaving is not a reset";
    EXPECT_EQ(ByteAt(StoredHex(fwtest::ReadFile(nv), kSetupVariable), kTuningModeByte), c.storedMode);
  }
}

}  // namespace
