/*
 * Turns form control records into objects that draw themselves into the text screen buffer and
 * answer keys, clicks and timer ticks. CreateControlForKind picks the class, callback and message
 * template for a record's kind; Initialize then copies the record, and position, size and callback
 * are set before drawing. Draw methods test the control's condition first, fetch their strings,
 * draw through the cell helpers at the top and mark their rows dirty. HandleAction methods map
 * input to an action and report the result through Callback, using a copy of the template where
 * the message has to be filled in. The value column and the colour scheme are shared, so prompts
 * and values line up from one control to the next.
 */
#include "engine/textapp/text_controls.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_string.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/page_access.h"
#include "engine/setup/save.h"
#include "engine/textapp/control_classes.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

namespace {

// Cells from a control's own column to its value. It starts at the wide-screen figure and changes
// through SetTextValueColumn.
UINTN gValueColumn = 37;

// Joins two bytes, low byte first. IFR opcodes are packed, so a 16-bit field may sit at an odd
// address and is read bytewise.
UINT16 ReadU16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

}  // namespace

UINTN TextValueColumn() { return gValueColumn; }
// A screen of 100 columns or more puts values at 37, a narrower one at 24, so an 80-column screen
// leaves 23 cells for a prompt and one blank before the value.
void SetTextValueColumn(UINTN columns) { gValueColumn = columns >= 100 ? 37 : 24; }

// Outputs count from 1, so output 7 is values[6], built-in 0x70; 0 or 16 falls outside and gives
// 0x07. The scheme is asked again on each call, nothing is cached.
UINT8 SchemeColor(UINTN output) {
  // The built-in values of outputs 1-15.
  static const UINT8 kBuiltin[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                     0x01, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  if (output < 1 || output > 15) return 0x07;
  UINT8 values[15];
  // GetColorScheme gets pointers into this copy, so an output it leaves alone keeps its built-in
  // value and the static table stays unchanged. kColorSchemeSlots must not exceed 15, or the
  // pointers would run past the array.
  fw::MemCopy(values, kBuiltin, sizeof values);
  UINT8* slots[kColorSchemeSlots];
  for (UINTN i = 0; i < kColorSchemeSlots; ++i) slots[i] = &values[i];
  GetColorScheme(slots);
  return values[output - 1];
}

// Returns null for the two ids that mean no string, 0 and 0xFFFF. A null handle selects the
// engine's own strings. The caller owns the result and releases it with PoolFree.
CHAR16* ControlString(EFI_HII_HANDLE handle, UINT16 id) {
  if (id == 0 || id == 0xFFFF) return nullptr;
  return GetEngineHiiString(handle ? handle : OwnStrings(), id);
}

// The cells left on a row from a column (drawing never runs on into the
// next row).
UINTN RoomOnRow(UINTN column, UINTN columns) {
  UINTN screen = TextScreenColumns();
  // The column is tested first because screen - column is unsigned and would wrap. On an 80-column
  // screen, 20 cells asked for at column 70 become 10.
  return column >= screen ? 0 : fw::Min(columns, screen - column);
}

void DrawBlanks(UINTN column, UINTN row, UINTN columns, UINT8 attribute) {
  CHAR16 line[kTextScreenMaxColumns + 1];
  // The second limit is the line buffer's: at most kTextScreenMaxColumns blanks, which leaves the
  // last element for the terminator.
  UINTN n = fw::Min(RoomOnRow(column, columns), kTextScreenMaxColumns);
  for (UINTN i = 0; i < n; ++i) line[i] = u' ';
  line[n] = 0;
  DrawStringAt(column, row, line, attribute);
}

// Draws text within a number of cells, ending it in three dots when it is too long. Fifteen
// one-cell characters in 10 columns become the first 7 and the dots. With 3 columns or fewer there
// is no room for dots, and a text that does not fit is drawn as an empty string.
void DrawCut(UINTN column, UINTN row, UINTN columns, const CHAR16* text, UINT8 attribute) {
  columns = fw::Min(RoomOnRow(column, columns), kTextScreenMaxColumns);
  if (!text || columns == 0) return;
  CHAR16 line[kTextScreenMaxColumns + 4];
  UINTN length = EngineStrLen(text);
  // Measured in cells, not characters, since a wide glyph takes more than one cell; comparing the
  // length with columns directly would let such text overrun.
  UINTN fits = CountCharsInWidth(text, columns);
  if (fits >= length) {
    fw::MemCopy(line, text, length * sizeof(CHAR16));
    line[length] = 0;
  } else {
    UINTN keep = columns > 3 ? CountCharsInWidth(text, columns - 3) : 0;
    fw::MemCopy(line, text, keep * sizeof(CHAR16));
    line[keep] = 0;
    EngineStrCatS(line, sizeof line / sizeof line[0], columns > 3 ? u"..." : u"");
  }
  DrawStringAt(column, row, line, attribute);
}

// ---------------------------------------------------------------------------
// UiControl

EFI_STATUS UiControl::Initialize(const ControlInfo* source) {
  if (!source || !source->Question || !(source->Flags & kControlUsable)) return EFI_UNSUPPORTED;
  fw::MemCopy(&info, source, sizeof info);
  // Kept as a pointer, so the source record must outlive the control. The info copy, by contrast,
  // does not follow later changes to the record.
  record = source;
  refreshCountdown = static_cast<UINT8>(ControlRefreshTicks(info));
  return EFI_SUCCESS;
}

// The template is stored by address and must outlive the control. The class table's templates are
// shared constants, which is why senders fill in a local copy and do not write through template_.
void UiControl::SetCallback(VOID* container, ControlCallback callback, const ControlMessage* messageTemplate) {
  container_ = container;
  callback_ = callback;
  template_ = const_cast<ControlMessage*>(messageTemplate);
}

EFI_STATUS UiControl::SetFocus(BOOLEAN focus) {
  // The condition matters when gaining focus, not when losing it, so a control that became greyed
  // out while focused can still be left.
  if (focus && Condition() != kConditionNone) return EFI_UNSUPPORTED;
  if (focus && focused) return EFI_SUCCESS;
  focused = focus;
  return EFI_SUCCESS;
}

void UiControl::SetPosition(UINTN c, UINTN r) {
  column = c;
  row = r;
}

void UiControl::SetDimensions(UINTN w, UINTN h) {
  width = w;
  // A height of at least 1 keeps row + height - 1, the last row marked dirty, from falling above
  // the first.
  height = h ? h : 1;
}

// Since 0 means keep, black cannot be set as a foreground here; the subtitle assigns its 0
// directly.
void UiControl::SetAttributes(UINT8 fg, UINT8 bg) {
  if (fg) foreground = fg;
  if (bg) background = bg;
}

// The count is set to 1 even though the call reports EFI_UNSUPPORTED, so the output is defined for
// a caller that ignores the status.
EFI_STATUS UiControl::GetControlHeight(const TextFrameLayout*, UINTN* lines) {
  *lines = 1;
  return EFI_UNSUPPORTED;
}

BOOLEAN UiControl::RefreshDue() {
  if (ControlRefreshTicks(info) == 0) return FALSE;
  // With an interval of 3 the countdown goes 3, 2, 1: two ticks return FALSE, the third reloads 3
  // and returns TRUE. An interval of 1 is due on every tick.
  if (refreshCountdown > 1) {
    --refreshCountdown;
    return FALSE;
  }
  refreshCountdown = static_cast<UINT8>(ControlRefreshTicks(info));
  return TRUE;
}

EFI_STATUS UiControl::Callback(ControlMessage* message) {
  if (!callback_) return EFI_UNSUPPORTED;
  return callback_(container_, this, message);
}

// Reports a new value for this control's question. It needs both a callback and a template, so
// kinds without a template get EFI_UNSUPPORTED. The data is passed by pointer, not copied here,
// and must stay valid until the callback returns.
EFI_STATUS UiControl::SendValue(const VOID* data, UINTN size) {
  if (!callback_ || !template_) return EFI_UNSUPPORTED;
  ControlMessage message = *template_;
  message.VariableIndex = info.VariableIndex;
  message.Offset = static_cast<UINT32>(GetQuestionVarOffset(&info));
  message.DataSize = static_cast<UINT32>(size);
  message.Data = data;
  return Callback(&message);
}

// The far edges are exclusive: column 10 with width 5 takes clicks in columns 10 to 14. A width of
// 0 takes none.
BOOLEAN UiControl::PointerInside(const InputAction& action) const {
  if (action.kind != InputKind::Pointer) return FALSE;
  UINTN c = action.pointer.Column, r = action.pointer.Row;
  return r >= row && r < row + height && c >= column && c < column + width;
}

// A key is mapped whether or not the control has focus, so callers that care must test focused
// themselves. A click outside and a timer tick both give None.
KeyAction UiControl::ActionOf(const InputAction& action) const {
  if (action.kind == InputKind::Key) return MapKeyToAction(action.key);
  if (action.kind == InputKind::Pointer && PointerInside(action)) return MapPointerToAction(&action.pointer);
  return KeyAction::None;
}

// An id in the record takes precedence over the one in the question's IFR.
UINT16 UiControl::PromptId() const {
  if (info.PromptStringId) return info.PromptStringId;
  return GetQuestionPromptId(info.Question);
}

void UiControl::DrawPrompt(const CHAR16* text, UINTN columns, UINT8 attribute) const {
  // A missing or empty text is drawn as one space.
  const CHAR16* shown = text && text[0] ? text : u" ";
  if (height < 2) {
    DrawCut(column, row, columns, shown, attribute);
  } else {
    // Wrapped text may fill fewer rows than the control has, so the whole block is blanked first.
    // The one-row path adds no blanks after the text.
    for (UINTN r = 0; r < height; ++r) DrawBlanks(column, row + r, columns, attribute);
    DrawWrappedText(column, row, columns, height, shown, attribute);
  }
}

// Wraps the text just to learn its line count and throws the result away. Null or empty text, zero
// columns or a count of 0 all give one line, so a control takes up at least a row.
void UiControl::CountWrapped(const CHAR16* text, UINTN columns, UINTN* lines) const {
  UINT16 count = 1;
  if (text && text[0] && columns) {
    CHAR16* wrapped = WordWrapText(text, columns, &count);
    fw::PoolFree(wrapped);
  }
  *lines = count ? count : 1;
}

UINT16 ControlHelpId(const UiControl& control) {
  const ControlInfo& info = control.Info();
  if (info.HelpStringId) return info.HelpStringId;
  // A label's help id is read straight from its opcode, in the two bytes after the prompt id that
  // TextId reads.
  if (KindOf(info) == kControlLabel && info.Question) return ReadU16(info.Question + 4);
  return GetQuestionHelpId(info.Question);
}

// ---------------------------------------------------------------------------
// Label, action, reset button

EFI_STATUS UiLabelControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  // Label colours are taken from the scheme once, here, including the pair used under focus; Draw
  // does not ask for them again.
  foreground = SchemeColor(8);
  background = SchemeColor(7);
  focusFg_ = SchemeColor(6);
  focusBg_ = SchemeColor(5);
  return EFI_SUCCESS;
}

// Reads the opcode itself and, unlike PromptId, does not look at the record's PromptStringId.
UINT16 UiLabelControl::TextId() const { return info.Question ? ReadU16(info.Question + 2) : 0; }

EFI_STATUS UiLabelControl::Draw() {
  ControlCondition condition = Condition();
  if (condition != kConditionNone && condition != kConditionGrayOut) return EFI_UNSUPPORTED;
  BOOLEAN grey = condition == kConditionGrayOut;
  CHAR16* text = ControlString(info.HiiHandle, TextId());
  // Focus wins over grey: a focused label has its focus colours even when greyed out, though Draw
  // still returns 3.
  UINT8 attribute = focused ? Attr(focusFg_, focusBg_) : Attr(grey ? 0x08 : foreground, background);
  DrawPrompt(text, width, attribute);
  fw::PoolFree(text);
  MarkRowsDirty(row, row + height - 1);
  return grey ? 3 : EFI_SUCCESS;
}

// Focus is not tested, so the caller must send keys to the intended label. The callback's status
// is dropped, and Enter counts as handled even with no callback set.
EFI_STATUS UiLabelControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Key && MapKeyToAction(action.key) == KeyAction::Enter) {
    Callback(template_);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS UiLabelControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  CHAR16* text = ControlString(info.HiiHandle, TextId());
  // Wraps at the frame's width less 2. A frame of 2 cells or fewer would make the subtraction wrap
  // or give 0, so the control's own width is used instead.
  CountWrapped(text, frame && frame->Width > 2 ? frame->Width - 2u : width, lines);
  fw::PoolFree(text);
  return EFI_SUCCESS;
}

EFI_STATUS UiActionControl::HandleAction(InputAction& action) {
  // Ticks are handled before the focus test, so an action refreshes while another control has the
  // focus. A due tick calls the driver just for an interactive control whose condition value is
  // 11; otherwise it simply returns success.
  if (action.kind == InputKind::Tick) {
    if (!RefreshDue()) return EFI_UNSUPPORTED;
    if (GetSuppressIfValue(info.Condition, info.Question) == 11 && (info.Flags & kControlInteractive))
      return InvokeActionCallback(&info, info.QuestionId);
    return EFI_SUCCESS;
  }
  if (!focused || ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  // The change is noted and the configuration routed on every press; the changing callback follows
  // for interactive controls, after SaveControlValueForCallback. Its result is not used, so the
  // press reports success either way.
  NoteControlChanged(info.Flags);
  RouteActionConfig(&info);
  if (info.Flags & kControlInteractive) {
    SaveControlValueForCallback(nullptr);
    InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiResetButtonControl::HandleAction(InputAction& action) {
  // Only a key, or a click inside the button, presses it (a click
  // anywhere else must leave the page's edits alone).
  if (!focused && action.kind == InputKind::Key) return EFI_UNSUPPORTED;
  if (ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  // Bytes 6 and 7 hold a default id in the reset button opcode alone, so the opcode is checked
  // before they are read.
  if (!info.Question || info.Question[0] != EFI_IFR_RESET_BUTTON_OP) return EFI_UNSUPPORTED;
  return ApplyPageDefaults(&info, ReadU16(info.Question + 6));
}

// ---------------------------------------------------------------------------
// Text

EFI_STATUS UiTextControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  foreground = 0x08;
  background = SchemeColor(1);
  return EFI_SUCCESS;
}

namespace {
// The TEXT opcode's two strings (TextTwo at offset 6).
void TextStrings(const ControlInfo& info, UINT16* prompt, UINT16* two) {
  *prompt = info.PromptStringId ? info.PromptStringId : (info.Question ? ReadU16(info.Question + 2) : 0);
  *two = info.Question && info.Question[0] == EFI_IFR_TEXT_OP && (info.Question[1] & 0x7F) >= 8
             ? ReadU16(info.Question + 6)
             : 0;
}
}  // namespace

EFI_STATUS UiTextControl::Draw() {
  ControlCondition condition = Condition();
  if (condition != kConditionNone && condition != kConditionGrayOut) return EFI_UNSUPPORTED;
  UINT16 promptId = 0, twoId = 0;
  // The second string exists only in a TEXT opcode of at least 8 bytes; the length is the low 7
  // bits of its second byte. Otherwise twoId is 0, ControlString returns null and just the prompt
  // is drawn.
  TextStrings(info, &promptId, &twoId);
  CHAR16* prompt = ControlString(info.HiiHandle, promptId);
  if (!prompt) return EFI_UNSUPPORTED;
  UINT8 attribute = Attr(0x08, background);
  UINTN label = TextValueColumn();
  // One cell less than the value column keeps a gap between the two texts: with values at 37 the
  // prompt gets 36 cells.
  DrawPrompt(prompt, label > 1 ? label - 1 : 1, attribute);
  CHAR16* two = ControlString(info.HiiHandle, twoId);
  // Also keeps width - label from wrapping. With the value column at 24, a width of 26 shows no
  // second string and 27 gives it 3 cells.
  if (two && width > label + 2) {
    if (height < 2)
      DrawCut(column + label, row, width - label, two, attribute);
    else
      DrawWrappedText(column + label, row, width - label, height, two, attribute);
  }
  fw::PoolFree(prompt);
  fw::PoolFree(two);
  MarkRowsDirty(row, row + height - 1);
  return condition == kConditionGrayOut ? 3 : EFI_SUCCESS;
}

EFI_STATUS UiTextControl::HandleAction(InputAction& action) {
  // The tick test comes first so that other input does not count the refresh interval down.
  return action.kind == InputKind::Tick && RefreshDue() ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS UiTextControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  UINT16 promptId = 0, twoId = 0;
  TextStrings(info, &promptId, &twoId);
  CHAR16* prompt = ControlString(info.HiiHandle, promptId);
  CHAR16* two = ControlString(info.HiiHandle, twoId);
  UINTN label = TextValueColumn();
  // The 4 added here is taken off again below, so without a frame the second string wraps at width
  // - label, as in Draw. An 80-cell frame with values at 24 gives it 52 cells. The taller of the
  // two texts sets the height.
  UINTN frameWidth = frame ? frame->Width : width + 4;
  UINTN a = 1, b = 1;
  CountWrapped(prompt, label > 1 ? label - 1 : 1, &a);
  CountWrapped(two, frameWidth > label + 4 ? frameWidth - label - 4 : 1, &b);
  *lines = fw::Max(a, b);
  fw::PoolFree(prompt);
  fw::PoolFree(two);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Submenu

EFI_STATUS UiSubmenuControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  foreground = SchemeColor(11);
  background = SchemeColor(7);
  focused = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS UiSubmenuControl::Draw() {
  ControlCondition condition = Condition();
  if (condition != kConditionNone && condition != kConditionGrayOut) return EFI_UNSUPPORTED;
  CHAR16* prompt = ControlString(info.HiiHandle, PromptId());
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  UINT8 fg = focused ? SchemeColor(10) : SchemeColor(11);
  // Grey applies only without focus, so a focused submenu keeps its highlight colours.
  if (condition == kConditionGrayOut && !focused) fg = 0x08;
  UINT8 bg = focused ? SchemeColor(5) : background;
  CHAR16 pointer[3] = {0x25BA, u' ', 0};
  // The arrow goes in the two cells left of the control, which lie outside its own width. At
  // column 0 or 1 it starts at 0 instead of wrapping, and the prompt drawn next covers part of it.
  UINTN at = column >= 2 ? column - 2 : 0;
  DrawStringAt(at, row, pointer, Attr(fg, bg));
  DrawPrompt(prompt, width, Attr(fg, bg));
  fw::PoolFree(prompt);
  MarkRowsDirty(row, row + height - 1);
  return condition == kConditionGrayOut ? 3 : EFI_SUCCESS;
}

EFI_STATUS UiSubmenuControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) {
    if (!RefreshDue()) return EFI_UNSUPPORTED;
    return EFI_SUCCESS;
  }
  if (!focused || ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  // The page change is sent first and the driver asked afterwards, so a refusal needs a second
  // message that leads back to the control's own page. EFI_UNSUPPORTED does not count as a
  // refusal. Without a destination page Enter is still consumed, but nothing is sent.
  if (callback_ && template_ && info.DestinationPage != kNoPage) {
    ControlMessage message = *template_;
    message.VariableIndex = info.DestinationPage;
    SaveControlValueForCallback(nullptr);
    Callback(&message);
    if (info.Flags & kControlInteractive) {
      EFI_STATUS status = InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
      if (status != EFI_SUCCESS && status != EFI_UNSUPPORTED) {
        // The driver refused: the user stays on this page.
        message.VariableIndex = info.PageIndex;
        Callback(&message);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiSubmenuControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  CHAR16* prompt = ControlString(info.HiiHandle, PromptId());
  CountWrapped(prompt, frame && frame->Width > 4 ? frame->Width - 4u : width, lines);
  fw::PoolFree(prompt);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Value controls' shared parts

EFI_STATUS UiValueControl::DrawPromptPart(BOOLEAN highlight) {
  // Draws the prompt of a value control and clears its whole width, so the value must be drawn
  // after this call or it would be blanked.
  ControlCondition condition = Condition();
  if (condition != kConditionNone && condition != kConditionGrayOut) return EFI_UNSUPPORTED;
  grey_ = condition == kConditionGrayOut;
  background = SchemeColor(7);
  UINT8 fg = grey_ ? 0x08 : (focused ? SchemeColor(10) : SchemeColor(11));
  // The highlight pair needs all three: the caller's request, focus and a control that is not
  // greyed out. Otherwise the prompt has the same colours as the blanks.
  UINT8 attribute = highlight && focused && !grey_ ? Attr(SchemeColor(6), SchemeColor(5)) : Attr(fg, background);
  CHAR16* prompt = ControlString(info.HiiHandle, PromptId());
  UINTN label = TextValueColumn();
  // The value column's blanks first, so that a shorter value leaves
  // nothing of a longer one behind.
  for (UINTN r = 0; r < height; ++r) DrawBlanks(column, row + r, width, Attr(fg, background));
  DrawPrompt(prompt, label > 1 ? label - 1 : 1, attribute);
  fw::PoolFree(prompt);
  MarkRowsDirty(row, row + height - 1);
  return grey_ ? 3 : EFI_SUCCESS;
}

EFI_STATUS UiValueControl::GetControlHeight(const TextFrameLayout*, UINTN* lines) {
  CHAR16* prompt = ControlString(info.HiiHandle, PromptId());
  UINTN label = TextValueColumn();
  CountWrapped(prompt, label > 1 ? label - 1 : 1, lines);
  fw::PoolFree(prompt);
  return EFI_SUCCESS;
}

EFI_STATUS UiValueControl::Tick() {
  // RefreshDue comes last, so the countdown stands still while this control or another on the page
  // is being edited and goes on afterwards. No refresh runs in the middle of an edit.
  if (editing || CurrentPageEditing() || !RefreshDue()) return EFI_UNSUPPORTED;
  return RefreshControlValue(&info);
}

// ---------------------------------------------------------------------------
// Subtitle

EFI_STATUS UiSubtitleControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  background = SchemeColor(1);
  foreground = 0;
  alignment_ = 1;
  firstLine_ = 0;
  textId_ = info.PromptStringId ? info.PromptStringId : GetFormTitleId(info.Question);
  return EFI_SUCCESS;
}

// A null handle or an id of 0 keeps the present one, but scrolling goes back to the top in any
// case. Call it after Initialize, which sets the text id anew.
void UiSubtitleControl::SetText(EFI_HII_HANDLE handle, UINT16 id) {
  if (handle) info.HiiHandle = handle;
  if (id) textId_ = id;
  firstLine_ = 0;
}

EFI_STATUS UiSubtitleControl::SetAlignment(UINTN alignment) {
  if (alignment > 2) return EFI_INVALID_PARAMETER;
  alignment_ = alignment;
  return EFI_SUCCESS;
}

EFI_STATUS UiSubtitleControl::Draw() {
  ControlCondition condition = Condition();
  if (condition != kConditionNone && condition != kConditionGrayOut) return EFI_UNSUPPORTED;
  UINT8 attribute = Attr(condition == kConditionGrayOut ? 0x08 : foreground, background);
  // Cleared before the text is fetched, so an empty or missing string still wipes what stood there
  // and counts as drawn.
  for (UINTN r = 0; r < height; ++r) DrawBlanks(column, row + r, width, attribute);
  MarkRowsDirty(row, row + height - 1);
  CHAR16* text = ControlString(info.HiiHandle, textId_);
  if (!text || !text[0]) {
    fw::PoolFree(text);
    return EFI_SUCCESS;
  }
  UINT16 lines = 0;
  CHAR16* wrapped = WordWrapText(text, width ? width : 1, &lines);
  fw::PoolFree(text);
  if (!wrapped) return EFI_OUT_OF_RESOURCES;
  // A help text longer than its frame scrolls (k and m).
  if (lines <= height) firstLine_ = 0;
  // Holds the scroll position to the last full window. For 10 lines in 4 rows the limit is 6: a
  // step to 7 gives 7 + 4 = 11, past 10, and is set back to 6.
  if (firstLine_ + height > lines) firstLine_ = lines > height ? lines - height : 0;
  const CHAR16* p = wrapped;
  for (UINTN l = 0; *p; ++l) {
    const CHAR16* end = p;
    while (*end && *end != u'\n') ++end;
    if (l >= firstLine_ && l < firstLine_ + height) {
      CHAR16 line[kTextScreenMaxColumns + 1];
      UINTN n = fw::Min(static_cast<UINTN>(end - p), kTextScreenMaxColumns);
      fw::MemCopy(line, p, n * sizeof(CHAR16));
      line[n] = 0;
      DrawAlignedString(column, column + width, row + l - firstLine_, alignment_, line, attribute);
    }
    // Steps over a newline but stays on the terminator, which ends the loop.
    p = *end ? end + 1 : end;
  }
  fw::PoolFree(wrapped);
  return condition == kConditionGrayOut ? 3 : EFI_SUCCESS;
}

EFI_STATUS UiSubtitleControl::HandleAction(InputAction& action) {
  // Scrolling works in the item-help frame alone and without focus, since a subtitle refuses it. K
  // on the first line is left unhandled, while M reports success even at the end of the text.
  if (action.kind == InputKind::Key && frameType == kFrameItemHelp) {
    KeyAction what = MapKeyToAction(action.key);
    if (what == KeyAction::KeyK && firstLine_ > 0) {
      --firstLine_;
      return EFI_SUCCESS;
    }
    if (what == KeyAction::KeyM) {
      ++firstLine_;  // Draw holds it to the text
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS UiSubtitleControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  CHAR16* text = ControlString(info.HiiHandle, textId_);
  // Takes off 2 cells of margin and the scroll bar's 2, so a 30-cell frame wraps its text at 26.
  UINTN columns = frame && frame->Width > 2 + kTextScrollBarWidth ? frame->Width - 2 - kTextScrollBarWidth : width;
  CountWrapped(text, columns, lines);
  fw::PoolFree(text);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Class table

namespace {

// Each template carries its code and size, with the other fields zero until a sender fills its
// copy. The page messages state size 12, covering the fields up to VariableIndex.
const ControlMessage kGoToPageTemplate = {kMessageGoToPage, 12, 0, 0, 0, 0, nullptr};
const ControlMessage kMenuBarTemplate = {kMessageMenuBarPage, 12, 0, 0, 0, 0, nullptr};
const ControlMessage kValueTemplate = {kMessageValueChanged, 32, 0, 0, 0, 0, nullptr};
const ControlMessage kPasswordTemplate = {kMessagePasswordChanged, 32, 0, 0, 0, 0, nullptr};

}  // namespace

// The application's message handlers (text_application.cpp).
EFI_STATUS OnGoToPageMessage(VOID* container, UiControl* control, ControlMessage* message);
EFI_STATUS OnMenuBarPageMessage(VOID* container, UiControl* control, ControlMessage* message);
EFI_STATUS OnValueChangedMessage(VOID* container, UiControl* control, ControlMessage* message);
EFI_STATUS OnPasswordMessage(VOID* container, UiControl* control, ControlMessage* message);
// Lets Callback succeed for kinds with nothing to report. It ignores its message, so the null
// template of labels, actions and reset buttons does no harm.
EFI_STATUS DoNothingMessage(VOID*, UiControl*, ControlMessage*) { return EFI_SUCCESS; }

// Makes the object but does not initialize it or attach the callback; both are left to the caller,
// who also owns it. On failure no output is written. The callback and template pointers may be
// null when not wanted.
EFI_STATUS CreateControlForKind(UINT16 kind, UiControl** control, ControlCallback* callback,
                                const ControlMessage** messageTemplate) {
  UiControl* made = nullptr;
  ControlCallback cb = nullptr;
  const ControlMessage* tmpl = nullptr;
  switch (kind) {
    case kControlMenuBar:
      made = new UiMenuBarControl();
      cb = OnMenuBarPageMessage, tmpl = &kMenuBarTemplate;
      break;
    case kControlSubmenu:
      made = new UiSubmenuControl();
      cb = OnGoToPageMessage, tmpl = &kGoToPageTemplate;
      break;
    case kControlLabel: made = new UiLabelControl(), cb = DoNothingMessage; break;
    case kControlText: made = new UiTextControl(); break;
    case kControlString:
      made = new UiStringControl();
      cb = OnValueChangedMessage, tmpl = &kValueTemplate;
      break;
    // Date and time share one class, told apart by the flag: TRUE for time. They get no callback
    // or template here, so SendValue would return EFI_UNSUPPORTED for them.
    case kControlDate: made = new UiDateTimeControl(FALSE); break;
    case kControlTime: made = new UiDateTimeControl(TRUE); break;
    case kControlOneOf:
    // A checkbox is handled by the one-of class and reports its value the same way.
    case kControlCheckbox:
      made = new UiOneOfControl();
      cb = OnValueChangedMessage, tmpl = &kValueTemplate;
      break;
    case kControlSubtitle: made = new UiSubtitleControl(); break;
    case kControlNumeric:
      made = new UiNumericControl();
      cb = OnValueChangedMessage, tmpl = &kValueTemplate;
      break;
    case kControlOrderedList:
      made = new UiOrderedListControl();
      cb = OnValueChangedMessage, tmpl = &kValueTemplate;
      break;
    case kControlPassword:
      made = new UiPasswordControl();
      cb = OnPasswordMessage, tmpl = &kPasswordTemplate;
      break;
    case kControlAction: made = new UiActionControl(), cb = DoNothingMessage; break;
    case kControlResetButton: made = new UiResetButtonControl(), cb = DoNothingMessage; break;
    default: return EFI_UNSUPPORTED;
  }
  if (!made) return EFI_OUT_OF_RESOURCES;
  *control = made;
  if (callback) *callback = cb;
  if (messageTemplate) *messageTemplate = tmpl;
  return EFI_SUCCESS;
}

}  // namespace engine
