/*
 * Turns a bitmap into a 32-bit BMP file and builds the file's name. CopyScreenPixels takes a
 * private copy, so later drawing can't alter the picture; WriteBmpFile encodes that copy in memory
 * and writes it out. BmpFileBytes is the shared gate: its 0 marks pixels that can't be encoded,
 * and both encoder and writer stop on it.
 */
#include "gui/setup/capture/capture_file.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "gui/setup/files/volume_files.h"

namespace gui {

namespace {

// Stored byte by byte, low byte first, because header fields such as the one at offset 2 aren't
// aligned for wider writes.
void Put16(UINT8* at, UINT16 v) {
  at[0] = UINT8(v);
  at[1] = UINT8(v >> 8);
}

void Put32(UINT8* at, UINT32 v) {
  for (int i = 0; i < 4; ++i) at[i] = UINT8(v >> (8 * i));
}

}  // namespace

bool CopyScreenPixels(const gfx::Bitmap& from, ScreenPixels* to) {
  if (!to) return false;
  // Frees the old copy before the source is checked, so `to` must be initialised and is empty
  // after a failure.
  FreeScreenPixels(to);
  if (!from.IsDrawable() || from.Width() <= 0 || from.Height() <= 0) return false;
  // Whole rows are copied, padding included, so the source's stride stays valid for the copy.
  const UINTN bytes = from.RowBytes() * UINTN(from.Height());
  auto* copy = static_cast<UINT32*>(fw::PoolAlloc(bytes));
  if (!copy) return false;
  fw::MemCopy(copy, from.Pixels(), bytes);
  *to = {copy, UINT32(from.Width()), UINT32(from.Height()), from.RowBytes()};
  return true;
}

void FreeScreenPixels(ScreenPixels* pixels) {
  if (!pixels) return;
  fw::PoolFree(pixels->pixels);
  *pixels = {};
}

UINT64 BmpFileBytes(const ScreenPixels& screen) {
  if (!screen.pixels || !screen.width || !screen.height || screen.rowBytes < UINT64(screen.width) * 4) return 0;
  const UINT64 bytes = UINT64(screen.width) * screen.height * 4 + kBmpHeaderBytes;
  // The header's size field has 32 bits, so a larger file is refused.
  return bytes > 0xFFFFFFFFull ? 0 : bytes;
}

void EncodeBmp(const ScreenPixels& screen, UINT8* out) {
  const UINT64 total = BmpFileBytes(screen);
  if (!total || !out) return;
  // Fields not set below, compression among them, must be zero; zero means uncompressed.
  fw::MemZero(out, kBmpHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, UINT32(total));
  Put32(out + 10, UINT32(kBmpHeaderBytes));
  Put32(out + 14, 40);
  Put32(out + 18, screen.width);
  Put32(out + 22, screen.height);  // positive: the rows go bottom-up
  Put16(out + 26, 1);
  Put16(out + 28, 32);
  Put32(out + 34, UINT32(total - kBmpHeaderBytes));
  // The blit order is the file's (blue, green, red, reserved): each row's
  // width pixels are copied as they are, from the row's own start.
  const UINTN line = UINTN(screen.width) * 4;
  UINT8* to = out + kBmpHeaderBytes;
  const auto* base = reinterpret_cast<const UINT8*>(screen.pixels);
  // Starts at row height - 1 and ends at row 0. Source rows advance by their stride, output rows
  // by width * 4, which is already the multiple of four BMP asks for.
  for (UINT32 y = screen.height; y-- > 0; to += line) fw::MemCopy(to, base + UINTN(y) * screen.rowBytes, line);
}

EFI_STATUS WriteBmpFile(EFI_FILE_PROTOCOL* file, const ScreenPixels& screen) {
  const UINT64 total = BmpFileBytes(screen);
  if (!file || !total) return EFI_INVALID_PARAMETER;
  fw::PoolPtr<UINT8> bytes(static_cast<UINT8*>(fw::PoolAlloc(UINTN(total))));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  EncodeBmp(screen, bytes.Get());
  void* data = bytes.Get();
  UINT64 written = 0;
  EFI_STATUS status = WriteFileBytes(file, &data, &written, total);
  // A short write can still report success, so the count is compared too.
  if (!EFI_ERROR(status) && written != total) status = EFI_VOLUME_FULL;
  // Written is not yet stored: only a flush that succeeds says so.
  if (!EFI_ERROR(status)) status = file->Flush(file);
  return status;
}

bool CaptureFileName(const CHAR16* volumeName, const EFI_TIME& time, CHAR16* out, UINTN capacity) {
  if (!volumeName || !out || !capacity) return false;
  // "FS0:" needs 4 + 12 + 4 + 1 = 21 characters, terminator included.
  const UINTN volume = engine::EngineStrLen(volumeName);
  // The volume, twelve digits and ".BMP".
  if (volume + 12 + 4 + 1 > capacity) return false;
  engine::EngineSPrint(out, capacity, u"%s%02u%02u%02u%02u%02u%02u.BMP", volumeName, UINT32(time.Year % 100),
                       UINT32(time.Month % 100), UINT32(time.Day % 100), UINT32(time.Hour % 100),
                       UINT32(time.Minute % 100), UINT32(time.Second % 100));
  return true;
}

// The result points into `path` and lives no longer than it; a trailing backslash gives an empty
// name.
const CHAR16* CaptureLeafName(const CHAR16* path) {
  if (!path) return nullptr;
  const CHAR16* leaf = path;
  for (const CHAR16* c = path; *c; ++c)
    if (*c == u'\\') leaf = c + 1;
  return leaf;
}

}  // namespace gui
