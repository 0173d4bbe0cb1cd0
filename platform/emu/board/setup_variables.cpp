// The demo board's setup variables in NVRAM: the factory values of a new
// store, and what the board's firmware sets at every boot.
#include <cstring>

#include "base/guid.h"
#include "platform/emu/board/setup_board.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace setup {

namespace {

constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

std::vector<uint8_t> Ascii(const char* text) {
  std::vector<uint8_t> out(text, text + std::strlen(text));
  out.push_back(0);
  return out;
}

}  // namespace

std::vector<uint8_t> SetupDefaults() { return BoardStoreDefaults(u"Setup", kSetupVariableGuid); }

std::vector<uint8_t> PasswordRecordDefaults() {
  std::vector<uint8_t> r(kPasswordRecordSize, 0);  // no user or administrator password
  r[80] = 1;                                       // quiet boot: the logo
  return r;
}

std::vector<uint8_t> BoardItemsDefaults() {
  std::vector<uint8_t> b(kBoardItemsSize, 0);
  b[7] = 1;  // the text setup prompt on the POST screen
  return b;
}

std::vector<uint8_t> SecureBootDefaults() { return BoardStoreDefaults(u"SecureBootSetup", kSecureBootGuid); }

std::vector<uint8_t> AmdSetupDefaults() { return BoardStoreDefaults(u"AmdSetup", kAmdSetupGuid); }

std::vector<uint8_t> HwMonitorValues() {
  // u16 each: CPU and system temperature (degrees C), CPU and chassis fan
  // (rpm), Vcore, 3.3 V, 5 V and 12 V (mV).
  const uint16_t values[8] = {45, 32, 1100, 850, 1100, 3300, 5010, 12096};
  std::vector<uint8_t> out(sizeof values);
  std::memcpy(out.data(), values, sizeof values);
  return out;
}

std::vector<uint8_t> FanCurveDefaults() {
  // Four curves of five temperatures and four duties (CPU PWM, CPU DC,
  // chassis PWM, chassis DC), then the temperature offsets of the Silent
  // (PWM, DC) and Turbo (PWM, DC) presets.
  return {35, 55, 75, 85, 95, 64,  150, 200, 255,  // CPU PWM
          40, 60, 75, 85, 95, 153, 190, 220, 255,  // CPU DC
          30, 50, 70, 80, 90, 77,  140, 200, 255,  // chassis PWM
          35, 55, 70, 80, 90, 120, 170, 210, 255,  // chassis DC
          5,  5,  5,  0,  0,  5,   5,   5,   0,   0, 5, 5, 5, 0, 0, 5, 5, 5, 0, 0};
}

std::vector<uint8_t> DetectedFanTypes() {
  std::vector<uint8_t> b(7, 0);
  b[0] = 2;  // a 4-pin CPU fan
  b[2] = 1;  // a 3-pin (DC) chassis fan
  return b;
}

}  // namespace setup

void PutSetupVariables(Nvram& nvram) {
  using namespace setup;
  nvram.Put(u"Setup", kSetupVariableGuid, kNvBsRt, SetupDefaults());
  nvram.Put(u"PlatformLang", kEfiGlobalVariableGuid, kNvBsRt, Ascii("en-US"));
  nvram.Put(u"Timeout", kEfiGlobalVariableGuid, kNvBsRt,
            {uint8_t(kBootTimeoutSeconds & 0xFF), uint8_t(kBootTimeoutSeconds >> 8)});
  // The passwords are kept without runtime access: the OS can neither read
  // nor delete them.
  nvram.Put(u"ORLQVSSetup", kPasswordRecordGuid, kNvBs, PasswordRecordDefaults());
  nvram.Put(u"SIBoardItemControl", kBoardItemControlGuid, kNvBs, BoardItemsDefaults());
  nvram.Put(u"VFanConfig", kSetupVariableGuid, kNvBs, FanCurveDefaults());
}

void PutBootVariables(Machine& machine) {
  std::vector<uint8_t> codes = setup::Ascii(setup::kLanguageCodes);
  machine.nvram().Set(u"PlatformLangCodes", fw::GuidPtr(kEfiGlobalVariableGuid), setup::kBsRt, codes.size(),
                      codes.data());
  std::vector<uint8_t> fans = setup::DetectedFanTypes();
  machine.nvram().Set(u"SetupHWMFeatures", fw::GuidPtr(kSetupVariableGuid), setup::kBsRt, fans.size(), fans.data());
}

}  // namespace emu::board
