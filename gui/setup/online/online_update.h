// The online update: a newer firmware found on the board maker's update
// server, downloaded and flashed as a file from a drive is.
//
// It opens from the flash utility's internet button. First the firmware's
// network stack must be enabled ("NetworkStackVar"): if it is not, the
// user is asked, the stack is enabled, the flash utility is requested for
// the next boot ("EnterKyUpdate" = 1) and the board resets. Then the
// "Network Connection" page over the utility: DHCP, PPPoE (account and
// password) or a fixed IP (address, mask, gateway, DNS server). The
// network client's interfaces (update/net/network.h) are called in order:
// the link, DNS, the HTTP connection and the update index. When the index
// names a release newer than the running firmware (FW_FIRMWARE_RELEASE),
// the page offers it; OK downloads and unpacks it with a progress box and
// hands it to the flash utility's checks: the signature, the model and
// the version are those of any update file, and a refused file is never
// flashed.
//
// What the user types is checked, never mended: an account or password of
// more than 32 characters or with characters outside printable ASCII, an
// address part over 255 (over 223 for the first part of the IP address,
// the gateway and the DNS server) is refused with a message. The password
// lives in the page's box and one buffer until PPPOEInit has taken it;
// both are wiped then, and the client wipes its copies when the session
// ends.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The page while it exists (null otherwise).
extern UiNode* OnlineUpdateRoot;

// TRUE when the network stack is enabled; otherwise asks, and on Yes
// enables it, requests the flash utility for the next boot and resets
// (FALSE when the user declined).
BOOLEAN OfferOnlineUpdate();
// Opens the page (over the flash utility), or goes straight to the index
// when a connection is up already.
void OpenOnlineUpdate();
// Frees the page and the update's state (the GUI ends).
void ReleaseOnlineUpdate();

}  // namespace gui
