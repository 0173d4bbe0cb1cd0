// The files built into the driver image, which the file port opens by
// name: one, "DroidSans.ttf", the default TrueType font (Open Sans
// Regular from Debian's fonts-open-sans: Latin, Greek and Cyrillic, by the
// designer of Droid Sans).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace resources {

struct BuiltinFile {
  const char* name;
  const uint8_t* data;
  uint32_t size;
};

// The table and its length.
const BuiltinFile* BuiltinFiles(size_t* count);

}  // namespace resources
