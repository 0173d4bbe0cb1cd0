// Property lists: a node's property set copied out of its screen's
// property table, with positions and sizes scaled to the screen.
//
// A list is a chain of pool entries (PropertyListEntry,
// gui/framework/widgets/property_list.h) owned by exactly one holder (the
// node); FreePropertyList frees the chain and clears the holder's head.
// Controls receive the list through ApplyProperties and keep no pointer
// into it past the call. Entries are writable: a builder may patch a
// copied value (a pointer to a run-time record, properties 361 and 387)
// in its node's own list; the static table is never written.
#pragma once

#include <stddef.h>

#include "gui/framework/widgets/property_list.h"
#include "gui/setup/tables/screen_table.h"
#include "uefi/types.h"

namespace gui {

enum class PropertyKind : UINT8 {
  kNotCopied,
  kScaleSignedX,
  kScaleUnsignedX,
  kScaleSignedY,
  kScaleUnsignedY,
  kScaleOffsetX,
  kScaleOffsetY,
  kCopy1,
  kCopy2,
  kCopy4,
  kCopy8,
  kCopy16,
};

// How a property id is copied, and the bytes its entry stores (0 for an
// id that is not copied).
PropertyKind ClassifyProperty(UINT32 id);
UINT16 PropertyStoredSize(PropertyKind kind);

// Appends an entry holding `size` (1-16) bytes of `value` at the tail; an
// entry that cannot be allocated is dropped (false). Lists are freed with
// FreePropertyList (gui/framework/widgets/property_list.h).
bool AppendPropertyEntry(PropertyListEntry** list, UINT32 id, UINT16 size, const void* value);

// Frees *list, then copies the run that begins at `first` (up to the
// first record whose property id is 0, and never past `end`) in table
// order: scaled ids by the screen's factors, copied ids by their stored
// size, other ids skipped. An empty run leaves *list null.
void CopyPropertySet(PropertyListEntry** list, const PropertyRecord* first, const PropertyRecord* end);

// The first record of property set `setId` in a table, or null (set id 0,
// or none before the table's all-zero record or its `count` records).
const PropertyRecord* FindPropertySet(const ScreenTable& table, UINT32 setId);

// The last entry of the list with that id (later entries override earlier
// ones), or null.
const PropertyListEntry* FindProperty(const PropertyListEntry* list, UINT32 id);

}  // namespace gui
