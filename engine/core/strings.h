// The engine's strings and languages, and the small services of the boot
// path that go with them.
//
// Every text the engine shows is an HII string of its own package list
// (nine languages) or of another driver's. This file fetches strings in
// the current language with fallbacks, creates or changes strings in a
// chosen language, keeps the list of languages the platform offers,
// measures the display width of a text and renders a text into pixels for
// the quiet-boot screen. It also holds the parser of the colour sequences
// that the text screen accepts, the hot-key option list (the Key####
// variables) with the match of key shift states, and the boot graphics
// resource table and driver-health services of the boot path.
#pragma once

#include "uefi/uefi.h"

namespace engine {

// ---------------------------------------------------------------------------
// Display width

// Width of a text in 1/19 columns: (sum of the glyph widths in pixels / 8)
// x 19, the division first; divide by 19 for text columns. A character
// without a glyph measures as a blank. Null text, or no HII font: 0.
UINTN GetStringWidth(const CHAR16* text);

// ---------------------------------------------------------------------------
// Colour sequences: ESC '[' up to eight digits and ';', then 'm'.

// Result of ParseColourSequence for a number that the sequence does not
// carry (absent or empty).
inline constexpr INT32 kColourNumberAbsent = -1;

// Parses a sequence at text (which must begin ESC '['): the number before
// the first ';' goes to *first, the one before the second ';' to *second,
// the one before 'm' to *last, each modulo 256 or kColourNumberAbsent.
// Returns the sequence's length before its 'm' in characters (2 for
// ESC '[' 'm'), or 0 when the text is no such sequence: no 'm' within
// eight further characters, or a character other than a digit or ';'.
// Any output pointer may be null.
UINTN ParseColourSequence(const CHAR16* text, INT32* first, INT32* second, INT32* last);

// ---------------------------------------------------------------------------
// Key shift states

// TRUE when a key's shift state matches a pattern: equal once bit 31 is
// ignored; otherwise, for each modifier pair (shift 0x03, control 0x0C,
// alt 0x30, logo 0xC0) of which the pattern holds both bits, the state
// must hold at least one of them and the pair is removed from both; what
// remains (bit 31 dropped) must be equal.
BOOLEAN ShiftStateMatches(UINT32 keyShiftState, UINT32 pattern);

// ---------------------------------------------------------------------------
// The boot graphics resource table (BGRT): the 56-byte ACPI table that
// tells the operating system where the firmware's logo is, installed
// through the ACPI Table protocol by the logo code, which records it here.

inline constexpr UINTN kBgrtSize = 56;
inline constexpr UINTN kBgrtChecksumOffset = 9;
inline constexpr UINTN kBgrtStatusOffset = 38;  // bit 0: the logo is displayed

// Records the installed table (a pool block of kBgrtSize bytes), the key
// InstallAcpiTable gave and the logo image the table points at (pool,
// may be null). The engine owns both blocks from then on.
void RecordInstalledBgrt(UINT8* table, UINTN tableKey, VOID* image);
// The recorded table (null when none), its key and image.
UINT8* InstalledBgrt();
UINTN InstalledBgrtKey();

// When a BGRT exists: its status byte becomes 0, its checksum byte rises
// by what the status dropped (the bytes still sum to 0), and the installed
// copy is replaced: uninstalled and, when that worked, installed again
// under a new key.
void MarkBgrtNotDisplayed();
// When a BGRT exists and uninstalling it works: the table and its image
// are freed and forgotten (before a legacy boot).
void RemoveBgrt();

}  // namespace engine
