// The engine's formatter: printf-style UTF-16 (and ASCII) output into a
// caller's buffer, with the EFI conversions "%g" (a GUID) and "%r" (the
// name of an EFI status).
//
// Arguments are typed: each one becomes an FmtArg that knows whether it
// is a signed or unsigned integer, a character, a UTF-16 or ASCII string,
// a GUID pointer or another pointer. So a conversion never reads an
// argument that is not there or reads it as the wrong type: a format that
// came from outside (a template string of another driver's forms) cannot
// make the formatter read past its arguments.
//
// Format: '%' [ '0' ] [ width | '*' ] [ 'l' ] conversion
//   s         string (a UTF-16 or ASCII string argument, read as its type)
//   S, a      the same (ASCII strings in the engine's own formats)
//   c         one character (a character or integer argument)
//   g, G      GUID given by pointer, lower or upper case:
//             xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
//   r         EFI status: its name, or "Status Code(%X)" with its low
//             32 bits when it has none
//   d, i      signed decimal
//   u         unsigned decimal
//   x, X      hexadecimal, lower or upper case
//   %         a '%'
// Without 'l' a number conversion prints the low 32 bits of its argument
// (sign-extended for d and i, zero-extended for u and x); with 'l' all 64 bits (negative only for d
// and i). A pointer argument prints its address. '0' pads numbers with
// zeros (after a '-'), otherwise they are padded with blanks; width never
// applies to strings, characters, GUIDs or status names. '*' takes the
// width from the next argument. Any other conversion letter is copied
// itself, without its '%', flag and width, and consumes no argument.
//
// A missing argument prints as 0 or as an empty string; a string, GUID
// or character conversion given a value of another kind prints nothing.
//
// Capacity counts characters including the terminator; 0 means
// unbounded (only for formats and arguments whose length the caller
// knows). Output stops when one character of room is left; the text is
// always terminated. The result is the number of characters written
// without the terminator, or kPrintError for a null buffer or format.
// The formatter keeps no state and never allocates: it may run in event
// notification functions.
#pragma once

#include <type_traits>

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kPrintError = ~static_cast<UINTN>(0);

class FmtArg {
 public:
  enum class Kind : UINT8 { None, Signed, Unsigned, Char, Text16, Text8, Guid, Pointer };

  FmtArg() = default;
  FmtArg(signed char v) : kind_(Kind::Signed), bits_(static_cast<UINT64>(static_cast<INT64>(v))) {}
  FmtArg(short v) : kind_(Kind::Signed), bits_(static_cast<UINT64>(static_cast<INT64>(v))) {}
  FmtArg(int v) : kind_(Kind::Signed), bits_(static_cast<UINT64>(static_cast<INT64>(v))) {}
  FmtArg(long v) : kind_(Kind::Signed), bits_(static_cast<UINT64>(static_cast<INT64>(v))) {}
  FmtArg(long long v) : kind_(Kind::Signed), bits_(static_cast<UINT64>(static_cast<INT64>(v))) {}
  FmtArg(bool v) : kind_(Kind::Unsigned), bits_(v ? 1 : 0) {}
  FmtArg(unsigned char v) : kind_(Kind::Unsigned), bits_(v) {}
  FmtArg(unsigned short v) : kind_(Kind::Unsigned), bits_(v) {}
  FmtArg(unsigned v) : kind_(Kind::Unsigned), bits_(v) {}
  FmtArg(unsigned long v) : kind_(Kind::Unsigned), bits_(v) {}
  FmtArg(unsigned long long v) : kind_(Kind::Unsigned), bits_(v) {}
  FmtArg(char v) : kind_(Kind::Char), bits_(static_cast<UINT8>(v)) {}
  FmtArg(char16_t v) : kind_(Kind::Char), bits_(v) {}
  FmtArg(const CHAR16* s) : kind_(Kind::Text16), pointer_(s) {}
  FmtArg(const CHAR8* s) : kind_(Kind::Text8), pointer_(s) {}
  FmtArg(const EFI_GUID* g) : kind_(Kind::Guid), pointer_(g) {}
  FmtArg(decltype(nullptr)) : kind_(Kind::Pointer) {}
  template <class T>
  FmtArg(const T* p) : kind_(Kind::Pointer), pointer_(p) {}
  template <class E, std::enable_if_t<__is_enum(E), int> = 0>
  FmtArg(E e) : FmtArg(static_cast<__underlying_type(E)>(e)) {}
  FmtArg(float) = delete;
  FmtArg(double) = delete;

  Kind kind() const { return kind_; }
  // The integer value: integers widened by their own signedness, a
  // character's code, a pointer's address; 0 for a missing argument.
  UINT64 Value() const {
    if (kind_ >= Kind::Text16) return static_cast<UINT64>(reinterpret_cast<UINTN>(pointer_));
    return bits_;
  }
  const void* Pointer() const { return kind_ >= Kind::Text16 ? pointer_ : nullptr; }
  bool IsNumber() const { return kind_ == Kind::Signed || kind_ == Kind::Unsigned || kind_ == Kind::Char; }

 private:
  Kind kind_ = Kind::None;
  UINT64 bits_ = 0;
  const void* pointer_ = nullptr;
};

// The argument list of one call.
struct FmtArgs {
  const FmtArg* items = nullptr;
  UINTN count = 0;
};

UINTN EngineVSPrint(CHAR16* buffer, UINTN capacity, const CHAR16* format, FmtArgs args);
UINTN EngineAsciiVSPrint(CHAR8* buffer, UINTN capacity, const CHAR8* format, FmtArgs args);

template <class... A>
inline UINTN EngineSPrint(CHAR16* buffer, UINTN capacity, const CHAR16* format, const A&... args) {
  const FmtArg list[sizeof...(A) + 1] = {FmtArg(args)...};
  return EngineVSPrint(buffer, capacity, format, FmtArgs{list, sizeof...(A)});
}

// Unbounded: the caller guarantees the room.
template <class... A>
inline UINTN EngineSPrintUnbounded(CHAR16* buffer, const CHAR16* format, const A&... args) {
  return EngineSPrint(buffer, 0, format, args...);
}

// ASCII output (debug records, network texts): the same conversions;
// UTF-16 characters above 0x7F print as '?'.
template <class... A>
inline UINTN EngineAsciiSPrint(CHAR8* buffer, UINTN capacity, const CHAR8* format, const A&... args) {
  const FmtArg list[sizeof...(A) + 1] = {FmtArg(args)...};
  return EngineAsciiVSPrint(buffer, capacity, format, FmtArgs{list, sizeof...(A)});
}

// The ASCII name of an EFI status, or null when it has none:
//   0 EFI_SUCCESS; 1-4 the UEFI warnings;
//   errors 1-33 the UEFI error names (29 and 30 EFI_UNDEFINED_29/_30);
//   platform-initialisation errors (bits 63 and 61) 0-2 and warnings
//   (bit 61) 0-1; vendor errors (bits 63 and 62) 1-2 EFI_DBE_EOF/_BOF,
//   0 the empty name.
const CHAR8* EngineStatusName(EFI_STATUS status);

// Two-digit dates and times: the number with "%d", or "0%d" below 10,
// into a caller buffer of 10 characters; returns the buffer.
CHAR16* FormatTwoDigits(UINTN number, CHAR16* buffer);

}  // namespace engine
