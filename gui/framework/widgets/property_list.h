// Property lists: the in-memory form of a node's property set, one entry a
// property, applied to a control by CControlBase::ApplyProperties. Values
// are little-endian, 1, 2, 4, 8 or 16 significant bytes (numbers and
// colours 4, flags 1, image ids 2, GUIDs 16, pointers 8).
//
// A list has one owner (the node it was built for). Readers check the
// entry's size before they take a value: a number reads the entry's
// bytes (at most 8) zero-extended, a GUID needs all 16.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/types.h"

namespace gui {

inline constexpr uint16_t kPropertyValueMax = 16;

struct PropertyListEntry {
  uint32_t id;
  uint16_t size;  // significant bytes of value
  PropertyListEntry* next;
  alignas(8) uint8_t value[kPropertyValueMax];
};
static_assert(sizeof(PropertyListEntry) == 32, "PropertyListEntry layout");

// A new zeroed entry holding the first `size` (at most 16) bytes of
// `value`; null when out of memory or size is 0 or above 16.
PropertyListEntry* NewPropertyEntry(uint32_t id, const void* value, uint16_t size);
// Appends an entry to the list whose last `next` link is *tail (updated).
// False (nothing appended) when out of memory.
bool AppendProperty(PropertyListEntry*** tail, uint32_t id, const void* value, uint16_t size);
bool AppendPropertyU32(PropertyListEntry*** tail, uint32_t id, uint32_t value);
bool AppendPropertyU16(PropertyListEntry*** tail, uint32_t id, uint16_t value);
bool AppendPropertyByte(PropertyListEntry*** tail, uint32_t id, uint8_t value);
bool AppendPropertyGuid(PropertyListEntry*** tail, uint32_t id, const EFI_GUID& value);
// Frees every entry and clears the head.
void FreePropertyList(PropertyListEntry** head);

// Typed reads: false (out untouched) when the entry's size does not hold
// the value.
bool PropertyNumber(const PropertyListEntry* e, uint64_t* out);  // size 1..8
bool PropertyU32(const PropertyListEntry* e, uint32_t* out);     // size 1..8, low 32 bits
bool PropertyFlag(const PropertyListEntry* e, bool* out);        // size 1..8: non-zero
bool PropertyGuid(const PropertyListEntry* e, EFI_GUID* out);    // size 16

}  // namespace gui
