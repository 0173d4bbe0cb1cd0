/*
 * Provides the shared popup box and two dialogs built on it, a message box with buttons or a
 * progress bar and a one-line text entry, plus the loop that runs a message box. Each dialog is
 * initialised first, which measures it and saves the screen beneath; drawing then centres the box
 * and paints its contents over the frame, and destruction puts the saved screen back. Keys change
 * the selection, text or result fields, and the running loop watches those fields to know when to
 * stop. The loop takes its input from one InputAction held in gEngineInput, created on first use
 * and kept until it is released.
 */
#include "engine/textui/popups.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "resources/strings/string_ids.h"

namespace engine {

namespace {

// This limits the whole box, frame included, so message text wraps at 43 columns or fewer.
constexpr UINTN kMaxMessageWidth = 45;
constexpr UINTN kButtonLabelColumns = 10;
constexpr UINT8 kHighlight = 0x0F;

InputAction* gEngineInput;

UINTN Columns(const CHAR16* text) { return text ? GetStringWidth(text) / 19 : 0; }

// The widest of the CR LF (or LF) separated lines of a text.
UINTN WidestLine(const CHAR16* text) {
  UINTN widest = 0;
  if (!text) return 0;
  CHAR16 line[kTextScreenMaxColumns * 4 + 1];
  UINTN n = 0;
  for (const CHAR16* p = text;; ++p) {
    if (*p == 0 || *p == u'\n' || *p == u'\r') {
      line[n] = 0;
      widest = fw::Max(widest, Columns(line));
      n = 0;
      if (*p == 0) break;
      if (*p == u'\r' && p[1] == u'\n') ++p;
      continue;
    }
    // Characters beyond the buffer are left out of the measurement, which bounds the result
    // without overrunning the stack array.
    if (n + 1 < sizeof line / sizeof line[0]) line[n++] = *p;
  }
  return widest;
}

// A copy of the text in which CR LF and CR became LF.
CHAR16* NormaliseLines(const CHAR16* text) {
  CHAR16* copy = EngineStrDup(text ? text : u"");
  if (!copy) return nullptr;
  CHAR16* out = copy;
  // Converting in place works because the output position cannot pass the reading position: a
  // break shrinks from two characters to one or stays the same length.
  for (const CHAR16* p = copy; *p; ++p) {
    if (*p == u'\r') {
      if (p[1] == u'\n') ++p;
      *out++ = u'\n';
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
  return copy;
}

// Wraps every line of a LF separated text to width.
CHAR16* WrapLines(const CHAR16* text, UINTN width, UINT16* lines) {
  *lines = 0;
  // The normalised copy also gives this function a buffer it may write to, since the loop below
  // cuts it into lines by placing terminators.
  CHAR16* normal = NormaliseLines(text);
  if (!normal) return nullptr;
  // Tripling leaves room for the breaks that wrapping adds; a text of 10 characters gets 11 * 3 +
  // 8 = 41.
  UINTN capacity = (EngineStrLen(normal) + 1) * 3 + 8;
  auto* out = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (!out) {
    fw::PoolFree(normal);
    return nullptr;
  }
  CHAR16* start = normal;
  for (;;) {
    CHAR16* end = start;
    while (*end && *end != u'\n') ++end;
    // The replaced character tells the loop whether this was the last line: zero means the end of
    // the text, LF means another line follows.
    CHAR16 saved = *end;
    *end = 0;
    UINT16 count = 0;
    // An empty line bypasses the wrapper and adds a bare LF counted as one row. Blank lines thus
    // keep their place, and an empty message still has one line.
    CHAR16* wrapped = start[0] ? WordWrapText(start, width, &count) : EngineStrDup(u"\n");
    if (!start[0]) count = 1;
    if (wrapped) {
      EngineStrCatS(out, capacity, wrapped);
      *lines = static_cast<UINT16>(*lines + count);
      fw::PoolFree(wrapped);
    }
    if (!saved) break;
    start = end + 1;
  }
  fw::PoolFree(normal);
  return out;
}

// Draws the `index`th LF-ended line of a text.
const CHAR16* NthLine(const CHAR16* text, UINTN index, UINTN* length) {
  // The result points into the given text and is not a copy; length stops before the LF. An index
  // past the last line yields length zero.
  const CHAR16* p = text;
  for (UINTN i = 0; i < index && p && *p; ++i) {
    while (*p && *p != u'\n') ++p;
    if (*p) ++p;
  }
  const CHAR16* e = p;
  while (e && *e && *e != u'\n') ++e;
  *length = static_cast<UINTN>(e - p);
  return p;
}

void DrawLineAligned(UINTN left, UINTN right, UINTN row, UINTN alignment, const CHAR16* text, UINTN length,
                     UINT8 attribute) {
  // The source line ends at an LF or at its length, not at a terminator, so it is copied to get
  // one before drawing.
  CHAR16 line[kTextScreenMaxColumns + 1];
  length = fw::Min(length, static_cast<UINTN>(kTextScreenMaxColumns));
  fw::MemCopy(line, text, length * sizeof(CHAR16));
  line[length] = 0;
  DrawAlignedString(left, right, row, alignment, line, attribute);
}

// A text cut to `columns` with "..." when longer.
void CutWithDots(const CHAR16* text, UINTN columns, CHAR16* out, UINTN capacity) {
  out[0] = 0;
  // Fewer than four characters cannot hold the dots and the terminator, so the output stays empty.
  if (!text || capacity < 4) return;
  UINTN length = EngineStrLen(text);
  UINTN fits = CountCharsInWidth(text, columns);
  if (fits >= length) {
    EngineStrCpyS(out, capacity, text);
    return;
  }
  // The dots count towards the width: 14 single-width characters cut to 10 columns keep 7 and add
  // three dots. At three columns or fewer only the dots remain.
  UINTN keep = columns > 3 ? CountCharsInWidth(text, columns - 3) : 0;
  keep = fw::Min(keep, capacity - 4);
  fw::MemCopy(out, text, keep * sizeof(CHAR16));
  out[keep] = 0;
  EngineStrCatS(out, capacity, u"...");
}

}  // namespace

UINT8 PopupAttribute() {
  UINT8 foreground = 0x0F, background = 0x10;
  // Only the foreground and background slots point at a variable, and the starting values 0x0F and
  // 0x10 stand if the scheme leaves them untouched, giving 0x1F.
  UINT8* slots[kColorSchemeSlots] = {};
  slots[13] = &foreground;
  slots[14] = &background;
  GetColorScheme(slots);
  UINT8 attribute = static_cast<UINT8>((foreground & 0x0F) | (background & 0xF0));
  // Attribute zero would be black on black, so it is replaced by bright white on blue.
  return attribute ? attribute : 0x1F;
}

// ---------------------------------------------------------------------------
// UiPopup

UiPopup::~UiPopup() {
  // A popup whose setup failed before SaveScreen has nothing saved and leaves the screen as it is.
  if (saved_) RestoreTextScreen(saved_);
  fw::PoolFree(title_);
}

// Four columns and two rows stay outside the largest box, so an 80 by 25 screen allows 76 by 23.
// The comparisons stop the unsigned subtraction from wrapping on tiny screens.
UINTN UiPopup::MaxWidth() { return TextScreenColumns() > 4 ? TextScreenColumns() - 4 : 1; }
UINTN UiPopup::MaxHeight() { return TextScreenRows() > 2 ? TextScreenRows() - 2 : 1; }

EFI_STATUS UiPopup::SetTitle(const CHAR16* title) {
  fw::PoolFreeAndNull(title_);
  if (!title) return EFI_SUCCESS;
  title_ = EngineStrDup(title);
  return title_ ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

void UiPopup::SaveScreen() {
  // The first snapshot is kept. A later one could contain the popup itself, and restoring it would
  // leave the box on the screen.
  if (!saved_) saved_ = SaveTextScreen();
}

void UiPopup::Place() {
  // Sizes are clamped before centring so that the subtractions below work with the final box. A
  // box 45 wide on 80 columns starts at column 17.
  width_ = fw::Min(fw::Max(width_, static_cast<UINTN>(4)), MaxWidth());
  height_ = fw::Min(fw::Max(height_, static_cast<UINTN>(2)), MaxHeight());
  column_ = (TextScreenColumns() - width_) / 2;
  row_ = (TextScreenRows() - height_) / 2;
}

void UiPopup::DrawTitle() {
  if (!title_ || !title_[0]) return;
  CHAR16 cut[kTextScreenMaxColumns + 1];
  // Six columns are held back for the corners and the spaces around the title, which is drawn over
  // the top border.
  CutWithDots(title_, width_ > 6 ? width_ - 6 : 1, cut, sizeof cut / sizeof cut[0]);
  CHAR16 line[kTextScreenMaxColumns + 4];
  line[0] = u' ';
  line[1] = 0;
  EngineStrCatS(line, sizeof line / sizeof line[0], cut);
  EngineStrCatS(line, sizeof line / sizeof line[0], u" ");
  DrawAlignedString(column_, column_ + width_, row_, kAlignCentre, line, attribute_);
}

EFI_STATUS UiPopup::Draw() {
  // Placement precedes all drawing, here and in the derived classes, because it fixes the position
  // and size they use.
  Place();
  DrawFilledBox(column_, row_, width_, height_, attribute_, framed_, TRUE);
  DrawTitle();
  MarkRowsDirty(row_, row_ + height_ + 1);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// UiMessageBox

UiMessageBox::~UiMessageBox() {
  fw::PoolFree(message_);
  fw::PoolFree(wrapped_);
  fw::PoolFree(bottom_);
}

EFI_STATUS UiMessageBox::Initialize(const CHAR16* title, const CHAR16* message, UINT8 style) {
  switch (style) {
    case 1: attribute_ = 0x71; break;
    case 3: attribute_ = 0x2F; break;
    case 4:
    case 5: attribute_ = 0x4F; break;
    case 6:
    case 7: attribute_ = 0x7F; break;
    default: attribute_ = PopupAttribute(); break;
  }
  framed_ = TRUE;
  // The title is set before the message because the layout run by SetMessage measures it.
  if (EFI_ERROR(SetTitle(title))) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = SetMessage(message);
  if (EFI_ERROR(status)) return status;
  SaveScreen();
  return EFI_SUCCESS;
}

EFI_STATUS UiMessageBox::SetMessage(const CHAR16* message) {
  // The new copy is made before the old message is freed, so a failed allocation keeps the old one
  // and passing the current message is harmless.
  CHAR16* copy = EngineStrDup(message ? message : u"");
  if (!copy) return EFI_OUT_OF_RESOURCES;
  fw::PoolFree(message_);
  message_ = copy;
  Layout();
  return wrapped_ ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

void UiMessageBox::Layout() {
  // Four columns are added for frame and margin, then the width is capped: a longest line of 60
  // gives 64, cut to 45. The bottom text counts only for the types that display it.
  UINTN width = fw::Max(WidestLine(message_), Columns(title_)) + 4;
  if (((type_ & 0x0F) == kMessageNoButtons || (type_ & 0x0F) == kMessageProgress) && bottom_)
    width = fw::Max(width, Columns(bottom_) + 8);
  width = fw::Min(width, fw::Min(kMaxMessageWidth, MaxWidth()));
  width_ = width;
  fw::PoolFree(wrapped_);
  wrapped_ = WrapLines(message_, width_ - 2 > 0 ? width_ - 2 : 1, &lines_);
  // Four rows cover the frame and a blank row above and below the text; a nonzero low nibble adds
  // a separator and a button or progress row. Three lines with buttons make 3 + 4 + 2 = 9.
  height_ = lines_ + 4 + ((type_ & 0x0F) ? 2 : 0);
}

void UiMessageBox::SetMessageType(UINT8 type) {
  type_ = type;
  if ((type_ & 0x0F) == kMessageOk) selected = 0;
  // The type decides the extra rows and whether the bottom text counts, so the box is measured
  // again.
  Layout();
}

EFI_STATUS UiMessageBox::SetCustomButtons(const UINT16* ids, UINTN count) {
  if (count > 4 || (count && !ids)) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < count; ++i) custom_[i] = ids[i];
  customCount_ = count;
  return EFI_SUCCESS;
}

EFI_STATUS UiMessageBox::SetBottomText(const CHAR16* text) {
  fw::PoolFreeAndNull(bottom_);
  if (text) {
    bottom_ = EngineStrDup(text);
    if (!bottom_) return EFI_OUT_OF_RESOURCES;
  }
  Layout();
  return EFI_SUCCESS;
}

UINTN UiMessageBox::ButtonCount() const {
  switch (type_ & 0x0F) {
    case kMessageNoButtons:
    case kMessageProgress: return 0;
    case kMessageOkCancel:
    case kMessageYesNo: return 2;
    case kMessageCustom: return customCount_;
    default: return 1;
  }
}

void UiMessageBox::DrawButtons(UINTN buttonRow) {
  UINT8 low = type_ & 0x0F;
  // The output pointer carries no size, so callers must pass a buffer of at least
  // kButtonLabelColumns + 8 characters, the capacity used when appending.
  auto label = [](UINT16 id, CHAR16* out) {
    CHAR16* text = GetEngineHiiString(OwnStrings(), id);
    CHAR16 cut[kButtonLabelColumns + 4];
    CutWithDots(text ? text : u"", kButtonLabelColumns, cut, sizeof cut / sizeof cut[0]);
    fw::PoolFree(text);
    out[0] = u' ';
    out[1] = 0;
    EngineStrCatS(out, kButtonLabelColumns + 8, cut);
    EngineStrCatS(out, kButtonLabelColumns + 8, u" ");
  };
  CHAR16 text[kButtonLabelColumns + 8];
  if (low == kMessageOkCancel || low == kMessageYesNo) {
    // The second label is the string id directly after the first, so the ids of each pair must
    // stay adjacent and in this order.
    UINT16 first = low == kMessageYesNo ? fw::str::kStrYes : fw::str::kStrOk;
    for (UINTN i = 0; i < 2; ++i) {
      label(static_cast<UINT16>(first + i), text);
      // The two labels sit around the thirds of the box: at width 45 they start 13 and 28 columns
      // from its left edge.
      UINTN at = column_ + (i + 1) * width_ / 3 - 2;
      DrawStringAt(at, buttonRow, text, selected == i ? kHighlight : attribute_);
    }
  } else if (low == kMessageCustom) {
    // Each custom button is centred in an equal share, 11 columns for four buttons in a width of
    // 45. The test avoids dividing by zero when none are set.
    UINTN share = customCount_ ? width_ / customCount_ : width_;
    for (UINTN i = 0; i < customCount_; ++i) {
      label(custom_[i], text);
      DrawAlignedString(column_ + i * share, column_ + (i + 1) * share, buttonRow, kAlignCentre, text,
                        selected == i ? kHighlight : attribute_);
    }
  } else {
    label(fw::str::kStrOk, text);
    DrawStringAt(column_ + width_ / 2 - 2, buttonRow, text, kHighlight);
  }
}

EFI_STATUS UiMessageBox::Draw() {
  EFI_STATUS status = UiPopup::Draw();
  if (EFI_ERROR(status)) return status;
  UINT8 low = type_ & 0x0F;
  // The rows kept at the bottom are the frame alone, or the separator, button or progress row and
  // frame.
  UINTN bottomRows = low ? 3 : 1;
  // Lines that do not fit the clamped box are cut.
  UINTN shown = height_ > bottomRows + 2 ? fw::Min(static_cast<UINTN>(lines_), height_ - bottomRows - 2) : 0;
  // The high nibble of the type picks the alignment: 1 is left, 2 is right and other values centre
  // the text.
  UINTN alignment = (type_ >> 4) == 1 ? kAlignLeft : (type_ >> 4) == 2 ? kAlignRight : kAlignCentre;
  for (UINTN i = 0; i < shown; ++i) {
    UINTN length = 0;
    const CHAR16* line = NthLine(wrapped_, i, &length);
    DrawLineAligned(column_ + 1, column_ + width_ - 1, row_ + 2 + i, alignment, line, length, attribute_);
  }
  if (low) {
    UINTN separator = row_ + height_ - 3;
    CHAR16 line[kTextScreenMaxColumns + 1];
    UINTN n = fw::Min(width_, static_cast<UINTN>(kTextScreenMaxColumns));
    for (UINTN i = 0; i < n; ++i) line[i] = 0x2500;
    line[0] = 0x251C;
    line[n - 1] = 0x2524;
    line[n] = 0;
    DrawStringAt(column_, separator, line, attribute_);
    if (low == kMessageProgress) {
      CHAR16 percent[8];
      EngineSPrint(percent, sizeof percent / sizeof percent[0], u" %d%% ", static_cast<UINTN>(percent_));
      DrawAlignedString(column_, column_ + width_, separator, kAlignCentre, percent, attribute_);
      UINTN inner = width_ > 4 ? width_ - 4 : 0;
      // Integer division rounds the bar down: 41 inner columns at 50 percent fill 20. A value
      // above 100 merely fills the bar, as the loop stops at inner.
      UINTN blocks = static_cast<UINTN>(inner * percent_ / 100);
      for (UINTN i = 0; i < inner; ++i) line[i] = i < blocks ? 0x2588 : u' ';
      line[inner] = 0;
      DrawStringAt(column_ + 2, separator + 1, line, attribute_);
    } else {
      DrawButtons(separator + 1);
    }
  }
  if ((low == kMessageNoButtons || low == kMessageProgress) && bottom_) {
    CHAR16 cut[kTextScreenMaxColumns + 1];
    CutWithDots(bottom_, width_ > 8 ? width_ - 8 : 1, cut, sizeof cut / sizeof cut[0]);
    CHAR16 line[kTextScreenMaxColumns + 4] = u" ";
    EngineStrCatS(line, sizeof line / sizeof line[0], cut);
    EngineStrCatS(line, sizeof line / sizeof line[0], u" ");
    DrawAlignedString(column_, column_ + width_, row_ + height_ - 1, kAlignCentre, line, attribute_);
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiMessageBox::HandleAction(InputAction& action) {
  if (action.kind != InputKind::Key) return EFI_UNSUPPORTED;
  UINTN buttons = ButtonCount();
  switch (MapKeyToAction(action.key)) {
    case KeyAction::Left:
      if (buttons > 1 && selected > 0) --selected;
      break;
    case KeyAction::Right:
      if (buttons > 1 && static_cast<UINTN>(selected) + 1 < buttons) ++selected;
      break;
    case KeyAction::Enter:
      // A box of type zero ignores Enter. Otherwise storing the selection in chosen ends the loop
      // in RunMessageBox.
      if (type_) chosen = selected;
      break;
    case KeyAction::Escape:
      // Escape answers with index 1, which is Cancel or No in the two-button types; the same value
      // is returned for the other types, a single OK included.
      selected = 1;
      chosen = 1;
      action.ClearAction();
      break;
    default: break;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// UiEntryPopup

UiEntryPopup::~UiEntryPopup() {
  // The size passed must match the allocation made in Initialize, so max_ has to keep its value
  // while the buffers exist.
  if (text_) fw::PoolFreeSecure(text_, (max_ + 1) * sizeof(CHAR16));
  if (previous_) fw::PoolFreeSecure(previous_, (max_ + 1) * sizeof(CHAR16));
}

EFI_STATUS UiEntryPopup::Initialize(const CHAR16* title, UINTN maxChars, BOOLEAN masked) {
  if (maxChars == 0) return EFI_INVALID_PARAMETER;
  attribute_ = PopupAttribute();
  framed_ = TRUE;
  masked_ = masked;
  if (EFI_ERROR(SetTitle(title))) return EFI_OUT_OF_RESOURCES;
  max_ = maxChars;
  text_ = static_cast<CHAR16*>(fw::PoolAllocZero((max_ + 1) * sizeof(CHAR16)));
  previous_ = static_cast<CHAR16*>(fw::PoolAllocZero((max_ + 1) * sizeof(CHAR16)));
  if (!text_ || !previous_) return EFI_OUT_OF_RESOURCES;
  // The field asks for at most 40 columns plus 4, so a limit of 100 characters still gives 44
  // unless the title needs more; longer text scrolls.
  width_ = fw::Min(fw::Max(Columns(title_) + 6, fw::Min(max_, static_cast<UINTN>(40)) + 4), MaxWidth());
  // One entry row (a masked or long text scrolls in it).
  height_ = 5;
  SaveScreen();
  return EFI_SUCCESS;
}

EFI_STATUS UiEntryPopup::SetText(const CHAR16* text) {
  if (!text_) return EFI_NOT_READY;
  // Clearing the whole buffer first leaves no tail of a longer earlier text behind. New text
  // beyond max_ characters is cut.
  fw::SecureZero(text_, (max_ + 1) * sizeof(CHAR16));
  for (UINTN i = 0; text && i < max_ && text[i]; ++i) text_[i] = text[i];
  return EFI_SUCCESS;
}

EFI_STATUS UiEntryPopup::Draw() {
  EFI_STATUS status = UiPopup::Draw();
  if (EFI_ERROR(status)) return status;
  UINTN area = width_ - 2;
  UINTN length = EngineStrLen(text_);
  // The end of the text stays in view.
  UINTN first = length + 1 > area ? length + 1 - area : 0;
  CHAR16 line[kTextScreenMaxColumns + 1];
  UINTN n = 0;
  // One column stays free after the last character: 50 characters in 42 columns start at index 9,
  // showing 41 and a space.
  for (UINTN i = first; i < length && n < area; ++i) line[n++] = masked_ ? u'*' : text_[i];
  while (n < area) line[n++] = u' ';
  line[n] = 0;
  DrawStringAt(column_ + 1, row_ + 2, line, 0x0F);
  return EFI_SUCCESS;
}

EFI_STATUS UiEntryPopup::HandleAction(InputAction& action) {
  if (action.kind != InputKind::Key) return EFI_UNSUPPORTED;
  const KeyRecord& key = action.key;
  KeyAction what = MapKeyToAction(key);
  UINTN length = EngineStrLen(text_);
  // The text is copied before the first edit and later edits keep that copy, so Escape undoes them
  // all at once.
  auto save = [&] {
    if (edited_) return;
    fw::MemCopy(previous_, text_, (max_ + 1) * sizeof(CHAR16));
    edited_ = TRUE;
  };
  switch (what) {
    case KeyAction::Enter: result = Result::Accepted; return EFI_SUCCESS;
    case KeyAction::Escape:
      if (edited_) fw::MemCopy(text_, previous_, (max_ + 1) * sizeof(CHAR16));
      result = Result::Aborted;
      return EFI_SUCCESS;
    case KeyAction::Backspace:
      if (length) {
        save();
        text_[length - 1] = 0;
      }
      return EFI_SUCCESS;
    default: break;
  }
  CHAR16 c = key.UnicodeChar;
  if (c == 0 || c == u'\r') {
    // Keys with a scan code but no character, such as unused function keys, are ignored without
    // running the hook.
    if (key.ScanCode == 0) RunHook(HookId::InvalidKeyHook);
    return EFI_SUCCESS;
  }
  bool printable = c >= 0x20 && c <= 0x7E;
  // A masked field accepts printable ASCII only, while an unmasked one also takes characters above
  // 0x7E.
  if (length >= max_ || (masked_ && !printable) || c < 0x20) {
    RunHook(HookId::InvalidKeyHook);
    return EFI_SUCCESS;
  }
  save();
  text_[length] = c;
  // The length was checked against max_, so the terminator lands at index max_ at the latest, the
  // last element of the buffer.
  text_[length + 1] = 0;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Running a message box

InputAction* EngineInputAction() {
  // A failed creation leaves the pointer null, so the next call tries again.
  if (!gEngineInput) gEngineInput = InputAction::Create();
  return gEngineInput;
}

void ReleaseEngineInputAction() {
  InputAction::Destroy(gEngineInput);
  gEngineInput = nullptr;
}

UINT8 RunMessageBox(UiMessageBox* box) {
  InputAction* input = EngineInputAction();
  if (!box || !input) return kNoChoice;
  box->chosen = kNoChoice;
  while (box->chosen == kNoChoice) {
    // GetAction keeps returning an action that is still held; without this the same key would be
    // handled on each pass.
    input->ClearAction();
    box->Draw();
    FlushTextScreen();
    // A time-out just leads to another pass with a redraw. Ticks also reach HandleAction, which
    // declines them without closing the box.
    if (EFI_ERROR(input->GetAction())) {
      if (!HaveKeyInput()) return kNoChoice;  // nobody can answer
      continue;
    }
    box->HandleAction(*input);
  }
  // The input object is shared, so the answering key is cleared before another dialog can see it.
  input->ClearAction();
  FlushTextScreen();
  return box->chosen;
}

UINT8 ShowEngineMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type) {
  auto* box = new UiMessageBox();
  if (!box) return kNoChoice;
  UINT8 chosen = kNoChoice;
  if (!EFI_ERROR(box->Initialize(title, message, 0))) {
    box->SetMessageType(type);
    chosen = RunMessageBox(box);
  }
  delete box;
  // Deleting the box restores the saved screen, and this flush follows so that the restored
  // contents are sent out.
  FlushTextScreen();
  return chosen;
}

UINT8 ShowEngineMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type) {
  CHAR16* title = titleId ? GetEngineHiiString(OwnStrings(), titleId) : nullptr;
  CHAR16* message = GetEngineHiiString(OwnStrings(), messageId);
  UINT8 chosen = ShowEngineMessageBox(title, message, type);
  // The box worked on its own copies, so the looked-up strings are still owned here and freed once
  // it has closed.
  fw::PoolFree(title);
  fw::PoolFree(message);
  return chosen;
}

}  // namespace engine
