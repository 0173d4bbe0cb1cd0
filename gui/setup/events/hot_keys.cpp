/*
 * Binds function keys and Escape to handlers and dispatches a key by scanning the whole table.
 */
#include "gui/setup/events/hot_keys.h"

#include "engine/core/key_map.h"
#include "uefi/protocols/simple_text.h"

namespace gui {

// Each record's character is 0, so a key that carries a character matches none.
const HotKeyRecord HotKeyTable[kHotKeyCount] = {
    {SCAN_F3, 0, 0, &OnFavoritesKey, 0, 0}, {SCAN_F7, 0, 0, &OnSwitchModeKey, 0, 0},
    {SCAN_F8, 0, 0, &OnBootMenuKey, 0, 0},  {SCAN_F9, 0, 0, &OnSearchKey, 0, 0},
    {SCAN_F12, 0, 0, &OnCaptureKey, 0, 0},  {SCAN_F6, 0, 0, &OnFanPageKey, 0, 0},
    {SCAN_F10, 0, 0, &OnSaveKey, 0, 0},     {SCAN_F2, 0, 0, &OnPreviousValuesKey, 1, 0},
    {SCAN_F5, 0, 0, &OnDefaultsKey, 1, 0},  {SCAN_F1, 0, 0, &OnHelpKey, 1, 0},
    {SCAN_ESC, 0, 0, &OnEscapeKey, 0, 0},   {SCAN_F11, 0, 0, nullptr, 0, 0},
};

BOOLEAN RunHotKeyHandlers(const KeyRecord& key) {
  // A match does not end the scan; the handler test skips F11, whose record has a null pointer.
  for (const HotKeyRecord& r : HotKeyTable)
    if (key.ScanCode == r.ScanCode && key.UnicodeChar == r.Character &&
        engine::ShiftStateMatches(key.KeyShiftState, r.ShiftPattern) && r.Handler)
      r.Handler();
  return FALSE;
}

}  // namespace gui
