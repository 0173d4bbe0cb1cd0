// The file port the kit's file streams read through: open a file by path,
// read, seek, size, close. The kit only declares it; the GUI framework
// implements it over the image's built-in files and the UEFI volumes
// (gui/framework/file/file_port.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/uefi.h"

struct PortFile;

// Opens a file for reading; null when it cannot be opened. `mode` is not
// used: the port only reads.
PortFile* sk_fopen(const char* path, const char* mode);
// Reads up to `size` bytes; returns how many were read (0 at the end or on
// an error).
size_t sk_fread(PortFile* file, void* buffer, size_t size);
// Moves the read position (origin 0 start, 1 current, 2 end).
EFI_STATUS sk_fseek(PortFile* file, int32_t offset, int origin);
// The file's size in bytes.
size_t sk_fgetsize(PortFile* file);
void sk_fclose(PortFile* file);
