/*
 * Serves bytes from memory or from a port file, each stream keeping its own read position. Read
 * clamps a request to what is left and advances the position; a null buffer turns the same call
 * into a skip. Seek needs only Rewind and such a skip, so both kinds of stream share it, and
 * ReadAll works on either.
 */
#include "gfx/stream/stream.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"

namespace gfx {

// A position past the end makes the skip come up short: on 10 bytes in memory, Seek(12) skips 10,
// returns false and leaves the stream at its end.
bool Stream::Seek(size_t position) {
  if (!Rewind()) return false;
  return Read(nullptr, position) == position;
}

MemoryStream::MemoryStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

MemoryStream* MemoryStream::Copy(const void* data, size_t size) {
  void* copy = fw::PoolAlloc(size);
  if (!copy) return nullptr;
  fw::MemCopy(copy, data, size);
  MemoryStream* s = Adopt(copy, size);
  // Without a stream nobody owns the block yet, so it is freed here.
  if (!s) fw::PoolFree(copy);
  return s;
}

MemoryStream* MemoryStream::Adopt(void* data, size_t size) {
  auto* s = new MemoryStream(data, size);
  if (s) s->owned_ = true;
  return s;
}

MemoryStream::~MemoryStream() {
  if (owned_) fw::PoolFree(const_cast<uint8_t*>(data_));
}

size_t MemoryStream::Read(void* buffer, size_t size) {
  size_t n = fw::Min(size, size_ - position_);
  if (buffer && n) fw::MemCopy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

bool MemoryStream::Rewind() {
  position_ = 0;
  return true;
}

FileStream::FileStream(const char* path) : file_(path ? sk_fopen(path, "rb") : nullptr) {}

FileStream::~FileStream() {
  if (file_) sk_fclose(file_);
}

size_t FileStream::Length() const { return file_ ? sk_fgetsize(file_) : 0; }

size_t FileStream::Read(void* buffer, size_t size) {
  if (!file_) return 0;
  size_t length = Length();
  // The comparison keeps the unsigned subtraction from wrapping if the length is below position_.
  size_t n = fw::Min(size, length > position_ ? length - position_ : 0);
  if (!n) return 0;
  size_t got;
  if (buffer) {
    got = sk_fread(file_, buffer, n);
  } else {
    // Skipping: move the port's position.
    if (n > 0x7FFFFFFF || EFI_ERROR(sk_fseek(file_, static_cast<int32_t>(n), 1))) return 0;
    got = n;
  }
  // Counts what was delivered, not what was asked, so position_ stays right after a short read.
  position_ += got;
  return got;
}

bool FileStream::Rewind() {
  if (!file_) return true;
  if (EFI_ERROR(sk_fseek(file_, 0, 0))) return false;
  position_ = 0;
  return true;
}

uint8_t* ReadAll(Stream* stream, size_t* size) {
  *size = 0;
  if (!stream) return nullptr;
  size_t length = stream->Length();
  if (!length) return nullptr;
  // Sized for the whole length, so a read begun mid-stream leaves the block larger than *size.
  auto* data = static_cast<uint8_t*>(fw::PoolAlloc(length));
  if (!data) return nullptr;
  size_t got = stream->Read(data, length);
  if (!got) {
    fw::PoolFree(data);
    return nullptr;
  }
  *size = got;
  return data;
}

}  // namespace gfx
