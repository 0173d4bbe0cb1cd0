/*
 * Holds the live handles in a map; a handle owns its interfaces, and an interface owns the records
 * of who opened it. Handles passed in are looked up in that map before anything is read through
 * them. Install and Reinstall stamp the interface from one shared counter and then signal the
 * events registered for its GUID. A registration remembers the last stamp it returned, so Locate
 * can hand out newer interfaces one by one. Driver and exclusive opens block Uninstall and
 * Reinstall, and removing the last interface of a handle deletes the handle.
 */
#include "platform/emu/handles.h"

#include <algorithm>
#include <cstring>

#include "platform/emu/machine.h"

namespace emu {

namespace {
constexpr uint64_t kHandleMagic = 0x4C444E4855454D45ULL;  // "EMUHNDL"
constexpr uint64_t kRegistrationMagic = 0x474552554D45ULL;

// Size in bytes including the 4-byte end node, or 0 for a malformed path. Nodes of 12 and 6 bytes
// plus the end node give 22. The walk has no other bound, so the path must be terminated.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* dp) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(dp);
  const EFI_DEVICE_PATH_PROTOCOL* n = dp;
  while (!IsDevicePathEnd(n)) {
    uint16_t len = DevicePathNodeLength(n);
    // A node's header alone takes 4 bytes. A smaller length is corrupt, and a length of 0 would
    // keep the walk on the same node forever.
    if (len < 4) return 0;
    n = NextDevicePathNode(n);
  }
  return size_t(reinterpret_cast<const uint8_t*>(n) - start) + 4;
}
}  // namespace

// Orders by bytes in memory, which is a consistent order but not the numeric one: on a
// little-endian host a first field of 0x100 sorts before 0x1, because its lowest byte comes first.
bool GuidLess::operator()(const EFI_GUID& a, const EFI_GUID& b) const {
  return std::memcmp(&a, &b, sizeof(EFI_GUID)) < 0;
}

HandleDatabase::HandleDatabase(Machine& machine) : machine_(machine) {}
HandleDatabase::~HandleDatabase() = default;

// Searches by pointer value and never dereferences the argument, so a null, stale or made-up
// handle gives null instead of a crash. Callers rely on this to validate their arguments.
Handle* HandleDatabase::Lookup(EFI_HANDLE handle) const {
  auto it = handles_.find(static_cast<Handle*>(handle));
  return it == handles_.end() ? nullptr : it->second.get();
}

// Accepts a null handle so that the result of Lookup can be passed straight in. At most one
// interface can match, because Install refuses a second one with the same GUID on a handle.
Interface* HandleDatabase::Find(Handle* h, const EFI_GUID& guid) const {
  if (!h) return nullptr;
  for (auto& i : h->interfaces)
    if (GuidEqual(i->guid, guid)) return i.get();
  return nullptr;
}

// Null can also mean that the protocol is installed with a null interface pointer, which Install
// accepts. Use Find to tell the two cases apart.
void* HandleDatabase::Get(EFI_HANDLE handle, const EFI_GUID& guid) const {
  Interface* i = Find(Lookup(handle), guid);
  return i ? i->iface : nullptr;
}

std::vector<Handle*> HandleDatabase::HandlesInOrder() const {
  std::vector<Handle*> out;
  for (auto& [p, h] : handles_) out.push_back(p);
  // The map is ordered by address, which varies with the allocator. Sorting by serial gives
  // creation order, so searches return the same sequence on each run.
  std::sort(out.begin(), out.end(), [](Handle* a, Handle* b) { return a->serial < b->serial; });
  return out;
}

// Lists the interfaces of one protocol across the handles, oldest stamp first. LocateProtocol
// takes the front, and the notify search depends on the ascending order to find the next unseen
// one. The pointers are good only until an interface is uninstalled.
std::vector<Interface*> HandleDatabase::InterfacesOf(const EFI_GUID& guid) const {
  std::vector<Interface*> out;
  for (auto& [p, h] : handles_)
    for (auto& i : h->interfaces)
      if (GuidEqual(i->guid, guid)) out.push_back(i.get());
  std::sort(out.begin(), out.end(), [](Interface* a, Interface* b) { return a->serial < b->serial; });
  return out;
}

void HandleDatabase::Notify(const EFI_GUID& guid) {
  // The events are collected before the first is signalled, so that a notification which adds or
  // drops registrations can't change the vector while it is being walked.
  std::vector<Event*> events;
  for (auto& r : registrations_)
    if (GuidEqual(r->guid, guid)) events.push_back(r->event);
  for (Event* e : events) machine_.events().Signal(e);
}

// Adds a protocol to an existing handle, or creates a handle when *handle is null. An unknown
// handle or a GUID already present on it is refused before anything changes.
EFI_STATUS HandleDatabase::Install(EFI_HANDLE* handle, const EFI_GUID& guid, void* iface) {
  if (!handle) return EFI_INVALID_PARAMETER;
  Handle* h = nullptr;
  if (*handle) {
    h = Lookup(*handle);
    if (!h) return EFI_INVALID_PARAMETER;
    if (Find(h, guid)) return EFI_INVALID_PARAMETER;
  } else {
    auto fresh = std::make_unique<Handle>();
    fresh->magic = kHandleMagic;
    // Handle serials start at 1 and are not reused, so a new handle sorts last even if it gets the
    // address of a deleted one.
    fresh->serial = ++handleSerial_;
    h = fresh.get();
    handles_[h] = std::move(fresh);
  }
  auto i = std::make_unique<Interface>();
  i->guid = guid;
  i->iface = iface;
  i->handle = h;
  i->serial = ++interfaceSerial_;
  h->interfaces.push_back(std::move(i));
  *handle = h;
  // Comes last, when the interface is linked and the caller's handle is set, so a notification can
  // already find both. A notification may also uninstall the interface, so h must not be used
  // after this call.
  Notify(guid);
  return EFI_SUCCESS;
}

// A handle exists only while it carries a protocol. The machine is told first, while h is still
// valid; after the erase the pointer is dangling.
void HandleDatabase::RemoveHandleIfEmpty(Handle* h) {
  if (h->interfaces.empty()) {
    machine_.OnHandleRemoved(h);
    handles_.erase(h);
  }
}

// The caller must name the interface pointer as well as the GUID; a mismatch counts as not found.
// Records of the weaker kinds of open don't block the removal and vanish with the interface.
EFI_STATUS HandleDatabase::Uninstall(EFI_HANDLE handle, const EFI_GUID& guid, void* iface) {
  Handle* h = Lookup(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  Interface* i = Find(h, guid);
  if (!i || i->iface != iface) return EFI_NOT_FOUND;
  // A driver that has it open BY_DRIVER must be stopped first; the
  // emulated drivers never do, so such an open refuses the removal.
  for (auto& o : i->opens)
    if (o.attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) return EFI_ACCESS_DENIED;
  // Frees the Interface and its GUID. A caller may have passed a GUID pointer obtained from
  // ProtocolsPerHandle, so guid must not be read from here on.
  h->interfaces.erase(std::find_if(h->interfaces.begin(), h->interfaces.end(), [&](auto& p) { return p.get() == i; }));
  RemoveHandleIfEmpty(h);
  return EFI_SUCCESS;
}

// Swaps the pointer in place, so the handle and the remaining open records survive. The new serial
// also moves the interface to the back of the search order: with serials 1 and 2, reinstalling the
// first gives it 3, and a plain LocateProtocol then returns the second.
EFI_STATUS HandleDatabase::Reinstall(EFI_HANDLE handle, const EFI_GUID& guid, void* oldIface, void* newIface) {
  Handle* h = Lookup(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  Interface* i = Find(h, guid);
  if (!i || i->iface != oldIface) return EFI_NOT_FOUND;
  for (auto& o : i->opens)
    if (o.attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) return EFI_ACCESS_DENIED;
  i->iface = newIface;
  // A reinstalled interface counts as new for notify registrations.
  i->serial = ++interfaceSerial_;
  Notify(guid);
  return EFI_SUCCESS;
}

// Checks run from arguments to presence to conflicts, and a record is added only when all of them
// pass. Only a test open may leave iface null.
EFI_STATUS HandleDatabase::Open(EFI_HANDLE handle, const EFI_GUID& guid, void** iface, EFI_HANDLE agent,
                                EFI_HANDLE controller, uint32_t attributes) {
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && !iface) return EFI_INVALID_PARAMETER;
  Handle* h = Lookup(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  // Matches whole values, not single bits, so a combination other than BY_DRIVER with EXCLUSIVE
  // ends in the default case. The agent and controller are validated only for the kinds that need
  // them.
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // A child controller can't be the handle that it opens.
      if (!Lookup(agent) || !Lookup(controller) || controller == handle) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!Lookup(agent) || !Lookup(controller)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!Lookup(agent)) return EFI_INVALID_PARAMETER;
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  Interface* i = Find(h, guid);
  if (!i) {
    if (iface) *iface = nullptr;
    return EFI_UNSUPPORTED;
  }
  // The first conflicting record decides. After a BY_DRIVER open, the same request from the same
  // agent gives EFI_ALREADY_STARTED, while another agent, or a request that adds EXCLUSIVE, gets
  // EFI_ACCESS_DENIED. The interface pointer is filled in even on these refusals.
  if (attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) {
    for (auto& o : i->opens) {
      bool byDriver = o.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER;
      bool exclusive = o.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE;
      if (exclusive) {
        if (iface) *iface = i->iface;
        return o.agent == agent ? EFI_ALREADY_STARTED : EFI_ACCESS_DENIED;
      }
      if (byDriver && (attributes & EFI_OPEN_PROTOCOL_BY_DRIVER)) {
        if (iface) *iface = i->iface;
        if (o.agent == agent && !(attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE)) return EFI_ALREADY_STARTED;
        return EFI_ACCESS_DENIED;
      }
    }
  }
  if (iface && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) *iface = i->iface;
  // A test only asks whether the protocol is there, so it leaves no record and doesn't touch iface
  // on success.
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;
  // Repeating an identical open raises the count of its record: two equal GET_PROTOCOL opens leave
  // one record with count 2.
  for (auto& o : i->opens)
    if (o.agent == agent && o.controller == controller && o.attributes == attributes) {
      ++o.count;
      return EFI_SUCCESS;
    }
  i->opens.push_back(OpenRecord{agent, controller, attributes, 1});
  return EFI_SUCCESS;
}

// Drops every record of this agent and controller pair, whatever its attributes or count, so one
// call undoes repeated opens. A null controller is valid and matches records made without one.
EFI_STATUS HandleDatabase::Close(EFI_HANDLE handle, const EFI_GUID& guid, EFI_HANDLE agent, EFI_HANDLE controller) {
  Handle* h = Lookup(handle);
  if (!h || !Lookup(agent)) return EFI_INVALID_PARAMETER;
  if (controller && !Lookup(controller)) return EFI_INVALID_PARAMETER;
  Interface* i = Find(h, guid);
  if (!i) return EFI_NOT_FOUND;
  auto before = i->opens.size();
  i->opens.erase(std::remove_if(i->opens.begin(), i->opens.end(),
                                [&](const OpenRecord& o) { return o.agent == agent && o.controller == controller; }),
                 i->opens.end());
  return i->opens.size() == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::OpenInformation(EFI_HANDLE handle, const EFI_GUID& guid,
                                           EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count) {
  if (!entries || !count) return EFI_INVALID_PARAMETER;
  Interface* i = Find(Lookup(handle), guid);
  if (!i) return EFI_NOT_FOUND;
  size_t n = i->opens.size();
  // The caller receives a pool buffer holding a snapshot of the records. Space for one entry is
  // requested even when there are none, so an empty list still yields a buffer, with a count of 0.
  auto* out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(
      machine_.pool().Allocate(EfiBootServicesData, (n ? n : 1) * sizeof(**entries)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  for (size_t k = 0; k < n; ++k)
    out[k] = {i->opens[k].agent, i->opens[k].controller, i->opens[k].attributes, i->opens[k].count};
  *entries = out;
  *count = n;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** buffer, UINTN* count) {
  Handle* h = Lookup(handle);
  if (!h || !buffer || !count) return EFI_INVALID_PARAMETER;
  size_t n = h->interfaces.size();
  auto** out = static_cast<EFI_GUID**>(machine_.pool().Allocate(EfiBootServicesData, (n ? n : 1) * sizeof(EFI_GUID*)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  // The array points at the GUIDs inside the live interfaces and does not copy them. An entry is
  // valid only until that protocol is uninstalled.
  for (size_t k = 0; k < n; ++k) out[k] = &h->interfaces[k]->guid;
  *buffer = out;
  *count = n;
  return EFI_SUCCESS;
}

// The address of the new record serves as the registration key. It stays stable because the vector
// holds owning pointers, which may move without moving the record.
EFI_STATUS HandleDatabase::RegisterNotify(const EFI_GUID& guid, EFI_EVENT event, void** registration) {
  Event* e = machine_.events().Lookup(event);
  if (!e || !registration) return EFI_INVALID_PARAMETER;
  auto r = std::make_unique<NotifyRegistration>();
  r->magic = kRegistrationMagic;
  r->guid = guid;
  r->event = e;
  // Start at the beginning of the protocol's list: a caller that signals
  // its event right after registering sees the interfaces that exist.
  r->position = 0;
  *registration = r.get();
  registrations_.push_back(std::move(r));
  return EFI_SUCCESS;
}

// Must run before the event is freed, since registrations keep a raw pointer that Notify would
// signal. The keys of the dropped registrations stop working in Locate.
void HandleDatabase::OnEventClosed(Event* e) {
  registrations_.erase(
      std::remove_if(registrations_.begin(), registrations_.end(), [&](auto& r) { return r->event == e; }),
      registrations_.end());
}

EFI_STATUS HandleDatabase::Locate(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, void* key,
                                  std::vector<EFI_HANDLE>& out, bool peek) {
  out.clear();
  switch (type) {
    case AllHandles:
      for (Handle* h : HandlesInOrder()) out.push_back(h);
      break;
    case ByProtocol: {
      if (!guid) return EFI_INVALID_PARAMETER;
      for (Handle* h : HandlesInOrder())
        if (Find(h, *guid)) out.push_back(h);
      break;
    }
    case ByRegisterNotify: {
      // The key is only compared with known addresses and not read through, so an unknown one is
      // refused.
      auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](auto& r) { return r.get() == key; });
      if (it == registrations_.end()) return EFI_INVALID_PARAMETER;
      NotifyRegistration* r = it->get();
      // One handle per call: the next interface installed after the
      // last one returned.
      for (Interface* i : InterfacesOf(r->guid))
        if (i->serial > r->position) {
          // With interfaces at serials 3 and 7 and the position at 3, this returns the handle of 7
          // and moves the position to 7; the next call finds nothing until another install. A peek
          // leaves the position alone, so the same handle comes back.
          if (!peek) r->position = i->serial;
          out.push_back(i->handle);
          break;
        }
      break;
    }
    default: return EFI_INVALID_PARAMETER;
  }
  return out.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// With a registration, this takes that registration's next unseen interface and consumes it;
// without one, it returns the interface with the lowest serial.
EFI_STATUS HandleDatabase::LocateProtocol(const EFI_GUID& guid, void* registration, void** iface) {
  if (!iface) return EFI_INVALID_PARAMETER;
  *iface = nullptr;
  if (registration) {
    std::vector<EFI_HANDLE> one;
    EFI_STATUS s = Locate(ByRegisterNotify, &guid, registration, one);
    if (EFI_ERROR(s)) return EFI_NOT_FOUND;
    *iface = Get(one[0], guid);
    return EFI_SUCCESS;
  }
  auto all = InterfacesOf(guid);
  if (all.empty()) return EFI_NOT_FOUND;
  *iface = all.front()->iface;
  return EFI_SUCCESS;
}

// Finds the handle whose device path is the longest prefix of the wanted one and that also carries
// guid. For nodes of 12 and 6 bytes, a handle with just the first node matches 12 bytes, and *path
// then points at the 6-byte node. Both outputs are left alone on failure.
EFI_STATUS HandleDatabase::LocateDevicePath(const EFI_GUID& guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
  if (!path || !*path || !device) return EFI_INVALID_PARAMETER;
  size_t total = DevicePathSize(*path);
  if (!total) return EFI_INVALID_PARAMETER;
  const uint8_t* want = reinterpret_cast<const uint8_t*>(*path);
  Handle* best = nullptr;
  size_t bestLen = 0;
  bool bestFound = false;
  for (Handle* h : HandlesInOrder()) {
    if (!Find(h, guid)) continue;
    auto* dp = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Get(h, kEfiDevicePathProtocolGuid));
    if (!dp) continue;
    size_t size = DevicePathSize(dp);
    if (!size) continue;
    size_t len = size - 4;  // without its end node
    // Both sizes are compared without their end nodes. This also keeps the memcmp below inside the
    // wanted path.
    if (len > total - 4) continue;
    if (std::memcmp(dp, want, len) != 0) continue;
    // The match must end on a node boundary of the wanted path.
    const EFI_DEVICE_PATH_PROTOCOL* n = *path;
    size_t off = 0;
    while (off < len && !IsDevicePathEnd(n)) {
      off += DevicePathNodeLength(n);
      n = NextDevicePathNode(n);
    }
    if (off != len) continue;
    // An empty handle path has length 0 and matches anything, so the flag, not the length, tells
    // whether there is a match. Equal lengths keep the handle created first.
    if (!bestFound || len > bestLen) {
      best = h;
      bestLen = len;
      bestFound = true;
    }
  }
  if (!bestFound) return EFI_NOT_FOUND;
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(want) + bestLen);
  return EFI_SUCCESS;
}

}  // namespace emu
