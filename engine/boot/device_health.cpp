#include "engine/boot/device_health.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_services.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/form_browser2.h"

namespace engine {

namespace {

constexpr UINT32 kManagingOpens = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;

// A small set of handles, visited at most once each.
struct HandleSet {
  EFI_HANDLE* items = nullptr;
  UINTN count = 0;
  UINTN capacity = 0;
  ~HandleSet() { fw::PoolFree(items); }
  bool Contains(EFI_HANDLE h) const {
    for (UINTN i = 0; i < count; ++i)
      if (items[i] == h) return true;
    return false;
  }
  bool Add(EFI_HANDLE h) {
    if (count == capacity) {
      UINTN grown = capacity ? capacity * 2 : 16;
      void* p = fw::PoolRealloc(items, capacity * sizeof(EFI_HANDLE), grown * sizeof(EFI_HANDLE));
      if (!p) return false;
      items = static_cast<EFI_HANDLE*>(p);
      capacity = grown;
    }
    items[count++] = h;
    return true;
  }
};

// Calls fn(entry) for every open by a driver or as a child controller of
// every protocol on a handle; stops when fn returns true.
template <class Fn>
bool ForEachManagingOpen(EFI_HANDLE handle, Fn fn) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_GUID** protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(bs->ProtocolsPerHandle(handle, &protocols, &protocolCount))) return false;
  bool stop = false;
  for (UINTN p = 0; p < protocolCount && !stop; ++p) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN entryCount = 0;
    if (EFI_ERROR(bs->OpenProtocolInformation(handle, protocols[p], &entries, &entryCount))) continue;
    for (UINTN e = 0; e < entryCount && !stop; ++e)
      if (entries[e].Attributes & kManagingOpens) stop = fn(entries[e]);
    fw::PoolFree(entries);
  }
  fw::PoolFree(protocols);
  return stop;
}

// Whether the driver whose Driver Health protocol is on `driver` manages
// `controller`. It does when one of its opens by driver or as a child
// controller is of a protocol on the controller or names the controller
// as its child (a bus driver's child), and when the opens of the protocols
// on the driver's own handle name the controller, directly or through the
// handles that made those opens (each handle visited once).
bool DriverManagesController(EFI_HANDLE driver, EFI_HANDLE controller, const EFI_HANDLE* all, UINTN allCount) {
  for (UINTN i = 0; i < allCount; ++i) {
    EFI_HANDLE handle = all[i];
    if (ForEachManagingOpen(handle, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& e) {
          return e.AgentHandle == driver && (handle == controller || e.ControllerHandle == controller);
        }))
      return true;
  }
  HandleSet visited;
  HandleSet pending;
  if (!pending.Add(driver)) return false;
  while (pending.count) {
    EFI_HANDLE handle = pending.items[--pending.count];
    if (visited.Contains(handle)) continue;
    if (!visited.Add(handle)) return false;
    bool found = ForEachManagingOpen(handle, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& e) {
      if (e.AgentHandle == controller || e.ControllerHandle == controller) return true;
      if (e.AgentHandle && !visited.Contains(e.AgentHandle)) pending.Add(e.AgentHandle);
      return false;
    });
    if (found) return true;
  }
  return false;
}

}  // namespace

EFI_STATUS EnsureBootDeviceHealthy(EFI_DEVICE_PATH_PROTOCOL* devicePath) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs || !devicePath) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL* remaining = devicePath;
  EFI_HANDLE controller = nullptr;
  EFI_STATUS status = bs->LocateDevicePath(fw::GuidPtr(kEfiDevicePathProtocolGuid), &remaining, &controller);
  if (EFI_ERROR(status)) return status;

  UINTN driverCount = 0;
  EFI_HANDLE* drivers = nullptr;
  if (EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiDriverHealthProtocolGuid), nullptr, &driverCount,
                                       &drivers)))
    return EFI_UNSUPPORTED;
  UINTN allCount = 0;
  EFI_HANDLE* all = nullptr;
  if (EFI_ERROR(bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &allCount, &all))) allCount = 0;
  EFI_HANDLE driver = nullptr;
  for (UINTN i = 0; i < driverCount && !driver; ++i)
    if (DriverManagesController(drivers[i], controller, all, allCount)) driver = drivers[i];
  fw::PoolFree(all);
  fw::PoolFree(drivers);
  if (!driver) return EFI_UNSUPPORTED;

  EFI_DRIVER_HEALTH_PROTOCOL* health = nullptr;
  status = bs->HandleProtocol(driver, fw::GuidPtr(kEfiDriverHealthProtocolGuid), reinterpret_cast<VOID**>(&health));
  if (EFI_ERROR(status) || !health) return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  EFI_DRIVER_HEALTH_STATUS state = EfiDriverHealthStatusHealthy;
  status = health->GetHealthStatus(health, controller, nullptr, &state, nullptr, nullptr);
  if (EFI_ERROR(status)) return status;
  // A repair is asked for only where a form browser exists.
  VOID* browser = nullptr;
  status = LocateProtocolAs(kEfiFormBrowser2ProtocolGuid, &browser);
  if (EFI_ERROR(status)) return status;

  if (state == EfiDriverHealthStatusRepairRequired) {
    if (EFI_ERROR(health->Repair(health, controller, nullptr, nullptr))) return EFI_UNSUPPORTED;
  }
  status = health->GetHealthStatus(health, controller, nullptr, &state, nullptr, nullptr);
  if (EFI_ERROR(status)) return status;
  return state == EfiDriverHealthStatusHealthy ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

}  // namespace engine
