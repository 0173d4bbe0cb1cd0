// The random number generator protocol.
#pragma once

#include "uefi/system_table.h"

// Supplies random bytes from a firmware driver: GetInfo lists the algorithms it offers as GUIDs,
// and GetRNG fills a caller's buffer using one of them. Check the status before using the buffer.
inline constexpr EFI_GUID kEfiRngProtocolGuid = {
    0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};

typedef EFI_GUID EFI_RNG_ALGORITHM;

struct EFI_RNG_PROTOCOL;

// The list size is in bytes, 16 per algorithm, and is updated on return.
typedef EFI_STATUS(EFIAPI* EFI_RNG_GET_INFO)(EFI_RNG_PROTOCOL* This, UINTN* RNGAlgorithmListSize,
                                             EFI_RNG_ALGORITHM* RNGAlgorithmList);
// A null RNGAlgorithm: the driver's default algorithm.
typedef EFI_STATUS(EFIAPI* EFI_RNG_GET_RNG)(EFI_RNG_PROTOCOL* This, EFI_RNG_ALGORITHM* RNGAlgorithm,
                                            UINTN RNGValueLength, UINT8* RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16, "RNG size");
