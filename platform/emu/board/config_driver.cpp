// The board's configuration driver: it publishes the board's setup forms
// (resources/forms/k310p.forms, compiled by tools/forms/fc.py into the
// package list linked here) and serves their variable stores from NVRAM
// through its Config Access, as a board's setup driver does; the
// hardware monitor's readings are written at every boot.
#include <cstdio>
#include <cstring>

#include "base/guid.h"
#include "platform/emu/board/profile_handler.h"
#include "platform/emu/board/setup_board.h"
#include "platform/emu/hii/hii.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

extern const unsigned char kBoardFormsPackageList[];
extern const size_t kBoardFormsPackageListSize;

namespace emu::board {

using namespace setup;

namespace {

constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The stores whose variables the driver creates: the board's own, not the
// platform's (language, timeout, boot order) or the engine's passwords.
bool BoardOwns(const hii::FormsStore& store) {
  return !GuidEqual(store.guid, kEfiGlobalVariableGuid) && !GuidEqual(store.guid, kPasswordRecordGuid);
}

EFI_STATUS EFIAPI ConfigDriverEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  (void)image;
  Machine& m = Machine::Current();
  auto* state = m.Add<ConfigDriverState>();
  // The monitor's live values, before the driver serves them.
  std::vector<uint8_t> readings = HwMonitorValues();
  m.nvram().Set(u"HwMonitor", &kHwMonitorGuid, kBs, readings.size(), readings.data());
  hii::FormsDriverState* forms = nullptr;
  EFI_STATUS s = hii::StartFormsDriver(m, BoardPackageList(), kConfigDriverPathGuid, "board", BoardOwns, &forms);
  if (!forms) return s;
  // The board's driver answers the callbacks of its interactive questions
  // as a setup driver does: it takes every change and leaves the defaults
  // to the browser. Its "User Profile" row opens the setup's profile page
  // with the board's profile handler.
  forms->access->callback = [&m, st](EFI_BROWSER_ACTION action, EFI_QUESTION_ID id, UINT8, EFI_IFR_TYPE_VALUE*,
                                     EFI_BROWSER_ACTION_REQUEST*) {
    char line[80];
    std::snprintf(line, sizeof line, "hii-callback board %s 0x%X", hii::BrowserActionName(action), unsigned(id));
    m.log().Write(line);
    if (action == EFI_BROWSER_ACTION_CHANGING && id == kUserProfileQuestionId) {
      SetupServiceProtocol* service = nullptr;
      if (EFI_ERROR(st->BootServices->LocateProtocol(fw::GuidPtr(kSetupServiceProtocolGuid), nullptr,
                                                     reinterpret_cast<VOID**>(&service))))
        return EFI_UNSUPPORTED;
      EFI_STATUS launched = service->LaunchUserProfile(BoardProfileHandler);
      std::snprintf(line, sizeof line, "user-profile-page 0x%llX", static_cast<unsigned long long>(launched));
      m.log().Write(line);
      return EFI_SUCCESS;
    }
    bool defaults = action == EFI_BROWSER_ACTION_DEFAULT_STANDARD || action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING;
    return defaults ? EFI_UNSUPPORTED : EFI_SUCCESS;
  };
  state->forms = forms;
  state->driverHandle = forms->driverHandle;
  state->hiiHandle = forms->hiiHandle;
  state->access = forms->access.get();
  return s;
}

}  // namespace

const std::vector<uint8_t>& BoardPackageList() {
  static const std::vector<uint8_t> list(kBoardFormsPackageList, kBoardFormsPackageList + kBoardFormsPackageListSize);
  return list;
}

const hii::FormsSummary& BoardForms() {
  static const hii::FormsSummary forms = [] {
    hii::FormsSummary s;
    std::string error;
    if (!hii::ReadFormsStores(BoardPackageList(), &s, &error)) std::fprintf(stderr, "board forms: %s\n", error.c_str());
    return s;
  }();
  return forms;
}

std::vector<uint8_t> BoardStoreDefaults(const std::u16string& name, const EFI_GUID& guid) {
  for (const hii::FormsStore& s : BoardForms().stores)
    if (s.name == name && GuidEqual(s.guid, guid)) return s.defaults;
  return {};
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
