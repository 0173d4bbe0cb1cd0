/*
 * Works on data that outlives each call: the BBS table, the boot option records, the
 * LegacyDevOrder copy and the display's graphics protocol. Naming walks a device path and turns
 * its messaging nodes into text, keeping the latest usable result. The two priority functions
 * first wipe the ranks left in the BBS table and then hand out new ones from 0, so old ranks
 * cannot compete with new ones. The display function weighs the monitor's own data against the
 * modes on offer and sets at most one.
 */
#include "engine/boot/legacy_boot.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_options_internal.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_string.h"
#include "engine/post/post_screen.h"
#include "resources/strings/string_ids.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/graphics_output.h"

namespace engine {

using namespace fw::str;

namespace {

// Counts the terminating null. FormatName passes this limit whatever buffer it is given, so the
// buffer must hold at least this many characters.
constexpr UINTN kNameCapacity = kLegacyDeviceNameMax + 1;

template <class T>
T Field(const UINT8* p) {
  // Fields of a device path node can sit at odd addresses, so the load must not assume alignment.
  return fw::LoadUnaligned<T>(p);
}

// Formats a name with an engine string as format into out.
template <class... A>
void FormatName(CHAR16* out, UINT16 id, const CHAR16* fallback, const A&... args) {
  CHAR16* format = EngineText(id, fallback);
  // The text is a pool string to be freed here. Without it the name becomes empty, which
  // DescribeDeviceByPath treats as no name.
  if (!format) {
    out[0] = 0;
    return;
  }
  EngineSPrint(out, kNameCapacity, format, args...);
  FreePoolAndNull(&format);
}

// The IDENTIFY word 76 of BBS device `index` shows a SATA drive.
bool IsSataDrive(UINTN index, const HDD_INFO* hdd, UINTN hddCount) {
  if (!hdd || index == 0) return false;
  // Index 3 gives pair (3 - 1) / 2 = 1 and, being odd, its master; index 4 gives pair 1 and its
  // slave. Index 0 would wrap in the subtraction, so it has already been refused.
  UINTN pair = (index - 1) / 2;
  if (pair >= hddCount) return false;
  const HDD_INFO& info = hdd[pair];
  UINT16 w76 = fw::LoadUnaligned<UINT16>(&info.IdentifyDrive[(index % 2) ? 0 : 1][76]);
  // Bits 1 and 2 report the first two SATA signalling speeds. A word of all ones means nothing was
  // reported and must not pass as both bits set; a zero word fails the second test.
  return w76 != 0xFFFF && (w76 & 0x0006) != 0;
}

// The name one messaging node gives; false when it gives none.
bool NameOfNode(const EFI_DEVICE_PATH_PROTOCOL* node, UINTN bbsIndex, const HDD_INFO* hdd, UINTN hddCount,
                CHAR16* out) {
  const UINT8* f;
  switch (node->SubType) {
    case MSG_ATAPI_DP: {
      // The arguments are the field's offset from the start of the node, whose header takes 4
      // bytes, and its length. A null result ends the case without a name.
      if (!(f = NodeField(node, 4, 2))) return false;
      // The first byte tells primary (0) from secondary (1), the second master (0) from slave (1):
      // a secondary slave gives 1 * 2 + 1 = 3, the last row of kChannels.
      UINTN n = UINTN(f[0]) * 2 + f[1];
      if (IsSataDrive(bbsIndex, hdd, hddCount)) {
        FormatName(out, kStrLegacySataDrive, u"SATA %d", n);
        return true;
      }
      static const struct {
        UINT16 id;
        const CHAR16* text;
      } kChannels[] = {{kStrLegacyPrimaryMaster, u"Primary Master"},
                       {kStrLegacyPrimarySlave, u"Primary Slave"},
                       {kStrLegacySecondaryMaster, u"Secondary Master"},
                       {kStrLegacySecondarySlave, u"Secondary Slave"}};
      // Both bytes come from the path and can be as large as 255, so the sum is checked before it
      // indexes the table. The SATA branch only prints it and needs no limit.
      if (n >= 4) return false;
      FormatName(out, kChannels[n].id, kChannels[n].text);
      return true;
    }
    case MSG_SCSI_DP:
      if (!(f = NodeField(node, 4, 4))) return false;
      FormatName(out, kStrLegacyScsiDevice, u"SCSI %d LUN %d", Field<UINT16>(f), Field<UINT16>(f + 2));
      return true;
    case MSG_FIBRECHANNEL_DP:
      // Four reserved bytes follow the header, so the world wide name starts at 8 and the LUN at
      // 16; asking for 16 bytes covers both.
      if (!(f = NodeField(node, 8, 16))) return false;
      FormatName(out, kStrLegacyFibreChannelDevice, u"Fibre Channel %ld LUN %ld", Field<UINT64>(f),
                 Field<UINT64>(f + 8));
      return true;
    case MSG_1394_DP: FormatName(out, kStrLegacy1394Device, u"1394 Device"); return true;
    case MSG_USB_DP:
      if (!(f = NodeField(node, 4, 1))) return false;
      FormatName(out, kStrLegacyUsbDevice, u"USB %d", f[0]);
      return true;
    case MSG_I2O_DP:
      if (!(f = NodeField(node, 4, 4))) return false;
      FormatName(out, kStrLegacyI2oDevice, u"I2O (Tid: %x)", Field<UINT32>(f));
      return true;
    case MSG_INFINIBAND_DP:
      // The device ID comes last, after header, flags, port GID and two 8-byte identifiers: 4 + 4
      // + 16 + 8 + 8 = 40.
      if (!(f = NodeField(node, 40, 8))) return false;
      FormatName(out, kStrLegacyInfinibandDevice, u"InfiniBand Device %ld", Field<UINT64>(f));
      return true;
    case MSG_VENDOR_DP: FormatName(out, kStrLegacyVendorDevice, u"Vendor Specific Device"); return true;
    case MSG_MAC_ADDR_DP: {
      // The address bytes in hex: 6 for Ethernet and unknown types, the
      // whole 32-byte field for others.
      const UINT8* type = NodeField(node, 36, 1);
      // A node that ends before the type byte also counts as 6 bytes, so it can still be named if
      // the address itself is there.
      UINTN bytes = !type || *type <= 1 ? 6 : 32;
      if (!(f = NodeField(node, 4, bytes))) return false;
      CHAR16 hex[2 * 32 + 1];
      // Each call writes two digits and a null that the next call overwrites, hence the limit of
      // 3. With 32 bytes the digits fill 64 characters and the last one is left for the null.
      for (UINTN i = 0; i < bytes; ++i) EngineSPrint(hex + 2 * i, 3, u"%02x", f[i]);
      hex[2 * bytes] = 0;
      FormatName(out, kStrLegacyMacDevice, u"Mac: %s", static_cast<const CHAR16*>(hex));
      return true;
    }
    case MSG_IPv4_DP:
      // Two 4-byte addresses come before this field, so the number shown is the local port. The
      // IPv6 case finds its port at 36, after two 16-byte addresses.
      if (!(f = NodeField(node, 12, 2))) return false;
      FormatName(out, kStrLegacyIpv4Device, u"Network IPv4 Device %d", Field<UINT16>(f));
      return true;
    case MSG_IPv6_DP:
      if (!(f = NodeField(node, 36, 2))) return false;
      FormatName(out, kStrLegacyIpv6Device, u"Network IPv6 Device %d", Field<UINT16>(f));
      return true;
    case MSG_UART_DP:
      if (!(f = NodeField(node, 8, 8))) return false;
      FormatName(out, kStrLegacyUartDevice, u"UART Device (Baud Rate: %ld)", Field<UINT64>(f));
      return true;
    case MSG_USB_CLASS_DP: {
      // The class code stands behind the 2-byte vendor and product IDs.
      if (!(f = NodeField(node, 8, 1))) return false;
      UINT8 c = f[0];
      if (c == 5)
        FormatName(out, kStrLegacyUsbPhysicalDevice, u"USB %xh - Physical Device", c);
      else if (c == 8)
        FormatName(out, kStrLegacyUsbMassStorageDevice, u"USB %xh - Mass Storage Device", c);
      else
        FormatName(out, kStrLegacyUsbClassDevice, u"USB %xh - Class Device", c);
      return true;
    }
    case MSG_DEVICE_LOGICAL_UNIT_DP:
      if (!(f = NodeField(node, 4, 1))) return false;
      FormatName(out, kStrLegacyUsbLogicalDevice, u"USB Logical Device %d", f[0]);
      return true;
    case MSG_SATA_DP:
      if (!(f = NodeField(node, 4, 2))) return false;
      FormatName(out, kStrLegacySataDevice, u"SATA Device %d", Field<UINT16>(f));
      return true;
    case MSG_ISCSI_DP:
      // The number shown is the LUN, which follows the 2-byte protocol and login option fields.
      if (!(f = NodeField(node, 8, 8))) return false;
      FormatName(out, kStrLegacyIscsiDevice, u"iSCSI Device %ld", Field<UINT64>(f));
      return true;
    default: return false;
  }
}

// Every BBS entry not fixed as do-not-boot, lowest or ignore becomes
// unprioritised.
void ResetPriorities(const BbsInfo& bbs) {
  for (UINTN i = 0; i < bbs.BbsCount; ++i) {
    UINT16 p = bbs.Bbs[i].BootPriority;
    // These three values are standing marks, not ranks; overwriting them would bring excluded
    // devices back into the boot sequence.
    if (p != BBS_DO_NOT_BOOT_FROM && p != BBS_LOWEST_PRIORITY && p != BBS_IGNORE_ENTRY)
      bbs.Bbs[i].BootPriority = BBS_UNPRIORITIZED_ENTRY;
  }
}

// The display of the first handle with both Graphics Output and a device
// path.
EFI_HANDLE FirstDisplay(EFI_GRAPHICS_OUTPUT_PROTOCOL** gop) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiGraphicsOutputProtocolGuid), nullptr, &count, &handles)))
    return nullptr;
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i) {
    VOID* path = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)) || !path) continue;
    if (!EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiGraphicsOutputProtocolGuid),
                                      reinterpret_cast<VOID**>(gop))) &&
        *gop)
      found = handles[i];
  }
  // Only the handle array is freed here. The interface returned through gop belongs to its handle
  // and stays usable by the caller.
  bs->FreePool(handles);
  return found;
}

}  // namespace

CHAR16* DescribeDeviceByPath(EFI_HANDLE device, UINTN bbsIndex, const HDD_INFO* hdd, UINTN hddCount) {
  if (!device || !fw::gBootServices) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(device, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                  reinterpret_cast<VOID**>(&path))) ||
      !path)
    return nullptr;
  // The walk below steps by the lengths stored in the nodes and stops only at an end node, so the
  // path has to be checked before it starts.
  if (!DevicePathIsValid(path, kDevicePathMaxSize)) return nullptr;
  CHAR16 name[kNameCapacity] = {};
  CHAR16 candidate[kNameCapacity];
  bool named = false;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !IsDevicePathEnd(node); node = NextDevicePathNode(node)) {
    if (node->Type != MESSAGING_DEVICE_PATH) continue;
    candidate[0] = 0;
    // The text goes to candidate first, so a node that gives no name, or an empty one, leaves the
    // name found earlier intact.
    if (NameOfNode(node, bbsIndex, hdd, hddCount, candidate) && candidate[0]) {
      fw::MemCopy(name, candidate, sizeof name);
      named = true;
    }
  }
  return named ? EngineStrDup(name) : nullptr;
}

EFI_STATUS PrioritizeBbsOptions(const BootOptionInfo& option, const UINT16* order, UINTN orderCount) {
  BbsInfo bbs;
  if (EFI_ERROR(GetBbsInfo(&bbs))) return EFI_NOT_FOUND;
  UINTN storedCount = 0;
  // Only the number of stored entries is wanted, to limit the walk below; the list itself is
  // released at once.
  UINT16* stored = ReadOrderVariable(u"BootOrder", &storedCount);
  FreePoolAndNull(&stored);
  ResetPriorities(bbs);
  // Passed by address, so that the numbering carries on from one option to the next instead of
  // starting again at 0.
  UINT16 next = 0;
  if (!order) {
    if (IsLegacyOption(option)) SetBbsPrioritiesForOption(bbs, &next, option);
    return EFI_SUCCESS;
  }
  // The walk never runs past the caller's order, whatever BootOrder holds.
  UINTN walk = orderCount < storedCount ? orderCount : storedCount;
  for (UINTN i = 0; i < walk; ++i) {
    // Numbers with no matching option, and options that are not legacy ones, are passed over
    // without using up a priority.
    const BootOptionInfo* o = FindBootOption(order[i]);
    if (o && IsLegacyOption(*o)) SetBbsPrioritiesForOption(bbs, &next, *o);
  }
  return EFI_SUCCESS;
}

EFI_STATUS BootBbsDeviceFirst(const BootOptionInfo& option, UINTN position) {
  BbsInfo bbs;
  if (EFI_ERROR(GetBbsInfo(&bbs))) return EFI_NOT_FOUND;
  // Both the position and the BBS index are checked before the reset, so a refused call leaves the
  // priorities as they were.
  if (position >= option.LegacyDeviceCount || !option.LegacyDevices) return EFI_INVALID_PARAMETER;
  UINT16 index = option.LegacyDevices[position].BbsIndex;
  if (index >= bbs.BbsCount) return EFI_INVALID_PARAMETER;
  ResetPriorities(bbs);
  // This comes after the reset, which would otherwise wipe the 0 again. It is written without
  // looking at the old value, so even a device marked do-not-boot is put first.
  bbs.Bbs[index].BootPriority = 0;
  AssignBbsPriorities(1);
  return EFI_SUCCESS;
}

CHAR16* GetLegacyOptionName(const BootOptionInfo& option) {
  UINTN size = 0;
  UINT8* image = LegacyDevOrderCopy(&size);
  LegacyGroup group;
  CHAR16* name = nullptr;
  if (image && ReadLegacyGroup(image, size, option.LegacyGroupOffset, &group) == GroupRead::Ok && group.DeviceCount) {
    UINT16 first = LegacyGroupEntry(image, group, 0);
    // An entry can be off in two ways: by its own disabled mark or by holding the number that
    // stands for a disabled option.
    if (LegacyEntryDisabled(first) || first == gDisabledBootOptionNumber) {
      name = EngineText(kStrDisabledInBbsOrder, u"Disabled in BBS Order");
    } else {
      for (UINTN i = 0; i < option.LegacyDeviceCount && option.LegacyDevices && !name; ++i)
        if (option.LegacyDevices[i].BbsIndex == first) name = EngineStrDup(option.LegacyDevices[i].Name);
    }
  }
  FreePoolAndNull(&image);
  // The name is a separate string, so it outlives the image freed above. A missing description
  // turns into an empty string.
  return name ? name : EngineStrDup(option.Description ? option.Description : u"");
}

UINT16 GetAdjacentLegacyDevice(const UINT16* entries, UINTN count, UINTN position, bool up, UINT16 marker) {
  if (!entries || position >= count) return marker;
  if (entries[position] == marker) return marker;
  if (up) return position == 0 ? entries[0] : entries[position - 1];
  // With entries {3, 5, marker}, moving down from 3 gives 5, while moving down from 5 stays on 5;
  // moving up from 3 stays on 3.
  if (position + 1 < count && entries[position + 1] != marker) return entries[position + 1];
  return entries[position];
}

void SelectPreferredDisplayMode() {
  if (!fw::gBootServices) return;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  EFI_HANDLE display = FirstDisplay(&gop);
  if (!display || !gop || !gop->Mode) return;
  UINT32 nativeWidth = 0, nativeHeight = 0;
  EFI_EDID_ACTIVE_PROTOCOL* edid = nullptr;
  // Without EDID data the native size stays 0 by 0 and the quiet boot setting is not consulted;
  // only 1024 x 768 can then be chosen.
  if (!EFI_ERROR(
          bs->HandleProtocol(display, fw::GuidPtr(kEfiEdidActiveProtocolGuid), reinterpret_cast<VOID**>(&edid))) &&
      edid) {
    // With a monitor that reports itself, the mode follows it only when
    // quiet boot asks for the preferred display mode.
    if (ReadQuietBootSetting() != kQuietBootPreferredMode) {
      ClearGraphicsScreen(gop);
      return;
    }
    if (edid->Edid && edid->SizeOfEdid >= 128) {
      UINT8 block[128];
      fw::MemCopy(block, edid->Edid, sizeof block);
      // This bit says that the first detailed timing, which starts at byte 54, is the preferred
      // one. Without it the native size stays unknown.
      if (block[24] & 0x02) {
        // The low 8 bits have a byte of their own and the high 4 sit in the upper half of another.
        // For 1920, bytes 0x80 and 0x7x give 128 + (7 << 8) = 1920.
        nativeWidth = block[56] + (UINT32(block[58] >> 4) << 8);
        nativeHeight = block[59] + (UINT32(block[61] >> 4) << 8);
      }
    }
  }
  const UINT32 none = ~0u;
  UINT32 exact = none, sameRatio = none, standard = none;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &infoSize, &info)) || !info) continue;
    // Held in 64 bits so that the products compared below cannot overflow.
    UINT64 w = info->HorizontalResolution, h = info->VerticalResolution;
    bs->FreePool(info);
    if (nativeWidth && nativeHeight) {
      if (w == nativeWidth && h == nativeHeight) exact = mode;
      // Cross-multiplying compares the ratios without rounding: 1280 x 720 matches 1920 x 1080
      // because 1280 * 1080 and 720 * 1920 are both 1382400. Of several matches the last one wins.
      if (w * nativeHeight == h * nativeWidth) sameRatio = mode;
    }
    if (w == 1024 && h == 768) standard = mode;
  }
  UINT32 chosen = nativeWidth && nativeHeight ? (exact != none       ? exact
                                                 : sameRatio != none ? sameRatio
                                                                     : standard)
                                              : standard;
  // With no suitable mode the screen keeps its current mode and contents.
  if (chosen == none) return;
  // Setting a mode clears the screen to black (the Graphics Output
  // protocol does so), and this runs at POST and again before the boot:
  // the mode already in force is only cleared, never set again.
  if (gop->Mode->Mode == chosen)
    ClearGraphicsScreen(gop);
  else
    gop->SetMode(gop, chosen);
}

}  // namespace engine
