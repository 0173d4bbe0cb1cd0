// The board's configuration driver: the setup form set with the board's
// own variable stores (secure boot, the hardware monitor, AMD CBS), and
// their Config Access in NVRAM, as a board's setup driver provides them.
#include <cstring>

#include "base/guid.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "uefi/board/variables.h"

namespace emu::board {

using namespace setup;

namespace {

constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

enum : EFI_VARSTORE_ID { kStoreSecureBoot = 2, kStoreHwMonitor = 3, kStoreAmd = 4 };
enum : EFI_FORM_ID { kFormSecureBoot = 10003, kFormAmdCbs = 10004, kFormHwMonitor = 10009 };

enum : EFI_STRING_ID {
  kStrTitle = 1,
  kStrHelp,
  kStrSecureBoot,
  kStrSecureBootEnable,
  kStrSecureBootMode,
  kStrStandard,
  kStrCustom,
  kStrAmdCbs,
  kStrSmt,
  kStrCpb,
  kStrCState,
  kStrIommu,
  kStrSvm,
  kStrAuto,
  kStrEnabled,
  kStrDisabled,
  kStrHwMonitor,
  kStrCpuTemp,
  kStrSystemTemp,
  kStrCpuFan,
  kStrChassisFan,
};

const std::vector<std::u16string>& Strings() {
  static const std::vector<std::u16string> s = {
      u"K310P-OSPREY Setup",
      u"Board settings",
      u"Secure Boot",
      u"Secure Boot",
      u"Secure Boot Mode",
      u"Standard",
      u"Custom",
      u"AMD CBS",
      u"SMT Control",
      u"Core Performance Boost",
      u"Global C-state Control",
      u"IOMMU",
      u"SVM Mode",
      u"Auto",
      u"Enabled",
      u"Disabled",
      u"H/W Monitor",
      u"CPU Temperature",
      u"System Temperature",
      u"CPU Fan Speed",
      u"Chassis Fan Speed",
  };
  return s;
}

std::vector<uint8_t> DevicePath() {
  std::vector<uint8_t> p = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&kConfigDriverPathGuid);
  p.insert(p.end(), g, g + 16);
  p.insert(p.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return p;
}

// A variable the driver keeps in NVRAM is created with its defaults when
// it is missing, as the driver does on a new board.
void CreateWhenMissing(Machine& m, const char16_t* name, const EFI_GUID& guid, uint32_t attributes,
                       const std::vector<uint8_t>& value) {
  if (m.nvram().Find(name, guid)) return;
  m.nvram().Set(name, &guid, attributes, value.size(), value.data());
}

EFI_STATUS EFIAPI ConfigDriverEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  (void)image;
  Machine& m = Machine::Current();
  auto* state = m.Add<ConfigDriverState>();
  state->devicePath = DevicePath();
  EFI_STATUS s = st->BootServices->InstallProtocolInterface(
      &state->driverHandle, const_cast<EFI_GUID*>(fw::GuidPtr(kEfiDevicePathProtocolGuid)), EFI_NATIVE_INTERFACE,
      state->devicePath.data());
  if (EFI_ERROR(s)) return s;

  CreateWhenMissing(m, u"SecureBootSetup", kSecureBootGuid, kNvBsRt, SecureBootDefaults());
  CreateWhenMissing(m, u"AmdSetup", kAmdSetupGuid, kNvBsRt, AmdSetupDefaults());
  std::vector<uint8_t> readings = HwMonitorValues();
  m.nvram().Set(u"HwMonitor", &kHwMonitorGuid, kBs, readings.size(), readings.data());

  state->access = std::make_unique<hii::NvramConfigAccess>(m);
  state->access->Add(
      hii::NvramConfigAccess::BufferStore{u"SecureBootSetup", kSecureBootGuid, kNvBsRt, 8, SecureBootDefaults()});
  state->access->Add(hii::NvramConfigAccess::BufferStore{u"HwMonitor", kHwMonitorGuid, kBs, 16, readings});
  state->access->Add(hii::NvramConfigAccess::BufferStore{u"AmdSetup", kAmdSetupGuid, kNvBsRt, 32, AmdSetupDefaults()});
  s = state->access->Install(state->driverHandle);
  if (EFI_ERROR(s)) return s;

  void* db = nullptr;
  s = st->BootServices->LocateProtocol(const_cast<EFI_GUID*>(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid)), nullptr, &db);
  if (EFI_ERROR(s)) return s;
  auto* database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(db);
  hii::StringPackageModel english;
  english.language = "en-US";
  for (const std::u16string& text : Strings()) english.strings.push_back(hii::StringEntry{true, text, -1});
  std::vector<uint8_t> list =
      hii::MakePackageList(kConfigPackageListGuid, {ConfigFormsPackage(), hii::EncodeStringPackage(english)});
  return database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                  state->driverHandle, &state->hiiHandle);
}

}  // namespace

std::vector<uint8_t> ConfigFormsPackage() {
  ifr::Builder b;
  auto q = [](EFI_STRING_ID prompt, EFI_QUESTION_ID id, EFI_VARSTORE_ID store, uint16_t offset, uint8_t flags = 0) {
    return ifr::Question{prompt, kStrHelp, id, store, offset, flags};
  };
  auto autoDisabled = [&b](uint64_t autoValue) {
    b.Option(kStrAuto, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, autoValue)
        .Option(kStrDisabled, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  };
  b.FormSet(kSecureBootGuid, kStrTitle, kStrHelp)
      .DefaultStore(kStrTitle, EFI_HII_DEFAULT_CLASS_STANDARD)
      .DefaultStore(kStrTitle, EFI_HII_DEFAULT_CLASS_MANUFACTURING)
      .VarStoreEfi(kStoreSecureBoot, kSecureBootGuid, kNvBsRt, "SecureBootSetup", 8)
      .VarStoreEfi(kStoreHwMonitor, kHwMonitorGuid, kBs, "HwMonitor", 16)
      .VarStoreEfi(kStoreAmd, kAmdSetupGuid, kNvBsRt, "AmdSetup", 32);
  b.Form(kFormSecureBoot, kStrSecureBoot)
      .CheckBox(q(kStrSecureBootEnable, 0x1000, kStoreSecureBoot, 0))
      .OneOf(q(kStrSecureBootMode, 0x1001, kStoreSecureBoot, 1), 1)
      .Option(kStrStandard, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(kStrCustom, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .End();
  b.Form(kFormAmdCbs, kStrAmdCbs).OneOf(q(kStrSmt, 0x1100, kStoreAmd, 0), 1);
  autoDisabled(1);
  b.End().OneOf(q(kStrCpb, 0x1101, kStoreAmd, 1), 1);
  autoDisabled(1);
  b.End().OneOf(q(kStrCState, 0x1102, kStoreAmd, 2), 1);
  autoDisabled(2);
  b.Option(kStrEnabled, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1).End().OneOf(q(kStrIommu, 0x1104, kStoreAmd, 4), 1);
  autoDisabled(2);
  b.Option(kStrEnabled, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .CheckBox(q(kStrSvm, 0x1105, kStoreAmd, 5), EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)
      .End();
  b.Form(kFormHwMonitor, kStrHwMonitor)
      .Numeric(q(kStrCpuTemp, 0x1200, kStoreHwMonitor, 0, EFI_IFR_FLAG_READ_ONLY), 2, 0, 150, 0)
      .Numeric(q(kStrSystemTemp, 0x1201, kStoreHwMonitor, 2, EFI_IFR_FLAG_READ_ONLY), 2, 0, 150, 0)
      .Numeric(q(kStrCpuFan, 0x1202, kStoreHwMonitor, 4, EFI_IFR_FLAG_READ_ONLY), 2, 0, 10000, 0)
      .Numeric(q(kStrChassisFan, 0x1203, kStoreHwMonitor, 6, EFI_IFR_FLAG_READ_ONLY), 2, 0, 10000, 0)
      .End();
  b.End();
  return b.Package();
}

ImageDefinition ConfigDriverDefinition() {
  ImageDefinition def;
  def.name = "board-config";
  def.description = "K310P board configuration driver";
  def.kind = ImageKind::Driver;
  def.entry = ConfigDriverEntry;
  return def;
}

}  // namespace emu::board
