// The compiled setup data: the engine's built-in description of its
// variables, pages, controls and form sets, produced when the firmware is
// built (tools/setupdata/) and carried in the driver's own firmware file
// as a free-form section whose contents begin with kSetupDataGuid.
//
// Every other part of the engine names a variable by its index in the
// VariableList of this data. This header fixes the records, the index
// conventions, the flags that decide where a variable is stored, and the
// engine's table pointers into the data.
//
// Layout (little-endian; offsets count from the setup-data base, the first
// byte after the 16-byte GUID):
//   header (SetupDataHeader, 68 bytes): build information the engine does
//     not read (0-19, 36-39), the engine's own form-set GUID (20), and the
//     offsets of the strings record and the six lists (40-67);
//   lists: u32 count, then count u32 offsets, each pointing at one record.
//     Offsets count from the list itself, except those of the page list,
//     which count from the setup-data base (the page base).
//
// The data is part of the firmware image and trusted as built, but it is
// read from a firmware volume: LoadSetupData checks that the header, the
// lists and their records lie inside the section before any pointer is
// taken, so a damaged volume fails the load instead of being read past
// its end.
#pragma once

#include "uefi/fwsetup/firmware_files.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace engine {

struct SetupDataHeader {
  UINT8 BuildInfo[20];         // written by the build, not read by the engine
  EFI_GUID EngineFormSetGuid;  // the form set of the engine's built-in pages
  UINT32 Reserved;
  UINT32 StringsRecord;    // SetupStringsRecord
  UINT32 PageList;         // PageInfo records; offsets from the base
  UINT32 ControlData;      // ControlInfo records, addressed by the pages
  UINT32 VariableList;     // VariableInfo records
  UINT32 FormSetLengths;   // 8-byte entries up to SpecialGuidList
  UINT32 SpecialGuidList;  // SpecialGuidInfo records
  UINT32 FormSetList;      // FormSetInfo records
};
static_assert(sizeof(SetupDataHeader) == 68, "setup-data header");
static_assert(offsetof(SetupDataHeader, EngineFormSetGuid) == 20, "setup-data header");
static_assert(offsetof(SetupDataHeader, StringsRecord) == 40, "setup-data header");
static_assert(offsetof(SetupDataHeader, FormSetList) == 64, "setup-data header");

// The strings record: the engine's own string ids of the text-mode pages'
// banner lines. (Earlier board documents call it the configuration record
// and list only the first two ids; it holds three.) The engine forces them
// to kTitleStringId, kVersionStringId and kBannerStringId at start,
// whatever the build wrote.
struct SetupStringsRecord {
  UINT8 Reserved[8];
  UINT16 TitleStringId;    // the setup title line, with a year placeholder
  UINT16 VersionStringId;  // the version line, with version and year placeholders
  UINT16 BannerStringId;   // a third banner line of the text-mode pages
  UINT16 Reserved2;
};
static_assert(sizeof(SetupStringsRecord) == 16, "strings record");
static_assert(offsetof(SetupStringsRecord, TitleStringId) == 8, "strings record");
inline constexpr UINT16 kTitleStringId = 3;
inline constexpr UINT16 kVersionStringId = 4;
inline constexpr UINT16 kBannerStringId = 22;

// One variable (128 bytes, the same layout in the setup data and in
// memory). The IFR parser appends records for other drivers' variable
// stores at run time; indices of the setup data's own records never change.
struct VariableInfo {
  EFI_GUID Guid;
  CHAR16 Name[40];  // NUL-terminated, at most 39 characters
  // UEFI variable attributes. The setup data carries them explicitly;
  // 0 (records appended at run time) means not yet known.
  UINT32 Attributes;
  UINT16 VarStoreId;  // of the IFR variable store that declared it
  UINT16 Reserved1;
  UINT32 Flags;         // kVariable* below
  UINT16 NameStringId;  // names the value of a name/value store entry
  UINT16 Reserved2;
  EFI_HII_HANDLE HiiHandle;  // package list owning the variable store
  UINT16 Size;               // bytes
  UINT8 Reserved3[6];
};
static_assert(sizeof(VariableInfo) == 128, "VariableInfo");
static_assert(offsetof(VariableInfo, Attributes) == 96, "VariableInfo");
static_assert(offsetof(VariableInfo, Flags) == 104, "VariableInfo");
static_assert(offsetof(VariableInfo, HiiHandle) == 112, "VariableInfo");
static_assert(offsetof(VariableInfo, Size) == 120, "VariableInfo");

// Flags of VariableInfo.
inline constexpr UINT32 kVariableNeverWritten = 0x0002;  // saving skips the storage write
inline constexpr UINT32 kVariableMemoryOnly = 0x0004;    // served from the working cache only
inline constexpr UINT32 kVariableEfiStore = 0x1000;      // GetVariable/SetVariable by name and GUID
inline constexpr UINT32 kVariableNameValue = 0x2000;     // a name/value store entry

// The varstore id that marks the engine's own values-changed variable.
inline constexpr UINT16 kValuesChangedVarStoreId = 0xF017;

// Indices with a fixed meaning.
enum : UINTN {
  kVarMainSetup = 0,       // the platform's main setup variable
  kVarLanguage = 1,        // ASCII language code; a u16 language index to controls
  kVarBootTimeout = 2,     // seconds, u16
  kVarUserDefaults = 3,    // packed copy of the other variables
  kVarPasswords = 5,       // the password record ("ORLQVSSetup")
  kVarHddSecurity = 6,     // the HDD-security view of the selected drive
  kVarBootOrder = 7,       // BootOrder in its setup form
  kVarLegacyDevOrder = 8,  // LegacyDevOrder in its setup form
  kVarBootOptionCount = 11,
  kVarBootMenuItemCount = 12,
  kVarLegacyDeviceCount = 15,  // devices in the selected legacy option's group
  kVarDynamicPageCount = 18,
  kVarDriverOptionCount = 22,
  kVarDriverOrder = 23,  // DriverOrder in its setup form
};

// The password record: the user field at 0 and the administrator field at
// 40 (40 bytes each), then the quiet-boot byte 80. A stored record shorter
// than this holds no passwords (a first start: the boot flow loads the
// defaults).
inline constexpr UINTN kPasswordRecordSize = 81;
inline constexpr UINTN kPasswordFieldsSize = 80;

// The storage rule's index part: 1-15, 22-25 and 47-54 live in NVRAM
// whatever their flags.
constexpr bool IsNvramIndex(UINTN index) {
  return (index >= 1 && index <= 15) || (index >= 22 && index <= 25) || (index >= 47 && index <= 54);
}

// The index classes other parts act on.
// Left out when the user defaults are saved.
constexpr bool IsUserDefaultsExcludedIndex(UINTN index) {
  return index == 3 || index == 4 || index == 7 || index == 8 || index == 11 || index == 12;
}
// A value written here does not count as a user change.
constexpr bool IsNotUserChangeIndex(UINTN index) {
  return index == 4 || (index >= 9 && index <= 15) || (index >= 17 && index <= 20) || index == 22 ||
         (index >= 24 && index <= 30);
}
// Never touched when defaults are loaded.
constexpr bool IsDefaultsLoadExcludedIndex(UINTN index) {
  return index == 1 || index == 3 || index == 6 || index == 9 || index == 10 || index == 13 || index == 15 ||
         index == 24 || index == 25;
}
// Entries that hold secrets: the password record (5) and the HDD-security
// view with its password texts (6). They are never stored with runtime
// access (the setup-data compiler refuses it, and a record appended with
// unknown attributes is written boot-service only), and the parts that
// copy, log or show values leave them out: user defaults, the change
// review and its log.
constexpr bool IsSecretIndex(UINTN index) { return index == kVarPasswords || index == kVarHddSecurity; }
// From this byte on the HDD-security view holds the password texts of its
// setup controls: they are never written to storage.
inline constexpr UINTN kHddViewTextOffset = 18;

// One special variable GUID: a control whose suppress or gray-out
// condition tests a variable of this GUID is a special control.
struct SpecialGuidInfo {
  EFI_GUID Guid;
  CHAR16 Text[40];  // for action 0x04: file paths separated by '|'
  UINT8 Actions;    // kSpecialAction* bits
  UINT8 Reserved[3];
  UINT32 ActionCode;  // for kSpecialActionEngine
};
static_assert(sizeof(SpecialGuidInfo) == 104, "SpecialGuidInfo");
static_assert(offsetof(SpecialGuidInfo, Actions) == 96, "SpecialGuidInfo");
static_assert(offsetof(SpecialGuidInfo, ActionCode) == 100, "SpecialGuidInfo");
inline constexpr UINT8 kSpecialActionEngine = 0x01;      // an engine action by code
inline constexpr UINT8 kSpecialActionFvFile = 0x02;      // launch a firmware-volume file
inline constexpr UINT8 kSpecialActionFilePath = 0x04;    // launch a file path
inline constexpr UINT8 kSpecialActionNotifyBind = 0x08;  // tell the owning driver when bound

// One form set of the form-set list.
struct FormSetInfo {
  EFI_GUID Guid;
  UINT16 Class;
  UINT16 SubClass;
};
static_assert(sizeof(FormSetInfo) == 20, "FormSetInfo");

// One page (a form): 32-byte header, then the offsets of its controls in
// the control data.
struct PageInfo {
  EFI_HII_HANDLE HiiHandle;  // 0 absent or the root page; 0xFFFF being removed
  UINT16 FormSetIndex;
  UINT16 FormId;
  UINT16 Reserved1;
  UINT16 TitleStringId;
  UINT16 PageIndex;
  UINT16 ParentPageIndex;
  UINT32 Flags;
  UINT32 Reserved2;
  UINT32 ControlCount;
  // UINT32 ControlOffsets[ControlCount] follow.
};
static_assert(sizeof(PageInfo) == 32, "PageInfo");
inline constexpr UINT32 kPageModal = 0x10;

// The POST progress bar's state, allocated with the setup data.
struct ProgressBarState {
  UINT64 X, Y, Width, Height;  // the width is a whole number of steps
  VOID* BackgroundPixel;
  VOID* BorderPixel;
  VOID* FillPixel;
  UINT64 StepWidth;
  UINT64 CurrentFill;
  UINT8 Visible;  // the quiet-boot logo is on screen
  UINT8 Active;
  UINT8 Reserved[6];
};
static_assert(sizeof(ProgressBarState) == 80, "ProgressBarState");

// The engine's table pointers, process-wide. The setup-table builder later
// points pageList, pageBase, controlData and variableList at merged
// copies and back; every reader takes them afresh on each use.
struct SetupTables {
  UINT8* base;  // setup-data base (section contents + 16)
  UINTN size;   // bytes from the base to the section's end
  SetupStringsRecord* strings;
  UINT8* pageList;        // working page list
  UINT8* staticPageList;  // the built-in one
  UINT8* pageBase;        // what page-list offsets count from
  UINT8* controlData;
  UINT8* variableList;
  UINT8* formSetLengths;
  UINT32 formSetLengthsSize;
  UINT8* specialGuidList;
  UINT8* formSetList;
  FormSetInfo* firstFormSet;
  ProgressBarState* progressBar;
};
SetupTables& EngineTables();

// Finds the setup-data section in the driver's own firmware file: the
// Loaded Image of imageHandle gives the volume's handle (DeviceHandle,
// which must carry Firmware Volume 2) and the file's name (the FvFile node
// of FilePath). Free-form sections (type 0x18) are read instance by
// instance until one begins with kSetupDataGuid; the others are freed.
// Success keeps the section and sets the setup-data base. Failures: the
// status of the missing protocol; EFI_NOT_FOUND for a file path without a
// firmware-file node; the status of the ReadSection that found no more
// sections; EFI_VOLUME_CORRUPTED when the section is too short for its
// header or a list or record lies outside it.
EFI_STATUS LoadSetupData(EFI_HANDLE imageHandle);

// Sets every table pointer from the header and allocates the zeroed
// progress-bar state (replacing an earlier one), which it returns; null
// when no setup data is loaded or memory runs out.
ProgressBarState* ParseSetupDataHeader();

// Puts kTitleStringId, kVersionStringId and kBannerStringId into the
// strings record where it holds other ids.
void ForceSetupStringIds();

// Frees the setup data and the progress-bar state and clears every table
// pointer. State loaded under earlier service tables (a previous boot of
// the emulator, a test machine gone) is forgotten without being freed.
void UnloadSetupData();

// The VariableList: its count (0 without a list) and a record (null for
// an index past the count).
UINT32 VariableCount();
VariableInfo* VariableAt(UINTN index);
// The first record whose GUID (and, when name is given, name) matches;
// *index receives its index. Null when none does.
VariableInfo* FindVariableInfo(const EFI_GUID& guid, const CHAR16* name, UINTN* index);

// The storage rule: direct NVRAM access (GetVariable/SetVariable by name,
// GUID and attributes) for flag kVariableEfiStore or an NVRAM index; HII
// configuration routing for every other variable.
bool UsesNvramStorage(UINTN index, const VariableInfo& info);

// The special GUID list, the form-set list and the form-set length block.
UINT32 SpecialGuidCount();
const SpecialGuidInfo* SpecialGuidAt(UINTN index);
UINT32 FormSetCount();
const FormSetInfo* FormSetAt(UINTN index);

}  // namespace engine
