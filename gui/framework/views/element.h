// CElement: the root class of everything the GUI shows that has behaviour
// (controls, containers, text, the pointer, the screen root).
//
// An element owns no geometry: it is the owner of one CView, which holds
// position, size, children and surface and forwards pointer, key, focus,
// timer and notification events to it. The default pointer handlers pass
// the event on to the parent of the element's view (coordinates stay
// relative to the view that first received it), so an element that does
// not handle an event lets its container see it.
//
// References: an element starts with 2, one for its creator and one that
// its view gives up when the view is destroyed (AttachView(null)); the
// last Release deletes it. An element that goes while its view still
// names it as owner (a creator dropping more than its own reference)
// takes its name off the view first, so the view never calls a freed
// owner.
#pragma once

#include <stdint.h>

#include "base/pool.h"
#include "engine/core/key_map.h"

namespace gfx {
class Canvas;
}

namespace gui {

class CView;
class CWidget;

class CElement : public fw::PoolObject {
 public:
  CElement() = default;
  CElement(const CElement&) = delete;
  CElement& operator=(const CElement&) = delete;

  void AddRef() { ++refs_; }
  // At 0 the element is deleted.
  void Release();
  int32_t RefCount() const { return refs_; }

  virtual CView* GetView() { return view_; }
  // A view is stored when none is attached yet or `view` is not null;
  // null while a view is attached drops the view's reference.
  virtual void AttachView(CView* view);
  // Paints the element's content into its view's surface.
  virtual void Draw(gfx::Canvas* canvas) {}
  virtual void OnReservedPointer(int32_t x, int32_t y, uint32_t flags, CView* view) {}
  virtual void OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnPointerButton3(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnDrag(int32_t x, int32_t y, uint32_t flags, CView* view) {}
  virtual void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view);
  virtual void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view);
  // True when the key was handled.
  virtual bool OnKey(engine::KeyAction action) { return false; }
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  virtual void OnMovedX() {}
  virtual void OnMovedY() {}
  virtual void OnResizedWidth() {}
  virtual void OnResizedHeight() {}
  virtual void OnTimer(uint32_t id) {}
  virtual uint64_t OnReservedA() { return 0; }
  virtual void OnReservedB() {}
  virtual uint64_t OnReservedC() { return 0; }
  virtual void OnReservedD() {}
  virtual void OnNotify(uint32_t code) {}
  virtual void UpdateActiveFlag() {}
  // By address: classes name themselves with one static string each.
  virtual bool IsClass(const char* name) const { return className_ && className_ == name; }
  // The element as a widget (the layouts that make their children
  // draggable ask), or null for elements that are none.
  virtual CWidget* AsWidget() { return nullptr; }
  virtual ~CElement();
  void SetClassName(const char* name) { className_ = name; }
  const char* GetClassName() const { return className_; }

 protected:
  // Forgets the view without giving up its reference (an owner that the
  // view no longer names).
  void ForgetView() { view_ = nullptr; }

 private:
  friend class CView;
  using ViewPointerOp = void (CView::*)(int32_t, int32_t, uint32_t, CView*);
  void ToParent(ViewPointerOp op, int32_t x, int32_t y, uint32_t flags, CView* view);
  const char* className_ = nullptr;
  CView* view_ = nullptr;
  int32_t refs_ = 2;
};

}  // namespace gui
