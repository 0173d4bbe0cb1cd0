// Configuration routing: variables reached through the HII configuration
// protocols, the configuration strings the engine builds for them, and
// the read and write of one such variable. The variable cache
// (engine/core/variable_cache.h) reaches every variable the storage rule
// does not keep in NVRAM through these, once AttachConfigRouting has
// registered them.
//
// Strings the engine builds (UTF-16, NUL-terminated):
//   header    GUID=<the 16 GUID bytes, lower-case hex>&NAME=<each name
//             character as 4 lower-case hex digits>&PATH=<every byte of
//             the owning driver's device path, end node included, lower
//             case>; a name/value store's header has an empty NAME
//   read      header&OFFSET=<hex>&WIDTH=<hex> (lower case, no leading
//             zeros); name/value: header&<name>
//   write     header&OFFSET=0&WIDTH=<size>&VALUE=<the value as a number:
//             last byte first, upper case, 2 digits a byte>; name/value:
//             header&<name>=<value>& (8 bytes or fewer as a number, longer
//             as a UTF-16 text, 4 upper-case digits a character)
//
// Results come from other drivers: a response is measured with a bound,
// checked for its keys in order, and its value is decoded into exactly
// the bytes asked for; a value longer than that, or none, is refused.
//
// The engine installs no Config Access of its own: reading or writing
// NVRAM variables by name for any caller would hand the password record
// to every driver.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/uefi.h"

namespace engine {

// Registers ExtractVariableConfig and RouteVariableConfig with the
// variable cache (the driver entry calls it).
void AttachConfigRouting();

// Set while the engine calls into another driver's configuration code
// (the form browser's callback service accepts calls only then).
extern UINT8 gInsideDriverCall;

// Keeps gInsideDriverCall set for the length of a driver call and puts it
// back afterwards: cleared when it was clear before, else left as the call
// left it.
class DriverCallScope {
 public:
  DriverCallScope() : wasSet_(gInsideDriverCall != 0) { gInsideDriverCall = 1; }
  ~DriverCallScope() {
    if (!wasSet_) gInsideDriverCall = 0;
  }
  DriverCallScope(const DriverCallScope&) = delete;
  DriverCallScope& operator=(const DriverCallScope&) = delete;

 private:
  bool wasSet_;
};

// Writes the header of a variable owned by `driver` into buffer (*size
// bytes). *size receives the bytes needed; EFI_BUFFER_TOO_SMALL when the
// buffer is smaller (or null), EFI_NOT_FOUND when the driver handle has
// no well-formed device path. A null name gives "&NAME=&PATH=".
EFI_STATUS BuildConfigHeader(CHAR16* buffer, UINTN* size, const VariableInfo& variable, const CHAR16* name,
                             EFI_HANDLE driver);

// The header of a variable in a new pool text (an earlier *header is
// freed first); *size receives its buffer size in bytes. The owning
// driver is the one whose package list is the variable's HII handle.
EFI_STATUS GetVariableConfigHeader(const VariableInfo& variable, CHAR16** header, UINTN* size);

// EFI_NOT_FOUND unless text begins with "GUID=" and then holds "&NAME=",
// "&PATH=" and, for block stores, "&OFFSET=", "&WIDTH=" and "&VALUE=",
// each at or after the place of the one before; success otherwise.
EFI_STATUS ValidateConfigResponse(const CHAR16* text, bool nameValue);

// Appends "&OFFSET=<offset>&WIDTH=<width>" (lower-case hex, no leading
// zeros) to a pool text of *size bytes, reallocating it; *size receives
// the new buffer size. EFI_OUT_OF_RESOURCES leaves the text as it was.
EFI_STATUS AppendOffsetWidth(CHAR16** request, UINTN* size, UINTN offset, UINTN width);

// Decodes the hex digits at `digits` (up to the first non-digit) into
// exactly `width` bytes:
// - ConfigHexToBuffer: a number, the last digit the low nibble of byte 0;
//   fewer digits leave the high bytes zero, leading zeros past the width
//   are allowed;
// - NameValueHexToBuffer: 8 bytes or fewer as a number, wider values as a
//   UTF-16 text of 4 digits a character (a shorter text is zero-filled).
// EFI_NOT_FOUND, nothing written, for no digits, a value that needs more
// than width bytes, or a text that is not whole characters.
EFI_STATUS ConfigHexToBuffer(const CHAR16* digits, UINT8* buffer, UINTN width);
EFI_STATUS NameValueHexToBuffer(const CHAR16* digits, UINT8* buffer, UINTN width);

// Removes in place every "&VALUE=..." element (its '&' up to the next '&'
// or the end) of a text of at most `bufferSize` bytes, turning results
// into a request for the same offsets and widths.
void StripConfigValues(CHAR16* text, UINTN bufferSize);

// Reads width bytes at offset of a routed variable into a new pool
// buffer of exactly width bytes (*value; the caller frees it). Block
// stores through Config Routing's ExtractConfig, name/value entries
// through the owning driver's Config Access (the name's value is the
// element "&<name>=" after the header); the variable's handle is the
// callback context meanwhile. EFI_INVALID_PARAMETER for width 0 or a range
// past the variable's size; EFI_NOT_FOUND for a response that fails its
// checks or holds no value or a longer one; protocol failures as they
// come.
EFI_STATUS ExtractVariableConfig(const VariableInfo& variable, UINTN offset, UINTN width, UINT8** value);

// Writes a whole routed variable with Config Routing's RouteConfig and
// returns its status. EFI_INVALID_PARAMETER for null data, size 0 or a
// value larger than the variable. The network driver's "UndiNVData" is
// never written (success at once).
EFI_STATUS RouteVariableConfig(const VariableInfo& variable, const VOID* data, UINTN size);

}  // namespace engine
