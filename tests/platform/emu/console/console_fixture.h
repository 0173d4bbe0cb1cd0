// A test machine with the board's consoles installed.
#pragma once

#include <gtest/gtest.h>

#include "platform/emu/console/consoles.h"
#include "support/test_machine.h"

namespace fwtest {

class ConsoleTest : public ::testing::Test {
 protected:
  // Tests change the options before Install (or call Install themselves).
  void Install() { c = emu::InstallConsoles(*m, options); }
  void TearDown() override {
    for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  // Runs code that may end the boot (a hang, a reset).
  emu::EndReason Run(const std::function<void()>& body) { return m.Run(body); }
  uint64_t NowMs() { return m->clock().Now() / emu::kUnitsPerMs; }
  // A script from text (the test fails on a parse error).
  void Script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(emu::ParseScript(text, "test", &options.script, &error)) << error;
  }

  TestMachine m;
  emu::ConsoleOptions options;
  emu::ConsoleSystem* c = nullptr;
};

}  // namespace fwtest
