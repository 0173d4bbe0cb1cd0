// What the 2D kit's fuzz targets share: one pool for the whole run (the
// kit keeps its FreeType library and caches for the life of the image, as
// a boot would), and stand-ins for the services the kit reaches beyond
// the pool: no files on the file port, no system fonts, and firmware
// files and provider pictures that are the fuzzer's input. Included by
// one source of each fuzzer (it defines the stand-ins).
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "gfx/stream/file_port.h"

namespace fuzz {

// The input being decoded, for the stand-ins below.
inline const uint8_t* gInput;
inline size_t gInputSize;

inline VOID* CopyInput() {
  VOID* p = nullptr;
  if (fw::gBootServices->AllocatePool(EfiBootServicesData, gInputSize ? gInputSize : 1, &p)) return nullptr;
  if (gInputSize) std::memcpy(p, gInput, gInputSize);
  return p;
}

inline Pool& KitPool() {
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace fuzz

// The file port has no files here.
PortFile* sk_fopen(const char*, const char*) { return nullptr; }
size_t sk_fread(PortFile*, void*, size_t) { return 0; }
EFI_STATUS sk_fseek(PortFile*, int32_t, int) { return EFI_UNSUPPORTED; }
size_t sk_fgetsize(PortFile*) { return 0; }
void sk_fclose(PortFile*) {}
// No system fonts: a paint without a typeface draws nothing.
void LoadSystemFonts() {}
