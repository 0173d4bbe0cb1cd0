// A person at the demo board's setup: the graphical setup runs in-process
// and the test's steps run one at a time from its main loop's passes, a
// few passes apart (as fast as a person acts). A step returns true when it
// is done (false: run it again on a later pass) and may queue more steps;
// the loop ends after the last; a step waits for the keys given before to
// be read. Clicks move the board's pointer, press and let go, each on its
// own pass.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/pool.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/core/strings.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/setup_tables.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "platform/emu/console/consoles.h"
#include "platform/emu/console/keyboard_layout.h"
#include "support/boot_board.h"

namespace pointertest {

using Step = std::function<bool()>;

inline std::deque<Step>* gSteps;
inline emu::ConsoleSystem* gConsoles;
inline int gWait;

inline int gPassesApart = 3;

// A step runs once the keys given before are read.
inline void RunSteps() {
  if (gWait > 0) {
    --gWait;
    return;
  }
  if (gConsoles->KeysWaiting()) return;
  if (gSteps->empty()) {
    gui::GetApplication()->quit = 1;
    return;
  }
  if (gSteps->front()()) gSteps->pop_front();
  gWait = gPassesApart;
}

// Runs the graphical setup of a board that is set up, with the steps
// `passesApart` main-loop passes apart.
inline EFI_STATUS RunSession(boottest::Board& board, std::deque<Step> steps, int passesApart = 3) {
  gSteps = &steps;
  gPassesApart = passesApart;
  gConsoles = board->Get<emu::ConsoleSystem>();
  gWait = 20;  // the start page drawn first
  EFI_STATUS status = EFI_NOT_STARTED;
  board->Run([&] {
    gui::GetApplication()->applyPackageNotifications = &RunSteps;
    engine::gEngineState = engine::kEngineSetup;
    status = engine::RunGraphicalSetup();
  });
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
  gSteps = nullptr;
  return status;
}

inline void WriteFrame(const std::string& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  std::string error;
  EXPECT_TRUE(gConsoles->WriteFrame(dir + "/" + name + ".png", &error)) << error;
}

// Presses a key (a name emu::ParseKeyCombo reads) now, or as a step.
inline void PressKey(const std::string& name) {
  emu::KeyCombo combo;
  std::string error;
  EXPECT_TRUE(emu::ParseKeyCombo(name, &combo, &error)) << error;
  gConsoles->PressCombo(combo);
}
inline Step KeyStep(const std::string& name) {
  return [name] { return PressKey(name), true; };
}

// The prompt a question's row shows.
inline std::u16string PromptOf(const engine::ControlInfo* c) {
  UINT16 id = c->PromptStringId ? c->PromptStringId : engine::GetQuestionPromptId(c->Question);
  CHAR16* text = engine::GetEngineHiiString(c->HiiHandle, id);
  std::u16string out = text ? reinterpret_cast<const char16_t*>(text) : u"";
  fw::PoolFree(text);
  return out;
}

struct Point {
  int32_t x, y;
};

inline gui::CView* ViewOf(const gui::UiNode* n) {
  gui::CControlBase* c = gui::NodeControl(n);
  return c ? c->GetView() : nullptr;
}
inline Point Centre(const gui::CView* v) {
  return {v->GetAbsX() + v->GetWidth() / 2, v->GetAbsY() + v->GetHeight() / 2};
}

// A click where `where` says when the step runs.
inline void Click(std::deque<Step>& q, std::function<Point()> where) {
  auto at = std::make_shared<Point>();
  q.push_back([=] {
    *at = where();
    gConsoles->MovePointer(at->x, at->y, 0);
    return true;
  });
  q.push_back([=] { return gConsoles->MovePointer(at->x, at->y, 1), true; });
  q.push_back([=] { return gConsoles->MovePointer(at->x, at->y, 0), true; });
}
// A click on the middle of a node's control.
inline void ClickNode(std::deque<Step>& q, std::function<const gui::UiNode*()> node) {
  Click(q, [node] {
    gui::CView* v = ViewOf(node());
    EXPECT_TRUE(v) << "nothing to click";
    return v ? Centre(v) : Point{0, 0};
  });
}

}  // namespace pointertest
