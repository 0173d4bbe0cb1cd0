#include "gui/setup/entry/image_entry.h"

#include "base/services.h"
#include "engine/core/version.h"
#include "engine/entry/entry.h"
#include "gui/setup/entry/gui_entry.h"

extern "C" EFI_STATUS EFIAPI FwSetupImageEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  fw::BaseInitialize(imageHandle, systemTable);
  // The driver's sign of life, before anything can fail.
  if (systemTable->ConOut)
    systemTable->ConOut->OutputString(
        systemTable->ConOut, const_cast<CHAR16*>(u"fwsetup " FWSETUP_VERSION_TEXT ": setup engine driver started\r\n"));
  EFI_STATUS status = engine::SetupEngineEntry(imageHandle, systemTable);
  // The engine runs without its graphical front end only when its own
  // entry failed (then nothing of setup is reachable anyway).
  if (!EFI_ERROR(status)) gui::AttachGraphicalSetup();
  return status;
}
