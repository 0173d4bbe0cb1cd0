// Base types of the UEFI programming model.
//
// Both builds (the EFI image and the Linux emulator) use these exact types.
// UINTN is 64 bits wide on x86-64; CHAR16 is char16_t so that text literals
// are written u"...". Every function reached through a UEFI table or
// protocol is EFIAPI (the Microsoft x64 calling convention), in both builds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if !defined(__x86_64__)
#error "fwsetup is built for x86-64 only"
#endif

#define EFIAPI __attribute__((ms_abi))

typedef uint8_t BOOLEAN;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t INTN;
typedef uint64_t UINTN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID* EFI_HANDLE;
typedef VOID* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

static_assert(sizeof(UINTN) == 8 && sizeof(VOID*) == 8, "x86-64 layout");
static_assert(sizeof(CHAR16) == 2, "UTF-16 code unit");

#ifndef TRUE
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#endif

// Parameter direction markers, as the UEFI specification writes prototypes.
#define IN
#define OUT
#define OPTIONAL
#define CONST const

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");

// Byte-wise comparison; GUIDs in protocol structures need not be aligned.
constexpr bool GuidEqual(const EFI_GUID& a, const EFI_GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator==(const EFI_GUID& a, const EFI_GUID& b) { return GuidEqual(a, b); }
constexpr bool operator!=(const EFI_GUID& a, const EFI_GUID& b) { return !GuidEqual(a, b); }

struct EFI_TIME {
  UINT16 Year;  // 1900 - 9999
  UINT8 Month;  // 1 - 12
  UINT8 Day;    // 1 - 31
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;  // -1440 to 1440 or EFI_UNSPECIFIED_TIMEZONE
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME layout");

#define EFI_TIME_ADJUST_DAYLIGHT 0x01
#define EFI_TIME_IN_DAYLIGHT 0x02
#define EFI_UNSPECIFIED_TIMEZONE 0x07FF

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12, "EFI_TIME_CAPABILITIES layout");

// IPv4/IPv6/MAC address unions used by network protocols.
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};
