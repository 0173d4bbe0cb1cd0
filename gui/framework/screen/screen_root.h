// CScreenRoot and the screen's build.
//
// The screen is one view tree: a top view of the screen's size (no
// content of its own), under it the content root (pages attach here; its
// owner is the screen root, so events that bubble up end at the screen
// root's default operations), then the tooltip and the mouse pointer,
// drawn above every page. BuildScreen makes the tree, gives the window
// manager its root and back buffer, registers the window manager's
// handlers (once a boot), lets the pointer view follow the pointer and
// makes the content root the pointer router's event root.
//
// A later build first releases the previous screen (ReleaseScreen): its
// views and back buffer go, the event root it pushed is popped, and the
// handlers stay registered. The screen root itself lives for the boot.
#pragma once

#include <stdint.h>

#include "gui/framework/views/element.h"

namespace gui {

class CView;

class CScreenRoot : public CElement {
 public:
  ~CScreenRoot() override;

  CView* TopView() const { return topView_; }
  CView* ContentRoot() const { return topView_ ? const_cast<CScreenRoot*>(this)->GetView() : nullptr; }
  CElement* PointerElement() const { return pointer_; }
  CElement* Tooltip() const { return tooltip_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

 private:
  friend CScreenRoot* GetScreenRoot();
  friend bool BuildScreen(uint32_t, uint32_t, CElement* (*)(CView*));
  friend void ReleaseScreen();
  CScreenRoot() = default;

  CView* topView_ = nullptr;
  CElement* pointer_ = nullptr;
  CElement* tooltip_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// The screen root, made on first call (one reference: the content root's).
CScreenRoot* GetScreenRoot();

// Builds the screen of width x height; `makeTooltip` (may be null) makes
// the tooltip element on the top view and returns it with the creator's
// reference, which the build drops. False when memory ran out (what was
// made is released).
bool BuildScreen(uint32_t width, uint32_t height, CElement* (*makeTooltip)(CView* topView));

// Releases the screen's views and back buffer.
void ReleaseScreen();

}  // namespace gui
