/*
 * Builds, draws and operates a boxed menu whose entries are string ids looked up when needed.
 * SetItemList copies the records, measures title, shown entries and help for the box width, lets
 * Geometry divide the height between list and help, and saves the screen beneath. Draw then keeps
 * the highlight inside a window of rows that starts at first_, and HandleAction moves the
 * highlight or records an outcome for the caller's loop to read. Items past Shown() are left out
 * of drawing and arrow movement but still answer to their hot keys.
 */
#include "engine/textui/list_popup.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/key_map.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"

namespace engine {

namespace {

constexpr UINT8 kHighlight = 0x0F;
constexpr UINTN kTextMargin = 4;

UINTN Columns(const CHAR16* text) { return text ? GetStringWidth(text) / 19 : 0; }

}  // namespace

UiListPopup::~UiListPopup() {
  fw::PoolFree(items_);
  fw::PoolFree(help_);
}

CHAR16* UiListPopup::ItemText(UINTN index) const {
  // A zero string id marks a separator, which has no text. Callers free the string they get back.
  if (index >= count_ || items_[index].TextStringId == 0) return nullptr;
  return GetEngineHiiString(hii_ ? hii_ : OwnStrings(), items_[index].TextStringId);
}

EFI_STATUS UiListPopup::SetItemList(const CHAR16* title, const CHAR16* help, const BootUiMenuItem* items, UINTN count,
                                    UINTN hidden, EFI_HII_HANDLE hii) {
  if (!items && count) return EFI_INVALID_PARAMETER;
  fw::PoolFreeAndNull(items_);
  fw::PoolFreeAndNull(help_);
  hii_ = hii;
  count_ = count;
  // The clamp keeps count_ - hidden_ in Shown() from wrapping below zero.
  hidden_ = fw::Min(hidden, count);
  if (count) {
    items_ = static_cast<BootUiMenuItem*>(fw::PoolAlloc(count * sizeof(BootUiMenuItem)));
    if (!items_) return EFI_OUT_OF_RESOURCES;
    fw::MemCopy(items_, items, count * sizeof(BootUiMenuItem));
  }
  attribute_ = PopupAttribute();
  framed_ = TRUE;
  if (EFI_ERROR(SetTitle(title))) return EFI_OUT_OF_RESOURCES;
  UINTN width = Columns(title_) + 3 + 4;
  for (UINTN i = 0; i < Shown(); ++i) {
    CHAR16* text = ItemText(i);
    width = fw::Max(width, Columns(text) + kTextMargin + 2);
    fw::PoolFree(text);
  }
  helpLines_ = 0;
  if (help && help[0]) {
    help_ = EngineStrDup(help);
    if (!help_) return EFI_OUT_OF_RESOURCES;
    // Lines end at CR LF, CR or LF.
    UINTN line = 0;
    helpLines_ = 1;
    for (const CHAR16* p = help_; *p; ++p) {
      if (*p == u'\r' || *p == u'\n') {
        if (*p == u'\r' && p[1] == u'\n') ++p;
        // A break opens a new line only when text follows it: "a", CR LF, "b" counts two lines,
        // while "a", CR LF counts one.
        if (p[1]) ++helpLines_;
        line = 0;
        continue;
      }
      CHAR16 c[2] = {*p, 0};
      line += Columns(c);
      width = fw::Max(width, line + 4);
    }
  }
  width_ = width;
  selected = 0;
  first_ = 0;
  // Geometry uses the help line count and may widen the box by one column for the scroll bar, so
  // both values must be set by now.
  Geometry();
  SaveScreen();
  return EFI_SUCCESS;
}

void UiListPopup::Geometry() {
  UINTN helpRows = help_ ? helpLines_ + 1u : 0u;
  // Two rows go to the frame, and the help takes its lines plus a separator. With MaxHeight() 23
  // and two help lines, 23 - 3 - 2 leaves 18 rows, so 30 items get a scroll bar and a box 23 rows
  // high.
  UINTN room = MaxHeight() > helpRows + 2 ? MaxHeight() - helpRows - 2 : 1;
  listRows_ = fw::Max(static_cast<UINTN>(1), fw::Min(Shown(), room));
  scrollBar_ = Shown() > listRows_;
  if (scrollBar_) width_ += 1;
  height_ = listRows_ + 2 + helpRows;
}

BOOLEAN UiListPopup::SelectFirstSelectableFrom(UINTN from) {
  for (UINTN i = from; i < Shown(); ++i)
    if (Selectable(items_[i])) {
      selected = i;
      return TRUE;
    }
  return FALSE;
}

EFI_STATUS UiListPopup::Draw() {
  // The base call comes first because it clamps the size and sets column_ and row_, on which the
  // drawing below depends.
  EFI_STATUS status = UiPopup::Draw();
  if (EFI_ERROR(status)) return status;
  UINTN shown = Shown();
  // The window follows the highlight.
  if (selected < first_) first_ = selected;
  // With 5 rows and item 7 selected the window starts at 3 and shows items 3 to 7. The next line
  // pulls it back when it would run past the last shown item.
  if (selected >= first_ + listRows_) first_ = selected + 1 - listRows_;
  if (first_ + listRows_ > shown) first_ = shown > listRows_ ? shown - listRows_ : 0;
  UINTN margin = kTextMargin + (scrollBar_ ? 1 : 0);
  UINTN textColumns = width_ > margin ? width_ - margin : 1;
  for (UINTN r = 0; r < listRows_ && first_ + r < shown; ++r) {
    UINTN i = first_ + r;
    UINTN row = row_ + 1 + r;
    const BootUiMenuItem& item = items_[i];
    if (item.TextStringId == 0) {
      CHAR16 line[kTextScreenMaxColumns + 1];
      // With a scroll bar the separator stops two columns short and has no right-hand tee, leaving
      // the bar's column and the frame alone.
      UINTN n = fw::Min(width_ - (scrollBar_ ? 2 : 0), static_cast<UINTN>(kTextScreenMaxColumns));
      for (UINTN k = 0; k < n; ++k) line[k] = 0x2500;
      line[0] = 0x251C;
      if (!scrollBar_) line[n - 1] = 0x2524;
      line[n] = 0;
      DrawStringAt(column_, row, line, 0);
      continue;
    }
    // Items of Kind 1 keep the popup's background but get foreground 7, so 0x1F becomes 0x17. They
    // do not take the highlight colour even when selected.
    UINT8 normal = item.Kind == 1 ? static_cast<UINT8>(0x07 | (attribute_ & 0xF0)) : attribute_;
    UINT8 attribute = i == selected ? (item.Kind == 1 ? normal : kHighlight) : normal;
    CHAR16* text = ItemText(i);
    CHAR16 line[kTextScreenMaxColumns + 1];
    UINTN fits = text ? fw::Min(CountCharsInWidth(text, textColumns), static_cast<UINTN>(kTextScreenMaxColumns)) : 0;
    UINTN n = 0;
    for (; n < fits; ++n) line[n] = text[n];
    // The highlight covers the whole line.
    while (n < textColumns && n < kTextScreenMaxColumns) line[n++] = u' ';
    line[n] = 0;
    fw::PoolFree(text);
    DrawStringAt(column_ + 2, row, line, attribute);
  }
  if (scrollBar_) {
    UINTN bar = column_ + width_ - 2;
    UINTN top = row_ + 1, bottom = row_ + listRows_;
    for (UINTN r = top; r <= bottom; ++r) {
      UINTN at = r - top;
      // The thumb is the window scaled to the bar's length: 10 rows of 40 items starting at item
      // 20 give start 5 and end 7, so cells 5 and 6 are solid. Taking at least start + 1 keeps one
      // cell visible in long lists. The arrows replace the first and last cells.
      UINTN start = listRows_ * first_ / shown, end = listRows_ * (first_ + listRows_) / shown;
      CHAR16 c[2] = {static_cast<CHAR16>(at >= start && at < fw::Max(end, start + 1) ? 0x2588 : 0x2591), 0};
      if (r == top) c[0] = 0x25B2;
      if (r == bottom) c[0] = 0x25BC;
      DrawStringAt(bar, r, c, attribute_);
    }
  }
  if (help_) {
    UINTN row = row_ + listRows_ + 1;
    CHAR16 line[kTextScreenMaxColumns + 1];
    UINTN n = fw::Min(width_, static_cast<UINTN>(kTextScreenMaxColumns));
    for (UINTN k = 0; k < n; ++k) line[k] = 0x2500;
    line[0] = 0x251C;
    line[n - 1] = 0x2524;
    line[n] = 0;
    DrawStringAt(column_, row, line, attribute_);
    const CHAR16* p = help_;
    for (UINTN l = 0; l < helpLines_ && *p; ++l) {
      UINTN k = 0;
      while (p[k] && p[k] != u'\r' && p[k] != u'\n' && k < kTextScreenMaxColumns) {
        line[k] = p[k];
        ++k;
      }
      line[k] = 0;
      DrawAlignedString(column_ + 1, column_ + width_ - 1, row + 1 + l, kAlignCentre, line, attribute_);
      p += k;
      while (*p && *p != u'\r' && *p != u'\n') ++p;
      // CR LF is consumed as one break, matching how SetItemList counted the help lines.
      if (*p == u'\r' && p[1] == u'\n') ++p;
      if (*p) ++p;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiListPopup::HandleAction(InputAction& action) {
  if (action.kind != InputKind::Key) return EFI_UNSUPPORTED;
  UINTN shown = Shown();
  KeyAction what = MapKeyToAction(action.key);
  switch (what) {
    case KeyAction::Up:
    case KeyAction::Down: {
      if (shown == 0) return EFI_SUCCESS;
      // One loop over the list (no recursion): the next selectable item
      // in the direction, wrapping; none leaves the highlight alone.
      UINTN at = selected;
      for (UINTN step = 0; step < shown; ++step) {
        at = what == KeyAction::Up ? (at == 0 ? shown - 1 : at - 1) : (at + 1 >= shown ? 0 : at + 1);
        if (Selectable(items_[at])) {
          selected = at;
          break;
        }
      }
      return EFI_SUCCESS;
    }
    case KeyAction::Enter:
      // Enter on an item that is not selectable leaves outcome as it was, so the popup stays open.
      if (shown && Selectable(items_[selected])) {
        outcome = Outcome::Chosen;
        chosenIndex = selected;
      }
      return EFI_SUCCESS;
    case KeyAction::Escape: outcome = Outcome::Escaped; return EFI_SUCCESS;
    default: break;
  }
  // Hot keys: from the highlight to the end, then from the top.
  const KeyRecord& key = action.key;
  // The loop runs over count_, not Shown(), which is how hidden items are reached. An empty list
  // does not enter it, so the modulo has no zero divisor.
  for (UINTN n = 0; n < count_; ++n) {
    UINTN i = (selected + n) % count_;
    const BootUiMenuItem& item = items_[i];
    if (item.Kind == 1 || item.Kind == 3) continue;
    // An item with no hot key set is passed over, as its zero fields could otherwise match a key
    // record with zero fields.
    if (!item.HotKeyScanCode && !item.HotKeyUnicodeChar && !item.HotKeyShiftPattern) continue;
    if (item.HotKeyScanCode != key.ScanCode || item.HotKeyUnicodeChar != key.UnicodeChar ||
        !ShiftStateMatches(key.KeyShiftState, item.HotKeyShiftPattern))
      continue;
    // A Kind 2 item is reported through chosenIndex while the highlight stays in place.
    if (item.Kind != 2) selected = i;
    outcome = Outcome::Chosen;
    chosenIndex = i;
    return EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

}  // namespace engine
