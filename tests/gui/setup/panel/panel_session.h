// The advanced frame on the demo board for the panel's tests: the
// graphical setup runs in-process with steps of the test in chosen passes
// of its main loop (the loop ends after the last), frames are written to
// the test artifacts, and GUI items are activated as a click or Enter
// activates them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "gui/framework/controls/label_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"

namespace paneltest {

inline std::string Artifacts() {
  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  return FWSETUP_TEST_ARTIFACTS;
}

struct Step {
  int pass;
  std::function<void()> run;
};
inline std::vector<Step>* gSteps;
inline int gPass;
inline void RunSteps() {
  ++gPass;
  bool more = false;
  for (Step& s : *gSteps) {
    if (s.pass == gPass && s.run) {
      auto run = std::move(s.run);
      s.run = nullptr;
      run();
    }
    more |= s.pass > gPass;
  }
  if (!more) gui::GetApplication()->quit = 1;
}

inline boottest::BoardSettings Settings(uint32_t width = 1024, uint32_t height = 768, std::string script = {}) {
  boottest::BoardSettings s;
  s.bootUi = false;
  s.deadline = 60 * emu::kUnitsPerSecond;
  s.script = std::move(script);
  if (width != 1024)
    s.consoles = [width, height](emu::ConsoleOptions& o) {
      o.modes = {{800, 600}, {width, height}};
      o.initialMode = 1;
    };
  return s;
}

// Runs the graphical setup on a board that is set up, with the steps.
inline EFI_STATUS RunSession(boottest::Board& board, std::vector<Step> steps) {
  gSteps = &steps;
  gPass = 0;
  EFI_STATUS status = EFI_NOT_STARTED;
  board->Run([&] {
    gui::GetApplication()->applyPackageNotifications = &RunSteps;
    engine::gEngineState = engine::kEngineSetup;
    status = engine::RunGraphicalSetup();
  });
  gSteps = nullptr;
  return status;
}

// The lines a label's text took when it was last drawn (-1: no label).
inline int LinesDrawn(const gui::UiNode* n) {
  auto* label = static_cast<gui::CLabelControl*>(gui::NodeControl(n));
  return label && label->TextObject() ? label->TextObject()->Layout().lineCount : -1;
}

inline void WriteFrame(boottest::Board& board, const std::string& name) {
  std::string error;
  EXPECT_TRUE(board->Get<emu::ConsoleSystem>()->WriteFrame(Artifacts() + "/" + name + ".png", &error)) << error;
}

inline gui::CView* ViewOf(const gui::UiNode* n) {
  gui::CControlBase* c = gui::NodeControl(n);
  return c ? c->GetView() : nullptr;
}

// An event of a GUI item as its control reports it.
inline void Send(gui::ActionRecord* a, uint32_t event, void* value = nullptr) {
  ASSERT_TRUE(a);
  gui::OnBoundNodeEvent(reinterpret_cast<uint64_t>(a), &event, value);
}

inline std::string Utf8(const CHAR16* text, size_t length) {
  std::string out;
  for (size_t i = 0; text && i < length; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
inline std::string Utf8(const CHAR16* text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return Utf8(text, n);
}

// A node's shown text (its action record's value text), UTF-8.
inline std::string TextOf(const gui::UiNode* n) {
  if (!n || !n->Action || !n->Action->ValueText) return {};
  return Utf8(n->Action->ValueText, n->Action->ValueTextLength);
}

}  // namespace paneltest
