/*
 * Drives the browser: it builds the page objects, runs one input pass at a time and turns control
 * messages into page changes or variable writes. RunOnce draws the current page, takes one action
 * and offers it first to the application, for hot keys and pointer areas, then to the page, which
 * tries its frames and last treats Escape as leaving. Create must come first, as the message
 * handlers find the application through one shared pointer. The page table follows the engine's
 * page numbers, and RebuildPages deletes and remakes its objects, so pointers to pages, frames or
 * controls must not be kept across it.
 */
#include "engine/textapp/text_application.h"

#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/dynamic_forms.h"
#include "engine/forms/ifr_access.h"
#include "engine/security/hdd_security.h"
#include "engine/security/password_hash.h"
#include "engine/setup/save.h"
#include "engine/textapp/control_classes.h"
#include "engine/textui/popups.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/console_control.h"
#include "uefi/fwsetup/setup_service.h"

namespace engine {

namespace {

// Set by Create and cleared by the destructor. It does not own the object: the caller of Create
// deletes it.
UiApplication* gApplication;

// The kinds given to GoToPage: a move along the menu bar, and any other move between pages.
constexpr UINT32 kChangeTab = 1;
constexpr UINT32 kChangePage = 2;

// EFI_KEY codes of the lock keys (the key record's key-code field).
constexpr UINT32 kEfiKeyCapsLock = 31;
constexpr UINT32 kEfiKeyNumLock = 85;
constexpr UINT32 kEfiKeyScrollLock = 103;

// The ids belong to the engine's own strings, so the record must carry that handle; the members
// not set here stay zero.
MessageBoxRecord EngineRecord(UINT16 title, UINT16 text) {
  MessageBoxRecord record{};
  record.TitleStringId = title;
  record.MessageStringId = text;
  record.HiiHandle = OwnStrings();
  return record;
}

void GeneralHelp(UiApplication* app) {
  ShowEngineMessageBoxIds(fw::str::kStrGeneralHelp, fw::str::kStrGeneralHelpText, kMessageOk | kMessageLeftAligned);
  // The box was drawn over the page, so the next pass has to clear the buffer and draw all rows
  // again.
  app->MarkRedraw();
}
void PreviousValues(UiApplication* app) {
  LoadPreviousValues(TRUE);
  app->MarkRedraw();
}
void OptimizedDefaults(UiApplication* app) {
  MessageBoxRecord record =
      EngineRecord(fw::str::kStrLoadOptimizedDefaults, fw::str::kStrLoadOptimizedDefaultsQuestion);
  LoadDefaultValues(&gStdDefaultsCache, &record);
  app->MarkRedraw();
}
void SaveAndExit(UiApplication* app) {
  MessageBoxRecord record = EngineRecord(fw::str::kStrSaveAndExitSetup, fw::str::kStrSaveAndExitQuestion);
  // Leaving depends on SaveChanges returning TRUE; otherwise the browser goes on with the page
  // redrawn.
  if (SaveChanges(&record)) app->SetLeave(TRUE);
  app->MarkRedraw();
}

// A key must match in scan code, character and shift state. Function keys carry no character,
// hence the zero in the second column.
const TextHotKey kLegendKeys[] = {
    {SCAN_F1, 0, 0, GeneralHelp},
    {SCAN_F2, 0, 0, PreviousValues},
    {SCAN_F3, 0, 0, OptimizedDefaults},
    {SCAN_F4, 0, 0, SaveAndExit},
};

// IsHotKey has no application at hand, so the table in use is also kept here. A table given to
// Create is not copied and has to outlive the application; the destructor puts the legend's table
// back.
const TextHotKey* gHotKeys = kLegendKeys;
UINTN gHotKeyCount = sizeof kLegendKeys / sizeof kLegendKeys[0];

// The hot areas a click acts on (text cells, inclusive): the main area
// and the key legend of each screen size.
struct HotArea {
  UINT32 Left, Top, Right, Bottom;
  BOOLEAN KeyHelp;
};
const HotArea kHotAreas100[] = {{1, 3, 65, 28, FALSE}, {67, 16, 99, 28, TRUE}};
const HotArea kHotAreas80[] = {{1, 3, 52, 22, FALSE}, {54, 13, 78, 21, TRUE}};

UINT16 PageCountOfTables() {
  // The list starts with a 32-bit page count. No list gives 0, which RebuildPages reports as a
  // failure.
  const VOID* list = EngineTables().pageList;
  return list ? static_cast<UINT16>(*reinterpret_cast<const UINT32*>(list)) : 0;
}

}  // namespace

// Uses the same three-part match as UiApplication::HandleAction. The two must stay in step, or a
// key could be left to the application and then find no handler there.
BOOLEAN IsHotKey(const KeyRecord& key) {
  for (UINTN i = 0; i < gHotKeyCount; ++i)
    if (gHotKeys[i].ScanCode == key.ScanCode && gHotKeys[i].UnicodeChar == key.UnicodeChar &&
        ShiftStateMatches(key.KeyShiftState, gHotKeys[i].ShiftPattern))
      return TRUE;
  return FALSE;
}

// Holds back hot keys and page rebuilding while a control of the current page is being edited.
BOOLEAN CurrentPageEditing() {
  UiApplication* app = UiApplication::Current();
  return app && app->CurrentPage() && app->CurrentPage()->Editing();
}

// Looks only in the main frame of the current page and returns null when there is no application,
// page or match. The result is a borrowed pointer that the next RebuildPages makes invalid.
UiControl* FindPageControlObject(UINT16 kind, EFI_HII_HANDLE handle, UINT16 questionId) {
  UiApplication* app = UiApplication::Current();
  UiFrame* main = app && app->CurrentPage() ? app->CurrentPage()->FrameOfType(kFrameMain) : nullptr;
  for (UINTN i = 0; main && i < main->Count(); ++i) {
    UiControl* c = main->Control(i);
    if (c->Kind() == kind && c->Info().HiiHandle == handle && c->Info().QuestionId == questionId) return c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Control messages

EFI_STATUS OnGoToPageMessage(VOID*, UiControl* control, ControlMessage* message) {
  UiApplication* app = UiApplication::Current();
  if (!app || !message || message->Code != kMessageGoToPage) return EFI_UNSUPPORTED;
  // Taken before GoToPage changes it; the history needs the page the user came from.
  UINTN from = app->CurrentPageIndex();
  app->GoToPage(message->PageIndex(), kChangePage);
  // For an index without a page object GoToPage stays where it is and this call refuses the entry,
  // so position and history still agree.
  app->RecordPageVisit(from, message->PageIndex());
  // A REF to a question focuses it on the target page.
  UiPage* target = app->PageAt(message->PageIndex());
  UINT32 index = 0;
  // A target question of zero means a plain page link, and a question that cannot be found leaves
  // the focus as it is.
  if (target && control && control->Info().TargetQuestionId &&
      !EFI_ERROR(FindControlByQuestionId(message->PageIndex(), control->Info().TargetQuestionId, &index)))
    if (UiFrame* main = target->FrameOfType(kFrameMain)) main->FocusControl(index);
  return EFI_SUCCESS;
}

EFI_STATUS OnMenuBarPageMessage(VOID*, UiControl*, ControlMessage* message) {
  UiApplication* app = UiApplication::Current();
  if (!app || !message || message->Code != kMessageMenuBarPage) return EFI_UNSUPPORTED;
  app->GoToPage(message->PageIndex(), kChangeTab);
  // A tab starts with an empty history, so Escape there finds no previous page and offers to exit
  // instead of going back to the last tab.
  app->ClearPageHistory();
  return EFI_SUCCESS;
}

EFI_STATUS OnValueChangedMessage(VOID*, UiControl* control, ControlMessage* message) {
  if (!message || message->Code != kMessageValueChanged || !control) return EFI_UNSUPPORTED;
  if (message->VariableIndex >= VariableCount()) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = WriteVariableValue(message->VariableIndex, message->Offset, message->DataSize, message->Data);
  // Variable 1 is also passed to StoreVariableValue at once, and only after the first write has
  // succeeded.
  if (!EFI_ERROR(status) && message->VariableIndex == 1)
    StoreVariableValue(message->VariableIndex, message->Offset, message->DataSize, message->Data);
  // A failed write is not counted as a change.
  if (!EFI_ERROR(status)) NoteControlChanged(control->Info().Flags);
  return status;
}

EFI_STATUS OnPasswordMessage(VOID*, UiControl* control, ControlMessage* message) {
  if (!message || message->Code != kMessagePasswordChanged || !control) return EFI_UNSUPPORTED;
  if (message->VariableIndex >= VariableCount() || message->DataSize == 0) return EFI_INVALID_PARAMETER;
  const auto* text = static_cast<const CHAR16*>(message->Data);
  if (message->VariableIndex == kHddViewIndex) {
    // Drive passwords go to the selected drive, never into a variable; the
    // drive's answer is the result, and a refusal is said and not counted
    // as a change.
    EFI_STATUS status = ChangeHddPassword(&control->Info(), text, nullptr);
    if (EFI_ERROR(status)) {
      // EFI_NOT_FOUND is returned without a message; every other refusal shows the box.
      if (status != EFI_NOT_FOUND)
        ShowEngineMessageBoxIds(fw::str::kStrErrorTitle, fw::str::kStrInvalidPassword, kMessageOk);
      return status;
    }
    NoteControlChanged(control->Info().Flags);
    return EFI_SUCCESS;
  }
  UINTN size = message->DataSize;
  // Every copy is exactly `size` bytes, zeroed first, and zeroed again
  // before it is freed.
  auto* value = static_cast<UINT8*>(fw::PoolAllocZero(size + 2));
  if (!value) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = EFI_SUCCESS;
  if (IsEncodedPassword(&control->Info())) {
    // StorePasswordInField gets no size, so a question narrower than one encoded field is refused
    // before the call.
    if (size < kPasswordFieldSize) {
      status = EFI_BAD_BUFFER_SIZE;
    } else if (text && text[0]) {
      status = StorePasswordInField(text, value);
    }
  } else {
    auto* chars = reinterpret_cast<CHAR16*>(value);
    // An empty text copies nothing here, and the encoded branch skips hashing it, so in both forms
    // clearing a password writes `size` zero bytes.
    for (UINTN i = 0; text && text[i] && i < size / 2; ++i) chars[i] = text[i];
  }
  // The whole width is written, not just the text: with 20 bytes, "abc" gives 6 bytes and 14
  // zeros, which replaces the end of a longer old password.
  if (!EFI_ERROR(status)) status = WriteVariableValue(message->VariableIndex, message->Offset, size, value);
  fw::PoolFreeSecure(value, size + 2);
  if (!EFI_ERROR(status)) NoteControlChanged(control->Info().Flags);
  return status;
}

// ---------------------------------------------------------------------------
// Page

UiPage::~UiPage() {
  // Slots may be null when a frame could not be allocated; deleting null does nothing.
  for (UiFrame* frame : frames_) delete frame;
}

// Copies the header, so the page's index and parent can be read without going back to the table
// record, then makes one frame for each layout entry. SetTextFrameLayout must have chosen the
// layout before this runs.
EFI_STATUS UiPage::Initialize(const PageInfo* page) {
  if (!page) return EFI_INVALID_PARAMETER;
  // The 32-byte header, and the first offset only when the page has one.
  fw::MemCopy(&header_, page, sizeof header_);
  firstOffset_ = page->ControlCount ? PageControlOffsets(page)[0] : 0;
  const TextFrameLayout* layout = ActiveTextFrameLayout();
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < kFrameCount; ++i) {
    auto* frame = new UiFrame();
    // The slot stays null, which is why the loops over `frames_` test each entry.
    if (!frame) continue;
    frame->Initialize(layout[i], page->PageIndex);
    status = frame->Fill(page);
    frames_[i] = frame;
  }
  return status;
}

// The frames are stored in row order, which differs from their type numbers, so a type cannot be
// used as an index.
UiFrame* UiPage::FrameOfType(UINT32 type) const {
  for (UiFrame* frame : frames_)
    if (frame && frame->Type() == type) return frame;
  return nullptr;
}

BOOLEAN UiPage::Editing() const {
  for (UiFrame* frame : frames_)
    if (frame && frame->Focused() && frame->Focused()->Editing()) return TRUE;
  return FALSE;
}

EFI_STATUS UiPage::Draw() {
  UiFrame* main = FrameOfType(kFrameMain);
  UiFrame* help = FrameOfType(kFrameItemHelp);
  // While a control is being edited only its own frame is redrawn; the other frames and the help
  // text wait until the edit ends.
  if (main && main->Focused() && main->Focused()->Editing()) return main->Draw();
  // The item help shows the focused control's help.
  auto setHelp = [&] {
    if (!help) return;
    // Set to the empty text first, or a control without help would go on showing the help of the
    // one before it.
    help->SetTitleText(OwnStrings(), fw::str::kStrEmptyText);
    UiControl* focus = main ? main->Focused() : nullptr;
    // Two conditions: the frame must have a focused entry, and that control must itself hold the
    // focus.
    if (focus && focus->Focused()) {
      UINT16 id = ControlHelpId(*focus);
      if (id) help->SetTitleText(focus->Info().HiiHandle, id);
    }
  };
  if (UiFrame* title = FrameOfType(kFrameTitle)) title->SetTitleText(OwnStrings(), fw::str::kStrSetupTitle);
  if (UiFrame* keys = FrameOfType(kFrameKeyHelp)) keys->SetTitleText(OwnStrings(), fw::str::kStrKeyHelpLegend);
  // The main frame first: its focus decides the help text.
  if (main) main->Draw();
  setHelp();
  for (UiFrame* frame : frames_)
    if (frame && frame != main) frame->Draw();
  return EFI_SUCCESS;
}

EFI_STATUS UiPage::HandleAction(InputAction& action) {
  UiApplication* app = UiApplication::Current();
  EFI_STATUS status = EFI_UNSUPPORTED;
  // Frames by type, the main list first.
  for (UINT32 type = kFrameMain; type <= kFrameBottom && status != EFI_SUCCESS; ++type) {
    UiFrame* frame = FrameOfType(type);
    if (frame) status = frame->HandleAction(action);
  }
  if (status != EFI_SUCCESS && action.kind == InputKind::Key) {
    // A modal page drops keys its frames did not take, so Escape cannot leave it here.
    if (IsPageModal(header_.PageIndex)) {
      action.ClearAction();
      return EFI_UNSUPPORTED;
    }
    // Reached only when no frame used the key, so a control can keep Escape for itself.
    if (MapKeyToAction(action.key) == KeyAction::Escape && app) status = app->LeaveCurrentPage();
  }
  return status;
}

// ---------------------------------------------------------------------------
// Application

UiApplication* UiApplication::Current() { return gApplication; }

UiApplication* UiApplication::Create(const TextHotKey* hotKeys, UINTN hotKeyCount) {
  if (gApplication) return nullptr;
  auto* app = new UiApplication();
  if (!app) return nullptr;
  gApplication = app;
  if (EFI_ERROR(app->Initialize(hotKeys, hotKeyCount))) {
    // The destructor also clears the shared pointer set above, so Create can be tried again after
    // a failure.
    delete app;
    return nullptr;
  }
  return app;
}

UiApplication::~UiApplication() {
  FreePages();
  fw::PoolFree(history_);
  if (gApplication == this) gApplication = nullptr;
  gHotKeys = kLegendKeys;
  gHotKeyCount = sizeof kLegendKeys / sizeof kLegendKeys[0];
}

// With the count at zero CurrentPage returns null, but `current_` keeps its value, which lets
// RebuildPages return to the same page.
void UiApplication::FreePages() {
  for (UINTN i = 0; i < pageCount_; ++i) delete pages_[i];
  fw::PoolFreeAndNull(pages_);
  pageCount_ = 0;
}

EFI_STATUS UiApplication::AddPage(const PageInfo* page) {
  auto* grown =
      static_cast<UiPage**>(fw::PoolRealloc(pages_, pageCount_ * sizeof(UiPage*), (pageCount_ + 1) * sizeof(UiPage*)));
  if (!grown) return EFI_OUT_OF_RESOURCES;
  pages_ = grown;
  // The slot is null until a page is fully built, so a failure below never leaves a pointer to a
  // deleted object.
  pages_[pageCount_] = nullptr;
  // A page without a handle (the root page, a removed one) has no object.
  UINTN handle = page ? reinterpret_cast<UINTN>(page->HiiHandle) : 0;
  if (handle && handle != 0xFFFF) {
    auto* object = new UiPage();
    if (!object) {
      // The empty slot is still counted, so the pages added after it keep their engine page
      // numbers.
      ++pageCount_;
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = object->Initialize(page);
    // EFI_UNSUPPORTED does not reject the page: it is kept with whatever its frames could make.
    if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) {
      delete object;
      ++pageCount_;
      return status;
    }
    pages_[pageCount_] = object;
  }
  ++pageCount_;
  return EFI_SUCCESS;
}

EFI_STATUS UiApplication::RebuildPages() {
  FreePages();
  // Must precede AddPage, since each page reads the active layout while it builds its frames.
  SetTextFrameLayout();
  UINT16 count = PageCountOfTables();
  if (count == 0) return EFI_OUT_OF_RESOURCES;
  for (UINT16 i = 0; i < count; ++i) {
    PageInfo* page = nullptr;
    // A record that cannot be read is added as null to hold its place in the numbering.
    AddPage(EFI_ERROR(GetPageInfo(i, &page)) ? nullptr : page);
  }
  // The user stays on the current page if it still has an object. Otherwise, with slot 0 empty and
  // page 1 having parent 0, the search settles on 1.
  if (!CurrentPage()) {
    // The first tab: the first top page that has an object.
    current_ = 0;
    for (UINTN i = 0; i < pageCount_; ++i)
      if (pages_[i] && pages_[i]->ParentPageIndex() == 0) {
        current_ = i;
        break;
      }
  }
  redraw_ = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS UiApplication::Initialize(const TextHotKey* hotKeys, UINTN hotKeyCount) {
  input_ = EngineInputAction();
  if (!input_) return EFI_OUT_OF_RESOURCES;
  // The browser shows on the text console, in the text screen's size.
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (!EFI_ERROR(LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control)))
    control->SetMode(control, EfiConsoleControlScreenText);
  SetConsoleModeToScreen();
  if (hotKeys && hotKeyCount) {
    gHotKeys = hotKeys;
    gHotKeyCount = hotKeyCount;
  }
  // The application works from the same table as IsHotKey, whether it came from the caller or is
  // the legend's.
  hotKeys_ = gHotKeys;
  hotKeyCount_ = gHotKeyCount;
  // This value is beyond any page count, so CurrentPage is null and RebuildPages picks the first
  // tab.
  current_ = ~static_cast<UINTN>(0);
  return RebuildPages();
}

// An index without a page object leaves the current page in place; the redraw is requested either
// way.
void UiApplication::GoToPage(UINTN index, UINT32 kind) {
  if (index < pageCount_ && pages_[index]) current_ = index;
  redraw_ = TRUE;
  pageChangeKind_ = kind;
}

// Keeps the path from the first page to the current one. Going from 1 to 4 and then to 7 gives 1,
// 4, 7; returning to 4 cuts it to 1, 4. No page appears twice, so GetPreviousPage finds at most
// one match.
EFI_STATUS UiApplication::RecordPageVisit(UINTN from, UINTN to) {
  if (from == to) return EFI_SUCCESS;
  if (to >= pageCount_ || !pages_[to]) return EFI_ABORTED;
  // A page visited before cuts the history back to it.
  for (UINTN i = 0; i < historyCount_; ++i)
    if (history_[i] == to) {
      historyCount_ = i + 1;
      return EFI_SUCCESS;
    }
  // The first visit also records where it started, or the first page entered would have no
  // previous page.
  if (historyCount_ == 0) {
    if (historyCapacity_ == 0) {
      history_ = static_cast<UINT16*>(fw::PoolAlloc((pageCount_ + 20) * sizeof(UINT16)));
      if (!history_) return EFI_OUT_OF_RESOURCES;
      historyCapacity_ = pageCount_ + 20;
    }
    history_[historyCount_++] = static_cast<UINT16>(from);
  }
  // Room is made before the entry is written. With 10 pages the array starts at 30 entries and
  // grows by 20; if that fails, the old array stays in use.
  if (historyCount_ + 1 > historyCapacity_) {
    auto* grown = static_cast<UINT16*>(
        fw::PoolRealloc(history_, historyCapacity_ * sizeof(UINT16), (historyCapacity_ + 20) * sizeof(UINT16)));
    if (!grown) return EFI_OUT_OF_RESOURCES;
    history_ = grown;
    historyCapacity_ += 20;
  }
  history_[historyCount_++] = static_cast<UINT16>(to);
  return EFI_SUCCESS;
}

EFI_STATUS UiApplication::GetPreviousPage(UINTN page, UINTN* previous) const {
  // Starts at 1 because the first entry has nothing before it; asking for that page gives
  // EFI_NOT_FOUND.
  for (UINTN i = 1; i < historyCount_; ++i)
    if (history_[i] == page) {
      *previous = history_[i - 1];
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

void UiApplication::ClearPageHistory() {
  fw::PoolFreeAndNull(history_);
  // The capacity is reset with the array, which makes the next visit allocate a new one.
  historyCount_ = historyCapacity_ = 0;
}

EFI_STATUS UiApplication::LeaveCurrentPage() {
  UiPage* page = CurrentPage();
  if (!page) return EFI_ABORTED;
  UINTN from = current_;
  UINTN previous = 0;
  // Parent 0 or a page that is its own parent marks a top page. Even there a recorded previous
  // page wins, so a link from elsewhere is followed back before exit is offered.
  if (page->ParentPageIndex() == 0 || page->ParentPageIndex() == page->PageIndex()) {
    // A top page: Escape leaves setup, as the legend's "ESC: Exit" says.
    if (EFI_ERROR(GetPreviousPage(current_, &previous)) || !PageAt(previous)) {
      leave_ = ExitWithoutSaving(TRUE);
      redraw_ = TRUE;
      return EFI_SUCCESS;
    }
  } else {
    // A failed consistency check keeps the user on the page; the key still counts as handled.
    if (CheckInconsistentIf(page->PageIndex())) return EFI_SUCCESS;
    // Without a usable history the parent is the way out of a subpage.
    if (EFI_ERROR(GetPreviousPage(current_, &previous)) || !PageAt(previous)) previous = page->ParentPageIndex();
  }
  if (UiFrame* main = page->FrameOfType(kFrameMain)) {
    main->ScrollPageUp();
    // The list is brought back to its top for the next visit. The guard limits the calls to the
    // number of controls should scrolling stop short of the first one.
    for (UINTN guard = 0; main->FirstVisible() != 0 && guard < main->Count(); ++guard) main->ScrollPageUp();
  }
  GoToPage(previous, kChangePage);
  // The page returned to is normally in the history already, so this drops the page just left: 1,
  // 4, 7 becomes 1, 4.
  RecordPageVisit(from, current_);
  return EFI_SUCCESS;
}

BOOLEAN UiApplication::HotClick(InputAction& action) {
  UiPage* page = CurrentPage();
  if (action.kind != InputKind::Pointer || !page || IsPageModal(page->PageIndex())) return FALSE;
  const HotArea* areas = nullptr;
  UINTN count = 0;
  // The areas exist only for these two screen sizes; with any other the count stays 0 and no click
  // is taken.
  if (TextScreenColumns() == 100 && TextScreenRows() == 31) areas = kHotAreas100, count = 2;
  if (TextScreenColumns() == 80 && TextScreenRows() == 24) areas = kHotAreas80, count = 2;
  UINT32 c = action.pointer.Column, r = action.pointer.Row;
  for (UINTN i = 0; i < count; ++i) {
    const HotArea& a = areas[i];
    if (c < a.Left || c > a.Right || r < a.Top || r > a.Bottom) continue;
    KeyAction what = MapPointerToAction(&action.pointer);
    if (!a.KeyHelp) {
      // The pointer's Escape in the main area: Exit Without Saving.
      if (what != KeyAction::Escape) return FALSE;
      leave_ = ExitWithoutSaving(TRUE);
    } else {
      if (what != KeyAction::Enter) return FALSE;
      // The lines call the legend's own actions, whatever hot key table is in use. A click on
      // another line of the area does nothing but is still used up.
      UINTN line = r - a.Top;
      if (line == 4) GeneralHelp(this);
      if (line == 5) PreviousValues(this);
      if (line == 6) OptimizedDefaults(this);
      if (line == 7) SaveAndExit(this);
      if (line == 8) LeaveCurrentPage();
    }
    redraw_ = TRUE;
    action.ClearAction();
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS UiApplication::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Key) {
    for (UINTN i = 0; i < hotKeyCount_; ++i) {
      const TextHotKey& k = hotKeys_[i];
      if (k.ScanCode != action.key.ScanCode || k.UnicodeChar != action.key.UnicodeChar ||
          !ShiftStateMatches(action.key.KeyShiftState, k.ShiftPattern))
        continue;
      // A control editing keeps its keys.
      if (CurrentPageEditing()) break;
      // An entry without a handler still uses up its key.
      if (k.Handler) k.Handler(this);
      action.ClearAction();
      return EFI_SUCCESS;
    }
  }
  if (HotClick(action)) return EFI_SUCCESS;
  // The lock keys, and keys of neither scan code nor character, are
  // never left unhandled.
  if (action.kind == InputKind::Key) {
    UINT32 code = action.key.PhysicalKey;
    if (code == kEfiKeyCapsLock || code == kEfiKeyNumLock || code == kEfiKeyScrollLock ||
        (action.key.ScanCode == 0 && action.key.UnicodeChar == 0))
      return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS UiApplication::RunOnce() {
  // One rebuild is tried when there is no current page; if that finds none either, the caller gets
  // EFI_NOT_FOUND.
  if (!CurrentPage()) {
    RebuildPages();
    if (!CurrentPage()) return EFI_NOT_FOUND;
  }
  // Clearing the buffer removes what the last page or a message box left, and marking every row
  // makes the flush send them all.
  if (redraw_) {
    ClearTextScreenBuffer();
    MarkRowsDirty(0, TextScreenRows() - 1);
    redraw_ = FALSE;
    pageChangeKind_ = 0;
  }
  CurrentPage()->Draw();
  FlushTextScreen();
  if (EFI_ERROR(input_->GetAction())) return EFI_NOT_READY;
  EFI_STATUS status = HandleAction(*input_);
  // The page is looked up again after the application has had the action, and gets it only if it
  // was not handled and not cleared.
  if (status != EFI_SUCCESS && input_->kind != InputKind::None) status = CurrentPage()->HandleAction(*input_);
  input_->ClearAction();
  // Form sets that changed meanwhile are applied between two passes, never
  // while a control edits; the pages are then made again from the tables.
  if (gPackageNotifyPending && !CurrentPageEditing()) {
    ApplyPackageNotifications();
    // Deletes the page objects, so it waits until the page's HandleAction has returned.
    RebuildPages();
  }
  return status;
}

}  // namespace engine
