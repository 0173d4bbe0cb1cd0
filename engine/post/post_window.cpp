/*
 * Keeps a scrolling window of message lines inside the shared text screen buffer and brings it to
 * the console. Lines printed early stay in the buffer until RedrawPostScreen has cleared the
 * console, drawn the small logo and called PlacePostWindow, which moves them below the logo; after
 * that each print flushes its rows. Window and cursor are absolute screen positions, and since the
 * screen size can change, HoldWindow clamps the window again before it is used. The periodic key
 * timer is also created here.
 */
#include "engine/post/post_window.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/consoles.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/post/bgrt.h"
#include "uefi/board/console_control.h"

namespace engine {

// Tested by the protocol members only. PrintPostWindowText does not look at it, so the engine's
// own sign-on is stored even when messages are off.
UINT8 gPostMessagesEnabled = 1;

UINTN gPostWindowLeft = 0;
// One past the last column, so right minus left is the width.
UINTN gPostWindowRight = kTextScreenMaxColumns;
UINTN gPostWindowTop = 0;
// Inclusive, unlike the right edge: scrolling blanks this row. With 25 rows it is normally 25, the
// hidden row just below the visible ones from which blanks scroll in.
UINTN gPostWindowBottom = kTextScreenMaxRows;
UINTN gPostCursorRow = 0;
UINTN gPostCursorColumn = 0;
UINT8 gPostAttribute = EFI_LIGHTGRAY;
// While this is FALSE, prints are not flushed. The first PlacePostWindow sets it, and nothing here
// clears it again.
BOOLEAN gPostWindowPlaced = FALSE;
EFI_EVENT gPostKeyTimer = nullptr;

namespace {

constexpr CHAR16 kBlank = u' ';
constexpr UINT8 kBlankAttribute = EFI_LIGHTGRAY;
constexpr UINTN kGlyphHeight = 19;          // pixels of one text row
constexpr UINT64 kPostKeyPeriod = 5000000;  // 0.5 s in 100 ns units

PostLogoDrawer gLogoDrawer;

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleOut() { return fw::gSystemTable ? fw::gSystemTable->ConOut : nullptr; }

// Holds the window inside the screen's columns and inside the buffer's
// rows at the current width (the scroll-in row included).
void HoldWindow() {
  UINTN columns = TextScreenColumns();
  UINTN bufferRows = kTextScreenBufferCells / columns;
  // Each upper edge is clamped before the lower one that is held to it. Otherwise left could end
  // up beyond right, and the unsigned width in ScrollPostWindow would wrap round.
  gPostWindowRight = fw::Min(gPostWindowRight, columns);
  gPostWindowLeft = fw::Min(gPostWindowLeft, gPostWindowRight);
  gPostWindowBottom = fw::Min(gPostWindowBottom, bufferRows - 1);
  gPostWindowTop = fw::Min(gPostWindowTop, gPostWindowBottom);
}

void BlankCells(TextScreenBuffer* s, UINTN first, UINTN end) {
  for (UINTN i = first; i < end && i < kTextScreenBufferCells; ++i) {
    s->Cells[i] = kBlank;
    s->Attributes[i] = kBlankAttribute;
  }
}

}  // namespace

void SetPostLogoDrawer(PostLogoDrawer drawer) { gLogoDrawer = drawer; }

void ResetPostWindow(UINTN columns, UINTN rows) {
  gPostWindowLeft = 0;
  gPostWindowRight = columns;
  gPostWindowTop = 0;
  gPostWindowBottom = rows;
  gPostCursorRow = 0;
  gPostCursorColumn = 0;
  // Clamps to the current screen size, so a caller that changes the size must do that first or the
  // new edges are cut to the old one.
  HoldWindow();
}

void ScrollPostWindow() {
  TextScreenBuffer* s = TextScreen();
  if (!s) return;
  HoldWindow();
  UINTN columns = TextScreenColumns();
  UINTN width = gPostWindowRight - gPostWindowLeft;
  // Runs from the top down, so each row is read before it is overwritten. With top 5 and bottom
  // 25, rows 5 to 24 take the contents of 6 to 25, and then 25 is blanked. Only the window's
  // columns move; the cursor and the flush are left to the caller.
  for (UINTN row = gPostWindowTop; row < gPostWindowBottom; ++row) {
    UINTN to = row * columns + gPostWindowLeft;
    UINTN from = to + columns;
    fw::MemCopy(s->Cells + to, s->Cells + from, width * sizeof(CHAR16));
    fw::MemCopy(s->Attributes + to, s->Attributes + from, width);
  }
  UINTN last = gPostWindowBottom * columns + gPostWindowLeft;
  for (UINTN i = 0; i < width; ++i) s->Cells[last + i] = kBlank;
}

// A Line print stays within the window's right edge and leaves the cursor at the start of the next
// row. A Text print uses the full screen width and leaves the cursor behind the last character.
EFI_STATUS PrintPostWindowText(const CHAR16* text, PostPrint mode) {
  if (!text) return EFI_INVALID_PARAMETER;
  HoldWindow();
  const bool line = mode == PostPrint::Line;
  const UINTN columns = TextScreenColumns();
  const INTN rows = static_cast<INTN>(TextScreenRows());

  if (line && gPostCursorRow > gPostWindowBottom) {
    ScrollPostWindow();
    gPostCursorRow = gPostWindowBottom;
    gPostCursorColumn = gPostWindowLeft;
  }
  UINTN length = EngineStrLen(text);
  // No piece is longer than the whole text, so this one buffer serves every row.
  auto* segment = static_cast<CHAR16*>(fw::PoolAlloc((length + 1) * sizeof(CHAR16)));
  if (!segment) return EFI_OUT_OF_RESOURCES;

  UINTN start = gPostCursorColumn;
  // Start row and line offset. Scrolling moves the start row up, so it may
  // go below 0 while the current row r + n stays on the screen.
  INTN r = static_cast<INTN>(gPostCursorRow);
  INTN n = 0;
  const CHAR16* p = text;
  for (;;) {
    const CHAR16* stop = p;
    while (*stop && *stop != CHAR_CARRIAGE_RETURN && *stop != CHAR_LINEFEED) ++stop;
    UINTN segmentLength = static_cast<UINTN>(stop - p);
    UINTN bound = line ? gPostWindowRight : columns;
    UINTN room = bound > start ? bound - start : 0;
    UINTN fits = CountCharsInWidthN(p, segmentLength, room);
    // A row always takes at least one character, so that a glyph wider
    // than the whole row cannot stop the text.
    if (fits == 0 && segmentLength > 0 && start == 0) fits = 1;
    // If not even one character fits behind the cursor, the text wraps and the next pass starts at
    // column 0, where one is always taken. So the loop cannot stall.
    bool wrap = fits < segmentLength;
    if (line && r + n >= rows) {
      ScrollPostWindow();
      // Keeps r + n on the last row. With 25 rows, r = 24 and n = 1 give 25, so the window scrolls
      // and r becomes 23; at n = 29 it would be -5.
      r = rows - n - 1;
    }
    if (fits) {
      fw::MemCopy(segment, p, fits * sizeof(CHAR16));
      segment[fits] = 0;
      DrawStringAt(start, static_cast<UINTN>(r + n), segment, gPostAttribute);
    }
    gPostCursorColumn = start + fits;
    p += fits;
    if (!wrap && *p == 0) break;
    if (wrap) {
      ++n;
    } else if (*p == CHAR_CARRIAGE_RETURN) {
      ++p;
      if (*p == CHAR_LINEFEED) {  // CR LF: the next line
        ++p;
        ++n;
      }       // a lone CR: column 0 of the same line
    } else {  // LF
      ++p;
      ++n;
    }
    start = 0;
    gPostCursorColumn = 0;
    // The break has already been counted: "A" with a line feed, printed as a line in row 3, ends
    // in row 4 and leaves the cursor in row 5.
    if (*p == 0) break;  // the text ended right after a line break
  }
  fw::PoolFree(segment);

  UINTN lastRow = static_cast<UINTN>(r + n);
  if (gPostWindowPlaced) {
    // Starts at the top of the window, not at the first row printed, because scrolling may have
    // moved every row.
    MarkRowsDirty(gPostWindowTop, lastRow);
    FlushTextScreen();
  }
  if (line) {
    gPostCursorColumn = gPostWindowLeft;
    // May be one past the last row: a line in row 24 of 25 leaves 25, and the next print scrolls
    // first. The last line thus stays in place until there is something to follow it.
    gPostCursorRow = fw::Min<UINTN>(lastRow + 1, static_cast<UINTN>(rows));
  } else {
    // A column equal to the width is kept, and the next print then wraps by itself. At 80 columns
    // 80 stays, while 81 becomes 1.
    if (gPostCursorColumn > columns) gPostCursorColumn %= columns;
    gPostCursorRow = lastRow;
    if (gPostCursorRow > gPostWindowBottom) {
      ScrollPostWindow();
      gPostCursorRow = gPostWindowBottom;
    }
  }
  return EFI_SUCCESS;
}

void PlacePostWindow(UINTN topRow) {
  HoldWindow();
  TextScreenBuffer* s = TextScreen();
  const UINTN columns = TextScreenColumns();
  const UINTN rows = TextScreenRows();
  // The rows are moved only the first time; later calls just draw the window again where it is.
  if (!gPostWindowPlaced && s) {
    topRow = fw::Min(topRow, rows);
    gPostCursorRow = fw::Clamp(gPostCursorRow, gPostWindowTop, rows);
    UINTN used = gPostCursorRow - gPostWindowTop;
    UINTN room = rows - topRow;
    // For example, with 25 rows, a logo of 5 and 22 rows printed, the room is 20: the 2 oldest
    // rows are blanked and the other 20 move to rows 5 to 24.
    if (used >= room) {
      // The oldest rows that would not fit are dropped.
      UINTN dropped = used - room;
      BlankCells(s, gPostWindowTop * columns, (gPostWindowTop + dropped) * columns);
      gPostWindowTop += dropped;
    }
    if (topRow != gPostWindowTop) {
      UINTN from = gPostWindowTop * columns;
      UINTN to = topRow * columns;
      UINTN count = (gPostCursorRow - gPostWindowTop) * columns;
      // Old and new place overlap when the shift is smaller than the block, hence MemMove. For the
      // same reason only the uncovered part is blanked: rows 0 to 9 moved down by 5 leave just
      // rows 0 to 4 to clear.
      fw::MemMove(s->Cells + to, s->Cells + from, count * sizeof(CHAR16));
      fw::MemMove(s->Attributes + to, s->Attributes + from, count);
      // The source cells the rows left become blanks.
      if (to > from)
        BlankCells(s, from, fw::Min(from + count, to));
      else
        BlankCells(s, fw::Max(to + count, from), from + count);
      // Uses the old top, so it must come before the next line.
      gPostCursorRow = gPostCursorRow - gPostWindowTop + topRow;
      gPostWindowTop = topRow;
    }
    gPostWindowBottom = fw::Min(gPostWindowBottom, rows);
    gPostWindowRight = fw::Min(gPostWindowRight, columns);
    HoldWindow();
  }
  gPostWindowPlaced = TRUE;
  // The cursor row itself holds no text yet. Without this test an empty window at row 0 would make
  // the row below wrap round.
  if (gPostWindowTop < gPostCursorRow) {
    MarkRowsDirty(gPostWindowTop, gPostCursorRow - 1);
    FlushTextScreen();
  }
}

// Packs the rows above the cursor for a narrower screen; what lies beyond the new width is cut
// off, not wrapped. From 100 to 80 columns row 1 moves from cell 100 to cell 80. Going upwards, no
// row is overwritten before it has been moved.
void ReflowTextScreen(UINTN newColumns) {
  TextScreenBuffer* s = TextScreen();
  UINTN columns = TextScreenColumns();
  if (!s || newColumns == 0 || newColumns >= columns) return;
  UINTN rows = fw::Min(gPostCursorRow, TextScreenRows());
  for (UINTN i = 0; i < rows; ++i) {
    fw::MemMove(s->Cells + i * newColumns, s->Cells + i * columns, newColumns * sizeof(CHAR16));
    fw::MemMove(s->Attributes + i * newColumns, s->Attributes + i * columns, newColumns);
  }
  // The cells freed at the end are blanked: 3 rows packed from 100 to 80 columns leave cells 240
  // to 299.
  for (UINTN i = rows * newColumns; i < rows * columns; ++i) s->Cells[i] = kBlank;
}

void RedrawPostScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOut();
  if (!out) return;
  // A state beyond graphical setup is kept, so the test for booting further down still sees it.
  if (gEngineState <= kEngineGraphicalSetup) gEngineState = kEngineTextPost;
  EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
  if (!EFI_ERROR(LocateProtocolAs(kEfiConsoleControlProtocolGuid, &control)))
    control->SetMode(control, EfiConsoleControlScreenText);

  UINTN columns = 0, rows = 0;
  if (EFI_ERROR(QueryConsoleTextMode(&columns, &rows)))
    SetTextScreenSize(columns, rows);
  else if (columns > gScreenColumns && rows > gScreenRows)
    SetConsoleModeToScreen();
  out->EnableCursor(out, FALSE);
  out->SetAttribute(out, kBlankAttribute);
  out->ClearScreen(out);
  NoteConsoleCleared();

  // With the boot menu or a boot under way the console is left blank: no logo, messages or redraw
  // hook.
  if (gEngineState == kEngineBootMenuRequest || gEngineState == kEngineBooting) {
    MarkBgrtNotDisplayed();
    return;
  }

  UINTN topRow = 0;
  bool logo = false;
  UINTN height = 0;
  if (gLogoDrawer && !EFI_ERROR(gLogoDrawer(&height))) {
    logo = true;
    MarkBgrtNotDisplayed();
    // Rounded up so that text never covers the logo's last pixels: 38 pixels take 2 rows of 19, 40
    // take 3.
    topRow = (height + kGlyphHeight - 1) / kGlyphHeight;
  }
  // The console is cleared once more, unless that would wipe the logo just
  // drawn (the console shows nothing else yet).
  if (!logo) {
    out->ClearScreen(out);
    NoteConsoleCleared();
  }
  out->EnableCursor(out, FALSE);
  PlacePostWindow(topRow);
  CallHook(HookId::PostScreenRedrawHook, &DoNothing);
}

EFI_STATUS StartPostKeyTimer() {
  // An existing timer is kept, so repeated calls do no harm.
  if (gPostKeyTimer) return EFI_SUCCESS;
  EFI_STATUS status =
      CreateTimerEvent(&gPostKeyTimer, &RunPostKeyHook, nullptr, TimerPeriodic, kPostKeyPeriod, TPL_CALLBACK);
  if (EFI_ERROR(status)) return status;
  // Signalled at once, so that the first poll need not wait half a second. If the caller runs at
  // TPL_CALLBACK, the poll comes after it has lowered its level.
  fw::gBootServices->SignalEvent(gPostKeyTimer);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The POST text members of the boot-UI protocol

EFI_STATUS EFIAPI PrintPostLine(const CHAR16* text) {
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  return PrintPostWindowText(text, PostPrint::Line);
}

EFI_STATUS EFIAPI PrintPostText(const CHAR16* text, UINTN mode) {
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HaveConsoleOut()) return EFI_NOT_READY;
  // Only mode 1 is accepted.
  if (mode != 1) return EFI_UNSUPPORTED;
  return PrintPostWindowText(text, PostPrint::Text);
}

EFI_STATUS EFIAPI SetPostCursor(UINTN column, UINTN row) {
  // Checked against the whole screen, not the window, so text can be placed outside the window.
  if (column >= gScreenColumns || row >= gScreenRows) return EFI_UNSUPPORTED;
  gPostCursorColumn = column;
  gPostCursorRow = row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPostCursor(UINTN* column, UINTN* row) {
  // Each value is held to the last column or row, since the cursor may stand one past it: row 25
  // of a 25-row screen is reported as 24, which SetPostCursor accepts.
  if (!column || !row) return EFI_INVALID_PARAMETER;
  *column = fw::Min(gPostCursorColumn, gScreenColumns ? gScreenColumns - 1 : 0);
  *row = fw::Min(gPostCursorRow, gScreenRows ? gScreenRows - 1 : 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPostAttribute(UINTN attribute) {
  // Only the low byte is kept: 0x10F is stored as 0x0F.
  gPostAttribute = static_cast<UINT8>(attribute & 0xFF);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPostAttribute(UINT8* attribute) {
  if (!attribute) return EFI_INVALID_PARAMETER;
  *attribute = gPostAttribute;
  return EFI_SUCCESS;
}

}  // namespace engine
