/*
 * Answers HII configuration calls for a driver whose settings are NVRAM variables. Static
 * functions in the protocol table find the owning object from the protocol pointer and pass the
 * call to Extract or Route, or to the optional form callback. Extract parses the request into
 * sections, matches each to a store by GUID and name, and builds one answer from the variables or
 * their defaults. Route matches sections the same way but queues its writes and stores them once
 * the whole string has passed. Both look up the Configuration Routing protocol first, so without
 * it they return EFI_NOT_FOUND.
 */
#include "platform/emu/hii/nvram_config_access.h"

#include <cstring>

#include "base/guid.h"
#include "platform/emu/hii/config_string.h"

namespace emu::hii {

namespace {

// Mirrors the private Iface struct of NvramConfigAccess, which this code cannot name. Both must
// keep the same members in the same order, with the protocol first, because Owner turns a pointer
// to the protocol into a pointer to the whole struct.
struct IfaceView {
  EFI_HII_CONFIG_ACCESS_PROTOCOL protocol;
  NvramConfigAccess* owner;
};

NvramConfigAccess* Owner(const EFI_HII_CONFIG_ACCESS_PROTOCOL* p) {
  return reinterpret_cast<const IfaceView*>(p)->owner;
}

EFI_STATUS EFIAPI AccessExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, CONST EFI_STRING request,
                                EFI_STRING* progress, EFI_STRING* results) {
  return Owner(self)->Extract(request, progress, results);
}

EFI_STATUS EFIAPI AccessRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, CONST EFI_STRING config,
                              EFI_STRING* progress) {
  return Owner(self)->Route(config, progress);
}

EFI_STATUS EFIAPI AccessCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* self, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID id, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                                 EFI_BROWSER_ACTION_REQUEST* request) {
  NvramConfigAccess* o = Owner(self);
  if (!o->callback) return EFI_UNSUPPORTED;
  return o->callback(action, id, type, value, request);
}

// Copies the text into boot services pool with a terminating zero, for the caller of the protocol
// to free. Null means the allocation failed; "ab" takes (2 + 1) * 2 = 6 bytes.
CHAR16* PoolString(Machine& m, const std::u16string& s) {
  auto* p = static_cast<CHAR16*>(m.pool().Allocate(EfiBootServicesData, (s.size() + 1) * 2));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * 2);
  p[s.size()] = 0;
  return p;
}

}  // namespace

const char* BrowserActionName(EFI_BROWSER_ACTION action) {
  switch (action) {
    case EFI_BROWSER_ACTION_CHANGING: return "CHANGING";
    case EFI_BROWSER_ACTION_CHANGED: return "CHANGED";
    case EFI_BROWSER_ACTION_RETRIEVE: return "RETRIEVE";
    case EFI_BROWSER_ACTION_FORM_OPEN: return "FORM_OPEN";
    case EFI_BROWSER_ACTION_FORM_CLOSE: return "FORM_CLOSE";
    case EFI_BROWSER_ACTION_SUBMITTED: return "SUBMITTED";
    case EFI_BROWSER_ACTION_DEFAULT_STANDARD: return "DEFAULT_STANDARD";
    case EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING: return "DEFAULT_MANUFACTURING";
    default: return "OTHER";
  }
}

NvramConfigAccess::NvramConfigAccess(Machine& m) : m_(m) {
  iface_.protocol = {AccessExtract, AccessRoute, AccessCallback};
  // The installed table and this back pointer both refer to this very object, so it must stay at
  // its address; the deleted copy operations keep to that.
  iface_.owner = this;
}

NvramConfigAccess::~NvramConfigAccess() {
  // handle_ is set only by a successful Install. The machine may already be gone when the driver
  // object dies, and then m_ must not be touched.
  if (handle_ && Machine::Exists()) m_.handles().Uninstall(handle_, kEfiHiiConfigAccessProtocolGuid, &iface_.protocol);
}

EFI_STATUS NvramConfigAccess::Install(EFI_HANDLE handle) {
  EFI_STATUS s = m_.handles().Install(&handle, kEfiHiiConfigAccessProtocolGuid, &iface_.protocol);
  if (!EFI_ERROR(s)) handle_ = handle;
  return s;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL* NvramConfigAccess::Routing() {
  void* p = nullptr;
  if (EFI_ERROR(m_.BootServices()->LocateProtocol(fw::GuidPtr(kEfiHiiConfigRoutingProtocolGuid), nullptr, &p)))
    return nullptr;
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL*>(p);
}

std::vector<uint8_t> NvramConfigAccess::ReadVariable(const std::u16string& name, const EFI_GUID& guid, size_t width,
                                                     const std::vector<uint8_t>& defaults) {
  std::vector<uint8_t> data(width);
  UINTN size = data.size();
  std::u16string n = name;
  EFI_GUID g = guid;
  EFI_STATUS st = m_.RuntimeServices()->GetVariable(n.data(), &g, nullptr, &size, data.data());
  // A variable larger than the width makes GetVariable fail, and a smaller one shows up in size;
  // both count as absent. With width 8, a stored variable of 6 bytes gives the defaults, not 6
  // bytes and padding.
  if (EFI_ERROR(st) || size != width) {
    data = defaults;
    data.resize(width, 0);
  }
  return data;
}

std::vector<uint8_t> NvramConfigAccess::ReadBuffer(const BufferStore& s) {
  return ReadVariable(s.name, s.guid, s.size, s.defaults);
}

std::vector<uint8_t> NvramConfigAccess::ReadName(const NameValueStore& s, const NameValue& n) {
  return ReadVariable(n.name, s.guid, n.width, n.defaultValue);
}

EFI_STATUS NvramConfigAccess::Extract(const CHAR16* request, CHAR16** progress, CHAR16** results) {
  ++extractCalls;
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(request);
  *results = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  std::vector<uint8_t> path = cfg::DevicePathBytes(m_.handles().Get(handle_, kEfiDevicePathProtocolGuid));
  std::u16string text;
  // A null request asks for all stores: one bare header per store is built and then goes through
  // the same parsing as a caller's string. Progress stays null in that case, which is why later
  // steps test request before adding an offset to it.
  if (!request) {
    // Everything this driver keeps.
    for (auto& b : buffers_) {
      if (!text.empty()) text += u"&";
      text += cfg::Header(b.guid, b.name, path);
    }
    for (auto& nv : nameValues_) {
      if (!text.empty()) text += u"&";
      text += cfg::Header(nv.guid, u"", path);
    }
    if (text.empty()) return EFI_NOT_FOUND;
  } else if (!cfg::ReadString(request, &text)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, 0, &sections, &err)) {
    if (request) *progress = const_cast<CHAR16*>(request) + err;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string out;
  auto fail = [&](EFI_STATUS s, size_t at) {
    if (request) *progress = const_cast<CHAR16*>(request) + at;
    return s;
  };
  for (auto& s : sections) {
    // The loops have no break, so if two stores share GUID and name, the one added last is used. A
    // section that fits both kinds is served as a buffer store.
    const BufferStore* buffer = nullptr;
    const NameValueStore* nameValue = nullptr;
    for (auto& b : buffers_)
      if (GuidEqual(b.guid, s.guid) && b.name == s.name) buffer = &b;
    for (auto& nv : nameValues_)
      if (GuidEqual(nv.guid, s.guid) && s.name.empty()) nameValue = &nv;
    if (!buffer && !nameValue) return fail(EFI_NOT_FOUND, s.start);
    if (!out.empty()) out += u"&";
    if (buffer) {
      std::vector<uint8_t> block = ReadBuffer(*buffer);
      std::u16string req = text.substr(s.start, s.end - s.start);
      // A bare header asks for the whole store, but BlockToConfig answers only the blocks it is
      // given, so one block covering the full size is added.
      if (s.body.empty()) req += u"&OFFSET=0&WIDTH=" + cfg::HexU16(buffer->size);
      CHAR16* cfgOut = nullptr;
      CHAR16* prog = nullptr;
      EFI_STATUS st = routing->BlockToConfig(routing, req.data(), block.data(), block.size(), &cfgOut, &prog);
      if (EFI_ERROR(st)) {
        size_t within = prog && prog >= req.data() && prog <= req.data() + req.size() ? size_t(prog - req.data()) : 0;
        return fail(st, s.start + within);
      }
      std::u16string got;
      cfg::ReadString(cfgOut, &got);
      m_.pool().Free(cfgOut);
      out += got;
      continue;
    }
    // BlockToConfig repeats the header by itself. For a name/value store it is copied here,
    // without its trailing '&' because each name below brings its own.
    out += text.substr(s.start, s.bodyStart > s.start ? s.bodyStart - s.start : 0);
    if (!out.empty() && out.back() == u'&') out.pop_back();
    std::vector<const NameValue*> asked;
    if (s.body.empty())
      for (auto& n : nameValue->names) asked.push_back(&n);
    for (auto& e : s.body) {
      const NameValue* found = nullptr;
      for (auto& n : nameValue->names)
        if (n.name == e.key) found = &n;
      // A request holds names without values, so a name with a value is refused like an unknown
      // one. Progress points at the '&' before the element.
      if (!found || e.hasValue) return fail(EFI_NOT_FOUND, e.pos ? e.pos - 1 : 0);
      asked.push_back(found);
    }
    for (const NameValue* n : asked) {
      std::vector<uint8_t> v = ReadName(*nameValue, *n);
      // Values wider than 8 bytes are written as characters and others as a number: width 16 takes
      // EncodeCharValue, width 2 EncodeNumber. Route picks the decoder by the same limit, so both
      // must change together.
      out += u"&" + n->name + u"=" +
             (n->width > 8 ? cfg::EncodeCharValue(v.data(), v.size()) : cfg::EncodeNumber(v.data(), v.size()));
    }
  }
  *results = PoolString(m_, out);
  if (!*results) return EFI_OUT_OF_RESOURCES;
  if (request) *progress = const_cast<CHAR16*>(request) + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS NvramConfigAccess::Route(const CHAR16* config, CHAR16** progress) {
  ++routeCalls;
  if (!progress) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(config);
  // A driver that refuses the configuration writes nothing of it.
  if (EFI_ERROR(routeFailure)) return routeFailure;
  std::u16string text;
  if (!config || !cfg::ReadString(config, &text)) return EFI_INVALID_PARAMETER;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, 0, &sections, &err)) {
    *progress = const_cast<CHAR16*>(config) + err;
    return EFI_INVALID_PARAMETER;
  }
  struct Write {
    std::u16string name;
    EFI_GUID guid;
    uint32_t attributes;
    std::vector<uint8_t> data;
  };
  // Nothing is stored while sections are being checked, so a bad last section leaves the variables
  // as they were.
  std::vector<Write> writes;
  auto fail = [&](EFI_STATUS s, size_t at) {
    *progress = const_cast<CHAR16*>(config) + at;
    return s;
  };
  for (auto& s : sections) {
    const BufferStore* buffer = nullptr;
    const NameValueStore* nameValue = nullptr;
    for (auto& b : buffers_)
      if (GuidEqual(b.guid, s.guid) && b.name == s.name) buffer = &b;
    for (auto& nv : nameValues_)
      if (GuidEqual(nv.guid, s.guid) && s.name.empty()) nameValue = &nv;
    if (!buffer && !nameValue) return fail(EFI_NOT_FOUND, s.start);
    if (buffer) {
      // The block starts from the current contents because ConfigToBlock changes just the named
      // ranges. For an 8-byte store, a section with offset 2 and width 1 changes byte 2, and all 8
      // bytes are queued for writing.
      std::vector<uint8_t> block = ReadBuffer(*buffer);
      std::u16string part = text.substr(s.start, s.end - s.start);
      UINTN size = block.size();
      CHAR16* prog = nullptr;
      EFI_STATUS st = routing->ConfigToBlock(routing, part.data(), block.data(), &size, &prog);
      if (EFI_ERROR(st)) {
        size_t within =
            prog && prog >= part.data() && prog <= part.data() + part.size() ? size_t(prog - part.data()) : 0;
        // A value past the end of the variable is a bad configuration.
        return fail(st == EFI_DEVICE_ERROR ? EFI_INVALID_PARAMETER : st, s.start + within);
      }
      writes.push_back({buffer->name, buffer->guid, buffer->attributes, block});
      continue;
    }
    for (auto& e : s.body) {
      const NameValue* found = nullptr;
      for (auto& n : nameValue->names)
        if (n.name == e.key) found = &n;
      size_t at = e.pos ? e.pos - 1 : 0;
      if (!found) return fail(EFI_NOT_FOUND, at);
      std::vector<uint8_t> v;
      bool ok = e.hasValue && (found->width > 8 ? cfg::DecodeCharValue(e.value, found->width, &v)
                                                : cfg::DecodeNumber(e.value, found->width, &v));
      if (!ok) return fail(EFI_INVALID_PARAMETER, at);
      writes.push_back({found->name, nameValue->guid, nameValue->attributes, v});
    }
  }
  for (auto& w : writes) {
    EFI_STATUS st =
        m_.RuntimeServices()->SetVariable(w.name.data(), &w.guid, w.attributes, w.data.size(), w.data.data());
    if (EFI_ERROR(st)) return st;
  }
  *progress = const_cast<CHAR16*>(config) + text.size();
  return EFI_SUCCESS;
}

}  // namespace emu::hii
