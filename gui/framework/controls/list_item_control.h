// CListItemControl: one line of a list, a label (CLabelControl) that
// reports its own activation (a click, or Activate) to an activate
// listener with its index. Two variants:
//  - the list box's lines (index = the option's position): the list box
//    moves their focus look itself, with no focus registration and no
//    focus notifications;
//  - the factory's node type 1013 lines, which act as one-line buttons:
//    Enter activates them, Tab is left to the parent, and their listener
//    sends event 9 (value null) when a callback is set, the user data is
//    valid and the view is focusable.
// A line shows its own copy of its text.
#pragma once

#include <stdint.h>

#include "gui/framework/controls/label_control.h"

namespace gui {

inline constexpr uint32_t kNodeTypeListItem = 1013;
// Room kept at the text's right and the text's x inside a line.
inline constexpr int32_t kListLineInset = 10;

// What a line calls on activation (reference counted: a line holds one).
class CLineActivateListener : public fw::PoolObject {
 public:
  virtual ~CLineActivateListener() = default;
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  virtual void OnLineActivated(uint32_t index) = 0;

 private:
  int32_t refs_ = 1;
};

class CListItemControl : public CLabelControl {
 public:
  // `standalone`: a factory-made line (1013) with its own event listener.
  CListItemControl(CView* parent, int32_t width, bool standalone = false);
  ~CListItemControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return nullptr; }

  // Stores both (taking a reference on the listener, releasing the one
  // held before); returns the listener.
  CLineActivateListener* SetActivateListener(CLineActivateListener* listener, uint32_t index);

  CLineActivateListener* listener = nullptr;
  uint32_t index = 0;
  bool standalone = false;
};

}  // namespace gui
