// The file port: the C-style files the graphics kit's file streams and the
// font code read (the kit declares sk_fopen and its kin in
// gfx/stream/file_port.h; this is their implementation).
//
// Two kinds of file:
//  - built-in files, named entries of the table compiled into the image
//    (resources/fonts/builtin_files.h), matched by their exact name;
//  - device files (device_file.h) for paths that begin with "file://" (any
//    case). The program's resources come only from its own volume: the
//    rest of the URL is opened as "fsK:\rest" on the volume the image was
//    loaded from. A rest that names a volume itself ("fsN:\..." or
//    "LABEL:\...") is opened as it stands, so that a user's own files can
//    be named on any volume; nothing else falls through to other volumes,
//    so that no removable drive can stand in for the program's files.
//
// Reads return the bytes really read; seeks stay inside the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gfx/stream/file_port.h"
#include "gui/framework/file/device_file.h"

struct PortFile {
  const uint8_t* data;  // a built-in file's bytes; null for device files
  uint32_t position;    // a built-in file's read position
  uint16_t flags;       // as given to FilePortOpen
  uint32_t size;        // the size when opened
  uint32_t isDevice;    // 0 built-in, 1 device file
  gui::DeviceFile* device;
};

namespace gui {

// Opens a file (flags: bit 0 read, bit 1 write); null when it cannot.
PortFile* FilePortOpen(const char* path, uint16_t flags);

}  // namespace gui
