#include "gui/framework/text/text_layout.h"

#include "base/pool.h"

namespace gui {

TextLayout::~TextLayout() { fw::PoolFree(stripped_); }
void TextLayout::Prepare(const CHAR16* text, uint32_t length, const gfx::Paint* paint) {
  source_ = text;
  sourceLength_ = length;
  paint_ = paint;
}
float TextLayout::MeasureHeight() const { return 0; }
uint32_t TextLayout::CountLines() const { return 0; }
float TextLayout::LineHeight() const { return 0; }
void TextLayout::Render(gfx::Canvas*) {}

}  // namespace gui
