/*
 * Reads the Boot#### and Driver#### variables into arrays of records, brings the order variables
 * in line with them, and maps boot-menu positions and BBS priorities onto those records.
 * EnumerateBootOptions drops the old arrays, checks each variable with ParseLoadOption, copies it
 * into a record and, outside the single-boot flow, rewrites the orders. The lookup, menu and
 * priority functions work on the global arrays it leaves, so a pointer to a record holds only
 * until the next enumeration. Lengths found inside variable data are checked before use, and
 * multi-byte values are loaded unaligned.
 */
#include "engine/boot/boot_options.h"
#include "engine/post/logo.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_options_internal.h"
#include "engine/boot/legacy_bios.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/hot_keys.h"
#include "engine/core/strings.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_names.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/block_io.h"
#include "uefi/system_table.h"

namespace engine {

BootOptionInfo* gBootOptions;
UINTN gBootOptionCount;
BootOptionInfo* gDriverOptions;
UINTN gDriverOptionCount;
// A number that no boot option has, chosen again by each enumeration that gets as far as reading
// the options; 0xFFFF until then.
UINT16 gDisabledBootOptionNumber = 0xFFFF;
UINT16 gDisabledDriverOptionNumber = 0xFFFF;
// Points into gBootOptions, so it must be cleared before that array is freed.
BootOptionInfo* gSelectedBootOption;

namespace {

constexpr UINTN kNodeHeader = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN kArrayStep = 10;

// ---------------------------------------------------------------------------
// Device path nodes

UINTN MinimumNodeLength(UINT8 type, UINT8 sub) {
  // The smallest length a node may declare for the fields of its structure to lie inside it. Types
  // not listed need only the four-byte header, so an unknown node does not by itself make a path
  // invalid.
  switch (type) {
    case MESSAGING_DEVICE_PATH:
      switch (sub) {
        case MSG_ATAPI_DP: return sizeof(ATAPI_DEVICE_PATH);
        case MSG_SCSI_DP: return sizeof(SCSI_DEVICE_PATH);
        case MSG_USB_DP: return sizeof(USB_DEVICE_PATH);
        case MSG_USB_CLASS_DP: return sizeof(USB_CLASS_DEVICE_PATH);
        case MSG_USB_WWID_DP: return sizeof(USB_WWID_DEVICE_PATH);
        case MSG_SATA_DP: return sizeof(SATA_DEVICE_PATH);
        case MSG_NVME_NAMESPACE_DP: return sizeof(NVME_NAMESPACE_DEVICE_PATH);
        default: return kNodeHeader;
      }
    case MEDIA_DEVICE_PATH:
      switch (sub) {
        case MEDIA_HARDDRIVE_DP: return sizeof(HARDDRIVE_DEVICE_PATH);
        case MEDIA_CDROM_DP: return sizeof(CDROM_DEVICE_PATH);
        case MEDIA_PIWG_FW_FILE_DP: return sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH);
        case MEDIA_PIWG_FW_VOL_DP: return sizeof(MEDIA_FW_VOL_DEVICE_PATH);
        default: return kNodeHeader;
      }
    case BBS_DEVICE_PATH:
      if (sub == BBS_BBS_DP) return sizeof(BBS_BBS_DEVICE_PATH);
      if (sub == BBS_LEGACY_DRIVE_DP) return sizeof(BBS_LEGACY_DRIVE_DEVICE_PATH);
      return kNodeHeader;
    default: return kNodeHeader;
  }
}

// ---------------------------------------------------------------------------
// Records

void FreeRecord(BootOptionInfo* r) {
  // Frees what the record points to, not the record, which lives in an array or on a caller's
  // stack.
  FreePoolAndNull(&r->Description);
  FreePoolAndNull(&r->StoredDescription);
  FreePoolAndNull(&r->FilePathList);
  FreePoolAndNull(&r->OptionalData);
  FreePoolAndNull(&r->LegacyDevices);
  r->LegacyDeviceCount = 0;
}

void FreeRecords(BootOptionInfo** array, UINTN* count) {
  if (*array)
    for (UINTN i = 0; i < *count; ++i) FreeRecord(&(*array)[i]);
  FreePoolAndNull(array);
  *count = 0;
}

// A UTF-16 copy of `length` characters at an address that may be unaligned.
CHAR16* CopyText(const void* text, UINTN length) {
  UINTN bytes;
  // The extra character is the terminator, which the zeroed pool supplies. The check keeps a huge
  // length from wrapping to a small allocation.
  if (!fw::CheckedMul<UINTN>(length + 1, sizeof(CHAR16), &bytes)) return nullptr;
  auto* out = static_cast<CHAR16*>(EngineAllocateZeroPool(bytes));
  if (out && length) fw::MemCopy(out, text, length * sizeof(CHAR16));
  return out;
}

void* CopyBytes(const void* data, UINTN size) {
  // Null means either nothing to copy or no memory, so a caller that must tell them apart has to
  // look at the size as well.
  if (!size) return nullptr;
  void* out = EngineAllocatePool(size);
  if (out) fw::MemCopy(out, data, size);
  return out;
}

// The description with trailing blanks removed and the size text
// appended; null when memory runs out.
CHAR16* WithSizeText(const CHAR16* description, const CHAR16* sizeText) {
  // The size text brings its own leading blank, so "Disk  " and " (476940MB) " become "Disk
  // (476940MB) " with a single blank between them.
  UINTN length = EngineStrLen(description);
  while (length && description[length - 1] == u' ') --length;
  UINTN extra = EngineStrLen(sizeText);
  CHAR16* out = static_cast<CHAR16*>(EngineAllocateZeroPool((length + extra + 1) * sizeof(CHAR16)));
  if (!out) return nullptr;
  fw::MemCopy(out, description, length * sizeof(CHAR16));
  fw::MemCopy(out + length, sizeText, extra * sizeof(CHAR16));
  return out;
}

// Fills a record from a validated load option; false when memory ran out
// (the record holds nothing then).
bool FillRecord(BootOptionInfo* r, UINT16 number, const LoadOptionView& v, bool bootOption) {
  *r = BootOptionInfo{};
  r->OptionNumber = number;
  r->Attributes = v.Attributes;
  r->StoredDescription = CopyText(v.Description, v.DescriptionLength);
  r->FilePathList = static_cast<UINT8*>(CopyBytes(v.FilePathList, v.FilePathListLength));
  r->FilePathListLength = v.FilePathListLength;
  if (v.OptionalDataSize) {
    r->OptionalData = static_cast<UINT8*>(CopyBytes(v.OptionalData, v.OptionalDataSize));
    r->OptionalDataSize = v.OptionalDataSize;
  }
  // Missing optional data counts as a failure only when the option has some, because CopyBytes
  // also gives null for a size of 0.
  if (!r->StoredDescription || !r->FilePathList || (v.OptionalDataSize && !r->OptionalData)) {
    FreeRecord(r);
    return false;
  }
  // Driver options never get a size text, and for boot options a null is ordinary: the description
  // is then a plain copy. StoredDescription keeps the variable's own text in both cases.
  CHAR16* sizeText = bootOption ? GetDiskSizeText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(r->FilePathList),
                                                  r->FilePathListLength)
                                : nullptr;
  r->Description = sizeText ? WithSizeText(r->StoredDescription, sizeText) : EngineStrDup(r->StoredDescription);
  FreePoolAndNull(&sizeText);
  if (!r->Description) {
    FreeRecord(r);
    return false;
  }
  return true;
}

// Appends to an array grown kArrayStep records at a time.
bool AppendRecord(BootOptionInfo** array, UINTN* count, UINTN* capacity, const BootOptionInfo& r) {
  // The record is copied member by member, so its pool blocks pass to the array on success and
  // stay with the caller on false. Growth may move the array, after which pointers into it from
  // Find no longer hold.
  if (*count == *capacity) {
    UINTN grown = *capacity + kArrayStep;
    void* fresh = EngineReallocatePool(*array, *capacity * sizeof(BootOptionInfo), grown * sizeof(BootOptionInfo));
    if (!fresh) return false;
    *array = static_cast<BootOptionInfo*>(fresh);
    *capacity = grown;
  }
  (*array)[(*count)++] = r;
  return true;
}

BootOptionInfo* Find(BootOptionInfo* array, UINTN count, UINT16 number) {
  for (UINTN i = 0; i < count; ++i)
    if (array[i].OptionNumber == number) return &array[i];
  return nullptr;
}

// The hex value of "Boot" + 4 digits or "Driver" + 4 digits (the name
// already matched the pattern).
UINT16 NumberOf(const CHAR16* name, UINTN prefixLength) {
  // Each digit shifts the value left by four bits: "Boot00A3" gives 0, 0, 0xA and then 0xA3. Both
  // letter cases are handled because the name match ignores case.
  UINT16 n = 0;
  for (UINTN i = 0; i < 4; ++i) {
    CHAR16 c = name[prefixLength + i];
    UINT16 d = c >= u'0' && c <= u'9'   ? UINT16(c - u'0')
               : c >= u'a' && c <= u'f' ? UINT16(c - u'a' + 10)
                                        : UINT16(c - u'A' + 10);
    n = UINT16((n << 4) | (d & 0xF));
  }
  return n;
}

UINT16 HighestUnused(const BootOptionInfo* array, UINTN count) {
  // Counts down from 0xFFFF: with options 0xFFFF and 0xFFFE in use the result is 0xFFFD. The test
  // for 0 ends the search instead of letting n wrap around.
  UINT16 n = 0xFFFF;
  for (;;) {
    bool used = false;
    for (UINTN i = 0; i < count && !used; ++i) used = array[i].OptionNumber == n;
    if (!used || n == 0) return n;
    --n;
  }
}

// Reads one load option variable into a new record of an array.
// Unreadable or malformed options are left out; false only when the
// array cannot grow.
bool ReadLoadOption(const CHAR16* name, UINT16 number, bool bootOption, BootOptionInfo** array, UINTN* count,
                    UINTN* capacity) {
  if (Find(*array, *count, number)) return true;  // the same number in another case: the first one stands
  UINTN size = 0;
  UINT8* data = ReadEngineVariable(name, kEfiGlobalVariableGuid, &size);
  if (!data) return true;
  LoadOptionView view;
  bool ok = true;
  if (!EFI_ERROR(ParseLoadOption(data, size, &view))) {
    BootOptionInfo record;
    // The view only points into data, so the record must take its copies before data is freed
    // below.
    if (FillRecord(&record, number, view, bootOption)) {
      ok = AppendRecord(array, count, capacity, record);
      // The array did not take the record over, so its copies are freed here.
      if (!ok) FreeRecord(&record);
    }
  }
  FreePoolAndNull(&data);
  return ok;
}

void ShrinkToCount(BootOptionInfo** array, UINTN count, UINTN capacity) {
  if (!*array || count == capacity) return;
  if (!count) {
    FreePoolAndNull(array);
    return;
  }
  // With 13 records in room for 20, the array is cut to 13. If that fails the larger array simply
  // stays in use, since no record is lost by it.
  void* exact = EngineReallocatePool(*array, capacity * sizeof(BootOptionInfo), count * sizeof(BootOptionInfo));
  if (exact) *array = static_cast<BootOptionInfo*>(exact);
}

UINT32 StoredBootFlow() {
  UINTN size = 0;
  UINT8* data = ReadEngineVariable(u"BootFlow", kBootFlowVariableGuid, &size);
  // A missing variable, or one shorter than four bytes, reads as flow 0. EnumerateBootOptions
  // takes 7 as the single-boot flow.
  UINT32 flow = data && size >= 4 ? fw::LoadUnaligned<UINT32>(data) : 0;
  FreePoolAndNull(&data);
  return flow;
}

void WriteCount(const CHAR16* name, const EFI_GUID& guid, UINTN count) {
  // The counts are stored as 16-bit values, whatever the width of UINTN.
  UINT16 value = static_cast<UINT16>(count);
  WriteEngineVariable(name, guid, kVarBootService, sizeof value, &value);
}

// The three-part order of an array: the stored order's entries whose
// option exists and is active, the active options it lacks, then every
// inactive option. A new pool array in *order (null when empty); false
// when memory runs out.
bool BuildOrder(const UINT16* stored, UINTN storedCount, const BootOptionInfo* array, UINTN count, UINT16** order,
                UINTN* outCount) {
  *order = nullptr;
  *outCount = 0;
  // Room for the worst case: the first part adds at most storedCount numbers, and the other two
  // together at most count, because an option is either active or inactive.
  UINTN capacity = storedCount + count;
  if (!capacity) return true;
  auto* built = static_cast<UINT16*>(EngineAllocateZeroPool(capacity * sizeof(UINT16)));
  if (!built) return false;
  UINTN n = 0;
  auto inStored = [&](UINT16 number) {
    for (UINTN i = 0; i < storedCount; ++i)
      if (stored[i] == number) return true;
    return false;
  };
  // Example: stored 3, 1, 7 with options 1 and 5 active, 3 inactive and 7 gone. This loop keeps 1,
  // the next adds 5 and the last adds 3, giving 1, 5, 3.
  for (UINTN i = 0; i < storedCount; ++i) {
    const BootOptionInfo* o = Find(const_cast<BootOptionInfo*>(array), count, stored[i]);
    if (o && (o->Attributes & kLoadOptionActive)) built[n++] = stored[i];
  }
  for (UINTN i = 0; i < count; ++i)
    if ((array[i].Attributes & kLoadOptionActive) && !inStored(array[i].OptionNumber))
      built[n++] = array[i].OptionNumber;
  for (UINTN i = 0; i < count; ++i)
    if (!(array[i].Attributes & kLoadOptionActive)) built[n++] = array[i].OptionNumber;
  *order = built;
  *outCount = n;
  return true;
}

// Writes the order of an array. Only an order that was built in full is
// written: when the stored one cannot be read or the new one cannot be
// built (memory runs out), the stored order stays as it is - an empty
// order would delete the variable.
void RebuildOrder(const CHAR16* name, const BootOptionInfo* array, UINTN count) {
  UINTN storedSize = 0;
  // Asking with a size of 0 makes an existing variable answer EFI_BUFFER_TOO_SMALL and report its
  // size. That tells an order that is absent, and may be created, from one that is there but could
  // not be read.
  const bool present = fw::gRuntimeServices &&
                       fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(kEfiGlobalVariableGuid),
                                                         nullptr, &storedSize, nullptr) == EFI_BUFFER_TOO_SMALL;
  UINTN storedCount = 0;
  UINT16* stored = ReadOrderVariable(name, &storedCount);
  // An order shorter than one entry also reads as null, but holds nothing worth keeping, so it
  // does not stop the rewrite.
  if (present && storedSize >= sizeof(UINT16) && !stored) return;
  UINTN n = 0;
  UINT16* order = nullptr;
  if (BuildOrder(stored, storedCount, array, count, &order, &n))
    WriteEngineVariable(name, kEfiGlobalVariableGuid, kVarNvBsRt, n * sizeof(UINT16), order);
  FreePoolAndNull(&order);
  FreePoolAndNull(&stored);
}

}  // namespace

// ---------------------------------------------------------------------------
// Load option variables

const UINT8* NodeField(const EFI_DEVICE_PATH_PROTOCOL* node, UINTN offset, UINTN size) {
  // Gives the address of a field only when the node's own declared length covers it; callers must
  // take null as a field that is not there. The sum is checked so that a large offset cannot wrap
  // past the test.
  if (!node) return nullptr;
  UINTN end;
  if (!fw::CheckedAdd(offset, size, &end) || end > DevicePathNodeLength(node)) return nullptr;
  return reinterpret_cast<const UINT8*>(node) + offset;
}

bool FilePathListIsValid(const VOID* list, UINTN length) {
  if (!list || length < kNodeHeader) return false;
  const UINT8* p = static_cast<const UINT8*>(list);
  UINTN at = 0;
  bool firstPathEnded = false;
  // Walks the list node by node, over further paths after the first end node too. Each node must
  // be at least four bytes long, so the walk always moves forward, and must end within the list.
  while (at < length) {
    if (length - at < kNodeHeader) return false;
    auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at);
    UINTN nodeLength = DevicePathNodeLength(node);
    if (node->Type == 0 || nodeLength < kNodeHeader || nodeLength > length - at) return false;
    // With this minimum met, the listed node types can later be read through their structures
    // without running past the node.
    if (nodeLength < MinimumNodeLength(node->Type, node->SubType)) return false;
    // The text of a file path node is UTF-16, so an odd number of bytes after the header cannot be
    // valid.
    if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_FILEPATH_DP && (nodeLength - kNodeHeader) % 2)
      return false;
    if (IsDevicePathEnd(node)) firstPathEnded = true;
    at += nodeLength;
  }
  // Without an end node, code that walks the path until its end would run out of the buffer.
  return firstPathEnded;
}

EFI_STATUS ParseLoadOption(const VOID* data, UINTN size, LoadOptionView* view) {
  if (!view || (!data && size)) return EFI_INVALID_PARAMETER;
  constexpr UINTN kHeader = 6;  // attributes, FilePathListLength
  // The smallest option is 8 bytes: the 6-byte header and the terminator of an empty description.
  if (size < kHeader + sizeof(CHAR16)) return EFI_COMPROMISED_DATA;
  const UINT8* p = static_cast<const UINT8*>(data);
  LoadOptionView v{};
  v.Attributes = fw::LoadUnaligned<UINT32>(p);
  v.FilePathListLength = fw::LoadUnaligned<UINT16>(p + 4);
  // The description must end inside the variable.
  UINTN at = kHeader;
  for (;;) {
    // At least one whole character must remain before each load. It also keeps at from passing
    // size, so the subtractions further down cannot wrap.
    if (size - at < sizeof(CHAR16)) return EFI_COMPROMISED_DATA;
    if (fw::LoadUnaligned<CHAR16>(p + at) == 0) break;
    at += sizeof(CHAR16);
  }
  // The view's pointers lead into the caller's data and may be unaligned; they hold only as long
  // as that buffer does.
  v.Description = reinterpret_cast<const CHAR16*>(p + kHeader);
  v.DescriptionLength = (at - kHeader) / sizeof(CHAR16);
  at += sizeof(CHAR16);
  // Example for a 40-byte option named "Ab": the terminator is at 10 and the path list starts at
  // 12. A list of 20 bytes ends at 32, which leaves 8 bytes of optional data.
  if (v.FilePathListLength > size - at) return EFI_COMPROMISED_DATA;
  if (!FilePathListIsValid(p + at, v.FilePathListLength)) return EFI_COMPROMISED_DATA;
  v.FilePathList = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at);
  at += v.FilePathListLength;
  v.OptionalDataSize = size - at;
  v.OptionalData = v.OptionalDataSize ? p + at : nullptr;
  *view = v;
  // The view is written only on success; after an error the caller's copy is untouched.
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Records

bool IsLegacyOption(const BootOptionInfo& option) {
  // Only the first node decides. Both the stored list length and the node's own length must cover
  // the whole BBS structure, so that its fields can be read afterwards.
  if (!option.FilePathList || option.FilePathListLength < sizeof(BBS_BBS_DEVICE_PATH)) return false;
  auto* first = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(option.FilePathList);
  return first->Type == BBS_DEVICE_PATH && first->SubType == BBS_BBS_DP &&
         DevicePathNodeLength(first) >= sizeof(BBS_BBS_DEVICE_PATH);
}

UINT16 LegacyOptionDeviceType(const BootOptionInfo& option) {
  // The device type directly follows the four-byte node header. An option that is not a legacy one
  // gives 0.
  return IsLegacyOption(option) ? fw::LoadUnaligned<UINT16>(option.FilePathList + 4) : 0;
}

BootOptionInfo* FindBootOption(UINT16 number) { return Find(gBootOptions, gBootOptionCount, number); }
BootOptionInfo* FindDriverOption(UINT16 number) { return Find(gDriverOptions, gDriverOptionCount, number); }

// ---------------------------------------------------------------------------
// Enumeration

EFI_STATUS EnumerateBootOptions() {
  RegisterLoadOptionSources();
  // Cleared before the records go, as it points into the array freed next. From here on an early
  // error return leaves both arrays empty.
  gSelectedBootOption = nullptr;
  FreeRecords(&gBootOptions, &gBootOptionCount);
  FreeRecords(&gDriverOptions, &gDriverOptionCount);
  gDisabledBootOptionNumber = 0xFFFF;
  gDisabledDriverOptionNumber = 0xFFFF;
  FreeHotKeyList();
  EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;
  EFI_STATUS status = LocateUnicodeCollation(&collation);
  if (EFI_ERROR(status)) return status;
  if (!fw::gRuntimeServices) return EFI_NOT_READY;

  UINTN bootCapacity = 0, driverCapacity = 0;
  bool grew = true;
  // The flow decides how much is read. In the single-boot flow the driver options and the hot-key
  // list stay empty.
  const bool singleBoot = StoredBootFlow() == 7;
  if (singleBoot) {
    // Only the option the boot will try.
    UINTN size = 0;
    UINT8* order = BootOrderCopy(&size);
    if (order && size >= 2) {
      UINT16 number = fw::LoadUnaligned<UINT16>(order);
      // Nine characters: "Boot", four hex digits and the terminator.
      CHAR16 name[9];
      EngineSPrint(name, 9, u"Boot%04X", number);
      grew = ReadLoadOption(name, number, true, &gBootOptions, &gBootOptionCount, &bootCapacity);
    }
    FreePoolAndNull(&order);
  } else {
    // Patterns are arrays, not literals, because MetaiMatch takes pointers to writable text. It
    // ignores case, so "boot" also matches "Boot".
    CHAR16 bootPattern[] = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
    CHAR16 driverPattern[] = u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
    // A name handed out again (a store whose names cycle) finds its number
    // read already: the first record stands.
    VariableNameWalk walk("Boot options");
    while (grew && walk.Next()) {
      // Variables of other vendors may carry names like these; only the global namespace holds
      // load options.
      if (walk.Guid() != kEfiGlobalVariableGuid) continue;
      CHAR16* name = const_cast<CHAR16*>(walk.Name());
      UINTN length = walk.Length();
      // The length alone is not enough: "BootNext" also has eight characters, but its N is not a
      // hex digit, so the pattern turns it down.
      if (length == 8 && collation->MetaiMatch(collation, name, bootPattern))
        grew = ReadLoadOption(name, NumberOf(name, 4), true, &gBootOptions, &gBootOptionCount, &bootCapacity);
      else if (length == 10 && collation->MetaiMatch(collation, name, driverPattern))
        grew = ReadLoadOption(name, NumberOf(name, 6), false, &gDriverOptions, &gDriverOptionCount, &driverCapacity);
    }
    // Hot keys are built after the walk, when the option array is complete and will not move
    // through growth any more.
    if (grew) BuildHotKeyList();
  }
  gDisabledBootOptionNumber = HighestUnused(gBootOptions, gBootOptionCount);
  gDisabledDriverOptionNumber = HighestUnused(gDriverOptions, gDriverOptionCount);
  ShrinkToCount(&gBootOptions, gBootOptionCount, bootCapacity);
  ShrinkToCount(&gDriverOptions, gDriverOptionCount, driverCapacity);
  // An array that could not grow lacks options, and rebuilding the orders from it would drop their
  // numbers from the stored variables. The records read so far stay available.
  if (!grew) return EFI_UNSUPPORTED;
  // The single-boot array holds one option at most, so rebuilding from it would cut BootOrder down
  // to that option.
  if (!singleBoot) {
    RebuildBootOrder();
    RebuildDriverOrder();
  }
  return EFI_SUCCESS;
}

void RebuildBootOrder() {
  // The order variable is written before the copies are refreshed, so that they are taken from the
  // new order.
  RebuildOrder(u"BootOrder", gBootOptions, gBootOptionCount);
  RebuildLegacyDevOrder();
  RefreshBootOrderCopies();
  WriteCount(u"BootManager", kBootManagerGuid, gBootOptionCount);
  // The two counts differ once legacy options exist: three options, one of them legacy with four
  // devices, give 3 for "BootManager" and 6 here.
  WriteCount(u"BootNowCount", kBootNowCountGuid, CountBootMenuItems());
}

void RebuildDriverOrder() {
  RebuildOrder(u"DriverOrder", gDriverOptions, gDriverOptionCount);
  WriteCount(u"DriverManager", kDriverManagerGuid, gDriverOptionCount);
  RefreshDriverOrderCopy();
}

// ---------------------------------------------------------------------------
// Variables

UINT8* ReadEngineVariable(const CHAR16* name, const EFI_GUID& guid, UINTN* size, UINT32* attributes) {
  UINTN dummy = 0;
  // Callers that do not need the size may pass null. The returned buffer belongs to the caller,
  // and null stands for any failure to read.
  if (!size) size = &dummy;
  *size = 0;
  return static_cast<UINT8*>(GetVariableAlloc(name, &guid, attributes, size));
}

EFI_STATUS WriteEngineVariable(const CHAR16* name, const EFI_GUID& guid, UINT32 attributes, UINTN size,
                               const VOID* data) {
  if (!fw::gRuntimeServices) return EFI_NOT_READY;
  UINTN oldSize = 0;
  UINT32 oldAttributes = 0;
  UINT8* old = ReadEngineVariable(name, guid, &oldSize, &oldAttributes);
  // An unchanged variable is not written again, which spares the variable store. Attributes count
  // as well as data; when nothing is stored, a request to delete is already fulfilled.
  bool same =
      old ? size && oldSize == size && oldAttributes == attributes && fw::MemCompare(old, data, size) == 0 : size == 0;
  FreePoolAndNull(&old);
  if (same) return EFI_SUCCESS;
  // A size of 0 deletes the variable, and the attributes are passed as 0 along with it.
  return fw::gRuntimeServices->SetVariable(const_cast<CHAR16*>(name), fw::GuidPtr(guid), size ? attributes : 0, size,
                                           const_cast<VOID*>(data));
}

UINT16* ReadOrderVariable(const CHAR16* name, UINTN* count) {
  *count = 0;
  UINTN size = 0;
  UINT8* data = ReadEngineVariable(name, kEfiGlobalVariableGuid, &size);
  if (!data) return nullptr;
  // A trailing odd byte is ignored: 7 bytes give three entries. A variable with less than one
  // entry gives null and a count of 0, like a missing one.
  UINTN n = size / sizeof(UINT16);
  UINT16* order = n ? static_cast<UINT16*>(EngineAllocatePool(n * sizeof(UINT16))) : nullptr;
  if (order) {
    for (UINTN i = 0; i < n; ++i) order[i] = fw::LoadUnaligned<UINT16>(data + 2 * i);
    *count = n;
  }
  FreePoolAndNull(&data);
  return order;
}

CHAR16* GetDiskSizeText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxBytes) {
  if (!path || !fw::gBootServices) return nullptr;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  // Checked first, because the walk below relies on an end node and on sound node lengths and has
  // no bound of its own.
  if (!DevicePathIsValid(path, maxBytes)) return nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !IsDevicePathEnd(node); node = NextDevicePathNode(node)) {
    bool sized = (node->Type == MESSAGING_DEVICE_PATH &&
                  (node->SubType == MSG_ATAPI_DP || node->SubType == MSG_USB_DP || node->SubType == MSG_SATA_DP ||
                   node->SubType == MSG_NVME_NAMESPACE_DP)) ||
                 (node->Type == BBS_DEVICE_PATH && node->SubType == BBS_LEGACY_DRIVE_DP);
    if (!sized) continue;
    // The lookup moves its path argument forward, so it works on a separate pointer. It starts
    // from the whole path, not from the node just found, and returns the handle that matches the
    // longest part of it.
    EFI_DEVICE_PATH_PROTOCOL* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(bs->LocateDevicePath(fw::GuidPtr(kEfiBlockIoProtocolGuid), &rest, &handle)) || !handle) continue;
    EFI_BLOCK_IO_PROTOCOL* io = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handle, fw::GuidPtr(kEfiBlockIoProtocolGuid), reinterpret_cast<VOID**>(&io))) ||
        !io || !io->Media)
      continue;
    // A partition reports only its own blocks, while the text should give the size of the disk.
    if (io->Media->LogicalPartition) {
      // Up from the partition to its whole disk: the handle whose path is
      // the partition's without its last node.
      EFI_DEVICE_PATH_PROTOCOL* own = nullptr;
      if (EFI_ERROR(
              bs->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<VOID**>(&own))) ||
          !own)
        continue;
      EFI_DEVICE_PATH_PROTOCOL* parent = EngineDuplicateDevicePath(own);
      if (!parent) continue;
      EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
      // Finds the last node before the end; it stays null when the path has no node to take away.
      for (EFI_DEVICE_PATH_PROTOCOL* n = parent; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) last = n;
      EFI_BLOCK_IO_PROTOCOL* diskIo = nullptr;
      if (last) {
        // The last node becomes the end node in place. The duplicate is altered because the
        // original belongs to the handle's device path protocol.
        last->Type = END_DEVICE_PATH_TYPE;
        last->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
        SetDevicePathNodeLength(last, kNodeHeader);
        EFI_DEVICE_PATH_PROTOCOL* up = parent;
        EFI_HANDLE disk = nullptr;
        // Having reached the end node means the whole shortened path matched. Otherwise the handle
        // would be some device further up, not this disk.
        if (!EFI_ERROR(bs->LocateDevicePath(fw::GuidPtr(kEfiBlockIoProtocolGuid), &up, &disk)) && disk &&
            IsDevicePathEnd(up))
          bs->HandleProtocol(disk, fw::GuidPtr(kEfiBlockIoProtocolGuid), reinterpret_cast<VOID**>(&diskIo));
      }
      FreePoolAndNull(&parent);
      if (!diskIo || !diskIo->Media) continue;
      io = diskIo;
    }
    const EFI_BLOCK_IO_MEDIA* media = io->Media;
    if (!media->MediaPresent || media->BlockSize == 0xFFFF) continue;
    UINT64 bytes;
    // LastBlock is the last block's number, so the count is one more; with all bits set that sum
    // would wrap to 0. The product is checked for overflow too.
    if (media->LastBlock == ~0ull || !fw::CheckedMul<UINT64>(media->BlockSize, media->LastBlock + 1, &bytes)) continue;
    CHAR16 text[32];
    // A disk with 512-byte blocks and last block 976773167 has 500107862016 bytes; shifted right
    // by 20 bits that gives " (476940MB) ".
    EngineSPrint(text, 32, u" (%ldMB) ", bytes >> 20);
    return EngineStrDup(text);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Boot-menu items

bool FindBootMenuItem(UINTN n, BootOptionInfo** option, UINTN* devicePosition) {
  // Walks the options and takes off the items each one covers. With a UEFI option followed by a
  // legacy one with three devices, item 2 becomes 1 after the first option and so means the legacy
  // option's device at position 1.
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    BootOptionInfo& o = gBootOptions[i];
    // A legacy option without devices covers no item and is passed over. CountBootMenuItems must
    // use the same rule, or items and count would no longer agree.
    UINTN items = IsLegacyOption(o) ? o.LegacyDeviceCount : 1;
    if (n < items) {
      if (option) *option = &o;
      if (devicePosition) *devicePosition = IsLegacyOption(o) ? n : 0;
      return true;
    }
    n -= items;
  }
  return false;
}

UINTN CountBootMenuItems() {
  UINTN items = 0;
  for (UINTN i = 0; i < gBootOptionCount; ++i)
    items += IsLegacyOption(gBootOptions[i]) ? gBootOptions[i].LegacyDeviceCount : 1;
  return items;
}

bool SelectLegacyBootOption(UINTN n) {
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    // Here n counts legacy options only, not menu items. When there are too few, the earlier
    // selection stays.
    if (!IsLegacyOption(gBootOptions[i])) continue;
    if (n-- == 0) {
      gSelectedBootOption = &gBootOptions[i];
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Legacy BIOS and LegacyDevOrder

EFI_STATUS GetBbsInfo(BbsInfo* info) {
  *info = BbsInfo{};
  EFI_LEGACY_BIOS_PROTOCOL* bios = LocateLegacyBios();
  // Both a missing protocol and a missing member mean there is no BBS table to work with; the
  // caller then sees the emptied structure.
  if (!bios || !bios->GetBbsInfo) return EFI_NOT_FOUND;
  EFI_STATUS status = bios->GetBbsInfo(bios, &info->HddCount, &info->Hdd, &info->BbsCount, &info->Bbs);
  if (EFI_ERROR(status)) {
    *info = BbsInfo{};
    return status;
  }
  // A count without its table is set to 0, so loops bounded by the count never touch a null table.
  if (!info->Bbs) info->BbsCount = 0;
  if (!info->Hdd) info->HddCount = 0;
  info->Bios = bios;
  return EFI_SUCCESS;
}

GroupRead ReadLegacyGroup(const UINT8* image, UINTN size, UINTN offset, LegacyGroup* group) {
  // An offset exactly at the end closes a walk over the groups; one beyond it, or a null image
  // before the end, is malformed.
  if (!image || offset >= size) return offset == size ? GroupRead::End : GroupRead::Malformed;
  constexpr UINTN kGroupHeader = 6;
  if (size - offset < kGroupHeader) return GroupRead::Malformed;
  LegacyGroup g;
  g.Offset = offset;
  g.DeviceType = fw::LoadUnaligned<UINT32>(image + offset);
  g.Length = fw::LoadUnaligned<UINT16>(image + offset + 4);
  // Length counts its own two bytes and two per entry, but not the four-byte type. A group of
  // three devices has length 8 and takes 12 bytes, so the next one starts at offset + 12.
  if (g.Length < 2 || g.Length % 2 || UINTN(g.Length) + 4 > size - offset) return GroupRead::Malformed;
  // One is taken off for the length field itself: length 8 gives 8 / 2 - 1 = 3 devices, and length
  // 2 gives an empty group.
  g.DeviceCount = g.Length / 2 - 1;
  g.EntriesOffset = offset + kGroupHeader;
  *group = g;
  return GroupRead::Ok;
}

UINT16 LegacyGroupEntry(const UINT8* image, const LegacyGroup& group, UINTN i) {
  // The index is not checked here: i must be below the DeviceCount of a group that ReadLegacyGroup
  // accepted for this same image.
  return fw::LoadUnaligned<UINT16>(image + group.EntriesOffset + 2 * i);
}

void SetBbsPrioritiesForOption(const BbsInfo& bbs, UINT16* nextPriority, const BootOptionInfo& option) {
  UINTN size = 0;
  UINT8* image = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &size);
  LegacyGroup group;
  // The option's group is found through the offset kept in its record, so that offset must match
  // the variable as it is stored now. If the group cannot be read, no priority changes.
  if (image && IsLegacyOption(option) &&
      ReadLegacyGroup(image, size, option.LegacyGroupOffset, &group) == GroupRead::Ok) {
    MarkDevicesNotInGroup(bbs, option, image, group);
    for (UINTN i = 0; i < group.DeviceCount; ++i) {
      UINT16 entry = LegacyGroupEntry(image, group, i);
      // An entry is an index into the BBS table, so it must lie below BbsCount; values from 0x100
      // up are passed over however long the table is.
      if (entry >= 0x100 || entry >= bbs.BbsCount) continue;
      UINT16 priority = bbs.Bbs[entry].BootPriority;
      // Devices at priority 0 or marked as not bootable keep their value; the others are numbered
      // in group order. The counter belongs to the caller, so a following option continues where
      // this one stopped.
      if (priority != 0 && priority != BBS_DO_NOT_BOOT_FROM) bbs.Bbs[entry].BootPriority = (*nextPriority)++;
    }
  }
  FreePoolAndNull(&image);
}

EFI_STATUS AssignBbsPriorities(UINT16 firstPriority) {
  BbsInfo bbs;
  if (EFI_ERROR(GetBbsInfo(&bbs))) return EFI_NOT_FOUND;
  UINTN orderCount = 0, size = 0;
  UINT16* order = ReadOrderVariable(u"BootOrder", &orderCount);
  UINT8* image = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &size);
  EFI_STATUS status = EFI_SUCCESS;
  UINT16 next = firstPriority;
  // Legacy options are taken in BootOrder and devices in group order. With groups 2, 0 and then 1,
  // device 2 gets firstPriority, device 0 the next number and device 1 the one after.
  for (UINTN k = 0; k < orderCount && image; ++k) {
    BootOptionInfo* option = FindBootOption(order[k]);
    if (!option || !IsLegacyOption(*option)) continue;
    LegacyGroup group;
    if (ReadLegacyGroup(image, size, option->LegacyGroupOffset, &group) != GroupRead::Ok) {
      // A broken group stops the numbering, but priorities already handed out to earlier groups
      // stay in the table.
      status = EFI_COMPROMISED_DATA;
      break;
    }
    MarkDevicesNotInGroup(bbs, *option, image, group);
    for (UINTN i = 0; i < group.DeviceCount; ++i) {
      UINT16 entry = LegacyGroupEntry(image, group, i);
      if (entry >= 0x100 || entry >= bbs.BbsCount) continue;
      // Only entries without a priority get one, so a device listed twice keeps its first number
      // and excluded devices stay excluded.
      if (bbs.Bbs[entry].BootPriority == BBS_UNPRIORITIZED_ENTRY) bbs.Bbs[entry].BootPriority = next++;
    }
  }
  FreePoolAndNull(&image);
  FreePoolAndNull(&order);
  return status;
}

}  // namespace engine
