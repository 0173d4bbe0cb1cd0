/*
 * Paints one stroked line across the element's own view, plain or faded by a radial gradient. The
 * constructor makes that view with this element as owner, and Draw reads its size and colour
 * afresh on each call.
 */
#include "gui/framework/elements/edge_painter.h"

#include "gfx/canvas/canvas.h"
#include "gfx/effects/shader.h"
#include "gui/framework/views/view.h"

namespace gui {

CEdgePainter::CEdgePainter(CView* parent) {
  CView* view = new CView(parent);
  if (view) view->SetOwner(this);
}

void CEdgePainter::Draw(gfx::Canvas* canvas) {
  CView* view = GetView();
  if (!view || !canvas) return;
  const float w = static_cast<float>(view->GetWidth()), h = static_cast<float>(view->GetHeight());
  const gfx::Color colour = view->GetForegroundColor();
  gfx::Paint p;
  p.SetColor(colour);
  p.SetStyle(gfx::Paint::Style::kStroke);
  if (style == 0) {
    // The last row (column) of pixels: the kit centres a line on its
    // coordinates, so it runs through that row's pixel centres.
    p.SetStrokeWidth(0);
    if (vertical)
      canvas->DrawLine(w - 0.5f, 0, w - 0.5f, h, p);
    else
      canvas->DrawLine(0, h - 0.5f, w, h - 0.5f, p);
    return;
  }
  if (style != 1 && style != 4 && style != 5 && style != 6) return;
  gfx::Point a, b;
  if (vertical) {
    // A stroke spreads evenly to both sides of its path, so a width of 4 on x = 2 covers the view
    // from 0 to 4.
    if (w >= 0) p.SetStrokeWidth(w);
    a = {w / 2, 0}, b = {w / 2, h};
  } else {
    p.SetStrokeWidth(h);
    a = {0, h / 2}, b = {w, h / 2};
  }
  if (style != 1) {
    // Style 4 keeps these defaults: full colour at the right end, transparent black one view width
    // away.
    gfx::Point centre = {w, h / 2};
    float radius = w;
    gfx::Color colours[2] = {colour, 0};
    if (style == 5) centre = {0, h / 2}, colours[1] = colour & 0x00FFFFFF;
    if (style == 6) centre = {w / 2, h / 2}, radius = w / 2;
    // With a width of zero there is no gradient and the paint keeps its plain colour.
    if (radius > 0) {
      gfx::Ref<gfx::RadialGradient> shader(gfx::RadialGradient::Create(centre, radius, colours, nullptr, 2));
      p.SetShader(shader.Get());
    }
  }
  canvas->DrawLine(a.x, a.y, b.x, b.y, p);
}

}  // namespace gui
