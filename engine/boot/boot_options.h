// The engine's picture of the UEFI load options.
//
// Every Boot#### and Driver#### variable is read into an array of
// BootOptionInfo records; for legacy (BBS) boot options the record also
// carries the legacy devices of the option's group in LegacyDevOrder. From
// these arrays the engine rebuilds BootOrder, DriverOrder and
// LegacyDevOrder, counts and names the boot-menu items (one per UEFI
// option, one per legacy device), tells which items are disabled, applies
// the user's edits of the order lists in setup, assigns the legacy BIOS
// boot priorities and deletes options.
//
// Load options, the orders and LegacyDevOrder are NVRAM variables that an
// operating system can write: every one is outside input. A load option is
// used only when its description ends with a NUL inside the variable, its
// FilePathListLength fits, and its file path list is made of whole device
// path nodes (each at least a header long, inside the list) whose first
// path ends with an end node, with the nodes the engine reads fields from
// long enough for those fields. A LegacyDevOrder group is used only when
// it lies wholly inside the variable with an even length of at least 2;
// a malformed group ends the walk that met it, and BBS indices from a
// group are checked against the BBS table before the table is indexed.
#pragma once

#include "engine/core/variable_cache.h"
#include "uefi/board/legacy_bios.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/uefi.h"

namespace engine {

// Attributes of the variables written here.
inline constexpr UINT32 kVarBootService = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 kVarNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// ---------------------------------------------------------------------------
// Load option variables

// A validated view into the bytes of an EFI_LOAD_OPTION.
struct LoadOptionView {
  UINT32 Attributes;
  const CHAR16* Description;  // inside the data, terminated there (may be unaligned: read with care)
  UINTN DescriptionLength;    // characters before the terminator
  const EFI_DEVICE_PATH_PROTOCOL* FilePathList;
  UINT16 FilePathListLength;
  const UINT8* OptionalData;  // null when the option has none
  UINTN OptionalDataSize;
};

// Validates a load option (rules above). EFI_INVALID_PARAMETER for a null
// view, EFI_COMPROMISED_DATA for malformed data; nothing is written then.
EFI_STATUS ParseLoadOption(const VOID* data, UINTN size, LoadOptionView* view);

// True when `length` bytes hold whole device path nodes whose first path
// ends with an end-entire node, and every node the engine reads fields
// from (hard drive, CD-ROM, firmware file and volume, file path, BBS, USB,
// USB class, USB WWID, SATA, NVMe, ATAPI, SCSI) is long enough for them.
bool FilePathListIsValid(const VOID* list, UINTN length);

// A field of a device path node: null when the node is shorter than
// offset + size.
const UINT8* NodeField(const EFI_DEVICE_PATH_PROTOCOL* node, UINTN offset, UINTN size);

// ---------------------------------------------------------------------------
// The records

inline constexpr UINTN kLegacyDeviceNameMax = 50;

struct LegacyDeviceEntry {
  UINT16 BbsIndex;
  CHAR16 Name[kLegacyDeviceNameMax + 1];
};

struct BootOptionInfo {
  UINT16 OptionNumber;
  UINT32 Attributes;
  // What the engine shows: the stored description, with a disk's size
  // appended (display decorations go here only). Owned.
  CHAR16* Description;
  // The description exactly as stored in the variable, for anything that
  // writes the load option back. Owned.
  CHAR16* StoredDescription;
  UINT8* FilePathList;  // owned copy of the whole list
  UINT16 FilePathListLength;
  UINT8* OptionalData;  // owned copy, null when none
  UINT64 OptionalDataSize;
  UINT64 LegacyGroupOffset;  // legacy options: the group's byte offset in LegacyDevOrder
  UINT16 LegacyDeviceCount;
  LegacyDeviceEntry* LegacyDevices;  // owned, LegacyDeviceCount entries
};

extern BootOptionInfo* gBootOptions;
extern UINTN gBootOptionCount;
extern BootOptionInfo* gDriverOptions;
extern UINTN gDriverOptionCount;
// The highest number, counting down from 0xFFFF, that no option of that
// kind uses: the disabled-option marker of the setup copies.
extern UINT16 gDisabledBootOptionNumber;
extern UINT16 gDisabledDriverOptionNumber;
// The legacy option chosen for editing in setup (null: none).
extern BootOptionInfo* gSelectedBootOption;

// The first node of the record's path list is a BBS node: a legacy option.
bool IsLegacyOption(const BootOptionInfo& option);
// Its BBS device type (0 for a UEFI option).
UINT16 LegacyOptionDeviceType(const BootOptionInfo& option);

BootOptionInfo* FindBootOption(UINT16 number);
BootOptionInfo* FindDriverOption(UINT16 number);

// ---------------------------------------------------------------------------
// Enumeration and the orders

// Reads every load option and the hot keys and rebuilds the orders. In the
// single-boot flow (BootFlow 7) only the option named first in BootOrder
// is read, no hot key, and the orders stay as they are. Returns the
// failure of locating Unicode Collation, EFI_UNSUPPORTED when an array
// cannot grow, else success.
EFI_STATUS EnumerateBootOptions();

// Writes the orders from the arrays. A variable whose contents would not
// change is not written again.
void RebuildBootOrder();
void RebuildDriverOrder();
void RebuildLegacyDevOrder();

// ---------------------------------------------------------------------------
// Boot-menu items: one per UEFI option, one per legacy device of a legacy
// option.

UINTN CountBootMenuItems();
// The text of item n (a new pool string the caller frees), null past the
// end. In order mode the items follow the setup copy of BootOrder,
// completed with the options it lacks.
CHAR16* GetBootMenuItemText(UINTN n, BOOLEAN orderMode);
BOOLEAN IsBootMenuItemDisabled(UINTN n, BOOLEAN orderMode, BOOLEAN setupMode);
// The name shown for an option (a new pool string): a UEFI option's
// description, a legacy option's first device or "Disabled in BBS Order".
CHAR16* GetBootOptionName(const BootOptionInfo& option);
// Makes the n-th legacy option (in array order) the selected one; false
// when there is none.
bool SelectLegacyBootOption(UINTN n);
// The item n of the array order: its option and, for a legacy option,
// the device's position in its group. False past the end.
bool FindBootMenuItem(UINTN n, BootOptionInfo** option, UINTN* devicePosition);

// ---------------------------------------------------------------------------
// Setup copies of the orders (the slot edits of BootOrder and DriverOrder
// are the variable cache's, engine/core/variable_cache.h)

// Deletes an option in setup: it leaves the array for the deleted list,
// its number leaves the setup copy (a marker standing for it goes with
// it), and the counts are written. The Boot#### (Driver####) variable
// itself is deleted when the setup changes are saved
// (DeleteRemovedOptionVariables) and kept when they are discarded
// (ForgetRemovedOptions). A legacy boot option is not deleted.
EFI_STATUS DeleteBootOption(UINT16 number);
EFI_STATUS DeleteDriverOption(UINT16 number);
// Deletes the variables of the options deleted in setup (at save). A save
// runs this and then EnumerateBootOptions, so the options and orders it
// wrote are read back as the next boot sees them.
void DeleteRemovedOptionVariables();
// Forgets the options deleted in setup without deleting their variables.
void ForgetRemovedOptions();

// ---------------------------------------------------------------------------
// Legacy BIOS

struct BbsInfo {
  EFI_LEGACY_BIOS_PROTOCOL* Bios;
  UINT16 HddCount;
  HDD_INFO* Hdd;
  UINT16 BbsCount;
  BBS_TABLE* Bbs;
};
// The BBS table and HDD information; EFI_NOT_FOUND without a legacy BIOS.
EFI_STATUS GetBbsInfo(BbsInfo* info);

// One group of a LegacyDevOrder image.
struct LegacyGroup {
  UINTN Offset;  // of the group's header in the image
  UINT32 DeviceType;
  UINT16 Length;  // 2 x (DeviceCount + 1)
  UINTN DeviceCount;
  UINTN EntriesOffset;  // Offset + 6
};
enum class GroupRead { Ok, End, Malformed };
// Reads the group at `offset`: End exactly at the image's end, Malformed
// for a group that does not lie wholly inside the image or whose length
// is odd or below 2.
GroupRead ReadLegacyGroup(const UINT8* image, UINTN size, UINTN offset, LegacyGroup* group);
UINT16 LegacyGroupEntry(const UINT8* image, const LegacyGroup& group, UINTN i);
// A group entry's disabled mark (high byte 0xFF) and BBS index (low byte).
inline bool LegacyEntryDisabled(UINT16 entry) { return (entry & 0xFF00) == 0xFF00; }
inline UINT16 LegacyEntryIndex(UINT16 entry) { return entry & 0x00FF; }

// Boot priorities from the stored LegacyDevOrder, for the legacy options in
// BootOrder order: a device of an option that is not in its group's list
// gets 0xFFFC (do not boot), then every enabled entry whose BBS entry is
// still unprioritised gets the next priority from firstPriority on.
// EFI_NOT_FOUND without a legacy BIOS, EFI_COMPROMISED_DATA when a
// malformed group stopped the walk (priorities given before it stay).
EFI_STATUS AssignBbsPriorities(UINT16 firstPriority);
// One legacy option: the same marking, then every enabled group entry
// whose priority is neither 0 nor 0xFFFC gets *nextPriority, counting up.
void SetBbsPrioritiesForOption(const BbsInfo& bbs, UINT16* nextPriority, const BootOptionInfo& option);

// From a source LegacyDevOrder image, for each legacy option in BootOrder
// order, the first group of its type that contains its first device,
// appended to a new image that replaces *image (the option's group offset
// follows). Returns 0, or 1 when a malformed group stopped it (the image
// is then left alone). When the new image differs from the stored
// LegacyDevOrder, other drivers are told.
UINTN ReorderLegacyGroupsByBootOrder(UINT8** image, UINTN* size, const UINT8* source, UINTN sourceSize);

// ---------------------------------------------------------------------------
// Variables

// A variable in a new pool buffer (two zero bytes behind the data), or
// null when it cannot be read.
UINT8* ReadEngineVariable(const CHAR16* name, const EFI_GUID& guid, UINTN* size, UINT32* attributes = nullptr);
// Writes a variable unless it holds exactly these bytes with these
// attributes already (size 0 deletes it); the SetVariable status, success
// when nothing needed writing.
EFI_STATUS WriteEngineVariable(const CHAR16* name, const EFI_GUID& guid, UINT32 attributes, UINTN size,
                               const VOID* data);
// The u16 numbers of an order variable (a new pool array; an odd last
// byte is ignored); null with *count 0 when absent.
UINT16* ReadOrderVariable(const CHAR16* name, UINTN* count);

// The " (%dMB) " text of a path that leads to a block device with media (a
// new pool string), null otherwise.
CHAR16* GetDiskSizeText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes);

}  // namespace engine
