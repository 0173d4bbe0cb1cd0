// The board's setup driver, for a generic UEFI firmware (OVMF) that has
// none: it publishes the board's setup form set and serves the form set's
// variable stores from NVRAM, as the board's own setup driver does (the
// demo board's configuration driver, platform/emu/board/config_driver.cpp),
// so that the setup engine binds its built-in pages to the board's forms
// on such firmware too.
//
// The driver gets a handle of its own with a vendor device path
// VenHw(devicePathGuid) and the HII Config Access protocol; the package
// list is published there through the firmware's HII database. Each
// buffer and EFI store is one NVRAM variable of the store's name and GUID,
// each entry of a name/value store one variable of the entry's name under
// the store's GUID. A variable that is missing (or not of the store's
// size) reads as the forms' standard defaults; missing variables are
// created with them at install, except those of the platform's own stores
// (the GUIDs in platformStores), which the driver serves but never
// creates. Config Access:
//  - ExtractConfig takes a request of one or more sections (or none: all
//    stores); block stores answer through the firmware's BlockToConfig,
//    name/value entries as "&<name>=<value>" (8 bytes or fewer as a
//    number, last byte first; wider as a UTF-16 text, 4 hex digits a
//    character);
//  - RouteConfig checks the whole configuration (blocks through the
//    firmware's ConfigToBlock) before it writes any variable;
//  - the form callback accepts every action and leaves the defaults to the
//    browser (EFI_UNSUPPORTED for DEFAULT_STANDARD and
//    DEFAULT_MANUFACTURING).
// A section naming no store of the driver is EFI_NOT_FOUND, text that is
// not a configuration EFI_INVALID_PARAMETER; *progress points at the
// section or element at fault.
//
// The driver runs in the calling image: its code and data must stay as
// long as anyone may use them; RemoveBoardFormsStandIn takes everything
// back before the image goes.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

enum BoardStoreKind : UINT8 { kBoardStoreBuffer, kBoardStoreEfi, kBoardStoreNameValue };

// One entry of a name/value store.
struct BoardFormsName {
  const CHAR16* name;
  UINT16 width;
  const UINT8* defaults;  // width bytes
};

// One varstore of the form set (tools/forms/fc.py --stores writes them).
struct BoardFormsStore {
  UINT8 kind;  // BoardStoreKind
  UINT16 id;
  EFI_GUID guid;
  const CHAR16* name;  // buffer and EFI stores; empty for name/value
  UINT32 attributes;   // of the variables
  UINT16 size;         // buffer and EFI stores
  const UINT8* defaults;
  const BoardFormsName* names;  // name/value stores
  UINT16 nameCount;
};

// A variable the board's firmware sets at every boot, before the driver
// serves it (the hardware monitor's readings, say).
struct BoardFormsValue {
  const CHAR16* name;
  const EFI_GUID* guid;
  UINT32 attributes;
  const void* data;
  UINTN size;
};

struct BoardForms {
  const UINT8* packageList;  // an HII package list, as ExportPackageLists writes it
  UINTN packageListSize;
  const BoardFormsStore* stores;
  UINTN storeCount;
  EFI_GUID devicePathGuid;
  const EFI_GUID* platformStores;  // stores served, never created
  UINTN platformStoreCount;
  const BoardFormsValue* bootValues;
  UINTN bootValueCount;
};

struct BoardFormsStandIn;

// Installs the driver for `forms` (whose arrays must outlive it): the boot
// values, the missing variables, the handle with its device path and
// Config Access, then the package list. *created (may be null) receives
// the number of variables created. On failure everything installed is
// taken back (variables written stay) and *out is null.
// EFI_INVALID_PARAMETER for a package list whose header does not give its
// size; EFI_ALREADY_STARTED when the HII database holds a form set with
// that package list's GUID already (nothing is installed).
EFI_STATUS InstallBoardFormsStandIn(EFI_SYSTEM_TABLE* systemTable, const BoardForms* forms, BoardFormsStandIn** out,
                                    UINTN* created);

// Removes the package list, the protocols and the handle, and frees the
// driver. Null does nothing.
void RemoveBoardFormsStandIn(BoardFormsStandIn* driver);

// The driver's HII handle and its Config Access (for checks).
EFI_HII_HANDLE BoardFormsHiiHandle(const BoardFormsStandIn* driver);
EFI_HANDLE BoardFormsDriverHandle(const BoardFormsStandIn* driver);
