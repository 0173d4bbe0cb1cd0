// The EFI_BOOT_SERVICES table of the emulated platform. Each member is an
// EFIAPI function that checks its arguments as the UEFI specification
// requires and hands the work to the machine's components.
#include <cstdarg>
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/machine.h"

namespace emu {

uint32_t EmuCrc32(const void* data, size_t size);

namespace {

// Boot services get no `This` pointer, so the functions below find their machine here, and a call
// acts on whichever machine is current at that moment.
Machine& M() { return Machine::Current(); }

EFI_TPL EFIAPI RaiseTpl(EFI_TPL tpl) { return M().events().Raise(tpl); }
VOID EFIAPI RestoreTpl(EFI_TPL tpl) { M().events().Restore(tpl); }

// Checks the arguments, lets the pool choose the place, and then tests that place against the
// caller's limit. `*memory` is an input for AllocateMaxAddress and is overwritten only on success.
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  if (!memory || type >= MaxAllocateType) return EFI_INVALID_PARAMETER;
  // Types from 0x70000000 up belong to OEMs and OS loaders and pass; the gap between the standard
  // types and that value is refused.
  if (memType >= EfiMaxMemoryType && memType < 0x70000000u) return EFI_INVALID_PARAMETER;
  if (memType == EfiConventionalMemory || memType == EfiPersistentMemory) return EFI_INVALID_PARAMETER;
  if (type == AllocateAddress) return EFI_NOT_FOUND;  // host memory has no fixed addresses
  void* p = M().pool().AllocatePages(memType, pages);
  if (!p) return EFI_OUT_OF_RESOURCES;
  // The limit applies to the last byte, not to the first one after it: one page at 0x5000 ends at
  // 0x5FFF, so a limit of 0x5FFF accepts it and 0x5FFE does not.
  if (type == AllocateMaxAddress && uint64_t(uintptr_t(p)) + pages * EFI_PAGE_SIZE - 1 > *memory) {
    // The pool was not told the limit, so pages that lie too high must go back before the call
    // fails, or they would leak.
    M().pool().FreePages(p, pages);
    return EFI_NOT_FOUND;
  }
  *memory = uint64_t(uintptr_t(p));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  // An address inside a page is refused before the pool sees it: 0x5800 & 0xFFF leaves 0x800. This
  // case returns an error without raising a fault.
  if (memory & (EFI_PAGE_SIZE - 1)) return EFI_INVALID_PARAMETER;
  if (!M().pool().FreePages(reinterpret_cast<void*>(uintptr_t(memory)), pages)) {
    M().Fault("FreePages of memory that AllocatePages did not give");
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// Meant to be called twice: first with a small size to learn how much room is needed, then with a
// buffer. The pointer checks are split around the size check so that the first call may pass a
// null map.
EFI_STATUS EFIAPI GetMemoryMap(UINTN* mapSize, EFI_MEMORY_DESCRIPTOR* map, UINTN* mapKey, UINTN* descriptorSize,
                               UINT32* descriptorVersion) {
  if (!mapSize) return EFI_INVALID_PARAMETER;
  // A small map of a 4 GiB machine: low memory, the RAM below 4 GiB with
  // the firmware's own data, and the MMIO window.
  const EFI_MEMORY_DESCRIPTOR entries[] = {
      {EfiBootServicesCode, 0x0, 0, 1, 0xF},
      {EfiConventionalMemory, 0x1000, 0, 0x9F, 0xF},
      {EfiReservedMemoryType, 0xA0000, 0, 0x60, 0xF},
      {EfiConventionalMemory, 0x100000, 0, 0x7FF00, 0xF},
      {EfiBootServicesData, 0x80000000, 0, 0x20000, 0xF},
      {EfiRuntimeServicesData, 0xA0000000, 0, 0x100, 0x800000000000000FULL},
      {EfiACPIReclaimMemory, 0xA0100000, 0, 0x20, 0xF},
      {EfiMemoryMappedIO, 0xE0000000, 0, 0x10000, 0x8000000000000001ULL},
  };
  // The entries run end to end from 0 to 0xA0120000: 0x100000 plus 0x7FF00 pages of 4 KiB is
  // 0x80000000, where the next entry starts. Changing one page count means moving its neighbours.
  const UINTN n = sizeof entries / sizeof entries[0];
  // Eight descriptors of 40 bytes make 320 bytes.
  UINTN need = n * sizeof(EFI_MEMORY_DESCRIPTOR);
  // Filled in even when the buffer turns out too small, so the sizing call already gives the
  // caller the stride for walking the map.
  if (descriptorSize) *descriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  if (descriptorVersion) *descriptorVersion = 1;
  if (*mapSize < need) {
    *mapSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!map || !mapKey || !descriptorSize || !descriptorVersion) return EFI_INVALID_PARAMETER;
  // The entries are fixed, but the key returned with them comes from the pool. ExitBootServices
  // compares it with the pool's key at that time.
  std::memcpy(map, entries, need);
  *mapSize = need;
  *mapKey = M().pool().MapKey();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  // The same type rule as in AllocatePages. It comes after `*buffer` is cleared, so a refused type
  // leaves the caller with null.
  if ((type >= EfiMaxMemoryType && type < 0x70000000u) || type == EfiConventionalMemory || type == EfiPersistentMemory)
    return EFI_INVALID_PARAMETER;
  // A request of exactly 4 GiB still reaches the pool; one byte more is turned away here.
  if (size > (UINTN(1) << 32)) return EFI_OUT_OF_RESOURCES;
  void* p = M().pool().Allocate(type, size);
  if (!p) return EFI_OUT_OF_RESOURCES;
  *buffer = p;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(VOID* buffer) {
  // A null pointer counts as a bad free too: it raises the same fault as a pointer the pool does
  // not know.
  if (!buffer || !M().pool().Free(buffer)) {
    M().Fault("FreePool of memory that AllocatePool did not give (or a double free)");
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID* context, EFI_EVENT* event) {
  // CreateEvent and CreateEventEx share one Create; the null here is the group, so this event
  // belongs to none.
  return M().events().Create(type, tpl, notify, context, nullptr, event);
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                                const EFI_GUID* group, EFI_EVENT* event) {
  // Create takes a mutable context because the plain CreateEvent passes one, so the const is
  // dropped here.
  return M().events().Create(type, tpl, notify, const_cast<VOID*>(context), group, event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 time) {
  return M().events().SetTimer(event, type, time);
}

EFI_STATUS EFIAPI WaitForEvent(UINTN count, EFI_EVENT* events, UINTN* index) {
  return M().events().Wait(count, events, index);
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event) { return M().events().Signal(event); }
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) { return M().events().Close(event); }
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event) { return M().events().Check(event); }

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* iface) {
  if (!handle || !protocol || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  return M().handles().Install(handle, *protocol, iface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* oldIface, VOID* newIface) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().Reinstall(handle, *protocol, oldIface, newIface);
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* iface) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().Uninstall(handle, *protocol, iface);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** iface) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  // HandleProtocol has no agent argument, so the open is recorded under the core's own handle,
  // with no controller.
  return M().handles().Open(handle, *protocol, iface, M().images().CoreHandle(), nullptr,
                            EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID* protocol, EFI_EVENT event, VOID** registration) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().RegisterNotify(*protocol, event, registration);
}

// Does the lookup in two passes for ByRegisterNotify, since a caller that asks with too small a
// buffer must be able to ask again and get the same handle.
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* key, UINTN* bufferSize,
                               EFI_HANDLE* buffer) {
  if (!bufferSize) return EFI_INVALID_PARAMETER;
  if (*bufferSize && !buffer) return EFI_INVALID_PARAMETER;
  if (type == ByRegisterNotify && !key) return EFI_INVALID_PARAMETER;
  if (type == ByProtocol && !protocol) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  // A by-register-notify lookup consumes the handle it returns: look
  // first, and consume only when the caller's buffer can take it.
  EFI_STATUS s = M().handles().Locate(type, protocol, key, found, true);
  if (EFI_ERROR(s)) return s;
  UINTN need = found.size() * sizeof(EFI_HANDLE);
  // A caller may pass size 0 and a null buffer to learn the size: three handles need 24 bytes with
  // 8-byte handles. `*bufferSize` carries the answer on this path and on success.
  if (*bufferSize < need) {
    *bufferSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The same lookup without the look-only flag, now that the buffer is known to be large enough.
  // Its result is appended to or replaces `found` after `need` was fixed, and only `need` bytes
  // are copied.
  if (type == ByRegisterNotify) M().handles().Locate(type, protocol, key, found);
  std::memcpy(buffer, found.data(), need);
  *bufferSize = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().LocateDevicePath(*protocol, path, device);
}

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID* guid, VOID* table) {
  if (!guid) return EFI_INVALID_PARAMETER;
  return M().InstallConfigurationTable(*guid, table);
}

EFI_STATUS EFIAPI LoadImage(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* path, VOID* source,
                            UINTN sourceSize, EFI_HANDLE* imageHandle) {
  return M().images().Load(bootPolicy, parent, path, source, sourceSize, imageHandle);
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  return M().images().Start(imageHandle, exitDataSize, exitData);
}

EFI_STATUS EFIAPI Exit(EFI_HANDLE imageHandle, EFI_STATUS status, UINTN exitDataSize, CHAR16* exitData) {
  return M().images().Exit(imageHandle, status, exitDataSize, exitData);
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE imageHandle) { return M().images().Unload(imageHandle); }

EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE imageHandle, UINTN mapKey) {
  if (!M().images().Find(imageHandle)) return EFI_INVALID_PARAMETER;
  // The key must match the pool's present one. On a mismatch nothing has changed yet, so the
  // caller can fetch the map again and retry with the new key.
  if (mapKey != M().pool().MapKey()) return EFI_INVALID_PARAMETER;
  // The group is signalled before the flags below change, while the machine still counts as being
  // in boot services.
  M().events().SignalGroup(EFI_GUID(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES));
  M().exitedBootServices = true;
  M().nvram().atRuntime = true;
  M().log().Write("exit-boot-services");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64* count) {
  if (!count) return EFI_INVALID_PARAMETER;
  *count = ++M().monotonicCount;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stall(UINTN microseconds) {
  Machine& m = M();
  // Goes through the events component rather than setting the clock directly. A stall of 50
  // microseconds is 50 * 10 = 500 units.
  m.events().AdvanceTo(m.clock().Now() + uint64_t(microseconds) * kUnitsPerUs);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16* data) {
  // Codes up to 0xFFFF are reserved for the firmware, so they cannot arm the timer. With a timeout
  // of 0, which disarms it, any code is accepted.
  if (code <= 0xFFFF && timeout) return EFI_INVALID_PARAMETER;
  (void)dataSize;
  (void)data;
  Machine& m = M();
  // The timeout is in seconds: 300 sets the deadline 3,000,000,000 units from now. Disarming
  // stores kNever, so the deadline needs no separate flag.
  m.watchdogDeadline = timeout ? m.clock().Now() + uint64_t(timeout) * kUnitsPerSecond : kNever;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                                    EFI_DEVICE_PATH_PROTOCOL* remaining, BOOLEAN recursive) {
  (void)driverImages;
  (void)remaining;
  (void)recursive;
  // The emulated devices are all started when the board sets them up.
  return M().handles().Lookup(controller) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Checks the handles and stops nothing. A null driverImage is allowed and skips its check; the
// child is not looked at.
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  (void)child;
  if (!M().handles().Lookup(controller)) return EFI_INVALID_PARAMETER;
  if (driverImage && !M().handles().Lookup(driverImage)) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** iface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().Open(handle, *protocol, iface, agent, controller, attributes);
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().Close(handle, *protocol, agent, controller);
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE handle, EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().OpenInformation(handle, *protocol, entries, count);
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** buffer, UINTN* count) {
  return M().handles().ProtocolsPerHandle(handle, buffer, count);
}

// Like LocateHandle, but it makes the buffer itself, so no sizing pass is needed. Count and buffer
// are cleared before the remaining checks, so a failure after that leaves 0 and null.
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* key, UINTN* count,
                                     EFI_HANDLE** buffer) {
  if (!count || !buffer) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  if (type == ByRegisterNotify && !key) return EFI_INVALID_PARAMETER;
  if (type == ByProtocol && !protocol) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  EFI_STATUS s = M().handles().Locate(type, protocol, key, found);
  if (EFI_ERROR(s)) return s;
  // Allocated from the pool because the caller releases the array with FreePool.
  auto* out = static_cast<EFI_HANDLE*>(M().pool().Allocate(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  std::memcpy(out, found.data(), found.size() * sizeof(EFI_HANDLE));
  *count = found.size();
  *buffer = out;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID* protocol, VOID* registration, VOID** iface) {
  if (!protocol) return EFI_INVALID_PARAMETER;
  return M().handles().LocateProtocol(*protocol, registration, iface);
}

// The variadic members take (GUID*, interface) pairs ended by a null GUID.
struct Pair {
  // Points at the caller's GUID rather than a copy, so a pair is good only during the call that
  // read it.
  EFI_GUID* guid;
  VOID* iface;
};

// Installs the pairs on one handle, or none of them. It reads the whole argument list first, then
// looks for a clash of device paths, and only then touches the handle database.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  if (!handle) return EFI_INVALID_PARAMETER;
  std::vector<Pair> pairs;
  // EFIAPI functions use the Microsoft calling convention on x64, where the compiler's ordinary
  // va_list does not fit; hence the ms variants.
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  for (;;) {
    EFI_GUID* g = __builtin_va_arg(args, EFI_GUID*);
    // The closing null GUID has no interface after it, so the loop must stop before reading one.
    if (!g) break;
    VOID* i = __builtin_va_arg(args, VOID*);
    pairs.push_back({g, i});
  }
  __builtin_ms_va_end(args);
  Machine& m = M();
  // A device path that already exists on another handle is refused.
  for (auto& p : pairs) {
    if (!GuidEqual(*p.guid, kEfiDevicePathProtocolGuid) || !p.iface) continue;
    // A local copy, because LocateDevicePath moves the pointer past the part it matched; the pair
    // must keep the start of the path for Install.
    EFI_DEVICE_PATH_PROTOCOL* dp = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(p.iface);
    EFI_HANDLE existing = nullptr;
    // What is left of the path tells a full match from a partial one. If only the end node
    // remains, the same path already exists; if nodes remain, just a parent was found, and a new
    // child path is fine.
    if (!EFI_ERROR(m.handles().LocateDevicePath(kEfiDevicePathProtocolGuid, &dp, &existing)) && IsDevicePathEnd(dp))
      return EFI_ALREADY_STARTED;
  }
  // Notifications run once every interface is in place.
  EFI_TPL old = m.events().Raise(TPL_NOTIFY);
  // Works on a copy: when it starts as null, the first Install fills in a new handle and the later
  // pairs join it. The caller's variable is written only if the whole set succeeds.
  EFI_HANDLE h = *handle;
  size_t done = 0;
  EFI_STATUS s = EFI_SUCCESS;
  for (; done < pairs.size(); ++done) {
    s = m.handles().Install(&h, *pairs[done].guid, pairs[done].iface);
    if (EFI_ERROR(s)) break;
  }
  // `done` is the index of the pair that failed, so the undo loop starts just below it: a failure
  // at index 2 removes pair 1, then pair 0.
  if (EFI_ERROR(s)) {
    while (done--) m.handles().Uninstall(h, *pairs[done].guid, pairs[done].iface);
  } else {
    *handle = h;
  }
  // Reached on success and on failure alike. Leaving without it would keep the TPL raised and hold
  // back notifications.
  m.events().Restore(old);
  return s;
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  std::vector<Pair> pairs;
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  for (;;) {
    EFI_GUID* g = __builtin_va_arg(args, EFI_GUID*);
    if (!g) break;
    VOID* i = __builtin_va_arg(args, VOID*);
    pairs.push_back({g, i});
  }
  __builtin_ms_va_end(args);
  Machine& m = M();
  // The lookup comes before the loop because the loop passes its result straight to Find.
  if (!m.handles().Lookup(handle)) return EFI_INVALID_PARAMETER;
  // All or nothing: check before removing (a handle disappears with its
  // last interface).
  for (auto& p : pairs) {
    // Both the GUID and the interface pointer must match what is installed, so a pair that names
    // the right protocol with another interface fails before anything is removed.
    Interface* i = m.handles().Find(m.handles().Lookup(handle), *p.guid);
    if (!i || i->iface != p.iface) return EFI_INVALID_PARAMETER;
  }
  EFI_TPL old = m.events().Raise(TPL_NOTIFY);
  for (size_t k = 0; k < pairs.size(); ++k) {
    // Should a removal still fail after the check, the pairs before it are put back in reverse
    // order and the TPL is restored before returning.
    EFI_STATUS s = m.handles().Uninstall(handle, *pairs[k].guid, pairs[k].iface);
    if (EFI_ERROR(s)) {
      while (k--) m.handles().Install(&handle, *pairs[k].guid, pairs[k].iface);
      m.events().Restore(old);
      return EFI_INVALID_PARAMETER;
    }
  }
  m.events().Restore(old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CalculateCrc32(VOID* data, UINTN size, UINT32* crc) {
  if (!data || !size || !crc) return EFI_INVALID_PARAMETER;
  *crc = EmuCrc32(data, size);
  return EFI_SUCCESS;
}

VOID EFIAPI CopyMem(VOID* dst, VOID* src, UINTN length) {
  // memmove rather than memcpy, since CopyMem must cope with overlapping buffers. A zero length is
  // skipped so that null pointers never reach it.
  if (length) std::memmove(dst, src, length);
}

VOID EFIAPI SetMem(VOID* buffer, UINTN size, UINT8 value) {
  if (size) std::memset(buffer, value, size);
}

}  // namespace

// Builds the table that images call through. A new service needs its function above and an
// assignment here.
void FillBootServices(EFI_BOOT_SERVICES* bs) {
  // Clears the whole table first, so a member without an assignment below is null. The header's
  // CRC32 also stays 0 here.
  std::memset(bs, 0, sizeof *bs);
  bs->Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs->Hdr.Revision = EFI_BOOT_SERVICES_REVISION;
  bs->Hdr.HeaderSize = sizeof *bs;
  bs->RaiseTPL = RaiseTpl;
  bs->RestoreTPL = RestoreTpl;
  bs->AllocatePages = AllocatePages;
  bs->FreePages = FreePages;
  bs->GetMemoryMap = GetMemoryMap;
  bs->AllocatePool = AllocatePool;
  bs->FreePool = FreePool;
  bs->CreateEvent = CreateEvent;
  bs->SetTimer = SetTimer;
  bs->WaitForEvent = WaitForEvent;
  bs->SignalEvent = SignalEvent;
  bs->CloseEvent = CloseEvent;
  bs->CheckEvent = CheckEvent;
  bs->InstallProtocolInterface = InstallProtocolInterface;
  bs->ReinstallProtocolInterface = ReinstallProtocolInterface;
  bs->UninstallProtocolInterface = UninstallProtocolInterface;
  bs->HandleProtocol = HandleProtocol;
  bs->RegisterProtocolNotify = RegisterProtocolNotify;
  bs->LocateHandle = LocateHandle;
  bs->LocateDevicePath = LocateDevicePath;
  bs->InstallConfigurationTable = InstallConfigurationTable;
  bs->LoadImage = LoadImage;
  bs->StartImage = StartImage;
  bs->Exit = Exit;
  bs->UnloadImage = UnloadImage;
  bs->ExitBootServices = ExitBootServices;
  bs->GetNextMonotonicCount = GetNextMonotonicCount;
  bs->Stall = Stall;
  bs->SetWatchdogTimer = SetWatchdogTimer;
  bs->ConnectController = ConnectController;
  bs->DisconnectController = DisconnectController;
  bs->OpenProtocol = OpenProtocol;
  bs->CloseProtocol = CloseProtocol;
  bs->OpenProtocolInformation = OpenProtocolInformation;
  bs->ProtocolsPerHandle = ProtocolsPerHandle;
  bs->LocateHandleBuffer = LocateHandleBuffer;
  bs->LocateProtocol = LocateProtocol;
  bs->InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  bs->UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  bs->CalculateCrc32 = CalculateCrc32;
  bs->CopyMem = CopyMem;
  bs->SetMem = SetMem;
  bs->CreateEventEx = CreateEventEx;
}

}  // namespace emu
