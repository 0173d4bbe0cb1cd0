// Device-path helpers: size, copy, append, the file path of a handle and
// the short text that names controllers in the driver-health list.
//
// Device paths reach the engine from other drivers and from NVRAM (load
// options), so every walk checks each node: a node shorter than its
// 4-byte header, or one running past the bytes the caller says are
// there, ends the walk. Functions that build a new path copy only the
// well-formed nodes before the end node and always end the copy with an
// end node, so what they return is a well-formed path. Where the caller
// cannot say how many bytes a path has, walks stop after
// kDevicePathMaxSize bytes.
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kDevicePathMaxSize = 0x10000;

// Byte size including the 4-byte end node; 0 for null. A node whose type
// is 0 or whose length is below 4 (or that runs past maxBytes) stops the
// walk, and the size counted so far is returned without the 4.
UINTN EngineDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes = kDevicePathMaxSize);

// True when the path's nodes all have lengths of at least 4, lie inside
// maxBytes, and end with an end-entire node (type 0x7F, subtype 0xFF).
bool DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes);

// Pool copy, end node included; null for null or when memory runs out.
EFI_DEVICE_PATH_PROTOCOL* EngineDuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);

// New path: path without its end node, a copy of node (its own length),
// then an end node. A null node (or one shorter than its header) gives a
// copy of path, or a lone end node when path is null too; a null path
// gives node followed by an end node.
EFI_DEVICE_PATH_PROTOCOL* EngineAppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* path,
                                                     const EFI_DEVICE_PATH_PROTOCOL* node);

// New path: first without its end node followed by the whole second; one
// given: a copy of it; none: a lone end node.
EFI_DEVICE_PATH_PROTOCOL* AppendDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first,
                                            const EFI_DEVICE_PATH_PROTOCOL* second);

// TRUE when the handle carries a device path.
BOOLEAN HandleHasDevicePath(EFI_HANDLE handle);

// A media file-path node (type 4, subtype 4) holding fileName, then an
// end node; with a handle, appended to the handle's device path. Null
// when memory runs out or the name does not fit one node.
EFI_DEVICE_PATH_PROTOCOL* FileDevicePathOfHandle(EFI_HANDLE handle, const CHAR16* fileName);

// Compact text of a device path, node by node, as a pool string (null for
// null or when memory runs out); at most 511 characters. Nodes give, each
// followed by a backslash where marked (+):
//   PCI(dev|fn)+, Pccard(Socket n)+, VenHw(guid)+, ATA(Pri|Sec,Ma|Sl)+,
//   SCSI(pun,lun)+, USB(port,interface)+, VenMsg(guid)+, HD(Partn,Sig...),
//   CDROM(Entryn)+, VenMedia(guid)+, the name of a file-path node; ACPI
//   nodes and end-of-instance nodes give nothing; any other node
//   DevicePath(Type t, SubType s).
CHAR16* DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes = kDevicePathMaxSize);

}  // namespace engine
