/*
 * Runs the text-mode dialogs on top of UiMessageBox and UiListPopup, and draws the multi-field
 * entry form directly. The modal loops written here share one pattern: draw, flush, ClearAction,
 * GetAction, then act on the key until something settles the outcome. Afterwards the screen is put
 * back in the buffer and flushed, since nothing reaches the display before FlushTextScreen.
 * Progress and information boxes outlive the call that opens them, so file-level globals keep
 * track of them. The modal loops share one InputAction and clear it on leaving, so the last key
 * does not linger for the next dialog.
 */
#include "engine/textui/text_dialogs.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/glyphs.h"
#include "engine/core/hooks.h"
#include "engine/core/key_map.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_string.h"
#include "engine/textui/list_popup.h"
#include "engine/textui/popups.h"
#include "resources/strings/string_ids.h"

namespace engine {

namespace {

// Matches the four ids that UiMessageBox can store in custom_.
constexpr UINTN kMaxCustomButtons = 4;
// A flag that shares the style argument with the colour style: 0x1003 clears the screen first and
// then uses style 3. It has to be masked off before the style is narrowed to UINT8.
constexpr UINTN kClearScreenStyle = 0x1000;
constexpr UINTN kMaxEntryFields = 16;

// The information box on screen, with its timer.
UiMessageBox* gInfoBox;
// Null while no timed box is up. The event belongs to this code and is closed together with the
// box, so a copy handed to a caller is valid only until then.
EFI_EVENT gInfoTimer;
// Progress boxes handed out (a handle must be one of these).
constexpr UINTN kMaxProgressBoxes = 4;
// A null entry is a free slot. A box stays listed from opening until closing, which is what makes
// its handle valid.
UiMessageBox* gProgressBoxes[kMaxProgressBoxes];

// Callers may pass null when they do not want the key. The shift state is dropped, because
// EFI_INPUT_KEY has no place for it.
void WriteKey(EFI_INPUT_KEY* out, const KeyRecord& key) {
  if (!out) return;
  out->ScanCode = key.ScanCode;
  out->UnicodeChar = key.UnicodeChar;
}

// Reached both from the timer's notification and from opening a new box. Each global is nulled
// once released, so calling this with nothing open does nothing. The flush comes after the delete
// because the destructor puts the old screen back into the buffer only.
void CloseInfoBox() {
  if (gInfoTimer) {
    fw::gBootServices->CloseEvent(gInfoTimer);
    gInfoTimer = nullptr;
  }
  if (gInfoBox) {
    delete gInfoBox;
    gInfoBox = nullptr;
    FlushTextScreen();
  }
}

VOID EFIAPI CloseTextInfoBox(EFI_EVENT, VOID*) { CloseInfoBox(); }

// GetStringWidth's result divided by 19 and rounded down: a width of 190 gives 10. Null counts as
// 0, so a missing prompt or title takes no room in the layout.
UINTN Columns(const CHAR16* text) { return text ? GetStringWidth(text) / 19 : 0; }

// Compares addresses without dereferencing the handle, so an arbitrary pointer can be tested
// before it is cast. Free slots are skipped, so a null handle never matches.
BOOLEAN IsProgressBox(VOID* box) {
  for (UiMessageBox* b : gProgressBoxes)
    if (b && b == box) return TRUE;
  return FALSE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Message boxes

EFI_STATUS ShowTextMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  // Written before anything can fail, so the early returns below already leave the caller with
  // kNoChoice.
  if (selection) *selection = kNoChoice;
  if (!EngineInputAction()) return EFI_OUT_OF_RESOURCES;
  auto* box = new UiMessageBox();
  if (!box) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = box->Initialize(title, message, 0);
  UINT8 chosen = kNoChoice;
  if (!EFI_ERROR(status)) {
    box->SetMessageType(type);
    chosen = RunMessageBox(box);
    // RunMessageBox came back without a button, which is reported as an error and not as a choice.
    if (chosen == kNoChoice) status = EFI_NOT_READY;
  }
  delete box;
  FlushTextScreen();
  if (selection) *selection = chosen;
  return status;
}

// Like ShowTextMessageBox, but with its own loop, so that hot keys are seen before the box gets
// the key. It ends on a chosen button, on a hot key, on any key when the box has no buttons, or
// when key input is gone.
EFI_STATUS ShowTextMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* extraLine, UINTN style,
                                UINTN type, const UINT16* optionIds, UINTN optionCount, const BootUiHotKey* hotKeys,
                                UINTN hotKeyCount, UINTN* selection, EFI_INPUT_KEY* key) {
  EFI_SYSTEM_TABLE* st = fw::gSystemTable;
  if (!st || !st->ConIn) return EFI_NOT_READY;
  if (!title || !message || (type == kMessageCustom && !optionIds) || (optionCount && !optionIds) ||
      (hotKeyCount && !hotKeys))
    return EFI_INVALID_PARAMETER;
  if (type == kMessageCustom && optionCount > kMaxCustomButtons) return EFI_UNSUPPORTED;
  InputAction* input = EngineInputAction();
  if (!input) return EFI_OUT_OF_RESOURCES;
  auto* box = new UiMessageBox();
  if (!box) {
    if (selection) *selection = kNoChoice;
    return EFI_OUT_OF_RESOURCES;
  }
  // Must come before Initialize, which saves the screen: the box then restores the cleared screen
  // when it closes, not the old contents.
  if (style & kClearScreenStyle) {
    ClearTextScreen();
    FlushTextScreen();
  }
  EFI_STATUS status = box->Initialize(title, message, static_cast<UINT8>(style & ~kClearScreenStyle));
  if (!EFI_ERROR(status)) status = box->SetBottomText(extraLine);
  if (!EFI_ERROR(status) && type == kMessageCustom) status = box->SetCustomButtons(optionIds, optionCount);
  if (EFI_ERROR(status)) {
    delete box;
    if (selection) *selection = kNoChoice;
    return status;
  }
  box->SetMessageType(static_cast<UINT8>(type));
  BOOLEAN hotKeyEnded = FALSE;
  input->ClearAction();
  while (box->chosen == kNoChoice && !hotKeyEnded) {
    input->ClearAction();
    box->Draw();
    FlushTextScreen();
    if (EFI_ERROR(input->GetAction())) {
      // A failed read is retried only while key input still exists; otherwise the loop would spin
      // forever.
      if (!HaveKeyInput()) break;
      continue;
    }
    if (input->kind != InputKind::Key) continue;
    // Hot keys are matched before HandleAction, so one that uses Enter, Escape or an arrow takes
    // precedence over the box's own meaning. Scan code, character and shift pattern must all
    // match.
    for (UINTN i = 0; i < hotKeyCount; ++i) {
      if (hotKeys[i].ScanCode == input->key.ScanCode && hotKeys[i].UnicodeChar == input->key.UnicodeChar &&
          ShiftStateMatches(input->key.KeyShiftState, hotKeys[i].ShiftPattern)) {
        WriteKey(key, input->key);
        hotKeyEnded = TRUE;
        break;
      }
    }
    if (hotKeyEnded) break;
    // With no buttons nothing could ever be chosen, so the first key that is not a hot key closes
    // the box and is reported through key.
    if (type == kMessageNoButtons) {
      WriteKey(key, input->key);
      break;
    }
    box->HandleAction(*input);
  }
  // A hot key or a plain key press leaves *selection as the caller set it; only a button writes it
  // here.
  if (box->chosen != kNoChoice && selection) *selection = box->chosen;
  if (box->chosen == kNoChoice && !hotKeyEnded && type != kMessageNoButtons) status = EFI_NOT_READY;
  input->ClearAction();
  delete box;
  FlushTextScreen();
  return status;
}

// The box lives across calls: action 1 stores it in a free slot and returns its address as the
// handle, and actions 2 and 3 accept only a handle still found in the table.
EFI_STATUS ShowTextProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                               UINTN percent, VOID** handle, EFI_INPUT_KEY* key) {
  switch (action) {
    case 1: {
      if (!handle) return EFI_INVALID_PARAMETER;
      // The slot is looked for before allocating, so a fifth simultaneous box is refused with
      // nothing to undo.
      UINTN slot = 0;
      while (slot < kMaxProgressBoxes && gProgressBoxes[slot]) ++slot;
      if (slot == kMaxProgressBoxes) return EFI_OUT_OF_RESOURCES;
      auto* box = new UiMessageBox();
      if (!box) return EFI_UNSUPPORTED;
      EFI_STATUS status = box->Initialize(title, message, 0);
      if (!EFI_ERROR(status)) status = box->SetBottomText(legend);
      if (EFI_ERROR(status)) {
        delete box;
        return status;
      }
      box->SetMessageType(kMessageProgress);
      box->SetPercent(0);
      gProgressBoxes[slot] = box;
      *handle = box;
      box->Draw();
      FlushTextScreen();
      return EFI_SUCCESS;
    }
    case 2: {
      if (!handle || !IsProgressBox(*handle)) return EFI_UNSUPPORTED;
      auto* box = static_cast<UiMessageBox*>(*handle);
      box->SetPercent(percent);
      // The message is overwritten in place: a long update adds nothing.
      if (message) box->SetMessage(message);
      box->Draw();
      FlushTextScreen();
      // Lets the caller notice a key press, for instance to cancel, while the work goes on. When
      // no key arrives, *key is left untouched and the update still succeeds.
      KeyRecord k;
      if (!EFI_ERROR(ReadKeyWithTimeout(&k))) WriteKey(key, k);
      return EFI_SUCCESS;
    }
    case 3: {
      if (!handle || !IsProgressBox(*handle)) return EFI_INVALID_PARAMETER;
      // The slot is emptied before the delete, so from here on IsProgressBox refuses any copy of
      // this handle.
      for (UiMessageBox*& b : gProgressBoxes)
        if (b == *handle) b = nullptr;
      delete static_cast<UiMessageBox*>(*handle);
      *handle = nullptr;
      FlushTextScreen();
      return EFI_SUCCESS;
    }
    default: return EFI_SUCCESS;
  }
}

// Returns with the box still on screen. A timeout of 0 means no timer: the box then stays until
// the next call to this function closes it.
EFI_STATUS ShowTextInfoBox(const CHAR16* title, const CHAR16* message, UINTN timeoutSeconds, EFI_EVENT* timer) {
  // The old box has to go first; otherwise the new one would save a screen that still shows it and
  // bring it back on closing.
  CloseInfoBox();
  auto* box = new UiMessageBox();
  if (!box) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = box->Initialize(title, message, 0);
  if (EFI_ERROR(status)) {
    delete box;
    return status;
  }
  box->SetMessageType(kMessageNoButtons);
  box->Draw();
  FlushTextScreen();
  // Recorded before the timer exists, so the notification always finds the box it has to close.
  gInfoBox = box;
  if (!timeoutSeconds) return EFI_SUCCESS;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  status = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &CloseTextInfoBox, nullptr, &gInfoTimer);
  if (EFI_ERROR(status)) return status;
  // SetTimer counts in units of 100 ns, so 5 seconds become 50,000,000. TimerRelative fires once.
  status = bs->SetTimer(gInfoTimer, TimerRelative, static_cast<UINT64>(timeoutSeconds) * 10000000u);
  if (EFI_ERROR(status)) {
    bs->CloseEvent(gInfoTimer);
    gInfoTimer = nullptr;
    return status;
  }
  if (timer) *timer = gInfoTimer;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Text entry

namespace {

struct EntryField {
  CHAR16* prompt;
  CHAR16 text[256];
  UINTN max;
};

// Decides whether c may be appended to the field. For class 4 the validator has the whole say,
// control characters included, and sees the text as it is before c is added; without a validator
// the rule is the default one, c >= 0x20.
BOOLEAN CharacterAllowed(const TextEntryField& field, UINTN index, CHAR16 c, const CHAR16* text,
                         TextEntryValidator validator) {
  bool digit = c >= u'0' && c <= u'9';
  bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  switch (field.CharacterClass) {
    case 1: return digit;
    case 2: return letter;
    case 3: return digit || letter;
    case 4: return validator ? validator(index, c, text) != 0 : c >= 0x20;
    default: return c >= 0x20;
  }
}

}  // namespace

// Edits all fields in one box and copies them back only when Enter is pressed on the last one.
// Escape or loss of key input returns EFI_ABORTED and leaves the caller's texts as they were.
EFI_STATUS ShowTextEntryPopup(EFI_HII_HANDLE hii, UINT16 titleId, TextEntryField* fields, UINTN count,
                              TextEntryValidator validator) {
  if (!hii) return EFI_UNSUPPORTED;
  if (!fields || count == 0 || count > kMaxEntryFields) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < count; ++i)
    if (!fields[i].Text || fields[i].MaxCharacters == 0) return EFI_INVALID_PARAMETER;
  InputAction* input = EngineInputAction();
  if (!input) return EFI_OUT_OF_RESOURCES;
  // A working copy of every field, so that aborting needs no undo in the caller's buffers.
  auto* state = static_cast<EntryField*>(fw::PoolAllocZero(count * sizeof(EntryField)));
  if (!state) return EFI_OUT_OF_RESOURCES;
  // 0xFFFF stands for no title.
  CHAR16* title = titleId != 0xFFFF ? GetEngineHiiString(hii, titleId) : nullptr;
  UINTN widestPrompt = 0, widestEdit = 0;
  for (UINTN i = 0; i < count; ++i) {
    state[i].prompt = GetEngineHiiString(hii, fields[i].PromptStringId);
    state[i].max = fields[i].MaxCharacters;
    for (UINTN k = 0; k < state[i].max && fields[i].Text[k]; ++k) state[i].text[k] = fields[i].Text[k];
    widestPrompt = fw::Max(widestPrompt, Columns(state[i].prompt));
    widestEdit = fw::Max(widestEdit, state[i].max);
  }
  // With a widest prompt of 10 and a widest field of 20 the box is 42 wide and the fields start at
  // offset 16. The prompts start at offset 2, which leaves 4 columns before the bracket, and the
  // 22 columns of "[...]" leave 4 after it.
  UINTN width = widestPrompt + widestEdit + 12;
  UINTN editOffset = widestPrompt + 6;
  // A long title widens the box and the spare room is split around the field. A title of 50
  // columns in the example above gives width 58 and offset 10 + (58 - 20 - 10 - 2) / 2 = 23.
  if (Columns(title) + 8 > width) {
    width = Columns(title) + 8;
    editOffset = widestPrompt + (width - widestEdit - widestPrompt - 2) / 2;
  }
  // One row per field, plus the top row with the title and the bottom row.
  UINTN height = count + 2;
  EFI_STATUS status = EFI_SUCCESS;
  // A box that does not fit is refused, not cut. This also keeps the centring subtractions below
  // from wrapping around. The error skips the loop but still runs the common cleanup.
  if (width > TextScreenColumns() - 2 || height > TextScreenRows() - 2) status = EFI_UNSUPPORTED;

  TextScreenBuffer* saved = EFI_ERROR(status) ? nullptr : SaveTextScreen();
  UINT8 attribute = PopupAttribute();
  UINTN focus = 0;
  BOOLEAN done = EFI_ERROR(status);
  BOOLEAN aborted = FALSE;
  while (!done) {
    UINTN column = (TextScreenColumns() - width) / 2, row = (TextScreenRows() - height) / 2;
    DrawFilledBox(column, row, width, height, attribute, TRUE, TRUE);
    if (title) {
      CHAR16 line[kTextScreenMaxColumns + 3] = u" ";
      EngineStrCatS(line, sizeof line / sizeof line[0], title);
      EngineStrCatS(line, sizeof line / sizeof line[0], u" ");
      DrawAlignedString(column, column + width, row, kAlignCentre, line, attribute);
    }
    for (UINTN i = 0; i < count; ++i) {
      UINT8 a = i == focus ? 0x0F : attribute;
      if (state[i].prompt) DrawStringAt(column + 2, row + 1 + i, state[i].prompt, a);
      CHAR16 line[kTextScreenMaxColumns + 3];
      UINTN n = 0, area = fw::Min(state[i].max, TextScreenColumns() - 2);
      line[n++] = u'[';
      UINTN length = EngineStrLen(state[i].text);
      UINTN first = length > area ? length - area : 0;
      // Positions past the end of the text become spaces, so the closing bracket stays at the
      // field's full width however short the text is.
      for (UINTN k = 0; k < area && n < kTextScreenMaxColumns; ++k) {
        CHAR16 c = first + k < length ? state[i].text[first + k] : u' ';
        line[n++] = fields[i].Masked && c != u' ' ? u'*' : c;
      }
      line[n++] = u']';
      line[n] = 0;
      DrawStringAt(column + editOffset, row + 1 + i, line, a);
    }
    MarkRowsDirty(row, row + height + 1);
    FlushTextScreen();
    input->ClearAction();
    if (EFI_ERROR(input->GetAction())) {
      if (!HaveKeyInput()) {
        aborted = TRUE;
        break;
      }
      continue;
    }
    if (input->kind != InputKind::Key) continue;
    const KeyRecord& key = input->key;
    KeyAction what = MapKeyToAction(key);
    EntryField& f = state[focus];
    UINTN length = EngineStrLen(f.text);
    CHAR16 c = key.UnicodeChar;
    switch (what) {
      // Focus stops at the first and last field and does not wrap around.
      case KeyAction::Up:
        if (focus) --focus;
        continue;
      case KeyAction::Down:
      case KeyAction::Tab:
        if (focus + 1 < count) ++focus;
        continue;
      case KeyAction::Home: focus = 0; continue;
      case KeyAction::End: focus = count - 1; continue;
      case KeyAction::Escape:
        aborted = TRUE;
        done = TRUE;
        continue;
      // Enter steps through the fields and accepts the form only on the last one, so with three
      // fields it takes three presses from the first.
      case KeyAction::Enter:
        if (focus + 1 < count)
          ++focus;
        else
          done = TRUE;
        continue;
      // Editing happens only at the end of the text; there is no cursor inside a field.
      case KeyAction::Backspace:
        if (length) f.text[length - 1] = 0;
        continue;
      default: break;
    }
    // Every character is checked against the field's class, whatever
    // action it maps to (Enter, Tab, Backspace and Escape were taken above).
    if (c == 0 || c == u'\r' || c == u'\t' || c == 8 || c == 0x1B) continue;
    if (!CharacterAllowed(fields[focus], focus, c, f.text, validator)) continue;
    // A permitted character that finds the field full is dropped and signalled through the hook,
    // while one refused by its class is dropped silently.
    if (length >= f.max) {
      RunHook(HookId::InvalidKeyHook);
      continue;
    }
    f.text[length] = c;
    f.text[length + 1] = 0;
  }
  if (!EFI_ERROR(status) && !aborted) {
    // The caller's buffers hold max + 1 characters.
    for (UINTN i = 0; i < count; ++i) {
      UINTN n = 0;
      for (; n < state[i].max && state[i].text[n]; ++n) fields[i].Text[n] = state[i].text[n];
      fields[i].Text[n] = 0;
    }
  }
  for (UINTN i = 0; i < count; ++i) fw::PoolFree(state[i].prompt);
  // Freed with its full size through the secure variant, because masked fields keep their plain
  // text in this block.
  fw::PoolFreeSecure(state, count * sizeof(EntryField));
  fw::PoolFree(title);
  if (saved) RestoreTextScreen(saved);
  FlushTextScreen();
  input->ClearAction();
  if (EFI_ERROR(status)) return status;
  return aborted ? EFI_ABORTED : EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The selection menu

EFI_STATUS ShowTextMenu(EFI_HII_HANDLE hii, UINT16 titleId, UINT16 legendId, BootUiMenuItem* items, UINTN count,
                        UINTN* selection) {
  if (!items || !selection) return EFI_INVALID_PARAMETER;
  if (!hii) hii = OwnStrings();
  InputAction* input = EngineInputAction();
  if (!input) return EFI_OUT_OF_RESOURCES;
  // Reordered: kinds 0 and 1 in order, then the hidden kinds 2 and 3;
  // order[i] is the caller's index of the popup's item i.
  auto* list = static_cast<BootUiMenuItem*>(fw::PoolAlloc(count * sizeof(BootUiMenuItem) + 1));
  auto* order = static_cast<UINTN*>(fw::PoolAlloc(count * sizeof(UINTN) + 1));
  if (!list || !order) {
    fw::PoolFree(list);
    fw::PoolFree(order);
    return EFI_OUT_OF_RESOURCES;
  }
  // Two passes keep the caller's order within each group. Items of kinds 0, 3, 1 become 0, 1, 3
  // with order {0, 2, 1}, so popup item 1 is the caller's item 2. Each item passes in exactly one
  // pass, so n ends equal to count.
  UINTN n = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (UINTN i = 0; i < count; ++i) {
      BootUiMenuItem item = items[i];
      // String id 1 hides an item whatever its kind. Only the copy is changed.
      if (item.TextStringId == 1) item.Kind = 2;
      bool hidden = item.Kind >= 2;
      if (hidden != (pass == 1)) continue;
      list[n] = item;
      order[n++] = i;
    }
  UINTN hidden = 0;
  for (UINTN i = 0; i < n; ++i) hidden += list[i].Kind >= 2;
  EFI_STATUS status = EFI_SUCCESS;
  // With every item hidden there would be nothing to show or select.
  if (count && hidden == count) status = EFI_UNSUPPORTED;
  CHAR16* title = titleId ? GetEngineHiiString(hii, titleId) : nullptr;
  CHAR16* legend = legendId && legendId != 0xFFFF ? GetEngineHiiString(hii, legendId) : nullptr;
  UiListPopup* popup = EFI_ERROR(status) ? nullptr : new UiListPopup();
  if (!EFI_ERROR(status) && !popup) status = EFI_OUT_OF_RESOURCES;
  if (popup) status = popup->SetItemList(title, legend, list, n, hidden, hii);
  if (!EFI_ERROR(status)) {
    // The caller's initial selection, in the popup's order; held to the
    // list and moved to the first selectable item when it is not one.
    UINTN start = 0;
    // An initial selection that matches no item falls back to the first one, and so does a hidden
    // item, since hidden items sort behind the shown ones.
    for (UINTN i = 0; i < n; ++i)
      if (order[i] == *selection) start = i;
    popup->selected = start < popup->Shown() ? start : 0;
    const BootUiMenuItem& at = list[popup->selected];
    if (at.Kind != 0 || at.TextStringId == 0) popup->SelectFirstSelectableFrom(0);
  }
  BOOLEAN closed = EFI_ERROR(status);
  while (!closed) {
    popup->Draw();
    FlushTextScreen();
    input->ClearAction();
    if (EFI_ERROR(input->GetAction())) {
      if (!HaveKeyInput()) {
        status = EFI_NOT_READY;
        break;
      }
      continue;
    }
    if (input->kind != InputKind::Key) continue;
    // A kind-3 item's hot key aborts the menu.
    BOOLEAN aborted = FALSE;
    // Hidden kind-3 items are checked here, before the popup sees the key. An item whose scan code
    // and character are both 0 has no hot key and is passed over.
    for (UINTN i = 0; i < n && !aborted; ++i)
      aborted = list[i].Kind == 3 && (list[i].HotKeyScanCode || list[i].HotKeyUnicodeChar) &&
                list[i].HotKeyScanCode == input->key.ScanCode && list[i].HotKeyUnicodeChar == input->key.UnicodeChar &&
                ShiftStateMatches(input->key.KeyShiftState, list[i].HotKeyShiftPattern);
    if (aborted) {
      status = EFI_ABORTED;
      break;
    }
    // Reset for each key; otherwise a Chosen left over from an item with a callback would run that
    // callback again on the next key.
    popup->outcome = UiListPopup::Outcome::None;
    // The highlighted item is written back after each key, so *selection is current even when the
    // menu is then escaped.
    popup->HandleAction(*input);
    *selection = order[popup->selected];
    if (popup->outcome == UiListPopup::Outcome::Escaped) {
      status = EFI_ABORTED;
      break;
    }
    if (popup->outcome != UiListPopup::Outcome::Chosen) continue;
    UINTN chosen = popup->chosenIndex;
    UINTN callerIndex = order[chosen];
    *selection = callerIndex;
    const BootUiMenuItem& item = items[callerIndex];
    if (!item.Callback) break;  // an item without a callback closes the menu
    UINTN value = callerIndex;
    // The menu stays open after a callback and is redrawn on the next pass. The callback gets the
    // popup and the selection pointer, so it can change either.
    item.Callback(item.UserData, popup, selection, value);
  }
  // The popup was given the list, title and legend, so it is destroyed before they are freed.
  delete popup;
  fw::PoolFree(list);
  fw::PoolFree(order);
  fw::PoolFree(title);
  fw::PoolFree(legend);
  MarkRowsDirty(0, TextScreenRows() - 1);
  FlushTextScreen();
  input->ClearAction();
  return status;
}

}  // namespace engine
