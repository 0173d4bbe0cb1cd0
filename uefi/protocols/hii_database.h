// HII Database protocol, the HII Package List protocol and the common
// package formats: package list header, package header, GUID, device
// path and keyboard layout packages.
//
// Packages are byte-packed: a package header is a 24-bit length and an
// 8-bit type in one little-endian 32-bit word.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/protocols/efi_key.h"
#include "uefi/status.h"
#include "uefi/types.h"

// Describes the store for forms, strings, fonts and keyboard layouts, and the byte format of what
// goes into it. A driver submits a package list, that is a header followed by packages and closed
// by an END package, and gets back a handle that names the list in later update, export and remove
// calls. Other code can list the handles or register to be told when packages change. The packed
// structures describe data in place, so their sizes are also the offsets at which the following
// data begins.
inline constexpr EFI_GUID kEfiHiiDatabaseProtocolGuid = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
// Installed on an image handle by the firmware when the image carries an
// HII resource; the interface is the EFI_HII_PACKAGE_LIST_HEADER itself.
inline constexpr EFI_GUID kEfiHiiPackageListProtocolGuid = {
    0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}};

// Opaque. As a VOID* it converts silently from other object pointers, so the compiler will not
// catch an EFI_HANDLE passed by mistake.
typedef VOID* EFI_HII_HANDLE;
// Meaningful only together with the EFI_HII_HANDLE of the list that holds the string; the same
// number in another list is another string.
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef CHAR16* EFI_STRING;

#pragma pack(push, 1)

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // An empty list is 24 bytes: 20 for this header and 4 for the END package.
  UINT32 PackageLength;  // the header and every package, END included
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header");

struct EFI_HII_PACKAGE_HEADER {
  // Takes the low 24 bits, Type the high 8: the word 0x04000123 is a strings package of 0x123
  // bytes. The next package starts Length bytes after this one, so a walker must reject a Length
  // below 4 or it would stand still or step into the header. The largest package is 16,777,215
  // bytes.
  UINT32 Length : 24;  // the whole package, header included
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header");

// Package types.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
// This and the next value bound a range of types rather than naming two packages.
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID Guid;
  // Data follows.
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20, "GUID package header");

// A device path package is the header followed by the device path.
struct EFI_HII_DEVICE_PATH_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};

// Forms package: the header followed by IFR opcodes.
struct EFI_HII_FORM_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};

// Keyboard layout package.

struct EFI_KEY_DESCRIPTOR {
  // EFI_KEY has a fixed 32-bit base type, which keeps this field at 4 bytes; with six 16-bit
  // fields the entry is 16.
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  UINT16 Modifier;
  UINT16 AffectedAttribute;
};
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16, "key descriptor");

struct EFI_HII_KEYBOARD_LAYOUT {
  // Counts the whole layout, so adding it to the layout's address reaches the next one. Being 16
  // bits wide, it caps a layout at 65,535 bytes.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  // Counted in bytes from the start of this layout. With 105 descriptors the strings can begin at
  // 23 + 105 * 16 = 1703.
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
  // EFI_KEY_DESCRIPTOR Descriptors[DescriptorCount]; then the description
  // strings: UINT16 count, then per language CHAR16 language, space,
  // CHAR16 description.
};
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23, "keyboard layout");

struct EFI_HII_KEYBOARD_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Layouts vary in length, so only the first has a fixed place, at byte 6; the others are reached
  // by stepping over LayoutLength.
  UINT16 LayoutCount;
  // EFI_HII_KEYBOARD_LAYOUT Layout[LayoutCount];
};
static_assert(sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR) == 6, "keyboard package header");

#pragma pack(pop)

// Package-notify types.
typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// The four values are separate bits. NEW_PACK goes with a newly added list, ADD_PACK with a
// package added to a list that already exists.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

struct EFI_HII_DATABASE_PROTOCOL;

// PackageGuid has meaning only for GUID packages; for other types it is null.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, CONST EFI_GUID* PackageGuid,
                                                    CONST EFI_HII_PACKAGE_HEADER* Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_NEW_PACK)(CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                      CONST EFI_HII_PACKAGE_LIST_HEADER* PackageList,
                                                      CONST EFI_HANDLE DriverHandle, EFI_HII_HANDLE* Handle);
// The handle is dead afterwards, and so are string and form ids used with it.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_REMOVE_PACK)(CONST EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle);
// Works by package type: types present in the new list replace the old packages of those types,
// and the others stay.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_UPDATE_PACK)(CONST EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                         CONST EFI_HII_PACKAGE_LIST_HEADER* PackageList);
// HandleBufferLength is in bytes, not handles: three handles need 24. If the buffer is too small,
// the call fails and stores the size needed, so callers usually call twice.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_LIST_PACKS)(CONST EFI_HII_DATABASE_PROTOCOL* This, UINT8 PackageType,
                                                        CONST EFI_GUID* PackageGuid, UINTN* HandleBufferLength,
                                                        EFI_HII_HANDLE* Handle);
// A null Handle exports all the package lists one after another; step from one to the next by
// PackageLength.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_EXPORT_PACKS)(CONST EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE Handle,
                                                          UINTN* BufferSize, EFI_HII_PACKAGE_LIST_HEADER* Buffer);
// Keep NotifyHandle: it is what UnregisterPackageNotify takes, and a driver must unregister before
// it unloads, or the database would call into freed code.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_REGISTER_NOTIFY)(CONST EFI_HII_DATABASE_PROTOCOL* This, UINT8 PackageType,
                                                             CONST EFI_GUID* PackageGuid,
                                                             CONST EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                             EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                             EFI_HANDLE* NotifyHandle);
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_UNREGISTER_NOTIFY)(CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                               EFI_HANDLE NotificationHandle);
// The length is in bytes, 16 per GUID, and 16 bits wide, which allows at most 4095 whole GUIDs.
typedef EFI_STATUS(EFIAPI* EFI_HII_FIND_KEYBOARD_LAYOUTS)(CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                          UINT16* KeyGuidBufferLength, EFI_GUID* KeyGuidBuffer);
// A null KeyGuid asks for the current layout.
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_KEYBOARD_LAYOUT)(CONST EFI_HII_DATABASE_PROTOCOL* This, CONST EFI_GUID* KeyGuid,
                                                        UINT16* KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT* KeyboardLayout);
typedef EFI_STATUS(EFIAPI* EFI_HII_SET_KEYBOARD_LAYOUT)(CONST EFI_HII_DATABASE_PROTOCOL* This, CONST EFI_GUID* KeyGuid);
// Returns the driver handle that was given to NewPackageList for this list.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_GET_PACK_HANDLE)(CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                             EFI_HII_HANDLE PackageListHandle,
                                                             EFI_HANDLE* DriverHandle);

// The order of the members is the binary interface: callers reach each function by its offset, so
// none may be moved or inserted. The size check catches an added or lost member but not two that
// are swapped.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "HII database protocol");

// The HII Package List protocol's interface is the package list itself.
typedef EFI_HII_PACKAGE_LIST_HEADER* EFI_HII_PACKAGE_LIST_PROTOCOL;
