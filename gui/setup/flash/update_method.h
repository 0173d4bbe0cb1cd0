// The flash utility's update method: when the board enables the online
// update, the utility opens with a question over its page: update from a
// file on a storage device, or over the internet.
//
// A first press of a method chooses it, a second press of the same one
// (or Next) goes on: storage shows the utility's page with the focus on
// the drive list; internet makes sure the network stack is on (the online
// update's question, which may reset the board) and opens the online
// update's "Network Connection" page. Escape closes the question onto the
// utility's page. Leaving the utility forgets the choice.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The method chosen by a first press (0 none, 1 storage, 2 internet).
enum UpdateMethod : UINT8 { kUpdateMethodNone = 0, kUpdateMethodStorage = 1, kUpdateMethodInternet = 2 };
extern UINT8 UpdateMethodChoice;
// The question's page while it exists (null otherwise).
extern UiNode* UpdateMethodRoot;

// True when the utility asks for the method on opening: the online update
// is enabled and the board is in neither the flash-update nor the
// recovery boot mode.
bool AsksUpdateMethod(UINT8 onlineUpdateEnabled, UINT32 bootMode);
// Builds the question anew and shows it over the utility's page (the
// focus on the storage method). False when it cannot be built.
bool ShowUpdateMethodPage();
// Frees the question's page (the utility is released).
void ReleaseUpdateMethodPage();

}  // namespace gui
