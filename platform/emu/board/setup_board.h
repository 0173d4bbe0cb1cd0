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
// At every boot (volatile): "PlatformLangCodes", the nine languages of
// the board's strings.
//
// The configuration driver (started before the firmware volume's drivers)
// publishes the board's setup form set {7B59104A-...} with three EFI
// variable stores and serves them through its Config Access protocol:
//   "SecureBootSetup" {7B59104A-...}  8 bytes, varstore 2, form 10003
//   "HwMonitor" {4D7F8ACB-...}       16 bytes, varstore 3, form 10009 (live values, read only)
//   "AmdSetup" {3A997502-...}         32 bytes, varstore 4, form 10004 (AMD CBS)
// It creates the non-volatile ones with their defaults when they are
// missing, and writes the monitor's values at every boot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/emu/hii/nvram_config_access.h"
#include "platform/emu/machine.h"

namespace emu::board {

namespace setup {

inline constexpr EFI_GUID kSecureBootGuid = {  // also the board's setup form set
    0x7B59104A,
    0xC00D,
    0x4158,
    {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
inline constexpr EFI_GUID kHwMonitorGuid = {
    0x4D7F8ACB, 0x2018, 0x4EC5, {0x92, 0x8D, 0x0E, 0xD7, 0xFB, 0x62, 0xDC, 0x48}};
// The vendor node of the configuration driver's handle.
inline constexpr EFI_GUID kConfigDriverPathGuid = {
    0x98D7363C, 0x6E65, 0x418C, {0x94, 0xFB, 0x1C, 0x0A, 0x71, 0x32, 0xF0, 0x04}};
inline constexpr EFI_GUID kConfigPackageListGuid = {
    0x5F1C7A2B, 0x83E4, 0x4D6A, {0x9B, 0x20, 0x47, 0xC1, 0xE8, 0x3D, 0x06, 0xF9}};

inline constexpr size_t kSetupSize = 456;
inline constexpr size_t kPasswordRecordSize = 81;
inline constexpr size_t kBoardItemsSize = 35;
inline constexpr char kLanguageCodes[] = "en-US;fr-FR;de-DE;es-ES;ru-RU;zh-Hans;zh-Hant;ja-JP;ko-KR";
inline constexpr uint16_t kBootTimeoutSeconds = 5;

// The factory values.
std::vector<uint8_t> SetupDefaults();
std::vector<uint8_t> PasswordRecordDefaults();
std::vector<uint8_t> BoardItemsDefaults();
std::vector<uint8_t> SecureBootDefaults();
std::vector<uint8_t> AmdSetupDefaults();
// The hardware monitor's readings.
std::vector<uint8_t> HwMonitorValues();

}  // namespace setup

// The first-boot NVRAM contents above (MachineConfig::nvramDefaults).
void PutSetupVariables(Nvram& nvram);
// The variables the board's firmware sets at every boot (a board setup
// step).
void PutBootVariables(Machine& machine);

// What the configuration driver leaves on the machine once started.
struct ConfigDriverState : Component {
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  std::unique_ptr<hii::NvramConfigAccess> access;
  std::vector<uint8_t> devicePath;
};
// The driver as an image the dispatcher starts.
ImageDefinition ConfigDriverDefinition();
// Its FORMS package.
std::vector<uint8_t> ConfigFormsPackage();

}  // namespace emu::board
