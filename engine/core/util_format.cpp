/*
 * Turns a format text and a list of typed arguments into characters in a caller's buffer, with the
 * same templates serving UTF-16 and ASCII. Format walks the format text once; conversions take
 * their arguments in order from an ArgReader and send characters through one Output, which alone
 * tracks the room left. Once Output refuses a character it refuses the rest too, so a cut result
 * is a prefix of the full text, and the terminator goes in last. EngineStatusName supplies status
 * names by splitting a status into its class bits and a table index.
 */
#include "engine/core/util_format.h"

#include "base/memory.h"

namespace engine {

namespace {

// Writes characters into the caller's buffer, keeping one place for the
// terminator when the capacity is bounded.
template <class C>
class Output {
 public:
  Output(C* buffer, UINTN capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Full() const { return full_; }
  UINTN Count() const { return count_; }

  // Room is tested with count_ + 1, so with capacity 4 the characters fill places 0 to 2 and the
  // fourth Put is refused, leaving place 3 for the terminator. full_ is set by the first refused
  // character, not by the last one that fits, and is never cleared.
  bool Put(UINT32 ch) {
    if (full_) return false;
    if (capacity_ != 0 && count_ + 1 >= capacity_) {
      full_ = true;
      return false;
    }
    buffer_[count_++] = Narrow(ch);
    return true;
  }

  // Needs no bounds test: Put keeps count_ below a bounded capacity, so even capacity 1 still has
  // place 0 for the terminator.
  void Terminate() { buffer_[count_] = 0; }

 private:
  // One-byte output cannot carry codes above 0x7F, so 0xE9 becomes '?'; wider output takes the
  // code as it is.
  static C Narrow(UINT32 ch) {
    if constexpr (sizeof(C) == 1) {
      return static_cast<C>(ch <= 0x7F ? ch : '?');
    } else {
      return static_cast<C>(ch);
    }
  }

  C* buffer_;
  UINTN capacity_;
  UINTN count_ = 0;
  bool full_ = false;
};

// A format or string character as its code (ASCII bytes unsigned).
inline UINT32 Code(CHAR8 c) { return static_cast<UINT8>(c); }
inline UINT32 Code(CHAR16 c) { return c; }

class ArgReader {
 public:
  explicit ArgReader(FmtArgs args) : args_(args) {}
  // The next argument, or an empty one when the list is used up.
  const FmtArg& Next() {
    // Static because Next returns a reference to it. Its kind None and value 0 make a missing
    // number print as 0 and a missing string as nothing.
    static constexpr FmtArg kMissing{};
    if (args_.items && next_ < args_.count) return args_.items[next_++];
    return kMissing;
  }

 private:
  FmtArgs args_;
  UINTN next_ = 0;
};

template <class C>
void PutAscii(Output<C>& out, const CHAR8* text) {
  if (!text) return;
  for (; *text; ++text)
    if (!out.Put(Code(*text))) return;
}

// The kind stored in the argument picks the reading, not the letter in the format, so an ASCII
// argument works in UTF-16 output and the reverse. A null pointer or another kind prints nothing.
template <class C>
void PutString(Output<C>& out, const FmtArg& arg) {
  if (arg.kind() == FmtArg::Kind::Text16) {
    const CHAR16* s = static_cast<const CHAR16*>(arg.Pointer());
    if (!s) return;
    for (; *s; ++s)
      if (!out.Put(*s)) return;
  } else if (arg.kind() == FmtArg::Kind::Text8) {
    PutAscii(out, static_cast<const CHAR8*>(arg.Pointer()));
  }
}

// Digits of a number, right-aligned in `width` characters.
template <class C>
void PutNumber(Output<C>& out, UINT64 magnitude, bool negative, unsigned base, bool upper, UINT32 width, bool zeroPad) {
  char digits[24];  // 64 bits in decimal is 20 digits
  unsigned n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The test comes last so that 0 still gives one digit. Digits are produced lowest first and
  // written out backwards at the end.
  do {
    digits[n++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  // The sign counts towards the width: -42 in width 5 has length 3 and pad 2, giving two blanks
  // and "-42", or "-0042" with zeros, because blanks go before the sign and zeros after it.
  UINT32 length = n + (negative ? 1 : 0);
  UINT32 pad = width > length ? width - length : 0;
  if (!zeroPad)
    for (; pad; --pad)
      if (!out.Put(' ')) return;
  if (negative && !out.Put('-')) return;
  // After blank padding pad is already 0, so this loop runs only for zero padding.
  for (; pad; --pad)
    if (!out.Put('0')) return;
  while (n)
    if (!out.Put(static_cast<UINT8>(digits[--n]))) return;
}

// The digit count is a minimum, not a limit; callers pass fields that fit it, so 0x1F with 4
// digits gives 001f.
template <class C>
void PutHex(Output<C>& out, UINT64 value, UINT32 digits, bool upper) {
  PutNumber(out, value, false, 16, upper, digits, true);
}

template <class C>
void PutGuid(Output<C>& out, const EFI_GUID* guid, bool upper) {
  if (!guid) return;
  // Copied first: a GUID inside a packed record need not be aligned.
  EFI_GUID g;
  fw::MemCopy(&g, guid, sizeof g);
  PutHex(out, g.Data1, 8, upper);
  // Results of Put can be ignored here, since a full Output drops whatever follows.
  out.Put('-');
  PutHex(out, g.Data2, 4, upper);
  out.Put('-');
  PutHex(out, g.Data3, 4, upper);
  out.Put('-');
  for (int i = 0; i < 8; ++i) {
    // Data4 is split in the text: its first two bytes form the fourth group, the other six the
    // last.
    if (i == 2) out.Put('-');
    PutHex(out, g.Data4[i], 2, upper);
  }
}

template <class C>
void PutStatus(Output<C>& out, EFI_STATUS status) {
  const CHAR8* name = EngineStatusName(status);
  if (name) {
    PutAscii(out, name);
    return;
  }
  PutAscii(out, "Status Code(");
  // The cast drops the class bits at the top, so an unnamed error 99 prints as "Status Code(63)".
  PutNumber(out, static_cast<UINT32>(status), false, 16, true, 0, false);
  out.Put(')');
}

template <class C>
UINTN Format(C* buffer, UINTN capacity, const C* format, FmtArgs args) {
  if (!buffer || !format) return kPrintError;
  Output<C> out(buffer, capacity);
  ArgReader reader(args);
  const C* f = format;
  while (*f && !out.Full()) {
    if (*f != '%') {
      out.Put(Code(*f++));
      continue;
    }
    ++f;
    bool zeroPad = false;
    if (*f == '0') {
      zeroPad = true;
      ++f;
    }
    UINT32 width = 0;
    if (*f == '*') {
      // The width is consumed before the value it applies to, so it must come first in the
      // argument list. A negative or missing width means no padding.
      INT32 w = static_cast<INT32>(static_cast<UINT32>(reader.Next().Value()));
      width = w > 0 ? static_cast<UINT32>(w) : 0;
      ++f;
    } else {
      for (; *f >= '0' && *f <= '9'; ++f) {
        UINT32 d = static_cast<UINT32>(*f - '0');
        // Pins the width at the largest UINT32 instead of wrapping: 429496729 followed by 5 still
        // fits exactly, followed by 6 it saturates, and further digits keep it there.
        width = width > (0xFFFFFFFFu - d) / 10 ? 0xFFFFFFFFu : width * 10 + d;
      }
    }
    bool wide = false;
    if (*f == 'l') {
      wide = true;
      ++f;
    }
    // A format that ends inside a conversion stops here, before the step past the letter could
    // skip the format's terminator.
    if (!*f) break;
    C conversion = *f++;
    switch (conversion) {
      case 's':
      case 'S':
      case 'a': PutString(out, reader.Next()); break;
      case 'c': {
        const FmtArg& arg = reader.Next();
        CHAR16 ch = static_cast<CHAR16>(arg.Value());
        // A zero character is dropped because it would end the text early for a reader while still
        // being counted.
        if (arg.IsNumber() && ch) out.Put(ch);
        break;
      }
      case 'g':
      case 'G': {
        const FmtArg& arg = reader.Next();
        if (arg.kind() == FmtArg::Kind::Guid)
          PutGuid(out, static_cast<const EFI_GUID*>(arg.Pointer()), conversion == 'G');
        break;
      }
      case 'r': PutStatus(out, static_cast<EFI_STATUS>(reader.Next().Value())); break;
      case 'd':
      case 'i': {
        UINT64 v = reader.Next().Value();
        // Without 'l' the low 32 bits are sign-extended, so 0xFFFFFFFF prints as -1.
        INT64 s = wide ? static_cast<INT64>(v) : static_cast<INT64>(static_cast<INT32>(static_cast<UINT32>(v)));
        // Magnitude computed unsigned so that the most negative value works.
        UINT64 magnitude = s < 0 ? ~static_cast<UINT64>(s) + 1 : static_cast<UINT64>(s);
        PutNumber(out, magnitude, s < 0, 10, false, width, zeroPad);
        break;
      }
      case 'u': {
        UINT64 v = reader.Next().Value();
        // FmtArg widens a negative int to 64 bits, so this cut makes -1 print as 4294967295 rather
        // than as a 20-digit number.
        if (!wide) v = static_cast<UINT32>(v);
        PutNumber(out, v, false, 10, false, width, zeroPad);
        break;
      }
      case 'x':
      case 'X': {
        UINT64 v = reader.Next().Value();
        if (!wide) v = static_cast<UINT32>(v);
        PutNumber(out, v, false, 16, conversion == 'X', width, zeroPad);
        break;
      }
      // Also handles "%%". Flag, width and 'l' are already parsed and are lost, so "%5q" prints
      // just "q".
      default: out.Put(Code(conversion)); break;
    }
  }
  out.Terminate();
  return out.Count();
}

}  // namespace

UINTN EngineVSPrint(CHAR16* buffer, UINTN capacity, const CHAR16* format, FmtArgs args) {
  return Format(buffer, capacity, format, args);
}

UINTN EngineAsciiVSPrint(CHAR8* buffer, UINTN capacity, const CHAR8* format, FmtArgs args) {
  return Format(buffer, capacity, format, args);
}

const CHAR8* EngineStatusName(EFI_STATUS status) {
  static const CHAR8* const kWarnings[] = {
      "EFI_SUCCESS",
      "EFI_WARN_UNKNOWN_GLYPH",
      "EFI_WARN_DELETE_FAILURE",
      "EFI_WARN_WRITE_FAILURE",
      "EFI_WARN_BUFFER_TOO_SMALL",
  };
  static const CHAR8* const kErrors[] = {
      nullptr,
      "EFI_LOAD_ERROR",
      "EFI_INVALID_PARAMETER",
      "EFI_UNSUPPORTED",
      "EFI_BAD_BUFFER_SIZE",
      "EFI_BUFFER_TOO_SMALL",
      "EFI_NOT_READY",
      "EFI_DEVICE_ERROR",
      "EFI_WRITE_PROTECTED",
      "EFI_OUT_OF_RESOURCES",
      "EFI_VOLUME_CORRUPTED",
      "EFI_VOLUME_FULL",
      "EFI_NO_MEDIA",
      "EFI_MEDIA_CHANGED",
      "EFI_NOT_FOUND",
      "EFI_ACCESS_DENIED",
      "EFI_NO_RESPONSE",
      "EFI_NO_MAPPING",
      "EFI_TIMEOUT",
      "EFI_NOT_STARTED",
      "EFI_ALREADY_STARTED",
      "EFI_ABORTED",
      "EFI_ICMP_ERROR",
      "EFI_TFTP_ERROR",
      "EFI_PROTOCOL_ERROR",
      "EFI_INCOMPATIBLE_VERSION",
      "EFI_SECURITY_VIOLATION",
      "EFI_CRC_ERROR",
      "EFI_END_OF_MEDIA",
      "EFI_UNDEFINED_29",
      "EFI_UNDEFINED_30",
      "EFI_END_OF_FILE",
      "EFI_INVALID_LANGUAGE",
      "EFI_COMPROMISED_DATA",
  };
  static const CHAR8* const kPiErrors[] = {
      "EFI_INTERRUPT_PENDING",
      "EFI_REQUEST_UNLOAD_IMAGE",
      "EFI_NOT_AVAILABLE_YET",
  };
  static const CHAR8* const kPiWarnings[] = {
      "EFI_WARN_INTERRUPT_SOURCE_PENDING",
      "EFI_WARN_INTERRUPT_SOURCE_QUIESCED",
  };
  static const CHAR8* const kVendorErrors[] = {
      "",
      "EFI_DBE_EOF",
      "EFI_DBE_BOF",
  };
  constexpr UINT64 kBit63 = 1ull << 63;
  constexpr UINT64 kBit62 = 1ull << 62;
  constexpr UINT64 kBit61 = 1ull << 61;
  const UINT64 low = status & (kBit61 - 1);  // the low 61 bits
  const bool error = (status & kBit63) != 0;

  if (status == 0) return kWarnings[0];
  // Bit 61 selects the platform-initialisation tables and is tested before the plain warnings;
  // otherwise such a warning 1 would get the name of UEFI warning 1.
  if (!error && (status & kBit61)) return low < 2 ? kPiWarnings[low] : nullptr;
  if (!error) return low >= 1 && low <= 4 ? kWarnings[low] : nullptr;
  if (status & kBit61) return low < 3 ? kPiErrors[low] : nullptr;
  if (status & kBit62) return low < 3 ? kVendorErrors[low] : nullptr;
  // Entry 0 is null, so an error bit with code 0 has no name; code 14 gives EFI_NOT_FOUND and 34
  // is past the table.
  return low < sizeof kErrors / sizeof kErrors[0] ? kErrors[low] : nullptr;
}

// 7 gives "07" and 12 gives "12"; a number above 99 is not shortened. The buffer must hold 10
// characters whatever the number, since that is the capacity passed on.
CHAR16* FormatTwoDigits(UINTN number, CHAR16* buffer) {
  EngineSPrint(buffer, 10, number < 10 ? u"0%d" : u"%d", number);
  return buffer;
}

}  // namespace engine
