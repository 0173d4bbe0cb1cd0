// The board's boot-time services that the engine's hook members reach
// (uefi/board/boot_time_services.h), each as a stand-in a test or a run
// installs on a machine: the OS loader redirection, the boot
// notification, the legacy-table copier (into the board's E segment), the
// TPM (its information record and its registers at 0xFED40000), the
// hash service (SHA-256), the SATA controllers with their devices, and the
// board-kind register. The demo board has none of them by default.
//
// Each logs its calls in the events log (docs/emulator.md).
//
// Also the board's secure-boot key variables and their defaults: the
// factory store holds "PK", "KEK", "db" and "dbx" with their defaults,
// "PK" and "KEK" each the board's own certificate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/board/boot_time_services.h"

namespace emu::board {

// ---------------------------------------------------------------------------
// Secure-boot keys

// The board's two certificates (DER-like bytes of their own).
const std::vector<uint8_t>& PlatformKeyCertificate();
const std::vector<uint8_t>& KeyExchangeCertificate();
// One signature list of `type` holding one signature per datum (owner
// GUID, then the data); all data must have one size.
std::vector<uint8_t> SignatureList(const EFI_GUID& type, const std::vector<std::vector<uint8_t>>& data);
// The factory key variables and their defaults (MachineConfig::nvramDefaults).
void PutSecureBootKeys(Nvram& nvram);
// SHA-256.
std::vector<uint8_t> Sha256(const uint8_t* data, size_t size);

// ---------------------------------------------------------------------------

class OsLoaderRedirectStandIn : public Component {
 public:
  OsLoaderRedirectStandIn(Machine& machine, uint8_t state, std::u16string directory, bool wanted);
  OsLoaderRedirectRecord record{};
  bool wanted;
  int setupCalls = 0, recordCalls = 0;

 private:
  static EFI_STATUS EFIAPI SetupEntered();
  static BOOLEAN EFIAPI RedirectWanted();
  static EFI_STATUS EFIAPI GetRecord(OsLoaderRedirectRecord* record);
  OsLoaderRedirectProtocol protocol_{};
};
// `directory` is copied raw into the record (up to 100 characters, not
// terminated when it fills them).
OsLoaderRedirectStandIn* InstallOsLoaderRedirect(Machine& machine, uint8_t state, const std::u16string& directory,
                                                 bool wanted = true);

class BootNotifyStandIn : public Component {
 public:
  explicit BootNotifyStandIn(Machine& machine);
  int before = 0, after = 0;

 private:
  static EFI_STATUS EFIAPI Before();
  static EFI_STATUS EFIAPI After();
  BootNotifyProtocol protocol_{};
};
BootNotifyStandIn* InstallBootNotify(Machine& machine);

// Copies go into the E segment (0xE0000-0xEFFFF), each at the next
// address of the requested alignment.
class LegacyTableStandIn : public Component {
 public:
  explicit LegacyTableStandIn(Machine& machine);
  struct Copy {
    uint64_t address;
    std::vector<uint8_t> bytes;
  };
  std::vector<Copy> copies;
  static constexpr uint64_t kBase = 0xE0000, kSize = 0x10000;
  std::shared_ptr<RamRegion> region;

 private:
  static EFI_STATUS EFIAPI CopyToLegacyRegion(const VOID* data, UINTN alignment, UINTN size, UINT64* address);
  Machine& machine_;
  uint64_t next_ = kBase;
  LegacyTableProtocol protocol_{};
};
LegacyTableStandIn* InstallLegacyTables(Machine& machine);

// The TPM: the information record (kTpmInfoSize bytes) and, when
// present, its registers (the access register of locality 0 reads 0xA1).
class TpmStandIn : public Component {
 public:
  TpmStandIn(Machine& machine, std::vector<uint8_t> info, bool registers);
  std::vector<uint8_t> info;
};
TpmStandIn* InstallTpm(Machine& machine, std::vector<uint8_t> info, bool registers = true);

class HashServiceStandIn : public Component {
 public:
  explicit HashServiceStandIn(Machine& machine);
  int calls = 0;

 private:
  static EFI_STATUS EFIAPI Hash(HashServiceProtocol* This, const EFI_GUID* algorithm, UINTN count,
                                const UINT8* const* data, const UINTN* lengths, UINT8* digest);
  HashServiceProtocol protocol_{};
};
HashServiceStandIn* InstallHashService(Machine& machine);

// One SATA controller with its devices; SET FEATURES disabling a feature
// clears its enabled bit (IDENTIFY word 79).
struct SataDeviceSpec {
  uint16_t port;
  bool present = true;
  bool preservationSupported = true;
  bool preservationEnabled = true;
};
class SataControllerStandIn : public Component {
 public:
  SataControllerStandIn(Machine& machine, const std::vector<SataDeviceSpec>& devices);
  std::vector<SataDeviceRecord> devices;  // linked in order
  std::vector<std::string> commands;      // "port 0xEF 0x90 6"

 private:
  struct Interface {
    SataControllerProtocol protocol;
    SataControllerStandIn* owner;
  };
  static EFI_STATUS EFIAPI Execute(SataControllerProtocol* This, SataDeviceRecord* device, const SataCommand* command);
  Machine& machine_;
  Interface iface_{};
};
SataControllerStandIn* InstallSataController(Machine& machine, const std::vector<SataDeviceSpec>& devices);

// The board's registers: the board kind (0x83B0) is `value`, the CPU
// temperature offset (0x8290) `temperatureOffset`; other registers read
// 0xFF. Member 4 answers `available`.
class BoardRegisterStandIn : public Component {
 public:
  BoardRegisterStandIn(Machine& machine, uint8_t value);
  uint8_t value;
  uint8_t temperatureOffset = 0;
  bool available = true;
  std::vector<uint32_t> reads;

 private:
  struct Interface {
    BoardRegisterProtocol protocol;
    BoardRegisterStandIn* owner;
  };
  static EFI_STATUS EFIAPI ReadByte(BoardRegisterProtocol* This, UINT32 reg, UINT8* value);
  static EFI_STATUS EFIAPI Available(BoardRegisterProtocol* This, UINT8* available);
  Interface iface_{};
};
BoardRegisterStandIn* InstallBoardRegister(Machine& machine, uint8_t value);

}  // namespace emu::board
