// The hot-key handlers whose pages are not built yet: each does nothing
// until its page defines it here in its place.
#include "gui/setup/events/hot_keys.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/fan/fan_page.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

// F3: the favourites' tree map, while the favourites are loaded.
HotKeyHandler FavoritesKeyHandler;
void OnFavoritesKey() {
  if (FavoritesKeyHandler) FavoritesKeyHandler();
}
HotKeyHandler SwitchModeKeyHandler;
void OnSwitchModeKey() {
  if (SwitchModeKeyHandler) SwitchModeKeyHandler();
}

HotKeyHandler SearchKeyHandler;
void OnSearchKey() {
  if (SearchKeyHandler) SearchKeyHandler();
}
// F6: the fan page, from the KY page and from the advanced frame only.
void OnFanPageKey() {
  UiNode* page = CurrentPage;
  if (!page) return;
  const bool ky = EventHooks.IsKyModePage && EventHooks.IsKyModePage(page);
  if (page != CurrentFrame && !ky) return;
  RunItemHandler(&OpenFanPage, CurrentPageAction, kEventActivate, nullptr);
}

}  // namespace gui
