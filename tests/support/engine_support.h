// Helpers shared by the engine-core tests: text conversion for messages,
// a leak check across an operation, allocation failures on demand, a look
// at blocks as they are freed, and a device-path builder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/emu/machine.h"
#include "support/test_machine.h"

namespace enginetest {

inline std::string U8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

inline std::u16string Text(const CHAR16* s) { return s ? std::u16string(s) : std::u16string(); }

// Blocks allocated after construction that are still live.
class PoolWatch {
 public:
  explicit PoolWatch(emu::Machine& m) : m_(m), serial_(m.pool().Serial()) {}
  size_t Leaked() const { return m_.pool().LiveSince(serial_).size(); }

 private:
  emu::Machine& m_;
  uint64_t serial_;
};

// Replaces AllocatePool and FreePool of a machine for the lifetime of the
// object: allocations can be made to fail after a number of successes
// (all of them, or that one alone), and every freed block is shown to a
// callback before it goes.
class PoolInterposer {
 public:
  explicit PoolInterposer(EFI_BOOT_SERVICES* bs) : bs_(bs), allocate_(bs->AllocatePool), free_(bs->FreePool) {
    current_ = this;
    bs->AllocatePool = &Allocate;
    bs->FreePool = &Free;
  }
  ~PoolInterposer() {
    bs_->AllocatePool = allocate_;
    bs_->FreePool = free_;
    current_ = nullptr;
  }
  // -1: never fail; n: the next n allocations succeed, the rest fail.
  int allowedAllocations = -1;
  // -1: off; n: the allocation after the next n fails, alone (the ones
  // after it succeed again).
  int failOnlyAfter = -1;
  int failedAllocations = 0;
  std::function<void(const void* block)> onFree;

 private:
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    PoolInterposer* self = current_;
    const bool failOnly = self->failOnlyAfter == 0;
    if (self->failOnlyAfter >= 0) --self->failOnlyAfter;
    if (self->allowedAllocations == 0 || failOnly) {
      ++self->failedAllocations;
      if (buffer) *buffer = nullptr;
      return EFI_OUT_OF_RESOURCES;
    }
    if (self->allowedAllocations > 0) --self->allowedAllocations;
    return self->allocate_(type, size, buffer);
  }
  static EFI_STATUS EFIAPI Free(VOID* buffer) {
    PoolInterposer* self = current_;
    if (self->onFree) self->onFree(buffer);
    return self->free_(buffer);
  }

  static inline PoolInterposer* current_ = nullptr;
  EFI_BOOT_SERVICES* bs_;
  EFI_ALLOCATE_POOL allocate_;
  EFI_FREE_POOL free_;
};

// Device paths as bytes.
class PathBuilder {
 public:
  PathBuilder& Node(uint8_t type, uint8_t subType, std::vector<uint8_t> data) {
    size_t length = data.size() + 4;
    bytes_.push_back(type);
    bytes_.push_back(subType);
    bytes_.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(length >> 8));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // A node whose length field says `length` whatever its data.
  PathBuilder& RawNode(uint8_t type, uint8_t subType, uint16_t length, std::vector<uint8_t> data = {}) {
    bytes_.push_back(type);
    bytes_.push_back(subType);
    bytes_.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(length >> 8));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  PathBuilder& Pci(uint8_t device, uint8_t function) { return Node(1, 1, {function, device}); }
  PathBuilder& Acpi(uint32_t hid, uint32_t uid) {
    std::vector<uint8_t> d(8);
    std::memcpy(d.data(), &hid, 4);
    std::memcpy(d.data() + 4, &uid, 4);
    return Node(2, 1, d);
  }
  PathBuilder& Usb(uint8_t port, uint8_t interface) { return Node(3, 5, {port, interface}); }
  PathBuilder& File(const std::u16string& name) {
    std::vector<uint8_t> d;
    for (char16_t c : name) {
      d.push_back(static_cast<uint8_t>(c & 0xFF));
      d.push_back(static_cast<uint8_t>(c >> 8));
    }
    d.push_back(0);
    d.push_back(0);
    return Node(4, 4, d);
  }
  PathBuilder& EndInstance() { return Node(0x7F, 0x01, {}); }
  PathBuilder& End() { return Node(0x7F, 0xFF, {}); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  EFI_DEVICE_PATH_PROTOCOL* Path() { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes_.data()); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL* path, size_t size) {
  auto* p = reinterpret_cast<const uint8_t*>(path);
  return std::vector<uint8_t>(p, p + size);
}

}  // namespace enginetest
