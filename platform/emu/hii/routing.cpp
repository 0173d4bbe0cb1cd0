// The HII Configuration Routing protocol of the emulated board.
//
// Requests and responses are checked in whole before anything is routed:
// a malformed string is refused with EFI_INVALID_PARAMETER, Progress at
// the '&' before the offending element, and no driver is called. Each
// section goes to the Config Access protocol of the driver whose package
// list carries the section's PATH (or, failing that, of the handle with
// that device path). ExtractConfig adds the form set's defaults as ALTCFG
// sections when the driver gave none.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/emu/hii/config_string.h"
#include "platform/emu/hii/hii.h"
#include "uefi/protocols/hii_ifr.h"

namespace emu::hii {

namespace {

// Protocol members get no context beyond the interface pointer, so the state comes from the
// current machine. InstallHii must have run on that machine, since the result of Find is
// dereferenced directly.
Hii& H() { return *Find(Machine::Current()); }

CHAR16* PoolString(Machine& m, const std::u16string& s) {
  auto* p = static_cast<CHAR16*>(m.pool().Allocate(EfiBootServicesData, (s.size() + 1) * 2));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * 2);
  p[s.size()] = 0;
  return p;
}

struct Owner {
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  PackageList* list = nullptr;
};

Owner FindOwner(Hii& h, const std::vector<uint8_t>& path) {
  Owner o;
  for (EFI_HII_HANDLE hh : h.Handles()) {
    PackageList* l = h.Lookup(hh);
    // Lists without a driver handle have nobody to ask. Paths are compared byte for byte, and a
    // list that fits but whose driver lacks Config Access does not end the search.
    if (!l || !l->driver || h.DevicePathOf(*l) != path) continue;
    auto* a = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
        h.machine().handles().Get(l->driver, kEfiHiiConfigAccessProtocolGuid));
    if (a) {
      o.access = a;
      o.list = l;
      return o;
    }
  }
  for (Handle* handle : h.machine().handles().HandlesInOrder()) {
    void* dp = h.machine().handles().Get(handle, kEfiDevicePathProtocolGuid);
    if (!dp || cfg::DevicePathBytes(dp) != path) continue;
    auto* a = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
        h.machine().handles().Get(handle, kEfiHiiConfigAccessProtocolGuid));
    if (a) {
      o.access = a;
      return o;
    }
  }
  return o;
}

// ---------------------------------------------------------------------------
// Defaults of a form set's questions, for ALTCFG.

struct Storage {
  uint16_t id;
  uint8_t kind;  // EFI_IFR_VARSTORE_OP, _NAME_VALUE_OP or _EFI_OP
  EFI_GUID guid;
  std::u16string name;
};

// One question as ParseForms found it; varStore ties it to the Storage of the same id. The values
// are raw bytes, so a text default still holds a string id here and AltConfigs looks the string
// up.
struct QuestionDefaults {
  uint16_t varStore;
  uint16_t info;  // offset, or the name's string id
  uint16_t width;
  bool text;                                        // STRING or PASSWORD: a default names a string
  std::map<uint16_t, std::vector<uint8_t>> values;  // default id -> value
};

uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Bytes that a value of this IFR type takes up in an opcode. Zero means there is no usable value,
// and the callers skip it. A string value is its 2-byte string id, not the text.
size_t TypeWidth(uint8_t type, size_t bufferLen) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_BUFFER: return bufferLen;
    default: return 0;
  }
}

// Collects stores and questions in one pass over the opcodes. Options and defaults follow their
// question inside its scope, so current remembers the question they belong to. The vectors are
// appended to, which lets several form packages fill the same ones.
void ParseForms(const std::vector<uint8_t>& pkg, std::vector<Storage>* stores,
                std::vector<QuestionDefaults>* questions) {
  const uint8_t* p = pkg.data();
  size_t at = 4, size = pkg.size();
  long current = -1;  // index of the question whose scope is open
  int questionDepth = -1, depth = 0;
  while (at + 2 <= size) {
    uint8_t op = p[at];
    size_t len = p[at + 1] & 0x7F;
    bool scope = p[at + 1] & 0x80;
    if (len < 2 || len > size - at) break;
    const uint8_t* o = p + at;
    auto question = [&](uint16_t width) {
      // A question opcode has its store id at byte 8 and its info at byte 10. The open question is
      // kept as an index, not a pointer, because push_back may move the elements.
      if (len < 13) return;
      questions->push_back(
          QuestionDefaults{Rd16(o + 8), Rd16(o + 10), width, op == EFI_IFR_STRING_OP || op == EFI_IFR_PASSWORD_OP, {}});
      // A question without a scope cannot have options or defaults, so it leaves none open. With a
      // scope, depth is noted before the opcode raises it: a question met at depth 1 makes it 2,
      // and the END that brings it back to 1 closes the question.
      current = scope ? long(questions->size() - 1) : -1;
      questionDepth = scope ? depth : -1;
    };
    // A varstore opcode of at least minLength bytes: its id, GUID and
    // (nameAt 0: none) ASCII name at those offsets.
    auto storage = [&](size_t minLength, size_t idAt, size_t guidAt, size_t nameAt) {
      if (len < minLength) return;
      Storage s{Rd16(o + idAt), op, {}, {}};
      std::memcpy(&s.guid, o + guidAt, 16);
      if (nameAt)
        for (size_t i = nameAt; i < len && o[i]; ++i) s.name += char16_t(o[i]);
      stores->push_back(s);
    };
    switch (op) {
      // The offsets follow the packed opcode layouts: a VARSTORE has its GUID at byte 2, its id at
      // 18 and its name at 22, so with one byte of name it has at least 23 bytes.
      case EFI_IFR_VARSTORE_OP: storage(23, 18, 2, 22); break;
      case EFI_IFR_VARSTORE_EFI_OP: storage(27, 2, 4, 26); break;
      case EFI_IFR_VARSTORE_NAME_VALUE_OP: storage(20, 2, 4, 0); break;
      case EFI_IFR_ONE_OF_OP:
      case EFI_IFR_NUMERIC_OP:
        // The size flag is an exponent: 0, 1, 2 or 3 gives a width of 1, 2, 4 or 8 bytes.
        if (len >= 14) question(uint16_t(1u << (o[13] & EFI_IFR_NUMERIC_SIZE)));
        break;
      case EFI_IFR_CHECKBOX_OP:
        if (len >= 14) {
          // The length test above guarantees that question() adds an entry, so back() is this
          // checkbox and not an earlier question. A clear flag leaves the default out; it does not
          // record a default of 0.
          question(1);
          QuestionDefaults& q = questions->back();
          if (o[13] & EFI_IFR_CHECKBOX_DEFAULT) q.values[EFI_HII_DEFAULT_CLASS_STANDARD] = {1};
          if (o[13] & EFI_IFR_CHECKBOX_DEFAULT_MFG) q.values[EFI_HII_DEFAULT_CLASS_MANUFACTURING] = {1};
        }
        break;
      case EFI_IFR_STRING_OP:
        if (len >= 16) question(uint16_t(o[14] * 2));
        break;
      case EFI_IFR_PASSWORD_OP:
        if (len >= 17) question(uint16_t(Rd16(o + 15) * 2));
        break;
      case EFI_IFR_DATE_OP:
        if (len >= 14) question(4);
        break;
      case EFI_IFR_TIME_OP:
        if (len >= 14) question(3);
        break;
      case EFI_IFR_ORDERED_LIST_OP:
        if (len >= 15) question(o[13]);  // widened by the first option's type
        break;
      case EFI_IFR_ONE_OF_OPTION_OP:
        if (current >= 0 && len >= 6) {
          // An option has its own type, and its flags tell whether its value is the standard or
          // the manufacturing default; one option may be both. The buffer length of 0 makes
          // TypeWidth drop buffer options.
          size_t w = TypeWidth(o[5], 0);
          if (w && len >= 6 + w) {
            std::vector<uint8_t> v(o + 6, o + 6 + w);
            auto& values = (*questions)[size_t(current)].values;
            if (o[4] & EFI_IFR_OPTION_DEFAULT) values[EFI_HII_DEFAULT_CLASS_STANDARD] = v;
            if (o[4] & EFI_IFR_OPTION_DEFAULT_MFG) values[EFI_HII_DEFAULT_CLASS_MANUFACTURING] = v;
          }
        }
        break;
      case EFI_IFR_DEFAULT_OP:
        if (current >= 0 && len >= 5) {
          size_t w = TypeWidth(o[4], len - 5);
          if (w && len >= 5 + w)
            (*questions)[size_t(current)].values[Rd16(o + 2)] = std::vector<uint8_t>(o + 5, o + 5 + w);
        }
        break;
      default: break;
    }
    if (op == EFI_IFR_END_OP) {
      --depth;
      if (current >= 0 && depth == questionDepth) current = -1;
    }
    if (scope) ++depth;
    at += len;
  }
}

// ALTCFG sections for a request section, from the owner's form sets.
std::u16string AltConfigs(Hii& h, PackageList* list, const cfg::Section& request) {
  if (!list) return {};
  std::vector<Storage> stores;
  std::vector<QuestionDefaults> questions;
  for (auto& pkg : list->packages)
    if (pkg->live && pkg->type() == EFI_HII_PACKAGE_FORMS) ParseForms(pkg->bytes(), &stores, &questions);
  const Storage* store = nullptr;
  for (auto& s : stores) {
    if (!GuidEqual(s.guid, request.guid)) continue;
    // A name/value store has no name and matches on the GUID alone; a buffer store must match the
    // name too.
    if (s.kind == EFI_IFR_VARSTORE_NAME_VALUE_OP || s.name == request.name) {
      store = &s;
      break;
    }
  }
  if (!store) return {};
  std::vector<cfg::Block> ranges;
  size_t err;
  bool nameValue = store->kind == EFI_IFR_VARSTORE_NAME_VALUE_OP;
  if (!nameValue && !cfg::Blocks(request, false, &ranges, &err)) return {};
  std::map<uint16_t, std::u16string> sections;
  for (auto& q : questions) {
    if (q.varStore != store->id) continue;
    for (auto& [id, value] : q.values) {
      std::vector<uint8_t> v = value;
      if (q.text) {
        // The default of a text question is a string of the package.
        std::u16string s;
        // The default's two bytes are a string id, low byte first: {0x34, 0x12} asks for string
        // 0x1234. A default whose text is not found is left out.
        if (value.size() != 2 || !h.HostGetString(list, "en-US", uint16_t(value[0] | value[1] << 8), &s)) continue;
        v.assign(q.width, 0);
        // The text is laid out in 16-bit units, low byte first, in a zeroed field and cut at its
        // width: "Hi" in 8 bytes becomes 48 00 69 00 00 00 00 00.
        for (size_t i = 0; i < s.size() && 2 * i + 1 < v.size(); ++i) {
          v[2 * i] = uint8_t(s[i]);
          v[2 * i + 1] = uint8_t(s[i] >> 8);
        }
      }
      if (nameValue) {
        std::u16string name;
        EFI_HII_HANDLE handle = list;
        if (!h.HostGetString(handle, "en-US", q.info, &name)) continue;
        bool asked = request.body.empty();
        for (auto& e : request.body) asked |= e.key == name;
        if (!asked) continue;
        sections[id] +=
            u"&" + name + u"=" +
            (v.size() > 8 ? cfg::EncodeCharValue(v.data(), v.size()) : cfg::EncodeNumber(v.data(), v.size()));
        continue;
      }
      v.resize(std::max<size_t>(q.width, value.size()), 0);
      uint64_t off = q.info, width = v.size();
      bool inside = ranges.empty();
      // The whole question must lie in one requested range. A 2-byte question at offset 6 fits a
      // range of offset 0 and width 8, since 6 + 2 <= 8, but not one of width 7. No ranges at all
      // means the whole store is asked for.
      for (auto& r : ranges) inside |= off >= r.offset && off + width <= r.offset + r.width;
      if (!inside) continue;
      sections[id] += u"&OFFSET=" + cfg::HexU16(off) + u"&WIDTH=" + cfg::HexU16(width) + u"&VALUE=" +
                      cfg::EncodeNumber(v.data(), v.size());
    }
  }
  std::u16string out;
  std::u16string hdr = cfg::Header(request.guid, request.name, request.path);
  for (auto& [id, body] : sections) {
    // The id goes through EncodeNumber as two bytes, low byte first. Each section starts with '&',
    // so the text can be added straight behind a driver's answer.
    uint8_t idBytes[2] = {uint8_t(id), uint8_t(id >> 8)};
    out += u"&" + hdr + u"&ALTCFG=" + cfg::EncodeNumber(idBytes, 2) + body;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Members.

EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
  Hii& h = H();
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  *results = nullptr;
  *progress = request;
  std::u16string text;
  if (!request || !cfg::ReadString(request, &text)) return EFI_INVALID_PARAMETER;
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, 0, &sections, &err)) {
    *progress = request + err;
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Owner> owners;
  for (auto& s : sections) {
    // A request names blocks (OFFSET and WIDTH pairs) or names, no values.
    std::vector<cfg::Block> blocks;
    if (s.altCfg >= 0) {
      *progress = request + s.start;
      return EFI_INVALID_PARAMETER;
    }
    if (!s.body.empty() && s.body[0].key == u"OFFSET") {
      if (!cfg::Blocks(s, false, &blocks, &err)) {
        *progress = request + err;
        return EFI_INVALID_PARAMETER;
      }
    } else {
      // Without OFFSET in front the body is a list of names, so a stray WIDTH or VALUE is refused.
      for (auto& e : s.body)
        if (e.hasValue || e.key == u"WIDTH" || e.key == u"VALUE") {
          *progress = request + (e.pos ? e.pos - 1 : 0);
          return EFI_INVALID_PARAMETER;
        }
    }
    Owner o = FindOwner(h, s.path);
    if (!o.access) {
      *progress = request + s.start;
      return EFI_NOT_FOUND;
    }
    owners.push_back(o);
  }
  std::u16string all;
  for (size_t i = 0; i < sections.size(); ++i) {
    const cfg::Section& s = sections[i];
    // The driver gets a copy holding just its own section, so its Progress points into that copy
    // and has to be carried over: a section starting at 100 and a driver Progress 30 into the copy
    // give 130 in the caller's string. A pointer outside the copy counts as the section's start.
    std::u16string part = text.substr(s.start, s.end - s.start);
    CHAR16* driverProgress = nullptr;
    CHAR16* driverResults = nullptr;
    EFI_STATUS st = owners[i].access->ExtractConfig(owners[i].access, part.data(), &driverProgress, &driverResults);
    if (EFI_ERROR(st)) {
      size_t within = 0;
      if (driverProgress >= part.data() && driverProgress <= part.data() + part.size())
        within = size_t(driverProgress - part.data());
      *progress = request + s.start + within;
      if (driverResults) h.machine().pool().Free(driverResults);
      return st;
    }
    std::u16string got;
    bool ok = driverResults && cfg::ReadString(driverResults, &got);
    if (driverResults) h.machine().pool().Free(driverResults);
    if (!ok) return EFI_DEVICE_ERROR;
    if (!all.empty()) all += u"&";
    all += got;
    // A driver that gave an ALTCFG of its own gets none from the form sets, so the two kinds of
    // defaults are not mixed in one answer.
    if (got.find(u"&ALTCFG=") == std::u16string::npos) all += AltConfigs(h, owners[i].list, s);
  }
  *results = PoolString(h.machine(), all);
  if (!*results) return EFI_OUT_OF_RESOURCES;
  *progress = request + text.size();
  return EFI_SUCCESS;
}

// Builds one request per store declared in the form sets and runs it through ExtractConfig, so the
// defaults come along as ALTCFG sections. Lists whose driver has no Config Access protocol or no
// device path are passed over.
EFI_STATUS EFIAPI ExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* self, EFI_STRING* results) {
  Hii& h = H();
  if (!results) return EFI_INVALID_PARAMETER;
  std::u16string all;
  for (EFI_HII_HANDLE hh : h.Handles()) {
    PackageList* l = h.Lookup(hh);
    if (!l || !l->driver || !h.machine().handles().Get(l->driver, kEfiHiiConfigAccessProtocolGuid)) continue;
    std::vector<uint8_t> path = h.DevicePathOf(*l);
    if (path.empty()) continue;
    std::vector<Storage> stores;
    std::vector<QuestionDefaults> questions;
    for (auto& pkg : l->packages)
      if (pkg->live && pkg->type() == EFI_HII_PACKAGE_FORMS) ParseForms(pkg->bytes(), &stores, &questions);
    for (auto& s : stores) {
      std::u16string req = cfg::Header(s.guid, s.name, path);
      if (s.kind == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
        for (auto& q : questions) {
          std::u16string name;
          if (q.varStore == s.id && h.HostGetString(hh, "en-US", q.info, &name)) req += u"&" + name;
        }
      }
      CHAR16* progress = nullptr;
      CHAR16* got = nullptr;
      // A store that cannot be read is skipped, so the others are still exported. With no readable
      // store the result is an empty string and EFI_SUCCESS.
      if (EFI_ERROR(ExtractConfig(self, req.data(), &progress, &got)) || !got) continue;
      std::u16string text;
      cfg::ReadString(got, &text);
      h.machine().pool().Free(got);
      if (!all.empty()) all += u"&";
      all += text;
    }
  }
  *results = PoolString(h.machine(), all);
  return *results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Makes the same two passes as ExtractConfig, with the opposite rule for values: here each element
// or block must have one.
EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING config, EFI_STRING* progress) {
  Hii& h = H();
  if (!progress) return EFI_INVALID_PARAMETER;
  *progress = config;
  std::u16string text;
  if (!config || !cfg::ReadString(config, &text)) return EFI_INVALID_PARAMETER;
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, 0, &sections, &err)) {
    *progress = config + err;
    return EFI_INVALID_PARAMETER;
  }
  // Every section's values must be well formed, and every section must
  // have an owner, before the first one is written.
  std::vector<Owner> owners;
  for (auto& s : sections) {
    if (s.altCfg >= 0) {
      *progress = config + s.start;
      return EFI_INVALID_PARAMETER;  // defaults are not a configuration
    }
    std::vector<cfg::Block> blocks;
    bool isBlock = !s.body.empty() && s.body[0].key == u"OFFSET";
    if (isBlock && !cfg::Blocks(s, true, &blocks, &err)) {
      *progress = config + err;
      return EFI_INVALID_PARAMETER;
    }
    if (!isBlock)
      for (auto& e : s.body)
        if (!e.hasValue || e.key == u"OFFSET" || e.key == u"WIDTH" || e.key == u"VALUE") {
          *progress = config + (e.pos ? e.pos - 1 : 0);
          return EFI_INVALID_PARAMETER;
        }
    Owner o = FindOwner(h, s.path);
    if (!o.access) {
      *progress = config + s.start;
      return EFI_NOT_FOUND;
    }
    owners.push_back(o);
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    const cfg::Section& s = sections[i];
    std::u16string part = text.substr(s.start, s.end - s.start);
    CHAR16* driverProgress = nullptr;
    // A driver that refuses ends the routing: later sections do not reach their drivers. Its
    // Progress is carried over as in ExtractConfig.
    EFI_STATUS st = owners[i].access->RouteConfig(owners[i].access, part.data(), &driverProgress);
    if (EFI_ERROR(st)) {
      size_t within = 0;
      if (driverProgress >= part.data() && driverProgress <= part.data() + part.size())
        within = size_t(driverProgress - part.data());
      *progress = config + s.start + within;
      return st;
    }
  }
  *progress = config + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING request, CONST UINT8* block,
                                CONST UINTN blockSize, EFI_STRING* config, EFI_STRING* progress) {
  Hii& h = H();
  if (!progress || !config) return EFI_INVALID_PARAMETER;
  *progress = request;
  *config = nullptr;
  std::u16string text;
  if (!request || !cfg::ReadString(request, &text)) return EFI_INVALID_PARAMETER;
  if (!block) return EFI_INVALID_PARAMETER;
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, cfg::kHeaderOptional | cfg::kAnyPath, &sections, &err)) {
    *progress = request + err;
    return EFI_INVALID_PARAMETER;
  }
  if (sections.size() != 1) {
    *progress = request + sections[1].start - 1;
    return EFI_INVALID_PARAMETER;
  }
  std::vector<cfg::Block> blocks;
  if (!cfg::Blocks(sections[0], false, &blocks, &err)) {
    *progress = request + err;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string out = text.substr(0, sections[0].bodyStart);
  if (!out.empty() && out.back() == u'&') out.pop_back();
  const auto& body = sections[0].body;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const cfg::Block& b = blocks[i];
    // The end of a range may equal blockSize: offset 16 and width 4 need 20 bytes. Both figures
    // come from the request, so this test is what keeps the read inside the block.
    if (b.offset + b.width > blockSize) {
      *progress = request + (b.pos ? b.pos - 1 : 0);
      return EFI_DEVICE_ERROR;
    }
    // The indexing relies on blocks holding one entry for each OFFSET and WIDTH pair in body
    // order, so pair i is at elements 2i and 2i + 1. The digits are copied from the request, which
    // keeps the caller's spelling in the answer.
    const cfg::Element& offEl = body[2 * i];
    const cfg::Element& widthEl = body[2 * i + 1];
    if (!out.empty()) out += u"&";
    out += u"OFFSET=" + offEl.value + u"&WIDTH=" + widthEl.value + u"&VALUE=" +
           cfg::EncodeNumber(block + b.offset, size_t(b.width));
  }
  *config = PoolString(h.machine(), out);
  if (!*config) return EFI_OUT_OF_RESOURCES;
  *progress = request + text.size();
  return EFI_SUCCESS;
}

// Writes only the ranges the string names and leaves other bytes alone, so a caller that wants a
// full block fills it with current values first, as NvramConfigAccess::Route does. The ranges are
// tested before the first write.
EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING resp, UINT8* block,
                                UINTN* blockSize, EFI_STRING* progress) {
  if (!progress || !blockSize) return EFI_INVALID_PARAMETER;
  *progress = resp;
  std::u16string text;
  if (!resp || !cfg::ReadString(resp, &text)) return EFI_INVALID_PARAMETER;
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, cfg::kHeaderOptional | cfg::kAnyPath, &sections, &err)) {
    *progress = resp + err;
    return EFI_INVALID_PARAMETER;
  }
  // The current values are the first section; ALTCFG sections after it are
  // not part of the block.
  const cfg::Section& s = sections[0];
  if (s.altCfg >= 0) {
    *progress = resp + s.start;
    return EFI_INVALID_PARAMETER;
  }
  std::vector<cfg::Block> blocks;
  if (!cfg::Blocks(s, true, &blocks, &err)) {
    *progress = resp + err;
    return EFI_INVALID_PARAMETER;
  }
  uint64_t need = 0;
  for (auto& b : blocks) need = std::max(need, b.offset + b.width);
  if (!block) {
    *blockSize = UINTN(need);
    return EFI_INVALID_PARAMETER;
  }
  if (need > *blockSize) {
    // Progress points at the first block that does not fit, though need may come from a later one.
    for (auto& b : blocks)
      if (b.offset + b.width > *blockSize) {
        *progress = resp + (b.pos ? b.pos - 1 : 0);
        break;
      }
    *blockSize = UINTN(need);
    return EFI_DEVICE_ERROR;
  }
  for (auto& b : blocks) std::memcpy(block + b.offset, b.value.data(), size_t(b.width));
  // The largest index written.
  *blockSize = need ? UINTN(need - 1) : 0;
  *progress = resp + s.end;
  // With offset 4 and width 2, need is 6 and the reported index 5. Progress stops at the end of
  // the first section, even when ALTCFG sections follow.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL*, CONST EFI_STRING resp, CONST EFI_GUID* guid,
                               CONST EFI_STRING name, CONST EFI_DEVICE_PATH_PROTOCOL* path, CONST UINT16* altId,
                               EFI_STRING* out) {
  Hii& h = H();
  if (!out) return EFI_INVALID_PARAMETER;
  *out = nullptr;
  std::u16string text, wantName;
  if (!resp || !cfg::ReadString(resp, &text)) return EFI_INVALID_PARAMETER;
  if (name && !cfg::ReadString(name, &wantName, 1024)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> wantPath;
  if (path) {
    wantPath = cfg::DevicePathBytes(path);
    if (wantPath.empty()) return EFI_INVALID_PARAMETER;
  }
  std::vector<cfg::Section> sections;
  size_t err = 0;
  if (!cfg::Parse(text, cfg::kAnyPath, &sections, &err)) return EFI_INVALID_PARAMETER;
  for (auto& s : sections) {
    // A null GUID, name or path leaves that part unchecked, and the first section that fits is
    // used.
    if (guid && !GuidEqual(*guid, s.guid)) continue;
    if (name && wantName != s.name) continue;
    if (path && wantPath != s.path) continue;
    // Without altId only a section with no ALTCFG fits, which is one whose altCfg is below 0. With
    // altId pointing to 1, only a section whose altCfg is 1 does.
    if (altId ? s.altCfg != int(*altId) : s.altCfg >= 0) continue;
    std::u16string body;
    for (auto& e : s.body) {
      if (!body.empty()) body += u"&";
      body += e.key;
      if (e.hasValue) body += u"=" + e.value;
    }
    *out = PoolString(h.machine(), body);
    return *out ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

void FillRouting(Hii& h) {
  // The table is filled by position, so the order here must be that of the protocol's members.
  h.routingProtocol = {ExtractConfig, ExportConfig, RouteConfig, BlockToConfig, ConfigToBlock, GetAltConfig};
}

}  // namespace emu::hii
