// The option controls: one-of and checkbox, ordered list, and the list
// popup's option form they open.
#include "base/memory.h"
#include "base/utility.h"
#include "engine/boot/boot_options.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/textapp/control_classes.h"

namespace engine {

namespace {

// Plus and minus on a one-of over the boot or driver order move an order entry instead of stepping
// through options; over the legacy device order they do nothing. An ordered list over the boot or
// legacy device order is stored as one 16-bit number per option.
constexpr UINT32 kBootOrderIndex = 7;
constexpr UINT32 kLegacyDevOrderIndex = 8;
constexpr UINT32 kDriverOrderIndex = 23;

// Assembles a little-endian number from at most 8 bytes; wider elements are read by their low 8
// bytes only. For example, bytes 34 12 with width 2 give 0x1234.
UINT64 ReadLe(const UINT8* p, UINTN width) {
  UINT64 v = 0;
  for (UINTN i = 0; i < width && i < 8; ++i) v |= static_cast<UINT64>(p[i]) << (8 * i);
  return v;
}
// The inverse of ReadLe. Bytes past the eighth are written as zero, because shifting a 64-bit
// value by 64 or more is undefined.
void WriteLe(UINT8* p, UINTN width, UINT64 v) {
  for (UINTN i = 0; i < width; ++i) p[i] = i < 8 ? static_cast<UINT8>(v >> (8 * i)) : 0;
}

}  // namespace

// The index is checked here, so callers may pass a selection that no longer fits the list and get
// null. A non-null result belongs to the caller, who frees it with PoolFree.
CHAR16* OptionText(EFI_HII_HANDLE handle, const UINT16* ids, UINTN count, UINTN i) {
  if (!ids || i >= count) return nullptr;
  return ControlString(handle, ids[i]);
}

// ---------------------------------------------------------------------------
// The option form of the list popup

EFI_STATUS OpenOptionPopup(const ControlInfo& control, const UINT16* ids, UINTN count, EFI_HII_HANDLE handle,
                           UINTN selected, UiListPopup** popup) {
  *popup = nullptr;
  // No options: no popup.
  if (count == 0 || !ids) return EFI_NOT_FOUND;
  auto* items = static_cast<BootUiMenuItem*>(fw::PoolAllocZero(count * sizeof(BootUiMenuItem)));
  if (!items) return EFI_OUT_OF_RESOURCES;
  // An option without a text id gets 0xFFFF, so no item is handed over with id 0.
  for (UINTN i = 0; i < count; ++i) items[i].TextStringId = ids[i] ? ids[i] : 0xFFFF;
  auto* list = new UiListPopup();
  CHAR16* title = ControlString(control.HiiHandle, GetQuestionPromptId(control.Question));
  EFI_STATUS status = list ? list->SetItemList(title, nullptr, items, count, 0, handle) : EFI_OUT_OF_RESOURCES;
  // Both temporary buffers are released on success and failure alike, so nothing below may use
  // them. The list itself is deleted here on failure and belongs to the caller on success.
  fw::PoolFree(title);
  fw::PoolFree(items);
  if (EFI_ERROR(status)) {
    delete list;
    return status;
  }
  list->selected = selected < count ? selected : 0;
  *popup = list;
  return EFI_SUCCESS;
}

// Shared by the one-of and the ordered list. Paging is done here by moving the highlight, clamped
// at both ends; every other key goes to the popup's own handler, and input that is not a key is
// refused.
EFI_STATUS OptionPopupAction(UiListPopup* popup, InputAction& action) {
  if (action.kind != InputKind::Key) return EFI_UNSUPPORTED;
  KeyAction what = MapKeyToAction(action.key);
  UINTN count = popup->Count();
  // A page is the popup's height less three rows, and at least one so that paging always moves.
  // Height 12 gives 9: page up from entry 4 lands on 0, and page down from 15 in a list of 20
  // lands on 19.
  UINTN page = popup->Height() > 3 ? popup->Height() - 3 : 1;
  if (what == KeyAction::PageUp) {
    popup->selected = popup->selected < page ? 0 : popup->selected - page;
    return EFI_SUCCESS;
  }
  if (what == KeyAction::PageDown) {
    popup->selected = count && popup->selected + page > count - 1 ? count - 1 : popup->selected + page;
    return EFI_SUCCESS;
  }
  return popup->HandleAction(action);
}

// ---------------------------------------------------------------------------
// One-of

UiOneOfControl::~UiOneOfControl() {
  ClosePopup();
  fw::PoolFree(ids_);
  fw::PoolFree(values_);
}

// Also valid with no popup open, since deleting null does nothing. The popup's outcome and indices
// are gone afterwards, so callers read them first.
void UiOneOfControl::ClosePopup() {
  delete popup_;
  popup_ = nullptr;
  editing = FALSE;
}

// Refreshes the option arrays, which this object owns and frees in its destructor. On failure the
// count drops to 0, which keeps the other methods from indexing the arrays. A selection past the
// new end falls back to the first option.
EFI_STATUS UiOneOfControl::LoadOptions() {
  UINTN count = 0;
  EFI_STATUS status = GetControlOptions(&info, &optionHandle_, &ids_, &values_, &count, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    count_ = 0;
    return status;
  }
  count_ = count;
  if (selected_ >= count_) selected_ = 0;
  return EFI_SUCCESS;
}

EFI_STATUS UiOneOfControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  status = LoadOptions();
  if (EFI_ERROR(status)) return status;
  foreground = SchemeColor(8);
  background = SchemeColor(1);
  // An ordered list stores a sequence of elements, not one value, so matching a single option
  // against it, and possibly writing a fallback, would not fit.
  if (Kind() != kControlOrderedList) Sync(TRUE);
  return EFI_SUCCESS;
}

void UiOneOfControl::Sync(BOOLEAN repair) {
  selected_ = 0;
  if (count_ == 0) return;
  // Values are compared as 64-bit numbers, so at most 8 bytes are read. The zeroed variable leaves
  // the upper bytes of narrower storage at 0, which lets a 1-byte value equal its option.
  UINTN storage = fw::Min(QuestionStorageWidth(&info), static_cast<UINTN>(8));
  UINT64 stored = 0;
  ReadQuestionBytes(&info, &stored, storage);
  for (UINTN i = 0; i < count_; ++i)
    if (values_[i] == stored) {
      selected_ = i;
      return;
    }
  // For the boot and driver orders an unmatched entry selects the first option and is never
  // replaced, even with repair set.
  if (info.VariableIndex == kBootOrderIndex || info.VariableIndex == kDriverOrderIndex) return;
  // No option holds the stored value: the default's option (compared at
  // the full storage storage), else the smallest value.
  BOOLEAN found = FALSE;
  if (info.DefaultSize) {
    UINT64 d = 0;
    if (!EFI_ERROR(ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage, &d, TRUE)))
      for (UINTN i = 0; i < count_ && !found; ++i)
        if (values_[i] == d) selected_ = i, found = TRUE;
  }
  // Example with option values 2, 1, 4 and a stored 7: a default of 4 selects index 2; with no
  // default, or one that matches no option, the smallest value 1 selects index 1. The scan may
  // start at 1 because the selection is still 0.
  if (!found)
    for (UINTN i = 1; i < count_; ++i)
      if (values_[i] < values_[selected_]) selected_ = i;
  if (repair) WriteQuestionBytes(&info, &values_[selected_], storage);
}

EFI_STATUS UiOneOfControl::Draw() {
  if (popup_) return popup_->Draw();
  EFI_STATUS status = LoadOptions();
  if (EFI_ERROR(status)) return status;
  // The value is re-read at each draw, but without repair, so drawing never changes storage.
  Sync(FALSE);
  EFI_STATUS drawn = DrawPromptPart(FALSE);
  if (drawn == EFI_UNSUPPORTED) return drawn;
  CHAR16* option = OptionText(optionHandle_, ids_, count_, selected_);
  CHAR16 text[kTextScreenMaxColumns + 4];
  // No option at all shows an empty "[ ]".
  EngineSPrint(text, sizeof text / sizeof text[0], u"[%s]", option ? option : (count_ ? u"" : u" "));
  fw::PoolFree(option);
  UINT8 attribute =
      focused && !grey_ ? Attr(SchemeColor(6), SchemeColor(5)) : Attr(grey_ ? 0x08 : foreground, background);
  if (height < 2)
    DrawCut(ValueColumn(), row, ValueRoom(), text, attribute);
  else
    DrawWrappedText(ValueColumn(), row, ValueRoom(), height, text, attribute);
  return drawn;
}

// Sends the selected option's value. The earlier value is saved before SendValue, while it is
// still in place, and the changing callback comes last so that a driver is called after the new
// value was sent.
EFI_STATUS UiOneOfControl::Commit() {
  if (selected_ >= count_) return EFI_NOT_FOUND;
  UINT64 value = values_[selected_];
  SaveControlValueForCallback(&info);
  SendValue(&value, fw::Min(QuestionStorageWidth(&info), static_cast<UINTN>(8)));
  if (info.Flags & kControlInteractive) InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
  return EFI_SUCCESS;
}

EFI_STATUS UiOneOfControl::MoveOrderEntry(BOOLEAN up) {
  // An entry of a setup-form order (16-bit entries): up takes the entry
  // before, down the one after, never the disabled marker.
  UINT64 size = 0;
  UINT8* copy = CopyVariableFromCache(info.VariableIndex, &size);
  if (!copy) return EFI_SUCCESS;
  UINTN offset = GetQuestionVarOffset(&info);
  // The variable may hold fewer entries than the option count says, so the smaller number bounds
  // every read from the copy.
  UINTN count = info.VariableIndex == kBootOrderIndex ? gBootOptionCount : gDriverOptionCount;
  count = fw::Min(count, static_cast<UINTN>(size / 2));
  // The control's byte offset in the variable gives its position, two bytes per entry: offset 2 is
  // entry 1.
  UINTN at = offset / 2;
  if (at >= count) {
    fw::PoolFree(copy);
    return EFI_SUCCESS;
  }
  auto entry = [&](UINTN i) { return static_cast<UINT16>(copy[2 * i] | (copy[2 * i + 1] << 8)); };
  UINT16 target = entry(at);
  // With entries 3, 1, 2 and the control on entry 1, up sends 3 and down sends 2. At either end,
  // next to a disabled marker, or on one itself, the target stays the control's own number.
  if (target != gDisabledBootOptionNumber) {
    if (up && at > 0 && entry(at - 1) != gDisabledBootOptionNumber) target = entry(at - 1);
    if (!up && at + 1 < count && entry(at + 1) != gDisabledBootOptionNumber) target = entry(at + 1);
  }
  fw::PoolFree(copy);
  SaveControlValueForCallback(&info);
  SendValue(&target, 2);
  return EFI_SUCCESS;
}

EFI_STATUS UiOneOfControl::OnPopupDone(VOID*, UiControl*, ControlMessage*) { return EFI_SUCCESS; }

EFI_STATUS UiOneOfControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return popup_ ? EFI_UNSUPPORTED : Tick();
  if (ReadOnly() || !focused) return EFI_UNSUPPORTED;
  if (popup_) {
    EFI_STATUS status = OptionPopupAction(popup_, action);
    // The outcome and index are copied out before ClosePopup deletes the popup. Choosing the
    // option already selected sends nothing and triggers no callback.
    if (popup_->outcome != UiListPopup::Outcome::None) {
      BOOLEAN chosen = popup_->outcome == UiListPopup::Outcome::Chosen;
      UINTN index = popup_->chosenIndex;
      ClosePopup();
      if (chosen && index != selected_) {
        selected_ = index;
        Commit();
      }
    }
    return status;
  }
  KeyAction what = ActionOf(action);
  BOOLEAN order = info.VariableIndex == kBootOrderIndex || info.VariableIndex == kDriverOrderIndex;
  switch (what) {
    case KeyAction::Enter:
      if (EFI_ERROR(LoadOptions()) || count_ == 0) return EFI_SUCCESS;
      Sync(FALSE);
      if (!EFI_ERROR(OpenOptionPopup(info, ids_, count_, optionHandle_, selected_, &popup_))) {
        editing = TRUE;
        popup_->Draw();
      }
      return EFI_SUCCESS;
    case KeyAction::Plus:
    case KeyAction::Minus:
      // An empty list has nothing to step to.
      if (order) return MoveOrderEntry(what == KeyAction::Plus);
      if (info.VariableIndex == kLegacyDevOrderIndex) return EFI_SUCCESS;
      if (count_ == 0) return EFI_UNSUPPORTED;
      // Stepping starts from the stored value rather than a remembered selection, then wraps: with
      // three options, plus on index 2 goes to 0 and minus on 0 goes to 2.
      Sync(FALSE);
      if (what == KeyAction::Plus)
        selected_ = selected_ + 1 >= count_ ? 0 : selected_ + 1;
      else
        selected_ = selected_ == 0 ? count_ - 1 : selected_ - 1;
      Commit();
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS UiOneOfControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  UINTN a = 1, b = 1;
  UiValueControl::GetControlHeight(frame, &a);
  if (!EFI_ERROR(LoadOptions())) {
    Sync(FALSE);
    CHAR16* option = OptionText(optionHandle_, ids_, count_, selected_);
    CHAR16 text[kTextScreenMaxColumns + 4];
    EngineSPrint(text, sizeof text / sizeof text[0], u"[%s]", option ? option : u"");
    fw::PoolFree(option);
    // Without a frame, the 4 added here cancels the 4 taken off below, so the text wraps at the
    // same room that Draw uses.
    UINTN frameWidth = frame ? frame->Width : width + 4;
    CountWrapped(text, frameWidth > TextValueColumn() + 4 ? frameWidth - TextValueColumn() - 4 : 1, &b);
  }
  *lines = fw::Max(a, b);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Ordered list

void UiOrderedListControl::SyncOrder() {
  UINT8 type = 0, w = 1;
  if (EFI_ERROR(GetOrderedListOptionType(&info, &type, &w))) w = 1;
  elementWidth_ = w;
  // Byte 13 of the question's opcode is the ordered list's maximum number of containers.
  UINTN m = info.Question ? info.Question[13] : 0;
  UINTN stored = m * w;
  if (stored == 0 || count_ == 0) return;
  auto* bytes = static_cast<UINT8*>(fw::PoolAllocZero(stored));
  if (!bytes) return;
  ReadQuestionBytes(&info, bytes, stored);
  // Only the positions the variable holds (at most m) are read.
  UINTN positions = fw::Min(count_, m);
  // Options 1, 2, 3 with stored 3, 1, 2: position 0 swaps to 3, 2, 1, then position 1 swaps to 3,
  // 1, 2. A stored value found in no later option leaves that position as it is, so no option is
  // lost or doubled.
  for (UINTN i = 0; i + 1 < count_ && i < positions; ++i) {
    UINT64 v = ReadLe(bytes + i * w, w);
    for (UINTN j = i + 1; j < count_; ++j)
      if (values_[j] == v) {
        UINT64 tv = values_[i];
        values_[i] = values_[j], values_[j] = tv;
        UINT16 ti = ids_[i];
        ids_[i] = ids_[j], ids_[j] = ti;
        break;
      }
  }
  fw::PoolFree(bytes);
}

EFI_STATUS UiOrderedListControl::Draw() {
  // Returning before LoadOptions leaves the arrays as MoveOption arranged them while the popup is
  // open.
  if (popup_) return popup_->Draw();
  EFI_STATUS status = LoadOptions();
  if (EFI_ERROR(status)) return status;
  SyncOrder();
  EFI_STATUS drawn = DrawPromptPart(FALSE);
  if (drawn == EFI_UNSUPPORTED) return drawn;
  UINT8 attribute =
      focused && !grey_ ? Attr(SchemeColor(6), SchemeColor(5)) : Attr(grey_ ? 0x08 : foreground, background);
  for (UINTN k = 0; k < count_ && k < height; ++k) {
    CHAR16* option = OptionText(optionHandle_, ids_, count_, k);
    CHAR16 text[kTextScreenMaxColumns + 4];
    EngineSPrint(text, sizeof text / sizeof text[0], u"[%s]", option ? option : u"");
    fw::PoolFree(option);
    DrawCut(ValueColumn(), row + k, ValueRoom(), text, attribute);
  }
  return drawn;
}

// Swaps the highlighted option with its neighbour in the arrays only; storage is written later by
// CommitOrder. At the ends of the list nothing moves. The popup is rebuilt from the swapped
// arrays, because its items were set when it was opened.
EFI_STATUS UiOrderedListControl::MoveOption(BOOLEAN up) {
  if (!popup_ || count_ == 0) return EFI_NOT_FOUND;
  UINTN at = popup_->selected;
  if (at >= count_ || (up && at == 0) || (!up && at + 1 >= count_)) return EFI_NOT_FOUND;
  UINTN other = up ? at - 1 : at + 1;
  UINT64 tv = values_[at];
  values_[at] = values_[other], values_[other] = tv;
  UINT16 ti = ids_[at];
  ids_[at] = ids_[other], ids_[other] = ti;
  // The popup shows the new order, its highlight on the moved option.
  UiListPopup* old = popup_;
  popup_ = nullptr;
  if (!EFI_ERROR(OpenOptionPopup(info, ids_, count_, optionHandle_, other, &popup_))) {
    delete old;
  } else {
    popup_ = old;
  }
  selected_ = other;
  return EFI_SUCCESS;
}

EFI_STATUS UiOrderedListControl::CommitOrder() {
  UINTN w = elementWidth_ ? elementWidth_ : 1;
  UINTN m = info.Question ? info.Question[13] : 0;
  BOOLEAN order = info.VariableIndex == kBootOrderIndex || info.VariableIndex == kLegacyDevOrderIndex;
  // An ordinary list always sends its full declared size: 5 containers of 1 byte with 3 options
  // give 5 bytes, the last two zero. The boot and legacy device orders send exactly two bytes per
  // option.
  UINTN size = order ? count_ * 2 : m * w;
  UINTN room = order ? count_ * 2 : fw::Max(count_, m) * w;
  if (size == 0) return EFI_SUCCESS;
  auto* buffer = static_cast<UINT8*>(fw::PoolAllocZero(room));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  // With more options than containers, only the first ones that fit are written.
  UINTN fill = order ? count_ : fw::Min(count_, m);
  for (UINTN i = 0; i < fill; ++i) WriteLe(buffer + i * (order ? 2 : w), order ? 2 : w, values_[i]);
  SaveControlValueForCallback(&info);
  SendValue(buffer, size);
  fw::PoolFree(buffer);
  if (info.Flags & kControlInteractive) InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
  return EFI_SUCCESS;
}

EFI_STATUS UiOrderedListControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return popup_ ? EFI_UNSUPPORTED : Tick();
  if (ReadOnly() || !focused) return EFI_UNSUPPORTED;
  if (popup_) {
    // Plus and minus are taken here, before the popup sees them, because they reorder options
    // rather than move the highlight.
    KeyAction what = action.kind == InputKind::Key ? MapKeyToAction(action.key) : KeyAction::None;
    if (what == KeyAction::Plus || what == KeyAction::Minus) {
      MoveOption(what == KeyAction::Plus);
      return EFI_SUCCESS;
    }
    EFI_STATUS status = OptionPopupAction(popup_, action);
    // The highlight is remembered before the popup can be closed, so the next Enter opens the list
    // on the same row.
    selected_ = popup_->selected;
    if (popup_->outcome != UiListPopup::Outcome::None) {
      ClosePopup();
      CommitOrder();
    }
    return status;
  }
  if (ActionOf(action) != KeyAction::Enter) return EFI_UNSUPPORTED;
  if (EFI_ERROR(LoadOptions()) || count_ == 0) return EFI_SUCCESS;
  SyncOrder();
  if (selected_ >= count_) selected_ = 0;
  if (!EFI_ERROR(OpenOptionPopup(info, ids_, count_, optionHandle_, selected_, &popup_))) {
    editing = TRUE;
    popup_->Draw();
  }
  return EFI_SUCCESS;
}

EFI_STATUS UiOrderedListControl::GetControlHeight(const TextFrameLayout* frame, UINTN* lines) {
  UINTN a = 1;
  UiValueControl::GetControlHeight(frame, &a);
  LoadOptions();
  *lines = fw::Max(a, fw::Max(count_, static_cast<UINTN>(1)));
  return EFI_SUCCESS;
}

}  // namespace engine
