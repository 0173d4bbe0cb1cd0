#include "gui/framework/text/text_object.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

CTextObject::CTextObject(CView* parent) {
  auto* v = new CView(parent);
  if (v) v->SetOwner(this);
}
CTextObject::~CTextObject() { fw::PoolFree(text_); }
void CTextObject::SetText(const CHAR16*, uint32_t) {}
void CTextObject::SetFontGuid(const EFI_GUID* guid) {
  hasFontGuid_ = guid != nullptr;
  if (guid) fontGuid_ = *guid;
}
void CTextObject::Draw(gfx::Canvas*) {}
uint8_t CTextObject::WrapMode() const { return multiLine ? (wordWrap ? 1 : 3) : (wordWrap ? 0 : 2); }
void CTextObject::MakePaint(gfx::Paint*) const {}

}  // namespace gui
