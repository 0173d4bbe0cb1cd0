/*
 * Creates typefaces and tracks the live ones. Both factories go through Make, which assigns the id
 * and links the object into gLiveTypefaces, the list FindById searches; the destructor unlinks it
 * and gives back what it holds.
 */
#include "gfx/font/typeface.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gfx/font/font_host.h"
#include "gfx/font/font_registry.h"

namespace gfx {

namespace {
uint32_t gLastTypefaceId;
// Newest first, linked through nextLive_ and holding no references.
Typeface* gLiveTypefaces;
}  // namespace

Typeface* Typeface::Make(TypefaceStyle style, bool fixedPitch) {
  auto* t = new Typeface;
  if (!t) return nullptr;
  t->id_ = ++gLastTypefaceId;
  // Masking keeps the style within a family's four slots: 5 becomes 1, bold.
  t->style_ = static_cast<TypefaceStyle>(style & 3);
  t->fixedPitch_ = fixedPitch;
  t->nextLive_ = gLiveTypefaces;
  gLiveTypefaces = t;
  return t;
}

Typeface* Typeface::CreateSystem(const char* fileName, TypefaceStyle style, bool fixedPitch) {
  if (!fileName) return nullptr;
  size_t n = 0;
  while (fileName[n]) ++n;
  auto* copy = static_cast<char*>(fw::PoolAlloc(n + 1));
  if (!copy) return nullptr;
  fw::MemCopy(copy, fileName, n + 1);
  Typeface* t = Make(style, fixedPitch);
  if (!t) {
    fw::PoolFree(copy);
    return nullptr;
  }
  t->fileName_ = copy;
  return t;
}

Typeface* Typeface::CreateFromStream(Stream* stream, TypefaceStyle style, bool fixedPitch) {
  if (!stream) return nullptr;
  Typeface* t = Make(style, fixedPitch);
  // The reference is taken only once the typeface exists, so a failure leaves the stream's count
  // unchanged.
  if (t) t->stream_ = SafeRef(stream);
  return t;
}

Typeface* Typeface::FindById(uint32_t id) {
  for (Typeface* t = gLiveTypefaces; t; t = t->nextLive_)
    if (t->id_ == id) return t;
  return nullptr;
}

Typeface::~Typeface() {
  for (Typeface** p = &gLiveTypefaces; *p; p = &(*p)->nextLive_) {
    if (*p == this) {
      *p = nextLive_;
      break;
    }
  }
  if (family_) {
    for (Typeface*& slot : family_->styles)
      if (slot == this) slot = nullptr;
  }
  // The face is closed before the stream it may read from is released.
  CloseFace(this);
  SafeRelease(stream_);
  fw::PoolFree(fileName_);
}

}  // namespace gfx
