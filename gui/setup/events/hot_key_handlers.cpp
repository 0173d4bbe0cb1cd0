// The hot-key handlers whose pages are not built yet: each does nothing
// until its page defines it here in its place.
#include "gui/setup/events/hot_keys.h"

namespace gui {

// FIXME: favourites (F3) come with the favourites page.
void OnFavoritesKey() {}
HotKeyHandler SwitchModeKeyHandler;
void OnSwitchModeKey() {
  if (SwitchModeKeyHandler) SwitchModeKeyHandler();
}

// FIXME: search (F9) comes with the search page.
void OnSearchKey() {}
// FIXME: screen capture (F12) comes with the capture to USB.
void OnCaptureKey() {}
// FIXME: the fan control page (F6) comes with that page.
void OnFanPageKey() {}

}  // namespace gui
