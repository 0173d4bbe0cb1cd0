/*
 * Simulates disks whose health can be queried and repaired through UEFI protocols. HealthEntry
 * creates one HealthDriverState on the machine, installs the handles and protocols that point into
 * it, and publishes the strings and form last. From then on the protocol functions turn a
 * controller handle into a slot with HealthDriverState::Slot, and that one index selects the
 * status, repair count, name and message. Repair changes a slot's status, and the next
 * GetHealthStatus call reports the change.
 */
#include "platform/emu/hii/health_driver.h"

#include <cstdio>

#include "base/guid.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/hii/hii.h"
#include "uefi/protocols/device_path.h"

namespace emu::hii {

using namespace health;

namespace {

// Indexed by slot, so the order must match the Slot enum; PackageList appends these texts in the
// same order to give them their string ids.
const char16_t* const kMessages[kSlots] = {
    u"The controller works.",
    u"The controller's settings are damaged; a repair restores them.",
    u"The controller needs its settings chosen.",
    u"The controller does not answer.",
    u"The controller must be started again.",
    u"The system must restart for the controller to work.",
};
const char16_t* const kNames[kSlots] = {u"Healthy disk", u"Damaged disk", u"Unset disk",
                                        u"Dead disk",    u"Stalled disk", u"Pending disk"};

// The cast back from the protocol pointer works because protocol is the first member of Interface;
// self then leads to the state.
HealthDriverState& Self(EFI_DRIVER_HEALTH_PROTOCOL* p) {
  return *reinterpret_cast<HealthDriverState::Interface*>(p)->self;
}

void Log(const char* what, int slot) {
  char line[64];
  std::snprintf(line, sizeof line, "driver-health %s %d", what, slot);
  Machine::Current().log().Write(line);
}

EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE controller, EFI_HANDLE child,
                                  EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages,
                                  EFI_HII_HANDLE* form) {
  HealthDriverState& s = Self(p);
  if (!status) return EFI_INVALID_PARAMETER;
  // Both optional outputs are cleared before any later return, so a caller sees null for an
  // unknown controller, for the driver-wide query and when there is nothing to report.
  if (messages) *messages = nullptr;
  if (form) *form = nullptr;
  if (!controller) {
    // The driver as a whole: its worst controller.
    static constexpr EFI_DRIVER_HEALTH_STATUS kWorstFirst[] = {
        EfiDriverHealthStatusFailed, EfiDriverHealthStatusRebootRequired, EfiDriverHealthStatusReconnectRequired,
        EfiDriverHealthStatusConfigurationRequired, EfiDriverHealthStatusRepairRequired};
    *status = EfiDriverHealthStatusHealthy;
    // Once a status other than healthy is stored, the second test blocks later matches, so the
    // earliest entry of kWorstFirst that occurs wins. With only repair and reconnect outstanding,
    // the result is reconnect.
    for (EFI_DRIVER_HEALTH_STATUS worst : kWorstFirst)
      for (EFI_DRIVER_HEALTH_STATUS st : s.status)
        if (st == worst && *status == EfiDriverHealthStatusHealthy) *status = worst;
    return EFI_SUCCESS;
  }
  int slot = s.Slot(controller);
  // Only the healthy controller has a child, which shares its slot and so its status and message.
  if (slot < 0 || (child && (slot != kHealthy || child != s.child))) return EFI_UNSUPPORTED;
  *status = s.status[slot];
  // The array comes from pool and passes to the caller, ending at the entry with a null HII
  // handle. If the allocation fails, *messages stays null and the status is still returned with
  // success. The string id is offset by slot: slot 3 gives 4 + 3 = 7, the text "The controller
  // does not answer."
  if (messages) {
    void* list = nullptr;
    EFI_BOOT_SERVICES* bs = Machine::Current().BootServices();
    if (!EFI_ERROR(bs->AllocatePool(EfiBootServicesData, 2 * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE), &list))) {
      auto* m = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE*>(list);
      m[0] = {s.hiiHandle, EFI_STRING_ID(kStrMessage0 + slot), uint64_t(slot)};
      m[1] = {nullptr, 0, 0};
      *messages = m;
    }
  }
  if (form && *status == EfiDriverHealthStatusConfigurationRequired) *form = s.hiiHandle;
  return EFI_SUCCESS;
}

// Calls are counted per slot even when no repair is needed. For the slot that needs one, the first
// call notifies (1, 2) and returns a device error, the second notifies (2, 2) and makes it
// healthy, and later calls succeed without notifying.
EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL* p, EFI_HANDLE controller, EFI_HANDLE child,
                         EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify) {
  HealthDriverState& s = Self(p);
  int slot = s.Slot(controller);
  if (slot < 0 || child) return EFI_UNSUPPORTED;
  ++s.repairCalls[slot];
  Log("repair", slot);
  if (s.status[slot] != EfiDriverHealthStatusRepairRequired) return EFI_SUCCESS;
  if (notify) notify(s.repairCalls[slot], 2);
  if (s.repairCalls[slot] < 2) return EFI_DEVICE_ERROR;
  s.status[slot] = EfiDriverHealthStatusHealthy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8* language, CHAR16** name) {
  static char16_t text[] = u"Board Disk Health";
  if (!language || !name) return EFI_INVALID_PARAMETER;
  *name = reinterpret_cast<CHAR16*>(text);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE child,
                                    CHAR8* language, CHAR16** name) {
  // The name protocol carries no pointer back to the state, so it is looked up on the current
  // machine.
  auto* s = Machine::Current().Get<HealthDriverState>();
  if (!s || !language || !name) return EFI_INVALID_PARAMETER;
  int slot = s->Slot(controller);
  if (slot < 0 || (child && child != s->child)) return EFI_UNSUPPORTED;
  static char16_t childName[] = u"Healthy disk, partition 1";
  *name = reinterpret_cast<CHAR16*>(child ? childName : const_cast<char16_t*>(kNames[slot]));
  return EFI_SUCCESS;
}

// String ids follow from position, the first being 1, so the three form texts must come first and
// in the order of kStrTitle, kStrHelp and kStrFormTitle; the messages then start at kStrMessage0,
// which is 4.
std::vector<uint8_t> PackageList() {
  ifr::Builder b;
  b.FormSet(kFormSetGuid, kStrTitle, kStrHelp).Form(1, kStrFormTitle).Subtitle(kStrFormTitle).End().End();
  StringPackageModel strings;
  strings.language = "en-US";
  for (const char16_t* t : {u"Disk health", u"The health of the board's disks", u"Disk settings"})
    strings.strings.push_back(StringEntry{true, t, -1});
  for (const char16_t* t : kMessages) strings.strings.push_back(StringEntry{true, t, -1});
  return MakePackageList(kPackageListGuid, {b.Package(), EncodeStringPackage(strings)});
}

EFI_STATUS EFIAPI HealthEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  Machine& m = Machine::Current();
  auto* s = m.Add<HealthDriverState>();
  EFI_BOOT_SERVICES* bs = st->BootServices;
  s->health = {{GetHealthStatus, Repair}, s};
  static char languages[] = "en-US;fr-FR";
  s->names = {GetDriverName, GetControllerName, reinterpret_cast<CHAR8*>(languages)};
  // The cast relies on the Slot enum and EFI_DRIVER_HEALTH_STATUS listing the states in the same
  // order, so slot 1 starts as repair required.
  for (int i = 0; i < kSlots; ++i) s->status[i] = EFI_DRIVER_HEALTH_STATUS(i);
  // The driver's handle, then a handle per controller and the child.
  for (int i = 0; i <= kSlots + 1; ++i)
    s->paths.push_back(DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, kDevicePathGuid, {uint8_t(i)}).Build());
  // The null handle makes this call create a new one, and the next two calls add their protocols
  // to it. Interfaces are installed by address, so the path buffers and the state must stay in
  // place while installed.
  EFI_STATUS r = bs->InstallProtocolInterface(&s->driverHandle, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                              EFI_NATIVE_INTERFACE, s->paths[0].data());
  if (!EFI_ERROR(r))
    r = bs->InstallProtocolInterface(&s->driverHandle, fw::GuidPtr(kEfiDriverHealthProtocolGuid), EFI_NATIVE_INTERFACE,
                                     &s->health.protocol);
  if (!EFI_ERROR(r))
    r = bs->InstallProtocolInterface(&s->driverHandle, fw::GuidPtr(kEfiComponentName2ProtocolGuid),
                                     EFI_NATIVE_INTERFACE, &s->names);
  for (int i = 0; i < kSlots && !EFI_ERROR(r); ++i)
    r = bs->InstallProtocolInterface(&s->controllers[i], fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                     s->paths[i + 1].data());
  // With six slots, path 0 is the driver's, 1 to 6 are the controllers' and 7 is the child's.
  if (!EFI_ERROR(r))
    r = bs->InstallProtocolInterface(&s->child, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                     s->paths[kSlots + 1].data());
  if (EFI_ERROR(r)) return r;
  void* db = nullptr;
  r = bs->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &db);
  if (EFI_ERROR(r)) return r;
  auto* database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(db);
  std::vector<uint8_t> list = PackageList();
  // The database copies the list, so the local vector may go out of scope. The handle stored here
  // is what GetHealthStatus returns with messages and as the form.
  return database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                  s->driverHandle, &s->hiiHandle);
}

}  // namespace

// Returns -1 for a handle that is not a controller, including the child's and the driver's own;
// callers must test for that before indexing.
int HealthDriverState::Slot(EFI_HANDLE controller) const {
  for (int i = 0; i < kSlots; ++i)
    if (controllers[i] == controller) return i;
  return -1;
}

ImageDefinition HealthDriverDefinition() {
  ImageDefinition def;
  def.name = "driver-health";
  def.description = "Board disk health driver";
  def.kind = ImageKind::Driver;
  def.entry = HealthEntry;
  return def;
}

}  // namespace emu::hii
