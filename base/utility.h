// Move, forward and the few small generic helpers firmware code needs.
#pragma once

#include <stddef.h>

namespace fw {

// Stateless casts, comparisons and overflow checks, usable in constant expressions.
// RemoveReference strips the reference from a deduced type, which lets Move yield an rvalue even
// for an lvalue argument and lets Forward restore the caller's value category.
template <class T>
struct RemoveReference {
  using Type = T;
};
template <class T>
struct RemoveReference<T&> {
  using Type = T;
};
template <class T>
struct RemoveReference<T&&> {
  using Type = T;
};

template <class T>
constexpr typename RemoveReference<T>::Type&& Move(T&& t) noexcept {
  return static_cast<typename RemoveReference<T>::Type&&>(t);
}
template <class T>
constexpr T&& Forward(typename RemoveReference<T>::Type& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
constexpr T&& Forward(typename RemoveReference<T>::Type&& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
constexpr void Swap(T& a, T& b) noexcept {
  T tmp = Move(a);
  a = Move(b);
  b = Move(tmp);
}
template <class T>
constexpr const T& Min(const T& a, const T& b) {
  // Equal values give a. The result refers to an argument, so it must not outlive a temporary
  // passed in.
  return b < a ? b : a;
}
template <class T>
constexpr const T& Max(const T& a, const T& b) {
  return a < b ? b : a;
}
template <class T>
constexpr T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (hi < v ? hi : v);
}

// Accepts real arrays only; a pointer does not match, so a decayed array fails to compile.
template <class T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

// Overflow-checked arithmetic for sizes computed from outside data.
template <class T>
constexpr bool CheckedAdd(T a, T b, T* out) {
  // True means the sum fitted; on overflow *out holds the wrapped value.
  return !__builtin_add_overflow(a, b, out);
}
template <class T>
constexpr bool CheckedMul(T a, T b, T* out) {
  return !__builtin_mul_overflow(a, b, out);
}

}  // namespace fw
