// The forms engine's working tables: pages, controls, variables and form
// sets, and the growable buffers they are built in.
//
// At start the engine works on the built-in tables of the setup data
// (engine/core/setup_data.h). BuildSetupTables (build_tables.h) copies
// them into the build buffers below, adds what the IFR parser makes of
// the form sets drivers have published, and merges each list into one
// pool block that the engine's table pointers (EngineTables) then name:
// the page list (which is also the page base), the variable list and the
// form-set list. Control records stay in ControlData, one growable area
// that the pages address by offset. FreeSetupTables releases all of it
// and points the table pointers back at the built-in lists.
//
// Lists are a u32 count and count u32 offsets; records keep the byte
// layout the setup data gives them (PageInfo, ControlInfo, VariableInfo,
// FormSetInfo), so that built-in and parsed records are read alike.
//
// Everything here runs in the caller's context at setup entry, from the
// main loop's idle step and from SendForm; nothing else touches the
// tables meanwhile. Allocation failures return EFI_OUT_OF_RESOURCES and
// leave what was appended so far.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/uefi.h"

namespace engine {

// ---------------------------------------------------------------------------
// Records

// One control (question, statement or check): a 64-byte head, then the
// default values: W bytes of the manufacturing default, W bytes of the
// standard default, and n extra defaults {u16 default id, W bytes}. In
// the built-in tables Question is an offset into the form set's package
// and Condition a signed distance from the question opcode (an offset into
// the package when there is no question); both are made absolute when
// the record is copied into the working tables.
struct ControlInfo {
  EFI_HII_HANDLE HiiHandle;   // 0 for a control of an absent or removed page
  UINT32 VariableIndex;       // in the VariableList
  UINT16 QuestionId;          // QuestionId; RuleId of a RULE; 0 for statements
  UINT16 DevicePathStringId;  // of a VARSTORE_DEVICE in the question's scope
  UINT8 ExtraDefaultCount;    // n
  UINT8 Reserved1;
  UINT16 TargetQuestionId;  // of a REF (see ResolveRefTarget)
  UINT16 Kind;              // ControlKind in the low 12 bits
  UINT16 PageIndex;         // the control's own page
  UINT16 DestinationPage;   // of a REF; kNoPage none
  UINT16 Reserved2;
  UINT32 Flags;  // kControl* below
  UINT16 HelpStringId;
  // Two keys that identify a question across a re-parse (favourites,
  // search results, focus): the index of its opcode within its form
  // (the FORM opcode is 0), and its question id (its prompt id for a
  // statement, its error string for a check).
  UINT16 PositionKey;
  // Opcodes the parser skipped inside the scopes of the records it built
  // before this one in the same pass over the form.
  UINT16 ScopeCounter;
  UINT16 SecondKey;
  const UINT8* Question;   // the question or statement opcode; null for checks
  const UINT8* Condition;  // the outermost condition opcode in force, or null
  UINT16 DefaultWidth;     // W; 0 when the question has no default
  UINT16 DefaultSize;      // W again
  UINT16 PromptStringId;
  UINT16 Reserved3;
  // UINT8 Defaults[2W + n(W + 2)] follow.
};
static_assert(sizeof(ControlInfo) == 64, "ControlInfo");
static_assert(offsetof(ControlInfo, ExtraDefaultCount) == 16, "ControlInfo");
static_assert(offsetof(ControlInfo, Kind) == 20, "ControlInfo");
static_assert(offsetof(ControlInfo, Flags) == 28, "ControlInfo");
static_assert(offsetof(ControlInfo, ScopeCounter) == 36, "ControlInfo");
static_assert(offsetof(ControlInfo, Question) == 40, "ControlInfo");
static_assert(offsetof(ControlInfo, DefaultWidth) == 56, "ControlInfo");
static_assert(offsetof(ControlInfo, PromptStringId) == 60, "ControlInfo");

inline constexpr UINT16 kNoPage = 0xFFFF;

// The size of a record, and its default slots.
inline UINT32 ControlRecordSize(UINT32 width, UINT32 extras) { return 64 + 2 * width + extras * (width + 2); }
inline UINT32 ControlRecordSize(const ControlInfo& c) { return ControlRecordSize(c.DefaultSize, c.ExtraDefaultCount); }
inline UINT8* MfgDefault(ControlInfo* c) { return reinterpret_cast<UINT8*>(c + 1); }
inline UINT8* StdDefault(ControlInfo* c) { return reinterpret_cast<UINT8*>(c + 1) + c->DefaultSize; }
inline const UINT8* MfgDefault(const ControlInfo* c) { return reinterpret_cast<const UINT8*>(c + 1); }
inline const UINT8* StdDefault(const ControlInfo* c) { return MfgDefault(c) + c->DefaultSize; }
// Extra default i: its u16 default id, then W bytes.
inline const UINT8* ExtraDefault(const ControlInfo* c, UINTN i) {
  return MfgDefault(c) + 2 * UINTN(c->DefaultSize) + i * (UINTN(c->DefaultSize) + 2);
}

// Kinds of control (low 12 bits of Kind).
enum ControlKind : UINT16 {
  kControlNone = 0,  // a record for a LOCKED or MODAL_TAG met at form level
  kControlSubmenu = 1,
  kControlLabel = 2,  // built-in only
  kControlText = 3,
  kControlDate = 4,
  kControlTime = 5,
  kControlOneOf = 6,
  kControlSubtitle = 8,
  kControlInconsistentIf = 9,
  kControlCheckbox = 10,
  kControlNumeric = 11,
  kControlPassword = 13,
  kControlMenuBar = 14,  // built-in only
  kControlOrderedList = 15,
  kControlString = 19,
  kControlNoSubmitIf = 22,
  kControlAction = 27,
  kControlResetButton = 28,
  kControlRule = 29,
  kControlSubmenuVariant = 30,  // built-in only
  kControlCheckboxGuid = 31,    // a CHECKBOX marked by kCheckboxKindGuid
};
inline UINT16 KindOf(const ControlInfo& c) { return c.Kind & 0x0FFF; }

// Control flags.
inline constexpr UINT32 kControlUsable = 0x1;
inline constexpr UINT32 kControlAccessLevel = 0x6;  // built-in tables only
inline constexpr UINT32 kControlResetRequired = 0x8;
inline constexpr UINT32 kControlReadOnly = 0x10;
inline constexpr UINT32 kControlInteractive = 0x20;
inline constexpr UINT32 kControlExpressionDefault = 0x40;
inline constexpr UINT32 kControlRefreshMask = 0xFF00;  // refresh interval in ticks
inline constexpr UINT32 kControlRefreshShift = 8;
inline constexpr UINT32 kControlRefreshId = 0x10000;
inline constexpr UINT32 kControlMapExpressions = 0x20000;
inline UINT32 ControlRefreshTicks(const ControlInfo& c) {
  return (c.Flags & kControlRefreshMask) >> kControlRefreshShift;
}

// Page flags.
inline constexpr UINT32 kPageNoTab = 0x01;
// kPageModal (0x10) is in setup_data.h.
inline constexpr UINT32 kPageDynamicTop = 0x20;
inline constexpr UINT32 kPageStandardFormMap = 0x40;

// The page's control offsets follow its header.
inline UINT32* PageControlOffsets(PageInfo* page) { return reinterpret_cast<UINT32*>(page + 1); }
inline const UINT32* PageControlOffsets(const PageInfo* page) { return reinterpret_cast<const UINT32*>(page + 1); }
inline UINT32 PageRecordSize(const PageInfo& page) { return sizeof(PageInfo) + 4 * page.ControlCount; }

// One published form set.
struct FormSetItem {
  UINT8* Package;  // owned copy of its FORMS package (header, then IFR), or null
  EFI_HII_HANDLE Handle;
  UINT16 Class;     // GUID opcode with extended opcode 3
  UINT64 Size;      // of the package copy
  UINT8 Parsed;     // parsed, or bound to built-in pages
  UINT16 SubClass;  // GUID opcode with extended opcode 4
  // What the last parse or binding gave (the per-form-set debug record
  // reports it): EFI_SUCCESS, EFI_ABORTED and so on; EFI_NOT_STARTED
  // while the item has been neither parsed nor bound.
  EFI_STATUS Status;
  UINT8 Bound;  // bound to built-in pages
  // The package's form ids in ascending order (owned), for finding the
  // form set that holds a built-in page's form without a walk per page.
  UINT16* FormIds;
  UINT32 FormIdCount;
};

// ---------------------------------------------------------------------------
// Build buffers

// A growable pool buffer: used and capacity in bytes.
struct GrowBuffer {
  UINT8* data;
  UINT32 used;
  UINT32 capacity;
};

// The tables' state. One instance lives for the driver's life; a fresh
// image starts with it zeroed.
struct SetupTableState {
  GrowBuffer formSetRecords, formSetOffsets;
  GrowBuffer rootPage, pageRecords, pageOffsets;
  GrowBuffer controlData;
  GrowBuffer variableRecords, variableOffsets;
  // The merged blocks (null while the built-in lists are in force, and
  // while split).
  UINT8* mergedPages;
  UINT8* mergedVariables;
  UINT8* mergedFormSets;
  // The published form sets; the last item stands for the built-in pages.
  FormSetItem* items;
  UINT32 itemCount;
  EFI_HII_HANDLE* handles;  // FormSetHandles, one entry per item
  // The root links' REF opcodes (9 x 15 bytes) and the next free one.
  UINT8* builtinRefOpcodes;
  UINT32 builtinRefUsed;
  // One form-set GUID per built-in page; it grows and is never emptied.
  EFI_GUID* builtinFormSetGuids;
  UINT32 builtinFormSetGuidCount;
  UINT32 builtinFormSetGuidCapacity;
  UINT32 rootLinkCount;
  UINT64 dynamicPageTotal;
  EFI_HANDLE notifyHandles[3];
  // The entries that came from the setup data (indices below this are the
  // engine's own and are never rebound by a parsed form set).
  UINT32 builtinVariableCount;
  // Each table limit is reported once per build.
  BOOLEAN variableLimitReported;
  BOOLEAN controlLimitReported;
  // The variable most recently appended (the parser reads it).
  UINT32 lastAppendedVariable;
  // Private copies of controls' IFR (AllocateControlClone) and their sizes.
  UINT8** clones;
  UINT32* cloneSizes;
  UINT32 cloneCount;
  UINT32 cloneCapacity;
};
SetupTableState& TableState();

// Set while a form set is being replaced (a REMOVE_PACK applied, its
// ADD_PACK not yet): appends reuse the removed form set's records.
extern UINT8 gFormSetReplaceActive;

// The table limits, reported (not enforced) once per build.
inline constexpr UINT32 kVariableLimit = 300;
inline constexpr UINT32 kPageControlLimit = 0xFFFE;

// ---------------------------------------------------------------------------
// Appending

// Appends a control record of `size` bytes (64 + 2W + n(W + 2)) at an
// 8-byte boundary of ControlData and gives its offset. While a form set
// is replaced, the first record of a removed page (handle 0) of exactly
// this size is overwritten instead (never the record at offset 0, which
// the root page's separators show). ControlData grows to fit.
EFI_STATUS AppendControlInfo(const VOID* record, UINT32 size, UINT32* offset);
// Appends a 20-byte FormSetInfo and its offset.
EFI_STATUS AppendFormSetInfo(const FormSetInfo& record);
// Appends a 128-byte VariableInfo and its offset, and remembers its
// index. From kVariableLimit variables on, the limit is reported (once
// per build); the record is appended all the same.
EFI_STATUS AppendVariableInfo(const VariableInfo& record);
// Appends a page record (header and control offsets) to the page buffer
// and its offset to the page offset list (slot 0 is the root page's). While
// a form set is replaced, a removed page of the same form may take it
// instead (ReuseRemovedPage).
EFI_STATUS AppendPageInfo(const PageInfo* page, UINT32 size);
// A page record under construction, or the root page: the first call
// copies a page header (size bytes); later calls each append one u32
// control offset (size 4) and count it.
EFI_STATUS AppendPageEntry(GrowBuffer* page, const VOID* data, UINT32 size);

// Counts and records of the build buffers (valid while building or split).
UINT32 BuildVariableCount();
VariableInfo* BuildVariableAt(UINTN index);
UINT32 BuildFormSetCount();
FormSetInfo* BuildFormSetAt(UINTN index);
// The index the next appended page receives (1 for the first).
UINT32 BuildNextPageIndex();
// Page i of the page buffer (i >= 1) or the root page (i == 0).
PageInfo* BuildPageAt(UINTN index);
ControlInfo* ControlAt(UINT32 offset);

// Asked by AppendPageInfo while a form set is replaced. Every new page is
// appended (so the parser's page numbering stays whole); the re-parse then
// moves each new page whose form had a removed page with the same number
// of controls back into that page's index (dynamic_forms.cpp). Always
// EFI_NOT_FOUND.
EFI_STATUS ReuseRemovedPage(const PageInfo* page, UINT32 size);

// A zeroed block for a private copy of a control's IFR (CloneControlIfr,
// control_values.h), owned by the tables until they are freed; walks
// inside it are bounded by its end (IfrBoundOf). Null when memory runs out.
UINT8* AllocateControlClone(UINTN size);
// The end of the clone that holds an opcode; null when none does.
const UINT8* CloneBoundOf(const UINT8* op);

// ---------------------------------------------------------------------------
// Merging and splitting

// Joins the offset list and the records into one block that becomes the
// FormSetList (null when both are empty).
EFI_STATUS MergeFormSetList();
// The same for the VariableList; the working and both defaults caches
// first grow to the new count (new entries empty).
EFI_STATUS MergeVariableList();
// Joins the page offset list, the root page and the other pages into one
// block, which becomes both the page list and the page base, and then
// resolves every control's REF target (ResolveRefTarget).
EFI_STATUS MergePageList();
// Copies the merged blocks back into build buffers of their recorded
// capacities (for a re-parse). The merged blocks stay allocated (and the
// readers keep using them) until the next merge of each list frees them.
EFI_STATUS SplitSetupTables();

// Releases the working tables, the published form sets' copies and the
// package notifications, and points the table pointers back at the
// built-in lists. Returns 0.
EFI_STATUS FreeSetupTables();
// True while working tables exist (merged or split).
bool SetupTablesBuilt();
// True while the merged tables are in force.
bool SetupTablesMerged();

// Shows a table limit met while parsing: the " Unrecoverable Error" box
// for 20 seconds (the text on the console when no box can be shown) and
// a debug record. Returns the box's status.
EFI_STATUS ReportUnrecoverableError(const CHAR16* text);

}  // namespace engine
