// Scenes drawn by the kit's canvas against cairo's rendering of the same
// scene (the image backend, the same anti-aliasing), as a table: fills,
// strokes of several widths and joins, rounded rectangles, rectangle and
// path clips, rotation about a pivot, scale, bitmaps scaled with paint
// alpha, radial gradients, and text in Latin, Cyrillic and CJK.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <functional>
#include <memory>

#include "gfx/canvas/canvas.h"
#include "gfx/effects/shader.h"
#include "gfx/font/typeface.h"
#include "gfx/gfx_test_support.h"

namespace {

using gfx::Canvas;
using gfx::Color;
using gfx::Paint;
using gfx::Path;
using gfx::Point;
using gfx::Rect;
using gfxtest::CairoImage;

// Each scene is drawn twice on a white 160 x 120 ground, once through the kit's Canvas and once
// through a cairo context, and the two pixel arrays are compared. A scene is a table row with one
// lambda per renderer and the mean channel difference it may show, so both lambdas must describe
// the same geometry in their library's own terms. The small helpers mostly come in pairs, one per
// side, to keep colours, stroke settings and text placement equal. Fonts, the sample bitmap and
// the gradient colours are made before the table and captured by reference, so they must outlive
// the loop that runs it.
constexpr int kW = 160, kH = 120;
constexpr Color kBackground = 0xFFFFFFFF;

void CairoColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, gfx::ColorR(c) / 255.0, gfx::ColorG(c) / 255.0, gfx::ColorB(c) / 255.0,
                        gfx::ColorA(c) / 255.0);
}

// Stroke and KitText start from this paint, so anti-aliasing set here reaches them too.
Paint Fill(Color c) {
  Paint p;
  p.SetAntiAlias(true);
  p.SetColor(c);
  return p;
}

// The defaults, miter joins and butt caps, equal those of CairoStroke, so a scene that names only
// colour and width asks both sides for the same outline.
Paint Stroke(Color c, float width, gfx::StrokeJoin join = gfx::StrokeJoin::kMiter,
             gfx::StrokeCap cap = gfx::StrokeCap::kButt) {
  Paint p = Fill(c);
  p.SetStyle(Paint::Style::kStroke);
  p.SetStrokeWidth(width);
  p.SetStrokeJoin(join);
  p.SetStrokeCap(cap);
  return p;
}

// Strokes the path already built in the context and clears it, so the caller adds its path first
// and must build it again to draw more.
void CairoStroke(cairo_t* cr, Color c, double width, cairo_line_join_t join = CAIRO_LINE_JOIN_MITER,
                 cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT) {
  CairoColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, join);
  cairo_set_line_cap(cr, cap);
  // Replaces cairo's default limit of 10. The zigzag's sharpest corner, at (45, 20), is about 42
  // degrees, a miter ratio of 1 / sin(21) or roughly 2.8, so under this limit its miter joins keep
  // their points.
  cairo_set_miter_limit(cr, 4);
  cairo_stroke(cr);
}

// Both renderers read these points. The count 5 is written out in Zigzag and CairoZigzag, so a
// point added here needs both changed.
const Point kZigzag[] = {{15, 100}, {45, 20}, {75, 95}, {105, 25}, {145, 90}};

Path Zigzag() {
  Path p;
  // The path stays open, so its two ends get caps; closed, it would have joins alone and the cap
  // styles would go untested.
  p.AddPoly(kZigzag, 5, false);
  return p;
}
void CairoZigzag(cairo_t* cr) {
  cairo_move_to(cr, kZigzag[0].x, kZigzag[0].y);
  for (int i = 1; i < 5; ++i) cairo_line_to(cr, kZigzag[i].x, kZigzag[i].y);
}

// A rounded rectangle in cairo, elliptical corners by scaled arcs.
void CairoRoundRect(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  // The matrix turns a unit arc into an ellipse quarter as its points are added. cairo_restore
  // leaves the path where it is and brings the old matrix back, so a later stroke has an even
  // width instead of one stretched by rx and ry.
  auto corner = [&](double cx, double cy, double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  // Drops the current point; otherwise cairo_arc would draw a line from it to the start of the
  // first corner.
  cairo_new_sub_path(cr);
  // The corners run clockwise from the top right, and cairo_arc itself adds the straight edge from
  // the last point to its start. For 20, 20, 140, 100 with radii 16 and 10, the first arc goes
  // from (124, 20) to (140, 30) and the second starts at (140, 90), which gives the right side.
  corner(r - rx, t + ry, -M_PI / 2, 0);
  corner(r - rx, b - ry, 0, M_PI / 2);
  corner(l + rx, b - ry, M_PI / 2, M_PI);
  corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A small picture for the bitmap cases: a colour ramp with a transparent
// corner, premultiplied.
gfx::Bitmap Picture() {
  gfx::Bitmap b = gfxtest::MakeBitmap(16, 12, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // Each channel stays within a byte: x * 16 reaches 240, y * 20 reaches 220 and 255 - x * 12
      // falls no lower than 75. The ten pixels with x + y < 4 get half alpha.
      Color c = gfx::PackARGB(x + y < 4 ? 0x80 : 0xFF, x * 16, y * 20, 255 - x * 12);
      // Cairo later reads this same memory as ARGB32, which holds premultiplied colour; straight
      // values would come out too bright in the half transparent corner.
      b.Row(y)[x] = gfx::Premultiply(c);
    }
  return b;
}

// Fonts for the text cases, for the kit and for cairo.
struct Font {
  // FT_New_Memory_Face does not copy the font, so these bytes must stay unchanged in place until
  // FT_Done_Face. The destructor closes the face in its body, before the members are destroyed.
  std::string bytes;
  gfx::Typeface* typeface = nullptr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit Font(const char* path) : bytes(gfxtest::ReadHostFile(path)) {
    gfx::Stream* s = gfx::MemoryStream::Copy(bytes.data(), bytes.size());
    typeface = gfx::Typeface::CreateFromStream(s, gfx::kStyleNormal, false);
    // Only the typeface is kept, so the constructor gives up its own stream reference here and the
    // destructor has none to release.
    s->Release();
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face);
  }
  ~Font() {
    typeface->Release();
    // The face goes before its library, because FT_Done_FreeType also frees the faces still open
    // and a later FT_Done_Face would free this one again.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// Draws UTF-8 text with cairo, the glyphs placed at FreeType's own unhinted
// advances (what the kit's text drawing must follow).
void CairoText(cairo_t* cr, Font& font, const char* utf8, double x, double y, double size, Color c) {
  // At 72 dpi a point is a pixel, so size 18 goes in as 1152 in 26.6 units and the advances read
  // below are in pixels.
  FT_Set_Char_Size(font.face, 0, FT_F26Dot6(size * 64), 72, 72);
  std::vector<cairo_glyph_t> glyphs;
  double pen = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    uint32_t ch = *p++;
    // The lead byte tells how many continuation bytes follow. The text must be well-formed UTF-8,
    // since the terminating zero is looked for only between characters.
    int extra = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte. For D0 97, one byte follows, 0xD0 & 0x1F is 0x10,
    // and the next line makes 0x10 << 6 | 0x17 = 0x417.
    if (extra) ch &= 0x3F >> extra;
    while (extra--) ch = (ch << 6) | (*p++ & 0x3F);
    FT_UInt index = FT_Get_Char_Index(font.face, ch);
    // The glyph is placed before the pen moves on, at a fractional position that is never rounded,
    // and no kerning is added.
    glyphs.push_back({index, x + pen, y});
    FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // linearHoriAdvance is a 16.16 fixed-point number, hence the division by 65536.
    pen += font.face->glyph->linearHoriAdvance / 65536.0;
  }
  cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(font.face, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  cairo_set_font_face(cr, ff);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* o = cairo_font_options_create();
  // Grey coverage without hinting leaves the glyph shapes to the outlines and their positions
  // alone; subpixel or hinted output would differ from the kit's for reasons unrelated to the
  // canvas.
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  CairoColor(cr, c);
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  // The context holds its own reference to the font face, so only the local one ends here.
  cairo_font_face_destroy(ff);
}

void KitText(Canvas& canvas, Font& font, const char* utf8, float x, float y, float size, Color c) {
  Paint p = Fill(c);
  p.SetTypeface(font.typeface);
  p.SetTextSize(size);
  p.SetTextEncoding(Paint::TextEncoding::kUtf8);
  // The length counts bytes, not characters: the eight letters of "Загрузка" are 16 bytes in
  // UTF-8.
  canvas.DrawText(utf8, strlen(utf8), x, y, p);
}

// Each scene gets a new canvas and a new cairo context, so a lambda may leave a rotation, scale or
// clip behind without affecting the next row.
struct Scene {
  const char* what;
  std::function<void(Canvas&)> kit;
  std::function<void(cairo_t*)> cairo;
  double maxMean;  // largest mean difference per channel allowed
};

class CanvasVsCairo : public fwtest::MachineTest {};

TEST_F(CanvasVsCairo, ScenesMatch) {
  Font latin(gfxtest::kOpenSansPath), cyrillic(gfxtest::kDejaVuPath), cjk(gfxtest::kCjkPath);
  gfx::Bitmap picture = Picture();
  const Color colors[] = {0xFFE03020, 0xFF2040E0, 0xFF20C040};

  const Scene scenes[] = {
      {"anti-aliased polygon fill",
       [](Canvas& c) {
         Path p;
         Point pts[] = {{10, 10}, {150, 30}, {60, 110}};
         p.AddPoly(pts, 3, true);
         c.DrawPath(p, Fill(0xFF2060C0));
       },
       [](cairo_t* cr) {
         cairo_move_to(cr, 10, 10), cairo_line_to(cr, 150, 30), cairo_line_to(cr, 60, 110), cairo_close_path(cr);
         CairoColor(cr, 0xFF2060C0), cairo_fill(cr);
       },
       0.1},
      {"translucent rectangles off the pixel grid",
       [](Canvas& c) {
         c.DrawRect({20.5f, 15.25f, 120.75f, 80.5f}, Fill(0x80FF0000));
         c.DrawRect({50, 40, 140, 110}, Fill(0xA00000FF));
       },
       [](cairo_t* cr) {
         // The kit's Rect takes four edges, cairo a corner and a size: 120.75 - 20.5 = 100.25 and
         // 80.5 - 15.25 = 65.25.
         cairo_rectangle(cr, 20.5, 15.25, 100.25, 65.25), CairoColor(cr, 0x80FF0000), cairo_fill(cr);
         cairo_rectangle(cr, 50, 40, 90, 70), CairoColor(cr, 0xA00000FF), cairo_fill(cr);
       },
       0.02},
      {"stroke width 1, miter joins", [](Canvas& c) { c.DrawPath(Zigzag(), Stroke(0xFF000000, 1)); },
       [](cairo_t* cr) { CairoZigzag(cr), CairoStroke(cr, 0xFF000000, 1); }, 0.1},
      {"stroke width 3, miter joins", [](Canvas& c) { c.DrawPath(Zigzag(), Stroke(0xFF106010, 3)); },
       [](cairo_t* cr) { CairoZigzag(cr), CairoStroke(cr, 0xFF106010, 3); }, 0.1},
      {"stroke width 8, round joins and caps",
       [](Canvas& c) { c.DrawPath(Zigzag(), Stroke(0xC0803000, 8, gfx::StrokeJoin::kRound, gfx::StrokeCap::kRound)); },
       [](cairo_t* cr) {
         // With alpha 0xC0 the stroke must be filled as one shape; segments and joins painted one
         // by one would be darker where they overlap.
         CairoZigzag(cr), CairoStroke(cr, 0xC0803000, 8, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND);
       },
       0.1},
      {"stroke width 6, bevel joins, square caps",
       [](Canvas& c) { c.DrawPath(Zigzag(), Stroke(0xFF303090, 6, gfx::StrokeJoin::kBevel, gfx::StrokeCap::kSquare)); },
       [](cairo_t* cr) {
         CairoZigzag(cr), CairoStroke(cr, 0xFF303090, 6, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_SQUARE);
       },
       0.1},
      {"closed stroke of a rounded rectangle",
       [](Canvas& c) {
         c.DrawRoundRect({20, 20, 140, 100}, 16, 10, Stroke(0xFF000000, 2.5f));
       },
       [](cairo_t* cr) { CairoRoundRect(cr, 20, 20, 140, 100, 16, 10), CairoStroke(cr, 0xFF000000, 2.5); }, 0.2},
      {"rounded rectangles filled",
       [](Canvas& c) {
         c.DrawRoundRect({10, 10, 150, 70}, 12, 12, Fill(0xFF3070A0));
         c.DrawRoundRect({30.5f, 50.5f, 130.5f, 110.5f}, 20, 8, Fill(0xB0FFA000));
       },
       [](cairo_t* cr) {
         CairoRoundRect(cr, 10, 10, 150, 70, 12, 12), CairoColor(cr, 0xFF3070A0), cairo_fill(cr);
         CairoRoundRect(cr, 30.5, 50.5, 130.5, 110.5, 20, 8), CairoColor(cr, 0xB0FFA000), cairo_fill(cr);
       },
       0.1},
      {"rectangle clip",
       [](Canvas& c) {
         c.Save();
         c.ClipRect({30, 20, 120, 90});
         // The circle covers 25 to 135 by 5 to 115, so it crosses all four sides of the clip.
         c.DrawCircle(80, 60, 55, Fill(0xFF008080));
         c.Restore();
         // This square lies wholly outside the clip and shows only if Restore has lifted it.
         c.DrawRect({0, 0, 20, 20}, Fill(0xFF000000));
       },
       [](cairo_t* cr) {
         cairo_save(cr);
         cairo_rectangle(cr, 30, 20, 90, 70), cairo_clip(cr);
         cairo_arc(cr, 80, 60, 55, 0, 2 * M_PI), CairoColor(cr, 0xFF008080), cairo_fill(cr);
         cairo_restore(cr);
         cairo_rectangle(cr, 0, 0, 20, 20), CairoColor(cr, 0xFF000000), cairo_fill(cr);
       },
       0.02},
      {"anti-aliased path clip",
       [](Canvas& c) {
         Path circle;
         circle.AddCircle(80, 60, 45);
         c.Save();
         c.ClipPath(circle, true);
         c.DrawRect({0, 0, 160, 60}, Fill(0xFFC00000));
         c.DrawRect({0, 60, 160, 120}, Fill(0x800000C0));
         c.Restore();
       },
       [](cairo_t* cr) {
         // cairo_clip also clears the path, so the circle is not filled along with the rectangles
         // that follow.
         cairo_arc(cr, 80, 60, 45, 0, 2 * M_PI), cairo_clip(cr);
         cairo_rectangle(cr, 0, 0, 160, 60), CairoColor(cr, 0xFFC00000), cairo_fill(cr);
         cairo_rectangle(cr, 0, 60, 160, 60), CairoColor(cr, 0x800000C0), cairo_fill(cr);
         cairo_reset_clip(cr);
       },
       0.1},
      {"rotation about a pivot",
       [](Canvas& c) {
         c.Rotate(30, 80, 60);
         c.DrawRect({40, 40, 120, 80}, Fill(0xFF806020));
         c.DrawRoundRect({60, 50, 100, 70}, 6, 6, Fill(0xFFFFFFFF));
       },
       [](cairo_t* cr) {
         // The call nearest the drawing acts on a point first: (120, 60) moves to (40, 0), turns
         // to about (34.6, 20) and ends near (114.6, 80), while the pivot (80, 60) stays put.
         // Cairo takes radians, the kit's Rotate degrees.
         cairo_translate(cr, 80, 60), cairo_rotate(cr, 30 * M_PI / 180), cairo_translate(cr, -80, -60);
         cairo_rectangle(cr, 40, 40, 80, 40), CairoColor(cr, 0xFF806020), cairo_fill(cr);
         CairoRoundRect(cr, 60, 50, 100, 70, 6, 6), CairoColor(cr, 0xFFFFFFFF), cairo_fill(cr);
       },
       0.15},
      {"uniform scale",
       [](Canvas& c) {
         c.Scale(1.5f);
         c.DrawRoundRect({10, 10, 90, 60}, 8, 8, Fill(0xFF407040));
         c.DrawLine(10, 70, 90, 20, Stroke(0xFF000000, 2));
       },
       [](cairo_t* cr) {
         cairo_scale(cr, 1.5, 1.5);
         CairoRoundRect(cr, 10, 10, 90, 60, 8, 8), CairoColor(cr, 0xFF407040), cairo_fill(cr);
         cairo_move_to(cr, 10, 70), cairo_line_to(cr, 90, 20), CairoStroke(cr, 0xFF000000, 2);
       },
       0.1},
      {"bitmap scaled with paint alpha",
       [&](Canvas& c) {
         Paint p;
         p.SetAlpha(160);
         c.DrawBitmapRect(picture, nullptr, {10, 10, 150, 110}, &p);
       },
       [&](cairo_t* cr) {
         // The surface uses the picture's memory without copying it; the stride of 64 is 16 pixels
         // of 4 bytes.
         cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture.Pixels()),
                                                                  CAIRO_FORMAT_ARGB32, 16, 12, 64);
         // The clip is set before the scale, in device pixels. It is needed because the padded
         // source below has no edge of its own and cairo_paint would cover the whole image.
         cairo_rectangle(cr, 10, 10, 140, 100), cairo_clip(cr);
         cairo_translate(cr, 10, 10), cairo_scale(cr, 140 / 16.0, 100 / 12.0);
         cairo_set_source_surface(cr, s, 0, 0);
         // Filter and extend belong to the source pattern, so they are set after
         // cairo_set_source_surface, which makes a new one.
         cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
         // Without padding, bilinear filtering would mix the outermost pixels with transparent
         // black and fade the border.
         cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
         cairo_paint_with_alpha(cr, 160 / 255.0);
         cairo_surface_destroy(s);
       },
       0.5},
      {"bitmap at whole pixels", [&](Canvas& c) { c.DrawBitmap(picture, 30, 40); },
       [&](cairo_t* cr) {
         cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture.Pixels()),
                                                                  CAIRO_FORMAT_ARGB32, 16, 12, 64);
         cairo_set_source_surface(cr, s, 30, 40), cairo_paint(cr);
         cairo_surface_destroy(s);
       },
       0.01},
      {"radial gradient",
       [&](Canvas& c) {
         Paint p;
         gfx::Ref<gfx::RadialGradient> g(gfx::RadialGradient::Create({80, 60}, 50, colors, nullptr, 3));
         p.SetShader(g.Get());
         c.DrawRect({0, 0, 160, 120}, p);
       },
       [&](cairo_t* cr) {
         cairo_pattern_t* g = cairo_pattern_create_radial(80, 60, 0, 80, 60, 50);
         // The kit is given no stop positions; here the three colours sit at 0, 0.5 and 1, which
         // is 0, 25 and 50 pixels from the centre.
         for (int i = 0; i < 3; ++i)
           cairo_pattern_add_color_stop_rgb(g, i / 2.0, gfx::ColorR(colors[i]) / 255.0, gfx::ColorG(colors[i]) / 255.0,
                                            gfx::ColorB(colors[i]) / 255.0);
         // The picture's corners are 100 pixels from the centre, twice the radius, so much of the
         // area shows the last colour carried outwards.
         cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
         cairo_set_source(cr, g), cairo_paint(cr);
         cairo_pattern_destroy(g);
       },
       0.2},
      {"text in Latin", [&](Canvas& c) { KitText(c, latin, "Boot Menu: F8 gjy", 6, 40, 18, 0xFF202020); },
       [&](cairo_t* cr) { CairoText(cr, latin, "Boot Menu: F8 gjy", 6, 40, 18, 0xFF202020); }, 0.02},
      {"text in Cyrillic", [&](Canvas& c) { KitText(c, cyrillic, "Загрузка", 6, 60, 22, 0xFF0000A0); },
       [&](cairo_t* cr) { CairoText(cr, cyrillic, "Загрузка", 6, 60, 22, 0xFF0000A0); }, 0.02},
      {"text in CJK", [&](Canvas& c) { KitText(c, cjk, "启动菜单 起動 부팅", 4, 70, 16, 0xC0000000); },
       [&](cairo_t* cr) { CairoText(cr, cjk, "启动菜单 起動 부팅", 4, 70, 16, 0xC0000000); }, 0.02},
  };

  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.what);
    gfx::Bitmap ours = gfxtest::MakeBitmap(kW, kH, kBackground);
    {
      // The inner block ends the canvas's life before the bitmap's pixels are read.
      Canvas canvas(ours);
      scene.kit(canvas);
    }
    CairoImage theirs(kW, kH, kBackground);
    scene.cairo(theirs.cr);
    // Cairo may hold drawing back, so the flush comes before the pixels are compared.
    theirs.Flush();
    gfxtest::Difference d = gfxtest::Compare(ours.Pixels(), theirs.pixels.data(), kW * kH);
    std::string name = scene.what;
    // Makes the title usable as a file name: "stroke width 1, miter joins" becomes
    // "stroke_width_1__miter_joins".
    for (char& ch : name) ch = ch == ' ' || ch == ',' ? '_' : ch;
    gfxtest::Dump(name + "_kit", ours.Pixels(), kW, kH);
    gfxtest::Dump(name + "_cairo", theirs.pixels.data(), kW, kH);
    // Both pictures are dumped before this check, and EXPECT lets the loop go on, so one run
    // yields images and figures for all scenes even if some fail.
    EXPECT_LE(d.mean, scene.maxMean) << "max channel difference " << d.max;
    printf("%-45s mean %.3f max %d\n", scene.what, d.mean, d.max);
  }
}

}  // namespace
