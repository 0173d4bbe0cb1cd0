// The text frames and the menu bar.
#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/page_access.h"
#include "engine/textapp/control_classes.h"
#include "engine/textapp/text_application.h"
#include "resources/strings/string_ids.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

namespace {

// Rows: title bar, menu bar, main list, item help, key help, bottom line.
const TextFrameLayout kLayout100[kFrameCount] = {
    {kFrameTitle, 1, 0, 100, 1, 0, 0, 0x0F, 0x10},     {kFrameMenuBar, 1, 0, 100, 1, 1, 0, 0x07, 0x10},
    {kFrameMain, 1, 0, 64, 26, 3, 1, 0x01, 0x70},      {kFrameItemHelp, 1, 0, 32, 11, 3, 67, 0x01, 0x70},
    {kFrameKeyHelp, 1, 0, 32, 13, 16, 67, 0x01, 0x70}, {kFrameBottom, 1, 0, 100, 1, 30, 0, 0x07, 0x10},
};
// This table fits 80 columns by 24 rows, with the bottom line on row 23. The main list covers
// columns 1 to 51 and rows 3 to 22. Column 52, right after it, must stay free because
// DrawScrollBar draws at Left + Width.
const TextFrameLayout kLayout80[kFrameCount] = {
    {kFrameTitle, 1, 0, 80, 1, 0, 0, 0x0F, 0x10},     {kFrameMenuBar, 1, 0, 80, 1, 1, 0, 0x07, 0x10},
    {kFrameMain, 1, 0, 51, 20, 3, 1, 0x01, 0x70},     {kFrameItemHelp, 1, 0, 25, 9, 3, 54, 0x01, 0x70},
    {kFrameKeyHelp, 1, 0, 25, 9, 13, 54, 0x01, 0x70}, {kFrameBottom, 1, 0, 80, 1, 23, 0, 0x07, 0x10},
};
// Starts on the smaller table, so ActiveTextFrameLayout gives a usable layout even before
// SetTextFrameLayout has run.
const TextFrameLayout* gActiveLayout = kLayout80;

// The frames' own SUBTITLE opcodes (prompt and help 0: the text is set
// by the page).
const UINT8 kSubtitleOpcode[7] = {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0};
// The menu bar's record has no IFR of its own.
const UINT8 kMenuBarOpcode[2] = {0, 2};

}  // namespace

// The wide table needs 31 rows because its bottom line sits on row 30; a screen of 120 by 30
// therefore gets the 80-column one. Call this before the frames are initialised:
// UiFrame::Initialize copies its layout, so a later change does not reach an existing frame.
const TextFrameLayout* SetTextFrameLayout() {
  gActiveLayout = TextScreenColumns() >= 100 && TextScreenRows() >= 31 ? kLayout100 : kLayout80;
  // The value column follows the chosen table and not the real screen width: a screen of 132
  // columns and 40 rows passes 100.
  SetTextValueColumn(gActiveLayout == kLayout100 ? 100 : 80);
  return gActiveLayout;
}
const TextFrameLayout* ActiveTextFrameLayout() { return gActiveLayout; }

// ---------------------------------------------------------------------------
// Frame

UiFrame::~UiFrame() {
  // The frame owns the controls that AddControl stored. They go first, then the array that held
  // them, then the record that Fill allocated for the frame's own control.
  for (UINTN i = 0; i < count_; ++i) delete controls_[i];
  fw::PoolFree(controls_);
  fw::PoolFree(own_);
}

// Sets the geometry and the page but creates no controls; Fill does that and relies on both values
// being in place.
EFI_STATUS UiFrame::Initialize(const TextFrameLayout& layout, UINT16 pageIndex) {
  layout_ = layout;
  pageIndex_ = pageIndex;
  first_ = last_ = 0;
  return EFI_SUCCESS;
}

// Creates the control for a record and appends it to the frame, which owns it from then on. On
// failure the new control is deleted, and count_ and the array stay as they were. EFI_UNSUPPORTED
// from the factory is passed on, and skipped_ counts just those records whose kind is
// kControlNone.
EFI_STATUS UiFrame::AddControl(const ControlInfo* record) {
  if (!record) return EFI_INVALID_PARAMETER;
  UiControl* control = nullptr;
  ControlCallback callback = nullptr;
  const ControlMessage* messageTemplate = nullptr;
  EFI_STATUS status = CreateControlForKind(KindOf(*record), &control, &callback, &messageTemplate);
  if (status == EFI_UNSUPPORTED) {
    if (KindOf(*record) == kControlNone) ++skipped_;
    return status;
  }
  if (EFI_ERROR(status)) return status;
  if (callback) control->SetCallback(this, callback, messageTemplate);
  status = control->Initialize(record);
  if (EFI_ERROR(status)) {
    // A control that could not be initialised is not kept.
    delete control;
    return status;
  }
  // The result goes into a separate pointer, so that a failed allocation does not overwrite
  // controls_ while count_ still describes the old array.
  auto* grown = static_cast<UiControl**>(
      fw::PoolRealloc(controls_, count_ * sizeof(UiControl*), (count_ + 1) * sizeof(UiControl*)));
  if (!grown) {
    delete control;
    return EFI_OUT_OF_RESOURCES;
  }
  controls_ = grown;
  // The menu bar gets the full width. Other controls give up four columns, so a main frame of 64
  // leaves 60. The test against 4 keeps the unsigned subtraction from wrapping in a very narrow
  // frame.
  UINTN w = layout_.Type == kFrameMenuBar ? layout_.Width : (layout_.Width > 4 ? layout_.Width - 4u : 1u);
  control->SetDimensions(w, 1);
  control->frameType = layout_.Type;
  // A provisional place, counting one row for each control. Draw sets the real rows once the
  // heights are known.
  control->SetPosition(layout_.Left + kTextScrollBarWidth, layout_.Top + count_);
  controls_[count_++] = control;
  // Keeps last_ in step with the grown list, so the shown range is usable before the first Draw.
  ComputeLastFrom(first_);
  return EFI_SUCCESS;
}

// The main frame gets its controls from the page's records and returns early, so they keep their
// own colours. The other frames build a single control from a record made here and then take the
// layout's colours. Call it once, after Initialize, on an empty frame.
EFI_STATUS UiFrame::Fill(const PageInfo* page) {
  if (layout_.Type == kFrameMain) {
    if (!page) return EFI_INVALID_PARAMETER;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      // A record that yields no control is passed over, and the rest of the page still loads.
      AddControl(ControlAt(offsets[i]));
      // The focus goes to the first control that accepts it. A refusal leaves focused_ at kNone,
      // so the next control is tried.
      if (focused_ == kNone && count_) FocusControl(count_ - 1);
    }
    return EFI_SUCCESS;
  }
  if (layout_.Type > kFrameBottom) return EFI_INVALID_PARAMETER;
  own_ = static_cast<ControlInfo*>(fw::PoolAllocZero(sizeof(ControlInfo)));
  if (!own_) return EFI_OUT_OF_RESOURCES;
  own_->HiiHandle = OwnStrings();
  own_->Flags = kControlUsable;
  own_->PageIndex = pageIndex_;
  own_->VariableIndex = 0xFFFFFFFF;
  if (layout_.Type == kFrameMenuBar) {
    own_->Kind = kControlMenuBar;
    own_->Question = kMenuBarOpcode;
    EFI_STATUS status = AddControl(own_);
    if (EFI_ERROR(status)) return status;
    // The cast holds because the frame was empty and the control just added is therefore at index
    // 0.
    static_cast<UiMenuBarControl*>(controls_[0])->BuildTabs(pageIndex_);
  } else {
    own_->Kind = kControlSubtitle;
    own_->Question = kSubtitleOpcode;
    EFI_STATUS status = AddControl(own_);
    if (EFI_ERROR(status)) return status;
    auto* subtitle = static_cast<UiSubtitleControl*>(controls_[0]);
    subtitle->SetPosition(layout_.Left + layout_.Boxed, layout_.Top + layout_.Boxed);
    UINTN w = layout_.Width - 2u * layout_.Boxed - (layout_.Type == kFrameItemHelp ? 1u : 0u);
    // The help texts keep a column on either side.
    if (layout_.Type == kFrameItemHelp || layout_.Type == kFrameKeyHelp) {
      subtitle->SetPosition(layout_.Left + 1, layout_.Top);
      // With Left 54 and Width 25 the text starts at column 55 and is 22 columns wide, ending at
      // column 76.
      w = layout_.Width > 3 ? layout_.Width - 3u : 1u;
    }
    subtitle->SetDimensions(w, Rows());
    subtitle->SetAlignment(layout_.Type == kFrameTitle || layout_.Type == kFrameBottom ? kAlignCentre : kAlignLeft);
    // The bottom line is the one frame here with a fixed text; the title and help frames receive
    // theirs through SetTitleText.
    if (layout_.Type == kFrameBottom) subtitle->SetText(OwnStrings(), fw::str::kStrVersionLine);
  }
  // Frame colours: the layout's, on every control of the frame.
  for (UINTN i = 0; i < count_; ++i) controls_[i]->SetAttributes(layout_.Foreground, layout_.Background);
  return EFI_SUCCESS;
}

// The kind test protects the cast: an empty frame or the menu bar ignores the call.
void UiFrame::SetTitleText(EFI_HII_HANDLE handle, UINT16 id) {
  if (!count_ || controls_[0]->Kind() != kControlSubtitle) return;
  static_cast<UiSubtitleControl*>(controls_[0])->SetText(handle, id);
}

// Tells whether a control takes up rows. Controls with other conditions stay in the array, so
// indexes do not shift when a condition changes. A greyed-out control counts here and can still
// refuse the focus.
BOOLEAN UiFrame::Counted(UINTN i) const {
  ControlCondition c = controls_[i]->Condition();
  return c == kConditionNone || c == kConditionGrayOut;
}

// In the main frame the control measures itself against the layout; elsewhere the height already
// set is used. A failed or zero measurement becomes one line, so a counted control there still
// takes a row.
UINTN UiFrame::HeightOf(UINTN i) const {
  if (layout_.Type != kFrameMain) return controls_[i]->Height();
  UINTN lines = 1;
  if (EFI_ERROR(controls_[i]->GetControlHeight(&layout_, &lines)) || lines == 0) lines = 1;
  return lines;
}

// Fixes the top of the shown range and finds its bottom; first_ and last_ are both inclusive. With
// 20 rows and heights 12, 6 and 4 from index 0, the first two use 18 lines, the third would make
// 22, and last_ becomes 1. Uncounted controls cost no lines and are taken into the range.
void UiFrame::ComputeLastFrom(UINTN first) {
  first_ = first;
  last_ = first;
  UINTN used = 0;
  for (UINTN i = first; i < count_; ++i) {
    if (!Counted(i)) {
      last_ = i;
      continue;
    }
    UINTN h = HeightOf(i);
    // One control always shows, even when it is taller than the frame.
    if (used && used + h > Rows()) break;
    used += h;
    last_ = i;
  }
}

// The mirror of ComputeLastFrom: the bottom is fixed and the top is found. With 20 rows, heights
// 12, 6 and 4 and last 2, the lower two use 10 lines and first_ becomes 1.
void UiFrame::ComputeFirstFrom(UINTN last) {
  last_ = last;
  first_ = last;
  UINTN used = 0;
  // The decrement inside the test lets the unsigned index visit 0 and then stop without wrapping.
  for (UINTN i = last + 1; i-- > 0;) {
    if (!Counted(i)) {
      first_ = i;
      continue;
    }
    UINTN h = HeightOf(i);
    if (used && used + h > Rows()) break;
    used += h;
    first_ = i;
  }
}

// Scrolls as little as needed: a control above the range becomes its top, one below becomes its
// bottom, and one inside moves nothing.
void UiFrame::MakeVisible(UINTN index) {
  if (index < first_)
    ComputeLastFrom(index);
  else if (index > last_)
    ComputeFirstFrom(index);
}

// The new control is asked first, and the others lose the focus after it has accepted. A refusal
// therefore leaves the previous focus untouched.
BOOLEAN UiFrame::FocusControl(UINTN index) {
  if (index >= count_ || controls_[index]->SetFocus(TRUE) != EFI_SUCCESS) return FALSE;
  for (UINTN i = 0; i < count_; ++i)
    if (i != index) controls_[i]->SetFocus(FALSE);
  focused_ = index;
  return TRUE;
}

BOOLEAN UiFrame::FocusFirstIn(UINTN from, UINTN to) {
  for (UINTN i = from; i <= to && i < count_; ++i)
    if (Counted(i) && FocusControl(i)) return TRUE;
  return FALSE;
}

EFI_STATUS UiFrame::MoveFocus(BOOLEAN up) {
  if (!count_) return EFI_UNSUPPORTED;
  // With nothing focused, the search leaves from the edge of the shown range, so Up looks above
  // first_ and Down looks below last_.
  UINTN cur = focused_ < count_ ? focused_ : (up ? first_ : last_);
  // One pass round the list (wrapping), to the next control that takes
  // the focus.
  for (UINTN step = 1; step <= count_; ++step) {
    // Adding count_ before subtracting keeps the unsigned value from wrapping. With five controls
    // and cur 1, the second step up gives (1 + 5 - 2) % 5 = 4. The last step comes back to cur
    // itself.
    UINTN i = up ? (cur + count_ - step % count_) % count_ : (cur + step) % count_;
    if (!Counted(i)) continue;
    if (FocusControl(i)) {
      MakeVisible(i);
      return EFI_SUCCESS;
    }
  }
  // No control took the focus. If some still occupy rows, the key counts as handled; if none do,
  // the range is reset and the caller learns that there was nothing to move to.
  BOOLEAN any = FALSE;
  for (UINTN i = 0; i < count_ && !any; ++i) any = Counted(i);
  if (!any) {
    first_ = last_ = 0;
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiFrame::ScrollPageUp() {
  if (first_ != 0) {
    ComputeFirstFrom(first_ - 1);
    // A last step up may yield a short page, so it is refilled from the top. With one-line
    // controls, 20 rows and first_ 5, the step gives 0 to 4 and the refill gives 0 to 19.
    if (first_ == 0) ComputeLastFrom(0);
  }
  if (!FocusFirstIn(first_, last_)) {
    // Nothing on the new page takes the focus, so the old control must give it up and not go on
    // receiving keys from off the page.
    if (focused_ < count_) controls_[focused_]->SetFocus(FALSE);
    focused_ = kNone;
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiFrame::ScrollPageDown() {
  if (count_ && last_ < count_ - 1) {
    ComputeLastFrom(last_ + 1);
    // Fills the final page from the bottom. With 30 one-line controls and 20 rows, going down from
    // 0 to 19 first gives 20 to 29, and this widens it to 10 to 29.
    if (last_ >= count_ - 1) ComputeFirstFrom(count_ - 1);
  }
  // Searches upwards, so that paging down leaves the focus on the lowest control that accepts it.
  for (UINTN i = last_ + 1; i-- > first_;)
    if (Counted(i) && FocusControl(i)) return EFI_SUCCESS;
  if (focused_ < count_) controls_[focused_]->SetFocus(FALSE);
  focused_ = kNone;
  return EFI_SUCCESS;
}

// The arguments are counted in lines, not controls. With 20 rows, total 40, above 10 and shown 20,
// the track is 18, the thumb starts at 4 and is 9 long, which fills rows 5 to 13 between the
// arrows.
void UiFrame::DrawScrollBar(UINTN total, UINTN above, UINTN shown) {
  UINTN column = layout_.Left + layout_.Width;
  UINTN rows = Rows();
  if (rows < 3 || total == 0) return;
  UINTN track = rows - 2;
  UINTN start = track * above / total;
  // Long lists would round the thumb down to nothing: 18 * 20 / 1000 is 0. The minimum keeps one
  // row visible.
  UINTN length = fw::Max(static_cast<UINTN>(1), track * shown / total);
  if (start + length > track) start = track - length;
  for (UINTN r = 0; r < rows; ++r) {
    CHAR16 c[2] = {0x2591, 0};
    if (r == 0)
      c[0] = 0x25B2;
    else if (r == rows - 1)
      c[0] = 0x25BC;
    else if (r - 1 >= start && r - 1 < start + length)
      c[0] = 0x2588;
    DrawStringAt(column, layout_.Top + r, c, 0x71);
  }
}

EFI_STATUS UiFrame::Draw() {
  if (!layout_.Visible || !count_) return EFI_UNSUPPORTED;
  UiControl* focus = Focused();
  // During an edit just the edited control is redrawn, so the layout and the scroll position hold
  // still until the edit ends.
  if (focus && focus->Editing()) {
    focus->Draw();
    return EFI_SUCCESS;
  }
  UINT8 attribute = Attr(layout_.Foreground, layout_.Background);
  for (UINTN r = 0; r < layout_.Height; ++r) DrawBlanks(layout_.Left, layout_.Top + r, layout_.Width, attribute);
  // Layout pass: the heights of the controls shown.
  UINTN total = 0, above = 0;
  for (UINTN i = 0; i < count_; ++i) {
    if (!Counted(i)) continue;
    UINTN h = HeightOf(i);
    // The height stored here is what the positioning pass reads back through Height, so this pass
    // has to come first.
    if (layout_.Type == kFrameMain) controls_[i]->SetDimensions(layout_.Width > 4 ? layout_.Width - 4u : 1u, h);
    total += h;
    if (i < first_) above += h;
  }
  // When the whole list fits there is nothing to scroll, and an old first_ would hide the top
  // controls for no reason.
  if (total <= Rows()) first_ = 0, above = 0;
  if (first_ >= count_) first_ = 0;
  // Positioning pass from the first visible control.
  UINTN row = layout_.Top + layout_.Boxed;
  UINTN shown = 0;
  last_ = first_;
  for (UINTN i = first_; i < count_; ++i) {
    if (!Counted(i)) {
      last_ = i;
      continue;
    }
    UINTN h = controls_[i]->Height();
    // The test on shown lets the first counted control through even when it is taller than the
    // frame.
    if (count_ > 1 && shown && row + h > layout_.Top + layout_.Boxed + Rows()) break;
    controls_[i]->SetPosition(controls_[i]->Column(), row);
    row += h;
    shown += h;
    last_ = i;
  }
  // A focused control that is no longer shown plainly loses the focus.
  if (focus && (focus->Condition() != kConditionNone || focused_ < first_ || focused_ > last_)) {
    focus->SetFocus(FALSE);
    focused_ = kNone;
  }
  // This waits until first_ and last_ are final, and comes before the drawing so that the newly
  // focused control is painted as such.
  if (focused_ == kNone && layout_.Type != kFrameItemHelp) FocusFirstIn(first_, last_);
  for (UINTN i = first_; i <= last_ && i < count_; ++i)
    if (Counted(i)) controls_[i]->Draw();
  scrollBar_ = layout_.Type == kFrameMain && total > Rows();
  if (scrollBar_) DrawScrollBar(total, above, shown);
  MarkRowsDirty(layout_.Top, layout_.Top + layout_.Height);
  return EFI_SUCCESS;
}

EFI_STATUS UiFrame::HandleAction(InputAction& action) {
  if (!count_) return EFI_UNSUPPORTED;
  if (action.kind == InputKind::Tick) {
    BOOLEAN any = FALSE;
    // A tick goes to each control, focused or not, and the loop does not stop at the first one
    // that handles it.
    for (UINTN i = 0; i < count_; ++i)
      if (controls_[i]->HandleAction(action) == EFI_SUCCESS) any = TRUE;
    return any ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (action.kind != InputKind::Key) return EFI_UNSUPPORTED;
  UiControl* focus = Focused();
  // The item help's text scrolls without taking the focus.
  if (!focus && layout_.Type == kFrameItemHelp) focus = controls_[0];
  if (!focus && layout_.Type == kFrameMenuBar) focus = controls_[0];
  if (focus && focus->HandleAction(action) == EFI_SUCCESS) return EFI_SUCCESS;
  if (layout_.Type != kFrameMain) return EFI_UNSUPPORTED;
  KeyAction what = MapKeyToAction(action.key);
  // The focused control has already declined the key, so typing into a field does not reach this
  // check. When the check reports an inconsistency, the action is cleared and reported as handled,
  // which keeps the user on the page.
  if ((what != KeyAction::None || IsHotKey(action.key)) && CheckInconsistentIf(pageIndex_)) {
    action.ClearAction();
    return EFI_SUCCESS;
  }
  switch (what) {
    case KeyAction::Up: return MoveFocus(TRUE);
    case KeyAction::Down: return MoveFocus(FALSE);
    case KeyAction::PageUp: return ScrollPageUp();
    case KeyAction::PageDown: return ScrollPageDown();
    case KeyAction::Home:
      // Page steps until the first control shows, or a step moves nothing.
      for (UINTN guard = 0; first_ != 0 && guard <= count_; ++guard) {
        UINTN before = first_;
        ScrollPageUp();
        if (first_ == before) break;
      }
      return EFI_SUCCESS;
    case KeyAction::End:
      // Pages down until the last control is in the range. The guard and the comparison with the
      // previous last_ both end the loop if a step makes no progress.
      for (UINTN guard = 0; last_ + 1 < count_ && guard <= count_; ++guard) {
        UINTN before = last_;
        ScrollPageDown();
        if (last_ == before) break;
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

// ---------------------------------------------------------------------------
// Menu bar

UiMenuBarControl::~UiMenuBarControl() { fw::PoolFree(tabs_); }

EFI_STATUS UiMenuBarControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  foreground = SchemeColor(14);
  background = SchemeColor(15);
  return status;
}

// Two columns are set aside for the arrows at the ends: a width of 80 leaves a strip of 78. Draw
// adds them back when it blanks the bar.
void UiMenuBarControl::SetDimensions(UINTN w, UINTN h) {
  strip_ = w > 2 ? w - 2 : 1;
  UiControl::SetDimensions(w > 2 ? w - 2 : 1, h);
}

// Rebuilds the tab list from the page list and finds the tab that stands for ownPage. With no
// pages the list stays empty, and both Draw and HandleAction cope with tabCount_ 0.
EFI_STATUS UiMenuBarControl::BuildTabs(UINT16 ownPage) {
  fw::PoolFreeAndNull(tabs_);
  tabCount_ = current_ = 0;
  subPage_ = FALSE;
  UINT32 pages = *reinterpret_cast<const UINT32*>(EngineTables().pageList);
  if (!pages) return EFI_SUCCESS;
  // One entry per page is the upper limit, so the loop below can append without growing the array.
  tabs_ = static_cast<Tab*>(fw::PoolAllocZero(pages * sizeof(Tab)));
  if (!tabs_) return EFI_OUT_OF_RESOURCES;
  // The top page the bar's own page lies under.
  UINTN top = ownPage;
  for (UINTN guard = 0; guard < pages; ++guard) {
    PageInfo* p = nullptr;
    // Climbs until a page has no parent. If page 7 has parent 3 and page 3 has none, top becomes 3
    // and subPage_ is set. The guard ends the climb if parents form a loop.
    if (EFI_ERROR(GetPageInfo(top, &p)) || !p->ParentPageIndex || p->ParentPageIndex == top) break;
    top = p->ParentPageIndex;
    subPage_ = TRUE;
  }
  for (UINT32 i = 1; i < pages; ++i) {
    PageInfo* p = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &p))) continue;
    UINTN handle = reinterpret_cast<UINTN>(p->HiiHandle);
    if (handle == 0 || handle == 0xFFFF || p->ParentPageIndex != 0) continue;
    // A driver's form set (a dynamic top page) has a tab of its own here:
    // the text browser has no other way to it.
    if ((p->Flags & kPageNoTab) && !(p->Flags & kPageDynamicTop)) continue;
    // Taken before the increment, so it is the index of the tab about to be added.
    if (i == top) current_ = tabCount_;
    tabs_[tabCount_++] = {p->HiiHandle, static_cast<UINT16>(i), p->TitleStringId};
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiMenuBarControl::Draw() {
  UINT8 normal = Attr(foreground, background);
  UINT8 tab = Attr(SchemeColor(4), SchemeColor(3));
  DrawBlanks(column, row, strip_ + 2, normal);
  MarkRowsDirty(row, row);
  if (!tabCount_) return EFI_SUCCESS;
  // The tabs from a start that keeps the current one on the strip.
  UINTN widths[64];
  UINTN n = fw::Min(tabCount_, static_cast<UINTN>(64));
  for (UINTN i = 0; i < n; ++i) {
    CHAR16* title = ControlString(tabs_[i].Handle, tabs_[i].TitleId);
    widths[i] = fw::Min((title ? GetStringWidth(title) / 19 : 0) + 2, strip_ > 2 ? strip_ - 2 : 1);
    fw::PoolFree(title);
  }
  UINTN start = 0, used = 0;
  // Slides the window right until the current tab fits. With a strip of 78 the limit is 76; for
  // five tabs of 20 columns and current_ 4, tabs 0 and 1 are dropped and start ends at 2. The
  // current tab itself is not dropped.
  for (UINTN i = 0; i <= current_ && i < n; ++i) {
    used += widths[i];
    while (used > strip_ - 2 && start < i) used -= widths[start++];
  }
  UINTN at = column + 1;
  if (start > 0 && !subPage_) DrawStringAt(column, row, u"\x25C4", normal);
  // Below a top page the bar shows just the tab of that top page, without arrows.
  UINTN i = subPage_ ? current_ : start;
  for (; i < n; ++i) {
    if (subPage_ && i != current_) break;
    // A tab that would pass the end of the strip is left out whole. The loop index then tells
    // whether the right arrow is needed.
    if (at + widths[i] > column + strip_) break;
    CHAR16* title = ControlString(tabs_[i].Handle, tabs_[i].TitleId);
    CHAR16 text[kTextScreenMaxColumns + 4] = u" ";
    EngineStrCatS(text, sizeof text / sizeof text[0], title ? title : u"");
    EngineStrCatS(text, sizeof text / sizeof text[0], u" ");
    fw::PoolFree(title);
    DrawCut(at, row, widths[i], text, i == current_ ? tab : normal);
    at += widths[i];
  }
  if (i < n && !subPage_) DrawStringAt(TextScreenColumns() - 1, row, u"\x25BA", normal);
  return EFI_SUCCESS;
}

EFI_STATUS UiMenuBarControl::HandleAction(InputAction& action) {
  if (action.kind != InputKind::Key || !tabCount_) return EFI_UNSUPPORTED;
  UiApplication* app = UiApplication::Current();
  if (!app || !app->CurrentPage() || IsPageModal(app->CurrentPageIndex())) return EFI_UNSUPPORTED;
  KeyAction what = MapKeyToAction(action.key);
  if (what != KeyAction::Left && what != KeyAction::Right) return EFI_UNSUPPORTED;
  // Left and Right are swallowed on a sub page, so the user cannot switch tabs from there.
  if (subPage_) return EFI_SUCCESS;
  UINTN target = what == KeyAction::Left ? (current_ == 0 ? tabCount_ - 1 : current_ - 1)
                                         : (current_ + 1 >= tabCount_ ? 0 : current_ + 1);
  if (callback_ && template_) {
    // The template is copied, so the shared one stays unchanged, and the target page travels in
    // VariableIndex. current_ is not moved here; BuildTabs sets it.
    ControlMessage message = *template_;
    message.VariableIndex = tabs_[target].PageIndex;
    Callback(&message);
  }
  return EFI_SUCCESS;
}

}  // namespace engine
