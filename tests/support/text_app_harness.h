// A host for the engine's text-mode form browser: the demo board booted
// with driver form sets (--hii), the setup tables and caches built as
// setup entry builds them, and UiApplication created on the board's text
// console. Keys reach it one at a time as a user types them: the next
// key is pressed only once the console has handed out the previous one
// (the engine's key reader drops keys that arrive in a burst). A modal
// popup (an entry or message box) runs its own loop until it closes, so
// the keys that answer it go in the same Keys() call; what the screen
// showed at each key press is kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/setup_data.h"
#include "engine/core/text_screen.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/setup_tables.h"
#include "engine/setup/defaults.h"
#include "engine/textapp/text_application.h"
#include "platform/emu/board/board.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/keyboard_layout.h"
#include "platform/emu/events.h"
#include "support/sample_forms.h"
#include "support/test_machine.h"

namespace fwtest {

// Presses the queued keys one by one, each 150 ms after the console gave
// out the one before.
class KeyFeeder : public emu::TimeSource {
 public:
  KeyFeeder(emu::Machine& machine, emu::ConsoleSystem& consoles) : machine_(machine), consoles_(consoles) {
    machine_.events().AddTimeSource(this);
  }
  ~KeyFeeder() override { machine_.events().RemoveTimeSource(this); }

  // A key name ("DOWN", "F4", "SHIFT+TAB") or, starting with '=', a text
  // typed character by character.
  void Add(const std::string& step) {
    if (!step.empty() && step[0] == '=') {
      for (char c : step.substr(1)) steps_.push_back({true, static_cast<char16_t>(c), {}});
      return;
    }
    emu::KeyCombo combo;
    std::string error;
    EXPECT_TRUE(emu::ParseKeyCombo(step, &combo, &error)) << step << ": " << error;
    steps_.push_back({false, 0, combo});
  }
  void Add(const std::vector<std::string>& steps) {
    for (const auto& s : steps) Add(s);
    if (due_ == emu::kNever || due_ < machine_.clock().Now()) due_ = machine_.clock().Now() + 150 * emu::kUnitsPerMs;
  }
  bool Done() const { return next_ >= steps_.size() && consoles_.KeysWaiting() == 0; }
  uint64_t LastPress() const { return lastPress_; }
  // The screen as each key was pressed, oldest first.
  const std::vector<std::u16string>& Shots() const { return shots_; }
  void ClearShots() { shots_.clear(); }
  bool AnyShotShows(const std::u16string& text) const {
    for (const auto& shot : shots_)
      if (shot.find(text) != std::u16string::npos) return true;
    return false;
  }

  uint64_t NextDue() const override { return next_ < steps_.size() ? due_ : emu::kNever; }
  void Fire(uint64_t now) override {
    if (next_ >= steps_.size()) return;
    if (consoles_.KeysWaiting()) {
      due_ = now + 100 * emu::kUnitsPerMs;
      return;
    }
    // What the user sees as the key goes down (a modal popup's screen too).
    std::u16string shot;
    for (int r = 0; r < consoles_.TextRows(); ++r) shot += consoles_.RowText(r) + u"\n";
    shots_.push_back(shot);
    const Step& s = steps_[next_++];
    if (s.character)
      consoles_.TypeCharacter(s.character);
    else
      consoles_.PressCombo(s.combo);
    lastPress_ = now;
    due_ = now + 150 * emu::kUnitsPerMs;
  }

 private:
  struct Step {
    bool text;
    char16_t character;
    emu::KeyCombo combo;
  };
  emu::Machine& machine_;
  emu::ConsoleSystem& consoles_;
  std::vector<Step> steps_;
  std::vector<std::u16string> shots_;
  size_t next_ = 0;
  uint64_t due_ = emu::kNever;
  uint64_t lastPress_ = 0;
};

class TextAppHarness : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& hiiFiles, UINTN columns = 100, UINTN rows = 31) {
    m = std::make_unique<TestMachine>([&](emu::MachineConfig& c) {
      emu::board::BoardOptions o;
      o.disks = disks.path();
      o.hiiFiles = hiiFiles;
      emu::board::Configure(c, o);
    });
    ASSERT_EQ((*m)->Boot(), emu::EndReason::OsBooted);
    consoles = (*m)->Get<emu::ConsoleSystem>();
    ASSERT_TRUE(consoles);
    ASSERT_EQ(engine::BuildSetupTables(), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(engine::LoadBuiltinDefaults(), EFI_SUCCESS);
    engine::SetTextScreenSize(columns, rows);
    feeder = std::make_unique<KeyFeeder>(**m, *consoles);
    app = engine::UiApplication::Create();
    ASSERT_TRUE(app);
  }
  void TearDown() override {
    delete app;
    app = nullptr;
    feeder.reset();
    engine::FreeSetupTables();
    if (m)
      for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  // Types the keys and runs the browser until every key was taken and it
  // has been idle for a second (or it leaves).
  void Keys(const std::vector<std::string>& steps) {
    feeder->Add(steps);
    for (int pass = 0; pass < 20000 && !app->Leaving(); ++pass) {
      app->RunOnce();
      if (feeder->Done() && (*m)->clock().Now() > feeder->LastPress() + emu::kUnitsPerSecond) break;
    }
    app->RunOnce();
  }
  std::u16string Row(int r) const { return consoles->RowText(r); }
  std::string Screen() const {
    std::string out;
    for (int r = 0; r < consoles->TextRows(); ++r) {
      std::u16string row = consoles->RowText(r);
      for (char16_t c : row) out += c < 0x80 ? static_cast<char>(c) : '#';
      out += '\n';
    }
    return out;
  }
  int RowOf(const std::u16string& text) const {
    for (int r = 0; r < consoles->TextRows(); ++r)
      if (consoles->RowText(r).find(text) != std::u16string::npos) return r;
    return -1;
  }
  bool Shows(const std::u16string& text) const { return RowOf(text) >= 0; }

  TempDir disks;
  std::unique_ptr<TestMachine> m;
  emu::ConsoleSystem* consoles = nullptr;
  std::unique_ptr<KeyFeeder> feeder;
  engine::UiApplication* app = nullptr;
};

}  // namespace fwtest
