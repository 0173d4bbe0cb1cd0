// Readable, rewindable byte streams of the kit: the input of the picture
// decoders and of the font host. A memory stream reads caller data (not
// copied, or copied when asked); a file stream reads a file of the file
// port (file_port.h), which is empty when the file cannot be opened.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/ref_counted.h"
#include "gfx/stream/file_port.h"

namespace gfx {

class Stream : public RefCounted {
 public:
  // Reads up to `size` bytes into `buffer` (null skips them); returns the
  // count read, less than asked only at the end.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Back to the first byte; false when the stream cannot go back.
  virtual bool Rewind() = 0;
  // The stream's whole length in bytes.
  virtual size_t Length() const = 0;
  // The stream's bytes when they are all in memory, else null.
  virtual const void* MemoryBase() const { return nullptr; }
  // Moves to `position` (rewinding and skipping).
  bool Seek(size_t position);
};

class MemoryStream : public Stream {
 public:
  // Reads `size` bytes at `data`, which must outlive the stream.
  MemoryStream(const void* data, size_t size);
  // A stream over a copy of the bytes (null when out of memory).
  static MemoryStream* Copy(const void* data, size_t size);
  // A stream that owns `data`, a pool block it frees.
  static MemoryStream* Adopt(void* data, size_t size);

  size_t Read(void* buffer, size_t size) override;
  bool Rewind() override;
  size_t Length() const override { return size_; }
  const void* MemoryBase() const override { return data_; }

 private:
  ~MemoryStream() override;
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool owned_ = false;
};

class FileStream : public Stream {
 public:
  // Opens `path` on the file port; an unopened file reads as empty.
  explicit FileStream(const char* path);
  bool IsOpen() const { return file_ != nullptr; }

  size_t Read(void* buffer, size_t size) override;
  bool Rewind() override;
  size_t Length() const override;

 private:
  ~FileStream() override;
  PortFile* file_;
  size_t position_ = 0;
};

// Reads the rest of the stream into a new pool block of *size bytes (the
// caller frees it); null when empty or out of memory.
uint8_t* ReadAll(Stream* stream, size_t* size);

}  // namespace gfx
