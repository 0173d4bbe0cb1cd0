/*
 * Keeps two texts for one box: the committed `text`, made from the value block, and an edit buffer
 * that the keys change. SetValue formats the value, sizes the buffer from the length limit and
 * copies the text in; OnKey then routes keys to typing, stepping or Commit. Changes to the buffer
 * end in Show, which terminates it at `length` and hands it to the text object. A refused commit
 * copies the committed text back. The binding must be set before SetValueKind, and the kind before
 * SetValue, because the limits and the format decide how the value is formatted and how much room
 * it gets.
 */
#include "gui/framework/controls/edit_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/controls/edit_number.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/layout_scale.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

uint64_t EditCommitFlags;

namespace {

using engine::KeyAction;

// Null counts as an empty text, so a `text` that was never set can be measured and copied.
uint32_t Length(const CHAR16* t) {
  uint32_t n = 0;
  if (t)
    while (t[n]) ++n;
  return n;
}

bool IsDecimal(CHAR16 c) { return c >= u'0' && c <= u'9'; }

// Keyboard layouts of a click.
enum : uint32_t { kKeyboardNone = 0, kKeyboardDecimal = 1, kKeyboardHex = 2, kKeyboardText = 3 };

}  // namespace

CEditControl::CEditControl(CView* parent) : CControlBase(parent) {
  textObject = new CTextObject(innerView);
  if (textObject) {
    textObject->Release();  // the inner view keeps it
    textObject->fontSize = static_cast<int32_t>(20.0f * LayoutScaleY);
    textObject->verticalAlign = 0;
    textObject->GetView()->Invalidate();
  }
  frameColor = frameColors[kVisualNormal];
  fillColor = 0x33FFFFFF;
  CView* v = GetView();
  v->SetDrawFill(true);
  v->SetDrawFrame(true);
  v->SetShadow(true);
}

CEditControl::~CEditControl() {
  FreeText();
  FreeBuffers();
}

// The size for the wiping free is measured from the text, terminator included: 8 characters give
// 18 bytes. It follows the current value kind, and the pointer is cleared so the text cannot be
// freed twice.
void CEditControl::FreeText() {
  if (text && IsPassword())
    fw::PoolFreeSecure(text, (Length(text) + 1) * sizeof(CHAR16));
  else
    fw::PoolFree(text);
  text = nullptr;
}

void CEditControl::FreeBuffers() {
  // Must be computed before capacity_ is cleared below and must match the allocation in SetValue:
  // capacity 8 gives (8 + 1) * 2 = 18 bytes.
  size_t bytes = (size_t(capacity_) + 1) * sizeof(CHAR16);
  // Any kind: the buffers may have held a password before the kind changed.
  if (editBuffer) fw::PoolFreeSecure(editBuffer, bytes);
  if (maskedBuffer) fw::PoolFreeSecure(maskedBuffer, bytes);
  editBuffer = maskedBuffer = nullptr;
  capacity_ = 0;
  length = 0;
}

CHAR16 CEditControl::KeyCharacter() const { return GetLastKeyChar(); }
bool CEditControl::KeyHasScan() const { return GetLastKeyScan() != 0; }

void CEditControl::CloseKeyboard() {
  if (gEditControlHooks.closeKeyboard) gEditControlHooks.closeKeyboard();
}

// The buffers hold capacity_ + 1 units, so writing the terminator at `length` stays in bounds even
// when the box is full. Callers therefore only change `length` and call this; Backspace erases
// nothing itself. For a password the text object gets the masked buffer and not the typed
// characters.
void CEditControl::Show() {
  if (editBuffer) editBuffer[length] = 0;
  if (maskedBuffer) maskedBuffer[length] = 0;
  if (!textObject) return;
  textObject->caret = focused && state == kControlNormal ? 1 : 0;
  textObject->caretPosition = length;
  textObject->SetText(IsPassword() ? maskedBuffer : editBuffer);
}

// Cuts `t` to the capacity and leaves `modified` alone, so a caller that ends an edit must clear
// that flag itself. The masked copy is filled in step, which keeps both buffers valid up to the
// same `length`.
void CEditControl::FillBuffer(const CHAR16* t) {
  if (!editBuffer) return;
  uint32_t n = Length(t);
  if (n > capacity_) n = capacity_;
  for (uint32_t i = 0; i < n; ++i) {
    editBuffer[i] = t[i];
    if (maskedBuffer) maskedBuffer[i] = maskCharacter;
  }
  length = static_cast<uint16_t>(n);
  Show();
}

void CEditControl::RestoreText() { FillBuffer(text); }

// Grows the box around a text view that sizes itself, with the inner offset on both sides: a text
// 20 high with an offset of 3 gives a box 26 high. OnResizedWidth and OnResizedHeight work the
// other way for text views that do not size themselves.
void CEditControl::SizeToText() {
  if (!textObject) return;
  CView* t = textObject->GetView();
  if (t->GetAutoHeight()) GetView()->SetHeight(t->GetHeight() + 2 * innerOffsetY);
  if (t->GetAutoWidth()) GetView()->SetWidth(t->GetWidth() + 2 * innerOffsetX);
}

void CEditControl::OnClickElsewhere(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  // A press on the keyboard's window (the user moves it) is no press
  // elsewhere: the edit goes on, and a commit would close the keyboard.
  if (gEditControlHooks.pointerOnKeyboard && gEditControlHooks.pointerOnKeyboard()) return;
  CloseKeyboard();
  if (autoCommit && modified) {
    OnKey(KeyAction::Enter);
    // Commit returns before it clears the flag when there is no edit buffer, so the flag is
    // cleared here as well.
    modified = false;
  }
  UpdateAppearance();
}

void CEditControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  uint32_t layout = kKeyboardNone;
  if (IsText() || IsPassword())
    layout = kKeyboardText;
  else if (IsNumber())
    layout = format == kFormatHex ? kKeyboardHex : kKeyboardDecimal;
  if (gEditControlHooks.toggleKeyboard) gEditControlHooks.toggleKeyboard(layout);
  UpdateAppearance();
}

void CEditControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  // Repeated enters while hovered stop here, so the base handler runs once until OnPointerLeave
  // clears the flag.
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
}

void CEditControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
}

void CEditControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  Show();  // the caret
  UpdateAppearance();
}

void CEditControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  // An emptied box gets its committed text back before the auto-commit below. `modified` stays
  // set, so erasing "42" and leaving the box commits "42" again and not an empty text.
  if (editBuffer && length == 0 && text) RestoreText();
  if (autoCommit && modified) {
    OnKey(KeyAction::Enter);
    modified = false;
  }
  Show();  // no caret
  UpdateAppearance();
  CloseKeyboard();
}

void CEditControl::OnResizedWidth() {
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (textObject && !textObject->GetView()->GetAutoWidth()) textObject->GetView()->SetWidth(innerView->GetWidth());
}

void CEditControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (textObject && !textObject->GetView()->GetAutoHeight()) textObject->GetView()->SetHeight(innerView->GetHeight());
}

void CEditControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t u = 0;
    switch (e->id) {
      case kPropEditVerticalAlign:
        if (textObject && PropertyU32(e, &u)) {
          textObject->verticalAlign = static_cast<int32_t>(u);
          textObject->GetView()->Invalidate();
        }
        break;
      case kPropEditTextX:
        if (textObject && PropertyU32(e, &u)) textObject->GetView()->SetX(static_cast<int32_t>(u));
        break;
      // The presence of the property turns this on; its value is not read.
      case kPropEditAutoCommit: autoCommit = true; break;
      default: break;
    }
  }
  if (textObject) {
    textObject->SetFontGuid(FontFile());
    // A zero font size or text colour counts as not given and keeps the value the text object
    // already has.
    if (fontSize) textObject->fontSize = static_cast<int32_t>(fontSize);
    if (textColors[kVisualNormal]) textObject->GetView()->SetForegroundColor(textColors[kVisualNormal]);
    textObject->GetView()->Invalidate();
  }
  // UpdateAppearance applies the normal background even when it is 0, so an unset one is filled
  // with the view's present colour first.
  if (!backgroundColors[kVisualNormal]) backgroundColors[kVisualNormal] = GetView()->GetBackgroundColor();
}

void CEditControl::SetValueKind(uint32_t kind) {
  valueKind = kind;
  // Cleared before anything can return, so without readable numeric limits stepping does nothing
  // and Enter refuses the number. Those early returns leave the lengths and the format as they
  // were.
  hasLimits = false;
  if (!binding) return;
  if (IsNumberKind(kind)) {
    NumberLimits l;
    if (!ReadNumberLimits(binding, bindingKind, &l)) return;
    if (l.format != kFormatSigned && l.format != kFormatUnsigned && l.format != kFormatHex) return;
    limits = l;
    hasLimits = true;
    format = l.format;
    // Validated by the parsed range: a number needs one character and may
    // be as long as either limit (with its sign).
    minLength = 1;
    maxLength = NumberTextLength(l, kind);
  } else if (kind == kValueString || kind == kValuePassword) {
    // The cast below has no check of its own, so the binding's kind must be known to be plain
    // first.
    if (bindingKind != kBindingPlain) return;
    const PlainBinding* p = static_cast<const PlainBinding*>(binding);
    minLength = p->minLength;
    maxLength = p->maxLength;
  } else {
    minLength = maxLength = 0;
  }
}

// The old buffers go first because their size depends on the new text. A null value leaves the
// committed text in place but the box without a buffer, and so without input.
void CEditControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  FreeBuffers();
  if (value) {
    FreeText();
    ValueToText(value, &text, valueKind, format);
    uint32_t n = Length(text);
    if (maxLength) {
      // Room for the whole text even when it is longer than the limit (a
      // value outside the binding shows as it is; Enter refuses it).
      uint32_t cap = n > maxLength ? n : maxLength;
      // `length` and capacity_ have 16 bits. Stopping one short of their largest value also lets a
      // loop with a 16-bit index and `i <= length`, as in CommitNumber, come to an end.
      if (cap > 0xFFFE) cap = 0xFFFE;
      editBuffer = static_cast<CHAR16*>(fw::PoolAllocZero((cap + 1) * sizeof(CHAR16)));
      if (editBuffer && IsPassword()) {
        maskedBuffer = static_cast<CHAR16*>(fw::PoolAllocZero((cap + 1) * sizeof(CHAR16)));
        // A password needs both buffers or neither: Accept writes to the masked one without a null
        // check.
        if (!maskedBuffer) fw::PoolFreeAndNull(editBuffer);
      }
      if (editBuffer) capacity_ = static_cast<uint16_t>(cap);
    }
  }
  if (text && editBuffer)
    RestoreText();
  else
    Show();
  modified = false;
  SizeToText();
}

void CEditControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s == kControlHidden) {
    GetView()->SetVisible(false);
    return;
  }
  Show();
  UpdateAppearance();
}

CView* CEditControl::GetContentView() { return textObject ? textObject->GetView() : nullptr; }

// Takes a pointer because hex letters are folded to upper case, so 'b' is stored as 'B'.
// CommitNumber counts only upper-case letters as hex digits and relies on this.
bool CEditControl::AcceptNumberCharacter(CHAR16* c) const {
  if (IsDecimal(*c)) return true;
  if (format == kFormatHex) {
    if (*c >= u'a' && *c <= u'f') *c = static_cast<CHAR16>(*c - u'a' + u'A');
    return *c >= u'A' && *c <= u'F';
  }
  // A leading minus where the range goes below 0.
  return *c == u'-' && format == kFormatSigned && hasLimits && limits.isSigned && limits.min < 0 && length == 0;
}

bool CEditControl::Accept(KeyAction action, CHAR16 c) {
  if (!editBuffer || length >= capacity_) return false;
  if (IsPassword()) {
    uint16_t answer = c;
    uint32_t code = KeyEventCode(action);
    // The owner sees the character before it is stored and may replace it through `answer`.
    // Without a callback it is stored as typed.
    if (activateCallback) activateCallback(userData, &code, &answer);
    if (answer == 0 || answer == kPasswordKeyRefused) return false;
    c = answer;
    maskedBuffer[length] = maskCharacter;
  }
  editBuffer[length++] = c;
  Show();
  return true;
}

// Returns true even for a character that is refused, which keeps the key from going on to the base
// class; only a key without a character returns false.
bool CEditControl::TypeCharacter(KeyAction action) {
  CHAR16 c = KeyCharacter();
  if (c == 0) return false;
  // The first character typed into an unmodified auto-commit box replaces its text: with "42"
  // shown, 7 gives "7" and a following 5 gives "75".
  bool replace = autoCommit && !modified;
  if (IsNumber()) {
    // A character a number cannot take changes nothing (no event, the
    // text is not cleared).
    uint16_t saved = length;
    // The check allows a minus only at length 0, so it has to see the length that the replacement
    // will leave. The real length is put back at once, since the key may still be refused.
    if (replace) length = 0;
    bool ok = AcceptNumberCharacter(&c);
    length = saved;
    if (!ok) return true;
  }
  SendEvent(kEventEditing, nullptr);
  if (replace) {
    length = 0;
    Show();
  }
  modified = true;
  Accept(action, c);
  return true;
}

// Steps from the committed text, not the edit buffer, so digits typed but not yet committed are
// dropped. With a range of 0 to 10 and a step of 4, Plus on 8 leaves 8 because 12 is out of range,
// and Minus gives 4. The new text becomes the committed one even before Enter.
bool CEditControl::StepValue(bool up) {
  if (!text || !hasLimits) return false;
  SendEvent(kEventEditing, nullptr);
  void* block = nullptr;
  TextToValue(text, &block, valueKind, format);
  if (!block) return true;
  uint64_t v = fw::LoadUnaligned<uint64_t>(block);
  fw::PoolFree(block);
  uint64_t stepped = gui::StepNumber(limits, v, up);
  CHAR16* t = nullptr;
  ValueToText(&stepped, &t, valueKind, format);
  // `t` has one owner from here on: it either becomes `text` or is freed in the other branch.
  if (t && Length(t) <= maxLength && editBuffer) {
    FreeText();
    text = t;
    RestoreText();
  } else {
    fw::PoolFree(t);
  }
  if (autoCommit) OnKey(KeyAction::Enter);
  return true;
}

void CEditControl::CommitNumber() {
  void* block = nullptr;
  bool hasDigit = false;
  for (uint16_t i = 0; i < length; ++i)
    if (IsDecimal(editBuffer[i]) || (format == kFormatHex && editBuffer[i] >= u'A' && editBuffer[i] <= u'F'))
      hasDigit = true;
  // An empty text or a lone minus has no digit, so it is never parsed; the null block sends it
  // down the refusal path.
  if (hasDigit) TextToValue(editBuffer, &block, valueKind, format);
  uint64_t v = block ? fw::LoadUnaligned<uint64_t>(block) : 0;
  if (!block || length < minLength || !hasLimits || !NumberInRange(limits, v)) {
    fw::PoolFree(block);
    if (gEditControlHooks.invalidInput) gEditControlHooks.invalidInput(this, userData);
    RestoreText();
    return;
  }
  // Snapping rounds down to the grid that starts at the minimum: with a minimum of 1 and a step of
  // 5, 9 becomes 9 - (9 - 1) % 5 = 6. Block and shown text are both updated, so the owner receives
  // the number the user sees.
  uint64_t snapped = SnapToStep(limits, v);
  if (snapped != v) {
    fw::StoreUnaligned<uint64_t>(block, snapped);
    CHAR16* t = nullptr;
    ValueToText(&snapped, &t, valueKind, format);
    if (t && Length(t) <= capacity_) FillBuffer(t);
    fw::PoolFree(t);
  }
  if (GetView()->IsFocusable()) SendEvent(kEventActivate, block);
  fw::PoolFree(block);
  // The edit buffer is the committed text now (the owner's SetValue
  // follows).
  CHAR16* copy = static_cast<CHAR16*>(fw::PoolAlloc((size_t(length) + 1) * sizeof(CHAR16)));
  // If the allocation fails, the earlier committed text stays.
  if (copy) {
    // `<=` takes the terminator along, which Show has already written at `length`.
    for (uint16_t i = 0; i <= length; ++i) copy[i] = editBuffer[i];
    FreeText();
    text = copy;
  }
}

bool CEditControl::Commit() {
  if (!editBuffer) return false;
  if (IsPassword()) {
    // Offered to the ancestors first (a dialog moves on to its next field).
    for (CView* p = GetView()->GetParent(); p; p = p->GetParent())
      if (p->GetOwner() && p->OnKey(KeyAction::Down)) break;
    if (reportPasswordEnter && IsValidUserData(userData)) SendEvent(kEventActivate, editBuffer);
  } else if (IsNumber()) {
    CommitNumber();
  } else if (length >= minLength && length <= maxLength) {
    SendEvent(kEventActivate, editBuffer);
  } else {
    RestoreText();
  }
  // Cleared for refused input too, so the next character in an auto-commit box starts a new text.
  modified = false;
  CloseKeyboard();
  return true;
}

bool CEditControl::OnKey(KeyAction action) {
  if (state != kControlNormal) return false;
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Right:
    case KeyAction::Up:
    case KeyAction::Down:
    case KeyAction::Tab: return CControlBase::OnKey(action);
    case KeyAction::Space:
      // Numbers and passwords take no space; the key is left unhandled for them.
      if (!IsText() || !editBuffer || length >= maxLength || length >= capacity_) return false;
      modified = true;
      editBuffer[length++] = u' ';
      Show();
      return true;
    case KeyAction::Backspace:
      if (length == 0) return false;
      if (!modified) SendEvent(kEventEditing, nullptr);
      --length;
      modified = true;
      Show();
      if (IsPassword()) {
        // The character is already gone when the owner hears of it, and the answer in `c` is not
        // read back.
        uint16_t c = KeyCharacter();
        uint32_t code = KeyEventCode(action);
        if (activateCallback) activateCallback(userData, &code, &c);
      }
      return true;
    case KeyAction::Plus:
    case KeyAction::Minus: {
      bool up = action == KeyAction::Plus;
      if (IsPassword()) {
        if (KeyHasScan() || length >= maxLength) return false;
        CHAR16 c = KeyCharacter();
        if (c == 0) return false;
        return Accept(action, c);
      }
      if (IsNumber()) {
        // A minus sign typed first where the range goes below 0.
        if (!up && editBuffer && length == 0 && format == kFormatSigned && hasLimits && limits.isSigned &&
            limits.min < 0)
          return TypeCharacter(KeyAction::Minus);
        return StepValue(up);
      }
      if (IsText()) {
        if (autoCommit) {
          uint64_t bit = up ? kEditCommitPlus : kEditCommitMinus;
          // The bit is set only around the nested Enter, so whoever handles that commit can tell
          // which key caused it.
          EditCommitFlags |= bit;
          OnKey(KeyAction::Enter);
          EditCommitFlags &= ~bit;
          return true;
        }
        return OnKey(KeyAction::Letter);
      }
      return false;
    }
    case KeyAction::Enter: return Commit();
    default: break;
  }
  // A full box normally passes the key on. The exception is the first key in an auto-commit box,
  // which replaces the text: with a maximum of 3 and "123" shown, 4 still gives "4".
  if (KeyHasScan() || !editBuffer || (length >= maxLength && !(autoCommit && !modified)))
    return CControlBase::OnKey(action);
  return TypeCharacter(action);
}

void CEditControl::UpdateAppearance() {
  VisualState vs = GetVisualState();
  // The hovered-and-focused look takes the hovered background and text.
  uint32_t colours = vs == kVisualHoveredFocused ? kVisualHovered : vs;
  CView* v = GetView();
  uint32_t bg = backgroundColors[colours];
  // For the normal look 0 is applied as a colour; for the other looks 0 means not given and keeps
  // the present background.
  if (colours == kVisualNormal ? bg != v->GetBackgroundColor() : (bg && bg != v->GetBackgroundColor()))
    v->SetBackgroundColor(bg);
  uint32_t tc = textColors[colours];
  if (textObject && tc && tc != textObject->GetView()->GetForegroundColor())
    textObject->GetView()->SetForegroundColor(tc);
  // These use the state itself, so the hovered-and-focused look keeps its own frame and fill.
  uint32_t frame = frameColors[vs], fill = fillColors[vs];
  if (frame != frameColor || fill != fillColor) {
    frameColor = frame;
    fillColor = fill;
    v->Invalidate();
  }
}

}  // namespace gui
