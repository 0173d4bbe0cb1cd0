// Typefaces of the kit: one font file (or font stream) in one style. A
// typeface has a unique id, from a counter incremented before use (the
// first is 1), and is reference counted; the font host opens its FreeType
// face on first use. Every live typeface can be found by its id, which is
// how the fallback chain (font_registry.h) names fonts.
#pragma once

#include <stdint.h>

#include "gfx/core/ref_counted.h"
#include "gfx/stream/stream.h"

namespace gfx {

struct FamilyRecord;
struct FontFace;

enum TypefaceStyle : uint8_t { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2, kStyleBoldItalic = 3 };

class Typeface : public RefCounted {
 public:
  // A system typeface: the font file `fileName` (a file-port name, copied),
  // opened when first drawn. Null when out of memory.
  static Typeface* CreateSystem(const char* fileName, TypefaceStyle style, bool fixedPitch);
  // A typeface over a font stream (it takes a reference on the stream).
  static Typeface* CreateFromStream(Stream* stream, TypefaceStyle style, bool fixedPitch);
  // The live typeface of an id, or null (no reference added).
  static Typeface* FindById(uint32_t id);

  uint32_t Id() const { return id_; }
  TypefaceStyle Style() const { return style_; }
  bool IsFixedPitch() const { return fixedPitch_; }
  bool IsSystemFont() const { return fileName_ != nullptr; }
  const char* FileName() const { return fileName_; }
  Stream* GetStream() const { return stream_; }

  // The family it belongs to (font_registry.h), or null.
  FamilyRecord* Family() const { return family_; }
  void SetFamily(FamilyRecord* family) { family_ = family; }
  // The font host's open face, or null.
  FontFace* Face() const { return face_; }
  void SetFace(FontFace* face) { face_ = face; }

 private:
  Typeface() = default;
  ~Typeface() override;
  static Typeface* Make(TypefaceStyle style, bool fixedPitch);

  uint32_t id_ = 0;
  TypefaceStyle style_ = kStyleNormal;
  bool fixedPitch_ = false;
  char* fileName_ = nullptr;
  Stream* stream_ = nullptr;
  FamilyRecord* family_ = nullptr;
  FontFace* face_ = nullptr;
  Typeface* nextLive_ = nullptr;
};

}  // namespace gfx
