// The protocol database of the emulated boot services: handles, protocol
// interfaces, open records and protocol-notify registrations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu {

class Machine;
struct Event;

// Strict ordering of GUIDs by their raw bytes, usable as the comparator of an ordered container.
struct GuidLess {
  bool operator()(const EFI_GUID& a, const EFI_GUID& b) const;
};

// One distinct combination of agent, controller and attributes; count tells how often that same
// open was made.
struct OpenRecord {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  uint32_t attributes;
  uint32_t count;
};

struct Handle;

// One protocol on one handle. The iface pointer belongs to whoever installed it and is not freed
// here.
struct Interface {
  EFI_GUID guid;
  void* iface;
  Handle* handle;
  uint64_t serial;  // install order, across all protocols
  std::vector<OpenRecord> opens;
};

// The address of this object is the EFI_HANDLE value callers hold, so it must not move while it is
// live.
struct Handle {
  uint64_t magic;
  uint64_t serial;
  // Held by pointer so that an Interface and its GUID keep their address as the vector grows.
  std::vector<std::unique_ptr<Interface>> interfaces;
};

// Cursor over one protocol's interfaces. Its address is the key that callers pass back to Locate.
struct NotifyRegistration {
  uint64_t magic;
  EFI_GUID guid;
  Event* event;
  uint64_t position;  // serial of the last interface returned
};

// Not reentrancy-proof by itself: Install and Reinstall signal events, so the database may change
// before they return.
class HandleDatabase {
 public:
  explicit HandleDatabase(Machine& machine);
  ~HandleDatabase();

  EFI_STATUS Install(EFI_HANDLE* handle, const EFI_GUID& guid, void* iface);
  EFI_STATUS Uninstall(EFI_HANDLE handle, const EFI_GUID& guid, void* iface);
  EFI_STATUS Reinstall(EFI_HANDLE handle, const EFI_GUID& guid, void* oldIface, void* newIface);
  EFI_STATUS Open(EFI_HANDLE handle, const EFI_GUID& guid, void** iface, EFI_HANDLE agent, EFI_HANDLE controller,
                  uint32_t attributes);
  EFI_STATUS Close(EFI_HANDLE handle, const EFI_GUID& guid, EFI_HANDLE agent, EFI_HANDLE controller);
  EFI_STATUS OpenInformation(EFI_HANDLE handle, const EFI_GUID& guid, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries,
                             UINTN* count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** buffer, UINTN* count);
  EFI_STATUS RegisterNotify(const EFI_GUID& guid, EFI_EVENT event, void** registration);
  // ByRegisterNotify consumes the handle it returns unless `peek` is set.
  EFI_STATUS Locate(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, void* key, std::vector<EFI_HANDLE>& out,
                    bool peek = false);
  EFI_STATUS LocateProtocol(const EFI_GUID& guid, void* registration, void** iface);
  EFI_STATUS LocateDevicePath(const EFI_GUID& guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);

  Handle* Lookup(EFI_HANDLE handle) const;
  Interface* Find(Handle* h, const EFI_GUID& guid) const;
  // The interface of a protocol on a handle, or null.
  void* Get(EFI_HANDLE handle, const EFI_GUID& guid) const;
  // To be called when an event is closed, before its memory goes away.
  void OnEventClosed(Event* e);
  size_t HandleCount() const { return handles_.size(); }
  std::vector<Handle*> HandlesInOrder() const;

 private:
  void Notify(const EFI_GUID& guid);
  void RemoveHandleIfEmpty(Handle* h);
  std::vector<Interface*> InterfacesOf(const EFI_GUID& guid) const;

  Machine& machine_;
  // Keyed by the handle's own address, so a value from outside can be validated without reading
  // it.
  std::map<Handle*, std::unique_ptr<Handle>> handles_;
  std::vector<std::unique_ptr<NotifyRegistration>> registrations_;
  uint64_t handleSerial_ = 0;
  // Shared by all protocols and raised before use, so real serials start at 1 and a position of 0
  // precedes them all.
  uint64_t interfaceSerial_ = 0;
};

}  // namespace emu
