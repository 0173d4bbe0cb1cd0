// The GUIDs the forms engine gives a meaning of its own: the variable
// that counts the dynamic pages, the board's setup form set that the root
// page links into, and the GUID opcode that marks a checkbox kind.
#pragma once

#include "uefi/types.h"

// {B63BF800-F267-4F55-9217-E97FB3B69846}: "DynamicPageCount", the u64
// count of dynamic form sets parsed at the last table build (boot-service
// access only).
inline constexpr EFI_GUID kDynamicPageCountVariableGuid = {
    0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};

// {7B59104A-C00D-4158-87FF-F04D6396A915}: the board's setup form set, whose
// forms 10001 (main), 10003 (favourites), 10004 (start page) and the
// other top forms the root page links to.
inline constexpr EFI_GUID kSetupFormSetGuid = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// {80E1202E-2697-4264-9CC9-80762C3E5863}: the boot-flow form set; its form
// 1 is shown only when a boot-flow entry selected a start page.
inline constexpr EFI_GUID kBootFlowFormSetGuid = {
    0x80E1202E, 0x2697, 0x4264, {0x9C, 0xC9, 0x80, 0x76, 0x2C, 0x3E, 0x58, 0x63}};

// The board form set whose form 0 gets no tab of its own.
inline constexpr EFI_GUID kTablessFormSetGuid = {
    0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};

// {7FDE1BF0-D936-4E50-AEF6-56A16D461CB6}: a GUID opcode with this GUID in a
// CHECKBOX's scope makes it the checkbox kind 31.
inline constexpr EFI_GUID kCheckboxKindGuid = {
    0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}};
