// Building the working setup tables at setup entry.
//
// BuildSetupTables binds the built-in pages of the setup data to the FORMS
// packages drivers have published in the HII database, parses every other
// published form set as dynamic pages (ifr_parser.h), adds the links of
// the root page (page 0), merges everything (setup_tables.h) and resolves
// the targets of REF controls. It writes "DynamicPageCount" and reports
// one debug record per form set: its GUID, class and subclass, how it was
// taken (bound to the built-in pages, parsed, or refused and why) and its
// pages and controls.
//
// Built-in pages are bound to a published form set only when the package
// is the one the setup data was compiled from: same GUID, class, subclass,
// package length and CRC-32, and every bound question pointer lands on an
// opcode of the control's kind and question id. Otherwise the form set is
// parsed as dynamic pages and its built-in pages are dropped.
//
// Packages come from other drivers: ExportFormPackage takes a package only
// when the package list's walk stays inside the list and the package
// passes ValidateFormPackage; a refused package is reported and left out,
// and the build goes on with the others.
#pragma once

#include "engine/core/variable_cache.h"
#include "engine/forms/setup_tables.h"
#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

namespace engine {

// The root page's links: form set, form id and handle (0: any).
struct RootLink {
  const EFI_GUID* formSet;
  UINT16 formId;
  EFI_HII_HANDLE handle;
};
// Eight links into the board's setup form set, ended by an all-zero record.
extern const RootLink kRootLinkTable[9];

// Builds the working tables (freeing earlier ones first). A failing
// package-notify registration is returned before anything is built; an
// allocation failure returns EFI_OUT_OF_RESOURCES with the tables as far
// as they were built; otherwise the result of merging the page list.
EFI_STATUS BuildSetupTables();

// A pool copy of the first FORMS package of a handle's package list, or
// null: when the list cannot be exported, has no FORMS package, its walk
// meets a package header shorter than 4 bytes or running past the list
// (*refusal EFI_COMPROMISED_DATA), or the package fails
// ValidateFormPackage (*refusal its status). *refusal is EFI_SUCCESS for a
// list that simply has no form set. *size receives the copy's size; a
// non-zero *size on entry is the first export buffer's size.
UINT8* ExportFormPackage(EFI_HII_HANDLE handle, EFI_STATUS* refusal, UINT64* size);

// Fills an item's class and subclass from the GUID opcodes (extended
// opcodes 3 and 4) inside its FORM_SET. Returns 0.
EFI_STATUS GetFormSetClass(FormSetItem* item);
// Fills the item's ascending form-id index from its package (forms and
// form maps); EFI_OUT_OF_RESOURCES when the index cannot be allocated.
EFI_STATUS IndexFormIds(FormSetItem* item);

// The handles of all package lists (ListPackageLists), in a pool buffer;
// null with *count 0 when there is none or the database is missing.
EFI_HII_HANDLE* ListHiiHandles(UINTN* count);
// FormSetHandles: the handles (SendForm's, else every package list's)
// whose list carries a form set the engine takes; refused ones are
// reported. EFI_OUT_OF_RESOURCES when no list can be obtained or memory
// runs out.
EFI_STATUS CollectFormHandles();

// The item whose form set (GUID, class, subclass) holds the form; the
// built-in item's index (the last) when none does.
UINT32 FindFormSetItemForForm(const FormSetInfo& formSet, UINT16 formId);

// The target of a REF control, by the REF's length (REF5 its value, REF2
// its question, REF3 a form set's form, REF4 a device path's page); a
// target that cannot be found keeps or falls back to the control's own
// page. EFI_INVALID_PARAMETER for a control that is not a REF with a
// handle. A REF3 or REF4 whose target page would become a parent of its
// own page's chain does not reparent it.
EFI_STATUS ResolveRefTarget(PageInfo* page, ControlInfo* control);
// Makes `child`'s page's parent `parent`, unless that would close a loop
// of parents (child is already above parent, or is parent).
void SetParentUnlessCycle(UINT16 child, UINT16 parent);
// The first live page of that form set and form id; EFI_INVALID_PARAMETER
// (nothing written) when there is none or no tables.
EFI_STATUS FindPageByFormSetAndForm(const EFI_GUID& formSet, UINT16 formId, UINT16* pageIndex);

// The device path of the driver that published a package list (its
// interface, not a copy), and a path's text in a new pool string.
EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH_PROTOCOL** path);
EFI_STATUS GetDevicePathText(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16** text);

// The first variable of the control's package list with that varstore id.
EFI_STATUS FindVariableForVarStore(UINT16 varStoreId, const ControlInfo* control, UINT32* index);

// A defaults cache: the stored values, with every default of every live
// page's controls written over them (selector bit 0x20: the manufacturing
// defaults, else the standard ones). Variables kept in NVRAM are left out,
// and so is a default whose offset and width do not lie inside its
// variable's size (reported). Returns the cache creation's status.
inline constexpr UINT32 kDefaultsSelectorManufacturing = 0x20;
EFI_STATUS BuildControlDefaults(VariableCacheTable* cache, UINT32 selector);

// The package notifications' function: queues the change with a copy of
// the package (dynamic_forms.h applies the queue). EFI_OUT_OF_RESOURCES
// queues nothing.
EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 packageType, const EFI_GUID* packageGuid,
                                        const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle, UINTN notifyType);

// Ends a pending replacement (the removed form set's new variables
// extended, the flag cleared) and makes pages still being removed absent.
// EFI_UNSUPPORTED without tables.
EFI_STATUS CompleteFormUpdate();

// The per-form-set debug records of the last build (BuildSetupTables
// reports them itself).
void ReportFormSets();

}  // namespace engine
