/*
 * Keeps firmware variables in one ordered list and writes changes of the non-volatile ones through
 * to a host file. Open resets the store, loads the file or creates it from defaults, and leaves
 * the store closed if that fails. Set validates the attributes, checks limits and injected faults,
 * changes the list in memory, then calls Flush and undoes the change if the file cannot be
 * replaced. Volatile variables share the list but have their own storage limit, and setting one
 * does not write the file. Once atRuntime is set, Get and GetNextName hide variables without
 * runtime access.
 */
#include "platform/emu/nvram.h"

#include <cstring>

#include "platform/emu/device_path_text.h"

namespace emu {

namespace {
// The authenticated bits count as known so that they reach the later check and get
// EFI_UNSUPPORTED; bits outside this mask get EFI_INVALID_PARAMETER.
constexpr uint32_t kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                      EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                      EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE |
                                      EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr uint32_t kAuthAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                     EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                     EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr uint64_t kHeaderCost = 60;
// Far more text than any store within the limits needs; a bigger file is
// refused before it is read.
constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;

size_t NameLength(const CHAR16* name) {
  size_t n = 0;
  while (name[n]) ++n;
  return n;
}
}  // namespace

Nvram::Nvram() : cmos_(256, 0) {}

// The name counts two bytes per unit plus its terminator. "Boot0000" with 100 bytes of data costs
// 60 + 18 + 100 = 178.
uint64_t Nvram::Cost(const Variable& v) { return kHeaderCost + (v.name.size() + 1) * 2 + v.data.size(); }

uint64_t Nvram::Used(bool nonVolatile) const {
  uint64_t total = 0;
  for (auto& v : vars_)
    if (bool(v.attributes & EFI_VARIABLE_NON_VOLATILE) == nonVolatile) total += Cost(v);
  return total;
}

// The name must be terminated. Comparing lengths first keeps memcmp within both names. The
// iterator may not survive an insertion or erase in vars_, which is why Set looks a variable up
// again after changing the list.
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

// Works on memory alone: no limit is checked, no callback runs and nothing is written to the file.
bool Nvram::Put(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                const std::vector<uint8_t>& data) {
  if (name.empty() || name.find(u'\0') != std::u16string::npos) return false;
  for (auto& v : vars_)
    if (GuidEqual(v.guid, guid) && v.name == name) {
      v.attributes = attributes;
      v.data = data;
      return true;
    }
  vars_.push_back(Variable{name, guid, attributes, data});
  return true;
}

// A size of 0 with a null buffer asks for the size: 10 bytes of data give EFI_BUFFER_TOO_SMALL
// with *size set to 10, and the attributes are filled in as well. Null data with a large enough
// size is refused unless the variable is empty.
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

// Walks vars_ in list order, starting from an empty name; the caller passes back the last name and
// GUID to get the next. When the buffer is too small, both stay unchanged, so the call can be
// repeated with a larger one.
EFI_STATUS Nvram::GetNextName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  if (!nameSize || !name || !guid) return EFI_INVALID_PARAMETER;
  // The given name must be terminated within the given buffer size.
  size_t units = *nameSize / 2, len = 0;
  while (len < units && name[len]) ++len;
  // A size of 8 is 4 units, so "Boot" without its terminator fills it and is refused. A size of 0
  // or 1 is refused as well, having no room for a terminator.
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
  // Empty data deletes, unless appending; so do attributes without boot or runtime access, even
  // when data is given.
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
    if (nv) {
      std::string fault = InjectedFault(0);
      if (!fault.empty()) {
        if (onFault) onFault(gone.name, fault);
        return EFI_DEVICE_ERROR;
      }
    }
    // erase returns the position after the gap; inserting there puts the variable back where it
    // was and keeps the order GetNextName walks.
    auto place = vars_.erase(it);
    if (nv) {
      if (!Flush()) {
        // The file still holds it: so does the store, in its place.
        vars_.insert(place, std::move(gone));
        return EFI_DEVICE_ERROR;
      }
      ++nvWrites_;
      if (onWrite) onWrite(gone, true);
    }
    return EFI_SUCCESS;
  }

  // Attributes are fixed while a variable exists; to change them it has to be deleted first. This
  // also means that the old and new copies count against the same storage limit below.
  if (exists && it->attributes != stored) return EFI_INVALID_PARAMETER;
  if (exists && atRuntime && !(it->attributes & EFI_VARIABLE_RUNTIME_ACCESS)) return EFI_INVALID_PARAMETER;
  if (append && exists && size == 0) return EFI_SUCCESS;

  Variable fresh{std::u16string(name, NameLength(name)), *guid, stored, {}};
  if (append && exists) fresh.data = it->data;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  fresh.data.insert(fresh.data.end(), bytes, bytes + size);
  if (Cost(fresh) > limits_.maxVariableSize) return EFI_OUT_OF_RESOURCES;
  bool nv = stored & EFI_VARIABLE_NON_VOLATILE;
  // A replaced variable gives its bytes back first. With 1000 used, an old copy of 178 and a new
  // one of 278, 822 + 278 = 1100 is held against the limit.
  uint64_t used = Used(nv) - (exists ? Cost(*it) : 0);
  uint64_t limit = nv ? limits_.nonVolatileStorage : limits_.volatileStorage;
  if (used + Cost(fresh) > limit) return EFI_OUT_OF_RESOURCES;
  if (nv) {
    std::string fault = InjectedFault(Cost(fresh));
    if (!fault.empty()) {
      if (onFault) onFault(fresh.name, fault);
      return fault.compare(0, 10, "store-full") == 0 ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
    }
  }

  std::vector<uint8_t> previous;
  if (exists) {
    previous = it->data;
    // Replaced in place to keep its position and attributes, so an undo needs only the old data.
    // The push_back below may move the list and leave the iterator dangling, hence the fresh
    // lookups after it.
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
    ++nvWrites_;
    if (onWrite) onWrite(*Lookup(name, *guid), false);
  }
  return EFI_SUCCESS;
}

std::string Nvram::InjectedFault(uint64_t needed) const {
  // With failAfterWrites at 2, the first two writes succeed and the third is refused, since the
  // count is then 2.
  if (faults_.failAfterWrites >= 0 && nvWrites_ >= uint64_t(faults_.failAfterWrites))
    return "after-writes " + std::to_string(faults_.failAfterWrites);
  // The old copy is still counted in Used: with a limit of 1000 and 900 in use, a replacement
  // costing 150 fails at 1050, however large the old copy is.
  if (faults_.failPastBytes && needed && Used(true) + needed > faults_.failPastBytes)
    return "store-full " + std::to_string(faults_.failPastBytes);
  return "";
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
  // Remaining is held at 0 when more is used than allowed, which Put can bring about, since the
  // unsigned subtraction would wrap. The largest size leaves out only the header cost, so the name
  // still comes off it: 65536 - 60 = 65476 by default.
  uint64_t used = Used(nv);
  *maxStorage = limit;
  *remaining = used < limit ? limit - used : 0;
  *maxSize = limits_.maxVariableSize - kHeaderCost;
  return EFI_SUCCESS;
}

bool Nvram::Open(const std::string& path, const std::function<void(Nvram&)>& defaults, FileProblem* problem,
                 HostFileLock* lock) {
  path_ = path;
  file_.clear();
  open_ = false;
  vars_.clear();
  cmos_.assign(kCmosBytes, 0);
  rtcOffsetSeconds = 0;
  if (!path.empty()) return OpenFile(path, defaults, problem, lock);
  // The store is still closed while the defaults run, so the callback has to use Put: a
  // non-volatile Set would fail in Flush and be undone.
  if (defaults) defaults(*this);
  open_ = true;
  return true;
}

bool Nvram::OpenFile(const std::string& path, const std::function<void(Nvram&)>& defaults, FileProblem* problem,
                     HostFileLock* lock) {
  auto refuse = [&](const std::string& message) {
    if (problem) *problem = FileProblem{FileFailure::Unusable, message};
    return false;
  };
  std::string target;
  // Replacing the link itself would cut it off from its target, so the target is what gets
  // checked, locked and written from here on.
  if (!ResolveLinks(path, &target, problem)) return false;
  PathKind kind = KindOf(target);
  if (kind != PathKind::Missing && kind != PathKind::Regular)
    return refuse(path + " is " + KindName(kind) + ": the NVRAM store is a regular file");
  // The lock keeps a second run from writing meanwhile; reading needs none
  // (the file is only ever replaced whole), so a store refused for its
  // content is left alone, lock file and all.
  if (kind == PathKind::Missing) {
    if (!CheckWritable(target, problem)) return false;
    if (lock && !lock->Acquire(target + ".lock", problem)) return false;
    if (defaults) defaults(*this);
    // Defaults may have been given volatile by mistake: keep only NV ones.
    std::vector<Variable> keep;
    for (auto& v : vars_)
      if (v.attributes & EFI_VARIABLE_NON_VOLATILE) keep.push_back(v);
    vars_ = keep;
    file_ = target;
    open_ = true;
    FileProblem written;
    if (!ReplaceHostFile(file_, FormatStore(vars_, cmos_, rtcOffsetSeconds), &written)) {
      open_ = false;
      vars_.clear();
      if (problem) *problem = written;
      return false;
    }
    return true;
  }
  std::string text;
  if (!ReadHostFile(target, &text, problem, kMaxFileBytes)) return false;
  StoreContent content;
  std::string error;
  if (!ParseStore(text, path, &content, &error)) return refuse(error);
  if (!CheckWritable(target, problem)) {
    if (problem) problem->message += ": the NVRAM store must be writable";
    return false;
  }
  vars_ = std::move(content.variables);
  cmos_ = std::move(content.cmos);
  rtcOffsetSeconds = content.rtcOffsetSeconds;
  // CheckLimits reads vars_, so the variables are loaded before they are known to be acceptable
  // and dropped again on failure. open_ is still false here, so Flush would refuse to write them.
  if (!CheckLimits(content.lines, problem) || (lock && !lock->Acquire(target + ".lock", problem))) {
    vars_.clear();
    return false;
  }
  RemoveStaleTemporaries(target);
  file_ = target;
  open_ = true;
  return true;
}

// lines[i] has to be the file line of vars_[i], so this must run while vars_ is still in the order
// it was parsed.
bool Nvram::CheckLimits(const std::vector<int>& lines, FileProblem* problem) const {
  auto refuse = [&](const std::string& message) {
    if (problem) *problem = FileProblem{FileFailure::Unusable, message};
    return false;
  };
  for (size_t i = 0; i < vars_.size(); ++i)
    if (Cost(vars_[i]) > limits_.maxVariableSize)
      return refuse(path_ + ":" + std::to_string(lines[i]) + ": variable " + Utf16ToUtf8(vars_[i].name) + " takes " +
                    std::to_string(Cost(vars_[i])) + " bytes, more than the " +
                    std::to_string(limits_.maxVariableSize) + " the board's NVRAM allows one variable");
  if (Used(true) > limits_.nonVolatileStorage)
    return refuse(path_ + ": the variables take " + std::to_string(Used(true)) + " bytes, more than the board's " +
                  std::to_string(limits_.nonVolatileStorage) + " bytes of NVRAM");
  return true;
}

// An open store without a file lives in memory, so there is nothing to write and the call
// succeeds. A closed store fails instead, which makes Set undo its change.
bool Nvram::Flush() {
  if (!open_) {
    if (onWriteFailed) onWriteFailed("the store did not open: " + path_ + " is left as it is");
    return false;
  }
  if (file_.empty()) return true;
  FileProblem problem;
  if (ReplaceHostFile(file_, FormatStore(vars_, cmos_, rtcOffsetSeconds), &problem)) return true;
  if (onWriteFailed) onWriteFailed(problem.message);
  return false;
}

}  // namespace emu
