// Stand-ins for console services that the board's firmware has and a
// generic UEFI firmware (OVMF) lacks: the key-code input service, console
// control and the GUI pointer protocol. Each is installed only when no
// instance exists yet, so the same call is harmless on firmware that has
// them all.
//
// The stand-ins run in the calling image: their code and data must stay
// in memory as long as anyone may use them, so the caller is a driver or
// an application that does not return before the boot leaves its hands.
#pragma once

#include "uefi/uefi.h"

// Installs what is missing:
//  - the key-code input service on the console-in handle, over that
//    handle's Simple Text Input Ex (or Simple Text Input), with physical
//    key code 0. When the console-out handle is a different handle, the
//    console-in services are also made reachable from it, since callers
//    may take the console-out handle for the console-in handle (on the
//    board's firmware the two are one handle);
//  - console control on the console-out handle (state only: the mode is
//    recorded, nothing is redrawn);
//  - the GUI pointer protocol on a new handle, over an Absolute Pointer
//    (a tablet) when there is one, else a Simple Pointer; it is installed
//    even when no pointing device exists yet and binds to one that
//    arrives later.
// Returns EFI_SUCCESS when every service is present afterwards, else the
// first failure (the others are still attempted).
EFI_STATUS InstallPlatformStandIns(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
