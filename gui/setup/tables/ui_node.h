// The UI tree's nodes as a screen's tables make them: one UiNode per node
// record, linked by parent id, each with its action record and its copy
// of its property set.
//
// The tree owns its nodes, their action records, property lists and
// controls: ReleaseNodeTree frees all of it. A node's control is made by
// CreateNodeControl (node_factory.h) when the tree is attached to views.
#pragma once

#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_table.h"
#include "uefi/types.h"

namespace gui {

class CElement;
class CView;

// Pending work of a node's control, raised and never lowered by the code
// that changes something; the page's refresh lowers it to 0.
enum PendingWork : UINT8 {
  kWorkNone = 0,
  kWorkState = 1,
  kWorkValueText = 2,
  kWorkFullUpdate = 4,
  kWorkRebuild = 8,
};

inline constexpr UINT32 kActionEngineBound = 0x1000;
inline constexpr UINT32 kActionGuiItem = 0x1001;
inline constexpr UINT32 kActionMessageText = 0x1002;

// The parameter record of most GUI items: the node's string id and its
// activate handler, filled from the node record.
struct GuiItemParameter {
  UINT16 StringId;
  UINT8 Reserved[6];
  ScreenNodeHandler Handler;
};
static_assert(sizeof(GuiItemParameter) == 16, "item parameter");

// Items that keep more than a string id in the record overlay it with their
// own struct; the handler must stay where the framework calls it from.
template <typename T>
inline constexpr bool kOverlaysItemParameter = sizeof(T) == sizeof(GuiItemParameter) &&
                                               offsetof(T, Handler) == offsetof(GuiItemParameter, Handler);

struct ActionRecord {
  UINT32 Kind;
  UINT32 Command;
  void* OptionList;
  void* Parameter;  // owned (a GuiItemParameter for screen-table items)
  UINT8 State;
  CHAR16* ValueText;
  UINT32 ValueTextLength;
  UINT8 RefreshCountdown;
  UINT8 RefreshPeriod;
  void* RowCallback;
};

struct UiNode {
  ActionRecord* Action;
  UINT32 ValueKind;
  UINT32 BindingKind;
  UINT32 NodeType;
  // The control CreateNodeControl made (null for 1007, 1014 and unknown
  // types, and while detached); a 1007 node's plain view is PlainView.
  CElement* Control;
  CView* PlainView;
  PropertyListEntry* PropertyList;
  UINT8 PendingWork;
  UINT8 HasHandler;
  UINT32 PropertySetId;
  UINT32 NodeId;
  UiNode* Parent;
  UiNode* FirstChild;
  UiNode* NextSibling;
  UiNode* PrevSibling;
};

// Appends child as the last child of parent (nothing for null arguments
// or a child that already has a parent).
void AppendChildNode(UiNode* parent, UiNode* child);

// The next node of a depth-first walk of the subtree under `root` (root
// first), or null after the last.
UiNode* NextNodeInTree(UiNode* root, UiNode* node);

// Gives the command code of a node id (0 when the builder has none).
using NodeCommandFn = UINT32 (*)(UINT32 nodeId);

// Builds a screen's tree: one node per record (value kind, node type, node
// id and set id copied, has-handler set for a record with a handler,
// pending work 4), an action record of kind 0x1001 with the command that
// `command` gives (0 when null) and a parameter {string id, handler};
// each node is appended to the node its parent id names, in table order.
// The root is the first record whose parent id is 0; nodes that end up
// outside its tree (a parent id that names no node, a second root) are
// freed at once. Then ApplyPropertyTable from the root. Null when there
// is no root or memory ran out (nothing is left allocated).
UiNode* BuildNodeTree(const ScreenTable& table, NodeCommandFn command);

// For the root and every descendant: pending work 4, and when the table
// holds the node's property set, the node's list replaced by a copy of it.
// A node whose set id is 0 or absent from the table keeps its list.
void ApplyPropertyTable(UiNode* root, const ScreenTable& table);

// Frees the tree under root (and root), unlinked from its parent first:
// the topmost views of its controls leave their parent views (which ends
// them and the controls under them: a control's one reference is its
// view's), a plain view no view took in is released, and the property
// lists, action records and their parameters are freed.
void ReleaseNodeTree(UiNode* root);

// Engine-bound action records (kind 0x1000) name the engine's own records
// (controls, pages) in their parameters, and carry option lists and
// records of the rows that built them: the rows register what frees those
// (ReleaseNodeTree then frees the action record itself). Without one an
// engine-bound record's parameter is not freed.
using EngineActionRelease = void (*)(ActionRecord* action);
void SetEngineActionRelease(EngineActionRelease release);

// The first node of the subtree with that node id, or null.
UiNode* FindNodeById(UiNode* root, UINT32 nodeId);

}  // namespace gui
