// Variables reached through HII configuration routing: the configuration
// strings the engine builds for them and the read and write of one such
// variable (the variable cache calls these for every variable the storage
// rule does not keep in NVRAM).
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
// the bytes asked for; a value longer than that is refused.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/uefi.h"

namespace engine {

// Set while the engine calls into another driver's configuration code
// (the form browser's callback service accepts calls only then).
extern UINT8 gInsideDriverCall;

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

// Reads width bytes at offset of a routed variable into a new pool
// buffer of exactly width bytes (*value; the caller frees it). Block
// stores through Config Routing's ExtractConfig, name/value entries
// through the owning driver's Config Access. EFI_INVALID_PARAMETER for
// width 0 or a range past the variable's size; EFI_NOT_FOUND for a
// response that fails its checks or holds a longer value; protocol
// failures as they come.
EFI_STATUS ExtractVariableConfig(const VariableInfo& variable, UINTN offset, UINTN width, UINT8** value);

// Writes a whole routed variable with Config Routing's RouteConfig and
// returns its status. EFI_INVALID_PARAMETER for null data, size 0 or a
// value larger than the variable. The network driver's "UndiNVData" is
// never written (success at once).
EFI_STATUS RouteVariableConfig(const VariableInfo& variable, const VOID* data, UINTN size);

}  // namespace engine
