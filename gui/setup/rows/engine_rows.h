// Engine control rows: how one engine control (a question or statement of
// a driver's form) becomes a row of UiNodes (a frame with the prompt and
// the value control), the texts and values those nodes show, the binding
// descriptors that give a value control its options or its limits, the
// repetition of a "special" control once per entry of an engine list, and
// the refresh family that raises pending work after the engine's values
// or texts changed.
//
// Rows are built when a page is first shown (page_rows.h) and rebound in
// place when a dynamic form set is parsed again. The value texts and the
// option lists are rebuilt on every refresh, the binding descriptors on
// every full update of a node. Everything runs on the GUI's single thread.
//
// The texts and descriptors reach the tree through its providers
// (ui_tree.h): InstallEngineRowProviders attaches them once per GUI run.
// Screens of other folders whose GUI items show state of their own (the
// text-input dialog, the date dialog, search, the online update) add a
// provider of theirs behind these with AddGuiValueTextProvider and
// AddGuiBindingProvider.
#pragma once

#include "engine/core/setup_data.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/uefi.h"

namespace gui {

class CView;

// The years the platform's real-time clock keeps: the date descriptor's
// year range here and the clamp of a written year (widget events) both
// use them.
inline constexpr UINT16 kRtcFirstYear = 1998;
inline constexpr UINT16 kRtcLastYear = 2097;

// Row styles: property sets of RowStyleTable (resources/screens/row_styles.screen).
enum RowStyle : UINT32 {
  kRowStyleFrame = 0x10000,
  kRowStylePrompt = 0x10001,
  kRowStyleRefButton = 0x10002,  // REF prompt button, REF/ACTION value
  kRowStyleWidePrompt = 0x10003,
  kRowStyleSwitch = 0x10004,
  kRowStyleSubtitle = 0x10005,
  kRowStyleTextPrompt = 0x10006,
  kRowStyleTextValue = 0x10007,
  kRowStyleCheckboxPrompt = 0x10009,
  kRowStyleCombo = 0x1000A,
  kRowStyleOneOfPrompt = 0x1000B,
  kRowStylePassword = 0x1000C,
  kRowStyleLabelPrompt = 0x1000D,
  kRowStyleDate = 0x1000F,
  kRowStyleTime = 0x10010,
  kRowStyleBackFrame = 0x10011,
  kRowStyleEdit = 0x10012,
  // Prompts narrowed for live-value boxes (NarrowLiveValuePrompt).
  kRowStylePromptLive1 = 0x10013,
  kRowStylePromptLive2 = 0x10014,
  kRowStylePromptLive3 = 0x10015,
  kRowStylePromptLive4 = 0x10016,
  kRowStylePromptLiveWide = 0x10017,
  kRowStyleOneOfLive1 = 0x10018,
  kRowStyleOneOfLive2 = 0x10019,
  kRowStyleOneOfLive3 = 0x1001A,
  kRowStyleOneOfLive4 = 0x1001B,
  kRowStyleOneOfLiveWide = 0x1001C,
  // The system browser form's subtitle, text prompt and text value.
  kRowStyleBrowserSubtitle = 0x1001D,
  kRowStyleBrowserText = 0x1001E,
  kRowStyleBrowserValue = 0x1001F,
  // Row frames of statements, of dates and times, of REF rows.
  kRowStyleFrameStatement = 0x10020,
  kRowStyleFrameDateTime = 0x10021,
  kRowStyleFrameRef = 0x10022,
  // An ordered list's column of entries and one entry of it.
  kRowStyleOrderedList = 0x10023,
  kRowStyleOrderedItem = 0x10024,
  // An ACTION row's value: it shows no text (its node carries the
  // question's refresh), so it takes no room beside the prompt button.
  kRowStyleActionValue = 0x10025,
};

// Command codes of the rows' nodes (the engine-bound ones are in ui_tree.h).
inline constexpr UINT32 kCommandEnginePage = 0x10010;
inline constexpr UINT32 kCommandEngineRowList = 0x10011;
inline constexpr UINT32 kCommandFormTitle = 0x10004;
inline constexpr UINT32 kCommandPagePath = 0x10018;
inline constexpr UINT32 kCommandBootOrderList = 0x10053;
inline constexpr UINT32 kCommandBootOptionName = 0x10054;

// The options of an engine one-of value node, hung on its action record's
// OptionList and replaced by every rebuild.
struct OptionItem {
  UINT16 StringId;
  UINT64 Value;
};
static_assert(sizeof(OptionItem) == 16, "option item");
struct OptionList {
  UINT16 Count;
  OptionItem* Items;
  EFI_HII_HANDLE Handle;  // of the option strings
};
// Frees a list and its items (nothing for null).
void FreeOptionList(OptionList* list);

// A live-value box's parameter: the prompt id the box stands for, the form
// it is on, its slot (or kind for the single box) and the row's control.
struct LiveValueRecord {
  UINT16 PromptId;
  UINT16 FormId;
  UINT8 Slot;
  const engine::ControlInfo* Control;
};

// An ordered list's value node is a drag-reorder column (2007) with one
// item node (a button) per option, each bound to its option by this
// record (the item's OptionList). The items stand in the stored order;
// an item's view id is 1 + its option's index, which is what the column
// reports on a drop.
struct OrderedItemRecord {
  UINT16 OptionIndex;
};
// Options an ordered list's column shows at most.
inline constexpr UINT32 kMaxOrderedItems = 64;

// The option indexes of an ordered list in its stored order: for each
// stored entry the first option not placed yet that has its value, then
// the options the stored value leaves out, in option order. Returns how
// many (at most `capacity`; 0 when the options cannot be read).
UINT32 OrderedListOrder(const engine::ControlInfo* control, UINT16* order, UINT32 capacity);
// The stored form of an order of option indexes: each option's value at
// the list's entry width, as many entries as the list holds, zeros after
// the last. A pool block of *size bytes, or null when an index repeats or
// names no option.
UINT8* OrderedListBytes(const engine::ControlInfo* control, const UINT16* order, UINT32 count, UINTN* size);
// The option indexes of a value node's items in their current order.
UINT32 OrderedItemsOrder(const UiNode* valueNode, UINT16* order, UINT32 capacity);
// Puts a value node's items, and their views when attached, in the stored
// order (the column laid out again and sized to its items).
void SyncOrderedItems(UiNode* valueNode);
// The ordered-list item under root whose control view is `view`, or null.
UiNode* FindOrderedItem(UiNode* root, const CView* view);

// ---------------------------------------------------------------------------
// Building rows

// A new node with its own zeroed action record {kind, command, parameter}
// and full-update work, appended to parent when one is given; null (and
// nothing allocated) when memory runs out.
UiNode* NewRowNode(UiNode* parent, UINT32 type, UINT32 kind, UINT32 command, void* parameter);

// Appends one engine row (frame, prompt, value) for the control to the
// node given; a frame that cannot be allocated adds nothing. Returns the
// frame (null when nothing was added).
UiNode* BuildEngineRow(UiNode* pageNode, const engine::ControlInfo* control);
// The value node's type, value kind, binding kind, row style, pending work
// and handler mark by the control's kind; for a one-of also its option
// list. Kinds without a row type leave the node as it is.
void SetEngineNodeKind(UiNode* node, const engine::ControlInfo* control);
// Replaces the action record's option list with a new one from the
// control's options (GetControlOptions): false when that fails (the old
// list is gone and OptionList is null then).
bool BuildOptionList(ActionRecord* action);

// Repeats a special template control once per entry of its engine list:
// a private copy of the control for each entry, with its condition's tested
// value set to the entry and its texts set (SetSpecialControlTexts). With
// build flag 1 each copy gets a new row under `pageNode`; with 0 the rows
// from *cursor on are pointed at the copies in turn (*cursor moves on;
// the walk stops when no row is left). Returns the number of copies made.
// A copy belongs to its row: the row frame's OptionList slot holds it, and
// it goes with the node tree.
UINT32 ExpandSpecialControl(UiNode* pageNode, UiNode** cursor, const engine::ControlInfo* templateControl,
                            const engine::SpecialGuidInfo* special, UINT32 buildFlag);
// Sets the prompt (and help) of a REF copy of a special control by its
// special entry's action code (boot-menu items, HII handle list, legacy
// groups, drives, dynamic pages, driver health). With fromNode, node is
// an engine-bound page node whose parameter is the page record.
void SetSpecialControlTexts(UiNode* node, engine::ControlInfo* control, bool fromNode);

// ---------------------------------------------------------------------------
// Texts and descriptors

// The text (or value buffer) of a node, a pool block the caller owns, and
// its length in bytes; null with 0 when the node shows nothing. This is
// the tree's value-text provider (which gives lengths in characters:
// InstallEngineRowProviders adapts it).
void* GetNodeValueData(const ActionRecord* action, UINT32* lengthBytes);
// The binding descriptor of a node, a pool record the control takes over,
// or null.
void* BuildBindingDescriptor(const UiNode* node);

// A 202 option list of copies of `count` texts (at most 255), a pool
// record the control takes over; null when memory runs out.
void* BuildOptionTextBinding(UINT32 count, CHAR16** texts);

// The limits (205, step 1) of a date-dialog field: year (the RTC's years),
// month, day (of the edited year and month), hour, minute, second; null for
// another command. The date dialog's binding provider uses it.
void* BuildDateFieldDescriptor(UINT32 command, UINT16 year, UINT8 month);
// The days of a month (1-12) in the Gregorian calendar; 0 for another
// month.
UINT8 DaysInMonth(UINT16 year, UINT8 month);

// The path of titles to a page, joined by backslashes ("A\B\C"); null for
// page 0. In favourites mode only the last levels below the favourites
// page's title remain. The walk over parents stops after as many levels
// as there are pages (a parent loop in a driver's forms ends there).
CHAR16* PagePathText(UINT32 pageIndex);
// Favourites mode of PagePathText and its depth limit (favourites set it).
extern UINT8 PathFavouritesMode;
extern UINT32 PathFavouritesDepth;

// Attaches the text and binding providers to the UI tree (once per GUI
// run; calling again changes nothing).
void InstallEngineRowProviders();
// Providers of other screens' GUI items, asked in the order added after
// the engine rows' own commands (at most 8; adding one twice keeps one).
bool AddGuiValueTextProvider(NodeValueTextProvider provider);
bool AddGuiBindingProvider(NodeBindingProvider provider);

// ---------------------------------------------------------------------------
// Refresh

// Recursively: bound nodes and row frames get pending work at least 4, a
// setup page with none 1, and a node with a value kind and an action
// record its text recomputed (a changed, non-empty text raises it to 2).
void MarkNodeTextsForRefresh(UiNode* node);
// Recursively: bound drop-down values (0x1000A) get at least 4.
void RaiseComboRows(UiNode* node);
// Recursively: bound edit values (0x10012) get at least 4, their parents 2.
void RaiseEditRows(UiNode* node);
// MarkNodeTextsForRefresh over the attached permanent screens (front page,
// boot priority, boot-now list, dialogs: those registered below) and the
// current frame, after the text fitters (text_fit.h) sized their boxes.
void RefreshAllPageTexts();
// The screens RefreshAllPageTexts visits: the address of each root global
// (a null root is skipped). At most 12; registering one twice keeps one.
bool RegisterTextRefreshRoot(UiNode** root);
// The first node (the node itself first) with command 0x10011 whose view
// is visible (no control or view counts as visible), or null.
UiNode* FindVisibleRowList(UiNode* node);
// Brings one row frame's state and texts up to date (prompts too with the
// flag); a node that is not a row frame (0x10012) is left alone.
void RefreshRow(UiNode* rowFrame, bool withPrompts);
// RefreshRow over an engine page's (0x10010) visible row list, or over the
// children of an engine-bound list given directly.
void RefreshPageRows(UiNode* pageNode, bool withPrompts = true);
// After a value changed: every page's texts when PageTextsStale is set,
// else the rows of the page shown; then the current frame's pending work.
void RefreshAfterValueChange();

// The advanced frame's root while the setup pages run (the frame code
// sets it); RefreshAfterValueChange refreshes CurrentTabPage while it is
// CurrentFrame.
extern UiNode* AdvancedFrameRoot;

}  // namespace gui
