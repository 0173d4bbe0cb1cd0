/*
 * Keeps at most one boot graphics table recorded together with its firmware key and the logo
 * picture it points at, in three file-level variables. A caller captures the logo area as a
 * bitmap, then hands that block to the install routine, which builds a checksummed table, swaps it
 * for the recorded one and takes ownership of both blocks. Later calls edit or withdraw the
 * recorded table, so they do nothing until an install has been recorded. The capture needs the
 * logo box to be filled by earlier drawing.
 */
#include "engine/post/bgrt.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/consoles.h"
#include "engine/core/util_services.h"
#include "engine/post/logo.h"
#include "uefi/protocols/acpi.h"
#include "uefi/protocols/acpi_table.h"

namespace engine {

namespace {

constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kBmpMinimumBuffer = 0x400000;  // the BGRT image buffer's minimum size

void PutLe16(UINT8* p, UINT16 v) { fw::StoreUnaligned<UINT16>(p, v); }
void PutLe32(UINT8* p, UINT32 v) { fw::StoreUnaligned<UINT32>(p, v); }

UINT8* gBgrtTable;
UINTN gBgrtKey;
VOID* gBgrtImage;

}  // namespace

// The builder fills the table through the structure, while MarkBgrtNotDisplayed edits it by byte
// offset and installs pass kBgrtSize. If the two views drifted apart, the wrong bytes would be
// changed or the table cut short.
static_assert(offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, Header.Checksum) == kBgrtChecksumOffset &&
                  offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, Status) == kBgrtStatusOffset &&
                  sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE) == kBgrtSize,
              "BGRT layout");

void RecordInstalledBgrt(UINT8* table, UINTN tableKey, VOID* image) {
  gBgrtTable = table;
  gBgrtKey = tableKey;
  gBgrtImage = image;
}

void BgrtAddresses(UINT8*** table, UINTN** key) {
  // These are the addresses of the variables themselves, so the holder sees later installs and
  // removals without asking again.
  if (table) *table = &gBgrtTable;
  if (key) *key = &gBgrtKey;
}

void MarkBgrtNotDisplayed() {
  if (!gBgrtTable) return;
  // Lowering one byte by some amount and raising the checksum by the same amount keeps the byte
  // sum at 0 modulo 256. With status 1 and checksum 0x3F, the result is 0 and 0x40. A second call
  // drops 0 and leaves the checksum as it is.
  UINT8 dropped = gBgrtTable[kBgrtStatusOffset];
  gBgrtTable[kBgrtStatusOffset] = 0;
  gBgrtTable[kBgrtChecksumOffset] = static_cast<UINT8>(gBgrtTable[kBgrtChecksumOffset] + dropped);
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiAcpiTableProtocolGuid, &acpi))) return;
  if (EFI_ERROR(acpi->UninstallAcpiTable(acpi, gBgrtKey))) return;
  UINTN key = 0;
  if (!EFI_ERROR(acpi->InstallAcpiTable(acpi, gBgrtTable, kBgrtSize, &key))) gBgrtKey = key;
}

void RemoveBgrt() {
  if (!gBgrtTable) return;
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kEfiAcpiTableProtocolGuid, &acpi))) return;
  // The table holds the picture's address, so neither block may be freed while the firmware still
  // publishes it. On failure everything stays recorded and a later call can try again.
  if (EFI_ERROR(acpi->UninstallAcpiTable(acpi, gBgrtKey))) return;
  fw::PoolFree(gBgrtImage);
  fw::PoolFree(gBgrtTable);
  gBgrtImage = nullptr;
  gBgrtTable = nullptr;
  gBgrtKey = 0;
}

UINT8* BuildBgrtTable(UINT64 imageAddress, UINT32 x, UINT32 y, BOOLEAN displayed) {
  auto* t = static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE*>(
      fw::PoolAllocZero(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE)));
  if (!t) return nullptr;
  t->Header.Signature = EFI_ACPI_BGRT_SIGNATURE;
  t->Header.Length = sizeof *t;
  t->Header.Revision = 1;
  fw::MemCopy(t->Header.OemId, "VELMAR", 6);
  fw::MemCopy(&t->Header.OemTableId, "O R L \0\0", 8);
  t->Header.OemRevision = 0x01072009;
  t->Header.CreatorId = EFI_ACPI_SIGNATURE('O', 'R', 'L', ' ');
  t->Header.CreatorRevision = 0x00010013;
  t->Version = 1;
  t->Status = displayed ? 1 : 0;
  t->ImageType = 0;
  t->ImageAddress = imageAddress;
  t->ImageOffsetX = x;
  t->ImageOffsetY = y;
  UINT8 sum = 0;
  const auto* bytes = reinterpret_cast<const UINT8*>(t);
  // The checksum field is still 0 here because the block came zeroed, so it adds nothing to the
  // sum. If the other bytes sum to 0xF0, the stored value is 0x10 and the total wraps to 0. Any
  // field set after this loop would break that.
  for (UINTN i = 0; i < sizeof *t; ++i) sum = static_cast<UINT8>(sum + bytes[i]);
  t->Header.Checksum = static_cast<UINT8>(0 - sum);
  return reinterpret_cast<UINT8*>(t);
}

EFI_STATUS InstallBgrtTable(VOID* image, UINT32 x, UINT32 y, BOOLEAN displayed) {
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
  EFI_STATUS status = LocateProtocolAs(kEfiAcpiTableProtocolGuid, &acpi);
  if (EFI_ERROR(status)) {
    // The image belongs to this function from the moment of the call, so each failure path frees
    // it and the caller must not.
    fw::PoolFree(image);
    return status;
  }
  UINT8* table = BuildBgrtTable(static_cast<UINT64>(reinterpret_cast<UINTN>(image)), x, y, displayed);
  if (!table) {
    fw::PoolFree(image);
    return EFI_OUT_OF_RESOURCES;
  }
  // One BGRT at a time: the one of an earlier logo leaves the firmware
  // first (when it cannot, the new one is not installed), and comes back
  // when the new one cannot be installed.
  if (gBgrtTable) {
    status = acpi->UninstallAcpiTable(acpi, gBgrtKey);
    if (EFI_ERROR(status)) {
      fw::PoolFree(table);
      fw::PoolFree(image);
      return status;
    }
  }
  UINTN key = 0;
  status = acpi->InstallAcpiTable(acpi, table, kBgrtSize, &key);
  if (EFI_ERROR(status)) {
    fw::PoolFree(table);
    fw::PoolFree(image);
    if (gBgrtTable) {
      UINTN oldKey = 0;
      if (!EFI_ERROR(acpi->InstallAcpiTable(acpi, gBgrtTable, kBgrtSize, &oldKey))) {
        gBgrtKey = oldKey;
      } else {
        // The earlier table is gone from the firmware too: forget it.
        fw::PoolFree(gBgrtImage);
        fw::PoolFree(gBgrtTable);
        RecordInstalledBgrt(nullptr, 0, nullptr);
      }
    }
    return status;
  }
  // The old blocks are released only now that the new table is in place, since the failure path
  // above needs the old table to put it back. On a first install both pointers are still null.
  fw::PoolFree(gBgrtImage);
  fw::PoolFree(gBgrtTable);
  RecordInstalledBgrt(table, key, image);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InvalidateBootLogo() {
  MarkBgrtNotDisplayed();
  return EFI_SUCCESS;
}

VOID* CaptureLogoAreaAsBmp(UINTN* size) {
  if (size) *size = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = gEngineGraphicsOutput;
  UINTN x = 0, y = 0, w = 0, h = 0;
  GetLogoBox(&x, &y, &w, &h);
  if (!gop || w == 0 || h == 0) return nullptr;
  // Rows of 3 bytes a pixel, padded to a multiple of 4 bytes.
  UINTN rowBytes = 0, imageBytes = 0, fileBytes = 0;
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: a width of 5 gives 15,
  // then 18, then 16 bytes.
  if (!fw::CheckedMul<UINTN>(w, 3, &rowBytes) || !fw::CheckedAdd<UINTN>(rowBytes, 3, &rowBytes)) return nullptr;
  rowBytes &= ~static_cast<UINTN>(3);
  // The bitmap header stores sizes in 32 bits and dimensions as signed 32-bit numbers, so larger
  // values are refused before the casts below could truncate them.
  if (!fw::CheckedMul(rowBytes, h, &imageBytes) || !fw::CheckedAdd(imageBytes, kBmpHeaderSize, &fileBytes) ||
      fileBytes > 0xFFFFFFFFu || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    return nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* area = AllocateBltCapture(w, h);
  if (!area) return nullptr;
  if (EFI_ERROR(gop->Blt(gop, area, EfiBltVideoToBltBuffer, x, y, 0, 0, w, h, 0))) {
    fw::PoolFree(area);
    return nullptr;
  }
  UINTN bufferBytes = fw::Max(fileBytes, kBmpMinimumBuffer);
  auto* bmp = static_cast<UINT8*>(fw::PoolAllocZero(bufferBytes));
  if (!bmp) {
    fw::PoolFree(area);
    return nullptr;
  }
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The header carries the true file length, while the size returned to the caller is that of the
  // whole buffer, which may be larger with zeros at the end.
  PutLe32(bmp + 2, static_cast<UINT32>(fileBytes));
  PutLe32(bmp + 10, kBmpHeaderSize);
  PutLe32(bmp + 14, 40);
  PutLe32(bmp + 18, static_cast<UINT32>(w));
  PutLe32(bmp + 22, static_cast<UINT32>(h));
  PutLe16(bmp + 26, 1);
  PutLe16(bmp + 28, 24);
  PutLe32(bmp + 34, static_cast<UINT32>(imageBytes));
  for (UINTN row = 0; row < h; ++row) {
    // The screen copy runs top-down and the file bottom-up: with a height of 3, file row 0 comes
    // from captured row 2. The padding bytes keep the zeros of the allocation.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* from = area + (h - 1 - row) * w;
    UINT8* to = bmp + kBmpHeaderSize + row * rowBytes;
    for (UINTN i = 0; i < w; ++i) {
      to[3 * i] = from[i].Blue;
      to[3 * i + 1] = from[i].Green;
      to[3 * i + 2] = from[i].Red;
    }
  }
  fw::PoolFree(area);
  if (size) *size = bufferBytes;
  return bmp;
}

}  // namespace engine
