// The demo board's setup variables: what its NVRAM holds when it leaves
// the factory, what its firmware sets at every boot, and its configuration
// driver, which owns the variables the setup engine reaches through HII
// configuration routing. resources/setupdata/k310p.setup lists them all
// by their variable-list index.
//
// NVRAM at first boot (non-volatile):
//   "Setup" {EC87D643-...}          456 bytes, the main setup variable
//   "PlatformLang" (EFI global)     "en-US"
//   "Timeout" (EFI global)          u16 5 seconds
//   "ORLQVSSetup" {C811FA38-...}    81 bytes, no passwords, quiet boot with logo
//   "SIBoardItemControl" {0024FD50-...}  35 bytes, the board's switches
//   "VFanConfig" {EC87D643-...}     56 bytes, the preset fan curves
// At every boot (volatile): "PlatformLangCodes", the nine languages of
// the board's strings, and "SetupHWMFeatures", the fan types detected.
//
// The configuration driver (started before the firmware volume's drivers)
// publishes the board's setup form set {7B59104A-...} (its forms:
// resources/forms/k310p.forms) and serves its variable stores from NVRAM
// through its Config Access protocol, creating the board's own variables
// with the forms' standard defaults when they are missing:
//   "Setup" {EC87D643-...}           456 bytes, varstore 1 (in NVRAM)
//   "SecureBootSetup" {7B59104A-...}  8 bytes, varstore 2 (routed)
//   "HwMonitor" {4D7F8ACB-...}       16 bytes, varstore 3 (live values, read only; written at every boot)
//   "AmdSetup" {3A997502-...}         32 bytes, varstore 4 (routed, AMD CBS)
//   "VFan" {EC87D643-...}             36 bytes, varstore 5 (in NVRAM, the fans)
//   "VARSTORE_OCMR_SETTINGS_NAME" {C05FBA7D-...} 32 bytes, varstore 6 (routed)
//   name/value store {6B3A8C1E-...}, varstore 7: "AssetTag", "WakeDelay",
//     "PxeWaitTime", "MediaDetectCount"
// The factory values of the board's variables are the forms' standard
// defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/emu/hii/forms_driver.h"
#include "platform/emu/hii/nvram_config_access.h"
#include "platform/emu/machine.h"
#include "uefi/board/variables.h"

namespace emu::board {

namespace setup {

inline constexpr EFI_GUID kSecureBootGuid = {  // also the board's setup form set
    0x7B59104A,
    0xC00D,
    0x4158,
    {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
inline constexpr const EFI_GUID& kHwMonitorGuid = kHwMonitorVariableGuid;
// The vendor node of the configuration driver's handle.
inline constexpr const EFI_GUID& kConfigDriverPathGuid = kBoardSetupDriverPathGuid;
inline constexpr EFI_GUID kConfigPackageListGuid = {
    0x5F1C7A2B, 0x83E4, 0x4D6A, {0x9B, 0x20, 0x47, 0xC1, 0xE8, 0x3D, 0x06, 0xF9}};

inline constexpr size_t kSetupSize = 456;
inline constexpr size_t kPasswordRecordSize = 81;
inline constexpr size_t kBoardItemsSize = 35;
inline constexpr char kLanguageCodes[] = "en-US;fr-FR;de-DE;es-ES;ru-RU;zh-Hans;zh-Hant;ja-JP;ko-KR";
inline constexpr uint16_t kBootTimeoutSeconds = 5;
// The Tool page's "User Profile" row (resources/forms/k310p.forms): the
// driver opens the setup's profile page with the board's profile handler.
inline constexpr EFI_QUESTION_ID kUserProfileQuestionId = 0x1F00;

// The factory values: the forms' standard defaults of the board's stores
// (and the engine's password record).
std::vector<uint8_t> SetupDefaults();
std::vector<uint8_t> PasswordRecordDefaults();
std::vector<uint8_t> BoardItemsDefaults();
std::vector<uint8_t> SecureBootDefaults();
std::vector<uint8_t> AmdSetupDefaults();
// The hardware monitor's readings.
std::vector<uint8_t> HwMonitorValues();
// "VFanConfig", the board's preset fan curves (56 bytes), and
// "SetupHWMFeatures", the fan types the board detected (7 bytes: byte 0
// the CPU fan's, byte 2 the chassis fan's; 1 DC, 2 PWM).
std::vector<uint8_t> FanCurveDefaults();
std::vector<uint8_t> DetectedFanTypes();

}  // namespace setup

// The first-boot NVRAM contents above (MachineConfig::nvramDefaults).
void PutSetupVariables(Nvram& nvram);
// The variables the board's firmware sets at every boot (a board setup
// step).
void PutBootVariables(Machine& machine);

// What the configuration driver leaves on the machine once started (its
// forms driver's state, kept by the machine).
struct ConfigDriverState : Component {
  hii::FormsDriverState* forms = nullptr;
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  hii::NvramConfigAccess* access = nullptr;
};
// The driver as an image the dispatcher starts.
ImageDefinition ConfigDriverDefinition();
// The board's package list (forms and strings), what its FORMS package
// declares, and the standard defaults of one of its buffer or EFI stores
// (empty for none).
const std::vector<uint8_t>& BoardPackageList();
const hii::FormsSummary& BoardForms();
std::vector<uint8_t> BoardStoreDefaults(const std::u16string& name, const EFI_GUID& guid);

}  // namespace emu::board
