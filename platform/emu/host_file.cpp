/*
 * Wraps POSIX file calls so that each failure becomes a FileProblem and a false result. Readers
 * open first and then examine the open descriptor, so the file checked is the file read. Writers
 * never touch the old content: the new text goes to a temporary file that is renamed into place.
 * The name of that file carries the process id, which the cleanup later uses to tell leftovers
 * from work in progress. As a rename would replace a symbolic link itself, resolve links before
 * replacing a file.
 */
#include "platform/emu/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace emu {

namespace {

// Returns false in every case so that callers can return its result directly; `problem` may be
// null when the reason is not wanted.
bool Fail(FileProblem* problem, FileFailure failure, const std::string& message) {
  if (problem) *problem = FileProblem{failure, message};
  return false;
}

// errno after a failed call on `path`: the path's fault or the host's.
bool FailErrno(FileProblem* problem, const std::string& action, const std::string& path, int error) {
  // The listed errors stem from the path or its permissions. Others, such as ENOSPC or EIO, count
  // as the host's failure.
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENOENT:
    case ELOOP:
    case ENAMETOOLONG:
    case ENXIO:
    case ETXTBSY:
      return Fail(problem, FileFailure::Unusable, "cannot " + action + " " + path + ": " + std::strerror(error));
    default: return Fail(problem, FileFailure::Io, "cannot " + action + " " + path + ": " + std::strerror(error));
  }
}

PathKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::Regular;
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISFIFO(mode)) return PathKind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return PathKind::Device;
  return PathKind::Other;
}

// "nvram" gives ".", "/nvram" gives "/" and "a/b/nvram" gives "a/b", so the result can always be
// opened as a folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files of ReplaceHostFile: "<name>.tmp-<pid>-XXXXXX".
std::string TemporaryPrefix(const std::string& path) { return BaseName(path) + ".tmp-"; }

// write may take only part of the data, so the loop goes on from where it stopped and retries
// after a signal. On false, errno still tells why.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// umask can only be read by setting it, so the old value is put back at once.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

PathKind KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return KindOfMode(st.st_mode);
  // stat fails alike for an absent path and for a link to nothing; lstat looks at the link itself
  // and tells them apart.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return PathKind::DanglingLink;
  return PathKind::Missing;
}

const char* KindName(PathKind kind) {
  switch (kind) {
    case PathKind::Missing: return "missing";
    case PathKind::DanglingLink: return "a symbolic link to nothing";
    case PathKind::Regular: return "a file";
    case PathKind::Directory: return "a folder";
    case PathKind::Fifo: return "a FIFO";
    case PathKind::Device: return "a device node";
    case PathKind::Other: return "no regular file";
  }
  return "?";
}

namespace {
template <class Bytes>
bool ReadInto(const std::string& path, Bytes* out, FileProblem* problem, size_t maxBytes, bool regularOnly) {
  out->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer before the type
  // check below refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return FailErrno(problem, "read", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    int e = errno;
    close(fd);
    return FailErrno(problem, "read", path, e);
  }
  PathKind kind = KindOfMode(st.st_mode);
  if (kind == PathKind::Directory || (regularOnly && kind != PathKind::Regular)) {
    close(fd);
    return Fail(problem, FileFailure::Unusable, path + " is " + KindName(kind) + ", not a file");
  }
  // Refuses an oversized file before reading any of it. Pipes and devices have no meaningful size
  // here and are left to the check in the loop.
  if (kind == PathKind::Regular && uint64_t(st.st_size) > maxBytes) {
    close(fd);
    return Fail(problem, FileFailure::Unusable, path + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  if (kind == PathKind::Regular) out->reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      out->clear();
      return FailErrno(problem, "read", path, e);
    }
    if (n == 0) break;
    // Checked again while reading, since a file can grow after fstat and a pipe has no size known
    // beforehand.
    if (out->size() + size_t(n) > maxBytes) {
      close(fd);
      out->clear();
      return Fail(problem, FileFailure::Unusable, path + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    out->insert(out->end(), buf, buf + n);
  }
  close(fd);
  return true;
}
}  // namespace

bool ReadHostFile(const std::string& path, std::string* out, FileProblem* problem, size_t maxBytes, bool regularOnly) {
  return ReadInto(path, out, problem, maxBytes, regularOnly);
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>* out, FileProblem* problem, size_t maxBytes,
                  bool regularOnly) {
  return ReadInto(path, out, problem, maxBytes, regularOnly);
}

bool CheckReadableFile(const std::string& path, uint64_t* size, FileProblem* problem) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FailErrno(problem, "read", path, errno);
  struct stat st;
  // Takes errno before close can change it; the value is used only when fstat failed.
  int result = fstat(fd, &st), error = errno;
  close(fd);
  if (result != 0) return FailErrno(problem, "read", path, error);
  if (!S_ISREG(st.st_mode))
    return Fail(problem, FileFailure::Unusable, path + " is " + KindName(KindOfMode(st.st_mode)) + ", not a file");
  *size = uint64_t(st.st_size);
  return true;
}

bool ReplaceHostFile(const std::string& path, const std::string& content, FileProblem* problem) {
  const std::string folder = FolderOf(path);
  // The temporary file sits in the same folder because rename cannot cross file systems. For
  // "/var/nvram" and process 42 the template is "/var/nvram.tmp-42-XXXXXX", and mkostemp fills in
  // the last six characters.
  std::string temp = folder + "/" + TemporaryPrefix(path) + std::to_string(getpid()) + "-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FailErrno(problem, "write a temporary file in", folder, errno);
  // `error` is passed by value, so the close and unlink here cannot alter the reported reason.
  auto abandon = [&](const std::string& action, int error) {
    close(fd);
    unlink(temp.c_str());
    return FailErrno(problem, action, path, error);
  };
  struct stat old;
  // mkostemp creates the file for its owner alone. The old file's permissions are carried over, or
  // a new file gets the usual ones: umask 022 gives 0644. fchmod ignores the umask, so it is
  // applied by hand.
  mode_t mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~CurrentUmask();
  if (fchmod(fd, mode) != 0) return abandon("set the permissions of the new", errno);
  if (!WriteAll(fd, content.data(), content.size())) return abandon("write", errno);
  // The data must be on the device before the rename; otherwise a crash could leave the name
  // pointing at incomplete content.
  if (fsync(fd) != 0) return abandon("flush", errno);
  // A delayed write error may show up only here. `abandon` is not used because it would close the
  // descriptor a second time.
  if (close(fd) != 0) {
    int e = errno;
    unlink(temp.c_str());
    return FailErrno(problem, "write", path, e);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(temp.c_str());
    return FailErrno(problem, "replace", path, e);
  }
  // The rename has happened: the file holds the new content either way. A
  // folder that cannot be flushed only risks the rename being lost if the
  // host itself crashes, which the next write repeats.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path), prefix = TemporaryPrefix(path);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // What follows the number must be a dash and six characters: in "nvram.tmp-42-aB3xYz" the rest
    // is "-aB3xYz", 7 long. Other names are left alone.
    if (pid <= 0 || !end || *end != '-' || std::strlen(end) != 7) continue;
    // Signal 0 sends nothing and only tests whether the process exists. EPERM means it lives under
    // another user, so ESRCH alone allows removal.
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // still writing
    unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

bool ResolveLinks(const std::string& path, std::string* target, FileProblem* problem) {
  struct stat st;
  // Anything but a link, a missing path included, is returned as given, so a file yet to be
  // created passes too.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = path;
    return true;
  }
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    if (errno == ENOENT) return Fail(problem, FileFailure::Unusable, path + " is a symbolic link to nothing");
    return FailErrno(problem, "follow the link", path, errno);
  }
  *target = resolved;
  return true;
}

bool CheckWritable(const std::string& path, FileProblem* problem) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // access() lets root write anything on a writable file system; a file
    // nobody may write is read-only for root too.
    if (access(path.c_str(), W_OK) != 0) return FailErrno(problem, "write", path, errno);
    if (!S_ISDIR(st.st_mode) && !(st.st_mode & 0222))
      return Fail(problem, FileFailure::Unusable, path + " is read-only");
    // An existing file goes on to the folder check as well, since replacing it creates and renames
    // entries there.
    if (S_ISDIR(st.st_mode)) return true;
  }
  const std::string folder = FolderOf(path);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return FailErrno(problem, "write in", folder, errno);
  return true;
}

bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  bool ea = stat(a.c_str(), &sa) == 0, eb = stat(b.c_str(), &sb) == 0;
  // Device and inode see through symbolic and hard links, which comparing names would miss.
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  // Neither exists yet: compare their folders' identities and names.
  struct stat fa, fb;
  if (stat(FolderOf(a).c_str(), &fa) != 0 || stat(FolderOf(b).c_str(), &fb) != 0) return a == b;
  return fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino && BaseName(a) == BaseName(b);
}

HostFileLock::~HostFileLock() {
  if (fd_ >= 0) close(fd_);
}

bool HostFileLock::Acquire(const std::string& path, FileProblem* problem) {
  // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps programs
  // started by exec from holding the lock on.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return FailErrno(problem, "create the lock file", path, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return Fail(problem, FileFailure::Io, path + " is locked: another run uses this store");
    return FailErrno(problem, "lock", path, e);
  }
  // An earlier lock is released only after the new one is held, so a failed call keeps it. Taking
  // the same path twice through one object fails, because flock treats the two opens as rivals.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace emu
