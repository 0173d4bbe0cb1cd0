// CClockControl (node type 1015): the firmware clock - the date
// (MM/DD/YYYY), the time in hours and minutes and the weekday - with a
// small push button beside it. It reads the runtime clock every 100 ms (a
// callback timer) and once when its properties are applied; right after
// that the date shows the sample "20130101" until the first tick.
//
// A clock read that fails keeps the texts of the last good read (the
// record it would show is not the time); weekdays outside 0-6 show no
// name. With all callback timers in use the clock never ticks.
//
// Events: 9 (no value) on a click, Enter, Activate and a click of its
// button (not on the button's pointer enter and leave), with a callback,
// valid user data and a focusable view.
//
// Properties: 377/382 and 378/383 the button's icon (the focused one wins
// when both are given), 309 the texts' font, 305/314/316 the text colours
// (normal, focused, hovered).
#pragma once

#include <stdint.h>

#include "gui/framework/controls/button_control.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"
#include "uefi/types.h"

namespace gui {

inline constexpr char kClockClass[] = "CClockControl";
inline constexpr uint32_t kClockTicks = 1;  // 100 ms
inline constexpr char16_t kClockSampleDate[] = u"20130101";

class CClockControl;

// The clock's refresh timer.
struct ClockTimer : TickTarget {
  CClockControl* clock = nullptr;
  void Tick() override;
};

class CClockControl : public CControlBase {
 public:
  explicit CClockControl(CView* parent);
  ~CClockControl() override;

  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction action) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void Activate() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return dateText ? dateText->GetView() : nullptr; }
  void UpdateAppearance() override;

  // Reads the clock and fills the three texts (the date too when `withDate`).
  void Refresh(bool withDate = true);

  CTextObject* dateText = nullptr;  // the inner view keeps the three texts
  CTextObject* timeText = nullptr;
  CTextObject* weekdayText = nullptr;
  CHAR16* dateBuffer = nullptr;  // owned, replaced on each refresh
  CHAR16* timeBuffer = nullptr;
  CHAR16* weekdayBuffer = nullptr;
  uint32_t weekday = 0;              // 0 Sunday ... 6 Saturday
  CButtonControl* button = nullptr;  // in the inner view
  ClockTimer timer;
  uint32_t timerId = kNoTimer;

 private:
  static void OnButton(uint64_t userData, uint32_t* event, void* value);
  void Replace(CHAR16** buffer, CHAR16* text, CTextObject* object);
};

}  // namespace gui
