/*
 * Presents a host folder to emulated firmware as a volume with the Simple File System and File
 * protocols. OpenVolume hands out the root handle, and Open derives further handles from it, with
 * Resolve turning a firmware path into a path below the folder. Each handle is a File owned by its
 * volume and listed in a registry shared by all volumes, which Lookup consults at the start of the
 * File calls. No host descriptor stays open between calls; each operation works on the host path
 * again. used_ tracks the space taken in clusters, so the volume can fill up at its configured
 * size, and extraAttributes_ holds the attribute bits the host has no place for.
 */
#include "platform/emu/storage/host_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/emu/device_path_text.h"

namespace emu::storage {

// One open handle. Two handles on the same file have separate positions and modes, but share the
// contents through the host.
struct HostVolume::File {
  EFI_FILE_PROTOCOL protocol;
  HostVolume* volume = nullptr;
  std::string relative;  // '/'-separated below the folder; empty for the root
  bool directory = false;
  // The mode given at opening; Write, Delete, Flush and SetFileInfo check its write bit.
  uint64_t mode = 0;
  // A byte offset, used by files only; a directory's progress is in next.
  uint64_t position = 0;
  // A directory's entries, taken at the first read after opening or rewinding.
  bool listed = false;
  std::vector<std::string> listing;
  // Index in listing of the entry the next directory read returns.
  size_t next = 0;
  bool changed = false;  // written since the last flush
};

namespace {

const EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;
const EFI_GUID kFsInfoGuid = EFI_FILE_SYSTEM_INFO_ID;
const EFI_GUID kLabelGuid = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

constexpr size_t kMaxNameLength = 255;  // FAT long names
constexpr size_t kMaxLabelLength = 11;

// Every live file handle of every volume: calls on anything else are refused.
std::map<const EFI_FILE_PROTOCOL*, HostVolume::File*>& LiveFiles() {
  // A local static, built at first use, because the protocol's static entry points receive only a
  // pointer and must check it before any volume is known.
  static std::map<const EFI_FILE_PROTOCOL*, HostVolume::File*> files;
  return files;
}

// Folds ASCII letters only, so accented letters that differ in case count as different.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

std::u16string FoldAll(std::u16string s) {
  for (auto& c : s) c = Fold(c);
  return s;
}

// The key for extraAttributes_. Being case-folded, it stays the same when a file is renamed only
// in case.
std::string FoldedKey(const std::string& relative) { return Utf16ToUtf8(FoldAll(Utf8ToUtf16(relative))); }

// Checks one path component. The slash is among the refused characters, so a firmware name cannot
// carry a host separator. Backslash needs no check, since Resolve splits on it, and "." and ".."
// are dealt with before this is called.
bool ValidComponent(const std::u16string& c) {
  if (c.empty() || c.size() > kMaxNameLength) return false;
  for (char16_t ch : c)
    if (ch < 0x20 || std::u16string_view(u"\"*/:<>?|").find(ch) != std::u16string_view::npos) return false;
  return true;
}

// "a/b/c" gives "a/b", and "a" gives the empty string, which is the root.
std::string Parent(const std::string& relative) {
  auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string Leaf(const std::string& relative) {
  auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// True only for regular files and directories. lstat does not follow links, so a symbolic link
// counts as absent, as do sockets and devices.
bool StatEntry(const std::string& host, struct stat* st) {
  if (lstat(host.c_str(), st) != 0) return false;
  return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

// A file without the owner's write permission is read-only (whoever runs
// the emulator, root included).
bool HostWritable(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

EFI_TIME TimeOf(const struct stat& st) {
  // Only whole seconds are used; the host's nanoseconds are dropped.
  EFI_TIME t = TimeFromEpoch(int64_t(st.st_mtim.tv_sec));
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return t;
}

// Answers by the size-probe convention. The size is checked before the buffer, so a call with size
// 0 and a null buffer learns the size it needs.
EFI_STATUS Deliver(const std::vector<uint8_t>& data, UINTN* size, VOID* buffer) {
  if (*size < data.size()) {
    *size = data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, data.data(), data.size());
  *size = data.size();
  return EFI_SUCCESS;
}

void CompleteToken(EFI_FILE_IO_TOKEN* token, EFI_STATUS status) {
  // The status goes in before the signal, as the event's handler may read it at once.
  token->Status = status;
  if (token->Event) Machine::Current().events().Signal(token->Event);
}

}  // namespace

// label_ copies from config_, since the parameter has already been moved from; config_ must
// therefore be declared ahead of label_.
HostVolume::HostVolume(Machine& machine, EFI_HANDLE handle, VolumeConfig config)
    : machine_(machine), handle_(handle), config_(std::move(config)), label_(config_.label) {
  sfs_.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  sfs_.protocol.OpenVolume = OpenVolume;
  sfs_.owner = this;
  // What the folder's files take up now; kept up to date as the firmware writes.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string dir = pending.back();
    pending.pop_back();
    for (const std::string& name : ListDirectory(dir)) {
      std::string rel = Join(dir, name);
      struct stat st;
      if (!StatEntry(HostPath(rel), &st)) continue;
      if (S_ISDIR(st.st_mode)) {
        used_ += config_.clusterSize;
        pending.push_back(rel);
      } else {
        used_ += Clusters(uint64_t(st.st_size)) * config_.clusterSize;
      }
    }
  }
  machine_.handles().Install(&handle_, kEfiSimpleFileSystemProtocolGuid, &sfs_.protocol);
}

HostVolume::~HostVolume() {
  // Handles still open must leave the shared registry, or it would keep pointers to files
  // destroyed along with this volume.
  for (auto& [p, f] : files_) LiveFiles().erase(&f->protocol);
  if (machine_.handles().Lookup(handle_))
    machine_.handles().Uninstall(handle_, kEfiSimpleFileSystemProtocolGuid, &sfs_.protocol);
}

// Rounds up: with 4096-byte clusters, 0 bytes need none, 4096 need one and 4097 need two.
uint64_t HostVolume::Clusters(uint64_t bytes) const { return (bytes + config_.clusterSize - 1) / config_.clusterSize; }

// The folder may hold more than the configured size; without the comparison the unsigned
// subtraction would wrap to a huge free space.
uint64_t HostVolume::FreeSpace() const { return used_ >= config_.size ? 0 : config_.size - used_; }

std::string HostVolume::HostPath(const std::string& relative) const {
  return relative.empty() ? config_.folder : config_.folder + "/" + relative;
}

// Returns the names of files and directories, without the dot entries. A folder that cannot be
// opened gives an empty list, just like an empty one.
std::vector<std::string> HostVolume::ListDirectory(const std::string& relative) const {
  std::vector<std::string> names;
  DIR* d = opendir(HostPath(relative).c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (StatEntry(HostPath(Join(relative, name)), &st)) names.push_back(name);
  }
  closedir(d);
  // The host returns entries in no fixed order. Sorting makes listings repeatable, and the second
  // comparison settles names that differ only in case: "README" comes before "readme", so Resolve
  // picks "README" for either spelling.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string fa = FoldedKey(a), fb = FoldedKey(b);
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

// Turns a backslash path into a '/'-separated path below the folder, using the spelling found on
// the host. From base "efi/tools", "..\Boot\new.txt" climbs to "efi", matches a folder "BOOT", and
// gives "efi/BOOT/new.txt". If that last name is missing the call still succeeds with *exists
// false, so that a caller can create it.
EFI_STATUS HostVolume::Resolve(const std::string& base, const std::u16string& name, std::string* relative, bool* exists,
                               bool* directory) const {
  std::string dir = name.size() && name[0] == u'\\' ? std::string() : base;
  std::vector<std::u16string> parts;
  std::u16string part;
  // The added backslash ends the last component. Empty components are dropped, so doubled or
  // trailing backslashes do no harm, and an empty name means the base itself.
  for (char16_t c : name + u'\\') {
    if (c != u'\\') {
      part += c;
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  *exists = true;
  *directory = true;
  std::string current = dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::u16string& p = parts[i];
    const bool last = i + 1 == parts.size();
    // This comes before the dot cases, so even "file.txt\.." is not found.
    if (!*directory) return EFI_NOT_FOUND;  // a component below a file
    if (p == u".") continue;
    if (p == u"..") {
      if (current.empty()) return EFI_NOT_FOUND;  // nothing above the root
      current = Parent(current);
      continue;
    }
    if (!ValidComponent(p)) return EFI_INVALID_PARAMETER;
    // Match the folder's entries without regard to case.
    std::string match;
    std::u16string folded = FoldAll(p);
    for (const std::string& entry : ListDirectory(current))
      if (FoldAll(Utf8ToUtf16(entry)) == folded) {
        match = entry;
        break;
      }
    if (match.empty()) {
      // Only the last component may be missing; folders on the way are not created.
      if (!last) return EFI_NOT_FOUND;
      *exists = false;
      *directory = false;
      current = Join(current, Utf16ToUtf8(p));
      break;
    }
    current = Join(current, match);
    struct stat st;
    if (!StatEntry(HostPath(current), &st)) return EFI_NOT_FOUND;
    *directory = S_ISDIR(st.st_mode);
  }
  *relative = current;
  return EFI_SUCCESS;
}

// Makes a handle owned by files_ and enters it in the registry. The pointer stays valid until
// Release or the end of the volume.
HostVolume::File* HostVolume::NewFile(const std::string& relative, bool directory, uint64_t mode) {
  auto f = std::make_unique<File>();
  File* raw = f.get();
  EFI_FILE_PROTOCOL& p = raw->protocol;
  p.Revision = EFI_FILE_PROTOCOL_REVISION2;
  p.Open = Open;
  p.Close = Close;
  p.Delete = Delete;
  p.Read = Read;
  p.Write = Write;
  p.GetPosition = GetPosition;
  p.SetPosition = SetPosition;
  p.GetInfo = GetInfo;
  p.SetInfo = SetInfo;
  p.Flush = Flush;
  p.OpenEx = OpenEx;
  p.ReadEx = ReadEx;
  p.WriteEx = WriteEx;
  p.FlushEx = FlushEx;
  raw->volume = this;
  raw->relative = relative;
  raw->directory = directory;
  raw->mode = mode;
  files_[raw] = std::move(f);
  LiveFiles()[&raw->protocol] = raw;
  return raw;
}

// Stamps the time while the path is still at hand, then leaves the registry before files_ destroys
// the object. The caller must not use f afterwards.
void HostVolume::Release(File* f) {
  if (f->changed) Touch(f->relative);
  LiveFiles().erase(&f->protocol);
  files_.erase(f);
}

// Null gives null quietly, while any other pointer not in the registry is reported to the machine
// as a fault. The pointer is only compared, not read, so a closed handle can be looked up.
HostVolume::File* HostVolume::Lookup(EFI_FILE_PROTOCOL* This) {
  auto it = LiveFiles().find(This);
  if (it != LiveFiles().end()) return it->second;
  if (This) Machine::Current().Fault("a File protocol call on a closed or unknown file handle");
  return nullptr;
}

// Read-only comes from the host's permission and is not reported for the root. A stored entry
// replaces the default archive bit, so a file whose archive bit the firmware cleared stays that
// way, while a file with no entry shows it.
uint64_t HostVolume::Attributes(const std::string& relative, bool directory, bool writable) const {
  uint64_t a = directory ? EFI_FILE_DIRECTORY : 0;
  if (!writable && !relative.empty()) a |= EFI_FILE_READ_ONLY;
  auto it = extraAttributes_.find(FoldedKey(relative));
  if (it != extraAttributes_.end())
    a |= it->second;
  else if (!directory)
    a |= EFI_FILE_ARCHIVE;
  return a;
}

void HostVolume::Touch(const std::string& relative) {
  // The firmware's changes carry the emulated clock's time, as on a board.
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(EpochFromTime(machine_.devices().RtcNow()));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // Sets access and modification times alike, on the entry itself and not on a link's target.
  utimensat(AT_FDCWD, HostPath(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

EFI_STATUS HostVolume::EntryInfo(const std::string& relative, const std::u16string& shownName,
                                 std::vector<uint8_t>* out) const {
  struct stat st;
  if (!StatEntry(HostPath(relative), &st)) return EFI_DEVICE_ERROR;
  const bool dir = S_ISDIR(st.st_mode);
  EFI_FILE_INFO info{};
  // The size covers the fixed part, the name and its terminator: "a.txt" adds (5 + 1) * 2 = 12
  // bytes.
  info.Size = SIZE_OF_EFI_FILE_INFO + (shownName.size() + 1) * 2;
  info.FileSize = dir ? 0 : uint64_t(st.st_size);
  info.PhysicalSize = dir ? config_.clusterSize : Clusters(info.FileSize) * config_.clusterSize;
  // The host's modification time stands in for all three.
  info.CreateTime = info.LastAccessTime = info.ModificationTime = TimeOf(st);
  info.Attribute = Attributes(relative, dir, dir || HostWritable(HostPath(relative)));
  // The zero fill supplies the name's terminator, as the copies below leave the last two bytes
  // alone.
  out->assign(size_t(info.Size), 0);
  std::memcpy(out->data(), &info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(out->data() + SIZE_OF_EFI_FILE_INFO, shownName.data(), shownName.size() * 2);
  return EFI_SUCCESS;
}

EFI_STATUS HostVolume::FileInfo(const File& f, std::vector<uint8_t>* out) const {
  return EntryInfo(f.relative, Utf8ToUtf16(Leaf(f.relative)), out);
}

// ---------------------------------------------------------------------------
// Simple File System

EFI_STATUS EFIAPI HostVolume::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root) {
  if (!This || !root) return EFI_INVALID_PARAMETER;
  // The cast needs protocol to be the first member of SfsInterface.
  HostVolume* v = reinterpret_cast<SfsInterface*>(This)->owner;
  struct stat st;
  // stat follows links here, so the configured folder may itself be a link. A folder that has gone
  // looks like a drive without a medium.
  if (stat(v->config_.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return EFI_NO_MEDIA;
  *root = &v->NewFile("", true, EFI_FILE_MODE_READ | (v->config_.readOnly ? 0 : EFI_FILE_MODE_WRITE))->protocol;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// File

EFI_STATUS EFIAPI HostVolume::Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** handle, CHAR16* name, UINT64 mode,
                                   UINT64 attributes) {
  File* f = Lookup(This);
  if (!f || !handle || !name) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  const UINT64 rw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  // Reading, reading with writing, and both with creation are the only modes accepted.
  if (mode != EFI_FILE_MODE_READ && mode != rw && mode != (rw | EFI_FILE_MODE_CREATE)) return EFI_INVALID_PARAMETER;
  const bool create = mode & EFI_FILE_MODE_CREATE;
  if (create && (attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  if ((mode & EFI_FILE_MODE_WRITE) && v->config_.readOnly) return EFI_WRITE_PROTECTED;
  std::u16string text;
  for (size_t i = 0; name[i]; ++i) {
    // Bounds the scan, so a name without a terminator cannot run on indefinitely.
    if (i > 4096) return EFI_INVALID_PARAMETER;
    text += name[i];
  }
  // A relative name starts at this handle's directory; a file handle has none.
  if (!f->directory && !(text.size() && text[0] == u'\\')) return EFI_NOT_FOUND;
  std::string relative;
  bool exists = false, directory = false;
  // For a file handle only names with a leading backslash get this far, and Resolve ignores the
  // base for those.
  EFI_STATUS s = v->Resolve(f->directory ? f->relative : Parent(f->relative), text, &relative, &exists, &directory);
  if (EFI_ERROR(s)) return s;
  if (exists) {
    // Creating something that exists opens it instead, and the attributes passed in are not
    // applied. Without the directory attribute, an existing directory is opened too.
    if (create && (attributes & EFI_FILE_DIRECTORY) && !directory)
      return EFI_ACCESS_DENIED;  // a file stands where a directory was asked for
    if ((mode & EFI_FILE_MODE_WRITE) && !directory && !HostWritable(v->HostPath(relative)))
      return EFI_ACCESS_DENIED;  // read-only
    *handle = &v->NewFile(relative, directory, mode)->protocol;
    return EFI_SUCCESS;
  }
  if (!create) return EFI_NOT_FOUND;
  const bool makeDirectory = attributes & EFI_FILE_DIRECTORY;
  // Only a directory takes a cluster at creation; an empty file takes none, so it can be made on a
  // full volume.
  if (v->FreeSpace() < v->config_.clusterSize && makeDirectory) return EFI_VOLUME_FULL;
  const std::string host = v->HostPath(relative);
  if (makeDirectory) {
    if (mkdir(host.c_str(), 0755) != 0) return EFI_DEVICE_ERROR;
    v->used_ += v->config_.clusterSize;
  } else {
    // O_EXCL makes the call fail if the name is taken after all, for instance by a symbolic link,
    // which Resolve treats as absent.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) return EFI_DEVICE_ERROR;
    close(fd);
  }
  // Read-only is not stored here, since the host's permission bits carry it.
  uint64_t extra = attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
  if (!makeDirectory) extra |= EFI_FILE_ARCHIVE;
  v->extraAttributes_[FoldedKey(relative)] = extra;
  v->Touch(relative);
  File* nf = v->NewFile(relative, makeDirectory, mode);
  // Made read-only, the file is still open for writing through this handle.
  if ((attributes & EFI_FILE_READ_ONLY) && !makeDirectory) chmod(host.c_str(), 0444);
  *handle = &nf->protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::Close(EFI_FILE_PROTOCOL* This) {
  File* f = Lookup(This);
  if (!f) return EFI_INVALID_PARAMETER;
  f->volume->Release(f);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::Delete(EFI_FILE_PROTOCOL* This) {
  File* f = Lookup(This);
  if (!f) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  // Copied out first, because Release destroys f.
  const std::string relative = f->relative;
  const bool directory = f->directory;
  const bool writable = f->mode & EFI_FILE_MODE_WRITE;
  v->Release(f);  // the handle is closed whatever happens
  if (relative.empty() || !writable || v->config_.readOnly) return EFI_WARN_DELETE_FAILURE;
  const std::string host = v->HostPath(relative);
  // The size must be read before unlink, as it tells how much space to give back.
  struct stat st;
  if (!StatEntry(host, &st)) return EFI_WARN_DELETE_FAILURE;
  if (directory) {
    if (!v->ListDirectory(relative).empty() || rmdir(host.c_str()) != 0) return EFI_WARN_DELETE_FAILURE;
    // The min keeps used_ from wrapping below zero if the host folder was changed behind the
    // emulator's back.
    v->used_ -= std::min<uint64_t>(v->used_, v->config_.clusterSize);
  } else {
    if (!HostWritable(host) || unlink(host.c_str()) != 0) return EFI_WARN_DELETE_FAILURE;
    v->used_ -= std::min<uint64_t>(v->used_, v->Clusters(uint64_t(st.st_size)) * v->config_.clusterSize);
  }
  // Otherwise a later file of the same name would inherit these attributes.
  v->extraAttributes_.erase(FoldedKey(relative));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::Read(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
  File* f = Lookup(This);
  if (!f || !size) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  // Each read of a directory returns one entry as a file information record, and size 0 marks the
  // end. The names come from one snapshot, but each entry's details are fetched when it is read.
  if (f->directory) {
    if (!f->listed) {
      f->listing.clear();
      // The root has no "." and ".." entries.
      if (!f->relative.empty()) {
        f->listing.push_back(".");
        f->listing.push_back("..");
      }
      for (auto& n : v->ListDirectory(f->relative)) f->listing.push_back(n);
      f->listed = true;
      f->next = 0;
    }
    for (; f->next < f->listing.size(); ++f->next) {
      const std::string& name = f->listing[f->next];
      std::string relative = name == "." ? f->relative : name == ".." ? Parent(f->relative) : Join(f->relative, name);
      std::vector<uint8_t> info;
      if (EFI_ERROR(v->EntryInfo(relative, Utf8ToUtf16(name), &info))) continue;  // gone since
      EFI_STATUS s = Deliver(info, size, buffer);
      // Advances only on success, so a caller told its buffer is too small gets the same entry
      // when it retries with a larger one.
      if (s == EFI_SUCCESS) ++f->next;
      return s;
    }
    *size = 0;
    return EFI_SUCCESS;
  }
  if (*size && !buffer) return EFI_INVALID_PARAMETER;
  struct stat st;
  const std::string host = v->HostPath(f->relative);
  if (!StatEntry(host, &st)) return EFI_DEVICE_ERROR;
  const uint64_t fileSize = uint64_t(st.st_size);
  // Reading exactly at the end succeeds with 0 bytes; only a position beyond it is an error. With
  // 10 bytes in the file and the position at 8, a request for 5 returns 2.
  if (f->position > fileSize) return EFI_DEVICE_ERROR;
  UINTN n = UINTN(std::min<uint64_t>(*size, fileSize - f->position));
  if (n) {
    int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return EFI_DEVICE_ERROR;
    ssize_t got = pread(fd, buffer, n, off_t(f->position));
    close(fd);
    if (got < 0) return EFI_DEVICE_ERROR;
    n = UINTN(got);
  }
  f->position += n;
  *size = n;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::Write(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
  File* f = Lookup(This);
  if (!f || !size) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  if (f->directory) return EFI_UNSUPPORTED;
  if (v->config_.readOnly) return EFI_WRITE_PROTECTED;
  if (!(f->mode & EFI_FILE_MODE_WRITE)) return EFI_ACCESS_DENIED;
  if (*size && !buffer) return EFI_INVALID_PARAMETER;
  const std::string host = v->HostPath(f->relative);
  struct stat st;
  if (!StatEntry(host, &st)) return EFI_DEVICE_ERROR;
  const uint64_t oldSize = uint64_t(st.st_size);
  // Keeps the sum below from wrapping around.
  if (*size > UINT64_MAX - f->position) return EFI_INVALID_PARAMETER;
  const uint64_t newSize = std::max(oldSize, f->position + *size);
  // Charges only for new clusters: with 4096-byte clusters, adding 200 bytes at the end of a
  // 4000-byte file goes from one cluster to two, so 4096. newSize is never below oldSize, so the
  // difference cannot wrap, and a gap left by seeking past the end is charged too.
  const uint64_t grow = (v->Clusters(newSize) - v->Clusters(oldSize)) * v->config_.clusterSize;
  // A write that does not fit stores nothing, not even the part that would fit.
  if (grow > v->FreeSpace()) {
    *size = 0;
    return EFI_VOLUME_FULL;
  }
  if (*size) {
    // The file was opened for writing; its permission may have changed since.
    int fd = open(host.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
      // Write permission is lent just long enough to open the file. The descriptor keeps its
      // access after the old permission is put back.
      chmod(host.c_str(), st.st_mode | S_IWUSR);
      fd = open(host.c_str(), O_WRONLY | O_NOFOLLOW);
      chmod(host.c_str(), st.st_mode);
    }
    if (fd < 0) return EFI_DEVICE_ERROR;
    ssize_t put = pwrite(fd, buffer, *size, off_t(f->position));
    close(fd);
    if (put < 0 || UINTN(put) != *size) return EFI_DEVICE_ERROR;
  }
  v->used_ += grow;
  f->position += *size;
  f->changed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::GetPosition(EFI_FILE_PROTOCOL* This, UINT64* position) {
  File* f = Lookup(This);
  if (!f || !position) return EFI_INVALID_PARAMETER;
  if (f->directory) return EFI_UNSUPPORTED;
  *position = f->position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::SetPosition(EFI_FILE_PROTOCOL* This, UINT64 position) {
  File* f = Lookup(This);
  if (!f) return EFI_INVALID_PARAMETER;
  if (f->directory) {
    // A directory can only be rewound.
    if (position != 0) return EFI_UNSUPPORTED;
    f->listed = false;  // the next read starts over with a fresh listing
    return EFI_SUCCESS;
  }
  // The largest value means the end of the file. Other positions are taken as they are, even past
  // the end, where Read fails and Write extends the file.
  if (position == UINT64_MAX) {
    struct stat st;
    if (!StatEntry(f->volume->HostPath(f->relative), &st)) return EFI_DEVICE_ERROR;
    position = uint64_t(st.st_size);
  }
  f->position = position;
  return EFI_SUCCESS;
}

// Builds the whole reply first, so Deliver can report the exact size needed for all three kinds of
// information.
EFI_STATUS EFIAPI HostVolume::GetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* type, UINTN* size, VOID* buffer) {
  File* f = Lookup(This);
  if (!f || !type || !size) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  std::vector<uint8_t> out;
  if (*type == kFileInfoGuid) {
    EFI_STATUS s = v->FileInfo(*f, &out);
    if (EFI_ERROR(s)) return s;
  } else if (*type == kFsInfoGuid) {
    EFI_FILE_SYSTEM_INFO info{};
    info.Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (v->label_.size() + 1) * 2;
    info.ReadOnly = v->config_.readOnly;
    info.VolumeSize = v->config_.size;
    info.FreeSpace = v->FreeSpace();
    info.BlockSize = v->config_.clusterSize;
    out.assign(size_t(info.Size), 0);
    std::memcpy(out.data(), &info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
    std::memcpy(out.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, v->label_.data(), v->label_.size() * 2);
  } else if (*type == kLabelGuid) {
    out.assign((v->label_.size() + 1) * 2, 0);
    std::memcpy(out.data(), v->label_.data(), v->label_.size() * 2);
  } else {
    return EFI_UNSUPPORTED;
  }
  return Deliver(out, size, buffer);
}

// maxChars counts 16-bit units and must include the terminator: 5 units without a zero are
// refused. An empty label is accepted. The label changes in memory only, not in the folder.
EFI_STATUS HostVolume::SetLabel(const char16_t* text, size_t maxChars) {
  std::u16string label;
  size_t i = 0;
  for (; i < maxChars && text[i]; ++i) label += text[i];
  if (i == maxChars) return EFI_BAD_BUFFER_SIZE;  // not terminated inside the buffer
  if (label.size() > kMaxLabelLength) return EFI_INVALID_PARAMETER;
  for (char16_t c : label)
    if (c < 0x20 || std::u16string_view(u"\"*+,./:;<=>?[\\]|").find(c) != std::u16string_view::npos)
      return EFI_INVALID_PARAMETER;
  label_ = label;
  return EFI_SUCCESS;
}

// Checks the request as a whole, then applies size, name, attributes and time in that order. The
// later steps need the new path, and the time goes last because changing the size alters it on the
// host.
EFI_STATUS HostVolume::SetFileInfo(File& f, const uint8_t* data, size_t size) {
  if (size < SIZE_OF_EFI_FILE_INFO + 2) return EFI_BAD_BUFFER_SIZE;
  EFI_FILE_INFO info;
  std::memcpy(&info, data, SIZE_OF_EFI_FILE_INFO);
  // The record states its own length, which must lie within the buffer and have room for at least
  // a terminator.
  if (info.Size < SIZE_OF_EFI_FILE_INFO + 2 || info.Size > size) return EFI_BAD_BUFFER_SIZE;
  std::u16string name;
  size_t off = SIZE_OF_EFI_FILE_INFO;
  for (;; off += 2) {
    if (off + 2 > info.Size) return EFI_BAD_BUFFER_SIZE;  // the name is not terminated
    // Put together from bytes, low byte first, so the buffer need not be aligned.
    char16_t c = char16_t(data[off] | (data[off + 1] << 8));
    if (!c) break;
    name += c;
  }
  if (info.Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  if (config_.readOnly) return EFI_WRITE_PROTECTED;
  const std::string host = HostPath(f.relative);
  struct stat st;
  if (!StatEntry(host, &st)) return EFI_DEVICE_ERROR;
  if (!(f.mode & EFI_FILE_MODE_WRITE)) {
    // Opened for reading, a file may change its attributes and nothing else
    // (this is how a read-only file becomes writable again).
    const EFI_TIME now = TimeOf(st);
    const bool sameName = name.empty() || name == Utf8ToUtf16(Leaf(f.relative));
    const bool sameSize = f.directory || info.FileSize == uint64_t(st.st_size);
    // A year of zero means the time is to be left alone. Otherwise whole seconds are compared, as
    // the record was built without nanoseconds.
    const bool sameTime = !info.ModificationTime.Year || EpochFromTime(info.ModificationTime) == EpochFromTime(now);
    if (!sameName || !sameSize || !sameTime) return EFI_ACCESS_DENIED;
  }
  const uint64_t current = Attributes(f.relative, f.directory, f.directory || HostWritable(host));
  // The XOR leaves the bits that differ; a file cannot become a directory or the reverse.
  if ((info.Attribute ^ current) & EFI_FILE_DIRECTORY) return EFI_ACCESS_DENIED;
  if (f.relative.empty()) {
    // The root has no name, size or attributes to change.
    if (!name.empty() || info.Attribute != current) return EFI_ACCESS_DENIED;
    return EFI_SUCCESS;
  }
  if (f.directory && info.FileSize != 0) return EFI_ACCESS_DENIED;
  // Work out the new name before changing anything.
  std::string target = f.relative;
  // The name is resolved from the parent folder and may hold backslashes, so this can also move
  // the file. A change of case takes the other branch, because Resolve would find the file itself
  // and report the name as taken.
  if (!name.empty() && FoldAll(name) != FoldAll(Utf8ToUtf16(Leaf(f.relative)))) {
    bool exists = false, directory = false;
    std::string resolved;
    EFI_STATUS s = Resolve(Parent(f.relative), name, &resolved, &exists, &directory);
    if (EFI_ERROR(s)) return s;
    if (exists) return EFI_ACCESS_DENIED;
    target = resolved;
  } else if (!name.empty() && name != Utf8ToUtf16(Leaf(f.relative))) {
    target = Join(Parent(f.relative), Utf16ToUtf8(name));  // a change of case only
  }
  // The added slashes make whole components match: moving "a" to "a/b" is refused, while "ab" is
  // allowed.
  if (f.directory && (target + "/").rfind(f.relative + "/", 0) == 0 && target != f.relative)
    return EFI_ACCESS_DENIED;  // into itself
  // The size of a file.
  if (!f.directory && info.FileSize != uint64_t(st.st_size)) {
    uint64_t oldClusters = Clusters(uint64_t(st.st_size)), newClusters = Clusters(info.FileSize);
    if (newClusters > oldClusters && (newClusters - oldClusters) * config_.clusterSize > FreeSpace())
      return EFI_VOLUME_FULL;
    if (truncate(host.c_str(), off_t(info.FileSize)) != 0) return EFI_DEVICE_ERROR;
    // Gives back the old clusters, then charges the new ones. With 4096-byte clusters, growing
    // from one to three takes used_ from 12288 to 20480.
    used_ = used_ - std::min(used_, oldClusters * config_.clusterSize) + newClusters * config_.clusterSize;
    f.changed = true;
  }
  if (target != f.relative) {
    if (rename(host.c_str(), HostPath(target).c_str()) != 0) return EFI_DEVICE_ERROR;
    auto it = extraAttributes_.find(FoldedKey(f.relative));
    if (it != extraAttributes_.end()) {
      uint64_t a = it->second;
      // Dropping the old key keeps a later file of the old name from picking up these attributes.
      // The value is saved first because erase ends the iterator's life.
      extraAttributes_.erase(it);
      extraAttributes_[FoldedKey(target)] = a;
    }
    // Later calls through this handle must follow the file to its new path.
    f.relative = target;
  }
  const std::string newHost = HostPath(f.relative);
  extraAttributes_[FoldedKey(f.relative)] = info.Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
  if (!f.directory) {
    mode_t m = st.st_mode & 07777;
    // Read-only clears all three write bits, but undoing it restores only the owner's, the one
    // HostWritable looks at: 0666 becomes 0444, then 0644.
    m = (info.Attribute & EFI_FILE_READ_ONLY) ? (m & ~mode_t(0222)) : (m | S_IWUSR);
    chmod(newHost.c_str(), m);
  }
  if (info.ModificationTime.Year && ValidTime(info.ModificationTime)) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(EpochFromTime(info.ModificationTime));
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, newHost.c_str(), times, AT_SYMLINK_NOFOLLOW);
    f.changed = false;  // the time given wins over the time of the change
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::SetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* type, UINTN size, VOID* buffer) {
  File* f = Lookup(This);
  if (!f || !type || !buffer) return EFI_INVALID_PARAMETER;
  HostVolume* v = f->volume;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  if (*type == kFileInfoGuid) return v->SetFileInfo(*f, data, size);
  if (*type == kFsInfoGuid || *type == kLabelGuid) {
    // In file system information the label follows the fixed fields, which are ignored here; in
    // the label form it starts at once.
    const size_t at = *type == kFsInfoGuid ? SIZE_OF_EFI_FILE_SYSTEM_INFO : 0;
    if (size < at + 2) return EFI_BAD_BUFFER_SIZE;
    if (v->config_.readOnly) return EFI_WRITE_PROTECTED;
    // An odd last byte is dropped. The size check above leaves at least one unit for SetLabel to
    // look at.
    std::vector<char16_t> text((size - at) / 2);
    std::memcpy(text.data(), data + at, text.size() * 2);
    return v->SetLabel(text.data(), text.size());
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostVolume::Flush(EFI_FILE_PROTOCOL* This) {
  File* f = Lookup(This);
  if (!f) return EFI_INVALID_PARAMETER;
  if (f->directory) return EFI_SUCCESS;
  if (f->volume->config_.readOnly) return EFI_WRITE_PROTECTED;
  if (!(f->mode & EFI_FILE_MODE_WRITE)) return EFI_ACCESS_DENIED;
  // Write has already passed the data to the host, so only the time stamp is left to do.
  if (f->changed) f->volume->Touch(f->relative);
  f->changed = false;
  return EFI_SUCCESS;
}

// The token forms complete at once and signal the token's event.

EFI_STATUS EFIAPI HostVolume::OpenEx(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** handle, CHAR16* name, UINT64 mode,
                                     UINT64 attributes, EFI_FILE_IO_TOKEN* token) {
  if (!token) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = Open(This, handle, name, mode, attributes);
  // Bad arguments are returned directly, without touching the token or signalling. Other outcomes
  // go into the token while the call itself returns success, so a caller must look at the token's
  // Status.
  if (s == EFI_INVALID_PARAMETER) return s;
  CompleteToken(token, s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::ReadEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token) {
  if (!token) return EFI_INVALID_PARAMETER;
  // Read updates the token's BufferSize in place, so it holds the bytes read, or the size needed
  // for a directory entry.
  EFI_STATUS s = Read(This, &token->BufferSize, token->Buffer);
  if (s == EFI_INVALID_PARAMETER) return s;
  CompleteToken(token, s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::WriteEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token) {
  if (!token) return EFI_INVALID_PARAMETER;
  // If the volume is full, BufferSize comes back as 0 and the token carries the error.
  EFI_STATUS s = Write(This, &token->BufferSize, token->Buffer);
  if (s == EFI_INVALID_PARAMETER) return s;
  CompleteToken(token, s);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostVolume::FlushEx(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* token) {
  if (!token) return EFI_INVALID_PARAMETER;
  // Follows the same rule: a refusal such as write protection reaches the caller through the
  // token.
  EFI_STATUS s = Flush(This);
  if (s == EFI_INVALID_PARAMETER) return s;
  CompleteToken(token, s);
  return EFI_SUCCESS;
}

}  // namespace emu::storage
