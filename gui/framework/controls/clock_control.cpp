/*
 * Shows the firmware time through three text objects and a small button, all children of the inner
 * view. A callback timer drives Refresh, which reads the runtime clock, formats new pool strings
 * and passes each to Replace, where the old string is freed. ApplyProperties also refreshes, then
 * lays the texts out from the view's height. Clicks, Enter and the button meet in Activate, which
 * sends the event. The timer holds a pointer to a member of this object, so the destructor must
 * cancel it.
 */
#include "gui/framework/controls/clock_control.h"

#include <initializer_list>

#include "base/pool.h"
#include "base/services.h"
#include "engine/core/calendar.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

namespace {

constexpr const char16_t* kWeekdays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};
constexpr uint32_t kClockTextColor = 0xFFFFFFFF;

// The cast drops the fraction: at a scale of 1.5, 15 becomes 22.
int32_t Sx(int32_t v) { return int32_t(float(v) * LayoutScaleX); }
int32_t Sy(int32_t v) { return int32_t(float(v) * LayoutScaleY); }

// The result is borrowed: after the Release it lives as long as the parent view holds it, so
// callers must not release it again.
CTextObject* MakeText(CView* parent, int32_t size) {
  auto* t = new CTextObject(parent);
  if (!t) return nullptr;
  t->fontSize = size;
  if (CView* v = t->GetView()) v->SetForegroundColor(kClockTextColor);
  t->Release();  // the inner view keeps it
  return t;
}

void Place(CTextObject* t, int32_t x, int32_t y, int32_t w, int32_t h) {
  CView* v = t ? t->GetView() : nullptr;
  if (!v) return;
  v->SetX(x);
  v->SetY(y);
  v->SetWidth(w);
  v->SetHeight(h);
}

}  // namespace

// Uses the default withDate, so the first successful tick replaces the sample date.
void ClockTimer::Tick() {
  if (clock) clock->Refresh();
}

CClockControl::CClockControl(CView* parent) : CControlBase(parent) {
  SetClassName(kClockClass);
  // Set before the timer is registered below, so that a tick finds its clock.
  timer.clock = this;
  if (innerView) {
    dateText = MakeText(innerView, Sy(12));
    timeText = MakeText(innerView, Sy(32));
    weekdayText = MakeText(innerView, Sy(12));
    button = new CButtonControl(innerView);
    if (button) {
      if (CView* b = button->GetView()) {
        b->SetWidth(Sx(18));
        b->SetHeight(Sy(18));
        b->SetX(Sx(152));
        b->SetY(0);
      }
      button->SetUserData(reinterpret_cast<uint64_t>(this));
      button->SetActivateCallback(OnButton);
      // A click on it is the clock's; it is no stop of its own for the keys.
      button->activateWhenNotFocusable = true;
      button->Release();  // the inner view keeps it
    }
  }
  // Without a manager timerId stays kNoTimer, which the destructor checks.
  if (CTimerManager* tm = GetTimerManager()) timerId = tm->AddCallbackTimer(&timer, kClockTicks);
  if (CView* view = GetView()) view->SetFocusable(true);
}

CClockControl::~CClockControl() {
  // Cleared first, so that a tick arriving during the teardown does nothing. A timer left
  // registered would call into a freed member.
  timer.clock = nullptr;
  if (CTimerManager* tm = TimerManagerIfMade()) {
    if (timerId != kNoTimer) tm->CancelTimer(timerId);
    tm->CancelTimersOf(&timer);
  }
  fw::PoolFree(dateBuffer);
  fw::PoolFree(timeBuffer);
  fw::PoolFree(weekdayBuffer);
}

// Takes ownership of `text` and stores it even when `object` is null, so the caller must not free
// or reuse the pointer.
void CClockControl::Replace(CHAR16** buffer, CHAR16* text, CTextObject* object) {
  if (!text) return;  // out of memory: the old text stays
  fw::PoolFree(*buffer);
  *buffer = text;
  if (object) object->SetText(text);
}

void CClockControl::Refresh(bool withDate) {
  EFI_TIME now = {};
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  // A failed read leaves the record unset: the last good texts stay.
  if (!rt || EFI_ERROR(rt->GetTime(&now, nullptr))) return;
  weekday = engine::GetDayOfWeek(&now);
  const TimeRecord t = {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second};
  CHAR16* text = nullptr;
  if (withDate) {
    ValueToText(&t, &text, kValueDate, 0);
    Replace(&dateBuffer, text, dateText);
  }
  // Reset because the last string now belongs to dateBuffer. If formatting then yields nothing,
  // Replace sees null instead of giving one string two owners.
  text = nullptr;
  TimeToText(&t, &text, kValueShortTime, true);
  Replace(&timeBuffer, text, timeText);
  text = nullptr;
  ValueToText(weekday < 7 ? kWeekdays[weekday] : u"", &text, kValueText, 0);
  Replace(&weekdayBuffer, text, weekdayText);
}

// The base call must precede the icon, font and size steps, which read what it took from the list.
void CClockControl::ApplyProperties(const PropertyListEntry* list) {
  Refresh();
  CControlBase::ApplyProperties(list);
  if (button && button->GetView()) {
    // The slots are tried in this order, so a later image overwrites an earlier one; a slot with
    // id 0 is passed over.
    for (int slot : {kIconSlotNormal, kIconSlotFocused})
      if (imageSlots[slot].id != 0) {
        button->GetView()->SetShowImage(true);
        button->GetView()->SetImage(&imageSlots[slot].guid, imageSlots[slot].id);
      }
  }
  if (const EFI_GUID* font = FontFile())
    for (CTextObject* t : {dateText, timeText, weekdayText})
      if (t) t->SetFontGuid(font);
  CView* view = GetView();
  if (!view) return;
  // The heights are screen pixels already: only the table's own offsets
  // (4 and 2 at 1024 x 768) scale.
  const int32_t h = view->GetHeight();
  // With a height of 60 and a scale of 1 the tops are 15 - 7 + 4 = 12 for the date, 30 - 18 - 2 =
  // 10 for the time and 15 + 30 - 7 = 38 for the weekday.
  const int32_t dateH = Sy(15), timeH = Sy(36), dayH = Sy(15);
  Place(dateText, 0, h / 4 - dateH / 2 + Sy(4), Sx(70), dateH);
  // The time is one line: its box reaches from its column to the clock's
  // right edge (at least the table's 82), so that a wide font's "00:00"
  // never breaks.
  const int32_t timeX = Sx(70);
  // At a scale of 1 a view 200 wide gives 130; one 120 wide would leave 50, so 82 is used.
  const int32_t timeW = view->GetWidth() - timeX > Sx(82) ? view->GetWidth() - timeX : Sx(82);
  Place(timeText, timeX, h / 2 - timeH / 2 - Sy(2), timeW, timeH);
  if (timeText) {
    timeText->multiLine = 0;
    timeText->wordWrap = 0;
  }
  Place(weekdayText, 0, h / 4 + h / 2 - dayH / 2, Sx(70), dayH);
  CHAR16* sample = nullptr;
  ValueToText(kClockSampleDate, &sample, kValueText, 0);
  Replace(&dateBuffer, sample, dateText);
  // Passing false leaves the sample in place while the time and weekday are read again.
  Refresh(false);
}

void CClockControl::UpdateAppearance() {
  // Hover outranks focus. A colour of 0 counts as not set and leaves the texts as they are.
  const uint32_t c = hovered   ? textColors[kVisualHovered]
                     : focused ? textColors[kVisualFocused]
                               : textColors[kVisualNormal];
  for (CTextObject* t : {dateText, timeText, weekdayText}) {
    CView* v = t ? t->GetView() : nullptr;
    if (v && c != 0 && v->GetForegroundColor() != c) v->SetForegroundColor(c);
  }
  if (CView* view = GetView()) view->Invalidate();
}

void CClockControl::Activate() {
  CView* view = GetView();
  if (HasOwner() && view && view->IsFocusable()) SendEvent(kEventActivate, nullptr);
}

void CClockControl::OnButton(uint64_t userData, uint32_t* event, void*) {
  auto* clock = reinterpret_cast<CClockControl*>(userData);
  // Any event code other than the two pointer ones counts as a press.
  if (!clock || !event || *event == kEventPointerEntered || *event == kEventPointerLeft) return;
  clock->Activate();
}

void CClockControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state == kControlDisabled || state == kControlHidden) return;
  Activate();
}

bool CClockControl::OnKey(engine::KeyAction action) {
  if (action == engine::KeyAction::Enter) {
    Activate();
    // Enter is consumed even when Activate sends nothing.
    return true;
  }
  return CControlBase::OnKey(action);
}

void CClockControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* v) {
  // A repeated enter while hovered stops here, so the parent is not told twice.
  if (state == kControlDisabled || state == kControlHidden || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, v);
  UpdateAppearance();
  if (CView* view = GetView())
    if (view->GetParent()) view->GetParent()->OnPointerEnter(x, y, flags, v);
}

void CClockControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* v) {
  if (state == kControlDisabled || state == kControlHidden) return;
  CControlBase::OnPointerLeave(x, y, flags, v);
  UpdateAppearance();
  if (CView* view = GetView())
    if (view->GetParent()) view->GetParent()->OnPointerLeave(x, y, flags, v);
}

void CClockControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CClockControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  UpdateAppearance();
}

void CClockControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  // The button follows the clock's state, so both are disabled or hidden together.
  if (button) button->SetState(s);
}

}  // namespace gui
