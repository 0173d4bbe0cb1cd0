// The service binding pattern of the network stack: a driver that offers
// a service publishes one of these on the controller's handle, and every
// user creates a child handle of its own that carries the service's
// protocol (UDP4, TCP4, DHCP4, ...). The GUIDs are those of each
// service's header.
#pragma once

#include "uefi/system_table.h"

struct EFI_SERVICE_BINDING_PROTOCOL;

// *ChildHandle null: a new handle is made; otherwise the protocol is added
// to that handle.
typedef EFI_STATUS(EFIAPI* EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL* This,
                                                             EFI_HANDLE* ChildHandle);
typedef EFI_STATUS(EFIAPI* EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL* This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16, "service binding size");
