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
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/hii_unicode_collation.h"

namespace engine {

// ---------------------------------------------------------------------------
// HII protocols and the engine's own strings

extern EFI_HII_FONT_PROTOCOL* gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL* gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL* gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting;

// Locates HII Font, Database and String on every call (the first failure
// is returned, the others still located); Config Routing until it was
// found once.
EFI_STATUS LocateHiiProtocols();

// The handle value that stands for the engine's own package list.
inline EFI_HII_HANDLE OwnStrings() { return reinterpret_cast<EFI_HII_HANDLE>(~static_cast<UINTN>(0)); }
// The engine's package list, registered at the driver entry.
void SetEngineHiiHandle(EFI_HII_HANDLE handle);
EFI_HII_HANDLE EngineHiiHandle();
// Where the handle is kept (handed to an outside UI override).
EFI_HII_HANDLE* EngineHiiHandleAddress();

// The ASCII code of the language engine strings are fetched in: empty until
// first needed, then taken from "PlatformLang"; the graphical setup sets it
// when the user chooses another language. Always terminated.
inline constexpr UINTN kEngineLanguageCodeSize = 40;
extern CHAR8 gEngineLanguageCode[kEngineLanguageCodeSize];
// Sets it (cut to 39 characters; null or empty: empty).
void SetEngineLanguageCode(const CHAR8* code);

// A string of a package list (OwnStrings() for the engine's) in a language
// (null: gEngineLanguageCode), falling back to the platform language,
// "en-US" and the package's first language, and to an empty string when
// the string exists in none of them. New pool text (the caller frees it);
// null when the HII protocols are missing or memory runs out.
CHAR16* GetEngineHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language = nullptr);

// Changes (id != 0) or creates (id 0) a string in the package's language
// that best matches `language`. Returns the string id, 0xFFFF on failure.
UINT16 SetHiiStringForLanguage(VOID* handle, UINT16 id, const CHAR16* language, const CHAR16* text);

// A text drawn with the system font into a new pool buffer of 32-bit
// pixels, one line 19 pixels high; *width and *rowLength receive the
// line's width in pixels.
EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINTN* width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* rowLength);

// ---------------------------------------------------------------------------
// Languages the platform offers, in the order of "PlatformLangCodes"

struct LanguageInfo {
  CHAR8* AsciiCode;  // owned
  CHAR16* Code;      // owned
  CHAR16* Name;      // engine string 1 in that language, e.g. "English"; owned, may be null
  UINT16 NameId;     // the name added to the engine package in every language (0xFFFF: not added)
};

// Builds the list from "PlatformLangCodes" (codes separated by ';'), else
// "PlatformLang", else a single "en-US".
void BuildLanguageList();
// The list (null and 0 before it is built).
const LanguageInfo* EngineLanguages(UINTN* count);
void FreeLanguageList();
// Where the list pointer and its count are kept (handed to an outside UI
// override).
void LanguageListAddresses(LanguageInfo*** list, UINTN** count);

// ---------------------------------------------------------------------------
// Display width

// Width of a text in 1/19 columns: (sum of the glyph widths in pixels / 8)
// x 19, the division first; divide by 19 for text columns. A character
// without a glyph measures as a blank. Null text, or no HII font: 0.
UINTN GetStringWidth(const CHAR16* text);
// Frees the glyph-width table GetStringWidth fills (it is made again on
// the next use).
void FreeStringWidthTable();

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
// Key shift states and hot keys

// TRUE when a key's shift state matches a pattern: equal once bit 31 is
// ignored; otherwise, for each modifier pair (shift 0x03, control 0x0C,
// alt 0x30, logo 0xC0) of which the pattern holds both bits, the state
// must hold at least one of them and the pair is removed from both; what
// remains (bit 31 dropped) must be equal.
BOOLEAN ShiftStateMatches(UINT32 keyShiftState, UINT32 pattern);

// One hot key of a valid Key#### variable: the keys that start a boot
// option. A key option may name up to three keys pressed in turn; the
// first also stands in ScanCode and UnicodeChar.
inline constexpr UINTN kHotKeyMaxKeys = 3;
struct HotKeyInfo {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;  // shift state valid + the modifier pairs the option asks for
  UINT16 BootOption;    // the number of Boot####
  UINT32 BootOptionCrc;
  UINT8 KeyCount;       // 0-3
  EFI_INPUT_KEY Keys[kHotKeyMaxKeys];
};

// Rebuilds the hot-key list from the Key#### variables of the EFI global
// variable GUID, and marks hot keys as supported in "BootOptionSupport".
// A variable of the wrong size, a boot option that is missing or whose
// CRC-32 differs is left out.
void BuildHotKeyList();
// The list (null and 0 before it is built).
const HotKeyInfo* HotKeys(UINTN* count);
void FreeHotKeyList();

// Unicode Collation 2, else Unicode Collation.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL** collation);

// ---------------------------------------------------------------------------
// Firmware-volume files

// The raw section (instance 0) of a firmware file: tries the firmware
// volumes of the handle list in order; the first success gives a new pool
// buffer (the caller frees it) and its size. EFI_BUFFER_TOO_SMALL is
// returned at once, otherwise EFI_NOT_FOUND. The handle list (a pool
// buffer, as LocateHandleBuffer gives it) is freed in every case.
EFI_STATUS ReadFvRawSection(const EFI_GUID* file, VOID** buffer, UINTN* size, UINTN handleCount,
                            EFI_HANDLE* handles);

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
// Where the table pointer and its key are kept (handed to an outside UI
// override).
void BgrtAddresses(UINT8*** table, UINTN** key);

// When a BGRT exists: its status byte becomes 0, its checksum byte rises
// by what the status dropped (the bytes still sum to 0), and the installed
// copy is replaced: uninstalled and, when that worked, installed again
// under a new key.
void MarkBgrtNotDisplayed();
// When a BGRT exists and uninstalling it works: the table and its image
// are freed and forgotten (before a legacy boot).
void RemoveBgrt();

// ---------------------------------------------------------------------------
// Driver health before a boot is retried

// Success when the controller nearest to the device path is healthy,
// after a repair when its driver asked for one. EFI_UNSUPPORTED when no
// driver with the Driver Health protocol manages it, or when it is not
// healthy after the repair; otherwise the failing status.
EFI_STATUS EnsureBootDeviceHealthy(EFI_DEVICE_PATH_PROTOCOL* devicePath);

}  // namespace engine
