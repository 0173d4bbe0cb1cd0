/*
 * Prepares the graphical setup, shows its start page at an entry and takes the run's state down at
 * the end. PrepareSetupPages copies the entry language and the entry values before it builds the
 * frame. ShowSetupStartPage builds the frame again if it was released, fills the hook tables
 * through which events and dialogs call back into the pages, then makes the start page current.
 * The functions share globals such as CurrentFrame, CurrentTabPage and FrameFocusAction, which are
 * set before ShowPage runs. ReleaseSetupPages takes the hooks away first and the frame last;
 * EntryLanguage and the entry snapshot stay.
 */
#include "gui/setup/pages/setup_pages.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/password_dialog.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/favorites/tree_map.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/live_values.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/frame/template_rows.h"
#include "gui/setup/ky/ky_mode_page.h"
#include "gui/setup/osk/on_screen_keyboard.h"
#include "gui/setup/pages/browser_actions.h"
#include "gui/setup/pages/dynamic_pages.h"
#include "gui/setup/panel/language_popup.h"
#include "gui/setup/panel/monitor_panel.h"
#include "gui/setup/panel/top_bar.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/search/search_page.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/fwsetup/variables.h"

namespace gui {

CHAR8 EntryLanguage[engine::kEngineLanguageCodeSize];
UINT8 PictureFlag;
ActionRecord* SavedFrameFocus;

namespace {

// "SIBoardItemControl" byte 9 hides pictures.
constexpr UINTN kPictureFlagByte = 9;
// "Setup" byte 452: the start mode (non-zero: the KY mode page).
constexpr UINTN kStartModeByte = 452;
// The set of a frame's list of forms, whose items name a form id.
constexpr UINT32 kSetFormList = 4099;

void ReadPictureFlag() { PictureFlag = BoardItemControl(kPictureFlagByte); }

// The start mode of "Setup" through the setup service; 0 when the
// variable is missing or too short to hold it (a short variable counts as
// missing).
UINT8 StartMode() {
  SetupServiceProtocol* service = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kSetupServiceProtocolGuid, &service)) || !service || !service->FindVariable)
    return 0;
  VOID* data = nullptr;
  UINTN size = 0;
  // The byte at offset 452 needs a size of at least 453: a variable of exactly 452 bytes ends at
  // offset 451 and gives 0.
  if (EFI_ERROR(service->FindVariable(u"Setup", &kSetupVariableGuid, &data, &size)) || !data || size <= kStartModeByte)
    return 0;
  return static_cast<const UINT8*>(data)[kStartModeByte];
}

// The entry snapshot of the working cache (kept for the boot).
void TakeEntrySnapshot() {
  // An existing snapshot is never replaced, since a second copy would take values edited meanwhile
  // for the old ones.
  if (EntryValueSnapshot || !engine::gVariableCache.entries) return;
  UINTN count = engine::gVariableCache.count;
  // The memory is zeroed, so an index skipped in the loop keeps a null pointer and size 0. The one
  // extra element keeps the request above zero bytes when the cache is empty.
  auto* snapshot = static_cast<VariableSnapshotEntry*>(fw::PoolAllocZero(sizeof(VariableSnapshotEntry) * (count + 1)));
  if (!snapshot) return;
  for (UINTN i = 0; i < count; ++i) {
    const engine::VariableCacheEntry& e = engine::gVariableCache.entries[i];
    if (!e.Data || !e.Size) continue;
    void* copy = fw::PoolAlloc(e.Size);
    if (!copy) continue;  // this index has no old value
    fw::MemCopy(copy, e.Data, e.Size);
    snapshot[i] = {copy, UINTN(e.Size)};
  }
  // Stored only once it is filled. After a failed allocation above it stays null, and a later call
  // can try again.
  EntryValueSnapshot = snapshot;
  EntryValueSnapshotCount = count;
}

bool RefreshLiveValuesOf(UiNode* node) {
  bool changed = false;
  RefreshLiveValues(node, &changed);
  return changed;
}

// The null test matters while no frame exists: a null page would otherwise equal the null
// AdvancedFrameRoot.
bool IsAdvancedFrame(const UiNode* page) { return page && page == AdvancedFrameRoot; }
ActionRecord* AdvancedFrameFocus() { return FrameFocusAction; }

// The rows of the page shown brought up to date after a dialog.
void RefreshShownRows() { RefreshAfterValueChange(); }

UiNode* FavouritesTopPage() {
  if (!FavoritesMode || FavoritesDepth != 1) return nullptr;
  return FindTabPageNode(kFormFavourites);
}

// Activating a password row opens the password dialog for its control.
void OpenPasswordDialogOfRow(UiNode*, ActionRecord* action) {
  if (action && action->Parameter) OpenPasswordDialog(static_cast<const engine::ControlInfo*>(action->Parameter));
}

// What the widget events and the dialogs reach of the pages.
void AttachPageHooks() {
  // Each hook assigned in this function is set back to null in DetachPageHooks, so a hook added
  // here needs its line there too.
  EventHooks.OpenPasswordDialog = &OpenPasswordDialogOfRow;
  EventHooks.ShowPageByIndex = &ShowPageByIndex;
  EventHooks.ShowEngineFrame = &ShowEngineFrame;
  EventHooks.RefreshLiveValues = &RefreshLiveValuesOf;
  EventHooks.FavouritesTopPage = &FavouritesTopPage;
  EventHooks.RefreshMonitorPanel = &RefreshMonitorPanel;
  EventHooks.IsDateTimeDialog = &IsDateTimeDialog;
  AttachTopBar();
  AttachSearchPage();
  PageHooks.IsAdvancedMainFrame = &IsAdvancedFrame;
  PageHooks.AdvancedFrameFocus = &AdvancedFrameFocus;
  PageHooks.DiscardLanguageChange = &DiscardLanguageChange;
  PageHooks.RefreshFrameRows = &RefreshShownRows;
}

void DetachPageHooks() {
  EventHooks.OpenPasswordDialog = nullptr;
  EventHooks.ShowPageByIndex = nullptr;
  EventHooks.ShowEngineFrame = nullptr;
  EventHooks.RefreshLiveValues = nullptr;
  EventHooks.FavouritesTopPage = nullptr;
  EventHooks.RefreshMonitorPanel = nullptr;
  EventHooks.IsDateTimeDialog = nullptr;
  DetachTopBar();
  PageHooks.IsAdvancedMainFrame = nullptr;
  PageHooks.AdvancedFrameFocus = nullptr;
  PageHooks.DiscardLanguageChange = nullptr;
  PageHooks.RefreshFrameRows = nullptr;
}

// Null when the node has no control, so callers must test the result.
CView* ViewOf(const UiNode* n) {
  CControlBase* c = NodeControl(n);
  return c ? c->GetView() : nullptr;
}

}  // namespace

void ReportSetupFailure(const CHAR16* what, EFI_STATUS status) {
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(engine::LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui || !ui->ShowMessageBox) return;
  CHAR16 text[160];
  const CHAR8* name = engine::EngineStatusName(status);
  // The size passed is a count of characters, 160, not the 320 bytes of the buffer. %a takes the
  // 8-bit status name.
  engine::EngineSPrint(text, sizeof text / sizeof text[0], u"%s: %a", what, name ? name : "error");
  UINT8 answer = 0;
  ui->ShowMessageBox(u"Setup", text, 1, &answer);
}

EFI_STATUS PrepareSetupPages() {
  // Two zero bytes at the start mean that no language has been taken yet; a later call keeps the
  // first one, which DiscardLanguageChange goes back to.
  if (!EntryLanguage[0] && !EntryLanguage[1])
    fw::MemCopy(EntryLanguage, engine::gEngineLanguageCode, sizeof EntryLanguage);
  EntryLanguage[sizeof EntryLanguage - 1] = 0;
  UINTN index = 0;
  if (engine::FindValuesChangedVariable(&index)) {
    UINT16 zero = 0;
    engine::WriteVariableValue(index, 0, sizeof zero, &zero);
  }
  TakeEntrySnapshot();
  InitBoardInformation();
  FillKyInformation();
  BuildAdvancedFrame();
  BuildMonitorPanel();
  LoadFavorites();
  engine::SetBrowserActionHandler(&HandleBrowserActionRequest);
  // The frame's root tells whether the build worked; the steps after the build have run in either
  // case.
  return AdvancedFrameRoot ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ShowSetupStartPage() {
  ReadPictureFlag();
  if (!AdvancedFrameRoot) BuildAdvancedFrame();
  if (!AdvancedFrameRoot) return EFI_OUT_OF_RESOURCES;
  BuildMonitorPanel();
  // Set at every entry, because ReleaseSetupPages clears the handler.
  engine::SetBrowserActionHandler(&HandleBrowserActionRequest);
  AttachPageHooks();
  AttachKyModeHooks();
  // (A second run of the boot's setup loads them again.)
  LoadFavorites();
  // This step also puts parentless dynamic top pages under the dynamic root page. The link rows
  // that follow go into that page's row list, so the frame must be built by now.
  InstallDynamicPageStep();
  RefreshDynamicPageLinks();
  UiNode* start = FindTabPageNode(StartPageId);
  if (!start) {
    // No start form on this board (its setup forms are not published):
    // the first tab's page, and without any page the frame alone.
    UiNode* bar = FrameTabBar();
    for (UiNode* n = bar ? bar->FirstChild : nullptr; n && !start; n = n->NextSibling)
      if (const auto* tab = n->Action ? static_cast<const TabRecord*>(n->Action->Parameter) : nullptr) {
        // The range excludes its end: page 5 is passed as 5 and 6, which builds that page alone. A
        // tab that still has no node afterwards is passed over for the next one.
        if (!FindFormTab(tab->PageId)) BuildPageRows(tab->PageId, UINT32(tab->PageId) + 1);
        start = FindFormTab(tab->PageId);
        // FocusFormTab and LivePageId below use StartPageId, so it must name the tab whose page
        // was really found.
        if (start) StartPageId = tab->TabFormId;
      }
  }
  FrameFocusAction = AdvancedFrameRoot->Action;
  CurrentFrame = AdvancedFrameRoot;
  CurrentTabPage = start;
  UINT16 pageId = 0;
  if (start && PageNodeIds(start, &pageId, nullptr)) SetCurrentEnginePage(pageId);
  ShowPage(CurrentFrame, nullptr);
  HideAllPageNodes();
  FocusFormTab(StartPageId);
  // With the frame alone there is no page to make visible, and the start mode is not looked at.
  if (!start) return EFI_SUCCESS;
  // The tab's activation may have shown its remembered sub-page: the start
  // page is what an entry shows.
  HideAllPageNodes();
  CurrentTabPage = start;
  if (PageNodeIds(start, &pageId, nullptr)) SetCurrentEnginePage(pageId);
  // Pending work comes before ViewOf, which gives null for a node without a control; the page
  // would then stay hidden.
  ProcessPendingNodeWork(CurrentFrame);
  if (CView* v = ViewOf(start)) {
    v->SetVisible(true);
    v->BringToFront();
    if (CApplication* app = GetApplication())
      if (CView* first = v->FindFirstFocusable(v)) app->SetFocus(first);
  }
  LivePageId = StartPageId;
  // Saved before the KY mode page can open, so it holds the focus of the advanced frame.
  SavedFrameFocus = FrameFocusAction;
  if (StartMode()) {
    KeepAdvancedFocus(FrameFocusAction);
    ShowKyModePage();
  }
  return EFI_SUCCESS;
}

void ShowEngineFrame(UiNode* frame, const engine::PageInfo* page) {
  if (!frame || !page) return;
  CurrentFrame = frame;
  SetCurrentEnginePage(page->PageIndex);
  // The frame's own action is the fallback when no item of the form list matches.
  FrameFocusAction = frame->Action;
  RefreshPageRows(frame->FirstChild);
  RebuildTemplateRows(frame, page);
  if (UiNode* forms = FindNodeBySetId(frame->FirstChild, kSetFormList))
    for (UiNode* n = forms->FirstChild; n; n = n->NextSibling) {
      const ActionRecord* a = n->Action;
      // An item's parameter points to a 64-bit form id, read without relying on its alignment:
      // FormId 4660 matches the item whose eight bytes hold 4660.
      if (a && a->Parameter && fw::LoadUnaligned<UINT64>(a->Parameter) == page->FormId) {
        FrameFocusAction = n->Action;
        break;
      }
    }
  ShowPage(frame, FrameFocusAction);
}

void DiscardLanguageChange() {
  StopOnScreenKeyboard();
  CHAR8* current = engine::gEngineLanguageCode;
  // The whole block is compared, and an equal one returns early, which spares refreshing every
  // page's texts. An empty entry language means there is nothing to go back to.
  if (!EntryLanguage[0] || fw::MemCompare(current, EntryLanguage, sizeof EntryLanguage) == 0) return;
  engine::SetEngineLanguageCode(EntryLanguage);
  RefreshAllPageTexts();
}

void ReleaseSetupPages() {
  // The main loop's step and the hooks go before any node is released, so neither can reach a page
  // that is being taken down.
  RemoveDynamicPageStep();
  DetachPageHooks();
  DetachKyModeHooks();
  engine::SetBrowserActionHandler(nullptr);
  ReleaseLanguagePopup();
  ReleaseSearchPage();
  ReleaseDateTimeDialog();
  ReleaseKyModePage();
  ReleaseFavorites();
  ReleaseAdvancedFrame();
  // It pointed to an action record of the frame just released.
  SavedFrameFocus = nullptr;
}

}  // namespace gui
