#include "resources/fonts/builtin_files.h"

// The font's bytes, included by the assembler from the packaged file
// (FW_BUILTIN_FONT, set by resources/fonts/fonts.cmake).
#if defined(FW_EFI)
#define FW_RODATA ".section .rdata,\"dr\"\n"
#else
#define FW_RODATA ".section .rodata\n"
#endif
__asm__(FW_RODATA
        ".p2align 4\n"
        "fw_builtin_font_start:\n"
        ".incbin \"" FW_BUILTIN_FONT
        "\"\n"
        "fw_builtin_font_end:\n"
        ".p2align 3\n"
        "fw_builtin_font_size:\n"
        ".long fw_builtin_font_end - fw_builtin_font_start\n"
        ".text\n");

extern "C" const uint8_t fw_builtin_font_start[] __asm__("fw_builtin_font_start");
extern "C" const uint32_t fw_builtin_font_size __asm__("fw_builtin_font_size");

namespace resources {

const BuiltinFile* BuiltinFiles(size_t* count) {
  // The size is the assembler's, known at link time: filled in here.
  static BuiltinFile files[1];
  files[0] = {"DroidSans.ttf", fw_builtin_font_start, fw_builtin_font_size};
  *count = 1;
  return files;
}

}  // namespace resources
