// Screen description tables: the two record formats as they lie in the
// program's read-only data.
//
// A screen is a node table (one ScreenNodeRecord per widget, a tree by
// parent id) and a property table (runs of PropertyRecords, one run per
// property set, the whole table ended by an all-zero record). The tables
// are written as text in resources/screens/ and compiled at build time by
// tools/screens/scc.py, which refuses a malformed table (unknown node type
// or property id, a value that does not fit its property, a parent or
// property set that does not exist, duplicate ids, a cycle), so what the
// code reads is always well formed; the code still bounds every walk by
// the table's counts.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

namespace gui {

// A node's activate handler: the builders call it through the type of
// their own screen (an address in the static data; null for none).
using ScreenNodeHandler = void (*)();

struct ScreenNodeRecord {
  ScreenNodeHandler ActivateHandler;
  UINT32 StringId;       // the node's text (the program's own strings), 0 for none
  UINT32 ValueKind;      // of the value shown; containers may carry a code of their own
  UINT32 NodeType;       // NodeType code
  UINT32 ParentId;       // 0 for the screen's root
  UINT32 NodeId;         // unique in the table
  UINT32 PropertySetId;  // 0 for none
};
static_assert(sizeof(ScreenNodeRecord) == 32, "node record");
static_assert(offsetof(ScreenNodeRecord, StringId) == 8, "node record");
static_assert(offsetof(ScreenNodeRecord, ValueKind) == 12, "node record");
static_assert(offsetof(ScreenNodeRecord, NodeType) == 16, "node record");
static_assert(offsetof(ScreenNodeRecord, ParentId) == 20, "node record");
static_assert(offsetof(ScreenNodeRecord, NodeId) == 24, "node record");
static_assert(offsetof(ScreenNodeRecord, PropertySetId) == 28, "node record");

struct PropertyRecord {
  UINT32 SetId;       // 0 ends the table
  UINT32 PropertyId;  // 0 ends the set
  UINT8 Value[16];    // 1, 2, 4, 8 or 16 significant bytes, little-endian
};
static_assert(sizeof(PropertyRecord) == 24, "property record");
static_assert(offsetof(PropertyRecord, Value) == 8, "property record");

// One compiled screen: its nodes (a count beside them: the node table has
// no terminator) and the property table after them. A property-only table
// (the row styles) has no nodes.
struct ScreenTable {
  const ScreenNodeRecord* Nodes;
  UINT32 NodeCount;
  const PropertyRecord* Properties;
  UINT32 PropertyCount;  // records before the all-zero one
};

// NodeType codes: the classes the widget factory makes.
enum NodeType : UINT32 {
  kNodeLabel = 1001,
  kNodeButton = 1002,
  kNodeSwitch = 1003,
  kNodeListBox = 1004,
  kNodeImage = 1005,
  kNodeEdit = 1006,
  kNodePlainView = 1007,
  kNodeCombo = 1008,
  kNodeScale = 1009,
  kNodeDatePicker = 1010,
  kNodeTimePicker = 1011,
  kNodeProgress = 1012,
  kNodeListItem = 1013,
  kNodeNone = 1014,
  kNodeClock = 1015,
  kNodeGraph = 1016,
  kNodeImageText = 1017,
  kNodeSeparator = 1018,
  kNodeAnimatedIcon = 1019,
  kNodeImageSelector = 1020,
  kNodeCheckBox = 1021,
  kNodeIconButton = 1022,
  kNodePageContainer = 2001,
  kNodeVerticalList = 2002,
  kNodeHorizontalList = 2003,
  kNodeFrame = 2004,
  kNodeSlidingPanel = 2005,
  kNodeDragContainer = 2006,
  kNodeDragList = 2007,
  kNodeTreeNode = 2008,
  kNodeFanCurve = 2009,
  kNodePopup = 2010,
  kNodeSetupPage = 2011,
};

// Removes, from a writable copy of a node table, the records whose node
// id is in `ids`, closing the gaps and zeroing the records left behind;
// *count becomes the number of records before the first zero node id (at
// most the old count). EFI_UNSUPPORTED for null records or a count of 0
// (nothing changes); EFI_INVALID_PARAMETER for a null count, or null ids
// with n > 0.
EFI_STATUS RemoveNodeRecords(ScreenNodeRecord* records, UINT64* count, const UINT32* ids, UINT32 n);

}  // namespace gui
