/*
 * Builds singly linked lists of small tagged values and reads them back as numbers, flags or
 * GUIDs. The typed append functions pass through one that makes a zeroed entry and links it at a
 * tail cursor, so the list keeps its order without being walked. The readers check the entry first
 * and write the output last, so a caller can preset a default.
 */
#include "gui/framework/widgets/property_list.h"

#include "base/memory.h"
#include "base/pool.h"

namespace gui {

PropertyListEntry* NewPropertyEntry(uint32_t id, const void* value, uint16_t size) {
  if (size == 0 || size > kPropertyValueMax || !value) return nullptr;
  auto* e = static_cast<PropertyListEntry*>(fw::PoolAllocZero(sizeof(PropertyListEntry)));
  if (!e) return nullptr;
  e->id = id;
  e->size = size;
  fw::MemCopy(e->value, value, size);
  return e;
}

// The zeroed entry brings a null `next`, so the list is terminated after each append. On failure,
// a refused size or null value included, the cursor stays where it was.
bool AppendProperty(PropertyListEntry*** tail, uint32_t id, const void* value, uint16_t size) {
  PropertyListEntry* e = NewPropertyEntry(id, value, size);
  if (!e) return false;
  **tail = e;
  *tail = &e->next;
  return true;
}

bool AppendPropertyU32(PropertyListEntry*** tail, uint32_t id, uint32_t value) {
  return AppendProperty(tail, id, &value, sizeof(value));
}
bool AppendPropertyU16(PropertyListEntry*** tail, uint32_t id, uint16_t value) {
  return AppendProperty(tail, id, &value, sizeof(value));
}
bool AppendPropertyByte(PropertyListEntry*** tail, uint32_t id, uint8_t value) {
  return AppendProperty(tail, id, &value, sizeof(value));
}
bool AppendPropertyGuid(PropertyListEntry*** tail, uint32_t id, const EFI_GUID& value) {
  return AppendProperty(tail, id, &value, sizeof(value));
}

void FreePropertyList(PropertyListEntry** head) {
  PropertyListEntry* e = *head;
  *head = nullptr;
  while (e) {
    // The link is read before its entry is freed.
    PropertyListEntry* next = e->next;
    fw::PoolFree(e);
    e = next;
  }
}

bool PropertyNumber(const PropertyListEntry* e, uint64_t* out) {
  if (!e || e->size == 0 || e->size > 8) return false;
  uint64_t v = 0;
  // Starts at the highest byte: bytes 34 12 give 0x12, then 0x1234.
  for (uint16_t i = e->size; i-- > 0;) v = (v << 8) | e->value[i];
  *out = v;
  return true;
}

bool PropertyU32(const PropertyListEntry* e, uint32_t* out) {
  uint64_t v;
  if (!PropertyNumber(e, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool PropertyFlag(const PropertyListEntry* e, bool* out) {
  uint64_t v;
  if (!PropertyNumber(e, &v)) return false;
  *out = v != 0;
  return true;
}

bool PropertyGuid(const PropertyListEntry* e, EFI_GUID* out) {
  if (!e || e->size < sizeof(EFI_GUID)) return false;
  fw::MemCopy(out, e->value, sizeof(EFI_GUID));
  return true;
}

}  // namespace gui
