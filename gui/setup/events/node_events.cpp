/*
 * Turns the events of bound screen nodes into value changes, page changes, dialogs and launches.
 * HandleBoundNodeEvent, installed by AttachNodeEvents, recovers the ActionRecord from the event's
 * user data and sends keys to OnUnusedKey, activations to OnItemActivate or OnEngineActivate by
 * the record's kind, dismissals to OnEscape and timer events to OnTick. Engine values are written
 * through the engine first, and the node texts are refreshed afterwards so that the screen follows
 * what was accepted. Edits of GUI items are kept in shared state, such as EditedBootOrder, before
 * the item's handler runs. Page-specific work goes through EventHooks, whose entries may be null
 * and are tested before use.
 */
#include "gui/setup/events/node_events.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_menu.h"
#include "engine/boot/boot_options.h"
#include "engine/core/setup_data.h"
#include "engine/core/strings.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/question_storage.h"
#include "engine/setup/save.h"
#include "gui/framework/containers/drag_list_layout.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/popup_list.h"
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/events/launches.h"
#include "gui/setup/events/special_controls.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tree/page_state.h"
#include "uefi/protocols/simple_text.h"

namespace gui {

// Indexed by command minus kCommandOctetFirst, with values already clamped by ClampOctet.
UINT16 OctetSlots[kOctetSlots];
// Pool memory owned here and replaced when the working BootOrder changes size. EditedBootOrderSize
// is in bytes and is 0 whenever this is null.
UINT16* EditedBootOrder;
UINTN EditedBootOrderSize;
UINT16 EditedFrontOrder[kFrontButtonSlots];
UINTN EditedFrontOrderCount;
// Nonzero while a numeric or string change refreshes the page; OnTick then leaves the live values
// alone.
UINT8 LivePollSuspended;
NodeEventHooks EventHooks;

namespace {

// Commands whose Escape leaves a dialog.
bool IsDialogEscapeCommand(UINT32 command) {
  switch (command) {
    case 0x1001B:
    case 0x1001C:
    case kCommandPopupList:
    case 0x1002A:
    case kCommandMessageRoot:
    case 0x10140: return true;
    default: return false;
  }
}

// Commands that run the item's handler on activation.
bool IsHandlerCommand(UINT32 c) {
  // OnItemActivate tests this list first, so a command added here no longer reaches its later
  // branches, which store the edited value before calling the handler.
  switch (c) {
    case 0x10003:
    case kCommandFormTitle:
    case 0x1000A:
    case 0x1000B:
    case 0x1000C:
    case 0x1000D:
    case 0x10015:
    case kCommandPagePath:
    case 0x10026:
    case 0x10038:
    case kCommandBootOptionName:
    case kCommandGuiEngineControl:
    case kCommandPopupList:
    case 0x10029:
    case 0x1002A:
    case kCommandHoverItemA:
    case kCommandHoverItemB: return true;
    default: return false;
  }
}

// The command decides how Parameter is read: as an EngineControlItem for kCommandGuiEngineControl,
// otherwise as a GuiItemParameter. Parameters of other types, such as BootNowItemParameter, must
// therefore be readable as a GuiItemParameter too.
ScreenNodeHandler ItemHandler(const ActionRecord* a) {
  if (!a || a->Kind != kActionGuiItem || !a->Parameter) return nullptr;
  if (a->Command == kCommandGuiEngineControl) return static_cast<EngineControlItem*>(a->Parameter)->Handler;
  return static_cast<GuiItemParameter*>(a->Parameter)->Handler;
}

void RunHandler(ActionRecord* a, UINT32 event, void* value) { RunItemHandler(ItemHandler(a), a, event, value); }

// The engine control an engine-bound node stands for (prompt, value, row
// frame, focusable prompt); null for page nodes and live values.
engine::ControlInfo* EngineControlOf(const ActionRecord* a) {
  if (!a || a->Kind != kActionEngineBound) return nullptr;
  switch (a->Command) {
    case kCommandEnginePrompt:
    case kCommandEngineValue:
    case kCommandEngineRow:
    case kCommandEngineFocusable: return static_cast<engine::ControlInfo*>(a->Parameter);
    default: return nullptr;
  }
}

void RefreshTabPageTexts() {
  if (!CurrentTabPage) return;
  MarkNodeTextsForRefresh(CurrentTabPage);
  ProcessPendingNodeWork(CurrentTabPage);
}

// Pending work is only raised here, never lowered, so a node already waiting for a larger refresh
// keeps it.
void RaiseValueText(const ActionRecord* a, UiNode* root) {
  if (UiNode* n = FindNodeByAction(a, root))
    if (n->PendingWork < kWorkValueText) n->PendingWork = kWorkValueText;
}

// The current page is searched first and the frame second, since the record's node may hang in
// either tree.
UiNode* NodeOf(const ActionRecord* a) {
  UiNode* n = FindNodeByAction(a, CurrentPage);
  if (!n && CurrentFrame) n = FindNodeByAction(a, CurrentFrame);
  return n;
}

// The working language code (variable 1) made the engine's, when it
// differs; the pages' texts are then stale.
void FollowLanguageChange() {
  const engine::VariableCacheTable& cache = engine::gVariableCache;
  if (!cache.entries || cache.count <= engine::kVarLanguage) return;
  const engine::VariableCacheEntry& e = cache.entries[engine::kVarLanguage];
  if (!e.Data || !e.Size) return;
  CHAR8 code[engine::kEngineLanguageCodeSize] = {};
  UINTN n = 0;
  // Stops at the buffer's last place, the end of the variable or a zero byte, whichever comes
  // first. The zero-filled buffer then stays terminated: "en-US" copies five characters and leaves
  // zeros behind them.
  for (; n + 1 < sizeof code && n < e.Size && e.Data[n]; ++n) code[n] = CHAR8(e.Data[n]);
  // Walks to the first difference or the shared terminator. With "en" against "en-US" it stops at
  // i = 2, where 0 differs from '-', so the language is changed.
  UINTN i = 0;
  while (i < sizeof code && code[i] == engine::gEngineLanguageCode[i] && code[i]) ++i;
  if (i < sizeof code && code[i] == engine::gEngineLanguageCode[i]) return;  // equal
  engine::SetEngineLanguageCode(code);
  // ChangeOneOf picks this up after the write and refreshes all pages instead of the tab page
  // alone.
  PageTextsStale = 1;
}

bool ResetRequiredKind(UINT16 kind) {
  // Date and time are left out, so changing them does not set gValuesChanged even when the control
  // carries the reset flag.
  return kind == engine::kControlString || kind == engine::kControlOneOf || kind == engine::kControlCheckbox ||
         kind == engine::kControlNumeric || kind == engine::kControlOrderedList;
}

// ONE_OF: the value is the option's index in the node's option list.
EFI_STATUS ChangeOneOf(engine::ControlInfo* control, ActionRecord* a, const void* value) {
  if (!value) return EFI_INVALID_PARAMETER;
  UINT32 index = fw::LoadUnaligned<UINT32>(value);
  // Built on first use and kept in the record, so later changes of the same node index the same
  // list.
  if (!a->OptionList) BuildOptionList(a);
  const auto* list = static_cast<const OptionList*>(a->OptionList);
  if (!list || !list->Items || index >= list->Count) return EFI_INVALID_PARAMETER;
  // The screen control reports a position, the question stores a value: with options valued 0, 5
  // and 9, index 2 writes 9.
  UINT64 option = list->Items[index].Value;
  EFI_STATUS status = engine::ChangeControlValue(control, &option, sizeof option);
  if (EFI_ERROR(status)) {
    // The write was refused, so the node's text is raised to show the stored value again in place
    // of the choice just made.
    RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
    return status;
  }
  if (control->VariableIndex == engine::kVarLanguage) FollowLanguageChange();
  // Index 0 deletes nothing. For the other entries the option's value, cut to 16 bits, is the
  // number of the boot option (variable 9) or driver option (variable 25) to delete.
  if ((control->VariableIndex == 9 || control->VariableIndex == 25) && index > 0) {
    // The delete lists: the option of that number goes at once.
    UINT16 number = UINT16(option);
    if (control->VariableIndex == 9)
      engine::DeleteBootOption(number);
    else
      engine::DeleteDriverOption(number);
    // The page is looked up and shown anew after the deletion, so its rows are made from what is
    // left.
    if (EventHooks.ShowEngineFrame && CurrentFrame) {
      engine::PageInfo* page = nullptr;
      if (!EFI_ERROR(engine::GetPageInfo(CurrentEnginePageId, &page)) && page)
        EventHooks.ShowEngineFrame(CurrentFrame, page);
    }
  }
  // The flag is cleared once all texts are refreshed; otherwise each later choice would repeat the
  // full refresh.
  if (PageTextsStale) {
    RefreshAllPageTexts();
    PageTextsStale = 0;
    if (CurrentFrame) ProcessPendingNodeWork(CurrentFrame);
  } else {
    RefreshTabPageTexts();
  }
  return EFI_SUCCESS;
}

// ORDERED_LIST: a new order of the list's options (indexes) written as the
// list's value; the items then follow what the cache holds (a refused
// order puts them back).
EFI_STATUS ChangeOrderedList(engine::ControlInfo* control, ActionRecord* a, const UINT16* order, UINT32 count) {
  UINTN size = 0;
  // The bytes belong to this function and are freed after the write. Null means that no value
  // could be made from the order, and the list is then redrawn from the stored one.
  UINT8* bytes = OrderedListBytes(control, order, count, &size);
  if (!bytes) {
    RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
    RefreshAfterValueChange();
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = engine::ChangeControlValue(control, bytes, size);
  fw::PoolFree(bytes);
  if (EFI_ERROR(status)) RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
  RefreshAfterValueChange();
  return status;
}

// The column's report of a drop: its items' ids (1 + option index) in the
// new order, as many as it tracks; items it does not track keep their
// order behind them.
EFI_STATUS ChangeOrderedListByDrop(engine::ControlInfo* control, ActionRecord* a, const void* value) {
  UiNode* node = NodeOf(a);
  if (!value || !node) return EFI_INVALID_PARAMETER;
  UINT16 current[kMaxOrderedItems], order[kMaxOrderedItems];
  UINT32 count = OrderedItemsOrder(node, current, kMaxOrderedItems);
  // The report carries no length of its own, so the number of ids read from it is limited both by
  // the items shown and by what the column can track.
  UINT32 tracked = count < kMaxDragItems ? count : kMaxDragItems;
  bool placed[kMaxOrderedItems] = {};
  UINT32 n = 0;
  const auto* ids = static_cast<const UINT8*>(value);
  for (UINT32 i = 0; i < tracked; ++i) {
    UINT16 id = fw::LoadUnaligned<UINT16>(ids + 2 * i);
    // The range test must come before placed is indexed, as id 0 would give index -1. A repeated
    // id is skipped: ids 3, 3, 1 over a current order of 0, 1, 2 give 2, 0, and the loop below
    // adds the remaining 1.
    if (id == 0 || id > kMaxOrderedItems || placed[id - 1]) continue;
    placed[id - 1] = true;
    order[n++] = UINT16(id - 1);
  }
  for (UINT32 i = 0; i < count; ++i)
    if (current[i] < kMaxOrderedItems && !placed[current[i]]) order[n++] = current[i];
  return ChangeOrderedList(control, a, order, n);
}

// + and - on an ordered list's focused item move it one place up or down.
bool MoveFocusedOrderedItem(engine::KeyAction key) {
  // True means the key is used up, even if nothing moved; false lets OnUnusedKey go on to Escape
  // and the hot keys.
  if (key != engine::KeyAction::Plus && key != engine::KeyAction::Minus) return false;
  CKeyRouter* router = GetKeyRouter();
  CView* focus = router ? router->FocusedView() : nullptr;
  UiNode* item = FindOrderedItem(CurrentFrame ? CurrentFrame : CurrentPage, focus);
  if (!item && CurrentPage) item = FindOrderedItem(CurrentPage, focus);
  if (!item || !item->Parent) return false;
  auto* control = static_cast<engine::ControlInfo*>(item->Action->Parameter);
  // A read-only list or an item whose state is not 0 swallows the key, so that + and - do not fall
  // through to a hot key while such an item has the focus.
  if (!control || (control->Flags & engine::kControlReadOnly) || item->Action->State != 0) return true;
  UINT16 order[kMaxOrderedItems];
  UINT32 count = OrderedItemsOrder(item->Parent, order, kMaxOrderedItems);
  // The option index names the item but not its place; the place is found by searching the present
  // order.
  const UINT16 option = static_cast<const OrderedItemRecord*>(item->Action->OptionList)->OptionIndex;
  UINT32 at = 0;
  while (at < count && order[at] != option) ++at;
  const bool up = key == engine::KeyAction::Plus;
  if (at >= count || (up && at == 0) || (!up && at + 1 >= count)) return true;  // already at that end
  // Swaps the item with its neighbour. For order 0, 1, 2 with option 2 focused, + gives at = 2 and
  // other = 1, and the order becomes 0, 2, 1.
  UINT32 other = up ? at - 1 : at + 1;
  order[at] = order[other];
  order[other] = option;
  EFI_STATUS status = ChangeOrderedList(control, item->Parent->Action, order, count);
  // This path does not pass through OnEngineActivate, so the reset flag has to be handled here as
  // well.
  if (!EFI_ERROR(status) && (control->Flags & engine::kControlResetRequired)) engine::gValuesChanged = 1;
  return true;
}

// A date or time kept in its variable (not the clock or the wake-up timer):
// flags bits 4-5 of the opcode are 0.
bool DateTimeInVariable(const engine::ControlInfo* control) {
  return control->Question && (control->Question[13] & engine::kDateTimeStorageMask) == engine::kDateTimeInVariable;
}

EFI_STATUS ChangeDateTime(engine::ControlInfo* control, ActionRecord* a, const void* value, bool date) {
  if (!value) return EFI_INVALID_PARAMETER;
  EFI_TIME t = {};
  // The stored value is read first because only half of it is replaced: an edit from 14:30:00 to
  // 15:00:00 keeps the year, month and day as read.
  engine::ReadDateTimeValue(control, &t);
  const auto* v = static_cast<const UINT8*>(value);  // EFI_TIME's first seven bytes
  if (date) {
    t.Year = fw::LoadUnaligned<UINT16>(v);
    t.Month = v[2];
    t.Day = v[3];
  } else {
    // The offsets follow EFI_TIME, with the year in bytes 0 and 1, so a time edit must also supply
    // all seven bytes although the first four are ignored.
    t.Hour = v[4];
    t.Minute = v[5];
    t.Second = v[6];
  }
  // Has to come before the write, since the value to be kept for the callback is overwritten by
  // it.
  engine::SaveControlValueForCallback(control);
  EFI_STATUS status = engine::WriteDateTimeValue(control, t);
  // The callback's status replaces the write's. A callback that fails therefore makes the whole
  // change count as failed for the caller, and the node's text is raised.
  if (!EFI_ERROR(status) && (control->Flags & engine::kControlInteractive) && DateTimeInVariable(control)) {
    status = engine::InvokeControlCallback(control, control->QuestionId, engine::kCallbackChanging);
    if (EFI_ERROR(status)) RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
  }
  RefreshAfterValueChange();
  return status;
}

void OnEngineActivate(ActionRecord* a, void* value) {
  engine::ControlInfo* control = EngineControlOf(a);
  if (!control) return;
  const UINT16 kind = engine::KindOf(*control);
  const bool interactive = (control->Flags & engine::kControlInteractive) != 0;
  EFI_STATUS status = EFI_SUCCESS;
  switch (kind) {
    case engine::kControlSubmenu: {
      // Runs before the destination is tested, so a submenu control that leads to no page can
      // still have a special action.
      bool handled = SpecialControlAction(control, a);
      if (control->DestinationPage == engine::kNoPage || !control->DestinationPage) return;
      if (interactive) {
        // The binding is made before the callback is invoked, so it is in place while the callback
        // runs.
        BindPopupListToControl(a);
        status = engine::InvokeControlCallback(control, control->QuestionId, engine::kCallbackChanging);
        // Success and EFI_UNSUPPORTED both go on to the destination; any other status shows the
        // control's own page again. A handled special action holds back only the plain jump below,
        // not this one.
        UINT16 page =
            status == EFI_SUCCESS || status == EFI_UNSUPPORTED ? control->DestinationPage : control->PageIndex;
        if (EventHooks.ShowPageByIndex) EventHooks.ShowPageByIndex(page);
      } else if (!handled && EventHooks.ShowPageByIndex) {
        EventHooks.ShowPageByIndex(control->DestinationPage);
      }
      return;
    }
    case engine::kControlDate:
    case engine::kControlTime: status = ChangeDateTime(control, a, value, kind == engine::kControlDate); break;
    case engine::kControlOneOf: status = ChangeOneOf(control, a, value); break;
    case engine::kControlOrderedList: status = ChangeOrderedListByDrop(control, a, value); break;
    case engine::kControlCheckbox: {
      if (!value) return;
      // The screen control reports 32 bits and the question is given one byte, so any nonzero
      // value becomes 1.
      UINT8 on = fw::LoadUnaligned<UINT32>(value) ? 1 : 0;
      status = engine::ChangeControlValue(control, &on, sizeof on);
      if (EFI_ERROR(status)) RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
      RefreshTabPageTexts();
      break;
    }
    case engine::kControlPassword:
      // Nothing is written here; the dialog takes over, and the reset check at the end is not
      // reached.
      if (EventHooks.OpenPasswordDialog) EventHooks.OpenPasswordDialog(NodeOf(a), a);
      return;
    case engine::kControlAction:
      engine::RouteActionConfig(control);
      if (interactive) {
        // An action has no value of its own to keep, hence the null control. The configuration
        // above is routed before the callback and also for actions that are not interactive.
        engine::SaveControlValueForCallback(nullptr);
        status = engine::InvokeActionCallback(control, control->QuestionId);
      }
      return;
    case engine::kControlNumeric:
    case engine::kControlString: {
      if (!value) return;
      if (kind == engine::kControlNumeric) {
        // The edit box's 8-byte number; the question takes its width.
        status = engine::ChangeControlValue(control, value, sizeof(UINT64));
      } else {
        // A text: the question's whole width, zero-filled behind it.
        UINTN width = engine::QuestionStorageWidth(control);
        // The spare character keeps the buffer terminated even if the text fills the width. For a
        // width of 10 bytes, 12 are allocated, at most 5 characters are copied and 10 bytes are
        // written; longer input is cut.
        auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(width + sizeof(CHAR16)));
        if (!text) return;
        const auto* in = static_cast<const CHAR16*>(value);
        for (UINTN i = 0; i < width / sizeof(CHAR16) && in[i]; ++i) text[i] = in[i];
        status = engine::ChangeControlValue(control, text, width);
        fw::PoolFree(text);
      }
      if (EFI_ERROR(status)) RaiseValueText(a, CurrentFrame ? CurrentFrame : CurrentPage);
      if (CurrentTabPage) RaiseEditRows(CurrentTabPage);
      // Keeps a timer event that arrives during the refresh from updating live values in the
      // middle of it. The flag must be cleared on every way out.
      LivePollSuspended = 1;
      RefreshAfterValueChange();
      LivePollSuspended = 0;
      break;
    }
    default: return;
  }
  // Reached only by the kinds that leave the switch with break, and only a change that succeeded
  // counts.
  if (!EFI_ERROR(status) && (control->Flags & engine::kControlResetRequired) && ResetRequiredKind(kind))
    engine::gValuesChanged = 1;
}

void OnItemActivate(ActionRecord* a, void* value) {
  const UINT32 c = a->Command;
  if (IsHandlerCommand(c)) {
    RunHandler(a, kEventActivate, value);
    return;
  }
  if (c == kCommandChoiceList || c == kCommandFlagItem || c == kCommandFlagItemHover) {
    // The choice is stored before the texts are refreshed and the handler runs, so both find the
    // new one. A choice list reports two bytes, a flag item one.
    if (value && a->Parameter) {
      if (c == kCommandChoiceList)
        static_cast<ChoiceItemParameter*>(a->Parameter)->Choice = fw::LoadUnaligned<UINT16>(value);
      else
        static_cast<FlagItemParameter*>(a->Parameter)->Choice = *static_cast<const UINT8*>(value);
    }
    if (CurrentPage) {
      MarkNodeTextsForRefresh(CurrentPage);
      ProcessPendingNodeWork(CurrentPage);
    }
    // The hover variant's handler gets no value and has to read Choice from its parameter.
    RunHandler(a, kEventActivate, c == kCommandFlagItemHover ? nullptr : value);
    return;
  }
  if (TextField* field = TextFieldOfCommand(c)) {
    CopyIntoTextField(field, static_cast<const CHAR16*>(value));
    RunHandler(a, kEventActivate, value);
    return;
  }
  if (c >= kCommandOctetFirst && c <= kCommandOctetLast) {
    // Octets are only collected here; no handler runs until some other item is activated.
    if (value) OctetSlots[c - kCommandOctetFirst] = ClampOctet(c, fw::LoadUnaligned<UINT16>(value));
    return;
  }
  if (c >= kCommandDateYear && c <= kCommandTimeSecond) {
    // The field goes into EditedDateTime, which is where the handler must look, since it is passed
    // null.
    if (value) StoreEditedTimeField(&EditedDateTime, c, fw::LoadUnaligned<UINT16>(value));
    RunHandler(a, kEventActivate, nullptr);
    return;
  }
  if (c == kCommandBootOrderList) {
    // The edited order, of the working BootOrder's size.
    const engine::VariableCacheTable& cache = engine::gVariableCache;
    // The lowest bit is cleared to keep whole 16-bit entries: 7 bytes count as 6. A missing cache
    // entry gives 0, and then no order is stored, though the handler still runs.
    UINTN size = cache.entries && cache.count > engine::kVarBootOrder
                     ? UINTN(cache.entries[engine::kVarBootOrder].Size) & ~UINTN(1)
                     : 0;
    if (value && size) {
      // The buffer is reused while the size stays the same. After a failed allocation the size is
      // 0, so the next edit tries again.
      if (!EditedBootOrder || EditedBootOrderSize != size) {
        fw::PoolFree(EditedBootOrder);
        EditedBootOrder = static_cast<UINT16*>(fw::PoolAllocZero(size));
        EditedBootOrderSize = EditedBootOrder ? size : 0;
      }
      // The list reports at most the ids it holds; the page's own handler
      // completes an order longer than that.
      UINTN reported = kMaxDragItems * sizeof(UINT16);
      // The smaller of the two sizes protects both sides: the buffer from a long report, and the
      // report from being read past its end.
      if (EditedBootOrder) fw::MemCopy(EditedBootOrder, value, size < reported ? size : reported);
    }
    RunHandler(a, kEventActivate, value);
    return;
  }
  if (c == kCommandFrontOrderEdit) {
    // Limited to the array's slots, whatever count the page has set.
    UINTN count = EditedFrontOrderCount < kFrontButtonSlots ? EditedFrontOrderCount : kFrontButtonSlots;
    if (value && count) fw::MemCopy(EditedFrontOrder, value, count * sizeof(UINT16));
    RunHandler(a, kEventActivate, value);
    return;
  }
  if (c == kCommandBootNowItem) {
    const auto* p = static_cast<const BootNowItemParameter*>(a->Parameter);
    if (p) {
      engine::gBootMenuChoice = p->ItemIndex;
      UINT16 item = p->ItemIndex;
      // The lambda captures nothing, as it must convert to a plain function pointer; the index
      // travels through the context. Pointing at the local item is fine because RunFromSetup calls
      // the launch before it returns.
      RunFromSetup([](void* context) { return engine::LaunchBootMenuItem(*static_cast<UINT16*>(context)); }, &item);
    }
    RunHandler(a, kEventActivate, value);
    return;
  }
  RunHandler(a, kEventActivate, value);
}

void ShowFrameAgain() {
  if (ModalDialogActive)
    EndModalDialog();
  else
    ShowCurrentFrame();
}

// The engine page shown has no parent page above the top level.
bool OnTopEnginePage() {
  engine::PageInfo* page = nullptr;
  UINT16 parent = 0;
  if (!EFI_ERROR(engine::GetPageInfo(CurrentEnginePageId, &page)) && page) parent = page->ParentPageIndex;
  // A parent of 0, 1 or kNoPage counts as top. If the page cannot be looked up, parent stays 0, so
  // the page is treated as a top page.
  return parent <= 1 || parent == engine::kNoPage;
}

// Escape in the advanced frame's page area: to the parent page, or the
// exit question on a top page.
void EscapeFromPageArea() {
  engine::PageInfo* page = nullptr;
  UINT16 parent = 0;
  if (!EFI_ERROR(engine::GetPageInfo(CurrentEnginePageId, &page)) && page) parent = page->ParentPageIndex;
  const bool top = parent <= 1 || parent == engine::kNoPage;
  // On a top page the popup binding and any modal dialog are cleared away before the exit question
  // opens.
  if (top) {
    DropPopupListBinding();
    if (ModalDialogActive) EndModalDialog();
    ShowCurrentFrame();
  }
  // Set before a page is shown, so that code running during the change can tell a step back from a
  // step forward.
  BackNavigationFlag = 1;
  // A favourites page wins over both other ways out; while there is one, even a top page asks no
  // exit question.
  if (UiNode* favourites = EventHooks.FavouritesTopPage ? EventHooks.FavouritesTopPage() : nullptr) {
    ShowPage(favourites, nullptr);
  } else if (!top) {
    if (EventHooks.ShowPageByIndex) EventHooks.ShowPageByIndex(parent);
  } else {
    OpenMessageBox(&kExitWithoutSavingBox, MessageBoxCommand::ExitWithoutSaving);
  }
}

// Event 13, and the Escape key no control used (fromKey): true when a
// rule took it. A GUI item's own handler takes a dismissal (13) of its
// control; the Escape key goes to the hot keys instead.
bool OnEscape(ActionRecord* a, bool fromKey) {
  if (engine::ControlInfo* control = EngineControlOf(a)) {
    UINT16 kind = engine::KindOf(*control);
    if (kind == engine::kControlDate || kind == engine::kControlTime) {
      RefreshAfterValueChange();  // the picker's edit is dropped
      return true;
    }
  }
  const UINT32 c = a->Command;
  switch (c) {
    case kCommandFlashDialogItemA:
    case kCommandFlashDialogItemB:
    case kCommandFlashDialogItemC:
    case 0x1004C:
    case 0x1004D: RunHandler(a, kEventDismiss, nullptr); return true;
    case 0x10029: {
      // Handed over by address and gone after the call, so the handler must not keep the pointer.
      INT32 back = -2;
      RunHandler(a, kEventDismiss, &back);
      return true;
    }
    case kCommandBootPriorityList: OpenMessageBox(&kSaveAndExitBox, MessageBoxCommand::StoreBootOrder); return true;
    case kCommandBootNowList: OpenMessageBox(&kSaveAndExitBox, MessageBoxCommand::BackToFrontPage); return true;
    case kCommandPageArea:
      // The Escape key on a top engine page is the hot key's (discard and
      // leave to the front page); a sub-page goes back to its parent.
      if (fromKey && OnTopEnginePage() && !(EventHooks.FavouritesTopPage && EventHooks.FavouritesTopPage()))
        return false;
      // A dismissal event comes here even on a top page, where the Escape key would have been left
      // to the hot keys.
      EscapeFromPageArea();
      return true;
    default: break;
  }
  if (a->Kind == kActionGuiItem && IsDialogEscapeCommand(c)) {
    // The dialog's own handler first (it records the dismissal).
    RunHandler(a, kEventDismiss, nullptr);
    ShowFrameAgain();
    return true;
  }
  // Comes after the command rules, so an item with a rule of its own keeps it even inside the
  // popup list.
  if (CurrentPage && CurrentPage == PopupListRoot) {
    if (ModalDialogActive) EndModalDialog();
    ShowCurrentFrame();
    return true;
  }
  // Last resort, for dismissals only. For the key, false is returned, and OnUnusedKey goes on to
  // the hot keys.
  if (!fromKey && a->Kind == kActionGuiItem && ItemHandler(a)) {
    RunHandler(a, kEventDismiss, nullptr);
    return true;
  }
  return false;
}

void OnTick(ActionRecord* a, const void* value) {
  if (value) {
    // These two values switch the live refresh on and off. The setting outlasts this event and
    // holds for all later ticks, whichever node brought it.
    INT32 v = fw::LoadUnaligned<INT32>(value);
    if (v == 3002) LiveRefreshEnabled = 1;
    if (v == 3001) LiveRefreshEnabled = 0;
  }
  const UINT32 c = a->Command;
  if (CurrentPage && CurrentPage == AdvancedFrameRoot) {
    if (c == kCommandPageArea) {
      // RefreshLiveValues is tested last, so it runs only when the refresh is enabled and not
      // suspended; the frame is processed only if it returns true.
      if (CurrentFrame && LiveRefreshEnabled && !LivePollSuspended && EventHooks.RefreshLiveValues &&
          EventHooks.RefreshLiveValues(CurrentTabPage))
        ProcessPendingNodeWork(CurrentFrame);
    } else if (c == kCommandMonitorPanel && EventHooks.RefreshMonitorPanel) {
      EventHooks.RefreshMonitorPanel(a);
    }
  } else if (EventHooks.IsKyModePage && EventHooks.IsKyModePage(CurrentPage)) {
    if ((c == kCommandMonitorPanel || c == kCommandKyMonitorRoot) && EventHooks.RunKyMonitor)
      EventHooks.RunKyMonitor(a);
  } else if (EventHooks.IsDateTimeDialog && EventHooks.IsDateTimeDialog(CurrentPage)) {
    RunHandler(a, kEventTimer, nullptr);
  }
}

// The first focusable view below (not at) the view.
CView* FirstFocusableBelow(CView* view) {
  // Searches depth first in child order. A focusable child is taken before anything inside it, and
  // children that cannot take focus are searched in turn.
  for (CView* child = view ? view->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (child->IsFocusable()) return child;
    if (CView* inner = FirstFocusableBelow(child)) return inner;
  }
  return nullptr;
}

// Runs the hot keys with a copy of the application's last key (F12 only
// while a dialog is modal). True when a hot key took the key.
bool RunHotKeysForLastKey(bool onlyCapture) {
  CApplication* app = GetApplication();
  if (!app) return false;
  KeyRecord key = app->lastKey;
  if (onlyCapture && key.ScanCode != SCAN_F12) return false;
  // The table only tells whether the key is a hot key; scan code and character must both match.
  // The handlers are run once, at the first match, even if several records share the key.
  for (const HotKeyRecord& r : HotKeyTable)
    if (r.ScanCode == key.ScanCode && r.Character == key.UnicodeChar) {
      RunHotKeyHandlers(key);
      return true;
    }
  return false;
}

// A key no control used.
void OnUnusedKey(ActionRecord* a, engine::KeyAction key, void* value) {
  if (engine::ControlInfo* control = EngineControlOf(a);
      control && engine::KindOf(*control) == engine::kControlPassword) {
    // The box's keys (their UINT16 character) go to the password dialog;
    // any other key is refused.
    auto* character = static_cast<UINT16*>(value);
    // Printable ASCII passes, and Backspace passes whatever its character is: 'a' (97) goes to the
    // dialog, while 13 from another key is refused. Without a PasswordKey hook typed characters
    // are refused too.
    bool typed = character && ((*character >= 32 && *character <= 126) || key == engine::KeyAction::Backspace);
    if (typed && EventHooks.PasswordKey)
      EventHooks.PasswordKey(a, key, character);
    else if (character)
      *character = kPasswordKeyRefused;
    return;
  }
  // From here on value is a one-byte flag rather than a character. It is set to 1 when a rule
  // takes the key and may be null.
  auto* handled = static_cast<UINT8*>(value);
  const UINT32 c = a->Command;
  if (a->Kind == kActionGuiItem && (c == 0x1001C || c == kCommandFlashDialogItemA || c == kCommandFlashDialogItemB)) {
    RunHandler(a, KeyEventCode(key), value);
    if (RunHotKeysForLastKey(true) && handled) *handled = 1;
    return;
  }
  // Asked before the hot keys, so + and - on an ordered list's item move it even if the same keys
  // are also hot keys.
  if (MoveFocusedOrderedItem(key)) {
    if (handled) *handled = 1;
    return;
  }
  if (key == engine::KeyAction::Escape && OnEscape(a, true)) {
    if (handled) *handled = 1;
    return;
  }
  if (RunHotKeysForLastKey(ModalDialogActive != 0) && handled) *handled = 1;
}

}  // namespace

void AttachNodeEvents(void (*runBootMenu)()) {
  // The hook is in place before events can arrive; DetachNodeEvents undoes the two steps in the
  // opposite order.
  EventHooks.RunBootMenu = runBootMenu;
  SetNodeEventHandler(&HandleBoundNodeEvent);
}

void DetachNodeEvents() {
  SetNodeEventHandler(nullptr);
  EventHooks.RunBootMenu = nullptr;
}

void OnBootMenuKey() {
  if (EventHooks.RunBootMenu) EventHooks.RunBootMenu();
}

void HandleBoundNodeEvent(uint64_t userData, uint32_t* event, void* value) {
  // The user data is a plain integer until it has passed this test; only then may it be turned
  // into a pointer and read.
  if (!IsValidUserData(userData) || !event) return;
  auto* a = reinterpret_cast<ActionRecord*>(userData);
  const UINT32 e = *event;
  if (IsKeyEvent(e)) {
    OnUnusedKey(a, KeyOfEvent(e), value);
    return;
  }
  switch (e) {
    case kEventFrameFocus:
      // RowCallback is stored without its type, so whatever sets it must use the RowSelectedFn
      // signature.
      if (a->Kind == kActionEngineBound && a->Command == kCommandEngineRow && a->RowCallback)
        reinterpret_cast<RowSelectedFn>(a->RowCallback)(a, value);
      else if (a->Kind == kActionGuiItem && a->Command == kCommandGuiEngineControl)
        RunHandler(a, e, value);
      return;
    case kEventActivate:
      if (a->Kind == kActionGuiItem)
        OnItemActivate(a, value);
      else if (a->Kind == kActionEngineBound && a->Command)
        OnEngineActivate(a, value);
      return;
    case kEventDismiss: OnEscape(a, false); return;
    case kEventTimer: OnTick(a, value); return;
    case kEventFocusGained:
    case kEventFocusLost:
      // The kind is not tested here because ItemHandler finds no handler for a record that is not
      // a GUI item.
      if (a->Command == kCommandHoverItemA) RunHandler(a, e, value);
      return;
    case kEventPointerEntered:
    case kEventPointerLeft:
      if (a->Command == kCommandHoverItemB || a->Command == kCommandFlagItemHover) RunHandler(a, e, value);
      return;
    case kEventNestedFocus: FrameFocusAction = static_cast<ActionRecord*>(value); return;
    case kEventEditing:
      if (a->Command >= kCommandDateYear && a->Command <= kCommandTimeSecond) {
        // The handler gets a copy, so what it does to the value during editing does not reach
        // EditedDateTime.
        EFI_TIME edited = EditedDateTime;
        RunHandler(a, e, &edited);
      }
      return;
    case kEventLabelClick:
      // Only a node directly inside an engine row reacts. The focus goes to the first focusable
      // view below the clicked node's own view, which is itself never chosen.
      if (a->Kind == kActionEngineBound)
        if (UiNode* n = NodeOf(a);
            n && n->Parent && n->Parent->Action && n->Parent->Action->Command == kCommandEngineRow && n->Control)
          if (CView* target = FirstFocusableBelow(n->Control->GetView()))
            if (CApplication* app = GetApplication()) app->SetFocus(target);
      return;
    default: return;  // 1 and 2 are ignored, as is any other code
  }
}

}  // namespace gui
