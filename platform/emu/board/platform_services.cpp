#include "platform/emu/board/platform_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/block_device.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

// A protocol that only marks a legacy device's handle (it has no device
// path of its own).
const EFI_GUID kLegacyDeviceMarkerGuid = {0x6E0F2B11, 0x3C41, 0x4F8A, {0x9B, 0x3D, 0x51, 0x0A, 0x77, 0xC2, 0x14, 0x90}};
// UEFI requires boot-service access wherever runtime access is given, so the flags belong
// together.
constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The legacy region (the F segment) holding the BBS strings.
constexpr uint64_t kLegacyRegionBase = 0xF0000;
// 64 KiB, so that an offset into the region fits the 16-bit offset field of a BBS entry.
constexpr uint64_t kLegacyRegionSize = 0x10000;

// Boot option names take four upper-case hex digits: 4 becomes "0004" and 26 becomes "001A".
std::string OptionName(uint16_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", n);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------

const AttachedDisk* AttachedDisks::Named(const std::string& prefix) const {
  // Compares just the length of the prefix and returns the first hit, so a short prefix may match
  // several disks and an empty one matches the first disk that has a row. The pointer leads into
  // `disks` and holds while that list is unchanged.
  for (const AttachedDisk& d : disks)
    if (d.row && std::strncmp(d.row->name, prefix.c_str(), prefix.size()) == 0) return &d;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Legacy BIOS

std::vector<BbsDevice> DefaultBbsDevices() {
  // The position in this list is the BBS index that PutLegacyBootOptions writes: 0 to 2 are hard
  // drives, 3 the CD drive, 4 USB and 5 the network. Reordering the entries means changing the
  // indices there.
  std::vector<BbsDevice> d(6);
  d[0] = {"SATA6G_1", BBS_TYPE_HARDDRIVE, "P0: Samsung SSD 860 EVO 500GB", true, false, 3, 0, 1, 0x80};
  d[1] = {"M.2", BBS_TYPE_HARDDRIVE, "", false, false, 1, 0, 0, 0x81};
  d[2] = {"", BBS_TYPE_HARDDRIVE, "", false, true, 0, 0x11, 0, 0x82};
  d[3] = {"SATA6G_3", BBS_TYPE_CDROM, "P2: HL-DT-ST DVDRAM GH24NSD1", true, false, 3, 0, 1, 0xE0};
  d[4] = {"USB", BBS_TYPE_USB, "SanDisk Ultra 1.00", true, false, 3, 0, 0, 0x83};
  d[5] = {"", BBS_TYPE_BEV, "Realtek PXE B03 D00", false, false, 4, 0, 0, 0};
  return d;
}

LegacyBiosStandIn::LegacyBiosStandIn(Machine& machine, std::vector<BbsDevice> devices)
    : machine_(machine), devices_(std::move(devices)) {
  // Shared with the device map, so the strings stay readable after this constructor returns.
  auto region = std::make_shared<RamRegion>(kLegacyRegionSize, 0);
  machine_.devices().MapRegion(kLegacyRegionBase, kLegacyRegionSize, region);
  // Strings are packed one after another from here. The first default text has 29 characters and a
  // terminator, so it takes 0x100 to 0x11D and the next one starts at 0x11E.
  size_t stringAt = 0x100;
  const AttachedDisks* disks = AttachedDisks::Of(machine_);
  // Runs parallel to devices_ and table_, with null for devices that are not legacy-only.
  driveHandles_.assign(devices_.size(), nullptr);
  drivePaths_.resize(devices_.size());
  bool firstHdd = true;
  for (size_t i = 0; i < devices_.size(); ++i) {
    const BbsDevice& d = devices_[i];
    BBS_TABLE e{};
    // Choose skips entries with this value, so nothing boots until a caller has written real
    // priorities into the table.
    e.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    e.Bus = d.bus;
    e.Device = d.device;
    e.Function = d.function;
    e.DeviceType = d.type;
    e.AssignedDriveNumber = d.driveNumber;
    // A text that is empty or would not fit with its terminator leaves segment and offset at zero.
    if (!d.description.empty() && stringAt + d.description.size() + 1 < kLegacyRegionSize) {
      std::memcpy(region->bytes.data() + stringAt, d.description.c_str(), d.description.size() + 1);
      // A real-mode segment counts in units of 16 bytes: 0xF0000 becomes 0xF000.
      e.DescStringSegment = uint16_t(kLegacyRegionBase >> 4);
      e.DescStringOffset = uint16_t(stringAt);
      stringAt += d.description.size() + 1;
    }
    EFI_HANDLE handle = nullptr;
    if (d.legacyOnly) {
      // The device's handle has no path; its drive has a Block I/O handle
      // whose path is the legacy drive node.
      machine_.handles().Install(&handle, kLegacyDeviceMarkerGuid, &iface_);
      BBS_LEGACY_DRIVE_DEVICE_PATH node{};
      node.Header.Type = BBS_DEVICE_PATH;
      node.Header.SubType = BBS_LEGACY_DRIVE_DP;
      SetDevicePathNodeLength(&node.Header, sizeof node);
      node.Bus = d.bus;
      node.Device = d.device;
      node.Function = d.function;
      node.AssignedDriveNumber = d.driveNumber;
      // Type and subtype are passed on their own, so the payload starts after the four header
      // bytes of the node.
      drivePaths_[i] =
          DevicePathBuilder()
              .Node(node.Header.Type, node.Header.SubType, reinterpret_cast<const uint8_t*>(&node) + 4, sizeof node - 4)
              .Build();
      EFI_HANDLE drive = nullptr;
      machine_.handles().Install(&drive, kEfiDevicePathProtocolGuid, drivePaths_[i].data());
      storage::BlockMedia media;
      media.blocks = 156301488;  // an 80 GB IDE disk
      machine_.Add<storage::BlockDevice>(machine_, drive, media);
      // Kept apart from `handle`: the BBS entry refers to the marker handle, while
      // LegacyDriveHandle gives out this one with the Block I/O.
      driveHandles_[i] = drive;
    } else if (!d.disk.empty() && disks) {
      // A name that matches no attached disk leaves the entry with a null handle.
      if (const AttachedDisk* a = disks->Named(d.disk)) handle = a->disk;
    }
    SetBbsEntryHandle(&e, handle);
    // The first hard drive in list order fills the identify data; later ones appear in the BBS
    // table alone.
    if (d.type == BBS_TYPE_HARDDRIVE && firstHdd) {
      firstHdd = false;
      // The first master of the first channel pair: a SATA drive (word 76
      // reports SATA capabilities) with its model text.
      hdd_[0].Status = 1;
      hdd_[0].Bus = d.bus;
      hdd_[0].Device = d.device;
      hdd_[0].Function = d.function;
      uint16_t id[256] = {};
      id[76] = 0x0006;
      std::string model = d.description.empty() ? "LEGACY DISK" : d.description;
      // The model field is exactly 40 characters, so a shorter text is padded with blanks and a
      // longer one is cut.
      model.resize(40, ' ');
      // ATA strings hold two characters per word with the first in the high byte, so "P0" becomes
      // 0x5030. The 20 words are 27 to 46.
      for (int w = 0; w < 20; ++w) id[27 + w] = uint16_t((uint8_t(model[2 * w]) << 8) | uint8_t(model[2 * w + 1]));
      // Copied as bytes into the start of the identify array, which is the master's half, so the
      // field's alignment does not matter.
      std::memcpy(reinterpret_cast<uint8_t*>(&hdd_[0]) + offsetof(HDD_INFO, IdentifyDrive), id, sizeof id);
    }
    table_.push_back(e);
  }
  // An ATAPI slave on the secondary channel without SATA capabilities.
  hdd_[1].Status = 1;
  const uint16_t none = 0xFFFF;
  // Adding 512 skips the master's 256 words and 2 * 76 reaches word 76 of the slave, byte 664 of
  // the identify data.
  std::memcpy(reinterpret_cast<uint8_t*>(&hdd_[1]) + offsetof(HDD_INFO, IdentifyDrive) + 512 + 2 * 76, &none, 2);
  iface_.owner = this;
  iface_.protocol.LegacyBoot = LegacyBoot;
  iface_.protocol.GetBbsInfo = GetBbsInfo;
  // Installed last, when the table is complete: GetBbsInfo lends a pointer to its storage, which
  // growing the table could move.
  machine_.handles().Install(&handle_, kEfiLegacyBiosProtocolGuid, &iface_.protocol);
}

LegacyBiosStandIn::~LegacyBiosStandIn() = default;

// Null for an index out of range as well as for a device that has no legacy drive.
EFI_HANDLE LegacyBiosStandIn::LegacyDriveHandle(size_t index) const {
  return index < driveHandles_.size() ? driveHandles_[index] : nullptr;
}

// Hands out the live arrays and not copies: the priorities a caller writes into the table are
// those LegacyBoot reads. Each output is optional, and the drive count matches the two hdd_
// entries filled in the constructor.
EFI_STATUS EFIAPI LegacyBiosStandIn::GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* hddCount, HDD_INFO** hddInfo,
                                                UINT16* bbsCount, BBS_TABLE** bbsTable) {
  auto* self = reinterpret_cast<Interface*>(This)->owner;
  if (hddCount) *hddCount = 2;
  if (hddInfo) *hddInfo = self->hdd_;
  if (bbsCount) *bbsCount = UINT16(self->table_.size());
  if (bbsTable) *bbsTable = self->table_.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBiosStandIn::LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL* This, BBS_BBS_DEVICE_PATH* path,
                                                UINT32 optionsSize, VOID* options) {
  (void)optionsSize;
  (void)options;
  auto* self = reinterpret_cast<Interface*>(This)->owner;
  Machine& m = self->machine_;
  ++self->bootCalls;
  // Records the priorities before the path is checked, so a rejected call leaves its snapshot and
  // its count too.
  self->prioritiesAtBoot.clear();
  for (const BBS_TABLE& e : self->table_) {
    uint16_t priority = e.BootPriority;  // packed: read by value
    self->prioritiesAtBoot.push_back(priority);
  }
  if (!path) {
    m.Fault("LegacyBoot without a BBS device path");
    return EFI_INVALID_PARAMETER;
  }
  self->deviceTypeAtBoot = path->DeviceType;
  // EndBoot does not come back, so the failure line below is reached when Choose found nothing.
  // The text is a member because ending the boot unwinds this frame; the strings and the vector in
  // Choose are already released by then.
  if (self->Choose()) m.EndBoot(EndReason::OsBooted, self->bootDetail_.c_str());
  m.log().Write("legacy-boot-failed");
  return EFI_NOT_FOUND;
}

// Picks the device to boot and leaves its description in bootDetail_ for LegacyBoot. With
// priorities 1 for entry 0 and 0 for entry 1 of the default list, entry 1 sorts first but is not
// bootable, so entry 0 is taken.
bool LegacyBiosStandIn::Choose() {
  std::vector<size_t> order;
  for (size_t i = 0; i < table_.size(); ++i)
    if (table_[i].BootPriority < BBS_DO_NOT_BOOT_FROM) order.push_back(i);
  // A stable sort keeps entries of equal priority in table order. The casts read the packed field
  // by value.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return uint16_t(table_[a].BootPriority) < uint16_t(table_[b].BootPriority);
  });
  for (size_t i : order) {
    if (!devices_[i].bootable) continue;
    std::string name = devices_[i].description.empty() ? "BBS entry " + std::to_string(i) : devices_[i].description;
    machine_.log().Write("legacy-boot " + std::to_string(i) + " " + Quote(name));
    bootDetail_ = "legacy: " + name;
    return true;
  }
  return false;
}

LegacyBiosStandIn* InstallLegacyBios(Machine& machine, std::vector<BbsDevice> devices) {
  return machine.Add<LegacyBiosStandIn>(machine, std::move(devices));
}

// Adds the options Boot0004 to Boot0007 and the device order variable, working on what is already
// in the store. It belongs after the other boot options are written, since it extends their
// BootOrder; a second call would append the same numbers again.
void PutLegacyBootOptions(Nvram& nvram) {
  struct Option {
    uint16_t number;
    uint16_t type;
    const char* description;
    std::vector<uint16_t> devices;
  };
  const Option options[] = {
      {4, BBS_TYPE_HARDDRIVE, "Hard Drive", {0, 1, 2}},
      {5, BBS_TYPE_CDROM, "CD/DVD Drive", {3}},
      {6, BBS_TYPE_USB, "USB Drive", {4}},
      {7, BBS_TYPE_BEV, "Network", {5}},
  };
  // Collects one group per option: a 32-bit device type, a 16-bit length, then the device indices.
  std::vector<uint8_t> groups;
  // Stores the low byte first, as UEFI variables expect: 5 becomes 05 00.
  auto put16 = [](std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  };
  const Variable* order = nvram.Find(u"BootOrder", kEfiGlobalVariableGuid);
  // Works on a copy, which starts empty when there is no BootOrder yet.
  std::vector<uint8_t> bootOrder = order ? order->data : std::vector<uint8_t>{};
  for (const Option& o : options) {
    std::string text = o.description;
    // Body of the BBS node: two bytes of device type, two of status flags left at zero, then the
    // description as 8-bit text with its terminator.
    std::vector<uint8_t> body(4);
    std::memcpy(body.data(), &o.type, 2);
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    std::vector<uint8_t> path = DevicePathBuilder().Node(BBS_DEVICE_PATH, BBS_BBS_DP, body.data(), body.size()).Build();
    // The load option starts with four bytes of attributes, where 1 marks it active, and two bytes
    // of path length. The 16-bit description and the device path follow in that order.
    std::vector<uint8_t> data(6);
    uint32_t attributes = 1;
    uint16_t pathLength = uint16_t(path.size());
    std::memcpy(data.data(), &attributes, 4);
    std::memcpy(data.data() + 4, &pathLength, 2);
    // The step through uint8_t keeps a character above 127 from being sign-extended.
    for (char c : text) put16(data, uint16_t(uint8_t(c)));
    put16(data, 0);
    data.insert(data.end(), path.begin(), path.end());
    nvram.Put(Utf8ToUtf16("Boot" + OptionName(o.number)), kEfiGlobalVariableGuid, kNvBsRt, data);
    put16(bootOrder, o.number);
    uint32_t type = o.type;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&type);
    groups.insert(groups.end(), t, t + 4);
    // The length counts itself and the indices but not the type: three hard drives give 2 * (3 +
    // 1) = 8 bytes, one CD drive gives 4.
    put16(groups, uint16_t(2 * (o.devices.size() + 1)));
    for (uint16_t index : o.devices) put16(groups, index);
  }
  nvram.Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, bootOrder);
  nvram.Put(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, groups);
}

// ---------------------------------------------------------------------------
// Boot prompt

BootPromptStandIn::BootPromptStandIn(Machine& machine, const BootPromptSettings& s) : settings(s) {
  // The protocol structures are members, so their addresses stay valid for callers as long as this
  // component exists.
  prompt_.Flag1 = s.flag1;
  prompt_.Flag2 = s.flag2;
  prompt_.Prompt = Prompt;
  prompt_.Refresh = Refresh;
  check_.Check = Check;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kBootPromptProtocolGuid, &prompt_);
  // Reuses the handle the first Install created, so both protocols are found on the same one.
  if (s.withCheck) machine.handles().Install(&h, kBootPromptCheckProtocolGuid, &check_);
}

// The protocol passes no instance pointer, so the component is looked up in the current machine
// and must have been added to it. The answer is written whatever result is returned.
EFI_STATUS EFIAPI BootPromptStandIn::Prompt(UINT8* answer) {
  BootPromptStandIn* self = Machine::Current().Get<BootPromptStandIn>();
  ++self->promptCalls;
  Machine::Current().log().Write("boot-prompt");
  if (answer) *answer = self->settings.answer;
  return self->settings.promptResult;
}

VOID EFIAPI BootPromptStandIn::Refresh() { ++Machine::Current().Get<BootPromptStandIn>()->refreshCalls; }

// Accepts just the prompt protocol of this component; another pointer gives an invalid-parameter
// result, though the call is still counted.
EFI_STATUS EFIAPI BootPromptStandIn::Check(BOOT_PROMPT_PROTOCOL* prompt) {
  BootPromptStandIn* self = Machine::Current().Get<BootPromptStandIn>();
  ++self->checkCalls;
  return prompt == &self->prompt_ ? self->settings.checkResult : EFI_INVALID_PARAMETER;
}

BootPromptStandIn* InstallBootPrompt(Machine& machine, const BootPromptSettings& settings) {
  return machine.Add<BootPromptStandIn>(machine, settings);
}

// ---------------------------------------------------------------------------
// Single-attempt boot service

SingleBootServiceStandIn::SingleBootServiceStandIn(Machine& machine, EFI_STATUS r) : result(r) {
  protocol_.Boot = Boot;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kSingleBootServiceProtocolGuid, &protocol_);
}

// Boots nothing and always returns to its caller with the configured status, so the caller's
// handling of a failed or finished attempt can be followed in the log.
EFI_STATUS EFIAPI SingleBootServiceStandIn::Boot() {
  Machine& m = Machine::Current();
  SingleBootServiceStandIn* self = m.Get<SingleBootServiceStandIn>();
  ++self->calls;
  m.log().Write("single-boot-service " + HexValue(self->result));
  return self->result;
}

SingleBootServiceStandIn* InstallSingleBootService(Machine& machine, EFI_STATUS result) {
  return machine.Add<SingleBootServiceStandIn>(machine, result);
}

// ---------------------------------------------------------------------------
// Boot-flow picture

BootFlowPictureStandIn::BootFlowPictureStandIn(Machine& machine, std::vector<uint8_t> p, UINTN px, UINTN py)
    : picture(std::move(p)), x(px), y(py) {
  // The callbacks cast the protocol pointer back to Interface and reach the component through this
  // field, so it is set before the protocol is published.
  iface_.owner = this;
  iface_.protocol.Shown = Shown;
  iface_.protocol.GetPicture = GetPicture;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kBootFlowPictureProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI BootFlowPictureStandIn::Shown(BOOT_FLOW_PICTURE_PROTOCOL* This) {
  ++reinterpret_cast<Interface*>(This)->owner->shownCalls;
  return EFI_SUCCESS;
}

// The call is counted before the checks. A null output or an empty picture returns an error with
// the outputs untouched; otherwise the caller gets a pointer to the component's own bytes, which
// it must not free.
EFI_STATUS EFIAPI BootFlowPictureStandIn::GetPicture(BOOT_FLOW_PICTURE_PROTOCOL* This, UINTN* px, UINTN* py, VOID** p,
                                                     UINTN* size) {
  BootFlowPictureStandIn* self = reinterpret_cast<Interface*>(This)->owner;
  ++self->getCalls;
  if (!px || !py || !p || !size) return EFI_INVALID_PARAMETER;
  if (self->picture.empty()) return EFI_NOT_FOUND;
  *px = self->x;
  *py = self->y;
  *p = self->picture.data();
  *size = self->picture.size();
  return EFI_SUCCESS;
}

BootFlowPictureStandIn* InstallBootFlowPicture(Machine& machine, std::vector<uint8_t> picture, UINTN x, UINTN y) {
  return machine.Add<BootFlowPictureStandIn>(machine, std::move(picture), x, y);
}

}  // namespace emu::board
