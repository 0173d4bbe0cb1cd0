// The POST message window: the lines that other firmware modules print
// during POST (BootUiProtocol members 1 and 2) are kept in a scrolling
// window inside the text screen buffer, with a cursor of its own, so that
// they survive mode changes and can be shown again below the small POST
// logo when the quiet-boot logo is left. Also the redraw of the text POST
// screen and the start of the POST key-poll timer.
//
// Until the window is placed for the first time (PlacePostWindow, run by
// RedrawPostScreen) printing only fills the buffer; from then on every
// print is flushed at once.
//
// The window's rows, the scroll-in row PostWindowBottom included, always
// lie inside the text screen buffer at the current gScreenColumns (the
// buffer has one spare row below the largest screen for it), and its
// columns inside the screen; every operation here first holds the window
// to that.
#pragma once

#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

namespace engine {

extern UINTN gPostWindowLeft;   // always 0
extern UINTN gPostWindowRight;  // exclusive column bound (100 at load)
extern UINTN gPostWindowTop;
extern UINTN gPostWindowBottom;  // the row that scrolls in (31 at load)
extern UINTN gPostCursorRow;
extern UINTN gPostCursorColumn;
extern UINT8 gPostAttribute;  // attribute of POST text (light grey at load)
extern BOOLEAN gPostWindowPlaced;
// Lines of other modules are accepted (boot-UI members 1 and 2) while set;
// the boot flow clears it while setup runs.
extern UINT8 gPostMessagesEnabled;
extern EFI_EVENT gPostKeyTimer;  // the 0.5 s POST key poll, once started

// How PrintPostWindowText places text. (Not to be confused with the mode
// argument of BootUiProtocol's PrintPostText, which must be 1: that member
// prints with PostPrint::Text.)
enum class PostPrint : UINTN {
  Text = 0,  // PrintPostText: at the cursor; the cursor stays after the text
  Line = 1,  // PrintPostLine: from the cursor's line; the cursor moves to the next line's start
};

// Prints text in the window. CR, LF and CR LF break lines; a segment
// wider than the room wraps. EFI_INVALID_PARAMETER for null text,
// EFI_OUT_OF_RESOURCES when memory runs out, else success.
EFI_STATUS PrintPostWindowText(const CHAR16* text, PostPrint mode);

// Scrolls the window up by one row (nothing is flushed).
void ScrollPostWindow();

// Puts the window below the rows 0..topRow-1 (the small logo's), dropping
// the oldest message rows that no longer fit, and flushes the message rows.
void PlacePostWindow(UINTN topRow);

// Re-lays the message rows printed so far for a narrower screen; the caller
// then sets gScreenColumns.
void ReflowTextScreen(UINTN newColumns);

// Sets the window to columns x rows at the top left with the cursor at its
// start (the engine's POST defaults use 80 x 24).
void ResetPostWindow(UINTN columns, UINTN rows);

// Draws the small POST logo at the top left of the text area (text cells
// are 8 x 19 pixels) and reports its height in pixels; EFI status. The
// logo code sets it; without one the window starts at row 0.
using PostLogoDrawer = EFI_STATUS (*)(UINTN* heightInPixels);
void SetPostLogoDrawer(PostLogoDrawer drawer);

// Redraws the text POST screen from the buffer: text mode, a console mode
// that fits, a cleared console, the small logo, the message window below
// it, then PostScreenRedrawHook. While the boot menu is asked for or a
// boot runs, only the cleared console.
void RedrawPostScreen();

// Creates (once) the periodic 0.5 s timer whose notification runs
// PostKeyPollHook, and signals it once so that the first poll runs at
// once. Returns the status of creating it (success when it exists).
EFI_STATUS StartPostKeyTimer();

// BootUiProtocol members 1, 2, 6, 7, 12 and 16: lines of other modules
// (while gPostMessagesEnabled), the POST cursor and the POST attribute.
EFI_STATUS EFIAPI PrintPostLine(const CHAR16* text);
EFI_STATUS EFIAPI PrintPostText(const CHAR16* text, UINTN mode);
EFI_STATUS EFIAPI SetPostCursor(UINTN column, UINTN row);
EFI_STATUS EFIAPI GetPostCursor(UINTN* column, UINTN* row);
EFI_STATUS EFIAPI SetPostAttribute(UINTN attribute);
EFI_STATUS EFIAPI GetPostAttribute(UINT8* attribute);

}  // namespace engine
