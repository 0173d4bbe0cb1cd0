// The UI tree's life on the screen: attaching a node tree's controls to
// views, binding them to their action records, bringing them up to date by
// each node's pending work, taking them down again, searching the tree,
// and ShowPage, the one road by which a screen reaches the display.
//
// A node tree (gui/setup/tables/ui_node.h) is owned by its screen's
// builder; the controls made here belong to the view tree (a control's one
// reference is its view's), so DestroyNodeWidgets only detaches a subtree's
// topmost views and clears the nodes' control pointers. Everything runs on
// the GUI's single thread, in the main loop or in handlers it calls.
#pragma once

#include <stdint.h>

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace engine {
struct ControlInfo;
}

namespace gui {

class CView;

// Command codes of GUI items that the shared tree code treats specially.
inline constexpr UINT32 kCommandNeverFocusableA = 0x10017;
inline constexpr UINT32 kCommandNeverFocusableB = 0x10026;
// Engine-bound nodes (kind 0x1000): prompt, help, value, live value, row
// frame, and a prompt-like node that is always focusable.
inline constexpr UINT32 kCommandEnginePrompt = 0x10000;
inline constexpr UINT32 kCommandEngineHelp = 0x10001;
inline constexpr UINT32 kCommandEngineValue = 0x10002;
inline constexpr UINT32 kCommandEngineLiveValue = 0x10005;
inline constexpr UINT32 kCommandEngineRow = 0x10012;
inline constexpr UINT32 kCommandEngineFocusable = 0x40001;
// One entry of an ordered list's value (a drag-reorder item).
inline constexpr UINT32 kCommandEngineOrderedItem = 0x10006;
// A GUI item that stands for an engine control (the favourites' tree
// map): its parameter is an EngineControlItem.
inline constexpr UINT32 kCommandGuiEngineControl = 0x41001;
// Its text is the string StringId of the control's HII handle (the
// question's prompt, a subtitle's title); Handler runs on its events
// (activation, the frame focus) with CurrentActivation() set; Unfolded
// marks a link whose sub-page's questions are its children.
struct EngineControlItem {
  UINT64 StringId;
  const engine::ControlInfo* Control;
  ScreenNodeHandler Handler;
  UINT8 Unfolded;
};

// The page shown last and its action record at that time.
extern UiNode* CurrentPage;
extern ActionRecord* CurrentPageAction;
// Set during one ShowPage or rebuild: the focus registrations are being
// made again in tree order.
extern UINT8 PageRebuildFlag;
// The on-screen keyboard was hidden for a keyboard-free page.
extern UINT8 KeyboardHiddenFlag;
// The on-screen keyboard's step of ShowPage, run with each page shown
// while the keyboard is attached (null otherwise): it hides the keyboard
// for a keyboard-free page and shows it again after one.
extern void (*PageShownKeyboardStep)(const UiNode* page);

// The page tag of a page node: the low 32 bits of its action record's
// address (0 for a node without one). Page views carry it as their id.
UINT32 NodePageTag(const UiNode* node);

// Creates the missing controls of the subtree, parents before children, in
// child order. A root's parent view is the screen's content root; a child
// of a plain view (1007) goes into that view, any other child into its
// parent control's content view. Pages (2001, 2010, 2011) take their page
// tag as view id. A node whose type makes no control leaves its subtree
// detached.
void AttachNodeWidgets(UiNode* node);
// For the node and its descendants (plain views skipped): mode 1
// AttachNodeCallbacks, mode 2 UpdateNodeControl.
void BindNodeTree(UiNode* node, UINT32 mode);
void AttachNodeCallbacks(UiNode* node);
// A screen tree made ready for the display: its widgets attached and
// bound (mode 1). Null for a null tree.
UiNode* BuildScreenTree(UiNode* root);
// Disposes of a tree built from a screen table (its views, controls,
// property lists, action records and nodes) and nulls the caller's
// pointer.
void ReleaseScreenTree(UiNode** root);
void UpdateNodeControl(UiNode* node);
void RefreshNodeValueText(UiNode* node);
void RefreshNodeFocusable(UiNode* node);
void RefreshNodeState(UiNode* node);
// 0 normal, 1 disabled, 2 hidden, from the engine control's condition.
UINT8 NodeStateFromCondition(const ActionRecord* action);

// Carries out and clears the pending work of the subtree (see the work
// levels in ui_node.h); a rebuild (8) recreates the node's controls in
// place and does not visit its children again.
void ProcessPendingNodeWork(UiNode* node);
// Takes the node's control view out of its parent view and clears the
// control pointers of the node and its descendants.
void DestroyNodeWidgets(UiNode* node);

// Puts a page on the screen: its widgets made and bound when it has none,
// brought to the front otherwise; the focus registrations made again when
// the page is new or differs from the page shown before; pending work
// done; the page timer pointed at it; the control holding `focus` (when
// given and in the page) focused; the page remembered as CurrentPage.
void ShowPage(UiNode* page, ActionRecord* focus);

// Pre-order, the root first.
UiNode* FindNodeByAction(const ActionRecord* action, UiNode* root);
// Depth-first below the root (the root itself never matches).
UiNode* FindNodeBySetId(UiNode* root, UINT32 key);
// Unlinks child from parent's children (the child's own links stay);
// nothing when it is not a child of parent.
void RemoveChildNode(UiNode* parent, UiNode* child);

// The value text of a node (a new pool string the caller owns, with its
// length in characters), or null: a GUI item's text from its string id (the
// program's own strings). Engine-bound nodes and the screens' own commands
// get their texts through the provider a screen attaches (null: none).
using NodeValueTextProvider = CHAR16* (*)(const UiNode* node, UINT32* length);
void SetNodeValueTextProvider(NodeValueTextProvider provider);
CHAR16* GetNodeValueText(const UiNode* node, UINT32* length);

// The binding descriptor of a bound node (a pool record the control takes
// over), or null for none. The screen that fills a node's options attaches
// it; without one, bound nodes keep no descriptor.
using NodeBindingProvider = void* (*)(const UiNode* node);
void SetNodeBindingProvider(NodeBindingProvider provider);

// The activate callback of bound nodes (user data: the node's action
// record). It hands every event to the handler the setup's widget events
// attach when the GUI starts (HandleBoundNodeEvent,
// gui/setup/events/node_events.h); without one, a GUI item's handler
// (from its screen table) runs on activation (event 9) and on a dismissal
// (13, Escape in a list). Handlers see the event through
// CurrentActivation().
struct ActivatedEvent {
  ActionRecord* action;
  uint32_t event;
  void* value;  // the event's value (a list's UINT32 line index), or null
};
void OnBoundNodeEvent(uint64_t userData, uint32_t* event, void* value);
using NodeEventHandler = void (*)(uint64_t userData, uint32_t* event, void* value);
void SetNodeEventHandler(NodeEventHandler handler);
const ActivatedEvent& CurrentActivation();
// Runs a handler with {action, event, value} as CurrentActivation() for
// its duration (the outer one comes back afterwards: handlers nest).
// Nothing for a null handler.
void RunItemHandler(ScreenNodeHandler handler, ActionRecord* action, uint32_t event, void* value);

// At the end of a graphical setup run, before its views go: the page timer
// is cancelled and no page counts as shown.
void ForgetShownPages();
// Before a page is released: when it is the page on display, no page
// counts as shown (nothing for another page or null).
void ForgetShownPage(const UiNode* page);

}  // namespace gui
