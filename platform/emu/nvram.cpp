#include "platform/emu/nvram.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/emu/device_path_text.h"

namespace emu {

namespace {
constexpr uint32_t kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                      EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                      EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE |
                                      EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr uint32_t kAuthAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                     EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                     EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr uint64_t kHeaderCost = 60;

size_t NameLength(const CHAR16* name) {
  size_t n = 0;
  while (name[n]) ++n;
  return n;
}

std::string Hex(const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool Unhex(const std::string& text, std::vector<uint8_t>* out) {
  if (text == "-") {
    out->clear();
    return true;
  }
  if (text.size() % 2) return false;
  out->resize(text.size() / 2);
  for (size_t i = 0; i < out->size(); ++i) {
    unsigned v;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &v) != 1) return false;
    (*out)[i] = uint8_t(v);
  }
  return true;
}

std::string EscapeName(const std::u16string& name) {
  std::string utf8 = Utf16ToUtf8(name), out;
  for (unsigned char c : utf8) {
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out.empty() ? "%00" : out;
}

std::u16string UnescapeName(const std::string& text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned v;
      if (std::sscanf(text.c_str() + i + 1, "%2x", &v) == 1) {
        if (v) utf8 += char(v);
        i += 2;
        continue;
      }
    }
    utf8 += text[i];
  }
  return Utf8ToUtf16(utf8);
}
}  // namespace

Nvram::Nvram() : cmos_(256, 0) {}

uint64_t Nvram::Cost(const Variable& v) { return kHeaderCost + (v.name.size() + 1) * 2 + v.data.size(); }

uint64_t Nvram::Used(bool nonVolatile) const {
  uint64_t total = 0;
  for (auto& v : vars_)
    if (bool(v.attributes & EFI_VARIABLE_NON_VOLATILE) == nonVolatile) total += Cost(v);
  return total;
}

std::vector<Variable>::iterator Nvram::Lookup(const CHAR16* name, const EFI_GUID& guid) {
  size_t n = NameLength(name);
  for (auto it = vars_.begin(); it != vars_.end(); ++it)
    if (GuidEqual(it->guid, guid) && it->name.size() == n && std::memcmp(it->name.data(), name, n * 2) == 0) return it;
  return vars_.end();
}

const Variable* Nvram::Find(const std::u16string& name, const EFI_GUID& guid) const {
  for (auto& v : vars_)
    if (GuidEqual(v.guid, guid) && v.name == name) return &v;
  return nullptr;
}

void Nvram::Put(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                const std::vector<uint8_t>& data) {
  for (auto& v : vars_)
    if (GuidEqual(v.guid, guid) && v.name == name) {
      v.attributes = attributes;
      v.data = data;
      return;
    }
  vars_.push_back(Variable{name, guid, attributes, data});
}

EFI_STATUS Nvram::Get(const CHAR16* name, const EFI_GUID* guid, uint32_t* attributes, UINTN* size, void* data) {
  if (!name || !guid || !size) return EFI_INVALID_PARAMETER;
  if (!name[0]) return EFI_NOT_FOUND;
  auto it = Lookup(name, *guid);
  if (it == vars_.end()) return EFI_NOT_FOUND;
  if (atRuntime && !(it->attributes & EFI_VARIABLE_RUNTIME_ACCESS)) return EFI_NOT_FOUND;
  if (attributes) *attributes = it->attributes;
  if (*size < it->data.size()) {
    *size = it->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!data && !it->data.empty()) return EFI_INVALID_PARAMETER;
  if (!it->data.empty()) std::memcpy(data, it->data.data(), it->data.size());
  *size = it->data.size();
  return EFI_SUCCESS;
}

EFI_STATUS Nvram::GetNextName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  if (!nameSize || !name || !guid) return EFI_INVALID_PARAMETER;
  // The given name must be terminated within the given buffer size.
  size_t units = *nameSize / 2, len = 0;
  while (len < units && name[len]) ++len;
  if (len == units) return EFI_INVALID_PARAMETER;
  auto visible = [&](const Variable& v) { return !atRuntime || (v.attributes & EFI_VARIABLE_RUNTIME_ACCESS); };
  std::vector<Variable>::iterator next;
  if (len == 0) {
    next = vars_.begin();
  } else {
    auto it = Lookup(name, *guid);
    if (it == vars_.end() || !visible(*it)) return EFI_INVALID_PARAMETER;
    next = it + 1;
  }
  while (next != vars_.end() && !visible(*next)) ++next;
  if (next == vars_.end()) return EFI_NOT_FOUND;
  UINTN needed = (next->name.size() + 1) * 2;
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(name, next->name.data(), next->name.size() * 2);
  name[next->name.size()] = 0;
  *guid = next->guid;
  *nameSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS Nvram::Set(const CHAR16* name, const EFI_GUID* guid, uint32_t attributes, UINTN size, const void* data) {
  if (!name || !name[0] || !guid) return EFI_INVALID_PARAMETER;
  if (size && !data) return EFI_INVALID_PARAMETER;
  if (attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  if (attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) {
    const uint32_t need = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if ((attributes & need) != need) return EFI_INVALID_PARAMETER;
  }
  // This platform has no authenticated variables.
  if (attributes & kAuthAttributes) return EFI_UNSUPPORTED;
  if (atRuntime &&
      (attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == EFI_VARIABLE_BOOTSERVICE_ACCESS)
    return EFI_INVALID_PARAMETER;

  bool append = attributes & EFI_VARIABLE_APPEND_WRITE;
  uint32_t stored = attributes & ~EFI_VARIABLE_APPEND_WRITE;
  auto it = Lookup(name, *guid);
  bool exists = it != vars_.end();
  bool deleting =
      (!append && size == 0) || (stored & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0;

  if (deleting) {
    if (append && exists && size == 0) return EFI_SUCCESS;
    if (!exists) return EFI_NOT_FOUND;
    // Deleting with attributes 0 is always allowed; otherwise they must match.
    if (stored != 0 && stored != it->attributes) return EFI_INVALID_PARAMETER;
    if (atRuntime && !(it->attributes & EFI_VARIABLE_RUNTIME_ACCESS)) return EFI_NOT_FOUND;
    Variable gone = *it;
    bool nv = it->attributes & EFI_VARIABLE_NON_VOLATILE;
    vars_.erase(it);
    if (nv) {
      if (!Flush()) return EFI_DEVICE_ERROR;
      if (onWrite) onWrite(gone, true);
    }
    return EFI_SUCCESS;
  }

  if (exists && it->attributes != stored) return EFI_INVALID_PARAMETER;
  if (exists && atRuntime && !(it->attributes & EFI_VARIABLE_RUNTIME_ACCESS)) return EFI_INVALID_PARAMETER;
  if (append && exists && size == 0) return EFI_SUCCESS;

  Variable fresh{std::u16string(name, NameLength(name)), *guid, stored, {}};
  if (append && exists) fresh.data = it->data;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  fresh.data.insert(fresh.data.end(), bytes, bytes + size);
  if (Cost(fresh) > limits_.maxVariableSize) return EFI_OUT_OF_RESOURCES;
  bool nv = stored & EFI_VARIABLE_NON_VOLATILE;
  uint64_t used = Used(nv) - (exists ? Cost(*it) : 0);
  uint64_t limit = nv ? limits_.nonVolatileStorage : limits_.volatileStorage;
  if (used + Cost(fresh) > limit) return EFI_OUT_OF_RESOURCES;

  std::vector<uint8_t> previous;
  if (exists) {
    previous = it->data;
    it->data = fresh.data;
  } else {
    vars_.push_back(fresh);
  }
  if (nv) {
    if (!Flush()) {
      // Keep memory and file consistent: undo.
      auto again = Lookup(name, *guid);
      if (exists)
        again->data = previous;
      else
        vars_.erase(again);
      return EFI_DEVICE_ERROR;
    }
    if (onWrite) onWrite(*Lookup(name, *guid), false);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Nvram::Query(uint32_t attributes, uint64_t* maxStorage, uint64_t* remaining, uint64_t* maxSize) {
  if (!maxStorage || !remaining || !maxSize) return EFI_INVALID_PARAMETER;
  if (!(attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS))) return EFI_INVALID_PARAMETER;
  if (attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  if (attributes & kAuthAttributes) return EFI_UNSUPPORTED;
  bool nv = attributes & EFI_VARIABLE_NON_VOLATILE;
  uint64_t limit = nv ? limits_.nonVolatileStorage : limits_.volatileStorage;
  uint64_t used = Used(nv);
  *maxStorage = limit;
  *remaining = used < limit ? limit - used : 0;
  *maxSize = limits_.maxVariableSize - kHeaderCost;
  return EFI_SUCCESS;
}

bool Nvram::Open(const std::string& path, const std::function<void(Nvram&)>& defaults, std::string* error) {
  path_ = path;
  vars_.clear();
  cmos_.assign(256, 0);
  rtcOffsetSeconds = 0;
  std::ifstream in(path);
  if (!in) {
    if (defaults) defaults(*this);
    // Defaults may have been given volatile by mistake: keep only NV ones.
    std::vector<Variable> keep;
    for (auto& v : vars_)
      if (v.attributes & EFI_VARIABLE_NON_VOLATILE) keep.push_back(v);
    vars_ = keep;
    if (!path.empty() && !Flush()) {
      if (error) *error = "cannot create " + path;
      return false;
    }
    return true;
  }
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "var") {
      std::string guidText, attrText, nameText, dataText;
      words >> guidText >> attrText >> nameText >> dataText;
      Variable v;
      if (!TextToGuid(guidText, &v.guid)) return fail("bad GUID");
      v.attributes = uint32_t(std::strtoul(attrText.c_str(), nullptr, 16));
      v.name = UnescapeName(nameText);
      if (v.name.empty()) return fail("empty name");
      if (!Unhex(dataText, &v.data)) return fail("bad data");
      if (!(v.attributes & EFI_VARIABLE_NON_VOLATILE)) return fail("volatile variable in store");
      vars_.push_back(std::move(v));
    } else if (kind == "cmos") {
      std::string dataText;
      words >> dataText;
      std::vector<uint8_t> bytes;
      if (!Unhex(dataText, &bytes) || bytes.size() != 256) return fail("bad CMOS image");
      cmos_ = bytes;
    } else if (kind == "rtc-offset") {
      words >> rtcOffsetSeconds;
    } else {
      return fail("unknown record '" + kind + "'");
    }
  }
  return true;
}

bool Nvram::Flush() {
  if (path_.empty()) return true;
  std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << "# fwsetup-emu non-volatile store\n";
    out << "cmos " << Hex(cmos_) << "\n";
    out << "rtc-offset " << rtcOffsetSeconds << "\n";
    for (auto& v : vars_) {
      if (!(v.attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
      char attr[16];
      std::snprintf(attr, sizeof attr, "%X", v.attributes);
      out << "var " << GuidToText(v.guid) << " " << attr << " " << EscapeName(v.name) << " "
          << (v.data.empty() ? std::string("-") : Hex(v.data)) << "\n";
    }
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path_.c_str()) == 0;
}

}  // namespace emu
