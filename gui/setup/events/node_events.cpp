#include "gui/setup/events/node_events.h"

#include "engine/core/calendar.h"
#include "gui/setup/events/hot_keys.h"

namespace gui {

UINT16 OctetSlots[kOctetSlots];
EFI_TIME EditedDateTime;
UINT16* EditedBootOrder;
UINTN EditedBootOrderSize;
UINT16 EditedFrontOrder[kFrontButtonSlots];
UINTN EditedFrontOrderCount;
UINT8 LivePollSuspended;

namespace {

NodeEventServices gServices;

}  // namespace

void AttachNodeEvents(const NodeEventServices& services) {
  gServices = services;
  SetNodeEventHandler(&HandleBoundNodeEvent);
}

void DetachNodeEvents() {
  SetNodeEventHandler(nullptr);
  gServices = {};
}

void HandleBoundNodeEvent(uint64_t userData, uint32_t* event, void* value) {
  auto* a = reinterpret_cast<ActionRecord*>(userData);
  if (!a || !event || (*event != kEventActivate && *event != kEventDismiss)) return;
  if (a->Kind != kActionGuiItem || !a->Parameter) return;
  RunItemHandler(static_cast<GuiItemParameter*>(a->Parameter)->Handler, a, *event, value);
}

}  // namespace gui
