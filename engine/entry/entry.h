// The setup engine's start-up: the driver entry, the teardown of the
// forms' working data, and the watch for the consoles whose arrival draws
// the POST screen.
//
// The entry registers the program's own strings, prepares the text
// screens, loads the compiled setup data and the variable cache, runs
// EngineInitHook, publishes the engine's protocols on one handle and
// registers for the arrival of the consoles. Then the driver stays
// resident: nothing more happens until a console arrives (the POST
// screen), a timer fires or another module calls one of its protocols.
//
// The entry never changes the system table: console input is read from
// the system table's own console-in handle.
#pragma once

#include "engine/core/consoles.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// The driver entry. See entry.cpp for its steps and failure paths.
EFI_STATUS SetupEngineEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

// The entry's steps after the setup data and the variable cache are
// loaded: EngineInitHook, the engine state, the protocols and the console
// notifications (the entry runs them; tests of the later steps too).
EFI_STATUS StartEngineServices();

// Releases the forms' working data (the variable cache, the setup tables,
// the glyph-width table) and resets the text console; returns `status`.
// Every pointer it frees is cleared, so the engine can load again later in
// the same boot.
EFI_STATUS ExitSetupEngine(EFI_STATUS status);

// The handle that carries BootUiProtocol, Form Browser 2 and
// BootLogoInvalidateProtocol (null while none is installed).
extern EFI_HANDLE gEngineHandle;

// For each console record: a TPL_CALLBACK notify event, registered for
// its protocol and signalled at once so that consoles already present are
// seen; then one more for Graphics Output with OnGopArrival. Failures of
// single records are ignored; the result is that of the last event.
EFI_STATUS RegisterConsoleNotifications();
VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT event, VOID* record);
VOID EFIAPI OnGopArrival(EFI_EVENT event, VOID* context);

// Rebuilds the hot-key list and, with a graphics output, takes a copy of
// the screen and frees it at once.
void LoadHotKeysAndProbeScreen();

// EngineInitHook's default: the POST window at 80 x 24, OsIndicationsSupported
// (boot to firmware UI) and the OsIndications request to enter setup.
void InitPostDefaults();

// Form Browser 2. The engine replaces every other browser with its own
// once its SendForm exists; null until then, and the entry then neither
// installs a browser nor removes the platform's (leaving the platform
// without any browser would be worse than leaving its own).
const VOID* EngineFormBrowser();
// Installs `browser` on gEngineHandle. EFI_NOT_READY without the handle.
EFI_STATUS InstallEngineFormBrowser(const VOID* browser);
// Uninstalls every Form Browser 2 instance on a handle other than
// gEngineHandle; returns how many remain there (0 when all went).
UINTN RemoveForeignFormBrowsers();

// The load of the setup data and the variable cache (the entry's steps
// 5 to 8).
EFI_STATUS LoadEngineSetupData(EFI_HANDLE imageHandle);

}  // namespace engine
