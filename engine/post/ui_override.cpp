/*
 * Finds the outside UI override and supplies it with engine data. The protocol is located only
 * until one is found, but every successful connect passes the data items and the system tables on
 * again. Callers such as the progress bar therefore refresh the override's data each time they ask
 * for it.
 */
#include "engine/post/ui_override.h"

#include "base/services.h"
#include "engine/core/consoles.h"
#include "engine/core/engine_state.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"
#include "engine/post/bgrt.h"
#include "engine/post/post_screen.h"

namespace engine {

namespace {

UiOverrideProtocol* gOverride;
DisabledMarkerSource gBootOrderMarkerSource;
DisabledMarkerSource gDriverOrderMarkerSource;
// The markers live at file level because their addresses are handed to the override; locals would
// be gone once ConnectUiOverride returns.
UINT16 gBootOrderMarker = 0xFFFF;
UINT16 gDriverOrderMarker = 0xFFFF;
// The engine's state is handed to the override unless it forwards the
// state itself (never, in this system).
BOOLEAN gStateForwarding = FALSE;

}  // namespace

UiOverrideProtocol* ConnectedUiOverride() { return gOverride; }

void SetDisabledMarkerSources(DisabledMarkerSource bootOrder, DisabledMarkerSource driverOrder) {
  gBootOrderMarkerSource = bootOrder;
  gDriverOrderMarkerSource = driverOrder;
}

EFI_STATUS ConnectUiOverride() {
  if (!gOverride) {
    if (!fw::gBootServices) return EFI_NOT_READY;
    EFI_STATUS status = LocateProtocolAs(kUiOverrideProtocolGuid, &gOverride);
    if (EFI_ERROR(status)) return status;
  }
  // The sources are asked again on each connect, so the values behind the handed-out addresses are
  // brought up to date even when the override was found long ago.
  gBootOrderMarker = gBootOrderMarkerSource ? gBootOrderMarkerSource() : 0xFFFF;
  gDriverOrderMarker = gDriverOrderMarkerSource ? gDriverOrderMarkerSource() : 0xFFFF;
  // Without SetDataItem this status is returned, so a caller that tests for an error, as the
  // progress bar does, uses the engine's own code although the override was found.
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (UiOverrideSetDataItem set = gOverride->SetDataItem) {
    set(kUiItemHiiHandle, 1, EngineHiiHandleAddress(), nullptr);
    LanguageInfo** languages = nullptr;
    UINTN* count = nullptr;
    LanguageListAddresses(&languages, &count);
    set(kUiItemLanguages, 1, languages, count);
    set(kUiItemGraphicsOutput, 1, &gEngineGraphicsOutput, nullptr);
    if (!gStateForwarding) set(kUiItemEngineState, 1, nullptr, &gEngineState);
    set(kUiItemQuietBoot, 1, nullptr, &gQuietBootActive);
    set(kUiItemPostFlags, 1, nullptr, &gEnginePostFlags);
    set(kUiItemBootOrderMarker, 1, nullptr, &gBootOrderMarker);
    set(kUiItemDriverOrderMarker, 1, nullptr, &gDriverOrderMarker);
    UINT8** table = nullptr;
    UINTN* key = nullptr;
    BgrtAddresses(&table, &key);
    set(kUiItemBgrtTable, 1, nullptr, table);
    status = set(kUiItemBgrtKey, 1, nullptr, key);
  }
  if (gOverride->TakeTables) gOverride->TakeTables(fw::gImageHandle, fw::gSystemTable);
  return status;
}

}  // namespace engine
