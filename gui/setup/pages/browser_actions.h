// What a driver's configuration callback asks of the browser (its action
// request), carried out in the graphical setup: the exit boxes for reset,
// submit and exit; the current page's values submitted to storage or put
// back from it, and for the two "exit" forms the page left.
#pragma once

#include "uefi/protocols/hii_ifr.h"
#include "uefi/uefi.h"

namespace gui {

// The engine's browser action handler while the setup pages run. A
// submit that fails is shown in a message box and its status returned
// (the driver's callback then counts as refused); EFI_SUCCESS otherwise.
// The engine's list of visited pages is cleared afterwards.
EFI_STATUS HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST request);

}  // namespace gui
