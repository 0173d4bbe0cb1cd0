#include "engine/post/logo.h"
#include "uefi/board/legacy_bios.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "gfx/decode/bmp_decode.h"
#include "engine/boot/boot_launch.h"
#include "engine/entry/entry.h"
#include "gfx/decode/jpeg_decode.h"
#include "engine/boot/legacy_boot.h"
#include "gfx/scale/bilinear_scale.h"
#include "engine/post/post_screen.h"
#include "engine/post/post_window.h"
#include "engine/core/strings.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "resources/strings/string_ids.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/board/console_control.h"
#include "uefi/pi/firmware_volume2.h"
#include "base/guid.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/firmware_files.h"

namespace engine {

UINT8 gScaledLogoMode = 1;
UINT8 gLogoDrawCount = 0;
LogoBox gLogoBoundingBox = {0, 0, 0, 0};
PlacementOverride gPlacementOverride = {0, 0, 0, 0, 0};

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kBmpMinimumBuffer = 0x400000;  // the BGRT image buffer's minimum size
constexpr UINTN kTextCellWidth = 8;
constexpr UINTN kTextCellHeight = 19;

// The built-in version numbers when the platform does not tell them.
constexpr FirmwareVersion kBuiltInVersion = {1, 0x05, 0x0300, 0x2019};

VOID* gLegacyBios;
UINT64 gLegacyBiosGeneration;

EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop() { return gEngineGraphicsOutput; }

EFI_STATUS Resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, UINTN* width, UINTN* height) {
  if (!gop || !gop->Mode || !gop->Mode->Info) return EFI_NOT_READY;
  *width = gop->Mode->Info->HorizontalResolution;
  *height = gop->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

// Pool buffer of width x height pixels (overflow-checked); null when it
// cannot be had.
Pixel* AllocatePixels(UINTN width, UINTN height) {
  UINTN count = 0, bytes = 0;
  if (!fw::CheckedMul(width, height, &count) || !fw::CheckedMul(count, sizeof(Pixel), &bytes) || bytes == 0)
    return nullptr;
  return static_cast<Pixel*>(fw::PoolAllocZero(bytes));
}

void PutLe16(UINT8* p, UINT16 v) { fw::StoreUnaligned<UINT16>(p, v); }
void PutLe32(UINT8* p, UINT32 v) { fw::StoreUnaligned<UINT32>(p, v); }

}  // namespace

// ---------------------------------------------------------------------------
// Logo bounding box

void BeginLogoPass() {
  gLogoBoundingBox = {0, 0, 0, 0};
  gLogoDrawCount = 1;
}

void EndLogoPass() { gLogoDrawCount = 0; }

void AddToLogoBox(INT64 x, INT64 y, INT64 width, INT64 height) {
  if (width <= 0 || height <= 0) return;
  LogoBox r = {x, y, x + width, y + height};
  // The counter starts at 1 for a pass: the first rectangle sets the box.
  if (gLogoDrawCount <= 1) {
    gLogoBoundingBox = r;
  } else {
    gLogoBoundingBox.Left = fw::Min(gLogoBoundingBox.Left, r.Left);
    gLogoBoundingBox.Top = fw::Min(gLogoBoundingBox.Top, r.Top);
    gLogoBoundingBox.Right = fw::Max(gLogoBoundingBox.Right, r.Right);
    gLogoBoundingBox.Bottom = fw::Max(gLogoBoundingBox.Bottom, r.Bottom);
  }
  if (gLogoDrawCount < 0xFF) ++gLogoDrawCount;
}

void GetLogoBox(UINTN* x, UINTN* y, UINTN* width, UINTN* height) {
  const LogoBox& b = gLogoBoundingBox;
  bool empty = b.Right <= b.Left || b.Bottom <= b.Top;
  if (x) *x = empty ? 0 : static_cast<UINTN>(b.Left);
  if (y) *y = empty ? 0 : static_cast<UINTN>(b.Top);
  if (width) *width = empty ? 0 : static_cast<UINTN>(b.Right - b.Left);
  if (height) *height = empty ? 0 : static_cast<UINTN>(b.Bottom - b.Top);
}

// ---------------------------------------------------------------------------
// Modes and the screen

EFI_STATUS GetScreenResolution(UINTN* width, UINTN* height) {
  if (!width || !height) return EFI_INVALID_PARAMETER;
  return Resolution(Gop(), width, height);
}

EFI_STATUS SetNearestGopMode(UINTN* width, UINTN* height) {
  if (!width || !height) return EFI_INVALID_PARAMETER;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  if (!gop || !gop->Mode) return EFI_NOT_READY;
  bool found = false;
  UINT32 best = 0;
  UINT64 bestDistance = 0;
  UINTN bestWidth = 0, bestHeight = 0;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &infoSize, &info)) || !info) continue;
    UINTN w = info->HorizontalResolution, h = info->VerticalResolution;
    fw::PoolFree(info);
    UINT64 distance = (w > *width ? w - *width : *width - w) + (h > *height ? h - *height : *height - h);
    if (!found || distance <= bestDistance) {
      found = true;
      best = mode;
      bestDistance = distance;
      bestWidth = w;
      bestHeight = h;
    }
  }
  if (!found) return EFI_NOT_FOUND;
  EFI_STATUS status = EFI_SUCCESS;
  if (gop->Mode->Mode != best) status = gop->SetMode(gop, best);
  if (!EFI_ERROR(status)) {
    *width = bestWidth;
    *height = bestHeight;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Drawing

EFI_STATUS DrawImageAtPlacement(const Pixel* pixels, UINTN placement, UINTN width, UINTN height, INT64 x, INT64 y,
                                UINTN rowLength) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  UINTN screenWidth = 0, screenHeight = 0;
  if (!pixels) return EFI_INVALID_PARAMETER;
  if (EFI_ERROR(Resolution(gop, &screenWidth, &screenHeight))) return EFI_UNSUPPORTED;
  const INT64 W = static_cast<INT64>(screenWidth), H = static_cast<INT64>(screenHeight);
  const INT64 w = static_cast<INT64>(width), h = static_cast<INT64>(height);
  if (gPlacementOverride.Active) {
    if (placement == kPlaceLeftTop) {
      x = gPlacementOverride.X;
      y = gPlacementOverride.Y;
    }
  }
  INT64 left = x, top = y;
  switch (placement) {
    case kPlaceLeftTop: left = x; top = y; break;
    case kPlaceCentreTop: left = (W - w) / 2; top = y; break;
    case kPlaceRightTop: left = W - w - x; top = y; break;
    case kPlaceCentreRight: left = W - w - x; top = (H - h) / 2; break;
    case kPlaceRightBottom: left = W - w - x; top = H - h - y; break;
    case kPlaceCentreBottom: left = (W - w) / 2; top = H - h - y; break;
    case kPlaceLeftBottom: left = x; top = H - h - y; break;
    case kPlaceCentreLeft: left = x; top = (H - h) / 2; break;
    case kPlaceCentre:
      left = (W - w) / 2;
      if (w <= W * 40 / 100 && h <= H * 40 / 100)
        top = H * 382 / 1000 - h / 2;
      else
        top = (H - h) / 2;
      if (gPlacementOverride.Active) {
        left += gPlacementOverride.X;
        top += gPlacementOverride.Y;
      }
      break;
    default: left = x; top = y; break;
  }
  // An outside override of the drawn size never reaches past the picture.
  INT64 drawWidth = w, drawHeight = h;
  if (gPlacementOverride.Active) {
    if (gPlacementOverride.Width) drawWidth = fw::Min<INT64>(gPlacementOverride.Width, w);
    if (gPlacementOverride.Height) drawHeight = fw::Min<INT64>(gPlacementOverride.Height, h);
  }
  INT64 sourceX = 0, sourceY = 0;
  if (left < 0) {
    sourceX = -left;
    drawWidth -= sourceX;
    left = 0;
  }
  if (top < 0) {
    sourceY = -top;
    drawHeight -= sourceY;
    top = 0;
  }
  drawWidth = fw::Min(drawWidth, W - left);
  drawHeight = fw::Min(drawHeight, H - top);
  if (drawWidth <= 0 || drawHeight <= 0) return EFI_SUCCESS;
  EFI_STATUS status = gop->Blt(gop, const_cast<Pixel*>(pixels), EfiBltBufferToVideo, static_cast<UINTN>(sourceX),
                               static_cast<UINTN>(sourceY), static_cast<UINTN>(left), static_cast<UINTN>(top),
                               static_cast<UINTN>(drawWidth), static_cast<UINTN>(drawHeight),
                               rowLength * sizeof(Pixel));
  if (gLogoDrawCount) AddToLogoBox(left, top, drawWidth, drawHeight);
  return status;
}

EFI_STATUS DrawLogoImage(const VOID* image, UINTN size, UINTN placement, UINTN x, UINTN y, BOOLEAN fit,
                         UINTN* width, UINTN* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  SelectGraphicsOutput();
  UINTN W = 0, H = 0;
  if (EFI_ERROR(Resolution(Gop(), &W, &H))) return EFI_UNSUPPORTED;
  if (!image || size < 2) return EFI_UNSUPPORTED;
  const auto* bytes = static_cast<const UINT8*>(image);
  Pixel* pixels = nullptr;
  UINTN pixelBytes = 0, h = 0, w = 0;
  EFI_STATUS status;
  if (bytes[0] == 'B' && bytes[1] == 'M')
    status = gfx::DecodeBmp(image, size, &pixels, &pixelBytes, &h, &w);
  else if (bytes[0] == 0xFF && bytes[1] == 0xD8)
    status = gfx::DecodeJpeg(image, size, &pixels, &pixelBytes, &h, &w);
  else
    return EFI_UNSUPPORTED;
  if (EFI_ERROR(status)) return status;
  if (width) *width = w;
  if (height) *height = h;

  if (fit && (w > W || h > H) && !gScaledLogoMode) {
    UINTN mw = w, mh = h;
    SetNearestGopMode(&mw, &mh);
    Resolution(Gop(), &W, &H);
  }
  RecordBootGraphicsMode(static_cast<UINT32>(W), static_cast<UINT32>(H));

  const Pixel* drawn = pixels;
  Pixel* scaled = nullptr;
  UINTN dw = w, dh = h;
  INT64 top = static_cast<INT64>(y);
  if (gLogoDrawCount && gScaledLogoMode) {
    UINT64 boxWidth = static_cast<UINT64>(W) * 4 / 10, boxHeight = static_cast<UINT64>(H) * 4 / 10;
    UINT64 sw, sh;
    if (static_cast<UINT64>(w) * boxHeight < static_cast<UINT64>(h) * boxWidth) {
      sh = boxHeight;
      sw = static_cast<UINT64>(H) * w * 4 / 10 / h;
    } else {
      sw = boxWidth;
      sh = static_cast<UINT64>(W) * h * 4 / 10 / w;
    }
    sw = fw::Max<UINT64>(sw, 1);
    sh = fw::Max<UINT64>(sh, 1);
    scaled = AllocatePixels(static_cast<UINTN>(sw), static_cast<UINTN>(sh));
    if (scaled) {
      gfx::ScaleImageBilinear(reinterpret_cast<const UINT32*>(pixels), w, h, reinterpret_cast<UINT32*>(scaled),
                         static_cast<UINTN>(sw), static_cast<UINTN>(sh));
      drawn = scaled;
      dw = static_cast<UINTN>(sw);
      dh = static_cast<UINTN>(sh);
      if (placement == kPlaceCentreTop) top = static_cast<INT64>(H) * 382 / 1000 - static_cast<INT64>(dh / 2);
    }
  } else if (w > W || h > H) {
    fw::PoolFree(pixels);
    return EFI_SUCCESS;  // larger than the screen: not drawn
  }
  status = DrawImageAtPlacement(drawn, placement, dw, dh, static_cast<INT64>(x), top, dw);
  fw::PoolFree(scaled);
  fw::PoolFree(pixels);
  return status;
}

// ---------------------------------------------------------------------------
// Whole-screen capture and the progress bar

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* CaptureGraphicsScreen(UINTN* width, UINTN* height) {
  UINTN W = 0, H = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  if (!gQuietBootActive || EFI_ERROR(Resolution(gop, &W, &H))) return nullptr;
  Pixel* buffer = AllocatePixels(W, H);
  if (!buffer) return nullptr;
  if (EFI_ERROR(gop->Blt(gop, buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, W, H, 0))) {
    fw::PoolFree(buffer);
    return nullptr;
  }
  if (width) *width = W;
  if (height) *height = H;
  return buffer;
}

void RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINTN width, UINTN height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  if (auto* control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(ConsoleInterface(kConsoleControl)))
    control->SetMode(control, EfiConsoleControlScreenGraphics);
  UINTN W = 0, H = 0;
  if (buffer && !EFI_ERROR(Resolution(gop, &W, &H))) {
    if (W != width || H != height) {
      UINTN w = width, h = height;
      SetNearestGopMode(&w, &h);
      Resolution(gop, &W, &H);
    }
    if (W == width && H == height) gop->Blt(gop, buffer, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0);
  }
  fw::PoolFree(buffer);
  if (fw::gSystemTable && fw::gSystemTable->ConOut && (!gQuietBootActive || !gop)) {
    if (TextScreenBuffer* shadow = ShadowScreen()) fw::MemZero(shadow, sizeof *shadow);
    ClearGraphicsScreen(gop);
    MarkBgrtNotDisplayed();
    RedrawPostScreen();
  }
}

void FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  if (!gQuietBootActive || !gop || width == 0 || height == 0) return;
  gop->Blt(gop, &pixel, EfiBltVideoFill, 0, 0, x, y, width, height, 0);
}

// ---------------------------------------------------------------------------
// The logo as a BMP and the BGRT

VOID* CaptureLogoAreaAsBmp(UINTN* size) {
  if (size) *size = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = Gop();
  UINTN x = 0, y = 0, w = 0, h = 0;
  GetLogoBox(&x, &y, &w, &h);
  if (!gop || w == 0 || h == 0) return nullptr;
  // Rows of 3 bytes a pixel, padded to a multiple of 4 bytes.
  UINTN rowBytes = 0, imageBytes = 0, fileBytes = 0;
  if (!fw::CheckedMul<UINTN>(w, 3, &rowBytes) || !fw::CheckedAdd<UINTN>(rowBytes, 3, &rowBytes)) return nullptr;
  rowBytes &= ~static_cast<UINTN>(3);
  if (!fw::CheckedMul(rowBytes, h, &imageBytes) || !fw::CheckedAdd(imageBytes, kBmpHeaderSize, &fileBytes) ||
      fileBytes > 0xFFFFFFFFu || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    return nullptr;
  Pixel* area = AllocatePixels(w, h);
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
  PutLe32(bmp + 2, static_cast<UINT32>(fileBytes));
  PutLe32(bmp + 10, kBmpHeaderSize);
  PutLe32(bmp + 14, 40);
  PutLe32(bmp + 18, static_cast<UINT32>(w));
  PutLe32(bmp + 22, static_cast<UINT32>(h));
  PutLe16(bmp + 26, 1);
  PutLe16(bmp + 28, 24);
  PutLe32(bmp + 34, static_cast<UINT32>(imageBytes));
  for (UINTN row = 0; row < h; ++row) {
    const Pixel* from = area + (h - 1 - row) * w;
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

UINT8* BuildBgrtTable(UINT64 imageAddress, UINT32 x, UINT32 y, BOOLEAN displayed) {
  auto* t = static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE*>(fw::PoolAllocZero(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE)));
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
  for (UINTN i = 0; i < sizeof *t; ++i) sum = static_cast<UINT8>(sum + bytes[i]);
  t->Header.Checksum = static_cast<UINT8>(0 - sum);
  return reinterpret_cast<UINT8*>(t);
}

EFI_STATUS InstallBgrtTable(VOID* image, UINT32 x, UINT32 y, BOOLEAN displayed) {
  EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiAcpiTableProtocolGuid), nullptr, reinterpret_cast<VOID**>(&acpi));
  if (EFI_ERROR(status) || !acpi) {
    fw::PoolFree(image);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  UINT8* table = BuildBgrtTable(static_cast<UINT64>(reinterpret_cast<UINTN>(image)), x, y, displayed);
  if (!table) {
    fw::PoolFree(image);
    return EFI_OUT_OF_RESOURCES;
  }
  // One BGRT at a time: the one of an earlier logo goes first.
  RemoveBgrt();
  UINTN key = 0;
  status = acpi->InstallAcpiTable(acpi, table, kBgrtSize, &key);
  if (EFI_ERROR(status)) {
    fw::PoolFree(table);
    fw::PoolFree(image);
    return status;
  }
  RecordInstalledBgrt(table, key, image);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The version line

EFI_STATUS ReadFirmwareVersion(FirmwareVersion* version) {
  if (!version || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  EFI_GUID guid = kFirmwareInfoProtocolGuid;
  FirmwareInfoProtocol* info = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(&guid, nullptr, reinterpret_cast<VOID**>(&info));
  if (EFI_ERROR(status)) return status;
  if (!info || !info->GetRecord) return EFI_NOT_FOUND;
  VOID* data = nullptr;
  UINTN size = 0;
  status = info->GetRecord(kFirmwareVersionRecord, &data, &size);
  if (EFI_ERROR(status)) return status;
  // "M.mm.bbbb.yyyy": the record must hold all 14 characters.
  const auto* text = static_cast<const CHAR8*>(data);
  if (!text || size < 14) return EFI_NOT_FOUND;
  auto digits = [&](UINTN from, UINTN count, UINT32* out) {
    UINT32 v = 0;
    for (UINTN i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v << 4 | static_cast<UINT32>(text[i] - '0');
    }
    *out = v;
    return true;
  };
  FirmwareVersion v{};
  if (!digits(0, 1, &v.Major) || !digits(2, 2, &v.Minor) || !digits(5, 4, &v.Build) || !digits(10, 4, &v.Year))
    return EFI_NOT_FOUND;
  *version = v;
  return EFI_SUCCESS;
}

CHAR16* FormatFirmwareVersion(const CHAR16* format) {
  if (!format) return nullptr;
  FirmwareVersion v = kBuiltInVersion;
  if (EFI_ERROR(ReadFirmwareVersion(&v))) v = kBuiltInVersion;
  // The conversions widen nothing: the result is at most the format's
  // length plus the digits of four numbers.
  UINTN capacity = EngineStrLen(format) + 4 * 10 + 1;
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
  if (!text) return nullptr;
  EngineSPrint(text, capacity, format, v.Major, v.Minor, v.Build, v.Year);
  return text;
}

namespace {

// Formats one engine string in one language into a new text and stores it
// back. False when the string cannot be had.
template <class Format>
bool RewriteString(UINT16 id, const CHAR16* language, Format format) {
  CHAR16* text = GetEngineHiiString(OwnStrings(), id, language);
  if (!text) return false;
  CHAR16* filled = format(text);
  fw::PoolFree(text);
  if (!filled) return false;
  SetHiiStringForLanguage(OwnStrings(), id, language, filled);
  fw::PoolFree(filled);
  return true;
}

}  // namespace

void UpdateVersionStrings() {
  UINTN count = 0;
  const LanguageInfo* languages = EngineLanguages(&count);
  if (!languages) {
    BuildLanguageList();
    languages = EngineLanguages(&count);
  }
  FirmwareVersion v = kBuiltInVersion;
  if (EFI_ERROR(ReadFirmwareVersion(&v))) v = kBuiltInVersion;
  for (UINTN i = 0; languages && i < count; ++i) {
    const CHAR16* language = languages[i].Code;
    if (!language) continue;
    if (!RewriteString(fw::str::kStrVersionLine, language, [](const CHAR16* f) { return FormatFirmwareVersion(f); }))
      break;
    UINT32 year = v.Year;
    if (!RewriteString(fw::str::kStrSetupTitle, language, [year](const CHAR16* f) {
          UINTN capacity = EngineStrLen(f) + 10 + 1;
          auto* t = static_cast<CHAR16*>(fw::PoolAllocZero(capacity * sizeof(CHAR16)));
          if (t) EngineSPrint(t, capacity, f, year);
          return t;
        }))
      break;
  }
}

// ---------------------------------------------------------------------------
// Small services

EFI_STATUS LocateLegacyBios(VOID** legacyBios) {
  if (legacyBios) *legacyBios = nullptr;
  if (gLegacyBios && gLegacyBiosGeneration == fw::BaseGeneration()) {
    if (legacyBios) *legacyBios = gLegacyBios;
    return EFI_SUCCESS;
  }
  gLegacyBios = nullptr;
  if (!fw::gBootServices) return EFI_NOT_READY;
  VOID* p = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateProtocol(fw::GuidPtr(kEfiLegacyBiosProtocolGuid), nullptr, &p);
  if (EFI_ERROR(status)) return status;
  if (!p) return EFI_NOT_FOUND;
  gLegacyBios = p;
  gLegacyBiosGeneration = fw::BaseGeneration();
  if (legacyBios) *legacyBios = p;
  return EFI_SUCCESS;
}

EFI_STATUS ReadFirmwarePicture(const EFI_GUID* file, VOID** data, UINTN* size) {
  if (!file || !data || !size || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  *data = nullptr;
  *size = 0;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  return ReadFvRawSection(file, data, size, count, handles);
}

EFI_STATUS DrawSmallPostLogo(UINTN* heightInPixels) {
  if (heightInPixels) *heightInPixels = 0;
  SelectGraphicsOutput();
  UINTN W = 0, H = 0;
  if (EFI_ERROR(Resolution(Gop(), &W, &H))) return EFI_UNSUPPORTED;
  VOID* picture = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadFirmwarePicture(&kSmallPostLogoFile, &picture, &size);
  if (EFI_ERROR(status)) return status;
  // The top left corner of the text area, text cells being 8 x 19 pixels.
  UINTN areaWidth = gScreenColumns * kTextCellWidth, areaHeight = gScreenRows * kTextCellHeight;
  UINTN x = W > areaWidth ? (W - areaWidth) / 2 : 0;
  UINTN y = H > areaHeight ? (H - areaHeight) / 2 : 0;
  UINTN w = 0, h = 0;
  status = DrawLogoImage(picture, size, kPlaceLeftTop, x, y, FALSE, &w, &h);
  fw::PoolFree(picture);
  if (!EFI_ERROR(status) && heightInPixels) *heightInPixels = h;
  return status;
}

void ResetLogoState() {
  gScaledLogoMode = 1;
  gLogoDrawCount = 0;
  gLogoBoundingBox = {0, 0, 0, 0};
  gPlacementOverride = {0, 0, 0, 0, 0};
  gLegacyBios = nullptr;
}

}  // namespace engine
