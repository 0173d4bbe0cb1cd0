#include "gui/framework/runtime/event_pump.h"

#include "base/memory.h"

namespace gui {

namespace {
CEventPump* gPump;
}

CEventPump* GetEventPump() {
  if (!gPump) gPump = new (fw::kPool) CEventPump();
  return gPump;
}

CEventListener::CEventListener() {
  CEventPump* pump = GetEventPump();
  if (!pump) return;  // out of memory: a listener that is never dispatched
  next_ = pump->head_;
  if (next_) next_->prev_ = this;
  pump->head_ = this;
}

CEventListener::~CEventListener() {
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  if (gPump && gPump->head_ == this) gPump->head_ = next_;
}

void CEventListener::Release() {
  if (--refs_ == 0) delete this;
}

void CEventListener::Signal() {
  fired_ = 1;
  if (gPump) gPump->pending_ = 1;
}

void CEventPump::DispatchPending() {
  while (pending_) {
    pending_ = 0;
    CEventListener* current = head_;
    if (current) current->AddRef();
    while (current) {
      CEventListener* next = current->next_;
      if (next) next->AddRef();
      // A listener only the pump still holds was let go by its owner: it
      // is not called.
      if (current->fired_ && current->refs_ > 1) {
        current->fired_ = 0;
        current->Invoke();
      }
      current->Release();
      current = next;
    }
  }
}

}  // namespace gui
