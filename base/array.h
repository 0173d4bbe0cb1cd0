// A growable array in pool memory. Growth can fail (out of resources):
// Append and Reserve report it, and the array is unchanged then.
#pragma once

#include <new>
#include <stddef.h>

#include "base/pool.h"
#include "base/utility.h"

namespace fw {

// Keeps its elements in one pool block: the first size_ slots hold live objects, and the slots up
// to capacity_ are raw memory. Append goes through Grow and Reserve before it constructs in place,
// so a failed allocation leaves the contents as they were. Because Reserve moves the elements to a
// new block, pointers, references and iterators taken earlier end when the array grows. Indexing
// and Back check nothing, so the caller must keep the index below Size() and the array non-empty.
template <class T>
class Array {
 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      Reset();
      data_ = o.data_;
      size_ = o.size_;
      capacity_ = o.capacity_;
      o.data_ = nullptr;
      o.size_ = o.capacity_ = 0;
    }
    return *this;
  }
  ~Array() { Reset(); }

  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  bool Empty() const { return size_ == 0; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& Back() { return data_[size_ - 1]; }

  bool Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    size_t bytes;
    // A byte count that does not fit in size_t fails here, before the old block is touched.
    if (!CheckedMul(capacity, sizeof(T), &bytes)) return false;
    T* fresh = static_cast<T*>(PoolAlloc(bytes));
    if (!fresh) return false;
    for (size_t i = 0; i < size_; ++i) {
      new (fresh + i) T(Move(data_[i]));
      data_[i].~T();
    }
    PoolFree(data_);
    data_ = fresh;
    capacity_ = capacity;
    return true;
  }

  bool Append(const T& v) {
    if (!Grow()) return false;
    new (data_ + size_) T(v);
    ++size_;
    return true;
  }
  bool Append(T&& v) {
    if (!Grow()) return false;
    new (data_ + size_) T(Move(v));
    ++size_;
    return true;
  }

  void RemoveAt(size_t i) {
    if (i >= size_) return;
    // Later elements shift down in order: removing index 1 of {a, b, c} moves c into slot 1, then
    // destroys slot 2.
    for (size_t j = i; j + 1 < size_; ++j) data_[j] = Move(data_[j + 1]);
    data_[--size_].~T();
  }
  void PopBack() {
    if (size_) data_[--size_].~T();
  }
  void Clear() {
    while (size_) data_[--size_].~T();
  }
  // Clears and releases the storage.
  void Reset() {
    Clear();
    PoolFree(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  bool Grow() {
    if (size_ < capacity_) return true;
    size_t next = capacity_ ? capacity_ * 2 : 8;
    // Capacities run 8, 16, 32 and so on; a doubling that wraps comes out below capacity_ and is
    // refused.
    if (next < capacity_) return false;
    return Reserve(next);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace fw
