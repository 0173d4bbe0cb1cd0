// The engine's text screen: an off-screen buffer of character cells that
// every text-mode screen of the engine draws into (the text POST screen,
// message boxes and menus, the text boot menu, the text-mode pages), and
// one flush that copies it to the console's Simple Text Output.
//
// The flush compares the drawing buffer with a shadow copy of what the
// console already shows and sends only what changed, in runs of one
// attribute: unchanged rows cost two compares, each run one OutputString,
// unchanged heads and tails of more than 10 cells are not resent and the
// cursor moves only when a run does not continue where the last ended.
// The console's bottom-right cell is never written (the console would
// scroll).
//
// Cell (column c, row r) is index r x gScreenColumns + c. A double-width
// glyph takes its own cell and the one to its right; the right cell is
// never written by drawing and never sent. Rows and columns beyond the
// screen are ignored or clipped: no primitive writes outside the buffer.
//
// Colour sequences in drawn text: ESC '[' then up to eight digits and ';'
// then 'm'. The number ended by the first ';' sets the bright bit (0 or
// 1), the one ended by the second ';' the foreground by its ANSI code
// (30-37), the one ended by 'm' the background (40-47); a missing number
// leaves its part alone, an unknown code gives black. Each sequence
// starts again from the attribute given to the drawing call.
//
// Widths are text columns: GetStringWidth / 19.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kTextScreenMaxColumns = 100;
inline constexpr UINTN kTextScreenMaxRows = 31;
// The cells of the largest screen.
inline constexpr UINTN kTextScreenCells = kTextScreenMaxColumns * kTextScreenMaxRows;
// The buffer keeps one row more than the largest screen: the POST message
// window scrolls its rows in through the row just below the screen.
inline constexpr UINTN kTextScreenBufferCells = kTextScreenCells + kTextScreenMaxColumns;

// The four ASCII letters, in memory order.
inline constexpr UINT32 kTextScreenLive = 'S' | ('A' << 8) | ('C' << 16) | (UINT32('T') << 24);   // "SACT"
inline constexpr UINT32 kTextScreenSaved = 'S' | ('S' << 8) | ('A' << 16) | (UINT32('V') << 24);  // "SSAV"

struct TextScreenBuffer {
  UINT32 Signature;
  UINT8 Attributes[kTextScreenBufferCells];  // UEFI text attribute per cell
  CHAR16 Cells[kTextScreenBufferCells];
};

// Rows changed since the last flush; kNoDirtyRow in both means none.
inline constexpr UINTN kNoDirtyRow = 0xFFFF;

// The current text size (100 x 31 at load; 80 x 24 when the console's
// mode cannot be had). Read them freely; SetTextScreenSize is the one
// place that changes them.
extern UINTN gScreenColumns;
extern UINTN gScreenRows;
extern UINTN gDirtyFirstRow;
extern UINTN gDirtyLastRow;

// The size a console whose mode cannot be queried or matched is taken to
// have.
inline constexpr UINTN kTextScreenFallbackColumns = 80;
inline constexpr UINTN kTextScreenFallbackRows = 24;

// The size the primitives work with: gScreenColumns x gScreenRows held to
// 1..100 x 1..31.
UINTN TextScreenColumns();
UINTN TextScreenRows();

// Sets the text size, held to 1..100 x 1..31 (the buffer's screen).
void SetTextScreenSize(UINTN columns, UINTN rows);
// The console output's current text mode. Without a console output, or
// when its mode cannot be queried, *columns x *rows is the fallback 80 x
// 24 and the failure is returned (EFI_NOT_READY without a console).
EFI_STATUS QueryConsoleTextMode(UINTN* columns, UINTN* rows);

// The drawing buffer and the shadow of what the console shows (null
// before AllocateTextScreens).
TextScreenBuffer* TextScreen();
TextScreenBuffer* ShadowScreen();

// Frees and allocates both buffers: the shadow zeroed, the drawing buffer
// cleared (blanks, attribute 7). EFI_OUT_OF_RESOURCES leaves none.
EFI_STATUS AllocateTextScreens();
// Releases both buffers.
void FreeTextScreens();

// Widens the dirty range over rows first..last (either order).
void MarkRowsDirty(UINTN first, UINTN last);

// Buffer and screen.
void ClearTextScreenBuffer();
// Clears the buffer, then (when there is a console output) hides the
// cursor, sets attribute 7 and clears the console; marks every row dirty.
// The shadow is not touched.
void ClearTextScreen();
// A pool copy of the drawing buffer stamped "SSAV"; null when memory runs
// out.
TextScreenBuffer* SaveTextScreen();
// Puts a saved copy back and repaints the whole screen, then frees the
// copy. Null or a copy not stamped "SSAV" is ignored (and not freed).
void RestoreTextScreen(TextScreenBuffer* copy);
// Sends the dirty rows to the console and clears the dirty range.
void FlushTextScreen();
// The per-cell fallback of the flush (rows first..last).
void FlushTextRowsByCell(UINTN firstRow, UINTN lastRow);
// Records that the console was just cleared (blanks in attribute 7), so
// that the next flush repaints whatever the buffer holds there.
void NoteConsoleCleared();
// Resets the console output and selects its mode of exactly
// gScreenColumns x gScreenRows; without one (or when SetMode fails) the
// size becomes 80 x 24 and mode 0 is set. Returns the last SetMode status
// (EFI_NOT_READY without a console output).
EFI_STATUS SetConsoleModeToScreen();

// Fills the whole current mode of the engine's graphics output (null:
// nothing) with black in one Blt.
void ClearGraphicsScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics);

// Drawing (none of these flush; callers mark the rows they drew dirty).
// Draws text from (column, row) on; a text longer than the rest of the row
// goes on at the next row, and stops at the end of the screen. Attribute
// 0 keeps each cell's attribute. U+FFF0 and U+FFF1 take no cell.
void DrawStringAt(UINTN column, UINTN row, const CHAR16* text, UINT8 attribute);
// One character in attribute 0x0F at a cell index.
void PutCharAtCell(CHAR16 character, UINTN cellIndex);

enum TextAlignment : UINTN { kAlignCentre = 0, kAlignLeft = 1, kAlignRight = 2 };
// Draws text between columns left and right: right-aligned (2), centred
// (0; a text too wide starts at left, cut after right - left characters)
// or left-aligned (1).
void DrawAlignedString(UINTN left, UINTN right, UINTN row, UINTN alignment, const CHAR16* text, UINT8 attribute);
// A new pool text of the lines of text wrapped to width, each ended by LF;
// *lineCount (when asked) receives their number. Lines break at the last
// blank inside the width, else inside the word; every line takes at least
// one character. A colour sequence that was switched on carries over to
// the lines wrapped from its line. Null for null text or when memory runs
// out.
CHAR16* WordWrapText(const CHAR16* text, UINTN width, UINT16* lineCount);
// Wraps text to width and draws at most maxLines of its lines from
// (column, row) down.
void DrawWrappedText(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16* text, UINT8 attribute);
// The number of leading characters whose widths add up to no more than
// width.
UINTN CountCharsInWidth(const CHAR16* text, UINTN width);
// The same for the first `length` characters of a text.
UINTN CountCharsInWidthN(const CHAR16* text, UINTN length, UINTN width);
BOOLEAN IsWideGlyph(CHAR16 character);
// A single-line frame drawn over the cells' own attributes; nothing for a
// width below 2 or a height of 0.
void DrawBox(UINTN column, UINTN row, UINTN width, UINTN height);
// Blanks in one attribute; never covers the screen's last row or last
// column.
void FillScreenArea(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);
// A filled box, optionally framed and with a shadow two columns right and
// one row down.
void DrawFilledBox(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN frame, BOOLEAN shadow);

}  // namespace engine
