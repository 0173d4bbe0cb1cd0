/*
 * Emulates a board's flash part together with the driver that programs it, and publishes a version
 * record read from the firmware volume. A started driver installs a protocol whose verify call
 * checks that an update file holds a parsable volume, and whose flash call copies that volume
 * block by block into a staging buffer. Only the final commit replaces the host file, so an update
 * that stops halfway leaves the stored flash as it was. Started drivers live in a fixed table of
 * slots kept on the machine, and each slot has its own pair of entry points.
 */
#include "platform/emu/board/flash_part.h"

#include <array>
#include <cstring>

#include "base/guid.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/event_log.h"
#include "platform/emu/host_file.h"
#include "platform/emu/storage/firmware_volume.h"
#include "uefi/board/flash.h"
#include "uefi/board/post_services.h"
#include "uefi/pi/ffs.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/system_table.h"

namespace emu::board {

bool FlashPart::Begin(size_t size) {
  // A refused size leaves an earlier staging buffer and its open state untouched.
  if (size == 0 || size > kCapacity) return false;
  // Bytes that no block covers read as 0xFF, like erased flash.
  pending_.assign(size, 0xFF);
  blocks_ = 0;
  open_ = true;
  return true;
}

bool FlashPart::WriteBlock(size_t offset, const uint8_t* data, size_t size) {
  // The offset is tested first so that the subtraction cannot wrap. With 100 bytes pending, offset
  // 90 takes 10 bytes but refuses 11.
  if (!open_ || offset > pending_.size() || size > pending_.size() - offset) return false;
  std::memcpy(pending_.data() + offset, data, size);
  ++blocks_;
  return true;
}

bool FlashPart::Commit(std::string* error) {
  if (!open_) return false;
  // Closed before the file is written, so a failed commit also needs a new Begin before any
  // further block is accepted.
  open_ = false;
  FileProblem problem;
  if (!ReplaceHostFile(file_, std::string(pending_.begin(), pending_.end()), &problem)) {
    *error = problem.message;
    return false;
  }
  return true;
}

bool ReadBoardFlash(const std::string& flashFile, const std::string& firmwareVolume, std::vector<uint8_t>* bytes,
                    std::string* error) {
  FileProblem problem;
  // The volume is used only when no flash file is named or the named one is missing. A flash file
  // that exists but cannot be read is an error, not a reason to fall back.
  const std::string& source = !flashFile.empty() && KindOf(flashFile) != PathKind::Missing ? flashFile : firmwareVolume;
  if (!ReadHostFile(source, bytes, &problem)) {
    *error = problem.message;
    return false;
  }
  return true;
}

namespace {

constexpr size_t kSlots = 8;

// One started flash driver: its interface, its data block and the texts
// the block points at.
struct FlashDriver {
  FlashProtocol protocol{};
  FlashDriverData data{};
  EFI_HANDLE image = nullptr;
  // The data block points into these strings, so they must not be changed once the driver has
  // started.
  std::string major, minor, date, model, fail;
  std::array<char, 128> error{};
  UINT32 options = 0;
  UINT32 remaining = 0;
};

class FlashDrivers : public Component {
 public:
  static FlashDrivers& Of(Machine& m) {
    if (auto* d = m.Get<FlashDrivers>()) return *d;
    return *m.Add<FlashDrivers>();
  }
  // The index is the N of the entry points handed to that driver; a null slot is free.
  std::array<std::unique_ptr<FlashDriver>, kSlots> slots;
};

// The key must follow a newline, so one at the very first byte is not found. In "\nrelease=2006\n"
// the needle is 9 long and the next newline is at 13, which gives the 4 characters "2006". Without
// a closing newline the value runs to the end of the bytes. A missing key gives an empty string.
std::string MarkerValue(const std::vector<uint8_t>& bytes, const std::string& key) {
  std::string text(bytes.begin(), bytes.end());
  std::string needle = "\n" + key + "=";
  auto at = text.find(needle);
  if (at == std::string::npos) return {};
  at += needle.size();
  return text.substr(at, text.find('\n', at) - at);
}

void SetError(FlashDriver& d, const std::string& text) {
  // Written in place because the data block holds this buffer's address; text beyond 127
  // characters is cut.
  std::snprintf(d.error.data(), d.error.size(), "%s", text.c_str());
}

// The update file as the flash utility read it: its size at 24 and the
// image's offset at 28 (it was authenticated before this driver ran).
bool ImageOf(const uint8_t* file, const uint8_t** image, size_t* size) {
  uint32_t total = 0;
  uint16_t offset = 0;
  std::memcpy(&total, file + 24, 4);
  std::memcpy(&offset, file + 28, 2);
  // An accepted image has at least one byte: total 1000 with offset 100 gives 900, while offset
  // 1000 is refused.
  if (offset >= total) return false;
  *image = file + offset;
  *size = total - offset;
  return true;
}

UINTN Verify(FlashDriver& d, const uint8_t* file) {
  Machine& m = Machine::Current();
  const uint8_t* image = nullptr;
  size_t size = 0;
  std::string problem;
  if (d.fail == "verify") {
    SetError(d, "Image check failed!");
    return 1;
  }
  // Parsing comes last, so a refusal by offset or capacity logs an empty problem.
  if (!ImageOf(file, &image, &size) || size > FlashPart::kCapacity || !storage::FvImage::Parse(image, size, &problem)) {
    SetError(d, "Not an image for this flash part!");
    m.log().Write("flash-verify refused " + Quote(problem));
    return 1;
  }
  m.log().Write("flash-verify accepted " + std::to_string(size));
  return 0;
}

UINTN Flash(FlashDriver& d, const uint8_t* file, FLASH_PROGRESS progress) {
  Machine& m = Machine::Current();
  FlashPart* part = FlashPart::Of(m);
  const uint8_t* image = nullptr;
  size_t size = 0;
  if (!part || !ImageOf(file, &image, &size) || !part->Begin(size)) {
    SetError(d, "Updating failed!");
    return 1;
  }
  // Rounds up, so one byte more than a full block counts as two blocks.
  size_t blocks = (size + FlashPart::kBlockSize - 1) / FlashPart::kBlockSize;
  d.remaining = UINT32(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    // The simulated failure returns before Commit. With 5 blocks it strikes at block 2, with two
    // written and 3 still shown as remaining.
    if (d.fail == "flash" && b == blocks / 2) {
      SetError(d, "Flash write failed at block " + std::to_string(b) + "!");
      m.log().Write("flash-write failed block " + std::to_string(b));
      return 1;
    }
    size_t offset = b * FlashPart::kBlockSize;
    // The last block may be shorter than the others.
    part->WriteBlock(offset, image + offset, std::min(FlashPart::kBlockSize, size - offset));
    // Lowered before the callback, which can read it through the data block: three blocks report
    // 2, 1, 0.
    --d.remaining;
    if (progress) progress();
  }
  std::string error;
  if (!part->Commit(&error)) {
    SetError(d, "Flash write failed!");
    m.log().Write("flash-write failed " + Quote(error));
    return 1;
  }
  m.log().Write("flash-write " + std::to_string(size) + " bytes " + std::to_string(blocks) + " blocks");
  return 0;
}

// Each instance has entry points of its own, as each driver image has its
// own code.
template <size_t N>
UINTN EFIAPI FlashSlot(VOID* image, FLASH_PROGRESS progress, UINT32) {
  auto& d = FlashDrivers::Of(Machine::Current()).slots[N];
  return d ? Flash(*d, static_cast<const uint8_t*>(image), progress) : 1;
}
template <size_t N>
UINTN EFIAPI VerifySlot(VOID* image, FLASH_PROGRESS, UINT32) {
  auto& d = FlashDrivers::Of(Machine::Current()).slots[N];
  return d ? Verify(*d, static_cast<const uint8_t*>(image)) : 1;
}
template <size_t... N>
constexpr std::array<FLASH_IMAGE, kSlots> FlashEntries(std::index_sequence<N...>) {
  return {FlashSlot<N>...};
}
template <size_t... N>
constexpr std::array<FLASH_IMAGE, kSlots> VerifyEntries(std::index_sequence<N...>) {
  return {VerifySlot<N>...};
}

EFI_STATUS EFIAPI FlashDriverUnload(EFI_HANDLE image) {
  Machine& m = Machine::Current();
  auto& drivers = FlashDrivers::Of(m);
  for (auto& d : drivers.slots)
    if (d && d->image == image) {
      // The protocol lives inside the driver object, so it has to leave the handle database before
      // the object is freed.
      m.handles().Uninstall(image, kFlashProtocolGuid, &d->protocol);  // when still there
      d.reset();
    }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashDriverEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  Machine& m = Machine::Current();
  const LoadedImage* li = m.images().Find(image);
  if (!li) return EFI_INVALID_PARAMETER;
  auto d = std::make_unique<FlashDriver>();
  d->fail = MarkerValue(li->bytes, "fail");
  // Fails before anything is installed or a slot is taken.
  if (d->fail == "start") return EFI_DEVICE_ERROR;
  std::string release = MarkerValue(li->bytes, "release");
  // Anything but four characters falls back to the default, which keeps both substr calls in
  // range: "0412" becomes major "04" and minor "12".
  if (release.size() != 4) release = "2006";
  d->major = release.substr(0, 2);
  d->minor = release.substr(2, 2);
  d->date = MarkerValue(li->bytes, "date");
  d->model = MarkerValue(li->bytes, "model");
  d->image = image;
  auto& drivers = FlashDrivers::Of(m);
  size_t slot = 0;
  while (slot < kSlots && drivers.slots[slot]) ++slot;
  if (slot == kSlots) return EFI_OUT_OF_RESOURCES;
  static constexpr auto kFlash = FlashEntries(std::make_index_sequence<kSlots>());
  static constexpr auto kVerify = VerifyEntries(std::make_index_sequence<kSlots>());
  // These pointers stay valid when the driver moves into its slot, because only the unique_ptr
  // moves and the object keeps its address.
  FlashDriverData& data = d->data;
  data.VersionMajor = d->major.data();
  data.VersionMinor = d->minor.data();
  data.Date = d->date.data();
  data.Options = &d->options;
  data.Remaining = &d->remaining;
  data.Model = d->model.data();
  data.ErrorText = d->error.data();
  d->protocol.Revision = 1;
  d->protocol.Data = &d->data;
  d->protocol.Flash = kFlash[slot];
  d->protocol.Verify = kVerify[slot];
  // The call takes the handle by address; starting from the image's own handle puts the protocol
  // there instead of on a new one.
  EFI_HANDLE h = image;
  EFI_STATUS s = st->BootServices->InstallProtocolInterface(&h, fw::GuidPtr(kFlashProtocolGuid), EFI_NATIVE_INTERFACE,
                                                            &d->protocol);
  // The slot is still empty here, so a failed install just frees the driver.
  if (EFI_ERROR(s)) return s;
  const_cast<LoadedImage*>(li)->protocol.Unload = FlashDriverUnload;
  m.log().Write("flash-driver release " + release + " started");
  drivers.slots[slot] = std::move(d);
  return EFI_SUCCESS;
}

}  // namespace

void RegisterFlashDriver(Machine& machine) {
  ImageDefinition def;
  def.name = "board-flash";
  def.description = "board flash driver";
  def.kind = ImageKind::Driver;
  def.entry = FlashDriverEntry;
  machine.images().Register(def);
}

namespace {

class FirmwareInfo : public Component {
 public:
  FirmwareInfoProtocol protocol{};
  std::vector<uint8_t> version;  // empty: the volume has no record
};

// The caller gets a pointer into the component's own vector, not a copy, and must not free it.
EFI_STATUS EFIAPI GetFirmwareRecord(UINTN id, VOID** data, UINTN* size) {
  auto* info = Machine::Current().Get<FirmwareInfo>();
  if (!data || !size) return EFI_INVALID_PARAMETER;
  if (!info || id != kFirmwareVersionRecord || info->version.empty()) return EFI_NOT_FOUND;
  *data = info->version.data();
  *size = info->version.size();
  return EFI_SUCCESS;
}

}  // namespace

// The protocol is installed even when the flash, the file or its raw section is absent; the
// version then stays empty and GetRecord answers EFI_NOT_FOUND.
void InstallFirmwareInfo(Machine& machine) {
  auto* info = machine.Add<FirmwareInfo>();
  info->protocol.GetRecord = GetFirmwareRecord;
  std::string problem;
  const FirmwareFlash* flash = machine.Get<FirmwareFlash>();
  std::unique_ptr<storage::FvImage> fv =
      flash && !flash->bytes.empty() ? storage::FvImage::Parse(flash->bytes.data(), flash->bytes.size(), &problem)
                                     : nullptr;
  const storage::FvFile* file = fv ? fv->Find(kFirmwareInfoFileGuid) : nullptr;
  if (const storage::FvSection* raw = file ? fv->FindSection(*file, EFI_SECTION_RAW, 0) : nullptr) {
    const uint8_t* text = fv->SectionData(*raw);
    // Copied because the parsed volume is destroyed when this function returns.
    info->version.assign(text, text + fv->SectionDataSize(*raw));
  }
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(machine.handles().Install(&handle, kFirmwareInfoProtocolGuid, &info->protocol)))
    machine.Fault("the firmware information cannot be installed");
}

}  // namespace emu::board
