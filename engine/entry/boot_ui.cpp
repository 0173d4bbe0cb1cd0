#include "engine/entry/boot_ui.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_flow.h"
#include "engine/core/engine_state.h"
#include "engine/entry/entry.h"
#include "engine/post/logo.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "engine/post/progress_bar.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"

namespace engine {

namespace {

UiOverrideProtocol* gOverride;
UINT64 gOverrideGeneration;
DisabledMarkerSource gBootOrderMarkerSource;
DisabledMarkerSource gDriverOrderMarkerSource;
UINT16 gBootOrderMarker = 0xFFFF;
UINT16 gDriverOrderMarker = 0xFFFF;
// The engine's state is handed to the override unless it forwards the
// state itself (never, in this system).
BOOLEAN gStateForwarding = FALSE;

// The progress bar's three pixels live here, so setting a bar up again
// allocates nothing.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarBackground = {0, 0, 0, 0};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarBorder = {0xC0, 0xC0, 0xC0, 0};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gBarFill = {0xC0, 0xC0, 0xC0, 0};

bool HaveConsoleOut() { return fw::gSystemTable && fw::gSystemTable->ConOut; }

// ---------------------------------------------------------------------------
// The text-mode dialogs behind the forwarding members are not part of this
// build yet: each answers EFI_UNSUPPORTED.
EFI_STATUS TextMessageBox(const CHAR16*, const CHAR16*, UINT8, UINT8* selection) {
  if (selection) *selection = 0xFF;
  return EFI_UNSUPPORTED;
}

// ---------------------------------------------------------------------------
// Forwarding members: no console output gives EFI_NOT_READY; a present
// override takes the call unchanged; else the text dialog.

EFI_STATUS EFIAPI ShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->MessageBox) return gOverride->MessageBox(title, message, type, selection);
  return TextMessageBox(title, message, type, selection);
}

EFI_STATUS EFIAPI ShowInfoBox(const CHAR16* title, const CHAR16* message, UINTN timeout, EFI_EVENT* timer) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->InfoBox) return gOverride->InfoBox(title, message, timeout, timer);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ShowPostMenu(EFI_HII_HANDLE hii, UINT16 titleId, UINT16 legendId, BootUiMenuItem* items, UINTN count,
                               UINTN* selection) {
  if (!HaveConsoleOut() || gEngineState < kEngineBootFlow) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->Menu)
    return gOverride->Menu(hii, titleId, legendId, items, count, selection);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ShowMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* extraLine, UINTN style,
                                   UINTN type, const UINT16* optionIds, UINTN optionCount, const BootUiHotKey* hotKeys,
                                   UINTN hotKeyCount, UINTN* selection, EFI_INPUT_KEY* key) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->MessageBoxEx)
    return gOverride->MessageBoxEx(title, message, extraLine, style, type, optionIds, optionCount, hotKeys, hotKeyCount,
                                   selection, key);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ShowProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                                  UINTN percent, VOID** box, EFI_INPUT_KEY* key) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->ProgressBox)
    return gOverride->ProgressBox(action, title, message, legend, percent, box, key);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ShowTextEntry(EFI_HII_HANDLE hii, UINT16 titleId, TextEntryField* fields, UINTN count,
                                TextEntryValidator validator) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->TextEntry)
    return gOverride->TextEntry(hii, titleId, fields, count, validator);
  return EFI_UNSUPPORTED;
}

BootUiProtocol gBootUi = {
    RunBootFlow,            PrintPostLine,      PrintPostText,  DrawQuietBootText, ShowMessageBox,
    LeaveQuietBoot,         SetPostCursor,      GetPostCursor,  InitProgressBar,   AdvanceProgressBar,
    GetEngineState,         ShowInfoBox,        SetPostAttribute, ShowPostMenu,    ShowMessageBoxEx,
    ShowProgressBox,        GetPostAttribute,   ShowTextEntry,  InvalidateBootLogo,
};

BootLogoInvalidateProtocol gBootLogoInvalidate = {InvalidateBootLogo};

}  // namespace

BootUiProtocol* EngineBootUi() { return &gBootUi; }
BootLogoInvalidateProtocol* EngineBootLogoInvalidate() { return &gBootLogoInvalidate; }

// ---------------------------------------------------------------------------
// The override

void SetDisabledMarkerSources(DisabledMarkerSource bootOrder, DisabledMarkerSource driverOrder) {
  gBootOrderMarkerSource = bootOrder;
  gDriverOrderMarkerSource = driverOrder;
}

EFI_STATUS ConnectUiOverride() {
  if (gOverride && gOverrideGeneration != fw::BaseGeneration()) gOverride = nullptr;
  if (!gOverride) {
    if (!fw::gBootServices) return EFI_NOT_READY;
    EFI_GUID guid = kUiOverrideProtocolGuid;
    VOID* p = nullptr;
    EFI_STATUS status = fw::gBootServices->LocateProtocol(&guid, nullptr, &p);
    if (EFI_ERROR(status)) return status;
    if (!p) return EFI_NOT_FOUND;
    gOverride = static_cast<UiOverrideProtocol*>(p);
    gOverrideGeneration = fw::BaseGeneration();
  }
  gBootOrderMarker = gBootOrderMarkerSource ? gBootOrderMarkerSource() : 0xFFFF;
  gDriverOrderMarker = gDriverOrderMarkerSource ? gDriverOrderMarkerSource() : 0xFFFF;
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (UiOverrideSetDataItem set = gOverride->SetDataItem) {
    set(kUiItemHiiHandle, 1, EngineHiiHandleAddress(), nullptr);
    LanguageInfo** languages = nullptr;
    UINTN* count = nullptr;
    LanguageListAddresses(&languages, &count);
    set(kUiItemLanguages, 1, languages, count);
    set(kUiItemGraphicsOutput, 1, &gEngineGraphicsOutput, nullptr);
    if (!gStateForwarding) set(kUiItemEngineState, 1, nullptr, &gEngineState);
    set(kUiItemQuietBoot, 1, nullptr, &gQuietBootActive);
    set(kUiItemPostFlags, 1, nullptr, &gEnginePostFlags);
    set(kUiItemBootOrderMarker, 1, nullptr, &gBootOrderMarker);
    set(kUiItemDriverOrderMarker, 1, nullptr, &gDriverOrderMarker);
    UINT8** table = nullptr;
    UINTN* key = nullptr;
    BgrtAddresses(&table, &key);
    set(kUiItemBgrtTable, 1, nullptr, table);
    status = set(kUiItemBgrtKey, 1, nullptr, key);
  }
  if (gOverride->TakeTables) gOverride->TakeTables(fw::gImageHandle, fw::gSystemTable);
  return status;
}

// ---------------------------------------------------------------------------
// POST text

EFI_STATUS EFIAPI PrintPostLine(const CHAR16* text) {
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  return PrintPostWindowText(text, PostPrint::Line);
}

EFI_STATUS EFIAPI PrintPostText(const CHAR16* text, UINTN mode) {
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  if (mode != 1) return EFI_UNSUPPORTED;
  return PrintPostWindowText(text, PostPrint::Text);
}

EFI_STATUS EFIAPI DrawQuietBootText(const CHAR16* text, UINTN x, UINTN y, UINTN placement,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground, EFI_GRAPHICS_OUTPUT_BLT_PIXEL background) {
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  SelectGraphicsOutput();
  UINTN w = 0, h = 0;
  if (EFI_ERROR(LocateHiiProtocols()) || !gEngineGraphicsOutput || EFI_ERROR(GetScreenResolution(&w, &h)) ||
      !gQuietBootActive)
    return EFI_UNSUPPORTED;
  if (!text || !text[0]) return EFI_SUCCESS;
  UINTN width = 0, rowLength = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
  EFI_STATUS status = RenderStringToBitmap(text, foreground, background, &width, &bitmap, &rowLength);
  if (EFI_ERROR(status)) return status;
  DrawImageAtPlacement(bitmap, placement, width, kQuietBootTextHeight, static_cast<INT64>(x), static_cast<INT64>(y),
                       rowLength);
  fw::PoolFree(bitmap);
  return status;
}

EFI_STATUS EFIAPI LeaveQuietBoot() {
  if (!gPostMessagesEnabled || !gQuietBootActive) return EFI_UNSUPPORTED;
  SelectGraphicsOutput();
  if (!gEngineGraphicsOutput) return EFI_UNSUPPORTED;
  gQuietBootActive = 0;
  ClearGraphicsScreen(gEngineGraphicsOutput);
  MarkBgrtNotDisplayed();
  MarkRowsDirty(0, TextScreenRows() - 1);
  FlushTextScreen();
  RedrawPostScreen();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPostCursor(UINTN column, UINTN row) {
  if (column >= gScreenColumns || row >= gScreenRows) return EFI_UNSUPPORTED;
  gPostCursorColumn = column;
  gPostCursorRow = row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPostCursor(UINTN* column, UINTN* row) {
  if (!column || !row) return EFI_INVALID_PARAMETER;
  *column = fw::Min(gPostCursorColumn, gScreenColumns ? gScreenColumns - 1 : 0);
  *row = fw::Min(gPostCursorRow, gScreenRows ? gScreenRows - 1 : 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPostAttribute(UINTN attribute) {
  gPostAttribute = static_cast<UINT8>(attribute & 0xFF);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPostAttribute(UINT8* attribute) {
  if (!attribute) return EFI_INVALID_PARAMETER;
  *attribute = gPostAttribute;
  return EFI_SUCCESS;
}

UINT32 EFIAPI GetEngineState() { return static_cast<UINT32>(gEngineState); }

EFI_STATUS EFIAPI InvalidateBootLogo() {
  MarkBgrtNotDisplayed();
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The progress bar

EFI_STATUS EFIAPI InitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps) {
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->InitProgressBar)
    return gOverride->InitProgressBar(x, y, width, height, steps);
  if (steps == 0) return EFI_INVALID_PARAMETER;
  ProgressBarState* bar = EngineProgressBar();
  if (!bar) return EFI_NOT_READY;
  bar->BackgroundPixel = &gBarBackground;
  bar->BorderPixel = &gBarBorder;
  bar->FillPixel = &gBarFill;
  bar->X = x;
  bar->Y = y;
  bar->Height = height;
  bar->StepWidth = width / steps;
  bar->Width = steps * bar->StepWidth;
  bar->CurrentFill = 0;
  bar->Visible = 0;
  bar->Active = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AdvanceProgressBar() {
  if (!EFI_ERROR(ConnectUiOverride()) && gOverride->AdvanceProgressBar) return gOverride->AdvanceProgressBar();
  ProgressBarState* bar = EngineProgressBar();
  if (!bar || !bar->Active) return EFI_UNSUPPORTED;
  DrawProgressBar(bar);
  return EFI_SUCCESS;
}

ProgressBarState* EngineProgressBar() { return EngineTables().progressBar; }

void ShowProgressBarWithLogo() {
  ProgressBarState* bar = EngineProgressBar();
  if (!bar) return;
  bar->Visible = 1;
  if (bar->Active) AdvanceProgressBar();
}

void DrawProgressBar(ProgressBarState* bar) {
  if (!bar) return;
  bar->CurrentFill += bar->StepWidth;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  if (!bar->Active || !bar->Visible || !gop || bar->CurrentFill > bar->Width || bar->Width == 0 || bar->Height == 0)
    return;
  auto pixel = [](VOID* p, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& fallback) {
    return p ? *static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(p) : fallback;
  };
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL background = pixel(bar->BackgroundPixel, gBarBackground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL border = pixel(bar->BorderPixel, gBarBorder);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fill = pixel(bar->FillPixel, gBarFill);
  const UINTN x = bar->X, y = bar->Y, w = bar->Width, h = bar->Height;
  gop->Blt(gop, &background, EfiBltVideoFill, 0, 0, x, y, w, h, 0);
  if (bar->CurrentFill) gop->Blt(gop, &fill, EfiBltVideoFill, 0, 0, x, y, bar->CurrentFill, h, 0);
  const UINTN frame = fw::Min<UINTN>(2, fw::Min(w, h));
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y, w, frame, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y + h - frame, w, frame, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x, y, frame, h, 0);
  gop->Blt(gop, &border, EfiBltVideoFill, 0, 0, x + w - frame, y, frame, h, 0);
}

void ResetBootUiState() {
  gOverride = nullptr;
  gPostMessagesEnabled = TRUE;
  gBootOrderMarkerSource = nullptr;
  gDriverOrderMarkerSource = nullptr;
}

}  // namespace engine
