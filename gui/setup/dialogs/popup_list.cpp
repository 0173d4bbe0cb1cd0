#include "gui/setup/dialogs/popup_list.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "gui/framework/controls/list_box_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

PopupListState PopupList;

namespace {

// The title's and help's strings of the program package, made once.
UINT16 gTitleString;
UINT16 gHelpString;
// The list node's own parameter while a kept engine binding stands in it.
void* gOwnListParameter;
bool gBindingApplied;

bool Hidden(const BootUiMenuItem& item) { return item.Kind == 2 || item.Kind == 3; }

CHAR16* ItemText(EFI_HII_HANDLE handle, UINT16 token) {
  CHAR16* text = engine::GetEngineHiiString(handle ? handle : engine::OwnStrings(), token);
  return text ? text : engine::EngineStrDup(u"");
}

void FreeTexts() {
  for (UINT16 i = 0; PopupList.Texts && i < PopupList.VisibleCount; ++i) fw::PoolFree(PopupList.Texts[i]);
  fw::PoolFree(PopupList.Texts);
  fw::PoolFree(PopupList.CallerIndex);
  PopupList.Texts = nullptr;
  PopupList.CallerIndex = nullptr;
  PopupList.VisibleCount = 0;
}

// Title and help into the page's labels (0xFFFF: no text).
void SetTexts(EFI_HII_HANDLE handle, UINT16 titleId, UINT16 helpId) {
  CHAR16* title = titleId == 0xFFFF ? nullptr : ItemText(handle, titleId);
  CHAR16* help = helpId == 0xFFFF ? nullptr : ItemText(handle, helpId);
  SetProgramString(&gTitleString, title);
  SetProgramString(&gHelpString, help);
  fw::PoolFree(title);
  fw::PoolFree(help);
  SetNodeStringId(FindNodeById(PopupListRoot, 20), gTitleString);
  SetNodeStringId(FindNodeById(PopupListRoot, 27), gHelpString);
}

void Choose(UINT32 index) {
  if (index >= PopupList.VisibleCount) return;
  PopupList.ChosenIndex = UINT16(index);
  PopupList.Chosen = 1;
}

// The list node's events while it stands for an engine control: the
// engine's handling first (it writes the control), then the popup ends.
void EngineListEvent(uint64_t userData, uint32_t* event, void* value) {
  OnBoundNodeEvent(userData, event, value);
  if (!event) return;
  if (*event == kEventActivate && value) {
    PopupList.ChosenIndex = UINT16(*static_cast<const UINT32*>(value));
    PopupList.Chosen = 1;
  } else if (*event == kEventDismiss) {
    PopupList.Dismissed = 1;
  } else {
    return;
  }
  EndModalDialog();
}

}  // namespace

void FreePopupListState() {
  DropPopupListBinding();
  FreeTexts();
  fw::PoolFree(PopupList.Binding);
  PopupList = {};
}

void BindPopupListToControl(const ActionRecord* row) {
  if (!row) return;
  if (!PopupList.Binding) PopupList.Binding = fw::PoolAllocZero(sizeof(ActionRecord));
  if (PopupList.Binding) fw::MemCopy(PopupList.Binding, row, sizeof(ActionRecord));
}

void ApplyPopupListBinding() {
  UiNode* list = FindNodeById(PopupListRoot, 21);
  if (!PopupList.Binding || !list || !list->Action || gBindingApplied) return;
  const auto* row = static_cast<const ActionRecord*>(PopupList.Binding);
  gOwnListParameter = list->Action->Parameter;
  list->Action->Kind = row->Kind;
  list->Action->Command = kCommandEngineValue;
  list->Action->OptionList = row->OptionList;
  list->Action->Parameter = row->Parameter;
  list->Action->RowCallback = row->RowCallback;
  gBindingApplied = true;
  if (CControlBase* c = NodeControl(list)) c->SetActivateCallback(&EngineListEvent);
}

void DropPopupListBinding() {
  if (gBindingApplied) {
    if (UiNode* list = FindNodeById(PopupListRoot, 21); list && list->Action) {
      // The engine's records stay the engine's: the node frees its own.
      list->Action->Kind = kActionGuiItem;
      list->Action->Command = kCommandPopupList;
      list->Action->OptionList = nullptr;
      list->Action->Parameter = gOwnListParameter;
      list->Action->RowCallback = nullptr;
    }
    gBindingApplied = false;
    gOwnListParameter = nullptr;
  }
  fw::PoolFree(PopupList.Binding);
  PopupList.Binding = nullptr;
}

void* PopupListBindingFor(const UiNode* node) {
  if (!node || !node->Action || node->Action->Kind != kActionGuiItem || node->Action->Command != kCommandPopupList ||
      !PopupList.VisibleCount)
    return nullptr;
  // The list box shows at most 255 options.
  return NewTextOptionList(PopupList.Texts, PopupList.VisibleCount);
}

EFI_STATUS EFIAPI GuiShowPostMenu(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, BootUiMenuItem* items,
                                  UINTN count, UINTN* selection) {
  if (!items || !selection) return EFI_INVALID_PARAMETER;
  // A kept engine binding belongs to the popup it was kept for: a menu
  // of another caller never shows or writes that control.
  bool engineBound = PopupList.Binding != nullptr;
  void* binding = PopupList.Binding;
  PopupList.Binding = nullptr;
  FreePopupListState();
  PopupList.Binding = binding;
  // Items of token 1 are not available: they join the hidden ones, also
  // in the caller's array (as the engine's own menu marks them).
  for (UINTN i = 0; i < count; ++i)
    if (items[i].TextStringId == 1 && !Hidden(items[i])) items[i].Kind = 2;
  UINTN shown = 0;
  for (UINTN i = 0; i < count; ++i) shown += !Hidden(items[i]);
  if (shown > 0xFFFF) shown = 0xFFFF;
  if (shown == 0 && !engineBound) {
    DropPopupListBinding();
    // Nothing to choose: the box says so, and the caller gets control back
    // once it is acknowledged.
    ShowMessagePage(&kNoValidFileBox, kMessageBoxOk);
    return EFI_UNSUPPORTED;
  }
  if (shown) {
    PopupList.Texts = static_cast<CHAR16**>(fw::PoolAllocZero(shown * sizeof(CHAR16*)));
    PopupList.CallerIndex = static_cast<UINTN*>(fw::PoolAllocZero(shown * sizeof(UINTN)));
    if (!PopupList.Texts || !PopupList.CallerIndex) {
      FreePopupListState();
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (UINTN i = 0; i < count && PopupList.VisibleCount < shown; ++i) {
    if (Hidden(items[i])) continue;
    PopupList.Texts[PopupList.VisibleCount] = ItemText(hiiHandle, items[i].TextStringId);
    PopupList.CallerIndex[PopupList.VisibleCount] = i;
    ++PopupList.VisibleCount;
  }
  PopupList.HiiHandle = hiiHandle;
  if (!BuildPopupListPage()) {
    FreePopupListState();
    return EFI_OUT_OF_RESOURCES;
  }
  if (!engineBound)
    if (CControlBase* list = NodeControl(FindNodeById(PopupListRoot, 21))) {
      if (void* descriptor = PopupListBindingFor(FindNodeById(PopupListRoot, 21))) {
        list->SetBindingKind(kBindingOptionList);
        list->SetBinding(descriptor);
      }
    }
  SetTexts(hiiHandle, titleId, helpId);
  // The list is the page's first focusable: the keys move in it at once.
  RunModalPage(PopupListRoot, FindNodeById(PopupListRoot, 21));
  DropPopupListBinding();
  ShowCurrentFrame();
  if (PopupList.Chosen && PopupList.ChosenIndex < PopupList.VisibleCount) {
    *selection = PopupList.CallerIndex[PopupList.ChosenIndex];
    return EFI_SUCCESS;
  }
  if (engineBound && PopupList.Chosen) return EFI_SUCCESS;
  return PopupList.Dismissed ? EFI_ABORTED : EFI_UNSUPPORTED;
}

namespace screens {

void PopupListCancelHandler();

// A line of the list was activated (its index), or Escape left the list.
void PopupListRowHandler() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    PopupList.Dismissed = 1;
    PopupList.Chosen = 0;
  } else if (e.value) {
    Choose(*static_cast<const UINT32*>(e.value));
  }
  EndModalDialog();
}

// Ok takes the focused line (Escape on it ends the list without one).
void PopupListOkHandler() {
  if (CurrentActivation().event == kEventDismiss) {
    PopupList.Dismissed = 1;
    return PopupListCancelHandler();
  }
  if (auto* list = static_cast<CListBoxControl*>(NodeControl(FindNodeById(PopupListRoot, 21))))
    if (list->focusedIndex >= 0) Choose(UINT32(list->focusedIndex));
  EndModalDialog();
}

void PopupListCancelHandler() {
  if (CurrentActivation().event == kEventDismiss) PopupList.Dismissed = 1;
  PopupList.Chosen = 0;
  EndModalDialog();
}

}  // namespace screens
}  // namespace gui
