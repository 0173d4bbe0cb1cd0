// The legacy half of the boot options: LegacyDevOrder rebuilt from the
// BBS boot options and the legacy BIOS's BBS table, the names of the
// legacy devices, and the groups reordered when defaults are loaded.
#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_options_internal.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "platform/hw.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/block_io.h"
#include "uefi/system_table.h"

namespace engine {

namespace {

constexpr UINTN kNodeHeader = sizeof(EFI_DEVICE_PATH_PROTOCOL);
// Counted in characters with room for the terminator: 50 + 1 = 51, the full length of
// LegacyDeviceEntry::Name. The name buffers passed around here must be this long.
constexpr UINTN kNameCapacity = kLegacyDeviceNameMax + 1;

// The result is the interface installed on the handle, not a copy, so callers must not free it. A
// null handle, a missing protocol and a path that fails validation all give null.
EFI_DEVICE_PATH_PROTOCOL* PathOf(EFI_HANDLE handle) {
  if (!handle) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                  reinterpret_cast<VOID**>(&path))))
    return nullptr;
  return path && DevicePathIsValid(path, kDevicePathMaxSize) ? path : nullptr;
}

// Here `a` may point into variable data, so its size is measured within aMax, while `b` comes from
// PathOf and is already validated. A size of 0 for `a` counts as no match, so two unmeasurable
// paths never compare equal.
bool SamePath(const EFI_DEVICE_PATH_PROTOCOL* a, UINTN aMax, const EFI_DEVICE_PATH_PROTOCOL* b) {
  UINTN aSize = EngineDevicePathSize(a, aMax);
  UINTN bSize = EngineDevicePathSize(b);
  return aSize && aSize == bSize && fw::MemCompare(a, b, aSize) == 0;
}

// The handle's path is one of the device paths back to back in
// "DisabledDevs" (no handle, or a handle without a path, counts as listed).
bool IsListedInDisabledDevs(const BBS_TABLE& entry) {
  EFI_DEVICE_PATH_PROTOCOL* path = PathOf(BbsEntryHandle(entry));
  if (!path) return true;
  UINTN size = 0;
  UINT8* list = ReadEngineVariable(u"DisabledDevs", kBootManagerGuid, &size);
  if (!list) return false;
  bool listed = false;
  UINTN at = 0;
  while (!listed && at < size) {
    auto* p = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(list + at);
    // Each path's own size gives the step to the next, so nothing behind a malformed path can be
    // located. The search ends there with the device not listed.
    if (!DevicePathIsValid(p, size - at)) break;
    UINTN one = EngineDevicePathSize(p, size - at);
    listed = SamePath(p, size - at, path);
    at += one;
  }
  FreePoolAndNull(&list);
  return listed;
}

// The option's path after its BBS node (skipping the end node of the BBS
// node's own path when more follows); null when the option is the BBS node
// alone.
const EFI_DEVICE_PATH_PROTOCOL* PathAfterBbsNode(const BootOptionInfo& option, UINTN* maxBytes) {
  auto* bbs = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(option.FilePathList);
  UINTN at = DevicePathNodeLength(bbs);
  const UINT8* p = option.FilePathList;
  // The subtractions here are unsigned and rely on the BBS node lying inside the list, as
  // FilePathListIsValid demands. With a 9-byte BBS node in a 13-byte list, `at` moves from 9 to
  // 13, 0 bytes remain and the result is null.
  if (option.FilePathListLength - at >= kNodeHeader &&
      IsDevicePathEnd(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at)))
    at += kNodeHeader;
  if (option.FilePathListLength - at < kNodeHeader) return nullptr;
  *maxBytes = option.FilePathListLength - at;
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at);
}

// Decides whether an option may take a group, given the handle of the group's first device. The
// tests run from loosest to strictest data: an option with nothing behind its BBS node matches at
// once, then an exact path match is tried, then the type comparison.
bool BbsOptionMatchesGroup(const BootOptionInfo& option, const LegacyGroup& group, EFI_HANDLE handle) {
  auto* bbs = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(option.FilePathList);
  // The BBS node alone matches any group of its type.
  if (option.FilePathListLength == UINTN(DevicePathNodeLength(bbs)) + kNodeHeader) return true;
  UINTN max = 0;
  const EFI_DEVICE_PATH_PROTOCOL* after = PathAfterBbsNode(option, &max);
  if (!after) return true;
  EFI_DEVICE_PATH_PROTOCOL* own = PathOf(handle);
  if (own && SamePath(after, max, own)) return true;
  UINT8 first = own ? own->Type : 0;
  return first == group.DeviceType || first == LegacyOptionDeviceType(option);
}

// The description string of a BBS entry: a real-mode pointer into the
// legacy region below 1 MiB, read through the hardware seam.
bool ReadBbsDescription(const BBS_TABLE& entry, CHAR16* out) {
  UINT16 segment = entry.DescStringSegment, offset = entry.DescStringOffset;
  if (!segment && !offset) return false;
  // Real-mode addressing: the segment counts 16-byte units. Segment 0xF000 with offset 0x1234
  // gives 0xF0000 + 0x1234 = 0xF1234.
  UINT64 address = (UINT64(segment) << 4) + offset;
  UINTN n = 0;
  for (; n < kLegacyDeviceNameMax; ++n) {
    UINT8 c = hw::MmioRead8(address + n);
    // The string ends at a NUL, at the first byte outside 7-bit ASCII or after 50 characters,
    // whichever comes first. If the very first byte stops it, the function returns false and the
    // caller builds a name from the device instead.
    if (!c || c >= 0x80) break;
    out[n] = c;
  }
  out[n] = 0;
  return n != 0;
}

const CHAR16* TypeName(UINT32 type) {
  switch (type) {
    case BBS_TYPE_FLOPPY: return u"FDD";
    case BBS_TYPE_HARDDRIVE: return u"HDD";
    case BBS_TYPE_CDROM: return u"CD/DVD ROM";
    case BBS_TYPE_USB: return u"USB";
    case BBS_TYPE_EMBEDDED_NETWORK: return u"Embedded Network";
    case BBS_TYPE_BEV: return u"BEV";
    default: return u"Unknown";
  }
}

// A Block I/O handle whose path holds the legacy drive node of the entry.
EFI_DEVICE_PATH_PROTOCOL* LegacyDrivePath(const BBS_TABLE& entry) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiBlockIoProtocolGuid), nullptr, &count, &handles)))
    return nullptr;
  EFI_DEVICE_PATH_PROTOCOL* found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_DEVICE_PATH_PROTOCOL* path = PathOf(handles[i]);
    for (const EFI_DEVICE_PATH_PROTOCOL* n = path; n && !IsDevicePathEnd(n) && !found; n = NextDevicePathNode(n)) {
      if (n->Type != BBS_DEVICE_PATH || n->SubType != BBS_LEGACY_DRIVE_DP ||
          DevicePathNodeLength(n) < sizeof(BBS_LEGACY_DRIVE_DEVICE_PATH))
        continue;
      BBS_LEGACY_DRIVE_DEVICE_PATH d;
      // A node inside a path need not be aligned for the structure, so its fields are read from a
      // local copy. The length test above keeps the copy inside the node.
      fw::MemCopy(&d, n, sizeof d);
      if (d.Bus == entry.Bus && d.Device == entry.Device && d.Function == entry.Function &&
          d.AssignedDriveNumber == entry.AssignedDriveNumber)
        found = path;
    }
  }
  // Only the handle buffer is released. The path found belongs to its handle and stays valid
  // without the buffer.
  bs->FreePool(handles);
  return found;
}

// The display name of legacy device `index`.
void NameLegacyDevice(const BbsInfo& bbs, UINT16 index, UINT32 groupType, CHAR16* out) {
  out[0] = 0;
  // An index beyond the BBS table has no entry to describe, so the name is just the group's type,
  // for example "HDD". This test must stay ahead of the table access below.
  if (index >= bbs.BbsCount) {
    EngineSPrint(out, kNameCapacity, u"%s", TypeName(groupType));
    return;
  }
  const BBS_TABLE& entry = bbs.Bbs[index];
  EFI_HANDLE handle = BbsEntryHandle(entry);
  if (!ReadBbsDescription(entry, out)) {
    CHAR16* controller = DescribeDeviceByPath(handle, index, bbs.Hdd, bbs.HddCount);
    CHAR16* driverName = nullptr;
    if (!controller && handle) EngineGetControllerName(handle, nullptr, &driverName, nullptr);
    const CHAR16* name = controller ? controller : driverName ? driverName : u"Unknown";
    EngineSPrint(out, kNameCapacity, u"%s %s", name, TypeName(entry.DeviceType));
    FreePoolAndNull(&controller);
  }
  EFI_DEVICE_PATH_PROTOCOL* path = PathOf(handle);
  // The handle's own path is preferred. The search over Block I/O handles is a fallback for
  // entries without one, and CD-ROM entries are left out of it.
  if (!path && entry.DeviceType != BBS_TYPE_CDROM) path = LegacyDrivePath(entry);
  CHAR16* size = path ? GetDiskSizeText(path, kDevicePathMaxSize) : nullptr;
  if (size) {
    // The size text brings its own leading blank, so trailing blanks are cut first: "Disk A   "
    // and " (1024MB) " join as "Disk A (1024MB) ".
    UINTN n = EngineStrLen(out);
    while (n && out[n - 1] == u' ') out[--n] = 0;
    CHAR16 joined[kNameCapacity];
    // The text is built in a second buffer because `out` is also an argument. The copy back moves
    // all 51 characters, so `out` must be a complete Name array and not a shorter one.
    EngineSPrint(joined, kLegacyDeviceNameMax, u"%s%s", static_cast<const CHAR16*>(out),
                 static_cast<const CHAR16*>(size));
    fw::MemCopy(out, joined, sizeof joined);
    FreePoolAndNull(&size);
  }
}

// Copies the group into the new image and fills the option's devices.
bool TakeGroup(const BbsInfo& bbs, BootOptionInfo& option, const UINT8* image, const LegacyGroup& group, UINT8* fresh,
               UINTN* freshSize) {
  // Length counts itself and the entries but not the 4-byte type in front. Three devices give
  // Length 2 x (3 + 1) = 8 and 12 bytes in all: 4 for the type, 2 for the length and 6 for
  // entries, which therefore start at offset 6.
  UINTN bytes = UINTN(group.Length) + 4;
  fw::MemCopy(fresh + *freshSize, image + group.Offset, bytes);
  UINT8* entries = fresh + *freshSize + 6;
  auto entryAt = [&](UINTN i) { return fw::LoadUnaligned<UINT16>(entries + 2 * i); };
  auto setEntry = [&](UINTN i, UINT16 v) { fw::StoreUnaligned<UINT16>(entries + 2 * i, v); };
  // A disabled mark stays only for devices the user disabled (listed in
  // DisabledDevs) and never in the network group.
  for (UINTN i = 0; i < group.DeviceCount; ++i) {
    UINT16 e = entryAt(i);
    if (!LegacyEntryDisabled(e)) continue;
    UINT16 index = LegacyEntryIndex(e);
    // The order of the tests matters: the index is checked against the table before the entry is
    // used. A mark whose index lies outside the table is dropped, so 0xFF09 becomes 0x0009 when
    // there are fewer than 10 entries.
    bool keep =
        group.DeviceType != BBS_TYPE_EMBEDDED_NETWORK && index < bbs.BbsCount && IsListedInDisabledDevs(bbs.Bbs[index]);
    if (!keep) setEntry(i, index);
  }
  // The disabled devices go behind the enabled ones.
  for (UINTN i = 0; i < group.DeviceCount; ++i) {
    if (!LegacyEntryDisabled(entryAt(i))) continue;
    // Each disabled entry swaps with the next enabled one behind it. The enabled entries keep
    // their order, but the disabled ones may not: FF01, 2, FF03, 4 becomes 2, FF01, FF03, 4 and
    // then 2, 4, FF03, FF01.
    for (UINTN j = i + 1; j < group.DeviceCount; ++j)
      if (!LegacyEntryDisabled(entryAt(j))) {
        UINT16 t = entryAt(i);
        setEntry(i, entryAt(j));
        setEntry(j, t);
        break;
      }
  }
  auto* devices =
      group.DeviceCount
          ? static_cast<LegacyDeviceEntry*>(EngineAllocateZeroPool(group.DeviceCount * sizeof(LegacyDeviceEntry)))
          : nullptr;
  // Neither the option nor *freshSize has changed yet, so a failure leaves the old device list
  // intact, and the bytes already copied are overwritten by the next group taken.
  if (group.DeviceCount && !devices) return false;
  for (UINTN i = 0; i < group.DeviceCount; ++i) {
    // The disabled mark is stripped here. Whether a device is disabled can be read only from the
    // group's entry, while the record keeps the bare BBS index.
    devices[i].BbsIndex = LegacyEntryIndex(entryAt(i));
    NameLegacyDevice(bbs, devices[i].BbsIndex, group.DeviceType, devices[i].Name);
  }
  FreePoolAndNull(&option.LegacyDevices);
  option.LegacyDevices = devices;
  option.LegacyDeviceCount = UINT16(group.DeviceCount);
  // Must be set before *freshSize advances: the offset is where this group starts in the new
  // image.
  option.LegacyGroupOffset = *freshSize;
  *freshSize += bytes;
  return true;
}

// Every group of the image is well formed; false at the first that is not.
bool ImageIsWellFormed(const UINT8* image, UINTN size, UINTN* groups) {
  *groups = 0;
  UINTN at = 0;
  for (;;) {
    LegacyGroup g;
    GroupRead r = ReadLegacyGroup(image, size, at, &g);
    // An empty image ends here at once and counts as well formed with 0 groups. Once this function
    // returns true, callers can walk the same bytes for that many groups without checking
    // ReadLegacyGroup again.
    if (r == GroupRead::End) return true;
    if (r == GroupRead::Malformed) return false;
    ++*groups;
    at += UINTN(g.Length) + 4;
  }
}

// The attributes lack the non-volatile and runtime flags, so both values last only until the next
// reset and are out of an operating system's reach.
void WriteLegacyCounts(UINT16 groups) {
  UINT16 zero = 0;
  WriteEngineVariable(u"LegacyDev", kLegacyDevOrderGuid, kVarBootService, sizeof groups, &groups);
  WriteEngineVariable(u"LegacyGroup", kLegacyDevOrderGuid, kVarBootService, sizeof zero, &zero);
}

}  // namespace

void MarkDevicesNotInGroup(const BbsInfo& bbs, const BootOptionInfo& option, const UINT8* image,
                           const LegacyGroup& group) {
  for (UINTN d = 0; d < option.LegacyDeviceCount && option.LegacyDevices; ++d) {
    UINT16 index = option.LegacyDevices[d].BbsIndex;
    if (index >= bbs.BbsCount) continue;
    bool listed = false;
    // The whole entry is compared, not just its low byte. A disabled entry 0xFF03 therefore does
    // not equal index 3, and device 3 is marked as not to be booted from, just like one missing
    // from the group.
    for (UINTN i = 0; i < group.DeviceCount && !listed; ++i) listed = LegacyGroupEntry(image, group, i) == index;
    if (!listed) bbs.Bbs[index].BootPriority = BBS_DO_NOT_BOOT_FROM;
  }
}

// Walks BootOrder and lets each legacy option claim the first free group that fits it, so the
// groups end up in boot order. The option array must be filled beforehand, since numbers are
// resolved through FindBootOption. LegacyDevOrder and BootOrder are both rewritten from the
// outcome, and groups that no option claimed are dropped.
void RebuildLegacyDevOrder() {
  BbsInfo bbs;
  if (EFI_ERROR(GetBbsInfo(&bbs))) return;
  UINTN size = 0;
  UINT32 attributes = 0;
  UINT8* image = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &size, &attributes);
  UINTN orderCount = 0;
  UINT16* order = ReadOrderVariable(u"BootOrder", &orderCount);
  UINTN groupCount = 0;
  if (!image || !order) {
    WriteLegacyCounts(0);
  } else if (ImageIsWellFormed(image, size, &groupCount)) {
    // A malformed image ends the rebuild before anything is written.
    auto* taken = static_cast<bool*>(EngineAllocateZeroPool(groupCount ? groupCount : 1));
    auto* fresh = static_cast<UINT8*>(EngineAllocateZeroPool(size ? size : 1));
    // Each pass over BootOrder keeps at most one number, so orderCount slots are enough.
    auto* kept = static_cast<UINT16*>(EngineAllocateZeroPool(orderCount * sizeof(UINT16)));
    if (taken && fresh && kept) {
      UINTN freshSize = 0, keptCount = 0;
      UINT16 copied = 0;
      for (UINTN k = 0; k < orderCount; ++k) {
        BootOptionInfo* option = FindBootOption(order[k]);
        // A number without a record is not kept, so it disappears from BootOrder when the order is
        // written below.
        if (!option) continue;
        if (!IsLegacyOption(*option)) {
          kept[keptCount++] = order[k];
          continue;
        }
        UINT16 type = LegacyOptionDeviceType(*option);
        UINTN at = 0;
        bool matched = false;
        for (UINTN g = 0; g < groupCount && !matched; ++g) {
          LegacyGroup group;
          ReadLegacyGroup(image, size, at, &group);
          at += UINTN(group.Length) + 4;
          // A group serves one option only, so two options of the same type get different groups.
          // Empty groups are passed over because the match below needs a first entry.
          if (taken[g] || group.DeviceType != type || !group.DeviceCount) continue;
          UINT16 first = LegacyEntryIndex(LegacyGroupEntry(image, group, 0));
          if (first >= bbs.BbsCount || !BbsOptionMatchesGroup(*option, group, BbsEntryHandle(bbs.Bbs[first]))) continue;
          if (!TakeGroup(bbs, *option, image, group, fresh, &freshSize)) continue;
          taken[g] = true;
          matched = true;
          ++copied;
        }
        // A legacy option without a group has no device to boot and loses its place in BootOrder.
        // UEFI options were kept above regardless.
        if (matched) kept[keptCount++] = order[k];
      }
      // The stored attributes are carried over, with the default used only when none were read. If
      // no group was claimed, freshSize is 0 and the write deletes the variable.
      WriteEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, attributes ? attributes : kVarNvBsRt, freshSize,
                          fresh);
      WriteEngineVariable(u"BootOrder", kEfiGlobalVariableGuid, kVarNvBsRt, keptCount * sizeof(UINT16), kept);
      WriteLegacyCounts(copied);
    }
    FreePoolAndNull(&kept);
    FreePoolAndNull(&fresh);
    FreePoolAndNull(&taken);
  }
  FreePoolAndNull(&order);
  FreePoolAndNull(&image);
}

// Works on the caller's image and does not write LegacyDevOrder itself. On success the old *image
// is freed and the caller owns the new buffer; on a result of 1 both *image and the options are
// untouched.
UINTN ReorderLegacyGroupsByBootOrder(UINT8** image, UINTN* size, const UINT8* source, UINTN sourceSize) {
  if (!image || !size || !source) return 1;
  UINTN groups = 0;
  if (!ImageIsWellFormed(source, sourceSize, &groups)) return 1;
  UINTN orderCount = 0;
  UINT16* order = ReadOrderVariable(u"BootOrder", &orderCount);
  auto* fresh = static_cast<UINT8*>(EngineAllocateZeroPool(sourceSize ? sourceSize : 1));
  auto* used = static_cast<bool*>(EngineAllocateZeroPool(groups ? groups : 1));
  UINTN freshSize = 0;
  UINTN result = 0;
  if (!fresh || !used) result = 1;
  // Offsets are set only once the whole new image stands.
  UINT64* offsets = static_cast<UINT64*>(EngineAllocateZeroPool((orderCount ? orderCount : 1) * sizeof(UINT64)));
  if (!offsets) result = 1;
  for (UINTN k = 0; k < orderCount && !result; ++k) {
    // All ones means that this position in BootOrder got no group. Zero cannot serve, because it
    // is the valid offset of the first group.
    offsets[k] = ~0ull;
    BootOptionInfo* option = FindBootOption(order[k]);
    if (!option || !IsLegacyOption(*option) || !option->LegacyDeviceCount || !option->LegacyDevices) continue;
    UINT16 type = LegacyOptionDeviceType(*option);
    UINT16 firstDevice = option->LegacyDevices[0].BbsIndex;
    UINTN at = 0;
    for (UINTN g = 0; g < groups; ++g) {
      LegacyGroup group;
      ReadLegacyGroup(source, sourceSize, at, &group);
      at += UINTN(group.Length) + 4;
      if (used[g] || group.DeviceType != type) continue;
      bool contains = false;
      // The device may stand anywhere in the group and may be disabled, since only the low byte is
      // compared. RebuildLegacyDevOrder, by contrast, looks at the first entry alone.
      for (UINTN i = 0; i < group.DeviceCount && !contains; ++i)
        contains = LegacyEntryIndex(LegacyGroupEntry(source, group, i)) == firstDevice;
      if (!contains) continue;
      UINTN bytes = UINTN(group.Length) + 4;
      // Each group is copied at most once, so the copies together cannot outgrow a buffer of
      // sourceSize bytes. This test holds that bound before the copy.
      if (bytes > sourceSize - freshSize) break;
      fw::MemCopy(fresh + freshSize, source + group.Offset, bytes);
      offsets[k] = freshSize;
      freshSize += bytes;
      used[g] = true;
      break;
    }
  }
  if (!result) {
    for (UINTN k = 0; k < orderCount; ++k)
      if (offsets[k] != ~0ull)
        if (BootOptionInfo* option = FindBootOption(order[k])) option->LegacyGroupOffset = offsets[k];
    UINTN storedSize = 0;
    UINT8* stored = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &storedSize);
    // The sizes are compared first, so the byte comparison never runs past the end of the stored
    // data.
    bool differs = !stored || storedSize != freshSize || fw::MemCompare(stored, fresh, freshSize) != 0;
    FreePoolAndNull(&stored);
    // The source is last read before this point. If it points into the old *image, the caller must
    // not use it after the call.
    FreePoolAndNull(image);
    *image = fresh;
    *size = freshSize;
    // The caller now owns the new image; clearing the local pointer keeps the cleanup below from
    // freeing it.
    fresh = nullptr;
    if (differs) SignalProtocolEvent(&kLegacyOrderChangedGuid);
  }
  FreePoolAndNull(&offsets);
  FreePoolAndNull(&used);
  FreePoolAndNull(&fresh);
  FreePoolAndNull(&order);
  return result;
}

}  // namespace engine
