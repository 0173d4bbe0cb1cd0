/*
 * Looks typefaces up by GUID, byte for byte in table order, so the first filled match wins.
 */
#include "gui/framework/text/gui_fonts.h"

#include "base/memory.h"

namespace gui {

GuiFontEntry GuiFontTable[kGuiFontSlots];

gfx::Typeface* FindGuiTypeface(const EFI_GUID* guid) {
  if (guid)
    for (const GuiFontEntry& e : GuiFontTable)
      if (e.typeface && fw::MemCompare(&e.guid, guid, sizeof(EFI_GUID)) == 0) return e.typeface;
  return GuiFontTable[0].typeface;
}

}  // namespace gui
