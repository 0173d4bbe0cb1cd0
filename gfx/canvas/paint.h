// How the canvas draws: colour or shader, anti-aliasing, fill or stroke
// and the stroke's geometry, text size, scale, alignment and encoding,
// typeface, mask filter and colour filter. A new paint has text size 12,
// text scale 1, miter limit 4, colour 0xFF000000, normal hinting, fill
// style, no anti-aliasing. A paint holds references on its objects.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/color.h"
#include "gfx/core/ref_counted.h"
#include "gfx/effects/blur_mask_filter.h"
#include "gfx/effects/color_matrix_filter.h"
#include "gfx/effects/shader.h"
#include "gfx/font/font_host.h"
#include "gfx/font/typeface.h"
#include "gfx/raster/rasterizer.h"

namespace gfx {

class Paint {
 public:
  enum class Style : uint8_t { kFill, kStroke, kStrokeAndFill };
  enum class Align : uint8_t { kLeft, kCenter, kRight };
  enum class TextEncoding : uint8_t { kUtf8, kUtf16, kGlyphId };
  enum class Hinting : uint8_t { kNone, kSlight, kNormal, kFull };

  Paint() = default;
  Paint(const Paint& o);
  Paint& operator=(const Paint& o);
  ~Paint();

  bool IsAntiAlias() const { return antiAlias_; }
  void SetAntiAlias(bool on) { antiAlias_ = on; }
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  uint8_t GetAlpha() const { return static_cast<uint8_t>(ColorA(color_)); }
  void SetAlpha(uint8_t a) { color_ = (color_ & 0x00FFFFFF) | (static_cast<uint32_t>(a) << 24); }
  Style GetStyle() const { return style_; }
  void SetStyle(Style s) { style_ = s; }
  float GetStrokeWidth() const { return strokeWidth_; }
  void SetStrokeWidth(float w) { strokeWidth_ = w >= 0 ? w : 0; }
  float GetStrokeMiter() const { return miter_; }
  void SetStrokeMiter(float m) { miter_ = m >= 0 ? m : 0; }
  StrokeCap GetStrokeCap() const { return cap_; }
  void SetStrokeCap(StrokeCap c) { cap_ = c; }
  StrokeJoin GetStrokeJoin() const { return join_; }
  void SetStrokeJoin(StrokeJoin j) { join_ = j; }

  float GetTextSize() const { return textSize_; }
  void SetTextSize(float s) {
    if (s >= 0) textSize_ = s;
  }
  float GetTextScaleX() const { return textScaleX_; }
  void SetTextScaleX(float s) { textScaleX_ = s; }
  Align GetTextAlign() const { return align_; }
  void SetTextAlign(Align a) { align_ = a; }
  TextEncoding GetTextEncoding() const { return encoding_; }
  void SetTextEncoding(TextEncoding e) { encoding_ = e; }
  Hinting GetHinting() const { return hinting_; }
  void SetHinting(Hinting h) { hinting_ = h; }

  // The objects: each setter takes a reference on the new one (null clears)
  // and returns it.
  Typeface* GetTypeface() const { return typeface_; }
  Typeface* SetTypeface(Typeface* t);
  BlurMaskFilter* GetMaskFilter() const { return maskFilter_; }
  BlurMaskFilter* SetMaskFilter(BlurMaskFilter* f);
  ColorMatrixFilter* GetColorFilter() const { return colorFilter_; }
  ColorMatrixFilter* SetColorFilter(ColorMatrixFilter* f);
  Shader* GetShader() const { return shader_; }
  Shader* SetShader(Shader* s);

  // The typeface text is drawn in: the paint's, else the default typeface.
  Typeface* TextTypeface() const;
  // Font metrics of the paint's typeface at its text size.
  FontMetrics GetFontMetrics() const;
  // A character's glyph metrics: advance (16.16) and side deltas, from the
  // font that draws it (along the fallback chain).
  struct GlyphMetrics {
    int32_t advance = 0;
    int8_t lsbDelta = 0;
    int8_t rsbDelta = 0;
  };
  GlyphMetrics GetGlyphMetrics(uint32_t character) const;
  // The advance width of a text in the paint's encoding, in pixels.
  float MeasureText(const void* text, size_t byteLength) const;

 private:
  Color color_ = kColorBlack;
  float strokeWidth_ = 0;
  float miter_ = 4;
  float textSize_ = 12;
  float textScaleX_ = 1;
  Typeface* typeface_ = nullptr;
  BlurMaskFilter* maskFilter_ = nullptr;
  ColorMatrixFilter* colorFilter_ = nullptr;
  Shader* shader_ = nullptr;
  Style style_ = Style::kFill;
  Align align_ = Align::kLeft;
  TextEncoding encoding_ = TextEncoding::kUtf8;
  Hinting hinting_ = Hinting::kNormal;
  StrokeCap cap_ = StrokeCap::kButt;
  StrokeJoin join_ = StrokeJoin::kMiter;
  bool antiAlias_ = false;
};

// Walks the characters of a text in an encoding: UTF-8, UTF-16 (a byte
// length of 1 still gives its first unit; surrogate pairs combine; a lone
// surrogate is taken as it is) or 16-bit glyph ids.
class TextIterator {
 public:
  TextIterator(const void* text, size_t byteLength, Paint::TextEncoding encoding);
  // False at the end.
  bool Next(uint32_t* character);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  Paint::TextEncoding encoding_;
};

}  // namespace gfx
