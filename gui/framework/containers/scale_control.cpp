/*
 * Shows a value on a dial whose moving parts are views and whose fixed marks are painted. The
 * needles and the value text live in the inner view, so a new value only rotates and rewrites
 * them, while one walk over the arc either draws the ticks and labels or just counts them. The
 * needle formula and the walk share the start and end angles. The needles turn only when a value
 * is set, so angles that arrive later show on them at the next value.
 */
#include "gui/framework/containers/scale_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gfx/canvas/canvas.h"
#include "gui/framework/text/gui_fonts.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/value_text.h"

namespace gui {

namespace {

// The decimal digits of a number, no leading zeros (0 gives none).
uint32_t Digits(uint32_t n, CHAR16 out[11]) {
  // The digits come out lowest first: 305 fills rev with 5, 0, 3, and the second loop turns them
  // round. Ten places hold the largest 32-bit number, 4294967295; out needs an eleventh for the
  // terminator.
  CHAR16 rev[10];
  uint32_t k = 0;
  for (; n && k < 10; n /= 10) rev[k++] = CHAR16(u'0' + n % 10);
  for (uint32_t i = 0; i < k; ++i) out[i] = rev[k - 1 - i];
  out[k] = 0;
  return k;
}

}  // namespace

CScaleControl::CScaleControl(CView* parent) : CControlBase(parent) {
  needleA = new CView(innerView);
  needleB = new CView(innerView);
  CView* needles[2] = {needleA, needleB};
  for (CView* n : needles) {
    if (!n) continue;
    n->SetPivotX(100);
    n->SetPivotY(100);
  }
  valueText = new CTextObject(innerView);
  if (valueText) {
    valueText->Release();  // the inner view keeps it
    valueText->fontSize = 18;
    if (CView* tv = valueText->GetView()) {
      tv->SetForegroundColor(0xFF404040);
      tv->SetAutoSize(true);
      tv->SetAnchorX(1);
    }
    valueText->SetText(u"0");
  }
  // Id 0 means that no picture is chosen, and ApplyProperties skips such a slot.
  for (ImageSlot& s : pictures_) s = {0, kGuiImageResourceGuid};
}

CScaleControl::~CScaleControl() { fw::PoolFree(valueTextBuffer); }

void CScaleControl::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  if (!innerView) return;
  const int32_t w = innerView->GetWidth();
  // The needles turn about the dial's centre: 100 on the 200-pixel dial
  // the pictures are drawn for, and the centre still when scaled.
  CView* needles[2] = {needleA, needleB};
  for (CView* n : needles)
    if (n) {
      n->SetWidth(w);
      n->SetPivotX(w / 2);
    }
  // The product is cut to a whole pixel: a width of 150 puts the text at x 85.
  if (valueText && valueText->GetView()) valueText->GetView()->SetX(int32_t(float(w) * 0.57f));
}

void CScaleControl::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  if (!innerView) return;
  const int32_t h = innerView->GetHeight();
  CView* needles[2] = {needleA, needleB};
  for (CView* n : needles)
    if (n) {
      n->SetHeight(h);
      n->SetPivotY(h / 2);
    }
  if (valueText && valueText->GetView()) valueText->GetView()->SetY(int32_t(float(h) * 0.57f));
}

void CScaleControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  // The order must match the three property ranges and pictures_, because an id minus the first of
  // its range is used as the index: 515 - 514 = 1 is needle A.
  CView* views[3] = {GetView(), needleA, needleB};
  for (const PropertyListEntry* e = list; e; e = e->next) {
    EFI_GUID guid;
    uint32_t u = 0;
    const uint32_t id = e->id;
    if (id >= kPropDialImageFile && id <= kPropNeedleBImageFile) {
      CView* v = views[id - kPropDialImageFile];
      if (v && PropertyGuid(e, &guid)) {
        v->SetImage(&guid, 0);
        v->SetShowImage(true);
      }
    } else if (id == kPropStartAngle && PropertyU32(e, &u)) {
      // The cast lets a negative angle through: 0xFFFFFFE2 becomes -30. The float copy must change
      // with it, since the needles and the marks are computed from that copy.
      startAngle = int32_t(u);
      startAngleF = float(startAngle);
    } else if (id == kPropEndAngle && PropertyU32(e, &u)) {
      endAngle = int32_t(u);
      endAngleF = float(endAngle);
    } else if (id >= kPropDialImageRes && id < kPropDialImageRes + 3) {
      if (PropertyGuid(e, &guid)) pictures_[id - kPropDialImageRes].guid = guid;
    } else if (id >= kPropDialImageId && id < kPropDialImageId + 3) {
      if (PropertyU32(e, &u)) pictures_[id - kPropDialImageId].id = uint16_t(u);
    }
  }
  // A picture of the image set once its id is known (the GUID may come
  // before or after it, or not at all: the GUI image resource).
  for (int i = 0; i < 3; ++i)
    if (views[i] && pictures_[i].id) {
      // This runs after the whole list, so a picture from the image set replaces one set from a
      // file above. The slots outlive the call, so a later list may change only the GUID or only
      // the id.
      views[i]->SetImage(&pictures_[i].guid, pictures_[i].id);
      views[i]->SetShowImage(true);
    }
}

int32_t CScaleControl::NeedleAngle(uint16_t v) const {
  // With start 180 and end 450, value 300 gives 270 * 300 / 900 + 270 = 360 degrees. The fraction
  // is cut off, not rounded.
  return int32_t((endAngleF - startAngleF) * float(v) / float(kScaleMaximum) + (startAngleF + 90.0f));
}

void CScaleControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  // The block is read through the base's value field, so the base call has to come first. The
  // unaligned load puts no alignment demand on the block.
  const uint16_t v = value ? fw::LoadUnaligned<uint16_t>(value) : 0;
  const int32_t angle = NeedleAngle(v);
  CView* needles[2] = {needleA, needleB};
  for (CView* n : needles)
    if (n) n->SetRotation(angle);
  if (!valueText) return;
  CHAR16* text = nullptr;
  uint64_t wide = v;  // read as the control's kind, whatever its width
  ValueToText(&wide, &text, valueKind, displayFormat);
  if (!text) {
    CHAR16 digits[11];
    text = static_cast<CHAR16*>(fw::PoolAllocZero(sizeof digits));
    // Digits writes nothing for 0, so the fallback text needs its own "0".
    if (text && Digits(v, digits) == 0) digits[0] = u'0', digits[1] = 0;
    if (text) fw::MemCopy(text, digits, sizeof digits);
  }
  if (!text) return;
  // The old text is given up only once a new one exists; when neither the formatter nor the
  // fallback yields one, the return above leaves the previous text showing.
  fw::PoolFree(valueTextBuffer);
  valueTextBuffer = text;
  valueText->SetText(valueTextBuffer);
}

void CScaleControl::SetState(uint32_t s) { CControlBase::SetState(s); }

void CScaleControl::SetBinding(void* record) {
  CControlBase::SetBinding(record);
  NumberLimits limits;
  // The format is taken only for the numeric kinds and is used by the next SetValue; a text
  // already shown is not rewritten here.
  if (valueKind >= kValueS8 && valueKind <= kValueS64 && record && ReadNumberLimits(record, bindingKind, &limits))
    displayFormat = limits.format;
}

CScaleControl::Marks CScaleControl::Walk(gfx::Canvas* canvas) const {
  Marks m = {};
  CView* view = const_cast<CScaleControl*>(this)->GetView();
  if (!view) return m;
  const float W = float(view->GetWidth()), H = float(view->GetHeight());
  const float cx = W / 2, cy = H / 2;
  // A span of 270 gives a label step of 900 * 30 / 270 = 100, so its ten major ticks stand for 0
  // to 900.
  const float span = endAngleF - startAngleF;
  // One label per major step over the arc's 900; an arc of no extent has
  // no step (and only its one tick).
  const float labelStep = span > 0 ? 900.0f * majorStep / span : 0;
  // With a height of 200 and a ring factor of 0.8 the marks start 20 pixels below the top edge and
  // run towards the centre.
  const float y0 = H * (1 - ringFactor) * 0.5f;
  float label = 0;
  gfx::Paint p;
  p.SetColor(0xFF000000);
  p.SetAntiAlias(true);
  p.SetHinting(gfx::Paint::Hinting::kNormal);
  p.SetTextSize(12);
  p.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  p.SetTypeface(FindGuiTypeface(FontFile()));
  if (canvas) {
    canvas->Save();
    // Every mark is drawn at the top centre and the canvas is turned beneath it. These 90 degrees
    // bring the top round to the right, where angle 0 lies.
    canvas->Rotate(90, cx, cy);
    canvas->Rotate(startAngleF, cx, cy);
  }
  // Both ends are included: a 270-degree arc has 270 / 6 + 1 = 46 ticks.
  for (float u = startAngleF; u <= endAngleF;) {
    const float from = u - startAngleF;
    // A tick is major when its distance from the start is a whole multiple of the major step: 60
    // passes, while 36 falls back to 30 and fails. The exact comparison relies on whole-degree
    // steps and angles.
    const bool major = float(int64_t(from / majorStep)) * majorStep == from;
    ++m.ticks;
    if (major) ++m.major;
    if (canvas) {
      p.SetStyle(gfx::Paint::Style::kStroke);
      p.SetStrokeWidth(major ? majorWidth : minorWidth);
      p.SetColor(major ? majorColor : minorColor);
      canvas->DrawLine(cx, y0, cx, y0 + (major ? majorLength : minorLength), p);
    }
    // On a full circle the last tick lies on the first, so its label is left out to keep the two
    // from overprinting.
    if (major && !(u == endAngleF && span == 360.0f)) {
      const uint32_t whole = label > 0 ? uint32_t(label) : 0;
      // The count goes on past 64 but the values do not, so a reader must bound its index by both.
      if (m.labels < 64) m.labelValues[m.labels] = whole;
      ++m.labels;
      CHAR16 digits[11];
      const uint32_t n = Digits(whole, digits);
      // The label 0 is counted but has no digits, so no text is drawn for it.
      if (canvas && n) {
        p.SetStyle(gfx::Paint::Style::kFill);
        p.SetTextSize(labelSize);
        p.SetColor(labelColor);
        // Centres the text by taking 5 pixels a digit: three digits on a width of 200 start at
        // (200 - 15) / 2 = 92.
        const uint32_t x = (uint32_t(W) - 10 * n / 2) / 2;
        canvas->DrawText(digits, n * sizeof(CHAR16), float(x), float(uint32_t(y0) + 8 + 20), p);
      }
      label += labelStep;
    }
    if (canvas) canvas->Rotate(minorStep, cx, cy);
    const float next = u + minorStep;
    if (next <= u) break;  // beyond the floats' reach of the step: no endless walk
    u = next;
  }
  // Undoes the initial turns and the one added after each tick.
  if (canvas) canvas->Restore();
  return m;
}

CScaleControl::Marks CScaleControl::CountMarks() const { return Walk(nullptr); }

void CScaleControl::Draw(gfx::Canvas* canvas) {
  CControlBase::Draw(canvas);
  if (canvas) Walk(canvas);
}

}  // namespace gui
