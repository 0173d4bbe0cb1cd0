// The EFI image's C runtime (platform/efi/crt.cpp) as the image builds
// it: compiled by the image's compiler with the image's flags, for the
// host, with its memory functions renamed so that they sit beside the
// host C library's (tests/CMakeLists.txt builds the object).
#pragma once

#include <cstddef>

extern "C" {
void* fw_image_memcpy(void* dst, const void* src, size_t n);
void* fw_image_memmove(void* dst, const void* src, size_t n);
void* fw_image_memset(void* dst, int value, size_t n);
int fw_image_memcmp(const void* a, const void* b, size_t n);
}
