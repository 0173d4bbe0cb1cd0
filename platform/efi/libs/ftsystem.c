/* FreeType's system layer in the EFI image: memory from the C runtime's
   pool-backed allocator, and no file streams (fonts are opened from
   memory; the graphics kit makes its own FT_Memory as well). */
#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
/* FreeType's headers in the order its own sources include them. */
/* clang-format off */
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>
#include <freetype/ftsystem.h>
#include <freetype/fterrors.h>
#include <freetype/fttypes.h>
/* clang-format on */

#include <stdlib.h>

static void* fw_ft_alloc(FT_Memory memory, long size) {
  (void)memory;
  return malloc((size_t)size);
}

static void* fw_ft_realloc(FT_Memory memory, long cur_size, long new_size, void* block) {
  (void)memory;
  (void)cur_size;
  return realloc(block, (size_t)new_size);
}

static void fw_ft_free(FT_Memory memory, void* block) {
  (void)memory;
  free(block);
}

FT_BASE_DEF(FT_Error) FT_Stream_Open(FT_Stream stream, const char* filepathname) {
  (void)filepathname;
  if (!stream) return FT_THROW(Invalid_Stream_Handle);
  return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory) FT_New_Memory(void) {
  FT_Memory memory = (FT_Memory)malloc(sizeof(*memory));
  if (memory) {
    memory->user = NULL;
    memory->alloc = fw_ft_alloc;
    memory->realloc = fw_ft_realloc;
    memory->free = fw_ft_free;
  }
  return memory;
}

FT_BASE_DEF(void) FT_Done_Memory(FT_Memory memory) { free(memory); }
