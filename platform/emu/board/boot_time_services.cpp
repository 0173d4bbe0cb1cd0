/*
 * Supplies two kinds of boot-time support for the emulated board: the Secure Boot variables a
 * store is filled with, and small firmware protocols that record how they are called. The key half
 * wraps certificates and hashes into signature lists and puts them in NVRAM. The protocol half is
 * built from machine components whose constructors publish an interface held inside the component,
 * so a component must stay at its address while that interface is installed. Callbacks then find
 * their component either through the current machine or from the interface pointer passed to them,
 * update its counters or lists, and in several cases write a log event.
 */
#include "platform/emu/board/boot_time_services.h"

#include <cstring>

#include "platform/emu/devices.h"
#include "platform/emu/event_log.h"
#include "uefi/image_security.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The board maker's signature owner.
constexpr EFI_GUID kBoardOwnerGuid = {0x2F3E1A70, 0x5C4B, 0x4D8E, {0x9A, 0x61, 0x0B, 0x7C, 0x3E, 0x52, 0x14, 0xD9}};

// The seed shifts the counter pattern, which wraps modulo 256: seed 0x31 gives 0x31, 0x38, 0x3F
// and so on. The result depends only on the arguments, so the same key bytes come out on each run.
std::vector<uint8_t> Certificate(const char* subject, uint8_t seed) {
  // A DER SEQUENCE header and a body of the subject and a counter pattern:
  // enough to tell the board's two certificates apart.
  std::vector<uint8_t> body(subject, subject + std::strlen(subject));
  for (int i = 0; i < 600; ++i) body.push_back(uint8_t(seed + i * 7));
  std::vector<uint8_t> der(4 + body.size());
  der[0] = 0x30;
  // 0x82 is the DER long form: two big-endian length bytes follow. The platform key subject has 26
  // characters, so its body is 626 bytes and the header reads 30 82 02 72. Two length bytes
  // suffice only while the body stays below 65536 bytes.
  der[1] = 0x82;
  der[2] = uint8_t(body.size() >> 8);
  der[3] = uint8_t(body.size());
  std::memcpy(der.data() + 4, body.data(), body.size());
  return der;
}

// SHA-256 (FIPS 180-4).
struct Sha256State {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // Folds one 64-byte block into h. Blocks must come in message order, because each starts from
  // the state the previous one left.
  void Block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    // Message words are big-endian, so they are assembled byte by byte rather than copied, which
    // would reverse them on a little-endian host.
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The working variables are added to the old state, not stored over it; this chains the blocks
    // together. Sums wrap modulo 2^32, as the algorithm requires.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
};

}  // namespace

// Pads a copy of the whole message, runs the blocks through one state and returns the 32-byte
// digest. Empty input is valid and still processes one block made of padding.
std::vector<uint8_t> Sha256(const uint8_t* data, size_t size) {
  Sha256State s;
  std::vector<uint8_t> m(data, data + size);
  uint64_t bits = uint64_t(size) * 8;
  // The padding leaves exactly 8 bytes for the bit count at the end of a block. A 3-byte message
  // fits in one 64-byte block, but a 56-byte one is already at 57 after the 0x80 marker, so zeros
  // run to 120 and two blocks result.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
  for (size_t i = 0; i < m.size(); i += 64) s.Block(&m[i]);
  // State words are written high byte first, the standard digest order, so the result can be
  // compared directly with SHA-256 values from elsewhere.
  std::vector<uint8_t> out(32);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(s.h[i] >> (24 - 8 * j));
  return out;
}

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::vector<uint8_t>& PlatformKeyCertificate() {
  static const std::vector<uint8_t> c = Certificate("CN=TARN K310P Platform Key", 0x31);
  return c;
}
const std::vector<uint8_t>& KeyExchangeCertificate() {
  static const std::vector<uint8_t> c = Certificate("CN=TARN K310P Key Exchange Key", 0x5A);
  return c;
}

// Packs a header followed by one owner GUID and data pair per entry. The entry size comes from the
// first item alone, so all items must have equal length; mixed lengths would need separate lists.
// Two 32-byte hashes give entries of 48 bytes and a list of 28 + 2 * 48 = 124 bytes. With no items
// only the header is returned, with an entry size of 16.
std::vector<uint8_t> SignatureList(const EFI_GUID& type, const std::vector<std::vector<uint8_t>>& data) {
  uint32_t signatureSize = uint32_t(16 + (data.empty() ? 0 : data[0].size()));
  EFI_SIGNATURE_LIST header{type, uint32_t(sizeof header + signatureSize * data.size()), 0, signatureSize};
  std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(&header),
                           reinterpret_cast<const uint8_t*>(&header) + sizeof header);
  for (const auto& d : data) {
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&kBoardOwnerGuid),
               reinterpret_cast<const uint8_t*>(&kBoardOwnerGuid) + 16);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

// Writes the active key variables and their Default copies from the same buffers, so both sets
// start out identical.
void PutSecureBootKeys(Nvram& nvram) {
  std::vector<uint8_t> pk = SignatureList(kEfiCertX509Guid, {PlatformKeyCertificate()});
  std::vector<uint8_t> kek = SignatureList(kEfiCertX509Guid, {KeyExchangeCertificate()});
  std::vector<uint8_t> hashA(32, 0x11), hashB(32, 0x22), revoked(32, 0xE7);
  std::vector<uint8_t> db = SignatureList(kEfiCertSha256Guid, {hashA, hashB});
  std::vector<uint8_t> dbx = SignatureList(kEfiCertSha256Guid, {revoked});
  nvram.Put(u"PK", kEfiGlobalVariableGuid, kNvBsRt, pk);
  nvram.Put(u"KEK", kEfiGlobalVariableGuid, kNvBsRt, kek);
  // db and dbx live under the image security GUID, unlike PK and KEK. Their Default copies below
  // use the global GUID, so a lookup must switch GUIDs between the active and default forms.
  nvram.Put(u"db", kEfiImageSecurityDatabaseGuid, kNvBsRt, db);
  nvram.Put(u"dbx", kEfiImageSecurityDatabaseGuid, kNvBsRt, dbx);
  nvram.Put(u"PKDefault", kEfiGlobalVariableGuid, kNvBsRt, pk);
  nvram.Put(u"KEKDefault", kEfiGlobalVariableGuid, kNvBsRt, kek);
  nvram.Put(u"dbDefault", kEfiGlobalVariableGuid, kNvBsRt, db);
  nvram.Put(u"dbxDefault", kEfiGlobalVariableGuid, kNvBsRt, dbx);
}

// ---------------------------------------------------------------------------

OsLoaderRedirectStandIn::OsLoaderRedirectStandIn(Machine& machine, uint8_t state, std::u16string directory, bool w)
    : wanted(w) {
  record.State = state;
  // Counts char16_t units, hence the multiplication in the copy. A directory longer than the
  // record's limit is cut instead of overrunning the array.
  size_t n = directory.size() < kOsLoaderDirectoryMax ? directory.size() : kOsLoaderDirectoryMax;
  std::memcpy(record.Directory, directory.data(), n * sizeof(char16_t));
  protocol_.SetupEntered = SetupEntered;
  protocol_.RedirectWanted = RedirectWanted;
  protocol_.GetRecord = GetRecord;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kOsLoaderRedirectProtocolGuid, &protocol_);
}

// The interface passes no This pointer, so the component is looked up in the current machine. It
// must have been added there before firmware calls in; RedirectWanted and GetRecord depend on the
// same lookup.
EFI_STATUS EFIAPI OsLoaderRedirectStandIn::SetupEntered() {
  Machine& m = Machine::Current();
  ++m.Get<OsLoaderRedirectStandIn>()->setupCalls;
  m.log().Write("os-loader-redirect setup-entered");
  return EFI_SUCCESS;
}

// Reads the flag at call time, so changing wanted on the component after installation affects the
// next query.
BOOLEAN EFIAPI OsLoaderRedirectStandIn::RedirectWanted() {
  return Machine::Current().Get<OsLoaderRedirectStandIn>()->wanted;
}

EFI_STATUS EFIAPI OsLoaderRedirectStandIn::GetRecord(OsLoaderRedirectRecord* r) {
  OsLoaderRedirectStandIn* self = Machine::Current().Get<OsLoaderRedirectStandIn>();
  // Counted before the argument check, so calls rejected for a null record are included.
  ++self->recordCalls;
  if (!r) return EFI_INVALID_PARAMETER;
  *r = self->record;
  return EFI_SUCCESS;
}

// The returned pointer refers to the component added to the machine; through it the caller can
// inspect the call counts.
OsLoaderRedirectStandIn* InstallOsLoaderRedirect(Machine& machine, uint8_t state, const std::u16string& directory,
                                                 bool wanted) {
  return machine.Add<OsLoaderRedirectStandIn>(machine, state, directory, wanted);
}

// Publishes the pair of callbacks that surround a boot. Each has its own counter and log line, so
// a missing or unpaired notification shows up in both places.
BootNotifyStandIn::BootNotifyStandIn(Machine& machine) {
  protocol_.BeforeBoot = Before;
  protocol_.AfterBoot = After;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kBootNotifyProtocolGuid, &protocol_);
}

EFI_STATUS EFIAPI BootNotifyStandIn::Before() {
  Machine& m = Machine::Current();
  ++m.Get<BootNotifyStandIn>()->before;
  m.log().Write("boot-notify before");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootNotifyStandIn::After() {
  Machine& m = Machine::Current();
  ++m.Get<BootNotifyStandIn>()->after;
  m.log().Write("boot-notify after");
  return EFI_SUCCESS;
}

BootNotifyStandIn* InstallBootNotify(Machine& machine) { return machine.Add<BootNotifyStandIn>(machine); }

LegacyTableStandIn::LegacyTableStandIn(Machine& machine) : machine_(machine) {
  // The region is shared with the device map: bytes copied in through the protocol are what reads
  // of the mapped range at kBase see.
  region = std::make_shared<RamRegion>(kSize, 0);
  machine.devices().MapRegion(kBase, kSize, region);
  protocol_.CopyToLegacyRegion = CopyToLegacyRegion;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kLegacyTableProtocolGuid, &protocol_);
}

// Hands out space from the region in ascending order and never takes any back. Rejected requests
// leave next_, the region and the copies list unchanged.
EFI_STATUS EFIAPI LegacyTableStandIn::CopyToLegacyRegion(const VOID* data, UINTN alignment, UINTN size,
                                                         UINT64* address) {
  Machine& m = Machine::Current();
  LegacyTableStandIn* self = m.Get<LegacyTableStandIn>();
  // The bit test accepts powers of two and also zero, which means no alignment; 16 & 15 is 0,
  // while 24 & 23 is 16 and is refused.
  if (!data || !size || !address || (alignment & (alignment - 1))) return EFI_INVALID_PARAMETER;
  // Rounds up to the next multiple: with alignment 16, an offset ending in 0x05 moves to 0x10 and
  // one ending in 0x10 stays. The skipped bytes are not reused.
  uint64_t at = alignment ? (self->next_ + alignment - 1) & ~uint64_t(alignment - 1) : self->next_;
  if (at + size > kBase + kSize) return EFI_OUT_OF_RESOURCES;
  auto* bytes = static_cast<const uint8_t*>(data);
  std::memcpy(self->region->bytes.data() + (at - kBase), bytes, size);
  // Keeps a separate snapshot, which still shows the original table if the mapped memory is
  // modified later.
  self->copies.push_back({at, std::vector<uint8_t>(bytes, bytes + size)});
  self->next_ = at + size;
  *address = at;
  m.log().Write("legacy-table-copy " + std::to_string(size) + " " + HexValue(at));
  return EFI_SUCCESS;
}

LegacyTableStandIn* InstallLegacyTables(Machine& machine) { return machine.Add<LegacyTableStandIn>(machine); }

TpmStandIn::TpmStandIn(Machine& machine, std::vector<uint8_t> record, bool registers) : info(std::move(record)) {
  // Fixes the record at kTpmInfoSize, zero-filling a short one and cutting a long one. This has to
  // come before the install, which publishes info.data(): resizing the vector afterwards could
  // move the buffer and leave the protocol pointer dangling.
  info.resize(kTpmInfoSize, 0);
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kTpmInfoProtocolGuid, info.data());
  // Without registers the info protocol is still published but nothing is mapped at
  // kTpmRegisterBase.
  if (registers) {
    auto tis = std::make_shared<RamRegion>(0x5000, 0);
    tis->bytes[0] = 0xA1;  // TPM_ACCESS: valid, active locality 0 free
    machine.devices().MapRegion(kTpmRegisterBase, 0x5000, tis);
  }
}

TpmStandIn* InstallTpm(Machine& machine, std::vector<uint8_t> info, bool registers) {
  return machine.Add<TpmStandIn>(machine, std::move(info), registers);
}

HashServiceStandIn::HashServiceStandIn(Machine& machine) {
  protocol_.Hash = Hash;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kHashServiceProtocolGuid, &protocol_);
}

// Hashes the fragments as one continuous message, so "ab" and "c" give the same digest as "abc". A
// count of zero yields the digest of the empty message. The caller's digest buffer must hold 32
// bytes.
EFI_STATUS EFIAPI HashServiceStandIn::Hash(HashServiceProtocol*, const EFI_GUID* algorithm, UINTN count,
                                           const UINT8* const* data, const UINTN* lengths, UINT8* digest) {
  Machine& m = Machine::Current();
  ++m.Get<HashServiceStandIn>()->calls;
  // The algorithm is checked before the buffers, so an unknown algorithm reports EFI_UNSUPPORTED
  // even when the other pointers are null.
  if (!algorithm || !GuidEqual(*algorithm, kHashAlgorithmSha256Guid)) return EFI_UNSUPPORTED;
  if (!data || !lengths || !digest) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> all;
  for (UINTN i = 0; i < count; ++i) all.insert(all.end(), data[i], data[i] + lengths[i]);
  std::vector<uint8_t> d = Sha256(all.data(), all.size());
  std::memcpy(digest, d.data(), d.size());
  return EFI_SUCCESS;
}

HashServiceStandIn* InstallHashService(Machine& machine) { return machine.Add<HashServiceStandIn>(machine); }

// The device vector gets its full size in the initializer and must not be resized later: the Next
// links and the protocol's list head point straight at its elements.
SataControllerStandIn::SataControllerStandIn(Machine& machine, const std::vector<SataDeviceSpec>& specs)
    : devices(specs.size()), machine_(machine) {
  for (size_t i = 0; i < specs.size(); ++i) {
    SataDeviceRecord& d = devices[i];
    // Links the records in spec order; with two specs the first points to the second and the
    // second ends the list with null. Absent devices stay in the list with Present cleared.
    d.Next = i + 1 < specs.size() ? &devices[i + 1] : nullptr;
    d.Present = specs[i].present;
    d.Port = specs[i].port;
    if (specs[i].preservationSupported) d.Identify[kIdentifySataFeaturesSupported] |= kSataSettingsPreservationBit;
    if (specs[i].preservationEnabled) d.Identify[kIdentifySataFeaturesEnabled] |= kSataSettingsPreservationBit;
  }
  iface_.owner = this;
  // An empty spec list publishes a null head, since taking the address of element 0 would be
  // invalid.
  iface_.protocol.Devices = devices.empty() ? nullptr : &devices[0];
  iface_.protocol.ExecuteCommand = Execute;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kSataControllerProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI SataControllerStandIn::Execute(SataControllerProtocol* This, SataDeviceRecord* device,
                                                 const SataCommand* command) {
  // Recovers the component from the interface pointer, which works only while protocol sits at the
  // start of Interface. Moving another member ahead of it would break this cast.
  SataControllerStandIn* self = reinterpret_cast<Interface*>(This)->owner;
  if (!device || !command) return EFI_INVALID_PARAMETER;
  std::string text = std::to_string(device->Port) + " " + HexByte(command->Command) + " " + HexByte(command->Features) +
                     " " + std::to_string(command->SectorCount);
  // Recorded before the command is interpreted, so commands with no modelled effect are listed
  // too; they also return success.
  self->commands.push_back(text);
  self->machine_.log().Write("sata-command " + text);
  // The one command that changes state: it clears the preservation bit in the enabled word and
  // leaves the supported word alone, so the drive still reports the feature as available but off.
  if (command->Command == kAtaSetFeatures && command->Features == kAtaDisableSataFeature &&
      command->SectorCount == kSataFeatureSettingsPreservation)
    device->Identify[kIdentifySataFeaturesEnabled] &= uint16_t(~kSataSettingsPreservationBit);
  return EFI_SUCCESS;
}

SataControllerStandIn* InstallSataController(Machine& machine, const std::vector<SataDeviceSpec>& devices) {
  return machine.Add<SataControllerStandIn>(machine, devices);
}

BoardRegisterStandIn::BoardRegisterStandIn(Machine& machine, uint8_t v) : value(v) {
  iface_.owner = this;
  iface_.protocol.ReadByte = ReadByte;
  iface_.protocol.RegistersAvailable = Available;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kBoardRegisterProtocolGuid, &iface_.protocol);
}

// Each read is recorded, including those that fail on a null output. Registers other than the
// board kind and the CPU temperature offset read as 0xFF.
EFI_STATUS EFIAPI BoardRegisterStandIn::ReadByte(BoardRegisterProtocol* This, UINT32 reg, UINT8* out) {
  BoardRegisterStandIn* self = reinterpret_cast<Interface*>(This)->owner;
  self->reads.push_back(reg);
  if (!out) return EFI_INVALID_PARAMETER;
  *out = reg == kBoardKindRegister                   ? self->value
         : reg == kBoardCpuTemperatureOffsetRegister ? self->temperatureOffset
                                                     : 0xFF;
  return EFI_SUCCESS;
}

// Answers from the component's available flag at call time and, unlike ReadByte, adds nothing to
// the list of reads.
EFI_STATUS EFIAPI BoardRegisterStandIn::Available(BoardRegisterProtocol* This, UINT8* available) {
  if (!This || !available) return EFI_INVALID_PARAMETER;
  *available = reinterpret_cast<Interface*>(This)->owner->available ? 1 : 0;
  return EFI_SUCCESS;
}

BoardRegisterStandIn* InstallBoardRegister(Machine& machine, uint8_t value) {
  return machine.Add<BoardRegisterStandIn>(machine, value);
}

}  // namespace emu::board
