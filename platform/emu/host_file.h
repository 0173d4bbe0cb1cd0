// Files of the host that a run reads and writes: the NVRAM store, the
// firmware volume, scripts, the event log. Nothing here throws or blocks on
// a FIFO; each failure says what went wrong with which path.
//
// A failure is either the path's (it names the wrong kind of file, a
// permission or a read-only file system stands in the way: the user's
// input cannot serve, and the emulator's exit code is 2) or the host's (a
// read or write failed, the disk is full: exit code 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

enum class FileFailure { None, Unusable, Io };

struct FileProblem {
  FileFailure failure = FileFailure::None;
  std::string message;  // says the path and what is wrong with it
};

// What a path names, following symbolic links.
enum class PathKind { Missing, DanglingLink, Regular, Directory, Fifo, Device, Other };
PathKind KindOf(const std::string& path);
const char* KindName(PathKind kind);  // "a folder", "a FIFO", ...

// Reads a file whole. With `regularOnly` anything but a regular file is
// refused without opening it for long (a FIFO never blocks the run);
// otherwise pipes and devices are read to their end. A folder is always
// refused, and so is a file of more than `maxBytes`.
bool ReadHostFile(const std::string& path, std::string* out, FileProblem* problem, size_t maxBytes = SIZE_MAX,
                  bool regularOnly = true);
bool ReadHostFile(const std::string& path, std::vector<uint8_t>* out, FileProblem* problem, size_t maxBytes = SIZE_MAX,
                  bool regularOnly = true);

// Whether `path` is a regular file this process may read, and its size.
bool CheckReadableFile(const std::string& path, uint64_t* size, FileProblem* problem);

// Replaces the content of `path` (a regular file or nothing) whole or not
// at all: writes a temporary file with a name unique to the process beside
// it, with the old file's permissions, flushes it to the device, renames it
// over `path` and flushes the folder. On failure the old file is left as it
// was and the temporary one removed.
bool ReplaceHostFile(const std::string& path, const std::string& content, FileProblem* problem);
// Removes the temporary files that processes killed during ReplaceHostFile
// left beside `path` (those of processes that still live stay).
void RemoveStaleTemporaries(const std::string& path);

// The file a write to `path` must replace: a symbolic link's target.
// False for a link to nothing.
bool ResolveLinks(const std::string& path, std::string* target, FileProblem* problem);

// Whether writing the file (an existing one, or a new one in its folder)
// is allowed: its write permission, the folder's, a read-only file system.
bool CheckWritable(const std::string& path, FileProblem* problem);

// Whether two paths name one file: the same device and inode when both
// exist, otherwise the same absolute path.
bool SameHostFile(const std::string& a, const std::string& b);

// An exclusive lock on a file (created when missing), held while the
// object lives and by the processes forked meanwhile; the system drops it
// when they all end, however they end.
class HostFileLock {
 public:
  HostFileLock() = default;
  ~HostFileLock();
  HostFileLock(const HostFileLock&) = delete;
  HostFileLock& operator=(const HostFileLock&) = delete;
  // False with a problem when another process holds it or the file
  // cannot be made.
  bool Acquire(const std::string& path, FileProblem* problem);

 private:
  int fd_ = -1;
};

}  // namespace emu
