/*
 * Measures, copies, joins and prints device paths. Measuring and building share one bounded walk
 * that gives the byte length of the well-formed nodes; the builders hand that length to one
 * allocator, which joins up to two runs and closes them with a fresh end node. The text function
 * walks the nodes itself and gathers their text in a stack buffer before duplicating it. No state
 * is kept between calls, and returned paths and strings are new pool memory that the caller owns.
 */
#include "engine/core/util_devpath.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_string.h"

namespace engine {

namespace {

constexpr UINTN kNodeHeader = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// Walks the well-formed nodes before the end-entire node. Returns their
// byte size; *complete tells whether the end node was reached.
UINTN NodesBeforeEnd(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes, bool* complete) {
  *complete = false;
  if (!path) return 0;
  const UINT8* p = reinterpret_cast<const UINT8*>(path);
  UINTN size = 0;
  // The subtraction cannot wrap, because size grows only by lengths already checked against the
  // same remainder. With maxBytes 10 and a first node of 6, 4 bytes remain, just enough to read
  // another header.
  while (maxBytes - size >= kNodeHeader) {
    auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + size);
    UINTN length = DevicePathNodeLength(node);
    // A length of 0 would leave size unchanged and loop forever, so anything below the header ends
    // the walk. Comparing with the bytes left, before adding, also avoids an overflow.
    if (node->Type == 0 || length < kNodeHeader || length > maxBytes - size) break;
    if (IsDevicePathEnd(node)) {
      // An end node longer than its header still ends the path; copies
      // get a 4-byte one.
      *complete = true;
      break;
    }
    size += length;
  }
  return size;
}

void WriteEndNode(UINT8* at) {
  auto* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(at);
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(end, kNodeHeader);
}

// New path of up to two byte runs, then an end node.
EFI_DEVICE_PATH_PROTOCOL* Build(const void* a, UINTN aSize, const void* b, UINTN bSize) {
  UINTN total;
  // Runs of 12 and 8 bytes give a total of 24, with the end node at offset 20. A sum that
  // overflows returns null before anything is allocated.
  if (!fw::CheckedAdd(aSize, bSize, &total) || !fw::CheckedAdd(total, kNodeHeader, &total)) return nullptr;
  UINT8* out = static_cast<UINT8*>(EngineAllocatePool(total));
  if (!out) return nullptr;
  // The size tests let callers pass a null pointer with size 0 for a run they do not have.
  if (aSize) fw::MemCopy(out, a, aSize);
  if (bSize) fw::MemCopy(out + aSize, b, bSize);
  WriteEndNode(out + aSize + bSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(out);
}

// Ignores whether the end node was reached, so a path that breaks off is still copied up to its
// last good node and Build supplies the end.
UINTN PrefixSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
  bool complete;
  return NodesBeforeEnd(path, kDevicePathMaxSize, &complete);
}

// The short text of one node into out (capacity characters); returns the
// characters written.
UINTN NodeText(const EFI_DEVICE_PATH_PROTOCOL* node, UINTN length, CHAR16* out, UINTN capacity) {
  const UINT8* n = reinterpret_cast<const UINT8*>(node);
  // Copies the GUID out because a node can start at any byte address, so a GUID inside it may be
  // misaligned.
  auto guidAt = [&](UINTN offset) {
    EFI_GUID g;
    fw::MemCopy(&g, n + offset, sizeof g);
    return g;
  };
  const UINT8 type = node->Type;
  const UINT8 sub = node->SubType;
  // Cases that read fixed fields test length first. A known subtype too short for its structure
  // therefore breaks out to the generic text at the bottom instead of reading past the node.
  switch (type) {
    case HARDWARE_DEVICE_PATH:
      if (sub == HW_PCI_DP && length >= sizeof(PCI_DEVICE_PATH)) {
        auto* pci = reinterpret_cast<const PCI_DEVICE_PATH*>(node);
        return EngineSPrint(out, capacity, u"PCI(%X|%X)\\", pci->Device, pci->Function);
      }
      if (sub == HW_PCCARD_DP && length >= kNodeHeader + 1)
        return EngineSPrint(out, capacity, u"Pccard(Socket %x)\\", n[4]);
      if (sub == HW_VENDOR_DP && length >= sizeof(VENDOR_DEVICE_PATH)) {
        EFI_GUID g = guidAt(4);
        return EngineSPrint(out, capacity, u"VenHw(%g)\\", &g);
      }
      break;
    // Nothing is written here; the caller's buffer already holds a terminator at this position.
    case ACPI_DEVICE_PATH: return 0;
    case MESSAGING_DEVICE_PATH:
      if (sub == MSG_ATAPI_DP && length >= sizeof(ATAPI_DEVICE_PATH)) {
        auto* ata = reinterpret_cast<const ATAPI_DEVICE_PATH*>(node);
        return EngineSPrint(out, capacity, u"ATA(%s,%s)\\", ata->PrimarySecondary ? u"Sec" : u"Pri",
                            ata->SlaveMaster ? u"Sl" : u"Ma");
      }
      if (sub == MSG_SCSI_DP && length >= sizeof(SCSI_DEVICE_PATH))
        return EngineSPrint(out, capacity, u"SCSI(%x,%x)\\", fw::LoadUnaligned<UINT16>(n + 4),
                            fw::LoadUnaligned<UINT16>(n + 6));
      if (sub == MSG_USB_DP && length >= sizeof(USB_DEVICE_PATH))
        return EngineSPrint(out, capacity, u"USB(%x,%x)\\", n[4], n[5]);
      if (sub == MSG_VENDOR_DP && length >= sizeof(VENDOR_DEVICE_PATH)) {
        EFI_GUID g = guidAt(4);
        return EngineSPrint(out, capacity, u"VenMsg(%g)\\", &g);
      }
      break;
    case MEDIA_DEVICE_PATH:
      if (sub == MEDIA_HARDDRIVE_DP && length >= sizeof(HARDDRIVE_DEVICE_PATH)) {
        auto* hd = reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(node);
        UINT32 part = fw::LoadUnaligned<UINT32>(&hd->PartitionNumber);
        if (hd->SignatureType == SIGNATURE_TYPE_MBR)
          return EngineSPrint(out, capacity, u"HD(Part%d,Sig%08X)", part, fw::LoadUnaligned<UINT32>(hd->Signature));
        if (hd->SignatureType == SIGNATURE_TYPE_GUID) {
          EFI_GUID g;
          fw::MemCopy(&g, hd->Signature, sizeof g);
          return EngineSPrint(out, capacity, u"HD(Part%d,Sig%g)", part, &g);
        }
        return EngineSPrint(out, capacity, u"HD(Part%d,MBRType=%02x,SigType=%02x)", part, hd->MBRType,
                            hd->SignatureType);
      }
      if (sub == MEDIA_CDROM_DP && length >= sizeof(CDROM_DEVICE_PATH))
        return EngineSPrint(out, capacity, u"CDROM(Entry%x)\\", fw::LoadUnaligned<UINT32>(n + 4));
      if (sub == MEDIA_VENDOR_DP && length >= sizeof(VENDOR_DEVICE_PATH)) {
        EFI_GUID g = guidAt(4);
        return EngineSPrint(out, capacity, u"VenMedia(%g)\\", &g);
      }
      if (sub == MEDIA_FILEPATH_DP) {
        // The path name, up to its terminator or the end of the node.
        UINTN chars = (length - kNodeHeader) / sizeof(CHAR16);
        UINTN written = 0;
        // A node of 12 bytes has room for 4 characters. The test on written + 1 keeps a place for
        // the terminator, so a long name is cut at capacity - 1 characters.
        for (UINTN i = 0; i < chars && written + 1 < capacity; ++i) {
          CHAR16 c = fw::LoadUnaligned<CHAR16>(n + kNodeHeader + i * sizeof(CHAR16));
          if (!c) break;
          out[written++] = c;
        }
        out[written] = 0;
        return written;
      }
      break;
    case END_DEVICE_PATH_TYPE: return 0;
    case 0xFF:
      if (sub == END_INSTANCE_DEVICE_PATH_SUBTYPE) return EngineSPrint(out, capacity, u"|");
      break;
    default: break;
  }
  return EngineSPrint(out, capacity, u"DevicePath(Type %x, SubType %x)", type, sub);
}

}  // namespace

UINTN EngineDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes) {
  if (!path) return 0;
  bool complete;
  UINTN size = NodesBeforeEnd(path, maxBytes, &complete);
  return complete ? size + kNodeHeader : size;
}

bool DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes) {
  if (!path) return false;
  bool complete;
  NodesBeforeEnd(path, maxBytes, &complete);
  return complete;
}

EFI_DEVICE_PATH_PROTOCOL* EngineDuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (!path) return nullptr;
  return Build(path, PrefixSize(path), nullptr, 0);
}

EFI_DEVICE_PATH_PROTOCOL* EngineAppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* path,
                                                     const EFI_DEVICE_PATH_PROTOCOL* node) {
  UINTN nodeSize = node ? DevicePathNodeLength(node) : 0;
  // The node's own length field is the only bound on the copy, so the caller must pass a node that
  // really has that many bytes.
  if (nodeSize < kNodeHeader) {
    node = nullptr;
    nodeSize = 0;
  }
  return Build(path, PrefixSize(path), node, nodeSize);
}

EFI_DEVICE_PATH_PROTOCOL* AppendDevicePaths(const EFI_DEVICE_PATH_PROTOCOL* first,
                                            const EFI_DEVICE_PATH_PROTOCOL* second) {
  return Build(first, PrefixSize(first), second, PrefixSize(second));
}

EFI_DEVICE_PATH_PROTOCOL* FileDevicePathOfHandle(EFI_HANDLE handle, const CHAR16* fileName) {
  if (!fileName) return nullptr;
  UINTN nameBytes = (EngineStrLen(fileName) + 1) * sizeof(CHAR16);
  // A node's length field has 16 bits. The longest name that passes has 32764 characters: 65530
  // bytes with its terminator, making a node of 65534.
  if (nameBytes > 0xFFFF - kNodeHeader) return nullptr;
  UINTN nodeSize = kNodeHeader + nameBytes;
  UINT8* file = static_cast<UINT8*>(EngineAllocatePool(nodeSize + kNodeHeader));
  if (!file) return nullptr;
  auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file);
  node->Type = MEDIA_DEVICE_PATH;
  node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(node, static_cast<UINT16>(nodeSize));
  fw::MemCopy(file + kNodeHeader, fileName, nameBytes);
  WriteEndNode(file + nodeSize);
  // Without a handle this buffer is itself the result, which is why it already carries an end
  // node.
  if (!handle) return node;

  EFI_DEVICE_PATH_PROTOCOL* handlePath = nullptr;
  if (fw::gBootServices)
    fw::gBootServices->HandleProtocol(handle, const_cast<EFI_GUID*>(fw::GuidPtr(kEfiDevicePathProtocolGuid)),
                                      reinterpret_cast<VOID**>(&handlePath));
  // If the lookup left handlePath null, this yields a copy of the file node alone. node points
  // into file, so file can be freed only after this call, and it is freed even when the append
  // fails.
  EFI_DEVICE_PATH_PROTOCOL* full = AppendDevicePaths(handlePath, node);
  FreePoolAndNull(&file);
  return full;
}

CHAR16* DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes) {
  if (!path) return nullptr;
  constexpr UINTN kCapacity = 512;
  CHAR16 text[kCapacity];
  text[0] = 0;
  UINTN used = 0;
  const UINT8* p = reinterpret_cast<const UINT8*>(path);
  UINTN offset = 0;
  while (maxBytes - offset >= kNodeHeader && used + 1 < kCapacity) {
    auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + offset);
    UINTN length = DevicePathNodeLength(node);
    if (length < kNodeHeader || length > maxBytes - offset) break;
    if (IsDevicePathEnd(node)) break;
    // Each node's text overwrites the terminator of the one before, so used must count characters
    // without the terminator.
    used += NodeText(node, length, text + used, kCapacity - used);
    offset += length;
  }
  // A malformed node only ends the loop, so the text gathered up to it is still returned.
  return EngineStrDup(text);
}

BOOLEAN HandleHasDevicePath(EFI_HANDLE handle) {
  VOID* path = nullptr;
  // The order matters: the service table is tested before the call, and path is looked at only
  // after success.
  return fw::gBootServices &&
         !EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), &path)) && path;
}

}  // namespace engine
