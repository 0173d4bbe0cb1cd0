// CTextObject: the element that shows a UTF-16 text in its own view, for
// every label, value, button, edit field and tooltip of the GUI.
//
// Owners set the public fields, then call SetText, which copies the text
// (the object owns its copy and frees it when it goes or gets another)
// and, when the view is auto-sized, auto-height or auto-width, sizes the
// view to the text. Draw lays the text out in the box inside the view
// (padding, inset) with a drop shadow (the view's shadow flag) and a glow,
// colour sequences, and the caret of edit fields. The text colour is the
// view's foreground colour.
//
// Vertical alignment: 0 top, 1 centre (the default), 2 bottom. Horizontal
// alignment: 0 left, 1 centre, 2 right, for each line by its own width.
// The font is named by a GUID the object keeps its own copy of; a GUID not
// in the GUI font table, or none, gives the table's first font.
//
// References: 2 after construction; the creator drops one (the view
// keeps the other).
#pragma once

#include <stdint.h>

#include "gfx/canvas/paint.h"
#include "gfx/core/geometry.h"
#include "gui/framework/text/text_layout.h"
#include "gui/framework/views/element.h"
#include "uefi/types.h"

namespace gui {

class CTextObject : public CElement {
 public:
  explicit CTextObject(CView* parent);
  ~CTextObject() override;

  // Copies `text` (null: the empty text), invalidates the view and sizes
  // it when it is auto-sized. Out of memory leaves the empty text. The
  // text it shows already, with none of the fields that shape it changed
  // since, redraws nothing (a value refreshed to what it was stays put);
  // owners that change a field and set the text again get the new look.
  void SetText(const CHAR16* text, uint32_t ignored = 0);
  const CHAR16* GetText() const { return text_ ? text_ : u""; }
  uint32_t GetLength() const { return length_; }

  // Keeps a copy of the GUID (null: the default font).
  void SetFontGuid(const EFI_GUID* guid);
  const EFI_GUID* GetFontGuid() const { return hasFontGuid_ ? &fontGuid_ : nullptr; }

  void Draw(gfx::Canvas* canvas) override;

  // The layout of the last Draw (edit fields read the line tables).
  const TextLayout& Layout() const { return layout; }

  int32_t fontSize = 18;  // pixels; 0 or less keeps the paint's 12
  int32_t paddingX = 0;
  int32_t paddingY = 0;
  uint8_t glow = 0;
  int32_t glowRadius = 0;
  int32_t verticalAlign = 1;    // 0 top, 1 centre, 2 bottom
  int32_t horizontalAlign = 0;  // 0 left, 1 centre, 2 right
  uint8_t multiLine = 1;
  uint8_t wordWrap = 1;
  float lineSpacingFactor = 1.0f;
  float lineSpacingExtra = 4.0f;
  int32_t shadowSize = 4;
  int32_t insetWidth = 0;  // room kept inside the box (an icon)
  int32_t insetLeft = 0;   // the box's extra left offset
  uint32_t shadowColor = 0xFF000000;
  const char* familyName = "Helvetica";  // not used for drawing
  uint8_t caret = 0;
  uint16_t caretPosition = 0;  // a unit index into the stripped text
  gfx::Canvas* lastCanvas = nullptr;
  gfx::Paint paint;
  gfx::Rect box = {};
  TextLayout layout;

  // The wrap mode the flags give (multi-line and word wrap: 1; multi-line
  // only: 3; word wrap only: 0; neither: 2).
  uint8_t WrapMode() const;
  // A paint as Draw uses it (typeface, size, anti-alias, UTF-16).
  void MakePaint(gfx::Paint* out) const;

 private:
  // What the last SetText laid the text out with: the fields that shape
  // its drawing and the sizes its auto-sizing read.
  struct Shape {
    int32_t fontSize, paddingX, paddingY, glowRadius, verticalAlign, horizontalAlign, shadowSize, insetWidth, insetLeft;
    uint32_t shadowColor;
    float lineSpacingFactor, lineSpacingExtra;
    uint8_t glow, multiLine, wordWrap, caret;
    uint16_t caretPosition;
    bool viewShadow, autoSize, autoWidth, autoHeight;
    int32_t parentWidth, parentHeight, lineWidth;
    bool operator==(const Shape&) const = default;
  };
  Shape CurrentShape();

  void AutoSize();
  void DrawShadow(gfx::Canvas* canvas);
  void DrawEmptyCaret(gfx::Canvas* canvas);
  // The box and vertical placement of Draw for a paint, shifted by (dx, dy).
  void PlaceBox(TextLayout* l, float dx, float dy);

  CHAR16* text_ = nullptr;
  uint32_t length_ = 0;
  EFI_GUID fontGuid_ = {};
  bool hasFontGuid_ = false;
  Shape shape_ = {};
  bool shaped_ = false;  // shape_ holds the last SetText's
};

}  // namespace gui
