/*
 * Copies one property set of a static screen table into a linked list owned by a node, scaling
 * layout values on the way. FindPropertySet gives the start of the run, and CopyPropertySet
 * classifies each record, scales or copies its value and appends it. FindProperty reads the
 * result, letting the last entry with an id win. The scale factors are read during the copy, so
 * SetLayoutScreen has to run first.
 */
#include "gui/setup/tables/property_list.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/setup/tables/screen_scale.h"

namespace gui {

namespace {

// Both ends of the range are inclusive.
struct KindRow {
  UINT32 first;
  UINT32 last;
  PropertyKind kind;
};

constexpr KindRow kKinds[] = {
#define FW_PROPERTY_KIND(first, last, kind) {first, last, PropertyKind::kind},
#include "gui/setup/tables/property_kinds.inc"
#undef FW_PROPERTY_KIND
};

UINT32 ReadLe32(const UINT8* p) { return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24; }

}  // namespace

PropertyKind ClassifyProperty(UINT32 id) {
  // The first matching row wins, so the order of the rows matters if ranges overlap.
  for (const KindRow& r : kKinds)
    if (id >= r.first && id <= r.last) return r.kind;
  return PropertyKind::kNotCopied;
}

UINT16 PropertyStoredSize(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::kNotCopied: return 0;
    case PropertyKind::kCopy1: return 1;
    case PropertyKind::kCopy2: return 2;
    case PropertyKind::kCopy8: return 8;
    case PropertyKind::kCopy16: return 16;
    // Covers kCopy4 and all the scaled kinds, whose results are 32 bits wide.
    default: return 4;
  }
}

bool AppendPropertyEntry(PropertyListEntry** list, UINT32 id, UINT16 size, const void* value) {
  if (!list) return false;
  PropertyListEntry* e = NewPropertyEntry(id, value, size);
  if (!e) return false;
  PropertyListEntry** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  return true;
}

void CopyPropertySet(PropertyListEntry** list, const PropertyRecord* first, const PropertyRecord* end) {
  if (!list) return;
  FreePropertyList(list);
  if (!first) return;
  for (const PropertyRecord* r = first; r < end && r->PropertyId != 0; ++r) {
    PropertyKind kind = ClassifyProperty(r->PropertyId);
    UINT16 size = PropertyStoredSize(kind);
    if (!size) continue;
    UINT32 raw = ReadLe32(r->Value);
    UINT32 scaled = raw;
    switch (kind) {
      case PropertyKind::kScaleSignedX: scaled = UINT32(ScaleSigned(INT32(raw), LayoutScaleX)); break;
      case PropertyKind::kScaleSignedY: scaled = UINT32(ScaleSigned(INT32(raw), LayoutScaleY)); break;
      case PropertyKind::kScaleUnsignedX: scaled = ScaleUnsigned(raw, LayoutScaleX); break;
      case PropertyKind::kScaleUnsignedY: scaled = ScaleUnsigned(raw, LayoutScaleY); break;
      case PropertyKind::kScaleOffsetX:
        // -1 is kept as a marker: at a factor of 2, 100 becomes 200, but -1 stays -1 instead of
        // turning into -2.
        if (INT32(raw) != -1) scaled = UINT32(ScaleSigned(INT32(raw), LayoutScaleX));
        break;
      case PropertyKind::kScaleOffsetY:
        if (INT32(raw) != -1) scaled = UINT32(ScaleSigned(INT32(raw), LayoutScaleY));
        break;
      // Unscaled values keep their full stored size; continue goes to the next record, past the
      // four-byte append below.
      default: AppendPropertyEntry(list, r->PropertyId, size, r->Value); continue;
    }
    // Written low byte first, matching ReadLe32: 300 is stored as 2C 01 00 00.
    UINT8 bytes[4] = {UINT8(scaled), UINT8(scaled >> 8), UINT8(scaled >> 16), UINT8(scaled >> 24)};
    AppendPropertyEntry(list, r->PropertyId, 4, bytes);
  }
}

const PropertyRecord* FindPropertySet(const ScreenTable& table, UINT32 setId) {
  if (!setId || !table.Properties) return nullptr;
  for (UINT32 i = 0; i < table.PropertyCount; ++i) {
    const PropertyRecord& r = table.Properties[i];
    if (r.SetId == 0) return nullptr;
    if (r.SetId == setId) return &r;
  }
  return nullptr;
}

const PropertyListEntry* FindProperty(const PropertyListEntry* list, UINT32 id) {
  const PropertyListEntry* found = nullptr;
  for (const PropertyListEntry* e = list; e; e = e->next)
    if (e->id == id) found = e;
  return found;
}

}  // namespace gui
