// The front end's hot keys: the keys that no control used reach
// RunHotKeyHandlers (through OnBoundNodeEvent, node_events.h), which runs
// every record of HotKeyTable that matches the key.
//
// The handlers take no arguments. Each is defined by the part of the
// front end it opens: favourites (F3), the mode switch (F7), search (F9),
// screen capture (F12) and the fan page (F6) with their pages; the boot
// menu (F8) here; save (F10), previous values (F2), optimized defaults
// (F5), help (F1) and Escape with the message box and exit commands.
#pragma once

#include "uefi/board/key_code_input.h"
#include "uefi/uefi.h"

namespace gui {

using HotKeyHandler = void (*)();

// One record: the key (scan code, character), the shift pattern compared
// with the key's shift state (engine::ShiftStateMatches), the handler, and
// a flag kept for F1, F2 and F5 (read by nothing).
struct HotKeyRecord {
  UINT16 ScanCode;
  UINT16 Character;
  UINT32 ShiftPattern;
  HotKeyHandler Handler;
  UINT32 Flag;
  UINT32 Reserved;
};
static_assert(sizeof(HotKeyRecord) == 24, "hot-key record");

inline constexpr UINTN kHotKeyCount = 12;
// F3, F7, F8, F9, F12, F6, F10, F2, F5, F1, Esc, F11 (which does nothing).
extern const HotKeyRecord HotKeyTable[kHotKeyCount];

// Runs the handler of every record, in table order, whose scan code and
// character equal the key's and whose shift pattern the key's shift state
// matches. Always FALSE (the key is never counted as used).
BOOLEAN RunHotKeyHandlers(const KeyRecord& key);

// The mode switch (F7) is the KY mode page's (gui/setup/ky): it attaches
// its handler here while the setup pages run (null: F7 does nothing).
extern HotKeyHandler SwitchModeKeyHandler;
// Search (F9, and the top bar's and the KY page's search buttons) is the
// search page's (gui/setup/search), attached the same way.
extern HotKeyHandler SearchKeyHandler;
// F3 is the favourites' (gui/setup/favorites): their tree map, attached
// while the favourites are loaded (null: F3 does nothing).
extern HotKeyHandler FavoritesKeyHandler;

void OnFavoritesKey();       // F3
void OnSwitchModeKey();      // F7
void OnBootMenuKey();        // F8
void OnSearchKey();          // F9
void OnCaptureKey();         // F12
void OnFanPageKey();         // F6
void OnSaveKey();            // F10
void OnPreviousValuesKey();  // F2
void OnDefaultsKey();        // F5
void OnHelpKey();            // F1
void OnEscapeKey();          // Esc

}  // namespace gui
