// The firmware-volume files and sections this driver reads by name: its
// compiled setup data (a section of its own file) and the pictures of the
// POST screen (raw sections of files of their own).
#pragma once

#include "uefi/types.h"

// The setup-data section (a freeform subtype-GUID section of the driver's own file).
inline constexpr EFI_GUID kSetupDataGuid = {
    0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};
// The POST logo.
inline constexpr EFI_GUID kPostLogoFile = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// The small logo of the text POST screen.
inline constexpr EFI_GUID kSmallPostLogoFile = {
    0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};
// The large-screen setup prompt.
inline constexpr EFI_GUID kLargeScreenPromptFile = {
    0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};
// The built-in shell, booted by the removable-media fallback.
inline constexpr EFI_GUID kBuiltInShellFile = {
    0xC57AD6B7, 0x0515, 0x40A8, {0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37}};
