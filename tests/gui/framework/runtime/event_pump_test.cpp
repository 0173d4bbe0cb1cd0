// The event pump: signalled listeners are invoked once, newest first; a
// listener may release itself or the next one while it runs; listeners
// signalled during a dispatch run in the same walk when they lie ahead,
// else in another turn.
#include "gui/framework/runtime/event_pump.h"
#include "support/test_machine.h"

namespace {

std::vector<std::string>* gLog;

class Named : public gui::CEventListener {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  ~Named() override { gLog->push_back(name_ + " gone"); }
  void Invoke() override {
    gLog->push_back(name_);
    if (then) then();
  }
  std::function<void()> then;

 private:
  std::string name_;
};

class EventPumpTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { gLog = &log; }
  std::vector<std::string> log;
};

TEST_F(EventPumpTest, SignalledListenersRunOnceNewestFirst) {
  auto* a = new Named("a");
  auto* b = new Named("b");
  auto* c = new Named("c");
  a->Signal();
  c->Signal();
  gui::CEventPump* pump = gui::GetEventPump();
  EXPECT_TRUE(pump->IsPending());
  pump->DispatchPending();
  EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
  EXPECT_FALSE(pump->IsPending());
  pump->DispatchPending();
  EXPECT_EQ(log.size(), 2u);
  a->Release(), b->Release(), c->Release();
}

TEST_F(EventPumpTest, AListenerMayEndItselfOrTheNextOneWhileItRuns) {
  auto* a = new Named("a");
  auto* b = new Named("b");
  auto* c = new Named("c");
  // Walk order c, b, a: c lets itself and b go; b is not called, a is.
  c->then = [&] {
    b->Release();
    c->Release();
  };
  a->Signal(), b->Signal(), c->Signal();
  gui::GetEventPump()->DispatchPending();
  EXPECT_EQ(log, (std::vector<std::string>{"c", "c gone", "b gone", "a"}));
  a->Release();
}

TEST_F(EventPumpTest, ListenersSignalledDuringADispatchRunInTheSameOrTheNextTurn) {
  auto* older = new Named("older");  // walked after the signaller
  auto* signaller = new Named("signaller");
  auto* newer = new Named("newer");  // walked before it
  signaller->then = [&] {
    older->Signal();  // ahead in this walk
    newer->Signal();  // passed already: the next turn
  };
  signaller->Signal();
  gui::GetEventPump()->DispatchPending();
  EXPECT_EQ(log, (std::vector<std::string>{"signaller", "older", "newer"}));
  older->Release(), signaller->Release(), newer->Release();
}

}  // namespace
