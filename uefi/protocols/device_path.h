// Device Path protocol: the generic node header and the node types the
// engine and the emulated platform build or parse.
//
// Device path nodes are byte-packed and carry no alignment: read their
// fields through the accessors below or memcpy, never by casting to a
// wider type at an arbitrary offset.
#pragma once

#include "uefi/types.h"

// Defines the binary form of a device path: a run of variable-length nodes laid end to end, with
// no count and no pointers between them. Each node opens with the same four-byte header, whose
// type and subtype select the layout to read it with and whose length leads to the next node. A
// walk starts at the first node, tests for the end with IsDevicePathEnd, handles the node and
// steps on with NextDevicePathNode. The end node is therefore the only thing that stops a walk,
// and a wrong length misplaces every node after it.
inline constexpr EFI_GUID kEfiDevicePathProtocolGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Counts the whole node, this header included, so 4 is the smallest valid value. Two single
  // bytes instead of a UINT16 keep the structure's alignment at 1.
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path header");

// Node types.
#define HARDWARE_DEVICE_PATH 0x01
#define ACPI_DEVICE_PATH 0x02
#define MESSAGING_DEVICE_PATH 0x03
#define MEDIA_DEVICE_PATH 0x04
#define BBS_DEVICE_PATH 0x05
#define END_DEVICE_PATH_TYPE 0x7F

// End node subtypes.
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF
// Ends one instance of a multi-instance path; another instance follows it, so a walk over the
// whole path must go on past this node.
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01

// Hardware subtypes.
#define HW_PCI_DP 0x01
#define HW_PCCARD_DP 0x02
#define HW_MEMMAP_DP 0x03
#define HW_VENDOR_DP 0x04
#define HW_CONTROLLER_DP 0x05
#define HW_BMC_DP 0x06

// ACPI subtypes.
#define ACPI_DP 0x01
#define ACPI_EXTENDED_DP 0x02
#define ACPI_ADR_DP 0x03

// Messaging subtypes.
#define MSG_ATAPI_DP 0x01
#define MSG_SCSI_DP 0x02
#define MSG_FIBRECHANNEL_DP 0x03
#define MSG_1394_DP 0x04
#define MSG_USB_DP 0x05
#define MSG_I2O_DP 0x06
#define MSG_INFINIBAND_DP 0x09
#define MSG_VENDOR_DP 0x0A
#define MSG_MAC_ADDR_DP 0x0B
#define MSG_IPv4_DP 0x0C
#define MSG_IPv6_DP 0x0D
#define MSG_UART_DP 0x0E
#define MSG_USB_CLASS_DP 0x0F
#define MSG_USB_WWID_DP 0x10
#define MSG_DEVICE_LOGICAL_UNIT_DP 0x11
#define MSG_SATA_DP 0x12
#define MSG_ISCSI_DP 0x13
#define MSG_VLAN_DP 0x14
#define MSG_FIBRECHANNELEX_DP 0x15
#define MSG_SASEX_DP 0x16
#define MSG_NVME_NAMESPACE_DP 0x17
#define MSG_URI_DP 0x18
#define MSG_UFS_DP 0x19
#define MSG_SD_DP 0x1A
#define MSG_BLUETOOTH_DP 0x1B
#define MSG_WIFI_DP 0x1C
#define MSG_EMMC_DP 0x1D

// Media subtypes.
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_VENDOR_DP 0x03
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_PROTOCOL_DP 0x05
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP 0x07
#define MEDIA_RELATIVE_OFFSET_RANGE_DP 0x08
#define MEDIA_RAM_DISK_DP 0x09

// BBS subtypes.
#define BBS_BBS_DP 0x01

// Node layouts. All are packed: the UEFI specification lays them out
// byte by byte.
#pragma pack(push, 1)

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual device.function notation: device 0x1F,
  // function 2 is stored as the bytes 02 1F.
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI node");

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8, "controller node");

struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Tells whose data follows and so how to read it; the size of that data is the node length minus
  // 20.
  EFI_GUID Guid;
  // vendor-defined data follows
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "vendor node");

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "memory-mapped node");

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI node");

struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ADR;
};
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8, "ACPI _ADR node");

// Compressed EISA id of a PNP device: EISA_PNP_ID(0x0A03) is PNP0A03.
#define PNP_EISA_ID_CONST 0x41D0
// The number goes in the upper 16 bits and the compressed "PNP" letters in the lower: 0x0A03 gives
// 0x0A0341D0, the value to compare with the HID field of an ACPI node.
#define EISA_PNP_ID(n) ((UINT32)(((UINT32)(n) << 16) | PNP_EISA_ID_CONST))

struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8, "ATAPI node");

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8, "SCSI node");

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB node");

struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
// The odd size holds only because of the packing; natural alignment would round it up to 12.
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11, "USB class node");

struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
  // serial number (CHAR16) follows
};
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10, "USB WWID node");

struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};
static_assert(sizeof(I2O_DEVICE_PATH) == 8, "I2O node");

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A fixed 32-byte field whatever the hardware type, which is why the node takes 4 + 32 + 1 = 37
  // bytes. An Ethernet address fills just the first six.
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
};
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37, "MAC node");

struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  BOOLEAN StaticIpAddress;
  // Sits at the odd offset 19, right after the one-byte flag, so copy it out rather than reading
  // it through a wider pointer.
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(IPv4_DEVICE_PATH) == 27, "IPv4 node");

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA node");

struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16, "NVMe node");

struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun;
  UINT16 TargetPortalGroupTag;
  // target name (CHAR8) follows
};
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18, "iSCSI node");

struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  // In logical blocks, as is PartitionSize; multiply by the device's block size to get bytes.
  // Packing puts this 64-bit field at offset 8, directly after the partition number.
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // Read according to SignatureType: a GUID partition signature fills all 16 bytes, while an MBR
  // signature uses only the first four.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "hard-drive node");

#define MBR_TYPE_PCAT 0x01
#define MBR_TYPE_EFI_PARTITION_TABLE_HEADER 0x02
#define NO_DISK_SIGNATURE 0x00
#define SIGNATURE_TYPE_MBR 0x01
#define SIGNATURE_TYPE_GUID 0x02

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24, "CD-ROM node");

// The structure covers only the header, so its sizeof is not the node's size. The length must also
// count the name and its terminator: a two-character name gives 4 + 3 * 2 = 10 bytes.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // CHAR16 PathName[] follows, NUL-terminated
};

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "FV file node");

struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "FV node");

struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Keeps the two offsets at 8 and 16; dropping it would shift both, since packing adds no padding
  // of its own.
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24, "offset range node");

// BIOS boot specification node (type 5 subtype 1).
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  // CHAR8 String[] follows
};
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 8, "BBS node");

#define BBS_TYPE_FLOPPY 0x01
#define BBS_TYPE_HARDDRIVE 0x02
#define BBS_TYPE_CDROM 0x03
#define BBS_TYPE_PCMCIA 0x04
#define BBS_TYPE_USB 0x05
#define BBS_TYPE_EMBEDDED_NETWORK 0x06
#define BBS_TYPE_BEV 0x80
#define BBS_TYPE_UNKNOWN 0xFF

#pragma pack(pop)

// Byte-level accessors. A node's length is little-endian in two bytes.
inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* node) {
  // The bytes are joined one at a time, so the result depends on neither the node's alignment nor
  // the processor's byte order: 04 01 gives 0x0104, or 260.
  return (UINT16)(node->Length[0] | (node->Length[1] << 8));
}
inline void SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL* node, UINT16 length) {
  // Low byte first, to match DevicePathNodeLength: 42 is stored as 2A 00. Only the header changes,
  // so the caller must have room for the node and keep later nodes where the new length points.
  node->Length[0] = (UINT8)(length & 0xFF);
  node->Length[1] = (UINT8)(length >> 8);
}
// True for both end subtypes, so it also stops between instances. Use IsDevicePathEnd to find the
// end of the whole path.
inline bool IsDevicePathEndNode(const EFI_DEVICE_PATH_PROTOCOL* node) { return node->Type == END_DEVICE_PATH_TYPE; }
inline bool IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL* node) {
  return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
// Steps by the stored length without checking it. Call it only on a node that is not the end of
// the path and whose length is at least 4: a length of 0 returns the same node, and a loop would
// never advance.
inline const EFI_DEVICE_PATH_PROTOCOL* NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* node) {
  return (const EFI_DEVICE_PATH_PROTOCOL*)((const UINT8*)node + DevicePathNodeLength(node));
}
// The same step for a path being edited in place; the overload saves callers from casting away
// const.
inline EFI_DEVICE_PATH_PROTOCOL* NextDevicePathNode(EFI_DEVICE_PATH_PROTOCOL* node) {
  return (EFI_DEVICE_PATH_PROTOCOL*)((UINT8*)node + DevicePathNodeLength(node));
}
