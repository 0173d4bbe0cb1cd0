// Widget events to the engine: HandleBoundNodeEvent (what the UI tree's
// OnBoundNodeEvent, the callback of bound controls, runs once
// AttachNodeEvents ran) turns what a
// control reports into an engine action (the working variable cache
// written, the owning driver's callback run, conditions and texts
// refreshed), a GUI action (a dialog field, a page change, a boot) or, for
// a key no control used, the hot keys (hot_keys.h).
//
// Event codes are the framework's (gui/framework/widgets/control_base.h):
// 3 row frame, 9 activate or commit, 13 cancel, 23 tick, 26-29 focus and
// hover of a push button, 30 nested focus, 31 editing, 32 label click. A
// key travels as kEventKeyFlag | its KeyAction code, so that no key reads
// as one of those events; its value points at the byte the owner sets
// when it handled the key (a password key: at its UINT16 character).
//
// Everything here belongs to the GUI's single thread.
#pragma once

#include <stdint.h>

#include "engine/forms/setup_tables.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/tables/ui_node.h"
#include "gui/setup/tree/ui_tree.h"
#include "uefi/uefi.h"

namespace gui {

// The activate callback of bound nodes: user data is the node's action
// record; `event` points at the event code; `value` is the event's value.
// Events on nodes without an action record do nothing.
void HandleBoundNodeEvent(uint64_t userData, uint32_t* event, void* value);

// What the events need of the pages built above them: each is filled in
// by the page's owner while the GUI runs; a hook left null is a page that
// does not exist, and its step is skipped.
struct NodeEventHooks {
  // F8: the graphical boot menu (its owner decides where it opens and
  // what it shows).
  void (*RunBootMenu)();
  // Shows an engine page (page-list index) in the advanced frame.
  void (*ShowPageByIndex)(UINT16 pageIndex);
  // Makes the frame current with that engine page and shows it.
  void (*ShowEngineFrame)(UiNode* frame, const engine::PageInfo* page);
  // Refreshes the live values under the node; true when one changed.
  bool (*RefreshLiveValues)(UiNode* node);
  // The advanced frame's monitor panel and the KY page's monitor, on the
  // page tick of their items.
  void (*RefreshMonitorPanel)(ActionRecord* action);
  void (*RunKyMonitor)(ActionRecord* action);
  bool (*IsKyModePage)(const UiNode* page);
  bool (*IsDateTimeDialog)(const UiNode* page);
  // In favourites mode at depth 1: the page node of the favourites form
  // (Escape goes there); null otherwise.
  UiNode* (*FavouritesTopPage)();
  // The password dialog for an engine PASSWORD node, and the keys typed
  // into its box (*character as the edit box passes it; the dialog may
  // change it, 0 or 0x2000 refuses it).
  void (*OpenPasswordDialog)(UiNode* node, ActionRecord* action);
  void (*PasswordKey)(ActionRecord* action, engine::KeyAction key, UINT16* character);
};
extern NodeEventHooks EventHooks;

// Makes HandleBoundNodeEvent the tree's event handler, with the boot menu
// the entry gives; DetachNodeEvents gives the tree its own back at the end
// of a GUI run (the pages' hooks stay as their owners left them).
void AttachNodeEvents(void (*runBootMenu)());
void DetachNodeEvents();

// ---------------------------------------------------------------------------
// Command codes the events treat specially (the screens' builders give
// them to their nodes).

inline constexpr UINT32 kCommandPageArea = 0x10014;          // the advanced frame's page area
inline constexpr UINT32 kCommandMonitorPanel = 0x10019;      // the hardware monitor panel
inline constexpr UINT32 kCommandKyMonitorRoot = 0x1001A;     // the KY page's monitor
inline constexpr UINT32 kCommandTextInput = 0x1001F;         // the text input dialog's field
inline constexpr UINT32 kCommandUpdateServer = 0x10039;      // online update: the two strings
inline constexpr UINT32 kCommandUpdatePath = 0x1003A;        //
inline constexpr UINT32 kCommandSearchText = 0x1004B;        // the search text
inline constexpr UINT32 kCommandOctetFirst = 0x1003B;        // online update: 16 address octets
inline constexpr UINT32 kCommandOctetLast = 0x1004A;         //
inline constexpr UINT32 kCommandDateYear = 0x10020;          // the date and time dialog's fields:
inline constexpr UINT32 kCommandTimeSecond = 0x10025;        // year, month, day, hour, minute, second
inline constexpr UINT32 kCommandBootOrderEdit = 0x10053;     // the edited boot order
inline constexpr UINT32 kCommandFrontOrderEdit = 0x10031;    // the front page's button order
inline constexpr UINT32 kCommandBootNowItem = 0x10073;       // a boot-now list item
inline constexpr UINT32 kCommandBootPriorityList = 0x10050;  // Escape asks to save and exit
inline constexpr UINT32 kCommandBootNowList = 0x10071;       //
inline constexpr UINT32 kCommandChoiceList = 0x41002;        // a list of choices with a title
inline constexpr UINT32 kCommandFlagItem = 0x41003;          // a one-byte choice
inline constexpr UINT32 kCommandFlagItemHover = 0x41004;     // the same, with hover reports
inline constexpr UINT32 kCommandFlashDialogItemA = 0x41006;  // items of the flash and update
inline constexpr UINT32 kCommandFlashDialogItemB = 0x41007;  // dialogs
inline constexpr UINT32 kCommandFlashDialogItemC = 0x41008;
inline constexpr UINT32 kCommandHoverItemA = 0x10027;  // items with focus reports
inline constexpr UINT32 kCommandHoverItemB = 0x10028;

// ---------------------------------------------------------------------------
// The parameter blocks the events read. Every GUI item's block begins
// with the screen table's GuiItemParameter, whose handler is the item's
// one handler: the events call it (with the action record, the event and
// the value visible through CurrentActivation()) where the item's command
// asks for its handler, so a block is never read past the part every
// builder makes. Commands that keep a value of their own use the longer
// blocks below (their builders make them).

// 0x41002: a list of choices; the chosen entry's 16-bit value.
struct ChoiceItemParameter {
  GuiItemParameter Item;
  UINT16 Choice;
  UINT8 Reserved[6];
};

// 0x41003, 0x41004: the choice (16 bits) in place of the string id, whose
// first byte the item shows.
struct FlagItemParameter {
  UINT16 Choice;
  UINT8 Reserved[6];
  ScreenNodeHandler Handler;
};
static_assert(kOverlaysItemParameter<FlagItemParameter>, "flag item layout");

// 0x10073: the boot-menu item in the reserved bytes.
struct BootNowItemParameter {
  UINT16 StringId;
  UINT16 Reserved;
  UINT16 ItemIndex;
  UINT16 Reserved2;
  ScreenNodeHandler Handler;
};
static_assert(kOverlaysItemParameter<BootNowItemParameter>, "boot-now item layout");

// ---------------------------------------------------------------------------
// The fields the events write for the dialogs and pages that own them.

// A text field: a buffer of Capacity characters, the last one always the
// terminating NUL (so at most Capacity - 1 characters of text). The
// owning dialog or page points it at its buffer while it is shown (null:
// nothing is copied).
struct TextField {
  CHAR16* Buffer;
  UINTN Capacity;
};
// The field of a text command (0x1001F: the text input's buffer; 0x10039,
// 0x1003A, 0x1004B), or null for another command.
TextField* TextFieldOfCommand(UINT32 command);
// Copies a NUL-terminated text into the field, bounded by its capacity
// and always terminated. False when the field has no buffer.
bool CopyIntoTextField(TextField* field, const CHAR16* text);

// The 16 octets of the online update's fixed address, gateway and mask
// (0x1003B-0x1004A in order).
inline constexpr UINTN kOctetSlots = kCommandOctetLast - kCommandOctetFirst + 1;
extern UINT16 OctetSlots[kOctetSlots];
// An octet as stored: above 223 gives 223 for the first octet of the
// address, the gateway and the DNS server (0x1003B, 0x10043, 0x10047),
// above 255 gives 255 for the others.
UINT16 ClampOctet(UINT32 command, UINT32 value);

// (EditedDateTime, the time the date and time dialog edits, is the
// dialog's: gui/setup/dialogs/date_time_dialog.h.)
// Stores one field (command 0x10020 year ... 0x10025 second) into a time:
// the year within the platform clock's years; a month of 13 or more
// gives 12 and 0 gives 1, then the day is lowered to the month's length;
// a day past the month's length gives its last day and 0 gives 1; an hour
// of 24 or more gives 0; a minute or second of 60 or more gives 0. Other
// commands change nothing.
void StoreEditedTimeField(EFI_TIME* time, UINT32 command, UINT32 value);

// The boot order edited on the boot priority page (its size with it; null
// until the page first commits one) and the front page's button order.
extern UINT16* EditedBootOrder;
extern UINTN EditedBootOrderSize;
inline constexpr UINTN kFrontButtonSlots = 8;
extern UINT16 EditedFrontOrder[kFrontButtonSlots];
extern UINTN EditedFrontOrderCount;

// Set while a value change refreshes the rows, so that the live-value
// refresh does not poll live values meanwhile.
extern UINT8 LivePollSuspended;

// True for an event code that carries a key (kEventKeyFlag); its KeyAction.
inline bool IsKeyEvent(UINT32 event) { return (event & kEventKeyFlag) != 0; }
inline engine::KeyAction KeyOfEvent(UINT32 event) { return engine::KeyAction(event & ~kEventKeyFlag); }

}  // namespace gui
