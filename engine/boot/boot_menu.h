// The boot-now list (one line per boot-menu item: each UEFI boot option
// and each legacy device), the default action after a choice (boot the
// chosen item, then every other enabled one), and the two text boot menus
// of BootMenuHook: the menu shown through the boot-UI protocol's menu
// member (the hook's member) and the "BBS MENU" popup (its default). No
// path of this system calls BootMenuHook; F8 at POST leads to the
// graphical boot menu, which reads the same list.
#pragma once

#include "uefi/uefi.h"

namespace engine {

struct BootNowItem {
  CHAR16* Text;  // owned copy
  UINT32 Index;  // the boot-menu item
};

extern BootNowItem* gBootNowItems;
extern UINT16 gBootNowItemCount;
extern UINT16 gBootMenuChoice;

// Writes "BootNowCount" and rebuilds the list from the items counted now
// (never from a count read back, so no entry is left without a text).
EFI_STATUS BuildBootNowList();
void FreeBootNowList();
// Nothing when setup was chosen; else the choice, then every other item
// that is not disabled, in order, each launch that returns leading to the
// next.
void BootMenuChoiceThenOthers();
// The hook's member: the list as a menu of the boot-UI protocol, titled
// "Please select boot device:", with "Enter Setup" last. Esc runs
// BootDefaultOrderHook; the last entry requests setup; another entry
// becomes the choice. BootFlow is 0 afterwards.
void ShowBootMenuViaBootUi();
// The hook's default: the "BBS MENU" popup of up to eight lines.
void ShowTextBbsPopup();

void AttachBootMenuHookMembers();

}  // namespace engine
