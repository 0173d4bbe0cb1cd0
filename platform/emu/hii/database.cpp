// The HII Database and HII String protocols of the emulated board.
#include <algorithm>
#include <cstring>

#include "platform/emu/hii/config_string.h"
#include "platform/emu/hii/hii.h"

namespace emu::hii {

namespace {

constexpr uint64_t kListMagic = 0x5453494C49494855ULL;    // "UHIILIST"
constexpr uint64_t kNotifyMagic = 0x594649544F4E4855ULL;  // "UHNOTIFY"
// Package lists larger than this are refused (a board's largest is a few
// megabytes: fonts).
constexpr uint32_t kMaxPackageList = 64u << 20;

const EFI_GUID kKeyboardLayoutEvent = {0x14982A4F, 0xB0ED, 0x45B8, {0xA8, 0x11, 0x5A, 0x7A, 0x9B, 0xC2, 0x32, 0xDF}};

uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Runs notify functions at TPL_CALLBACK (or the caller's level, when higher).
struct TplCallback {
  // Raises only from below TPL_CALLBACK, because RaiseTPL must not be asked for a level lower than
  // the current one. raised_ remembers the choice, so the destructor restores just what was raised
  // here.
  explicit TplCallback(Machine& m) : m_(m) {
    raised_ = m.events().Current() < TPL_CALLBACK;
    if (raised_) old_ = m.events().Raise(TPL_CALLBACK);
  }
  ~TplCallback() {
    if (raised_) m_.events().Restore(old_);
  }
  Machine& m_;
  bool raised_;
  EFI_TPL old_ = TPL_APPLICATION;
};

// The GUID follows the 4-byte package header, hence the 20 bytes needed. Another package type, or
// a shorter package, gives null. The pointer leads into the package's own bytes, so it lasts no
// longer than they do.
const EFI_GUID* PackageGuid(const Package& p) {
  if (p.type() != EFI_HII_PACKAGE_TYPE_GUID || p.bytes().size() < 20) return nullptr;
  return reinterpret_cast<const EFI_GUID*>(p.bytes().data() + 4);
}

// Splits a validated package list into package copies (END excluded).
std::vector<std::shared_ptr<Package>> SplitPackages(const uint8_t* p, uint32_t total) {
  std::vector<std::shared_ptr<Package>> out;
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (at < total) {
    // The header word holds the length in its low 24 bits and the type in the top 8: 0x04000120 is
    // type 4 with 0x120 = 288 bytes, header included. The length is used as it stands, so callers
    // run CheckPackageList on the list first; a zero length would never advance.
    uint32_t word = Rd32(p + at);
    size_t len = word & 0xFFFFFF;
    if ((word >> 24) == EFI_HII_PACKAGE_END) break;
    out.push_back(std::make_shared<Package>(std::vector<uint8_t>(p + at, p + at + len)));
    at += len;
  }
  return out;
}

// The device path on a handle as bytes, end node included; empty when the
// handle has none or it is malformed.
std::vector<uint8_t> HandleDevicePath(Machine& m, EFI_HANDLE h) {
  if (!h) return {};
  return cfg::DevicePathBytes(m.handles().Get(h, kEfiDevicePathProtocolGuid));
}

}  // namespace

Hii::Hii(Machine& m) : m_(m), systemFont_(&BuiltinSystemFont()) {}
Hii::~Hii() = default;

// Compares the handle with the known lists instead of following it, so a stale or made-up value
// gives null without being read. Removed lists stay in lists_ with live cleared, which means a new
// list cannot get the address of an old handle.
PackageList* Hii::Lookup(EFI_HII_HANDLE handle) const {
  if (!handle) return nullptr;
  for (auto& l : lists_)
    if (l.get() == handle && l->live && l->magic == kListMagic) return l.get();
  return nullptr;
}

std::vector<EFI_HII_HANDLE> Hii::Handles() const {
  std::vector<EFI_HII_HANDLE> out;
  for (auto& l : lists_)
    if (l->live) out.push_back(l.get());
  return out;
}

std::vector<uint8_t> Hii::DevicePathOf(const PackageList& list) const {
  for (auto& p : list.packages)
    if (p->live && p->type() == EFI_HII_PACKAGE_DEVICE_PATH)
      return std::vector<uint8_t>(p->bytes().begin() + 4, p->bytes().end());
  return {};
}

// except leaves one list out of the comparison; with null, every live list counts. Removed lists
// do not, so their GUID can be registered again.
bool Hii::DuplicateGuid(const EFI_GUID& guid, const PackageList* except) const {
  for (auto& l : lists_)
    if (l->live && l.get() != except && GuidEqual(l->guid, guid)) return true;
  return false;
}

// Calls the matching notify functions package by package, in the order they were registered. The
// live flags are read again before each call because an earlier function may have changed them: an
// unregistered record is passed over, and a package that is gone ends its turn, except for
// REMOVE_PACK, which still goes on to the remaining records.
void Hii::Notify(EFI_HII_DATABASE_NOTIFY_TYPE type, PackageList* list,
                 const std::vector<std::shared_ptr<Package>>& packages) {
  // Snapshots: a notify function may register, unregister, add or remove
  // while we walk. Records and lists are never freed before the machine.
  std::vector<NotifyRecord*> records;
  for (auto& r : notifies_)
    if (r->live && r->type == type) records.push_back(r.get());
  if (records.empty()) return;
  TplCallback tpl(m_);
  for (auto& pkg : packages) {
    for (NotifyRecord* r : records) {
      if (!r->live || !list->live) continue;
      if (type != EFI_HII_DATABASE_NOTIFY_REMOVE_PACK && !pkg->live) break;
      uint8_t t = pkg->type();
      if (r->packageType != EFI_HII_PACKAGE_TYPE_ALL && r->packageType != t) continue;
      const EFI_GUID* g = PackageGuid(*pkg);
      if (r->hasGuid && (!g || !GuidEqual(*g, r->guid))) continue;
      // The package stays alive for the call even if the function removes it.
      std::shared_ptr<Package> hold = pkg;
      r->fn(t, g, reinterpret_cast<const EFI_HII_PACKAGE_HEADER*>(hold->bytes().data()), list, type);
    }
  }
}

// Validates everything before the database changes, then copies the packages, so the caller may
// free its buffer afterwards. driver may be null; a non-null one has to be a known handle.
EFI_STATUS Hii::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER* header, EFI_HANDLE driver, EFI_HII_HANDLE* handle) {
  if (!header || !handle) return EFI_INVALID_PARAMETER;
  uint32_t total = header->PackageLength;
  if (total > kMaxPackageList) return EFI_INVALID_PARAMETER;
  std::string why = CheckPackageList(header, total);
  if (!why.empty()) return EFI_INVALID_PARAMETER;
  if (DuplicateGuid(header->PackageListGuid, nullptr)) return EFI_INVALID_PARAMETER;
  if (driver && !m_.handles().Lookup(driver)) return EFI_INVALID_PARAMETER;
  auto list = std::make_unique<PackageList>();
  list->magic = kListMagic;
  list->guid = header->PackageListGuid;
  list->driver = driver;
  list->packages = SplitPackages(reinterpret_cast<const uint8_t*>(header), total);
  bool hasPath = std::any_of(list->packages.begin(), list->packages.end(),
                             [](auto& p) { return p->type() == EFI_HII_PACKAGE_DEVICE_PATH; });
  std::vector<uint8_t> path = HandleDevicePath(m_, driver);
  if (!hasPath && !path.empty()) {
    list->packages.push_back(std::make_shared<Package>(MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, path)));
  }
  PackageList* raw = list.get();
  lists_.push_back(std::move(list));
  *handle = raw;
  // The list is stored and the handle written before the notifications, so a function can already
  // look the list up. Notify gets a copy of the package vector, since such a function may change
  // the original during the walk.
  Notify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, raw, std::vector(raw->packages));
  return EFI_SUCCESS;
}

EFI_STATUS Hii::RemovePackageList(EFI_HII_HANDLE handle) {
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  // Asked again from one of its own REMOVE_PACK notifications: it is on
  // its way out already.
  if (list->removing) return EFI_SUCCESS;
  list->removing = true;
  std::vector<std::shared_ptr<Package>> snapshot = list->packages;
  // Each package: REMOVE_PACK, then gone.
  for (auto& pkg : snapshot) {
    if (!pkg->live || !list->live) continue;
    // The package is still live and in the list while REMOVE_PACK runs, so functions can read it.
    // Only afterwards is it marked dead, which other walks holding a snapshot check, and then
    // erased.
    Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, list, {pkg});
    pkg->live = false;
    auto& v = list->packages;
    v.erase(std::remove(v.begin(), v.end(), pkg), v.end());
  }
  // From here Lookup refuses the handle. The PackageList object itself stays in lists_, because an
  // outer Notify or export may still hold its pointer.
  list->live = false;
  list->packages.clear();
  return EFI_SUCCESS;
}

// Replaces by kind: old packages whose kind also appears in the new list go first, each with
// REMOVE_PACK, then the new ones are added, each with ADD_PACK. Packages of other kinds stay, and
// the list keeps its handle and its own GUID. A new list with only strings thus replaces the
// string packages and leaves form packages alone.
EFI_STATUS Hii::UpdatePackageList(EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* header) {
  if (!header) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  uint32_t total = header->PackageLength;
  if (total > kMaxPackageList) return EFI_INVALID_PARAMETER;
  if (!CheckPackageList(header, total).empty()) return EFI_INVALID_PARAMETER;
  // Copied before any notification, so the update no longer depends on the caller's buffer while
  // notify functions run.
  auto incoming = SplitPackages(reinterpret_cast<const uint8_t*>(header), total);
  // Package types of the new list: the type, and the GUID for GUID packages.
  auto sameKind = [&](const Package& old) {
    for (auto& n : incoming) {
      if (n->type() != old.type()) continue;
      // For GUID packages the type alone says too little: two with different GUIDs are different
      // kinds, so one does not replace the other.
      if (old.type() != EFI_HII_PACKAGE_TYPE_GUID) return true;
      const EFI_GUID *a = PackageGuid(*n), *b = PackageGuid(old);
      if (a && b && GuidEqual(*a, *b)) return true;
    }
    return false;
  };
  std::vector<std::shared_ptr<Package>> snapshot = list->packages;
  for (auto& pkg : snapshot) {
    if (!pkg->live || !list->live || !sameKind(*pkg)) continue;
    Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, list, {pkg});
    pkg->live = false;
    auto& v = list->packages;
    v.erase(std::remove(v.begin(), v.end(), pkg), v.end());
  }
  if (!list->live) return EFI_SUCCESS;  // a notify function removed the whole list
  for (auto& pkg : incoming) {
    if (!list->live) break;
    list->packages.push_back(pkg);
    Notify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, list, {pkg});
  }
  return EFI_SUCCESS;
}

EFI_STATUS Hii::ListPackageLists(uint8_t type, const EFI_GUID* guid, UINTN* length, EFI_HII_HANDLE* handles) {
  if (!length || (*length && !handles)) return EFI_INVALID_PARAMETER;
  if ((type == EFI_HII_PACKAGE_TYPE_GUID) != (guid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (auto& l : lists_) {
    if (!l->live) continue;
    bool match = type == EFI_HII_PACKAGE_TYPE_ALL;
    for (auto& p : l->packages) {
      if (match) break;
      if (p->type() != type) continue;
      if (type == EFI_HII_PACKAGE_TYPE_GUID) {
        const EFI_GUID* g = PackageGuid(*p);
        match = g && GuidEqual(*g, *guid);
      } else {
        match = true;
      }
    }
    if (match) found.push_back(l.get());
  }
  if (found.empty()) return EFI_NOT_FOUND;
  UINTN need = found.size() * sizeof(EFI_HII_HANDLE);
  if (*length < need) {
    *length = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(handles, found.data(), need);
  *length = need;
  return EFI_SUCCESS;
}

// Writes the chosen list, or every live one for a null handle, back to back into buffer. The size
// is tested before notifying, so a call that only asks for the size disturbs no listener, and
// again afterwards, because listeners may have changed the lists.
EFI_STATUS Hii::ExportPackageLists(EFI_HII_HANDLE handle, UINTN* size, EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  if (!size || (*size && !buffer)) return EFI_INVALID_PARAMETER;
  if (handle && !Lookup(handle)) return EFI_NOT_FOUND;
  auto targets = [&] {
    std::vector<PackageList*> out;
    for (auto& l : lists_)
      if (l->live && (!handle || l.get() == handle)) out.push_back(l.get());
    return out;
  };
  auto needed = [&](const std::vector<PackageList*>& lists) {
    UINTN n = 0;
    for (PackageList* l : lists) {
      // List header, packages and a 4-byte END package: packages of 40 and 24 bytes need 20 + 64 +
      // 4 = 88 bytes.
      n += sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4;
      for (auto& p : l->packages) n += p->bytes().size();
    }
    return n;
  };
  std::vector<PackageList*> lists = targets();
  if (*size < needed(lists)) {
    *size = needed(lists);
    return EFI_BUFFER_TOO_SMALL;
  }
  // EXPORT_PACK tells each package's listeners before it is copied out. An
  // export made by such a listener does not notify again (it would recurse).
  if (exportDepth_ == 0) {
    ++exportDepth_;
    for (PackageList* l : lists) {
      if (!l->live) continue;
      Notify(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, l, std::vector(l->packages));
    }
    --exportDepth_;
    if (handle && !Lookup(handle)) return EFI_NOT_FOUND;
    lists = targets();
    if (*size < needed(lists)) {
      *size = needed(lists);
      return EFI_BUFFER_TOO_SMALL;
    }
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
  for (PackageList* l : lists) {
    uint8_t* start = out;
    out += sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    for (auto& p : l->packages) {
      std::memcpy(out, p->bytes().data(), p->bytes().size());
      out += p->bytes().size();
    }
    // SplitPackages left END out, so it is made anew here. The list header is written last, at
    // start, because its length is only known once END is in; memcpy is used since start may not
    // be aligned.
    auto end = MakePackage(EFI_HII_PACKAGE_END, {});
    std::memcpy(out, end.data(), 4);
    out += 4;
    EFI_HII_PACKAGE_LIST_HEADER h;
    h.PackageListGuid = l->guid;
    h.PackageLength = uint32_t(out - start);
    std::memcpy(start, &h, sizeof h);
  }
  *size = UINTN(out - reinterpret_cast<uint8_t*>(buffer));
  return EFI_SUCCESS;
}

EFI_STATUS Hii::RegisterNotify(uint8_t type, const EFI_GUID* guid, EFI_HII_DATABASE_NOTIFY fn,
                               EFI_HII_DATABASE_NOTIFY_TYPE notifyType, EFI_HANDLE* notifyHandle) {
  if (!fn || !notifyHandle) return EFI_INVALID_PARAMETER;
  if ((type == EFI_HII_PACKAGE_TYPE_GUID) != (guid != nullptr)) return EFI_INVALID_PARAMETER;
  // Takes exactly one event kind: the enum values are bits, and a combination such as NEW_PACK
  // with REMOVE_PACK falls to default.
  switch (notifyType) {
    case EFI_HII_DATABASE_NOTIFY_NEW_PACK:
    case EFI_HII_DATABASE_NOTIFY_REMOVE_PACK:
    case EFI_HII_DATABASE_NOTIFY_EXPORT_PACK:
    case EFI_HII_DATABASE_NOTIFY_ADD_PACK: break;
    default: return EFI_INVALID_PARAMETER;
  }
  auto r = std::make_unique<NotifyRecord>();
  r->magic = kNotifyMagic;
  r->packageType = type;
  if (guid) {
    r->hasGuid = true;
    r->guid = *guid;
  }
  r->fn = fn;
  r->type = notifyType;
  r->serial = ++notifySerial_;
  *notifyHandle = r.get();
  notifies_.push_back(std::move(r));
  return EFI_SUCCESS;
}

// Clears live but keeps the record, since a running Notify may hold its pointer and tests live
// before each call. A second call with the same handle finds nothing live and returns
// EFI_NOT_FOUND.
EFI_STATUS Hii::UnregisterNotify(EFI_HANDLE notifyHandle) {
  for (auto& r : notifies_)
    if (r.get() == notifyHandle && r->live) {
      r->live = false;
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

EFI_STATUS Hii::GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driver) {
  if (!driver) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_INVALID_PARAMETER;
  *driver = list->driver;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Keyboard layouts.

namespace {

// Calls f(guid, layout bytes, layout length) for each layout of a keyboard
// package (validated when it was added) until f returns true.
template <class F>
void ForEachLayout(const uint8_t* package, F f) {
  uint16_t count;
  std::memcpy(&count, package + 4, 2);
  // The first layout starts after the 4-byte header and the 2-byte count. Each begins with its own
  // length, then its GUID, and that length counts from the length field: with a first length of
  // 40, the layouts are at 6 and 46.
  size_t at = 6;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t len;
    std::memcpy(&len, package + at, 2);
    EFI_GUID g;
    std::memcpy(&g, package + at + 2, 16);
    if (f(g, package + at, len)) return;
    at += len;
  }
}

}  // namespace

EFI_STATUS Hii::FindKeyboardLayouts(UINT16* length, EFI_GUID* guids) {
  if (!length || (*length && !guids)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_GUID> found;
  for (auto& l : lists_) {
    if (!l->live) continue;
    for (auto& p : l->packages) {
      if (p->type() != EFI_HII_PACKAGE_KEYBOARD_LAYOUT) continue;
      ForEachLayout(p->bytes().data(), [&](const EFI_GUID& g, const uint8_t*, uint16_t) {
        found.push_back(g);
        return false;
      });
    }
  }
  if (found.empty()) return EFI_NOT_FOUND;
  size_t need = found.size() * sizeof(EFI_GUID);
  // *length is 16 bits wide, so 4095 GUIDs of 16 bytes (65520) can be reported and 4096 (65536)
  // cannot.
  if (need > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  if (*length < need) {
    *length = UINT16(need);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(guids, found.data(), need);
  *length = UINT16(need);
  return EFI_SUCCESS;
}

// Copies the layout with the given GUID, or the current one for null. If no layout was ever set,
// or its package has since been removed, the result is EFI_NOT_FOUND.
EFI_STATUS Hii::GetKeyboardLayout(const EFI_GUID* guid, UINT16* length, EFI_HII_KEYBOARD_LAYOUT* layout) {
  if (!length || (*length && !layout)) return EFI_INVALID_PARAMETER;
  EFI_GUID want;
  if (guid) {
    want = *guid;
  } else {
    if (!haveKeyboard_) return EFI_NOT_FOUND;
    want = currentKeyboard_;
  }
  for (auto& l : lists_) {
    if (!l->live) continue;
    for (auto& p : l->packages) {
      if (p->type() != EFI_HII_PACKAGE_KEYBOARD_LAYOUT) continue;
      // EFI_NOT_FOUND here means that this package lacks the layout and the search goes on; a
      // match, whether copied or too big, ends it. The length is written in both of those cases.
      EFI_STATUS result = EFI_NOT_FOUND;
      ForEachLayout(p->bytes().data(), [&](const EFI_GUID& g, const uint8_t* bytes, uint16_t len) {
        if (!GuidEqual(g, want)) return false;
        if (*length < len) {
          result = EFI_BUFFER_TOO_SMALL;
        } else {
          std::memcpy(layout, bytes, len);
          result = EFI_SUCCESS;
        }
        *length = len;
        return true;
      });
      if (result != EFI_NOT_FOUND) return result;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Hii::SetKeyboardLayout(const EFI_GUID* guid) {
  if (!guid) return EFI_INVALID_PARAMETER;
  UINT16 len = 0;
  // Asks with a zero size and no buffer just to learn whether the layout exists:
  // EFI_BUFFER_TOO_SMALL means that it does.
  EFI_STATUS s = GetKeyboardLayout(guid, &len, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL) return s == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND;
  bool changed = !haveKeyboard_ || !GuidEqual(currentKeyboard_, *guid);
  currentKeyboard_ = *guid;
  haveKeyboard_ = true;
  // The new layout is stored first, so a handler that asks for the current one gets it. Choosing
  // the same layout again signals nothing.
  if (changed) m_.events().SignalGroup(kKeyboardLayoutEvent);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Strings.

namespace {

// Ids start at 1, so id n is strings[n - 1]. An id may lie within the vector and still have no
// text here, when it was only reserved for another language; present tells the two apart.
bool HasString(const StringPackageModel* m, EFI_STRING_ID id) {
  return m && id >= 1 && id <= m->strings.size() && m->strings[id - 1].present;
}

std::string PrimaryLanguage(std::string_view languages) {
  return std::string(languages.substr(0, languages.find(';')));
}

// The language text of a live string package; empty for any other.
std::string_view StringPackageLanguage(const Package& p) { return p.live ? p.language() : std::string_view(); }

// What one more string adds to a package at most (its block, its text and
// a font block).
size_t StringGrowth(const std::u16string& text, const EFI_FONT_INFO* font) {
  // In bytes: five characters take 2 + 12 = 14, and a font adds 11 + 514 = 525. Being an upper
  // bound, it lets callers test for room before they change the package.
  return 2 + 2 * (text.size() + 1) + (font ? 11 + 2 * 257 : 0);
}

// UEFI's alias codes for the Chinese scripts.
std::string Canonical(std::string tag) {
  if (SameLanguage(tag.c_str(), "zh-chs")) return "zh-Hans";
  if (SameLanguage(tag.c_str(), "zh-cht")) return "zh-Hant";
  return tag;
}

}  // namespace

std::shared_ptr<Package> Hii::FindStringPackage(PackageList& list, const std::string& language, bool exact) const {
  std::string want = Canonical(language);
  // The exact tag first; then, unless asked for exactness, the tag with
  // subtags cut from the right (RFC 4647 lookup: "fr-CA" finds "fr").
  for (;;) {
    // Only the primary language of a package is compared; the secondary ones after ';' do not make
    // it match.
    for (auto& p : list.packages) {
      std::string_view tag = StringPackageLanguage(*p);
      if (!tag.empty() && SameLanguage(Canonical(PrimaryLanguage(tag)).c_str(), want.c_str())) return p;
    }
    if (exact) return nullptr;
    size_t dash = want.rfind('-');
    if (dash == std::string::npos) return nullptr;
    want.resize(dash);
    // A single-letter subtag goes along with what followed it: "en-x-abc" is cut to "en-x" and
    // then at once to "en".
    if (want.size() >= 2 && want[want.size() - 2] == '-') want.resize(want.size() - 2);
  }
}

// The highest id known in any language, reserved slots included, or 0 without strings. NewString
// takes the next one, which keeps an id from standing for different strings in different
// languages.
uint16_t Hii::MaxStringId(PackageList& list) const {
  size_t max = 0;
  for (auto& p : list.packages) {
    if (!p->live || p->type() != EFI_HII_PACKAGE_STRINGS) continue;
    if (const StringPackageModel* m = p->strings()) max = std::max(max, m->strings.size());
  }
  return uint16_t(max);
}

bool Hii::HostGetString(EFI_HII_HANDLE handle, const std::string& language, EFI_STRING_ID id, std::u16string* text) {
  PackageList* list = Lookup(handle);
  if (!list || id == 0) return false;
  auto pkg = FindStringPackage(*list, language, true);
  const StringPackageModel* m = pkg ? pkg->strings() : nullptr;
  if (!HasString(m, id)) return false;
  *text = m->strings[id - 1].text;
  return true;
}

EFI_STATUS Hii::GetString(const CHAR8* language, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16* text, UINTN* size,
                          EFI_FONT_INFO** font) {
  if (!language || id == 0 || !size || (*size && !text)) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  // Falls back to shorter tags, but only to choose the package: once fr-CA is found, an id missing
  // there is not looked for in fr.
  auto pkg = FindStringPackage(*list, std::string(language, strnlen(language, 256)), false);
  const StringPackageModel* mp = pkg ? pkg->strings() : nullptr;
  if (!HasString(mp, id)) {
    // Present in some other language: the caller may try another one.
    for (auto& p : list->packages)
      if (p->live && p->type() == EFI_HII_PACKAGE_STRINGS && HasString(p->strings(), id)) return EFI_INVALID_LANGUAGE;
    return EFI_NOT_FOUND;
  }
  const StringPackageModel& m = *mp;
  const StringEntry& e = m.strings[id - 1];
  UINTN need = (e.text.size() + 1) * sizeof(CHAR16);
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(text, e.text.data(), e.text.size() * sizeof(CHAR16));
  text[e.text.size()] = 0;
  *size = need;
  if (font) {
    *font = nullptr;
    for (auto& f : m.fonts)
      if (e.font >= 0 && f.id == e.font) {
        // FontName is the struct's open-ended last member, so the size is its offset plus the name
        // and its zero. The block comes from the pool and passes to the caller, who frees it.
        size_t bytes = offsetof(EFI_FONT_INFO, FontName) + (f.name.size() + 1) * 2;
        auto* info = static_cast<EFI_FONT_INFO*>(m_.pool().Allocate(EfiBootServicesData, bytes));
        if (!info) return EFI_OUT_OF_RESOURCES;
        info->FontStyle = f.style;
        info->FontSize = f.size;
        std::memcpy(info->FontName, f.name.c_str(), (f.name.size() + 1) * 2);
        *font = info;
      }
  }
  return EFI_SUCCESS;
}

namespace {

// A zero-terminated UTF-16 text, read at most `max` characters.
bool ReadText(const CHAR16* s, std::u16string* out, size_t max = 0x10000) {
  // s must not be null. The zero has to be among the first max characters, so a limit of 256
  // allows 255 characters of text.
  out->clear();
  for (size_t i = 0; i < max; ++i) {
    if (s[i] == 0) return true;
    out->push_back(s[i]);
  }
  return false;
}

// The font id for a font in a package, added when new; -1 when the font
// information is unusable.
int FontId(StringPackageModel& m, const EFI_FONT_INFO* font) {
  // -1 stands for no font and is a valid entry. -2 is the failure that callers test for: a name
  // with no zero in 256 characters, or all 256 ids in use.
  if (!font) return -1;
  std::u16string name;
  if (!ReadText(font->FontName, &name, 256)) return -2;
  // A font with the same name, size and style is reused; otherwise the lowest free id is taken,
  // which has to fit one byte.
  for (auto& f : m.fonts)
    if (f.name == name && f.size == font->FontSize && f.style == font->FontStyle) return f.id;
  int id = 0;
  while (id < 256 && std::any_of(m.fonts.begin(), m.fonts.end(), [&](auto& f) { return f.id == id; })) ++id;
  if (id == 256) return -2;
  m.fonts.push_back(StringFont{uint8_t(id), font->FontSize, font->FontStyle, name});
  return id;
}

}  // namespace

EFI_STATUS Hii::NewString(EFI_HII_HANDLE handle, EFI_STRING_ID* id, const CHAR8* language, const CHAR16* languageName,
                          const CHAR16* text, const EFI_FONT_INFO* font) {
  if (!id || !language || !text) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  std::u16string value, name;
  if (!ReadText(text, &value)) return EFI_INVALID_PARAMETER;
  if (languageName && !ReadText(languageName, &name, 256)) return EFI_INVALID_PARAMETER;
  std::string lang(language, strnlen(language, 256));
  if (lang.empty() || lang.size() >= 256) return EFI_INVALID_PARAMETER;
  // The new id follows the highest in the whole list. Suppose that is 10 and the language is new
  // and comes with a name: slots 1 to 10 stay absent, the name takes 11 and the text takes 12.
  size_t next = size_t(MaxStringId(*list)) + 1;
  auto target = FindStringPackage(*list, lang, true);
  bool created = !target;
  StringPackageModel fresh;
  StringPackageModel* tm = &fresh;
  if (target) {
    tm = target->EditStrings();
    if (!tm) return EFI_INVALID_PARAMETER;
  } else {
    fresh.language = lang;
    if (languageName) {
      // The new language's own name takes an id of its own.
      fresh.strings.resize(next - 1, StringEntry{false, {}, -1});
      fresh.strings.push_back(StringEntry{true, name, -1});
      fresh.languageName = uint16_t(next);
      ++next;
    }
  }
  if (next > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  const size_t growth = StringGrowth(value, font);
  if (target ? !target->Fits(growth) : StringPackageSizeBound(fresh) + growth > Package::kMaxPackageSize)
    return EFI_OUT_OF_RESOURCES;
  int fid = FontId(*tm, font);
  if (fid == -2) return EFI_INVALID_PARAMETER;
  // Ids this package lacks before the new one: with 7 strings and next at 11, ids 8 to 10 are
  // filled with absent entries and skipped is 3, which adds 9 to the Grow call below.
  const size_t skipped = next - 1 > tm->strings.size() ? next - 1 - tm->strings.size() : 0;
  tm->strings.resize(next - 1, StringEntry{false, {}, -1});
  tm->strings.push_back(StringEntry{true, value, fid});
  // The id is reserved in every other language of the list.
  for (auto& p : list->packages) {
    if (!p->live || p->type() != EFI_HII_PACKAGE_STRINGS || p == target) continue;
    if (StringPackageModel* m = p->EditStrings()) {
      m->strings.resize(next, StringEntry{false, {}, -1});
      p->Grow(3);  // a skip block at most
    }
  }
  if (target) {
    target->Grow(growth + 3 * skipped);
  } else {
    target = std::make_shared<Package>(EncodeStringPackage(fresh));
    list->packages.push_back(target);
  }
  *id = EFI_STRING_ID(next);
  // Only a new language is announced; a string added to an existing package changes it without a
  // notification.
  if (created) Notify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, list, {target});
  return EFI_SUCCESS;
}

EFI_STATUS Hii::SetString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8* language, const CHAR16* text,
                          const EFI_FONT_INFO* font) {
  if (!language || !text || id == 0) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  std::u16string value;
  if (!ReadText(text, &value)) return EFI_INVALID_PARAMETER;
  auto pkg = FindStringPackage(*list, std::string(language, strnlen(language, 256)), true);
  if (!pkg) return EFI_NOT_FOUND;
  // Any id the package list knows may be set: ids are shared by every
  // language, so a string added in one can be given its text in another.
  if (id > MaxStringId(*list)) return EFI_NOT_FOUND;
  StringPackageModel* m = pkg->EditStrings();
  if (!m) return EFI_NOT_FOUND;
  const size_t growth = StringGrowth(value, font);
  if (!pkg->Fits(growth)) return EFI_OUT_OF_RESOURCES;
  // This language may know fewer ids than the list does: with 4 strings and id 6, the vector grows
  // to 6 entries and skipped is 2.
  const size_t skipped = m->strings.size() < id ? id - m->strings.size() : 0;
  if (skipped) {
    m->strings.resize(id, StringEntry{false, {}, -1});
    pkg->Grow(3 * skipped);
  }
  // Without font information the string keeps the font it had; a slot just added has -1, meaning
  // none.
  int fid = font ? FontId(*m, font) : m->strings[id - 1].font;
  if (fid == -2) return EFI_INVALID_PARAMETER;
  m->strings[id - 1] = StringEntry{true, value, fid};
  pkg->Grow(growth);
  return EFI_SUCCESS;
}

EFI_STATUS Hii::GetLanguages(EFI_HII_HANDLE handle, CHAR8* languages, UINTN* size) {
  if (!size || (*size && !languages)) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  std::string all;
  for (auto& p : list->packages) {
    std::string_view language = StringPackageLanguage(*p);
    if (language.empty()) continue;
    if (!all.empty()) all += ';';
    all += PrimaryLanguage(language);
  }
  // The final zero counts too, so a list without string packages gives an empty text of size 1.
  UINTN need = all.size() + 1;
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(languages, all.c_str(), need);
  *size = need;
  return EFI_SUCCESS;
}

EFI_STATUS Hii::GetSecondaryLanguages(EFI_HII_HANDLE handle, const CHAR8* primary, CHAR8* out, UINTN* size) {
  if (!primary || !size || (*size && !out)) return EFI_INVALID_PARAMETER;
  PackageList* list = Lookup(handle);
  if (!list) return EFI_NOT_FOUND;
  auto pkg = FindStringPackage(*list, std::string(primary, strnlen(primary, 256)), true);
  if (!pkg) return EFI_INVALID_LANGUAGE;
  std::string_view language = StringPackageLanguage(*pkg);
  if (language.empty()) return EFI_INVALID_LANGUAGE;
  size_t semi = language.find(';');
  // Takes everything after the first ';', so "en-US;fr-FR;de-DE" gives "fr-FR;de-DE" and a single
  // language gives an empty text.
  std::string rest = semi == std::string_view::npos ? std::string() : std::string(language.substr(semi + 1));
  UINTN need = rest.size() + 1;
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(out, rest.c_str(), need);
  *size = need;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// EFIAPI members.

namespace {

// The interface pointer is ignored: the object is found through the current machine, so a call
// reaches that machine's database.
Hii& Self(const void* iface) {
  (void)iface;
  Hii* h = Find(Machine::Current());
  return *h;
}

// These wrappers exist because protocol tables need plain functions with the EFIAPI calling
// convention, which the members of Hii do not offer. They add no checks of their own; the members
// test the arguments.
EFI_STATUS EFIAPI DbNew(CONST EFI_HII_DATABASE_PROTOCOL* t, CONST EFI_HII_PACKAGE_LIST_HEADER* l, CONST EFI_HANDLE d,
                        EFI_HII_HANDLE* h) {
  return Self(t).NewPackageList(l, d, h);
}
EFI_STATUS EFIAPI DbRemove(CONST EFI_HII_DATABASE_PROTOCOL* t, EFI_HII_HANDLE h) {
  return Self(t).RemovePackageList(h);
}
EFI_STATUS EFIAPI DbUpdate(CONST EFI_HII_DATABASE_PROTOCOL* t, EFI_HII_HANDLE h, CONST EFI_HII_PACKAGE_LIST_HEADER* l) {
  return Self(t).UpdatePackageList(h, l);
}
EFI_STATUS EFIAPI DbList(CONST EFI_HII_DATABASE_PROTOCOL* t, UINT8 type, CONST EFI_GUID* g, UINTN* len,
                         EFI_HII_HANDLE* h) {
  return Self(t).ListPackageLists(type, g, len, h);
}
EFI_STATUS EFIAPI DbExport(CONST EFI_HII_DATABASE_PROTOCOL* t, EFI_HII_HANDLE h, UINTN* size,
                           EFI_HII_PACKAGE_LIST_HEADER* buf) {
  return Self(t).ExportPackageLists(h, size, buf);
}
EFI_STATUS EFIAPI DbRegister(CONST EFI_HII_DATABASE_PROTOCOL* t, UINT8 type, CONST EFI_GUID* g,
                             CONST EFI_HII_DATABASE_NOTIFY fn, EFI_HII_DATABASE_NOTIFY_TYPE nt, EFI_HANDLE* nh) {
  return Self(t).RegisterNotify(type, g, fn, nt, nh);
}
EFI_STATUS EFIAPI DbUnregister(CONST EFI_HII_DATABASE_PROTOCOL* t, EFI_HANDLE nh) {
  return Self(t).UnregisterNotify(nh);
}
EFI_STATUS EFIAPI DbFindKb(CONST EFI_HII_DATABASE_PROTOCOL* t, UINT16* len, EFI_GUID* g) {
  return Self(t).FindKeyboardLayouts(len, g);
}
EFI_STATUS EFIAPI DbGetKb(CONST EFI_HII_DATABASE_PROTOCOL* t, CONST EFI_GUID* g, UINT16* len,
                          EFI_HII_KEYBOARD_LAYOUT* kb) {
  return Self(t).GetKeyboardLayout(g, len, kb);
}
EFI_STATUS EFIAPI DbSetKb(CONST EFI_HII_DATABASE_PROTOCOL* t, CONST EFI_GUID* g) {
  return Self(t).SetKeyboardLayout(g);
}
EFI_STATUS EFIAPI DbDriver(CONST EFI_HII_DATABASE_PROTOCOL* t, EFI_HII_HANDLE h, EFI_HANDLE* d) {
  return Self(t).GetPackageListHandle(h, d);
}

EFI_STATUS EFIAPI StrNew(CONST EFI_HII_STRING_PROTOCOL* t, EFI_HII_HANDLE h, EFI_STRING_ID* id, CONST CHAR8* lang,
                         CONST CHAR16* name, CONST EFI_STRING s, CONST EFI_FONT_INFO* f) {
  return Self(t).NewString(h, id, lang, name, s, f);
}
EFI_STATUS EFIAPI StrGet(CONST EFI_HII_STRING_PROTOCOL* t, CONST CHAR8* lang, EFI_HII_HANDLE h, EFI_STRING_ID id,
                         EFI_STRING s, UINTN* size, EFI_FONT_INFO** f) {
  return Self(t).GetString(lang, h, id, s, size, f);
}
EFI_STATUS EFIAPI StrSet(CONST EFI_HII_STRING_PROTOCOL* t, EFI_HII_HANDLE h, EFI_STRING_ID id, CONST CHAR8* lang,
                         CONST EFI_STRING s, CONST EFI_FONT_INFO* f) {
  return Self(t).SetString(h, id, lang, s, f);
}
EFI_STATUS EFIAPI StrLangs(CONST EFI_HII_STRING_PROTOCOL* t, EFI_HII_HANDLE h, CHAR8* l, UINTN* size) {
  return Self(t).GetLanguages(h, l, size);
}
EFI_STATUS EFIAPI StrLangs2(CONST EFI_HII_STRING_PROTOCOL* t, EFI_HII_HANDLE h, CONST CHAR8* p, CHAR8* l, UINTN* size) {
  return Self(t).GetSecondaryLanguages(h, p, l, size);
}

}  // namespace

void FillDatabaseAndString(Hii& h) {
  // The entries are matched by position, so their order has to be that of the members in the UEFI
  // protocol structures; swapping two of the same type would still compile.
  h.databaseProtocol = {DbNew,        DbRemove, DbUpdate, DbList,  DbExport, DbRegister,
                        DbUnregister, DbFindKb, DbGetKb,  DbSetKb, DbDriver};
  h.stringProtocol = {StrNew, StrGet, StrSet, StrLangs, StrLangs2};
}

}  // namespace emu::hii
