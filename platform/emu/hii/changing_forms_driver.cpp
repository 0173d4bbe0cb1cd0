/*
 * Runs a small driver that cycles its form set through add, update and remove on a periodic timer.
 * The entry point installs a device path, performs the first step at once, then arms the timer,
 * whose callback performs the later steps. ChangingFormsState carries the handles and the step
 * counter between calls, and the counter alone selects the action.
 */
#include "platform/emu/hii/changing_forms_driver.h"

#include <cstdio>

#include "base/guid.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/hii/hii.h"
#include "uefi/protocols/device_path.h"

namespace emu::hii {

using namespace changing;

namespace {

inline constexpr EFI_GUID kVarGuid = {0x0C92E47A, 0x3D15, 0x4B6E, {0x87, 0x4F, 0x29, 0xD0, 0x1A, 0x63, 0xB8, 0x5C}};

// Looked up afresh for each step; null when the protocol isn't installed, which Step reports as
// EFI_NOT_FOUND.
EFI_HII_DATABASE_PROTOCOL* Database() {
  void* db = nullptr;
  EFI_BOOT_SERVICES* bs = Machine::Current().BootServices();
  return EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &db))
             ? nullptr
             : static_cast<EFI_HII_DATABASE_PROTOCOL*>(db);
}

// The status is dropped here, so a failing step doesn't stop the timer.
VOID EFIAPI OnTimer(EFI_EVENT, VOID* context) { static_cast<ChangingFormsState*>(context)->Step(); }

EFI_STATUS EFIAPI ChangingEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  Machine& m = Machine::Current();
  auto* s = m.Add<ChangingFormsState>();
  EFI_BOOT_SERVICES* bs = st->BootServices;
  // Kept in the state because the installed protocol points into this buffer; it must not be
  // resized or freed while installed.
  s->devicePath = DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, kDevicePathGuid).Build();
  EFI_STATUS r = bs->InstallProtocolInterface(&s->driverHandle, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                              EFI_NATIVE_INTERFACE, s->devicePath.data());
  if (EFI_ERROR(r)) return r;
  // Needs driverHandle from the install above, and publishes the forms before the first timer
  // period has passed.
  r = s->Step();
  if (EFI_ERROR(r)) return r;
  r = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTimer, s, &s->timer);
  if (EFI_ERROR(r)) return r;
  // Timer periods are in units of 100 ns: 5 seconds times 10000000 is 50000000.
  return bs->SetTimer(s->timer, TimerPeriodic, kStepSeconds * 10000000ull);
}

}  // namespace

std::vector<uint8_t> ChangingFormsList(int extra) {
  ifr::Builder b;
  b.FormSet(kFormSetGuid, 1, 2)
      .VarStore(1, kVarGuid, "Changing", 8)
      .Form(1, 3)
      .Ref({4, 2, 0x100, 0, 0, 0}, 2)
      .End()
      .Form(2, 4)
      .CheckBox({5, 2, 0x101, 1, 0, 0}, EFI_IFR_CHECKBOX_DEFAULT);
  // Each extra question takes the next id and the next byte of the 8-byte store: the first is
  // 0x102 at offset 1. Byte 0 belongs to the fixed checkbox, so extra may be at most 7.
  for (int i = 0; i < extra; ++i) b.CheckBox({6, 2, uint16_t(0x102 + i), 1, uint16_t(1 + i), 0}, 0);
  b.End().End();
  StringPackageModel strings;
  strings.language = "en-US";
  // The forms refer to these texts by position, counted from 1, so 6 is "Card option". Reordering
  // them relabels the forms.
  for (const char16_t* t : {u"Hot-plug card", u"A card's settings while it is present", u"Card", u"Card details",
                            u"Card enabled", u"Card option"})
    strings.strings.push_back(StringEntry{true, t, -1});
  return MakePackageList(kPackageListGuid, {b.Package(), EncodeStringPackage(strings)});
}

EFI_STATUS ChangingFormsState::Step() {
  EFI_HII_DATABASE_PROTOCOL* db = Database();
  if (!db) return EFI_NOT_FOUND;
  const char* what = "";
  EFI_STATUS r;
  switch (steps % 3) {
    case 0: {
      std::vector<uint8_t> list = ChangingFormsList(0);
      r = db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driverHandle, &hiiHandle);
      what = "add";
      break;
    }
    case 1: {
      std::vector<uint8_t> list = ChangingFormsList(1);
      r = db->UpdatePackageList(db, hiiHandle, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()));
      what = "update";
      break;
    }
    default:
      r = db->RemovePackageList(db, hiiHandle);
      // Cleared whatever the status, so the next turn starts without a handle.
      hiiHandle = nullptr;
      what = "remove";
      break;
  }
  // Advances even after a failed call; steps 0, 1, 2 and 3 add, update, remove and add again.
  ++steps;
  char line[64];
  std::snprintf(line, sizeof line, "changing-forms %s 0x%llX", what, static_cast<unsigned long long>(r));
  Machine::Current().log().Write(line);
  return r;
}

ImageDefinition ChangingFormsDriverDefinition() {
  ImageDefinition def;
  def.name = "changing-forms";
  def.description = "Hot-plug card driver whose form set comes and goes";
  def.kind = ImageKind::Driver;
  def.entry = ChangingEntry;
  return def;
}

}  // namespace emu::hii
