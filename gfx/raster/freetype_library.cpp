/*
 * Creates the shared FreeType library and stroker on demand and routes FreeType's memory calls to
 * the pool. A failed creation leaves the global null, so the next call tries again.
 */
#include "gfx/raster/freetype_library.h"

#include FT_MODULE_H

#include "base/pool.h"

namespace gfx {

namespace {

FT_Library gLibrary;
FT_Stroker gStroker;

// Sizes arrive signed; a negative one cast to size_t would become enormous.
void* PoolAllocate(FT_Memory, long size) { return size > 0 ? fw::PoolAlloc(static_cast<size_t>(size)) : nullptr; }
void PoolRelease(FT_Memory, void* block) { fw::PoolFree(block); }
void* PoolReallocate(FT_Memory, long oldSize, long newSize, void* block) {
  if (newSize <= 0) return nullptr;
  return fw::PoolRealloc(block, static_cast<size_t>(oldSize), static_cast<size_t>(newSize));
}

// FreeType keeps the pointer for the library's life.
FT_MemoryRec_ gMemory = {nullptr, PoolAllocate, PoolRelease, PoolReallocate};

}  // namespace

FT_Library FreeTypeLibrary() {
  if (gLibrary) return gLibrary;
  FT_Library library = nullptr;
  if (FT_New_Library(&gMemory, &library)) return nullptr;
  // FT_New_Library registers no modules itself, and without them there are no font drivers or
  // renderers.
  FT_Add_Default_Modules(library);
  FT_Set_Default_Properties(library);
  gLibrary = library;
  return gLibrary;
}

FT_Stroker FreeTypeStroker() {
  if (gStroker) return gStroker;
  FT_Library library = FreeTypeLibrary();
  if (!library || FT_Stroker_New(library, &gStroker)) gStroker = nullptr;
  return gStroker;
}

}  // namespace gfx
