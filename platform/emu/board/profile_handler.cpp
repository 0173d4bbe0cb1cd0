/*
 * Packs the working copies of the setup variables into one sealed file, and puts such a file's
 * values back into them. BoardProfileHandler picks the direction by mode. Produce reads the copies
 * through the setup service, appends one record per variable and seals the result with a CRC.
 * Apply checks the CRC, then the header, then the records, and copies values only after the last
 * check has passed. Both directions use the same variable list and header, so a change to either
 * changes which files are accepted.
 */
#include "platform/emu/board/profile_handler.h"

#include <cstring>

#include "base/guid.h"
#include "platform/emu/event_log.h"
#include "platform/emu/machine.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

constexpr char kMagic[8] = {'K', 'Y', 'P', 'R', 'O', 'F', '0', '1'};
constexpr uint32_t kFamily = 0x17;
constexpr uint32_t kControlVersion = 1;
constexpr uint32_t kMaxRecords = 16;

struct ProfileVariable {
  const char16_t* name;
  const EFI_GUID* guid;
};
// Produce writes records in this order; Apply looks names up here and accepts them in any order.
const ProfileVariable kVariables[] = {{u"Setup", &kSetupVariableGuid}, {u"AmdSetup", &kAmdSetupGuid}};

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

uint32_t Fnv(const char* text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ uint8_t(*text)) * 16777619u;
  return h;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

SetupServiceProtocol* Service() {
  VOID* p = nullptr;
  EFI_BOOT_SERVICES* bs = Machine::Current().SystemTable()->BootServices;
  if (EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kSetupServiceProtocolGuid), nullptr, &p))) return nullptr;
  return static_cast<SetupServiceProtocol*>(p);
}

// The working copy of a variable of the list.
bool Working(SetupServiceProtocol* s, const ProfileVariable& v, uint8_t** data, UINTN* size) {
  VOID* p = nullptr;
  // A missing service, a failed lookup and a null buffer all count as "not available"; the caller
  // decides whether that matters.
  if (!s || EFI_ERROR(s->FindVariable(reinterpret_cast<const CHAR16*>(v.name), v.guid, &p, size)) || !p) return false;
  *data = static_cast<uint8_t*>(p);
  return true;
}

struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool Take(void* out, size_t k) {
    // Comparing with what is left, not with at + k, keeps a huge length from wrapping around; at
    // never passes n, so the subtraction is sound.
    if (k > n - at) return false;
    std::memcpy(out, p + at, k);
    at += k;
    return true;
  }
  bool U32(uint32_t* v) { return Take(v, 4); }
};

INT64 Produce(UINT64* size, VOID** data) {
  SetupServiceProtocol* s = Service();
  std::vector<uint8_t> body(kMagic, kMagic + 8);
  ProfileHeader h = ThisBoardProfileHeader();
  Put32(body, h.platform);
  Put32(body, h.family);
  Put32(body, h.controlVersion);
  // The count is known only after the loop, so its place is kept as an offset (20: 8 magic bytes
  // and three 4-byte fields); a pointer would go stale when the vector grows.
  size_t countAt = body.size();
  Put32(body, 0);
  uint32_t count = 0;
  for (const ProfileVariable& v : kVariables) {
    uint8_t* bytes = nullptr;
    UINTN n = 0;
    // A variable that can't be read is left out; the profile fails only when none was found.
    if (!Working(s, v, &bytes, &n)) continue;
    std::u16string name(v.name);
    Put32(body, uint32_t(name.size()));
    for (char16_t c : name) body.push_back(uint8_t(c)), body.push_back(uint8_t(c >> 8));
    const uint8_t* g = reinterpret_cast<const uint8_t*>(v.guid);
    body.insert(body.end(), g, g + 16);
    Put32(body, uint32_t(n));
    body.insert(body.end(), bytes, bytes + n);
    ++count;
  }
  if (!count) return -5;
  std::memcpy(body.data() + countAt, &count, 4);
  std::vector<uint8_t> file = SealProfile(std::move(body));
  VOID* out = nullptr;
  EFI_BOOT_SERVICES* bs = Machine::Current().SystemTable()->BootServices;
  // The file goes to the caller in pool memory, since the local vector dies on return.
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, file.size(), &out))) return -5;
  std::memcpy(out, file.data(), file.size());
  *data = out;
  *size = file.size();
  Machine::Current().log().Write("profile-made " + std::to_string(file.size()) + " bytes");
  return 0;
}

INT64 Apply(UINT64 size, const VOID* data) {
  Machine& m = Machine::Current();
  auto refuse = [&](INT64 why, const char* what) {
    m.log().Write(std::string("profile-refused ") + what);
    return why;
  };
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The smallest size covers the magic, four 32-bit fields and the CRC: 28 bytes.
  if (!p || size < 8 + 16 + 4) return refuse(-1, "short");
  uint32_t crc = 0;
  std::memcpy(&crc, p + size - 4, 4);
  // Checked before any field is read, so a damaged file gives -1 even if its platform field
  // differs too.
  if (crc != Crc32(p, size - 4)) return refuse(-1, "crc");
  Reader r{p, size_t(size - 4)};
  char magic[8];
  ProfileHeader h{};
  uint32_t count = 0;
  if (!r.Take(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !r.U32(&h.platform) || !r.U32(&h.family) ||
      !r.U32(&h.controlVersion) || !r.U32(&count))
    return refuse(-1, "header");
  ProfileHeader ours = ThisBoardProfileHeader();
  if (h.platform != ours.platform) return refuse(-2, "platform");
  if (h.family != ours.family) return refuse(-3, "family");
  if (h.controlVersion != ours.controlVersion) return refuse(-4, "control-version");
  if (!count || count > kMaxRecords) return refuse(-1, "count");
  SetupServiceProtocol* s = Service();
  struct Pending {
    uint8_t* target;
    const uint8_t* bytes;
    size_t size;
  };
  // Targets and source bytes wait here until the whole file is checked, so a bad second record
  // leaves the first variable untouched. If a variable appears twice, the later record wins.
  std::vector<Pending> pending;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t chars = 0, bytes = 0;
    if (!r.U32(&chars) || chars == 0 || chars > 64) return refuse(-1, "name");
    std::u16string name(chars, u'\0');
    if (!r.Take(name.data(), chars * 2)) return refuse(-1, "name");
    EFI_GUID guid;
    if (!r.Take(&guid, 16) || !r.U32(&bytes) || bytes > r.n - r.at) return refuse(-1, "record");
    const ProfileVariable* known = nullptr;
    for (const ProfileVariable& v : kVariables)
      if (name == v.name && guid == *v.guid) known = &v;
    uint8_t* target = nullptr;
    UINTN targetSize = 0;
    // The size must equal the working copy's exactly, because the final copy writes that many
    // bytes over it.
    if (!known || !Working(s, *known, &target, &targetSize) || targetSize != bytes) return refuse(-1, "variable");
    pending.push_back({target, p + r.at, bytes});
    r.at += bytes;
  }
  if (r.at != r.n) return refuse(-1, "trailing");
  // Only a file checked whole changes the values.
  for (const Pending& v : pending) std::memcpy(v.target, v.bytes, v.size);
  m.log().Write("profile-applied " + std::to_string(pending.size()) + " variables");
  return 0;
}

}  // namespace

// The platform field is a hash of the model string, so changing that string makes earlier profiles
// fail with -2.
ProfileHeader ThisBoardProfileHeader() { return {Fnv(FW_BOARD_MODEL), kFamily, kControlVersion}; }

std::vector<uint8_t> SealProfile(std::vector<uint8_t> body) {
  uint32_t crc = Crc32(body.data(), body.size());
  Put32(body, crc);
  return body;
}

// In mode 1 size and data are outputs; in mode 0 they describe the file to apply.
INT64 EFIAPI BoardProfileHandler(UINT64 mode, UINT64* size, VOID** data) {
  if (!size || !data) return -5;
  if (mode == 1) return Produce(size, data);
  if (mode == 0) return Apply(*size, *data);
  return -5;
}

}  // namespace emu::board
