// Deferred calls: CEventListener and the event pump.
//
// A listener is a reference-counted functor. Signal() only marks it (and
// the pump); the pump's DispatchPending, run once per pass of the GUI's
// loops, later calls Invoke() of every marked listener. Views signal the
// listeners registered with them when their geometry or content changes.
//
// Every listener is linked into the pump's one list from construction to
// destruction. A listener starts with one reference, owned by its creator;
// the last Release deletes it (listeners live in pool memory). During a
// dispatch a listener may release itself or any other listener: the pump
// holds a reference on the listener it calls and on the next one, and a
// listener that nobody but the pump holds any more is not called.
#pragma once

#include <stdint.h>

#include "base/pool.h"

namespace gui {

class CEventPump;

class CEventListener : public fw::PoolObject {
 public:
  CEventListener();
  CEventListener(const CEventListener&) = delete;
  CEventListener& operator=(const CEventListener&) = delete;

  virtual void AddRef() { ++refs_; }
  // At 0 the listener deletes itself.
  virtual void Release();
  // Marks the listener (and the pump) for the next dispatch.
  virtual void Signal();
  // Unlinks from the pump's list.
  virtual ~CEventListener();
  // The deferred work; empty in the base.
  virtual void Invoke() {}

  bool IsFired() const { return fired_ != 0; }
  int32_t RefCount() const { return refs_; }

 private:
  friend class CEventPump;
  uint8_t fired_ = 0;
  CEventListener* prev_ = nullptr;
  CEventListener* next_ = nullptr;
  int32_t refs_ = 1;
};

class CEventPump {
 public:
  // Until a pass starts with nothing pending: clears the pending flag and
  // calls Invoke() of every fired listener (clearing its flag first), from
  // the head of the list. Listeners fired during a pass are called in the
  // same pass when they lie ahead, else in the next one.
  void DispatchPending();
  bool IsPending() const { return pending_ != 0; }

 private:
  friend class CEventListener;
  uint8_t pending_;
  CEventListener* head_;
};

// The pump, made (zero-filled) on first use and kept for the boot.
CEventPump* GetEventPump();

}  // namespace gui
