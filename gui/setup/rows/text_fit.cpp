/*
 * Shrinks a node's font size so that its current text stays on one line. FitNodeFont reads size
 * and width from the screen table, lets FittingFontSize measure ever smaller sizes through
 * NodeTextWidth, and stores the result with SetNodeProperty, which also updates an existing
 * control. Starting from the table instead of the node's last size lets a shortened text grow
 * back. The registered callbacks sit in one fixed array shared by RegisterTextFitter and
 * RunTextFitters.
 */
#include "gui/setup/rows/text_fit.h"

#include "base/pool.h"
#include "gfx/canvas/paint.h"
#include "gui/framework/text/gui_fonts.h"
#include "gui/framework/text/text_measure.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/framework/widgets/property_list.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tree/ui_tree.h"

namespace gui {

namespace {

constexpr UINT32 kMaxTextFitters = 8;
TextFitter gFitters[kMaxTextFitters];

}  // namespace

INT32 NodeTextWidth(const UiNode* node, const CHAR16* text, INT32 fontSize) {
  if (!node || !text || !*text || fontSize <= 0) return 0;
  EFI_GUID font{};
  const PropertyListEntry* e = FindProperty(node->PropertyList, kPropFontFile);
  // Without a readable font GUID in the list, the typeface lookup below gets null instead of a
  // zeroed GUID.
  bool named = e && PropertyGuid(e, &font);
  // The paint a text object draws with (CTextObject::MakePaint).
  gfx::Paint paint;
  paint.SetAntiAlias(true);
  paint.SetStyle(gfx::Paint::Style::kFill);
  paint.SetTextSize(static_cast<float>(fontSize));
  paint.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  paint.SetTypeface(FindGuiTypeface(named ? &font : nullptr));
  return MeasureTextWidth(text, TextLength(text), paint);
}

INT32 TablePropertyValue(const ScreenTable& table, UINT32 setId, UINT32 id, INT32 fallback) {
  const PropertyRecord* first = FindPropertySet(table, setId);
  if (!first) return fallback;
  PropertyListEntry* list = nullptr;
  // A temporary list built from the set gives the value in the form a node's own list would hold;
  // it must be freed before returning.
  CopyPropertySet(&list, first, table.Properties + table.PropertyCount);
  UINT32 u = 0;
  const PropertyListEntry* e = FindProperty(list, id);
  INT32 value = e && PropertyU32(e, &u) ? INT32(u) : fallback;
  FreePropertyList(&list);
  return value;
}

bool SetNodeProperty(UiNode* node, UINT32 id, INT32 value) {
  if (!node) return false;
  // The last entry of an id is the one that counts (FindProperty).
  PropertyListEntry* found = nullptr;
  for (PropertyListEntry* e = node->PropertyList; e; e = e->next)
    if (e->id == id) found = e;
  // Lowest byte first: 300 (0x12C) is stored as 2C 01 00 00.
  UINT8 bytes[4] = {UINT8(value), UINT8(UINT32(value) >> 8), UINT8(UINT32(value) >> 16), UINT8(UINT32(value) >> 24)};
  if (found) {
    UINT32 old = 0;
    // An equal value returns early, so running the fitters again causes no new layout.
    if (PropertyU32(found, &old) && INT32(old) == value && found->size == 4) return false;
    // Bytes past the fourth are cleared so that nothing of a longer earlier value remains.
    for (UINT32 i = 0; i < kPropertyValueMax; ++i) found->value[i] = i < 4 ? bytes[i] : 0;
    found->size = 4;
  } else if (!AppendPropertyEntry(&node->PropertyList, id, 4, bytes)) {
    return false;
  }
  // A control made already gets the one property now (its list is applied
  // only when it is made); the full update lays its text out again.
  if (CControlBase* c = NodeControl(node)) {
    PropertyListEntry one{};
    one.id = id;
    one.size = 4;
    for (UINT32 i = 0; i < 4; ++i) one.value[i] = bytes[i];
    c->ApplyProperties(&one);
  }
  node->PendingWork |= kWorkFullUpdate;
  return true;
}

INT32 FittingFontSize(const UiNode* node, const CHAR16* text, INT32 width, INT32 tableSize, INT32 smallestSize) {
  INT32 size = tableSize;
  // A line fits while its advance stays below the width (text wrapping
  // breaks at the character whose sum reaches it).
  while (size > smallestSize && NodeTextWidth(node, text, size) >= width) --size;
  // From 20 down to 15, sizes 20 to 16 are measured and 15 is returned unmeasured, so the text may
  // still be too wide.
  return size;
}

bool FitNodeFont(UiNode* node, const ScreenTable& table) {
  if (!node) return false;
  INT32 size = TablePropertyValue(table, node->PropertySetId, kPropFontSize, 0);
  INT32 width = TablePropertyValue(table, node->PropertySetId, kPropWidth, 0);
  if (size <= 0 || width <= 0) return false;
  UINT32 length = 0;
  CHAR16* text = GetNodeValueText(node, &length);
  // The lower limit rounds down: a table size of 22 gives 66 / 4 = 16.
  INT32 fitting = text ? FittingFontSize(node, text, width, size, size * 3 / 4) : size;
  fw::PoolFree(text);
  return SetNodeProperty(node, kPropFontSize, fitting);
}

bool RegisterTextFitter(TextFitter fitter) {
  if (!fitter) return false;
  // Slots fill from the front and are not emptied here, so the first null one proves the fitter is
  // not registered yet.
  for (TextFitter& f : gFitters) {
    if (f == fitter) return true;
    if (!f) {
      f = fitter;
      return true;
    }
  }
  return false;
}

void RunTextFitters() {
  for (TextFitter f : gFitters)
    if (f) f();
}

}  // namespace gui
