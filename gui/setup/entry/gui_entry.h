// The graphical setup's entry and exit.
//
// RunGuiSession is the whole run of the graphical setup, reached from the
// engine's RunGraphicalSetup (the boot flow, SendForm) through the boot
// flow's services. It needs the graphics output and the pointer device
// (EFI_NOT_FOUND, with nothing changed, without either), selects a mode
// 1024 pixels wide and scales all layout by width/1024 and height/768,
// builds the screen and the permanent screens, loads the fonts from the
// firmware volumes, puts graphical dialogs in place of five members of
// the boot-UI protocol (message box, progress bar, menu, progress box)
// for as long as the GUI runs, opens the boot menu when the boot flow
// asked for it and then the setup pages, and runs the main loop until a
// handler ends it. Afterwards the members are the engine's again, the
// screen is black, the GUI's objects are gone, and with ValuesChanged set
// BeforeSetupResetHook runs and the system resets.
//
// The setup pages open only after the setup-entry checks (the setup
// password) passed: a check that is failed or refused leaves the GUI with
// its error, the boot goes on, and the next entry asks again.
#pragma once

#include "uefi/board/gui_pointer.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace gui {

// The pointer device while the GUI runs (null otherwise).
extern GuiPointerProtocol* PointerDevice;
// The one-time part of EnterSetupPages ran in this GUI run.
extern UINT8 GuiSetupStarted;

EFI_STATUS RunGuiSession(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
// Builds the GUI and runs it; the status that ended it (EFI_SUCCESS when a
// handler left setup; the failure of the setup-entry checks).
EFI_STATUS RunGuiMain();

// Sets the first mode whose horizontal resolution is 1024 (any height);
// with none the mode stays. TRUE when a mode was set.
BOOLEAN SelectGopMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop);

// The three GUI fonts from the firmware volumes into the GUI font table (a
// file no volume has is skipped); FreeGuiFonts empties the table.
void LoadGuiFonts();
void FreeGuiFonts();
// Stops the pointer device and frees the fonts.
void TearDownGui();

// Once per boot: the setup-entry event, EnterSetupHook (the setup password
// by default), the 1024-wide mode, the event again and the progress code.
// Marked done only when the checks passed: EFI_ACCESS_DENIED when no
// access level was granted while a password is installed (nothing else
// runs; the next call asks again).
EFI_STATUS RunSetupEntrySequence();
// The setup pages: the engine's tables and values the first time (after
// RunSetupEntrySequence passed), then the first page. A failure leaves
// the page not shown and is returned.
EFI_STATUS EnterSetupPages();

// The graphical boot menu (the boot flow asked for it): the boot-now list
// as a menu, then BootMenuBootHook boots the choice; the screen and the
// mode are put back afterwards.
void RunBootMenuFromGui();
EFI_STATUS ShowBootMenuItems();

// Puts the graphical members into the boot-UI protocol (false when it is
// not there), and the engine's own back.
bool ReplaceBootUiMembers();
void RestoreBootUiMembers();

// Makes the boot flow's setup session the graphical setup's, and attaches
// the front end's hook members.
EFI_STATUS AttachGraphicalSetup();

}  // namespace gui
