// CWindowManager: the screen's view tree, its back buffer and the dirty
// rectangles of the frame.
//
// It answers two application events. Update (1): the root's update pass
// renders the content of invalidated views into their surfaces. Draw (2):
// the root composes the tree into the back buffer (ARGB8888 in the pixel
// order of the Graphics Output protocol) inside the dirty rectangles, and
// the screen surface blits exactly those rectangles. Up to 40 rectangles
// a frame, merged where they overlap; the 41st distinct area makes the
// whole screen the frame's one rectangle.
//
// The dirty area of a frame is cleared to opaque black before the tree is
// composed into it, so what a view left there goes with it even when
// nothing is drawn below. While a view that blurs what lies behind it is
// visible, every frame covers the whole screen (a partial frame would
// blur the previous frame's finished image again). An update pass clears
// its request before it walks, so a view invalidated during the walk is
// rendered by the next pass.
//
// The manager names views without holding references (root, pointer,
// tooltip, default key view); a view that goes is forgotten.
#pragma once

#include <stdint.h>

#include "gfx/bitmap/bitmap.h"
#include "gfx/canvas/canvas.h"
#include "gfx/core/geometry.h"
#include "gui/framework/runtime/application.h"

namespace gui {

class CView;

inline constexpr int kMaxDirtyRects = 40;

class CWindowManager : public AppEventTarget, public PointerCursor {
 public:
  // Marks the view invalidated and requests an update pass.
  void Invalidate(CView* view);
  // Adds the view's screen area (bounds, grown by its overhang, joined
  // with its rotated bounds) and requests a draw pass; nothing for a view
  // outside the root's tree or off the screen.
  void AddDirtyRect(CView* view);
  // Adds a screen rectangle.
  void AddDirtyArea(const gfx::Rect& area);
  void OnAppEvent(uint32_t type, uint32_t argument) override;
  // The pointer view follows the pointer.
  void MoveCursorTo(int32_t x, int32_t y) override;

  // The screen: the root view (null to let it go), its bounds as the
  // screen rectangle and a back buffer of its size. False (no root) when
  // the back buffer cannot be had.
  bool SetRoot(CView* root);
  // Registers the update and draw handlers with the application (once).
  void RegisterHandlers();
  // Forgets a view that goes.
  void ForgetView(CView* view);

  CView* Root() const { return root_; }
  CView* PointerView() const { return pointerView_; }
  void SetPointerView(CView* v) { pointerView_ = v; }
  CView* TooltipView() const { return tooltipView_; }
  void SetTooltipView(CView* v) { tooltipView_ = v; }
  // Receives keys while no view has the focus.
  CView* DefaultKeyView() const { return defaultKeyView_; }
  void SetDefaultKeyView(CView* v) { defaultKeyView_ = v; }
  const gfx::Rect& ScreenRect() const { return screen_; }
  const gfx::Bitmap& BackBuffer() const { return backBuffer_; }
  int DirtyCount() const { return dirtyCount_; }
  const gfx::Rect* DirtyRects() const { return dirty_; }
  uint32_t UpdateHandlerIndex() const { return updateHandler_; }
  uint32_t DrawHandlerIndex() const { return drawHandler_; }

 private:
  friend CWindowManager* GetWindowManager();
  void RequestDraw();
  void DrawPass();
  bool InRootTree(const CView* view) const;

  uint8_t drawPending_ = 0;
  uint8_t updatePending_ = 0;
  bool handlersRegistered_ = false;
  uint32_t updateHandler_ = kNoSlot;
  uint32_t drawHandler_ = kNoSlot;
  CView* root_ = nullptr;
  CView* pointerView_ = nullptr;
  CView* tooltipView_ = nullptr;
  CView* defaultKeyView_ = nullptr;
  gfx::Bitmap backBuffer_;
  gfx::Canvas canvas_;
  int dirtyCount_ = 0;
  gfx::Rect dirty_[kMaxDirtyRects] = {};
  gfx::Rect screen_ = {};
};

// The window manager, made on first call.
CWindowManager* GetWindowManager();
// The window manager when it exists, without making it.
CWindowManager* WindowManagerIfMade();

}  // namespace gui
