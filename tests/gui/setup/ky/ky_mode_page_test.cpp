// The KY mode page on the demo board, driven as its user drives it
// (fwsetup-emu with a script): with "Setup" byte 452 set, setup opens on
// the page; the tuning arrow, the memory-profile drop-down and a drag of
// the boot list change the choices; F7 goes to the advanced frame and back;
// F10 saves them. A second boot over the same NVRAM shows them again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/framework/containers/graph_control.h"
#include "gui/framework/controls/button_control.h"
#include "gui/framework/controls/combo_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/text/text_measure.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/device_path_text.h"
#include "support/dialog_session.h"
#include "support/test_machine.h"
#include "uefi/system_table.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

constexpr char kSetup[] = "var EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 7 Setup ";
constexpr char kBootOrder[] = "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 BootOrder ";
constexpr char kBoot0001[] = "var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 Boot0001 ";

std::string RunEmu(const fwtest::TempDir& dir, const std::string& script, const std::string& tag, double seconds) {
  std::string file = dir.File("script-" + tag);
  std::ofstream(file) << script;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " +
                              dir.File("events-" + tag) + " --script " + file + " --frames " + dialogtest::Artifacts() +
                              " --timeout " + std::to_string(seconds) + " 2>&1");
  EXPECT_NE(r.exitCode, 1) << r.output;
  return fwtest::ReadFile(dir.File("events-" + tag));
}

// The value of an NVRAM file's variable line (hex), or "".
std::string Value(const std::string& nvram, const std::string& prefix) {
  std::istringstream in(nvram);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

int Byte(const std::string& hex, size_t i) {
  return hex.size() > 2 * i ? std::stoi(hex.substr(2 * i, 2), nullptr, 16) : -1;
}

// The board's factory NVRAM with the simple mode as the start mode and
// Boot0001 ("ubuntu") hidden from the boot lists.
void PrepareNvram(const fwtest::TempDir& dir) {
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --timeout 0.1 2>&1");
  std::istringstream in(fwtest::ReadFile(dir.File("nv")));
  std::ostringstream out;
  std::string line;
  bool setup = false, hidden = false;
  while (std::getline(in, line)) {
    if (line.compare(0, sizeof kSetup - 1, kSetup) == 0 && line.size() > sizeof kSetup - 1 + 2 * 452 + 1) {
      line.replace(sizeof kSetup - 1 + 2 * 452, 2, "01");
      setup = true;
    }
    if (line.compare(0, sizeof kBoot0001 - 1, kBoot0001) == 0) {
      line.replace(sizeof kBoot0001 - 1, 2, "09");  // active and hidden
      hidden = true;
    }
    out << line << "\n";
  }
  ASSERT_TRUE(setup && hidden) << r.output;
  std::ofstream(dir.File("nv")) << out.str();
}

// Pixels of a frame's rectangle that the predicate accepts.
template <class F>
int CountWhere(const dialogtest::Frame& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h, F accept) {
  int n = 0;
  for (uint32_t j = y; j < y + h && j < f.height; ++j)
    for (uint32_t i = x; i < x + w && i < f.width; ++i) n += accept(f.At(i, j));
  return n;
}

// The page's "Boot Menu(F8)" button: its face fills the lower right pane.
constexpr uint32_t kButtonFace = 0x2B2C2D;
bool ShowsKyModePage(const dialogtest::Frame& f) { return f.Count(745, 632, 245, 43, kButtonFace) > 8000; }

// Clicks at (x, y) from `at` milliseconds on.
std::string Click(int at, int x, int y) {
  std::ostringstream s;
  s << "at " << at << " pointer " << x << " " << y << " none\n"
    << "at " << at + 50 << " pointer " << x << " " << y << " left\n"
    << "at " << at + 100 << " pointer " << x << " " << y << " none\n";
  return s.str();
}

constexpr int kNextTuningArrow[2] = {953, 266};
constexpr int kProfileChoice[2] = {163, 389};
constexpr int kProfileOne[2] = {163, 320};  // the list opens above the choice

TEST(KyModePage, ChoicesMadeThereAreSavedAndShownAgainAfterTheReset) {
  fwtest::TempDir dir;
  PrepareNvram(dir);
  // The frames are kept for a person to look at: last run's go first.
  for (const char* name : {"ky-start", "ky-changed", "ky-advanced", "ky-back", "ky-review", "ky-again"})
    std::filesystem::remove(dialogtest::Artifacts() + "/" + name + ".png");
  // The list shows Boot0000, Boot0002, Boot0003: the first dragged below the
  // second.
  std::string script = "at 300 key DEL\nat 2800 frame ky-start\n" +
                       Click(2900, kNextTuningArrow[0], kNextTuningArrow[1]) +
                       Click(3300, kProfileChoice[0], kProfileChoice[1]) + Click(3700, kProfileOne[0], kProfileOne[1]) +
                       "at 4100 pointer 850 398 none\nat 4150 pointer 850 398 left\nat 4200 pointer 850 415 left\n"
                       "at 4250 pointer 850 430 left\nat 4300 pointer 850 450 left\nat 4350 pointer 850 450 none\n"
                       "at 4700 frame ky-changed\n"
                       "at 4800 key F7\nat 5300 frame ky-advanced\nat 5400 key F7\nat 5900 frame ky-back\n"
                       "at 6000 key F10\nat 6600 frame ky-review\nat 6700 key ENTER\n";
  std::string events = RunEmu(dir, script, "first", 7.5);
  EXPECT_NE(events.find("memory-profile 0"), std::string::npos) << events;
  EXPECT_NE(events.find("reset cold"), std::string::npos) << "the save resets";
  for (const char* name : {"ky-start", "ky-changed", "ky-back"})
    EXPECT_TRUE(ShowsKyModePage(dialogtest::ReadFrame(name))) << name;
  EXPECT_FALSE(ShowsKyModePage(dialogtest::ReadFrame("ky-advanced"))) << "F7 shows the advanced frame";

  std::string nv = fwtest::ReadFile(dir.File("nv"));
  std::string setup = Value(nv, kSetup);
  EXPECT_EQ(Byte(setup, 453), 2) << "TARN Optimal, one step on from Normal";
  EXPECT_EQ(Byte(setup, 455), 1) << "Profile#1 (index 0, stored plus one)";
  // The hidden Boot0001 keeps its place; the shown entries take the
  // dragged order.
  EXPECT_EQ(Value(nv, kBootOrder), "0200010000000300");

  // The next entry reads them back: the mode button shows TARN Optimal in
  // its colour, the profile row the profile's description, and one more
  // step goes on from TARN Optimal to Normal (the board's processor kind,
  // 3, has no Power Saving: the carousel skips it).
  events = RunEmu(dir,
                  "at 300 key DEL\nat 2800 frame ky-again\n" + Click(2900, kNextTuningArrow[0], kNextTuningArrow[1]) +
                      "at 3300 key F10\nat 3900 key ENTER\n",
                  "second", 4.5);
  dialogtest::Frame again = dialogtest::ReadFrame("ky-again");
  EXPECT_TRUE(ShowsKyModePage(again));
  auto red = [](uint32_t p) { return (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x60; };
  EXPECT_GT(CountWhere(again, 803, 252, 130, 28, red), 20) << "the mode button's TARN Optimal colour";
  auto lit = [](uint32_t p) { return (p >> 16) > 0x70 && ((p >> 8) & 0xFF) > 0x70; };
  EXPECT_GT(CountWhere(again, 290, 377, 60, 18, lit), 10) << "the profile's description, longer than \"Disabled\"";
  EXPECT_EQ(Byte(Value(fwtest::ReadFile(dir.File("nv")), kSetup), 453), 1);
  EXPECT_EQ(Value(fwtest::ReadFile(dir.File("nv")), kBootOrder), "0200010000000300") << "the order stays";
}

// At a scaled mode (1920 x 1080, no 1024-wide mode) the page's boxes sit
// where the 1024 x 768 layout puts them, times 1.875 across and 1.40625
// down; the frame is kept for a person to look at.
TEST(KyModePage, ScalesTo1920x1080) {
  struct Box {
    int32_t x = -1, y = -1, w = -1, h = -1;
  } bootMenu, footer;
  auto where = [](UINT32 id) {
    gui::CControlBase* c = gui::NodeControl(gui::FindNodeById(gui::KyModeRoot, id));
    gui::CView* v = c ? c->GetView() : nullptr;
    return v ? Box{v->GetAbsX(), v->GetAbsY(), v->GetWidth(), v->GetHeight()} : Box{};
  };
  dialogtest::Options o;
  o.modes = {{800, 600}, {1920, 1080}};
  o.script = "at 2500 frame ky-scaled\nat 2600 key F11\n";
  o.onF11 = [] { gui::GetApplication()->modalDone = 1; };
  auto board = dialogtest::RunWithStep(o, [&] {
    gui::ShowKyModePage();
    bootMenu = where(45175);
    footer = where(45176);
    gui::GetApplication()->modalDone = 0;
    gui::GetApplication()->RunModalLoop();
  });
  // "Boot Menu(F8)" at 742,629 252 x 49 (the right column 730,78, its pane
  // 0,543, the button 12,8); each place truncates on its own.
  EXPECT_EQ(bootMenu.x, 1368 + 22);
  EXPECT_EQ(bootMenu.y, 109 + 763 + 11);
  EXPECT_EQ(bootMenu.w, 472);
  EXPECT_EQ(bootMenu.h, 68);
  EXPECT_EQ(footer.w, 1920);
  dialogtest::Frame f = dialogtest::ReadFrame("ky-scaled");
  ASSERT_EQ(f.width, 1920u);
  ASSERT_EQ(f.height, 1080u);
  EXPECT_GT(f.Count(1395, 888, 460, 60, dialogtest::kBand), 460 * 50) << "the button's face fills it";
  board->ExpectNoFaults();
}

// German texts are longer than the English ones the table sizes its boxes
// for: "Speichern & Beenden(F10)" fits its footer button and "Deaktiviert"
// the memory-profile drop-down, without a second line, at 1024 x 768 and
// scaled to 1920 x 1080 (frames ky-de-DE-*).
TEST(KyModePage, GermanTextsFitTheirBoxesAtEachMode) {
  for (emu::GraphicsMode mode : {emu::GraphicsMode{1024, 768}, emu::GraphicsMode{1920, 1080}}) {
    const std::string name = "ky-de-DE-" + std::to_string(mode.width) + "x" + std::to_string(mode.height);
    SCOPED_TRACE(name);
    struct Fit {
      std::string text;
      int32_t textWidth = -1, box = -1;
      uint16_t lines = 0;
    };
    std::vector<Fit> fits;
    // A text object's text: its width in its own font, the box it is shown
    // in (a button's text is centred on the button and cut at its edges)
    // and the lines it took.
    auto fit = [](gui::CTextObject* t, gui::CView* box) {
      Fit f;
      if (!t || !box) return f;
      gfx::Paint paint;
      t->MakePaint(&paint);
      f.text = emu::Utf16ToUtf8(reinterpret_cast<const char16_t*>(t->GetText()));
      f.textWidth = gui::MeasureTextWidth(t->GetText(), gui::TextLength(t->GetText()), paint);
      f.box = box->GetWidth() - 2 * t->paddingX - t->insetWidth;
      f.lines = t->Layout().lineCount;
      return f;
    };
    dialogtest::Options o;
    o.modes = {{800, 600}, mode};
    o.settings = [](boottest::BoardSettings& s) {
      s.nvram = [](emu::Nvram& nv) {
        nv.Put(u"PlatformLang", kEfiGlobalVariableGuid, boottest::kNvBsRt, {'d', 'e', '-', 'D', 'E', 0});
      };
    };
    o.script = "at 2500 frame " + name + "\nat 2600 key F11\n";
    o.onF11 = [&] {
      for (UINT32 id : {45178u, 45179u, 45180u, 45181u}) {
        auto* b = static_cast<gui::CButtonControl*>(gui::NodeControl(gui::FindNodeById(gui::KyModeRoot, id)));
        fits.push_back(fit(b ? b->TextObject() : nullptr, b ? b->GetView() : nullptr));
      }
      auto* combo = static_cast<gui::CComboControl*>(gui::NodeControl(gui::FindNodeById(gui::KyModeRoot, 45113)));
      fits.push_back(fit(combo ? combo->textObject : nullptr,
                         combo && combo->textObject ? combo->textObject->GetView() : nullptr));
      gui::GetApplication()->modalDone = 1;
    };
    auto board = dialogtest::RunWithStep(o, [] {
      gui::ShowKyModePage();
      gui::GetApplication()->modalDone = 0;
      gui::GetApplication()->RunModalLoop();
    });
    ASSERT_EQ(fits.size(), 5u);
    EXPECT_EQ(fits[1].text, "Speichern & Beenden(F10)");
    EXPECT_EQ(fits[4].text, "Deaktiviert");
    for (const Fit& f : fits) {
      EXPECT_GT(f.textWidth, 0) << f.text;
      EXPECT_LT(f.textWidth, f.box) << f.text << " fits its box";
      EXPECT_LE(f.lines, 1) << f.text << " on one line";
    }
    dialogtest::Frame frame = dialogtest::ReadFrame(name);
    EXPECT_EQ(frame.width, mode.width);
    board->ExpectNoFaults();
  }
}

// One monitor value a tick, in the order CPU fan, chassis fan, core
// voltage, board temperature; the CPU temperature history moves on every
// fourth tick only.
TEST(KyModePage, TheMonitorVisitsItsValuesInTurn) {
  struct Seen {
    std::u16string voltage, board;
    uint16_t lastSample = 0;
  };
  std::vector<Seen> seen;
  auto text = [](UINT32 id) {
    gui::UiNode* n = gui::FindNodeById(gui::KyModeRoot, id);
    const CHAR16* t = n && n->Action ? n->Action->ValueText : nullptr;
    return t ? std::u16string(reinterpret_cast<const char16_t*>(t)) : std::u16string();
  };
  auto board = dialogtest::RunWithStep({}, [&] {
    gui::ShowKyModePage();
    auto* graph = static_cast<gui::CGraphControl*>(gui::NodeControl(gui::FindNodeById(gui::KyModeRoot, 45091)));
    ASSERT_TRUE(graph && graph->samples && graph->sampleCount);
    for (int tick = 0; tick <= 8; ++tick) {
      if (tick) gui::RefreshKyMonitor(gui::KyModeRoot->Action);
      seen.push_back({text(45096), text(45098), graph->samples[graph->sampleCount - 1]});
    }
  });
  ASSERT_EQ(seen.size(), 9u);
  // Ticks 1 and 2 take the fans: the voltage and the board temperature
  // keep their package texts until ticks 3 and 4.
  EXPECT_EQ(seen[2].voltage, u"N/A");
  EXPECT_NE(seen[3].voltage, u"N/A");
  EXPECT_NE(seen[3].voltage.find(u" V"), std::u16string::npos);
  EXPECT_EQ(seen[3].board, u"N/A");
  EXPECT_NE(seen[4].board.find(u"\u00B0C"), std::u16string::npos);
  for (int tick : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(seen[tick].lastSample, seen[tick - 1].lastSample) << tick;
  EXPECT_GT(seen[4].lastSample, 20) << "a CPU temperature, in degrees";
  board->ExpectNoFaults();
}

}  // namespace
