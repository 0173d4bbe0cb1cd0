/*
 * Asks the firmware for one protocol on demand and keeps the pointer in a file-level cache.
 */
#include "engine/boot/legacy_bios.h"

#include "engine/core/util_services.h"

namespace engine {

namespace {

EFI_LEGACY_BIOS_PROTOCOL* gLegacyBios;

}  // namespace

EFI_LEGACY_BIOS_PROTOCOL* LocateLegacyBios() {
  if (!gLegacyBios) LocateProtocolAs(kEfiLegacyBiosProtocolGuid, &gLegacyBios);
  return gLegacyBios;
}

}  // namespace engine
