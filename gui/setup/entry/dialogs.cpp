/*
 * Answers menu, message box and progress requests by filling shared texts, showing one of three
 * pages and running the application's modal loop. The pages fetch their texts and list options
 * through two provider functions, which AttachDialogProviders has to install first. Button and
 * list handlers record the outcome in the shared state and then end the loop, after which the
 * waiting function reads it and brings back the earlier page. The progress box runs one pass per
 * call instead and returns to the earlier page only when it is closed.
 */
#include "gui/setup/entry/dialogs.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "gui/framework/containers/progress_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "uefi/system_table.h"

namespace gui {

// 1 while a dialog's loop runs; EndModal does nothing when it is 0.
UINT8 ModalDialogActive;
// The page shown before the dialog, borrowed and not freed here.
void* DialogReturnPage;

namespace {

// The popup list of the menu being shown: the shown items' texts (owned),
// their caller indexes, and how the list ended.
struct PopupListState {
  // Parallel to callerIndex: row i shows texts[i] and stands for the caller's item callerIndex[i].
  CHAR16** texts;
  UINTN* callerIndex;
  // Counts the rows filled so far, so freeing a partly built list touches only those.
  UINT16 count;
  // A row number, meaningful only while chosenFlag is 1.
  UINT16 chosen;
  UINT8 chosenFlag;
  UINT8 dismissed;  // Escape left the list
  CHAR16* title;
  CHAR16* help;
};
PopupListState gPopup;

// The texts of the message box and of the progress page (owned copies).
CHAR16* gBoxTitle;
CHAR16* gBoxMessage;
// 0 for the first button, 1 for the second.
UINT32 gBoxAnswer;
CHAR16* gProgressTitle;
CHAR16* gProgressMessage;
CHAR16* gProgressText;
UINT8 gProgressDots;

CHAR16* Copy(const CHAR16* s) { return s ? engine::EngineStrDup(s) : nullptr; }

// The old text is freed before the new one is copied, so `text` must not point into the slot's own
// string. A null text leaves the slot null.
void Replace(CHAR16** slot, const CHAR16* text) {
  fw::PoolFree(*slot);
  *slot = Copy(text);
}

// Token 0xFFFF stands for no text, and a null handle selects the program's own strings. The caller
// frees the result.
CHAR16* HiiText(EFI_HII_HANDLE handle, UINT16 token) {
  if (token == 0xFFFF) return nullptr;
  return engine::GetEngineHiiString(handle ? handle : engine::OwnStrings(), token);
}

void FreePopupTexts() {
  for (UINT16 i = 0; gPopup.texts && i < gPopup.count; ++i) fw::PoolFree(gPopup.texts[i]);
  fw::PoolFree(gPopup.texts);
  fw::PoolFree(gPopup.callerIndex);
  fw::PoolFree(gPopup.title);
  fw::PoolFree(gPopup.help);
  // Clears the outcome flags along with the pointers, so each menu starts without a choice and a
  // second call frees nothing twice.
  gPopup = {};
}

// A node's own text in one of the dialogs, or null for its string id.
const CHAR16* DialogText(const UiNode* node) {
  if (!node) return nullptr;
  // The node ids are matched per page, so the tree's root is found first.
  const UiNode* root = node;
  while (root->Parent) root = root->Parent;
  if (root == MessageBoxRoot) {
    if (node->NodeId == 65) return gBoxTitle;
    if (node->NodeId == 66) return gBoxMessage;
  } else if (root == PopupListRoot) {
    if (node->NodeId == 20) return gPopup.title;
    if (node->NodeId == 27) return gPopup.help;
  } else if (root == ProgressPageRoot) {
    if (node->NodeId == 72) return gProgressTitle;
    if (node->NodeId == 73) return gProgressMessage;
    if (node->NodeId == 74) return gProgressText;
  }
  return nullptr;
}

CHAR16* ProvideText(const UiNode* node, UINT32* length) {
  const CHAR16* text = DialogText(node);
  if (!text) return nullptr;
  *length = UINT32(engine::EngineStrLen(text));
  // The caller gets a copy of its own, so the shared texts can be replaced while a control still
  // holds its text.
  return Copy(text);
}

// The choice list's options: the shown items' texts.
void* ProvideBinding(const UiNode* node) {
  if (!node || !node->Action || node->Action->Command != kCommandPopupList || !gPopup.count) return nullptr;
  // The binding stores its count in a byte. With 300 items the list offers the first 255; a bare
  // cast would leave 44.
  UINT16 n = gPopup.count > 255 ? 255 : gPopup.count;
  auto* binding = static_cast<OptionListBinding*>(fw::PoolAllocZero(sizeof(OptionListBinding)));
  auto* options = static_cast<OptionEntry*>(fw::PoolAllocZero(sizeof(OptionEntry) * n));
  // Either allocation may have failed alone, so both are released.
  if (!binding || !options) {
    fw::PoolFree(binding);
    fw::PoolFree(options);
    return nullptr;
  }
  // The entries point at the strings in gPopup and do not copy them, so those must outlive the
  // list that uses this binding.
  for (UINT16 i = 0; i < n; ++i) options[i] = {kBindingOptionEntry, 0, kValueString, gPopup.texts[i]};
  *binding = {kBindingOptionList, UINT8(n), options};
  return binding;
}

void EndModal() {
  // Handlers must record their outcome before calling this, since the waiting function reads it
  // once the loop ends.
  if (CApplication* app = GetApplication(); app && ModalDialogActive) app->modalDone = 1;
}

void ShowReturnPage() {
  if (DialogReturnPage) ShowPage(static_cast<UiNode*>(DialogReturnPage), nullptr);
}

void PressReleased() {
  if (CApplication* app = GetApplication()) app->CancelPointerPress();
}

// Runs the page modally (the page shown before comes back afterwards).
void RunModalPage(UiNode* page) {
  CApplication* app = GetApplication();
  // Without an application or page nothing runs, and the caller goes on with the outcome it had
  // preset.
  if (!app || !page) return;
  // If the dialog is already the current page, the earlier return page is kept; otherwise the
  // dialog would return to itself.
  DialogReturnPage = CurrentPage != page ? CurrentPage : DialogReturnPage;
  // Set before the page is shown, so that a handler's EndModal takes effect.
  ModalDialogActive = 1;
  ShowPage(page, nullptr);
  PressReleased();
  app->RunModalLoop();
  ModalDialogActive = 0;
}

}  // namespace

void AttachDialogProviders() {
  SetNodeValueTextProvider(&ProvideText);
  SetNodeBindingProvider(&ProvideBinding);
}

void FreeDialogState() {
  // The popup list's options point at these texts, so the list must not be drawn after this call.
  FreePopupTexts();
  fw::PoolFree(gBoxTitle);
  fw::PoolFree(gBoxMessage);
  fw::PoolFree(gProgressTitle);
  fw::PoolFree(gProgressMessage);
  fw::PoolFree(gProgressText);
  // Nulling the pointers lets a later call or a new dialog free them again without harm.
  gBoxTitle = gBoxMessage = gProgressTitle = gProgressMessage = gProgressText = nullptr;
  gProgressDots = 0;
  DialogReturnPage = nullptr;
  ModalDialogActive = 0;
  SetNodeValueTextProvider(nullptr);
  SetNodeBindingProvider(nullptr);
}

// ---------------------------------------------------------------------------
// The popup list

EFI_STATUS EFIAPI GuiShowPostMenu(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, BootUiMenuItem* items,
                                  UINTN count, UINTN* selection) {
  if (!items || !selection) return EFI_INVALID_PARAMETER;
  // The previous menu's list and texts go first: the new list is built
  // over the new texts.
  ReleaseNodeTree(PopupListRoot);
  PopupListRoot = nullptr;
  // Only now that the old list is gone may its texts be freed, because its options point at them.
  FreePopupTexts();
  // Items of token 1 are not available: they join the hidden ones.
  for (UINTN i = 0; i < count; ++i)
    if (items[i].TextStringId == 1 && items[i].Kind != 2 && items[i].Kind != 3) items[i].Kind = 2;
  // Counted first to size both arrays. Of five items, one of kind 3 and one of token 1, three are
  // shown.
  UINTN shown = 0;
  for (UINTN i = 0; i < count; ++i)
    if (items[i].Kind != 2 && items[i].Kind != 3) ++shown;
  if (shown == 0) {
    // Nothing to choose: the box says so and stays until its buttons end it.
    if (MessageBoxRoot) {
      // With no text of their own, nodes 65 and 66 fall back to the string ids set next.
      Replace(&gBoxTitle, nullptr);
      Replace(&gBoxMessage, nullptr);
      SetNodeStringId(FindNodeById(MessageBoxRoot, 65), fw::str::kStrErrorTitle);
      SetNodeStringId(FindNodeById(MessageBoxRoot, 66), fw::str::kStrNoValidFile);
      ShowPage(MessageBoxRoot, nullptr);
    }
    // The old page was released above, so one without rows is built to take its place.
    RebuildPopupList();
    return EFI_UNSUPPORTED;
  }
  gPopup.texts = static_cast<CHAR16**>(fw::PoolAllocZero(shown * sizeof(CHAR16*)));
  gPopup.callerIndex = static_cast<UINTN*>(fw::PoolAllocZero(shown * sizeof(UINTN)));
  if (!gPopup.texts || !gPopup.callerIndex) {
    // Copes with either array missing. The texts go before the rebuild, so the new page gets no
    // options.
    FreePopupTexts();
    RebuildPopupList();
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN i = 0; i < count; ++i) {
    if (items[i].Kind == 2 || items[i].Kind == 3) continue;
    CHAR16* text = HiiText(hiiHandle, items[i].TextStringId);
    // A missing string still takes a row, which keeps the rows in step with callerIndex. With item
    // 1 of three hidden, callerIndex is {0, 2} and row 1 stands for item 2.
    gPopup.texts[gPopup.count] = text ? text : engine::EngineStrDup(u"");
    gPopup.callerIndex[gPopup.count] = i;
    ++gPopup.count;
  }
  // A null title or help makes its node use its own string id.
  gPopup.title = HiiText(hiiHandle, titleId);
  gPopup.help = HiiText(hiiHandle, helpId);
  if (!RebuildPopupList()) {
    FreePopupTexts();
    return EFI_OUT_OF_RESOURCES;
  }
  // The list is the page's first focusable: the keys move in it at once.
  RunModalPage(PopupListRoot);
  ShowReturnPage();
  // Stays so when the list ends with neither a choice nor Escape, as it does from both buttons.
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (gPopup.chosenFlag && gPopup.chosen < gPopup.count) {
    // The first caller item with the chosen item's token (first match).
    UINTN caller = gPopup.callerIndex[gPopup.chosen];
    for (UINTN i = 0; i < count; ++i)
      if (items[i].TextStringId == items[caller].TextStringId) {
        caller = i;
        break;
      }
    *selection = caller;
    status = EFI_SUCCESS;
  } else if (gPopup.dismissed) {
    status = EFI_ABORTED;
  }
  // The texts stay allocated because the page still exists and points at them; the next menu or
  // FreeDialogState frees them.
  return status;
}

namespace screens {

// A line of the list was activated (its index), or Escape left the list.
void PopupListRowHandler() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event == kEventDismiss) {
    gPopup.dismissed = 1;
    gPopup.chosenFlag = 0;
  } else if (e.value) {
    // The event's value points at a 32-bit row number, which the cap of 255 options keeps within
    // 16 bits. Without a value nothing is recorded, yet the list still ends.
    gPopup.chosen = UINT16(*static_cast<const UINT32*>(e.value));
    gPopup.chosenFlag = 1;
  }
  EndModal();
}

// Both buttons end the menu without a choice.
void PopupListOkHandler() {
  gPopup.chosen = 0;
  gPopup.chosenFlag = 0;
  EndModal();
}
void PopupListCancelHandler() { PopupListOkHandler(); }

// ---------------------------------------------------------------------------
// The message box's buttons: the first answers 0, the second 1.

void MessageBoxYesHandler() {
  gBoxAnswer = 0;
  EndModal();
}
void MessageBoxNoHandler() {
  gBoxAnswer = 1;
  EndModal();
}
void MessageBoxRootHandler() {}

}  // namespace screens

EFI_STATUS EFIAPI GuiShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* answer) {
  // Preset to the second button's answer, which is also what the caller gets when there is no page
  // to show.
  gBoxAnswer = 1;
  if (MessageBoxRoot) {
    // A null argument becomes an empty text, not a null one, because DialogText treats null as
    // "use the string id".
    Replace(&gBoxTitle, title ? title : u"");
    Replace(&gBoxMessage, message ? message : u"");
    UiNode* first = FindNodeById(MessageBoxRoot, 67);
    UiNode* second = FindNodeById(MessageBoxRoot, 68);
    // Removes the ids that an empty menu's box may have left on these two nodes.
    SetNodeStringId(FindNodeById(MessageBoxRoot, 65), 0);
    SetNodeStringId(FindNodeById(MessageBoxRoot, 66), 0);
    // Type 3 asks Yes or No; other types show Ok and Cancel, and type 1 then hides the second
    // button.
    SetNodeStringId(first, type == 3 ? fw::str::kStrYes : fw::str::kStrOk);
    SetNodeStringId(second, type == 3 ? fw::str::kStrNo : fw::str::kStrCancel);
    // One button: Ok alone, moved to the middle of the two places.
    CControlBase* secondControl = NodeControl(second);
    CControlBase* firstControl = NodeControl(first);
    // Set in both cases, since an earlier one-button box may have left the button hidden.
    if (secondControl) secondControl->SetState(type == 1 ? kControlHidden : kControlNormal);
    if (second) second->PendingWork = type == 1 ? kWorkNone : kWorkFullUpdate;
    if (firstControl && firstControl->GetView()) {
      // The place is read from the property list each time, so a two-button box undoes the move
      // made by a one-button box.
      const PropertyListEntry* x = FindProperty(first->PropertyList, kPropX);
      INT32 place = x ? *reinterpret_cast<const INT32*>(x->value) : 0;
      // 480 is a layout coordinate and needs scaling; the property's value is used as it stands.
      if (type == 1) place = ScaleSigned(480, LayoutScaleX);
      firstControl->GetView()->SetX(place);
    }
    RunModalPage(MessageBoxRoot);
    ShowReturnPage();
  }
  if (answer) *answer = UINT8(gBoxAnswer);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The progress box

EFI_STATUS EFIAPI GuiShowProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16*,
                                     UINTN percent, VOID** box, EFI_INPUT_KEY*) {
  if (!fw::gSystemTable || !fw::gSystemTable->ConOut) return EFI_NOT_READY;
  CApplication* app = GetApplication();
  if (!app || !ProgressPageRoot) return EFI_NOT_READY;
  // Closing needs no box pointer and is the one action here that brings back the earlier page.
  if (action == 3) {
    if (CPointerSource* p = app->pointerSource; p && p->device && p->device->SetCursorVisibility)
      p->device->SetCursorVisibility(p->device, GUI_POINTER_CURSOR_SHOWN);
    ModalDialogActive = 0;
    ShowReturnPage();
    return EFI_SUCCESS;
  }
  if (action != 1 && action != 2) return EFI_SUCCESS;
  // Refused before the stored texts are touched, so the box keeps what it showed.
  if (action == 2 && !box) return EFI_UNSUPPORTED;
  Replace(&gProgressTitle, title);
  Replace(&gProgressMessage, message);
  fw::PoolFree(gProgressText);
  gProgressText = nullptr;
  if (action == 2) {
    CHAR16 text[32];
    // An update at 42 gives "Progress: 42%". At 100 and above the text stays at 99% and gains none
    // to three dots in turn.
    UINTN shown = percent < 99 ? percent : 99;
    engine::EngineSPrint(text, 32, u"Progress: %d%%", shown);
    if (percent >= 100) {
      for (UINT8 i = 0; i < gProgressDots; ++i) engine::EngineStrCat(text, u".");
      gProgressDots = UINT8((gProgressDots + 1) % 4);
    }
    // The text is built in a local array, so the page needs a copy that outlives this call.
    gProgressText = Copy(text);
  } else if (CPointerSource* p = app->pointerSource; p && p->device && p->device->SetCursorVisibility) {
    p->device->SetCursorVisibility(p->device, GUI_POINTER_CURSOR_HIDDEN);
  }
  const UINT32 texts[] = {72, 73, 74};
  // With id 0 the nodes have only the provider's texts to show; on opening, node 74 has neither.
  for (UINT32 id : texts) SetNodeStringId(FindNodeById(ProgressPageRoot, id), 0);
  if (UiNode* bar = FindNodeById(ProgressPageRoot, 75)) bar->PendingWork = kWorkFullUpdate;
  // Set before the loop starts, so it makes one pass and the caller can go on with its work.
  app->modalSinglePass = 1;
  // The page stays current between calls, so an update keeps the return page recorded at the
  // opening, and closing goes back there.
  DialogReturnPage = CurrentPage != ProgressPageRoot ? CurrentPage : DialogReturnPage;
  ModalDialogActive = 1;
  ShowPage(ProgressPageRoot, nullptr);
  // Limited before the narrowing cast, so 130 fills the bar as 100 does.
  if (auto* bar = static_cast<CProgressControl*>(NodeControl(FindNodeById(ProgressPageRoot, 75))))
    bar->SetProgress(UINT32(percent > 100 ? 100 : percent), 100);
  PressReleased();
  app->RunModalLoop();
  ModalDialogActive = 0;
  app->modalSinglePass = 0;
  // Only opening writes the caller's pointer; the page stays owned by the GUI.
  if (box && action == 1) *box = ProgressPageRoot;
  return EFI_SUCCESS;
}

}  // namespace gui
