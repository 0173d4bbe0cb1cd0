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

std::vector<uint8_t> SetupDefaults() {
  std::vector<uint8_t> s(kSetupSize, 0);
  // The bytes the setup engine and the board's services read; the others
  // belong to the board's pages and start at 0.
  s[4] = 0;    // the boot prompt's refresh on flow 7: off
  s[40] = 1;   // TPM support enabled (the TPM fields at 9-37 are filled at setup start)
  s[365] = 0;  // the setup prompt's key policy
  s[366] = 0;
  s[438] = 2;  // CSM: disabled (0 auto, 1 enabled, 2 disabled)
  s[439] = 2;  // CSM in force: disabled (1 enabled)
  return s;
}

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

std::vector<uint8_t> SecureBootDefaults() {
  // Secure Boot off, standard mode.
  return std::vector<uint8_t>(8, 0);
}

std::vector<uint8_t> AmdSetupDefaults() {
  std::vector<uint8_t> a(32, 0);
  a[0] = 1;  // SMT control: auto
  a[1] = 1;  // core performance boost: auto
  a[2] = 2;  // global C-state control: auto
  a[3] = 0;  // power supply idle control: auto
  a[4] = 2;  // IOMMU: auto
  a[5] = 1;  // SVM mode: enabled
  return a;
}

std::vector<uint8_t> HwMonitorValues() {
  // u16 each: CPU and system temperature (degrees C), CPU and chassis fan
  // (rpm), Vcore, 3.3 V, 5 V and 12 V (mV).
  const uint16_t values[8] = {45, 32, 1100, 850, 1100, 3300, 5010, 12096};
  std::vector<uint8_t> out(sizeof values);
  std::memcpy(out.data(), values, sizeof values);
  return out;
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
}

void PutBootVariables(Machine& machine) {
  std::vector<uint8_t> codes = setup::Ascii(setup::kLanguageCodes);
  machine.nvram().Set(u"PlatformLangCodes", fw::GuidPtr(kEfiGlobalVariableGuid), setup::kBsRt, codes.size(),
                      codes.data());
}

}  // namespace emu::board
